#pragma once
// N-ary sums: root demons keeping r == t1 + ... + tn for up to 15 terms of one shape, an absent
// term counting 0. Shapes: `IntVar`s, interval attributes, presence literals (r counts the present
// variables) and weighted literals k * p (at most 7 terms; k never 0). r is present.
//
// A term contributes its range when present, its range widened to 0 while optional, and [0, 0]
// when absent; a literal contributes [present, not absent], a weighted literal k times that.
// Sums of term bounds are formed in 64 bits and never clamped: a bound beyond the value range
// simply cannot meet r. Each term is narrowed to what r leaves it given the other terms' entry
// ranges; a term whose range must exclude 0 must be present. When r's slack against the sum is at
// least the widest term, no term can move and the demon returns before the term loop.
//
// Record `SumRCallback`: {function, next, count, result, the term words} of 20 bytes plus 4 per
// word, rounded up to 8 (at most 80); a weighted term is two words {weight, literal}. A copy sits on
// the variable of every term, first term first, then on r.
//
// Longer sums are cut into groups whose sizes differ by at most one, each summed into a present
// auxiliary variable; the auxiliaries are summed the same way until one group remains. A group of
// two terms is a binary sum (optional terms guarded with default 0) rather than a demon of its own.
#include <cstddef>
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

class ExpressionBuilder;

struct SumRCallback {
  static constexpr unsigned kMaxTerms = 15;
  static constexpr unsigned kMaxWeightedTerms = 7;

  CallbackFn function;
  uint32_t next;
  uint32_t count;
  VarRef result;
  uint32_t terms[kMaxTerms];
};
static_assert(offsetof(SumRCallback, count) == VarCallback::kHeaderSize);
static_assert(sizeof(SumRCallback) == 80);

// The bytes of a record holding `nWords` term words.
constexpr uint32_t sumRecordSize(unsigned nWords) { return (20 + 4 * nWords + 7) / 8 * 8; }

enum class SumShape : uint8_t { Var, Attr, Pres, TimesConstPres };

struct SumR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePres(VarCallback* record, VarHeader* changed);
  static int32_t propagateTimesConstPres(VarCallback* record, VarHeader* changed);

  // r == the sum of the `n` operand nodes: `IntVarAdaptor` leaves, attribute leaves, presence
  // leaves or `Times_C_PR` nodes over a presence literal {weight, literal}. Makes r present and
  // throws `InfeasibilityException` when it is absent. The builder is not needed by the grouping.
  static void postPropagateVar(IntVar* r, const ExprNode* const* operands, uint32_t n,
                               ExpressionBuilder* builder);
  static void postPropagateAttr(IntVar* r, const ExprNode* const* operands, uint32_t n,
                                ExpressionBuilder* builder);
  static void postPropagatePres(IntVar* r, const ExprNode* const* operands, uint32_t n,
                                ExpressionBuilder* builder);
  static void postPropagateTimesConstPres(IntVar* r, const ExprNode* const* operands, uint32_t n,
                                          ExpressionBuilder* builder);
};

// The most terms one demon of the shape sums: a longer sum is cut into groups.
constexpr unsigned sumGroupLimit(SumShape s) {
  return s == SumShape::TimesConstPres ? SumRCallback::kMaxWeightedTerms : SumRCallback::kMaxTerms;
}

// One level of a long sum's grouping: `n` terms cut into ceil(n / perGroup) groups of consecutive
// terms whose sizes differ by at most one, the longer ones first. Each group sums into a present
// auxiliary variable held to the value range, so a group's sum is bounded on its own.
struct SumLevel {
  SumLevel(uint32_t n, uint32_t perGroup)
      : groups((n + perGroup - 1) / perGroup), base(n / groups), longer(n % groups) {}
  uint32_t size(uint32_t g) const { return base + (g < longer ? 1 : 0); }

  uint32_t groups;
  uint32_t base;
  uint32_t longer;
};

// The grouping behind the post functions, over raw term words (two per weighted term) and a flag
// per term telling that it may be absent (null: every term present). Summing present `IntVar`s
// this way is what the builder's sum of leaves does.
void postSumTree(SumShape shape, IntVar* r, const uint32_t* words, const uint8_t* optional,
                 uint32_t n);

}  // namespace morvane::worker
