// The model's operators on the expression builder: one operation per operator, choosing the
// variant of its kind by the operands' presence and class, ordering the operands as that variant
// stores them, and the n-ary grouping behind sums, maxima and minima.
//
// Variants: P an operand that can never be absent (`knownPresent`), O one that may be; B a
// boolean (`valueClass` 1), C a constant leaf (pattern id 0). The P/O pairs are asymmetric: the
// present operand goes first, so a present-and-optional pair is always looked up as (P, O).
#include <algorithm>
#include <cstdint>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/node_builders.h"
#include "propagators/expr/expr_callback.h"
#include "propagators/expr/optional_sum.h"
#include "propagators/expr/presence_links.h"
#include "propagators/expr/sum_r.h"
#include "translate/expression_builder.h"

namespace morvane::worker {

using model::ExactRange;
using model::partialSumImplied;

namespace {


bool present(const ExprNode* n) { return (n->knownPresent & 1) != 0; }
bool isConst(const ExprNode* n) { return n->patternId == kConstLeaf; }
bool isBool(const ExprNode* n) { return n->valueClass == ExprNode::kBoolValue; }
bool isPresenceLiteral(const ExprNode* n) { return n->patternId == kPresLeaf; }

// The `_OR_OR` and `_OB_OB` kinds read the two low bits of one data byte: no presence link known.
constexpr uint8_t kNoLinks = 0;

const ExprNode* found(const ExprNode* node, ExprKind kind) {
  if (!node) throwNoPattern(kind);
  return node;
}

// Records a post-time change of a variable like a propagation change.
void narrowAtRoot(IntVar* v, int64_t lo, int64_t hi) {
  if (lo > hi) {
    if (v->isPresent()) throwInfeasible();
    v->assignAbsent();
  } else if (!v->assignRange(Optional, int32_t(lo), int32_t(hi))) {
    throwInfeasible();
  }
  v->countChange(kReasonRootBoolPost);
}

}  // namespace

const ExprNode* ExpressionBuilder::boolNot(const ExprNode* x) {
  return makeUnary(present(x) ? ExprKind::Not_PB : ExprKind::Not_OB, x, nullptr, false);
}

const ExprNode* ExpressionBuilder::boolBinary(ExprKind kPP, ExprKind kPO, ExprKind kOO,
                                              const ExprNode* a, const ExprNode* b) {
  ExprNode* node;
  ExprKind kind = kPP;
  if (present(a) && present(b)) {
    node = makeCommutative(kPP, a, b, nullptr, false);
  } else if (present(a) || present(b)) {
    kind = kPO;
    node = present(a) ? makeBinary(kPO, a, b, nullptr, false)
                      : makeBinary(kPO, b, a, nullptr, false);
  } else {
    kind = kOO;
    node = makeCommutative(kOO, a, b, &kNoLinks, false);
  }
  return found(node, kind);
}

const ExprNode* ExpressionBuilder::ordered(ExprKind kPP, ExprKind kPO, ExprKind kOP, ExprKind kOO,
                                           const ExprNode* a, const ExprNode* b) {
  const bool pa = present(a);
  const bool pb = present(b);
  const ExprKind kind = pa && pb ? kPP : pa ? kPO : pb ? kOP : kOO;
  return found(makeBinary(kind, a, b, kind == kOO ? &kNoLinks : nullptr, false), kind);
}

const ExprNode* ExpressionBuilder::boolOr(const ExprNode* a, const ExprNode* b, bool root) {
  if (root && isPresenceLiteral(a) && isPresenceLiteral(b)) {
    postPresenceLiterals<PresenceOr>(a->words()[0], b->words()[0]);
    return nullptr;
  }
  return boolBinary(ExprKind::Or_PB_PB, ExprKind::Or_PB_OB, ExprKind::Or_OB_OB, a, b);
}

// Two presence literals give `And_PB_PB` over them even at the root: posted, it requires both.
const ExprNode* ExpressionBuilder::boolAnd(const ExprNode* a, const ExprNode* b, bool) {
  return boolBinary(ExprKind::And_PB_PB, ExprKind::And_PB_OB, ExprKind::And_OB_OB, a, b);
}

const ExprNode* ExpressionBuilder::boolImplies(const ExprNode* a, const ExprNode* b, bool root) {
  if (root && isPresenceLiteral(a) && isPresenceLiteral(b)) {
    postPresenceLiterals<PresenceImplies>(a->words()[0], b->words()[0]);
    return nullptr;
  }
  // The direction matters: a stays first whatever the presences.
  return ordered(ExprKind::Implies_PB_PB, ExprKind::Implies_PB_OB, ExprKind::Implies_OB_PB, ExprKind::Implies_OB_OB, a, b);
}

const ExprNode* ExpressionBuilder::boolEq(const ExprNode* a, const ExprNode* b, bool root) {
  if (root && isPresenceLiteral(a) && isPresenceLiteral(b)) {
    postPresenceLiterals<PresenceEq>(a->words()[0], b->words()[0]);
    return nullptr;
  }
  return boolBinary(ExprKind::Eq_PB_PB, ExprKind::Eq_PB_OB, ExprKind::Eq_OB_OB, a, b);
}

const ExprNode* ExpressionBuilder::boolNe(const ExprNode* a, const ExprNode* b, bool root) {
  if (root && isPresenceLiteral(a) && isPresenceLiteral(b)) {
    postPresenceLiterals<PresenceNe>(a->words()[0], b->words()[0]);
    return nullptr;
  }
  return boolBinary(ExprKind::Ne_PB_PB, ExprKind::Ne_PB_OB, ExprKind::Ne_OB_OB, a, b);
}

const ExprNode* ExpressionBuilder::boolNand(const ExprNode* a, const ExprNode* b, bool root) {
  if (root && isPresenceLiteral(a) && isPresenceLiteral(b)) {
    a->postPresenceNand(b);
    return nullptr;
  }
  return boolBinary(ExprKind::Nand_PB_PB, ExprKind::Nand_PB_OB, ExprKind::Nand_OB_OB, a, b);
}

const ExprNode* ExpressionBuilder::intPresenceOf(const ExprNode* x) {
  return presenceOfVar(ExprNode::leafVar(asVarLeaf(x)));
}

const ExprNode* ExpressionBuilder::intGuard(const ExprNode* x, int32_t absentValue) {
  return makeUnary(ExprKind::Guard_OR_C, x, &absentValue, false);
}

const ExprNode* ExpressionBuilder::intPlus(const ExprNode* a, const ExprNode* b) {
  return found(makeBinaryByPresence(ExprKind::Plus_PR_PR, ExprKind::Plus_PR_OR, ExprKind::Plus_OR_OR, a, b),
               ExprKind::Plus_PR_PR);
}

const ExprNode* ExpressionBuilder::intMinus(const ExprNode* a, const ExprNode* b) {
  if (isConst(b)) {
    // a - v is a + (-v); a constant lies within the value range, so -v does too.
    const ExprNode* c = intConstant(-int32_t(b->words()[0]));
    if (present(a)) {
      return found(makeCommutative(ExprKind::Plus_PR_PR, a, c, nullptr, false), ExprKind::Plus_PR_PR);
    }
    return found(makeBinary(ExprKind::Plus_PR_OR, c, a, nullptr, false), ExprKind::Plus_PR_OR);
  }
  return ordered(ExprKind::Minus_PR_PR, ExprKind::Minus_PR_OR, ExprKind::Minus_OR_PR, ExprKind::Minus_OR_OR, a, b);
}

const ExprNode* ExpressionBuilder::intTimes(const ExprNode* a, const ExprNode* b) {
  if (isConst(a) && isConst(b)) {
    // A term of a linear expression that presolve kept whole: no pattern takes two constants.
    const int64_t product = int64_t(int32_t(a->words()[0])) * int32_t(b->words()[0]);
    if (product >= kValueMin && product <= kValueMax) return intConstant(int32_t(product));
  }
  if (isConst(a) || isConst(b)) {
    const ExprNode* c = isConst(b) ? b : a;
    const ExprNode* x = isConst(b) ? a : b;
    if (c->words()[0] != 0) {
      const ExprKind kind = present(x) ? ExprKind::Times_C_PR : ExprKind::Times_C_OR;
      return found(makeBinary(kind, c, x, nullptr, false), kind);
    }
    if (present(x)) return intConstant(0);
    // 0 while x is present, absent with it.
    return makeUnary(ExprKind::TimesZero_OR, x, nullptr, false);
  }
  if (isBool(a) || isBool(b)) {
    // The boolean factor first (a when both are).
    const ExprNode* f = isBool(a) ? a : b;
    const ExprNode* y = isBool(a) ? b : a;
    const ExprKind kind = present(f) ? (present(y) ? ExprKind::Times_PB_PR : ExprKind::Times_PB_OR)
                                     : (present(y) ? ExprKind::Times_OB_PR : ExprKind::Times_OB_OR);
    return found(makeBinary(kind, f, y, kind == ExprKind::Times_OB_OR ? &kNoLinks : nullptr, false), kind);
  }
  const uint8_t nonNegative = a->min >= 0 && b->min >= 0 ? 1 : 0;
  if (present(a) && present(b)) {
    return found(makeCommutative(ExprKind::Times_PR_PR, a, b, &nonNegative, false), ExprKind::Times_PR_PR);
  }
  if (present(a) || present(b)) {
    const ExprNode* p = present(a) ? a : b;
    const ExprNode* o = present(a) ? b : a;
    return found(makeBinary(ExprKind::Times_PR_OR, p, o, &nonNegative, false), ExprKind::Times_PR_OR);
  }
  const uint8_t bytes[2] = {kNoLinks, nonNegative};
  return found(makeCommutative(ExprKind::Times_OR_OR, a, b, bytes, false), ExprKind::Times_OR_OR);
}

const ExprNode* ExpressionBuilder::intDiv(const ExprNode* a, const ExprNode* b) {
  if (isConst(b)) {
    const int32_t divisor = int32_t(b->words()[0]);
    if (divisor != 0) return makeUnary(present(a) ? ExprKind::Div_PR_C : ExprKind::Div_OR_C, a, &divisor, false);
    // Division by zero is left to the division demon: the divisor becomes a variable fixed at 0.
    b = varLeaf(createAuxIntVar(packRange(b->min, b->max), PresenceStatus(b->presence)),
                ExprNode::kIntValue);
  }
  return ordered(ExprKind::Div_PR_PR, ExprKind::Div_PR_OR, ExprKind::Div_OR_PR, ExprKind::Div_OR_OR, a, b);
}

const ExprNode* ExpressionBuilder::intIdentity(const ExprNode* a, const ExprNode* b) {
  return found(makeCommutative(ExprKind::Identity_OR_OR, a, b, nullptr, true), ExprKind::Identity_OR_OR);
}

const ExprNode* ExpressionBuilder::intInRange(const ExprNode* x, int32_t lo, int32_t hi,
                                              bool root) {
  return rangeTest(false, x, lo, hi, root);
}

const ExprNode* ExpressionBuilder::intNotInRange(const ExprNode* x, int32_t lo, int32_t hi,
                                                 bool root) {
  return rangeTest(true, x, lo, hi, root);
}

const ExprNode* ExpressionBuilder::rangeTest(bool notIn, const ExprNode* x, int32_t lo, int32_t hi,
                                             bool root) {
  const ExprKind kind = notIn ? (present(x) ? ExprKind::NotInRange_PR : ExprKind::NotInRange_OR)
                              : (present(x) ? ExprKind::InRange_PR : ExprKind::InRange_OR);
  const int32_t range[2] = {lo, hi};
  if (!root) return makeUnary(kind, x, range, false);

  // Posted as a constraint: a fused pattern that exists only as a constraint may fit; otherwise
  // the test is folded into the domain of the variable x is (or becomes).
  if (x->patternId != kVarLeaf) {
    if (usable(kind, x->patternId, kNoPattern, true)) return makeUnary(kind, x, range, true);
    x = asVarLeaf(x);
  }
  IntVar* v = ExprNode::leafVar(x);
  if (v->isAbsent()) return trueNode();
  const int64_t l = lo;
  const int64_t h = hi;
  if (!notIn) {
    if (v->min >= l && v->max <= h) return trueNode();
    narrowAtRoot(v, std::max<int64_t>(v->min, l), std::min<int64_t>(v->max, h));
    return trueNode();
  }
  if (v->min < l) {
    // The excluded range inside the domain: a range cannot hold the hole, a demon keeps it out.
    if (h < v->max) return makeUnary(kind, x, range, true);
    if (l - 1 >= v->max) return trueNode();
    narrowAtRoot(v, v->min, l - 1);
    return trueNode();
  }
  if (v->min > h) return trueNode();
  if (v->max <= h) {
    narrowAtRoot(v, 1, 0);
    return trueNode();
  }
  narrowAtRoot(v, h + 1, v->max);
  return trueNode();
}

const ExprNode* ExpressionBuilder::intAbs(const ExprNode* x) {
  return makeUnary(present(x) ? ExprKind::Abs_PR : ExprKind::Abs_OR, x, nullptr, false);
}

const ExprNode* ExpressionBuilder::intMin2(const ExprNode* a, const ExprNode* b) {
  return found(makeBinaryByPresence(ExprKind::Min_PR_PR, ExprKind::Min_PR_OR, ExprKind::Min_OR_OR, a, b), ExprKind::Min_PR_PR);
}

const ExprNode* ExpressionBuilder::intMax2(const ExprNode* a, const ExprNode* b) {
  return found(makeBinaryByPresence(ExprKind::Max_PR_PR, ExprKind::Max_PR_OR, ExprKind::Max_OR_OR, a, b), ExprKind::Max_PR_PR);
}

const ExprNode* ExpressionBuilder::intSum(const ExprNode* const* operands, uint32_t n) {
  if (n == 0) return intVar(falseConstantVar());
  if (n == 1) return present(operands[0]) ? operands[0] : intGuard(operands[0], 0);
  if (n == 2 && present(operands[0]) && present(operands[1])) {
    return intPlus(operands[0], operands[1]);
  }
  return makeNary(ExprNode::kIntValue, ExprKind::SumR, operands, n);
}

const ExprNode* ExpressionBuilder::naryExtremum(ExprKind kind, const ExprNode* const* operands,
                                                uint32_t n) {
  if (n == 0) return intVar(absentConstantVar());
  if (n == 1) return operands[0];
  if (n == 2 && present(operands[0]) && present(operands[1])) {
    return kind == ExprKind::NaryMaxR ? intMax2(operands[0], operands[1])
                               : intMin2(operands[0], operands[1]);
  }
  return makeNary(ExprNode::kIntValue, kind, operands, n);
}

const ExprNode* ExpressionBuilder::intMax(const ExprNode* const* operands, uint32_t n) {
  return naryExtremum(ExprKind::NaryMaxR, operands, n);
}

const ExprNode* ExpressionBuilder::intMin(const ExprNode* const* operands, uint32_t n) {
  return naryExtremum(ExprKind::NaryMinR, operands, n);
}

const ExprNode* ExpressionBuilder::makeNary(uint8_t valueClass, ExprKind kind,
                                            const ExprNode* const* operands, uint32_t count) {
  TemporaryAllocator& temp = thisWorker().temporaryAllocator_;
  TemporaryScope scope(temp);
  const uint64_t listBytes = sizeof(ExprNode*) * uint64_t(count);
  auto** sorted = static_cast<const ExprNode**>(temp.allocate(listBytes));
  std::copy(operands, operands + count, sorted);
  std::sort(sorted, sorted + count, ExprNode::lessByPatternId);

  // G: runs of one pattern id the kind has an entry for, each at least two long (not variable
  // leaves, which are final as they are).
  auto* inRun = static_cast<uint8_t*>(temp.allocate(uint64_t(count) + 8));
  for (uint32_t begin = 0; begin < count;) {
    const PatternId p = sorted[begin]->patternId;
    uint32_t end = begin + 1;
    while (end < count && sorted[end]->patternId == p) ++end;
    const bool run = end - begin >= 2 && p != kVarLeaf &&
                     patterns_.find(PatternKey{uint32_t(kind), p, kNoPattern}) != nullptr;
    std::fill(inRun + begin, inRun + end, uint8_t(run ? 1 : 0));
    begin = end;
  }
  if (kind == ExprKind::SumR && !sumGroupsImplied(sorted, inRun, count)) {
    return wholeSum(valueClass, sorted, count);
  }

  // F: the final operands, all variable leaves.
  auto** final = static_cast<const ExprNode**>(temp.allocate(listBytes));
  auto** grouped = static_cast<const ExprNode**>(temp.allocate(listBytes));
  uint32_t nFinal = 0;
  uint32_t nGrouped = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ExprNode* x = sorted[i];
    if (inRun[i]) {
      grouped[nGrouped++] = x;
    } else if (x->patternId == kVarLeaf) {
      final[nFinal++] = x;
    } else if (x->patternId == kConstLeaf) {
      // A constant needs no link: the variable is fixed.
      IntVar* fixed = createAuxIntVar(packRange(x->min, x->max), PresenceStatus(x->presence));
      final[nFinal++] = varLeaf(fixed, x->valueClass);
    } else {
      final[nFinal++] = materialize(x);
    }
  }
  for (uint32_t begin = 0; begin < nGrouped;) {
    uint32_t end = begin + 1;
    while (end < nGrouped && grouped[end]->patternId == grouped[begin]->patternId) ++end;
    final[nFinal++] = varLeaf(makeNaryNode(kind, grouped + begin, end - begin), valueClass);
    begin = end;
  }
  if (nFinal == 1) return final[0];
  return varLeaf(makeNaryNode(kind, final, nFinal), valueClass);
}

namespace {

// The exact range an operand adds to a sum: an operand that may be absent counts 0 then.
ExactRange sumTermRange(const ExprNode* x) {
  if (x->presence == Absent) return {0, 0};
  if (present(x)) return {x->min, x->max};
  return {min64(x->min, 0), max64(x->max, 0)};
}

ExactRange plusRange(ExactRange a, ExactRange b) { return {a.lo + b.lo, a.hi + b.hi}; }
ExactRange minusRange(ExactRange a, ExactRange b) { return {a.lo - b.lo, a.hi - b.hi}; }

// The shape of the demon that sums a run of operands of pattern `p`: the catalogue groups
// attributes, presence literals and, besides these, only weighted literals.
SumShape runShape(PatternId p) {
  if (p == kAttrLeaf) return SumShape::Attr;
  return p == kPresLeaf ? SumShape::Pres : SumShape::TimesConstPres;
}

// Whether every auxiliary sum that the grouping of long sums makes over the `n` terms of exact
// ranges `terms` (`perGroup` to a group at the first level) is implied by the whole, of exact
// range `whole`, held to the value range. The tree's own result is not asked. Overwrites `terms`
// with each level's group sums.
bool sumTreeImplied(ExactRange* terms, uint32_t n, unsigned perGroup, ExactRange whole) {
  while (n > perGroup) {
    const SumLevel level(n, perGroup);
    uint32_t at = 0;
    for (uint32_t g = 0; g < level.groups; ++g) {
      ExactRange group{0, 0};
      for (const uint32_t end = at + level.size(g); at < end; ++at) {
        group = plusRange(group, terms[at]);
      }
      if (!partialSumImplied(group, minusRange(whole, group))) return false;
      terms[g] = group;
    }
    n = level.groups;
    perGroup = SumRCallback::kMaxTerms;
  }
  return true;
}

}  // namespace

bool ExpressionBuilder::sumGroupsImplied(const ExprNode* const* sorted, const uint8_t* inRun,
                                         uint32_t count) {
  TemporaryAllocator& temp = thisWorker().temporaryAllocator_;
  TemporaryScope scope(temp);
  ExactRange whole{0, 0};
  for (uint32_t i = 0; i < count; ++i) whole = plusRange(whole, sumTermRange(sorted[i]));
  // The final sum's terms: the operands outside runs in order, then each run's sum.
  auto* final = static_cast<ExactRange*>(temp.allocate(sizeof(ExactRange) * uint64_t(count)));
  auto* run = static_cast<ExactRange*>(temp.allocate(sizeof(ExactRange) * uint64_t(count)));
  uint32_t nFinal = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!inRun[i]) final[nFinal++] = sumTermRange(sorted[i]);
  }
  for (uint32_t begin = 0; begin < count;) {
    uint32_t end = begin + 1;
    if (!inRun[begin]) {
      begin = end;
      continue;
    }
    while (end < count && inRun[end] && sorted[end]->patternId == sorted[begin]->patternId) ++end;
    ExactRange sum{0, 0};
    for (uint32_t i = begin; i < end; ++i) {
      run[i - begin] = sumTermRange(sorted[i]);
      sum = plusRange(sum, run[i - begin]);
    }
    const bool alone = end - begin == count;
    if (!alone && !partialSumImplied(sum, minusRange(whole, sum))) return false;
    const unsigned perGroup = sumGroupLimit(runShape(sorted[begin]->patternId));
    if (!sumTreeImplied(run, end - begin, perGroup, whole)) return false;
    final[nFinal++] = sum;
    begin = end;
  }
  return sumTreeImplied(final, nFinal, SumRCallback::kMaxTerms, whole);
}

const ExprNode* ExpressionBuilder::wholeSum(uint8_t valueClass, const ExprNode* const* operands,
                                            uint32_t count) {
  TemporaryAllocator& temp = thisWorker().temporaryAllocator_;
  TemporaryScope scope(temp);
  auto* terms = static_cast<VarRef*>(temp.allocate(sizeof(VarRef) * uint64_t(count)));
  for (uint32_t i = 0; i < count; ++i) {
    const ExprNode* x = operands[i];
    terms[i] = thisWorker().refOf(varOf(present(x) ? x : intGuard(x, 0)));
  }
  IntVar* r = createAuxIntVar(packRange(-kValueMax, kValueMax), Present);
  OptionalSum::post(r, 0, terms, count);
  return varLeaf(r, valueClass);
}

IntVar* ExpressionBuilder::makeNaryNode(ExprKind kind, const ExprNode* const* operands,
                                        uint32_t m) {
  if (m == 2 && present(operands[0]) && present(operands[1])) {
    const ExprNode* node = kind == ExprKind::SumR      ? intPlus(operands[0], operands[1])
                           : kind == ExprKind::NaryMinR ? intMin2(operands[0], operands[1])
                                                 : intMax2(operands[0], operands[1]);
    return varOf(node);
  }
  const PatternEntry* e =
      patterns_.find(PatternKey{uint32_t(kind), operands[0]->patternId, kNoPattern});
  if (!e || !e->emitter) throwNoPattern(kind);
  IntVar* r = createAuxIntVar(packRange(-kValueMax, kValueMax), Optional);
  e->emitter.sum()(r, operands, m, this);
  return r;
}

}  // namespace morvane::worker
