/*
 * Gathers the helpers that presolve passes share for bounding values and creating nodes. Ranges
 * are worked out in 64-bit ExactRange pairs from each operand's current bounds, with an operand
 * that may be absent widened to take 0, so an intermediate sum is never clamped before it is
 * compared with the value range. The chain checks build on these pieces, using suffix sums of the
 * summands to tell whether a clamp on a partial sum is implied by the whole.
 */
#include "model/presolve/node_builders.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/limits.h"

namespace morvane::model {

bool mayLeaveValueRange(AstNode* n) {
  int64_t lo = 0;
  int64_t hi = 0;
  // A term of a linear expression must fit on its own too (the checker's rule for its terms).
  bool termLeaves = false;
  // The range an operand adds, times k.
  auto add = [&](int64_t k, const AstNode* operand) {
    // An operand whose own scaled range leaves the value range marks the node, even when the
    // totals fit.
    const ExactRange r = scaledTermRange(k, operand);
    termLeaves = termLeaves || !fitsValueRange(r);
    lo += r.lo;
    hi += r.hi;
  };
  switch (n->kind) {
    case AstKind::IntPlus:
      add(1, n->arg(0));
      add(1, n->arg(1));
      break;
    case AstKind::IntMinus:
      add(1, n->arg(0));
      add(-1, n->arg(1));
      break;
    case AstKind::IntTimes: {
      const int64_t a[] = {minOf(n->arg(0)), maxOf(n->arg(0))};
      const int64_t b[] = {minOf(n->arg(1)), maxOf(n->arg(1))};
      // The product's range is spanned by the four products of the bounds: -3..2 times 4..5 gives
      // -15..10.
      const int64_t p[] = {a[0] * b[0], a[0] * b[1], a[1] * b[0], a[1] * b[1]};
      lo = *std::min_element(p, p + 4);
      hi = *std::max_element(p, p + 4);
      break;
    }
    case AstKind::IntSum:
      for (uint32_t i = 0; i < n->arg(0)->argCount; ++i) add(1, n->arg(0)->arg(i));
      break;
    case AstKind::StepFunctionSum: {
      // An absent interval yields false before the step function's range is requested.
      if (isAbsentNode(n->arg(1))) return false;
      const ExactRange r = stepFunctionSumRange(n);
      lo = r.lo;
      hi = r.hi;
      break;
    }
    case AstKind::LinearExpr: {
      const AstIntArray* coefficients = n->arg(0)->as<AstIntArray>();
      // Taking the shorter of the two counts keeps a mismatched pair, which the checker reports,
      // from reading past either array.
      const uint32_t count = std::min(coefficients->count, n->arg(1)->argCount);
      lo = hi = n->as<AstLinearExpr>()->constant;
      for (uint32_t i = 0; i < count; ++i) add(coefficients->values()[i], n->arg(1)->arg(i));
      break;
    }
    default:
      return false;
  }
  return termLeaves || lo < kValueMin || hi > kValueMax;
}

ExactRange scaledTermRange(int64_t k, const AstNode* term) {
  int64_t a = minOf(term);
  int64_t b = maxOf(term);
  // Example: k = -2 over an optional term in 3..5 widens it to 0..5 and gives -10..0; taking min
  // and max of both products covers a negative k.
  if (!isPresentNode(term)) {
    a = std::min<int64_t>(a, 0);
    b = std::max<int64_t>(b, 0);
  }
  return {std::min(k * a, k * b), std::max(k * a, k * b)};
}

bool fitsValueRange(ExactRange r) { return r.lo >= kValueMin && r.hi <= kValueMax; }

bool partialSumImplied(ExactRange partial, ExactRange rest) {
  // If the partial may pass the maximum, a rest that is never negative makes the whole pass it
  // too, so the clamp refuses nothing more; the lower end mirrors this with a rest that is never
  // positive. Partial hi 1200000000 with rest 0..10 passes; rest -5..10 does not.
  return (partial.hi <= kValueMax || rest.lo >= 0) && (partial.lo >= kValueMin || rest.hi <= 0);
}

bool chainPartialSumsFit(int32_t constant, const int32_t* coefficients, const AstNode* terms) {
  ExactRange sum{constant, constant};
  // With three terms this tests c + t0 and c + t0 + t1.
  for (uint32_t i = 0; i + 1 < terms->argCount; ++i) {
    const ExactRange r = scaledTermRange(coefficients[i], terms->argReadOnly(i));
    sum.lo += r.lo;
    sum.hi += r.hi;
    if (!fitsValueRange(sum)) return false;
  }
  return true;
}

bool chainClampsImplied(int32_t constant, const int32_t* coefficients, const AstNode* terms,
                        std::span<const uint32_t> order) {
  const size_t n = order.size();
  // Each summand's range, whether it may be absent, and whether it adds a node (a constant 0
  // does not).
  struct Summand {
    ExactRange range;
    bool present;
    bool counts;
  };
  std::vector<Summand> summands(n);
  for (size_t j = 0; j < n; ++j) {
    if (order[j] == kChainConstant) {
      summands[j] = {{constant, constant}, true, constant != 0};
    } else {
      const AstNode* t = terms->argReadOnly(order[j]);
      summands[j] = {scaledTermRange(coefficients[order[j]], t), isPresentNode(t), true};
    }
  }
  // rest[j], restPresent[j]: the summands order[j..n-1].
  std::vector<ExactRange> rest(n + 1, ExactRange{0, 0});
  std::vector<bool> restPresent(n + 1, true);
  size_t last = 0;  // one past the last summand that adds a node
  // The backward walk fills the suffix range and presence at each position and finds the last
  // summand that builds a node.
  for (size_t j = n; j-- > 0;) {
    if (summands[j].counts && last == 0) last = j + 1;
    rest[j] = {rest[j + 1].lo + summands[j].range.lo, rest[j + 1].hi + summands[j].range.hi};
    restPresent[j] = restPresent[j + 1] && summands[j].present;
  }
  ExactRange partial{0, 0};
  uint32_t added = 0;
  // The partial that ends at that summand is the whole, so it is not tested. Example: order
  // {constant, 0, 1} with constant 0: the constant adds no node, term 0 alone is skipped, and term
  // 1 is last, so nothing is tested.
  for (size_t j = 0; j + 1 < last; ++j) {
    if (!summands[j].counts) continue;
    partial = {partial.lo + summands[j].range.lo, partial.hi + summands[j].range.hi};
    // A lone summand is no sum.
    if (++added < 2) continue;
    // An absent rest makes the whole absent: then the partial sum must fit on its own.
    if (!(restPresent[j + 1] ? partialSumImplied(partial, rest[j + 1]) : fitsValueRange(partial))) {
      return false;
    }
  }
  return true;
}

AstNode* newAbsentConst(Model& model) {
  AstExprNode* node = model.createNode<AstExprNode>(AstKind::BoolConst, AstType::BoolExpr);
  node->setIntRange(kValueMin, kValueMax);
  node->setPresenceStatus(PresenceStatus::Absent);
  return node;
}

AstNode* newDecidedConst(Model& model, const AstNode& decided) {
  if (isAbsentNode(&decided)) return newAbsentConst(model);
  // The lower bound of a decided node is taken as its value.
  const int32_t value = minOf(&decided);
  return isBoolType(decided.type) ? newBoolConst(model, value != 0) : newIntConst(model, value);
}

AstNode* newNodeArray(Model& model, AstKind kind, std::span<AstNode* const> elements) {
  AstType type = AstType::IntExprArray;
  if (kind == AstKind::IntervalVarArray) type = AstType::IntervalVarArray;
  if (kind == AstKind::CumulExprArray) type = AstType::CumulExprArray;
  return newArrayNode(model, kind, type, elements);
}

void dropRoot(Model& model, AstNode* node) {
  node->clearFlag(AstNode::RootFlag);
  // A node still in use, or a numbered variable, stays in the model without the flag.
  if (node->useCount == 0 && !node->hasFlag(AstNode::NumberedVarFlag)) model.releaseNode(node);
}

}  // namespace morvane::model
