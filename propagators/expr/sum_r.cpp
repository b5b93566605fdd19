/*
 * Builds and runs the n-ary sum demons that keep a present r equal to the sum of terms of one
 * shape. postFromNodes gathers term words and optional flags from the operand nodes. postSumTree
 * then cuts a long sum, level by level, into groups that each sum into a present auxiliary, until
 * one group targets r. A group of two becomes a binary plus demon, with optional and weighted
 * terms first turned into auxiliaries; every other group gets one SumRCallback record on each
 * term's variable and on r. At run time, sumR bounds r by the summed term ranges and then bounds
 * each term by r and the other terms.
 */
#include "propagators/expr/sum_r.h"

#include <cstring>

#include "engine/infeasibility_exception.h"
#include "engine/model_building.h"
#include "propagators/expr/guard.h"
#include "propagators/expr/plus_minus.h"
#include "propagators/expr/times.h"

namespace morvane::worker {

namespace {

constexpr int64_t kSumRLimit = kValueMax;

const SumRCallback* asSum(const VarCallback* record) {
  return reinterpret_cast<const SumRCallback*>(record);
}

// An optional term may contribute 0: its range widened to hold 0.
inline void optionalTerm(unsigned status, int64_t lo, int64_t hi, int64_t& tlo, int64_t& thi) {
  if (status == Absent) {
    tlo = thi = 0;
  } else if (status == Present) {
    tlo = lo;
    thi = hi;
  } else {
    // Example: an optional term with range [3, 7] contributes [0, 7], because it may still be
    // absent and count 0.
    tlo = min64(lo, 0);
    thi = max64(hi, 0);
  }
}

template <SumShape S>
void readTerm(const SumRCallback* rec, unsigned i, int64_t& lo, int64_t& hi) {
  WorkerCore& w = thisCore();
  if constexpr (S == SumShape::Var) {
    const IntVar* v = w.intVarAt(rec->terms[i]);
    optionalTerm(v->header.presence(), v->min, v->max, lo, hi);
  } else if constexpr (S == SumShape::Attr) {
    const uint32_t word = rec->terms[i];
    const IntervalVar* v = w.intervalVarAt(word);
    const unsigned a = word & kVarRefTagMask;
    optionalTerm(v->header.presence(), v->attrMin(a), v->attrMax(a), lo, hi);
  } else if constexpr (S == SumShape::Pres) {
    const unsigned p = literalVar(rec->terms[i])->presence();
    lo = p == Present;
    hi = p != Absent;
  } else {
    const int64_t k = int32_t(rec->terms[2 * i]);
    const unsigned p = literalVar(rec->terms[2 * i + 1])->presence();
    // Example: k = -3 on an undecided literal gives a = 0 and b = -3, so the term spans [-3, 0];
    // min and max order the two for either sign of k.
    const int64_t a = k * (p == Present);
    const int64_t b = k * (p != Absent);
    lo = min64(a, b);
    hi = max64(a, b);
  }
}

// A literal that must be 1 (lo >= 1) or 0 (hi <= 0).
inline bool narrowLiteral(uint32_t literal, int64_t lo, int64_t hi) {
  // A range holding both 0 and 1 leaves the literal undecided.
  if (lo >= 1) return makeLiteralPresent(literal);
  if (hi <= 0) return makeLiteralAbsent(literal);
  return true;
}

// Narrows term i to [lo, hi] (within the value range, never empty). A variable or attribute term
// whose range must exclude 0 cannot be absent.
template <SumShape S>
bool narrowTerm(const SumRCallback* rec, unsigned i, int64_t lo, int64_t hi) {
  if constexpr (S == SumShape::Var || S == SumShape::Attr) {
    // An absent term counts 0, so a range that excludes 0 rules out absence.
    const unsigned requirement = lo > 0 || hi < 0 ? Present : Optional;
    if constexpr (S == SumShape::Var) return VarLeaf::narrow(rec->terms[i], lo, hi, requirement);
    return AttrLeaf::narrow(rec->terms[i], lo, hi, requirement);
  } else if constexpr (S == SumShape::Pres) {
    return narrowLiteral(rec->terms[i], lo, hi);
  } else {
    int64_t plo;
    int64_t phi;
    // The weighted range is divided back by the weight to give the literal's range, and an empty
    // quotient range fails.
    divideRangeInward(lo, hi, int32_t(rec->terms[2 * i]), plo, phi);
    if (plo > phi) return false;
    return narrowLiteral(rec->terms[2 * i + 1], plo, phi);
  }
}

template <SumShape S>
int32_t sumR(const SumRCallback* rec) {
  const unsigned n = rec->count;
  int64_t tlo[SumRCallback::kMaxTerms];
  int64_t thi[SumRCallback::kMaxTerms];
  // Bounds are summed in 64 bits without clamping. width is the widest single term and feeds the
  // slack test below.
  int64_t slo = 0;
  int64_t shi = 0;
  int64_t width = 0;
  for (unsigned i = 0; i < n; ++i) {
    readTerm<S>(rec, i, tlo[i], thi[i]);
    slo += tlo[i];
    shi += thi[i];
    width = max64(width, thi[i] - tlo[i]);
  }
  IntVar* r = thisCore().intVarAt(rec->result);
  // [lo, hi] lies within r's own range, so the int32 casts keep their values.
  if (r->min < slo || r->max > shi) {
    const int64_t lo = max64(r->min, slo);
    const int64_t hi = min64(r->max, shi);
    if (lo > hi) return 1;
    if (!r->setRange(int32_t(lo), int32_t(hi), Present)) return 1;
  }
  const int64_t rmin = r->min;
  const int64_t rmax = r->max;
  // Enough slack on both sides for the widest term: nothing can move.
  if (min64(rmax - slo, shi - rmin) >= width) return 0;
  // Fixed terms are skipped. Every bound uses the entry ranges, so a term narrowed here does not
  // tighten later terms in this pass. Example: with r = [6, 8], the terms [0, 3] and [0, 5] are
  // bounded by [1, 8] and [3, 8], which leaves [1, 3] and [3, 5].
  for (unsigned i = 0; i < n; ++i) {
    if (tlo[i] == thi[i]) continue;
    // Clamping to plus or minus kValueMax keeps each requested bound inside the value range.
    const int64_t hi = min64(rmax - (slo - tlo[i]), kSumRLimit);
    const int64_t lo = max64(rmin - (shi - thi[i]), -kSumRLimit);
    if (!narrowTerm<S>(rec, i, lo, hi)) return 1;
  }
  return 0;
}

// ---- Posting ------------------------------------------------------------------------------------

bool weighted(SumShape s) { return s == SumShape::TimesConstPres; }

// TimesConstPres leaves the switch and takes the return after it.
CallbackFn demonOf(SumShape s) {
  switch (s) {
    case SumShape::Var:
      return SumR::propagateVar;
    case SumShape::Attr:
      return SumR::propagateAttr;
    case SumShape::Pres:
      return SumR::propagatePres;
    case SumShape::TimesConstPres:
      break;
  }
  return SumR::propagateTimesConstPres;
}

void addTo(uint32_t word, LeafKind kind, const void* record, uint32_t size) {
  WorkerCore& w = thisCore();
  // A presence literal whose word has its low bit set is attached to an IntVar; other literal
  // words and attributes go on an interval variable.
  if (kind == LeafKind::Var || (kind == LeafKind::Pres && (word & 1))) {
    w.intVarAt(word)->addCallback(record, size);
  } else {
    w.intervalVarAt(word)->addCallback(record, size);
  }
}

// One demon over the `n` terms of a group.
void attachSum(SumShape shape, IntVar* r, const uint32_t* words, uint32_t n) {
  // A weighted term takes two words, weight then literal, so callbacks go on the literal word at
  // 2i + 1. sumGroupLimit keeps a group within the 15 term words.
  const unsigned nWords = weighted(shape) ? 2 * n : n;
  SumRCallback rec{};
  rec.function = demonOf(shape);
  rec.next = kNoCallback;
  rec.count = n;
  rec.result = thisCore().refOf(r);
  std::memcpy(rec.terms, words, 4 * nWords);
  const uint32_t size = sumRecordSize(nWords);
  const LeafKind kind = shape == SumShape::Var    ? LeafKind::Var
                        : shape == SumShape::Attr ? LeafKind::Attr
                                                  : LeafKind::Pres;
  for (unsigned i = 0; i < n; ++i) addTo(weighted(shape) ? words[2 * i + 1] : words[i], kind, &rec, size);
  r->addCallback(&rec, size);
}

// Auxiliaries are present and held to plus or minus kValueMax, so a group's sum must fit the value
// range on its own.
IntVar* newAuxiliary() { return createAuxIntVar(packRange(-kValueMax, kValueMax), Present); }

// A group of two terms: a binary sum over present operands, an optional term guarded by an
// auxiliary variable with default 0, a weighted literal multiplied into one.
void attachPair(SumShape shape, IntVar* r, const uint32_t* words, const uint8_t* optional) {
  WorkerCore& w = thisCore();
  uint32_t operand[2];
  LeafKind kind[2];
  for (unsigned i = 0; i < 2; ++i) {
    if (shape == SumShape::Pres) {
      operand[i] = words[i];
      kind[i] = LeafKind::Pres;
    } else if (shape == SumShape::TimesConstPres) {
      // A weighted term becomes aux = k * p through a Times_C_PR demon, so the pair is summed as
      // two variables.
      IntVar* aux = newAuxiliary();
      const uint32_t times[] = {w.refOf(aux), words[2 * i], words[2 * i + 1]};
      attachExprCallback(Times_C_PR::propagateConstPres, kLeaves<kR, kC, kP>, times, 3, nullptr,
                         0);
      operand[i] = w.refOf(aux);
      kind[i] = LeafKind::Var;
    } else if (optional && optional[i]) {
      // An optional term is replaced by a present auxiliary through a Guard_OR_C demon with
      // default 0, which matches the rule that an absent term counts 0.
      IntVar* aux = newAuxiliary();
      const uint32_t guard[] = {w.refOf(aux), words[i], 0};
      const bool attr = shape == SumShape::Attr;
      const LeafKind kinds[] = {LeafKind::Result, attr ? LeafKind::Attr : LeafKind::Var, LeafKind::Const};
      attachExprCallback(attr ? Guard_OR_C::propagateAttr : Guard_OR_C::propagateVar, kinds, guard, 3,
                         nullptr, 0);
      operand[i] = w.refOf(aux);
      kind[i] = LeafKind::Var;
    } else {
      operand[i] = words[i];
      kind[i] = shape == SumShape::Attr ? LeafKind::Attr : LeafKind::Var;
    }
  }
  CallbackFn demon = Plus_PR_PR::propagateVarVar;
  // Within one shape, both operands are literals whenever the first one is. Mixed kinds arise only
  // when one attribute term was guarded into a variable and the other was not.
  if (kind[0] == LeafKind::Pres) {
    demon = Plus_PR_PR::propagatePresPres;
  } else if (kind[0] == LeafKind::Attr && kind[1] == LeafKind::Attr) {
    demon = Plus_PR_PR::propagateAttrAttr;
  } else if (kind[0] != kind[1]) {
    // The sum commutes: the variable goes first.
    if (kind[0] == LeafKind::Attr) {
      const uint32_t t = operand[0];
      operand[0] = operand[1];
      operand[1] = t;
      kind[0] = LeafKind::Var;
      kind[1] = LeafKind::Attr;
    }
    demon = Plus_PR_PR::propagateVarAttr;
  }
  const uint32_t plus[] = {w.refOf(r), operand[0], operand[1]};
  const LeafKind kinds[] = {LeafKind::Result, kind[0], kind[1]};
  attachExprCallback(demon, kinds, plus, 3, nullptr, 0);
}

void postGroup(SumShape shape, IntVar* r, const uint32_t* words, const uint8_t* optional, uint32_t n) {
  // Exactly two terms take the binary route; one term, or three or more, get a SumRCallback
  // record.
  if (n == 2) {
    attachPair(shape, r, words, optional);
  } else {
    attachSum(shape, r, words, n);
  }
}

// The term words and optional flags of the operand nodes, in the worker's temporary block.
void postFromNodes(SumShape shape, IntVar* r, const ExprNode* const* operands, uint32_t n) {
  TemporaryAllocator& temp = thisCore().temporaryAllocator_;
  TemporaryScope scope(temp);
  const unsigned stride = weighted(shape) ? 2 : 1;
  auto* words = static_cast<uint32_t*>(temp.allocate(4 * uint64_t(stride) * n + 8));
  auto* optional = static_cast<uint8_t*>(temp.allocate(uint64_t(n) + 8));
  for (uint32_t i = 0; i < n; ++i) {
    for (unsigned j = 0; j < stride; ++j) words[stride * i + j] = operands[i]->words()[j];
    // A node not known to be present is flagged optional, so its term may count 0.
    optional[i] = operands[i]->knownPresent ? 0 : 1;
  }
  postSumTree(shape, r, words, optional, n);
}

}  // namespace

void postSumTree(SumShape shape, IntVar* r, const uint32_t* words, const uint8_t* optional,
                 uint32_t n) {
  // r is made present first, and a sum of no terms is 0.
  if (!setVarPresent(r, kReasonChecked)) throwInfeasible();
  if (n == 0) {
    if (!r->setRange(0, 0, Present)) throwInfeasible();
    return;
  }
  WorkerCore& w = thisCore();
  TemporaryScope scope(w.temporaryAllocator_);
  unsigned perGroup = sumGroupLimit(shape);
  // Level by level: each group of the level sums into an auxiliary, which are the next level's terms.
  while (n > perGroup) {
    const SumLevel level(n, perGroup);
    const unsigned stride = weighted(shape) ? 2 : 1;
    auto* next = static_cast<uint32_t*>(w.temporaryAllocator_.allocate(4 * uint64_t(level.groups)));
    uint32_t at = 0;
    for (uint32_t g = 0; g < level.groups; ++g) {
      const uint32_t size = level.size(g);
      IntVar* aux = newAuxiliary();
      // Flags are indexed by term, but words by stride times term, hence the two offsets.
      postGroup(shape, aux, words + stride * at, optional ? optional + at : nullptr, size);
      next[g] = w.refOf(aux);
      at += size;
    }
    // The auxiliaries are present variables, so every later level sums the Var shape, with no
    // flags and up to kMaxTerms terms per group.
    shape = SumShape::Var;
    words = next;
    optional = nullptr;
    n = level.groups;
    perGroup = SumRCallback::kMaxTerms;
  }
  postGroup(shape, r, words, optional, n);
}

int32_t SumR::propagateVar(VarCallback* record, VarHeader*) { return sumR<SumShape::Var>(asSum(record)); }
int32_t SumR::propagateAttr(VarCallback* record, VarHeader*) { return sumR<SumShape::Attr>(asSum(record)); }
int32_t SumR::propagatePres(VarCallback* record, VarHeader*) { return sumR<SumShape::Pres>(asSum(record)); }
int32_t SumR::propagateTimesConstPres(VarCallback* record, VarHeader*) {
  return sumR<SumShape::TimesConstPres>(asSum(record));
}

void SumR::postPropagateVar(IntVar* r, const ExprNode* const* operands, uint32_t n, ExpressionBuilder*) {
  postFromNodes(SumShape::Var, r, operands, n);
}
void SumR::postPropagateAttr(IntVar* r, const ExprNode* const* operands, uint32_t n, ExpressionBuilder*) {
  postFromNodes(SumShape::Attr, r, operands, n);
}
void SumR::postPropagatePres(IntVar* r, const ExprNode* const* operands, uint32_t n, ExpressionBuilder*) {
  postFromNodes(SumShape::Pres, r, operands, n);
}
void SumR::postPropagateTimesConstPres(IntVar* r, const ExprNode* const* operands, uint32_t n,
                                       ExpressionBuilder*) {
  postFromNodes(SumShape::TimesConstPres, r, operands, n);
}

}  // namespace morvane::worker
