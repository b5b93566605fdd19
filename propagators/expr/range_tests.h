#pragma once
// Range tests: whether an integer expression y lies inside a constant range [lo, hi] (`InRange`) or
// outside it (`NotInRange`). y is an `IntVar`, an interval attribute, a presence literal read as
// 0 or 1, or a fused chain of sums, differences, an absolute value, a product or constant
// quotients over present operands. Each kind has two families of demons:
//  - root demons (propagate...) keep a boolean r equal to the test in value and presence; r = 1
//    narrows y into [lo, hi], r = 0 moves the one bound of y that sits inside the range;
//  - constraint demons (enforce...) keep the test true (an optional operand may instead become
//    absent) and switch themselves off once it holds for every value left.
// Domains are ranges, so y is only ever narrowed by its bounds: a range strictly inside y's range
// removes nothing until a bound of y reaches it.
//
// Records: root demons hold r, the leaves in the order of the demon's name, lo, hi; constraint
// demons the leaves, lo, hi, and for x1 - x2 * x3 the product's `nonNegative` byte. lo and hi may
// be the 32-bit extremes for an open side; every bound moved past lo or hi stays within 32 bits
// because it only moves while y has a value beyond that side. Sums are clamped to ±1073741823;
// products are formed in 64 bits.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// y in [lo, hi], y present
struct InRange_PR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePres(VarCallback* record, VarHeader* changed);
  static int32_t propagatePlusVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePlusMinusConstVarDivAttr(VarCallback* record, VarHeader* changed);
  static int32_t enforceVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceAttr(VarCallback* record, VarHeader* changed);
  static int32_t enforcePres(VarCallback* record, VarHeader* changed);
  static int32_t enforcePlusVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceMinusVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceMinusVarAbsVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceMinusPlusVarVarAbsVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceMinusVarTimesVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePlusMinusConstVarDivAttr(VarCallback* record, VarHeader* changed);
  static int32_t enforcePlusMinusConstDivPlusConstAttrDivAttr(VarCallback* record,
                                                              VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
  static void postPropagatePres(const ExprNode* node);
  static void postPropagatePlusVarVar(const ExprNode* node);
  static void postPropagatePlusMinusConstVarDivAttr(const ExprNode* node);
  static void postEnforceVar(const ExprNode* node);
  static void postEnforceAttr(const ExprNode* node);
  static void postEnforcePres(const ExprNode* node);
  static void postEnforcePlusVarVar(const ExprNode* node);
  static void postEnforceMinusVarVar(const ExprNode* node);
  static void postEnforceMinusVarAbsVar(const ExprNode* node);
  static void postEnforceMinusPlusVarVarAbsVar(const ExprNode* node);
  static void postEnforceMinusVarTimesVarVar(const ExprNode* node);
  static void postEnforcePlusMinusConstVarDivAttr(const ExprNode* node);
  static void postEnforcePlusMinusConstDivPlusConstAttrDivAttr(const ExprNode* node);
};

// y in [lo, hi], y optional
struct InRange_OR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t enforceVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
  static void postEnforceVar(const ExprNode* node);
  static void postEnforceAttr(const ExprNode* node);
};

// y outside [lo, hi], y present
struct NotInRange_PR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePres(VarCallback* record, VarHeader* changed);
  static int32_t enforceVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceAttr(VarCallback* record, VarHeader* changed);
  static int32_t enforcePres(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
  static void postPropagatePres(const ExprNode* node);
  static void postEnforceVar(const ExprNode* node);
  static void postEnforceAttr(const ExprNode* node);
  static void postEnforcePres(const ExprNode* node);
};

// y outside [lo, hi], y optional
struct NotInRange_OR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t enforceVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
  static void postEnforceVar(const ExprNode* node);
  static void postEnforceAttr(const ExprNode* node);
};

// The constant range [lo, hi] stored at words i and i + 1 of a record.
struct Bounds {
  int32_t lo;
  int32_t hi;
};
inline Bounds boundsAt(const ExprCallback* rec, unsigned i) {
  return {int32_t(rec->words[i]), int32_t(rec->words[i + 1])};
}

// The test on y's range: whether it can hold (upper bound of the boolean) and must hold (lower).
template <bool Inside>
inline void rangeTest(int64_t ymin, int64_t ymax, int64_t lo, int64_t hi, int32_t& must,
                      int32_t& can) {
  if constexpr (Inside) {
    can = ymax >= lo && ymin <= hi;
    must = ymin >= lo && ymax <= hi;
  } else {
    can = ymin < lo || ymax > hi;
    must = ymax < lo || ymin > hi;
  }
}

// Narrows y's range [ymin, ymax] by the test's value set [rmin, rmax]: into [lo, hi] when y must
// lie inside, past the one bound sitting inside [lo, hi] when y must lie outside.
template <bool Inside>
inline void narrowByTest(int32_t rmin, int32_t rmax, int64_t lo, int64_t hi, int64_t& ymin,
                         int64_t& ymax) {
  const bool in = Inside ? rmin == 1 : rmax == 0;
  const bool out = Inside ? rmax == 0 : rmin == 1;
  if (in) {
    ymin = max64(ymin, lo);
    ymax = min64(ymax, hi);
  } else if (out) {
    if (lo <= ymin && ymin <= hi) {
      ymin = hi + 1;
    } else if (ymin < lo && lo <= ymax && ymax <= hi) {
      ymax = lo - 1;
    }
  }
}

// y / k truncated toward zero over a non-empty range y, k not 0.
inline IntRange quotientRange(IntRange y, int32_t k) {
  if (k > 0) return {int32_t(int64_t(y.min) / k), int32_t(int64_t(y.max) / k)};
  return {int32_t(int64_t(y.max) / k), int32_t(int64_t(y.min) / k)};
}

// A fused chain over present leaves, shared by its root demon and its constraint demon. `read`
// takes the chain's leaves and constants from the record words from `i` on (kWords of them) and
// computes the chain's range `s` from the entry ranges, false when a leaf is empty or s has no
// value; `narrow` narrows the leaves to what a target t within s leaves them, false on failure.

// x1 + x2
struct PlusVarVarChain {
  static constexpr unsigned kWords = 2;
  uint32_t w1;
  uint32_t w2;
  IntRange x1;
  IntRange x2;
  IntRange s;

  [[nodiscard]] bool read(const ExprCallback* rec, unsigned i) {
    w1 = rec->words[i];
    w2 = rec->words[i + 1];
    x1 = VarLeaf::read(w1).range();
    x2 = VarLeaf::read(w2).range();
    if (x1.empty() || x2.empty()) return false;
    return clampToValues(int64_t(x1.min) + x2.min, int64_t(x1.max) + x2.max, s);
  }
  // x1, then x2, to what t leaves them given the other's entry range.
  [[nodiscard]] bool narrow(IntRange t) const {
    if (!VarLeaf::narrowPresent(w1, max64(x1.min, int64_t(t.min) - x2.max),
                                min64(x1.max, int64_t(t.max) - x2.min))) {
      return false;
    }
    return VarLeaf::narrowPresent(w2, max64(x2.min, int64_t(t.min) - x1.max),
                                  min64(x2.max, int64_t(t.max) - x1.min));
  }
};

// (c1 - x1) + a1 / k1, through z = c1 - x1 and q = a1 / k1.
struct MinusConstVarDivAttrChain {
  static constexpr unsigned kWords = 4;
  int32_t c1;
  uint32_t wx;
  uint32_t wa;
  int32_t k1;
  IntRange x1;
  IntRange a1;
  IntRange z;
  IntRange q;
  IntRange s;

  [[nodiscard]] bool read(const ExprCallback* rec, unsigned i);
  [[nodiscard]] bool narrow(IntRange t) const;
};

}  // namespace morvane::worker
