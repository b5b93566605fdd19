#pragma once
// Absolute values: root demons keeping r == abs(x) (x a variable or an attribute, present or
// optional) and the fused r == abs(x1 - x2), r == abs(a1 - a2) over present operands. Records: r,
// then the leaves in order.
//
// The inverse of an absolute value is two bands [-t, -g] and [g, t]; since domains are ranges,
// the values of x inside (-g, g) are cut only where they sit at an end of x's range (the band
// rule), so a range wholly inside (-g, g) becomes empty.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// [max(0, x.min, -x.max), max(-x.min, x.max)] of a non-empty range.
inline void absRange(int64_t xmin, int64_t xmax, int64_t& lo, int64_t& hi) {
  lo = max64(0, max64(xmin, -xmax));
  hi = max64(-xmin, xmax);
}

// The band rule on [m, M] (already within [-t, t]) for g >= 0.
inline void cutBand(int64_t& m, int64_t& M, int64_t g) {
  if (g <= 0) return;
  if (m <= -g && M > -g && M < g) {
    M = -g;
  } else if (m > -g && m < g) {
    m = g;
  }
}

// r == abs(x), r == abs(a), r == abs(x1 - x2), r == abs(a1 - a2); operands present
struct Abs_PR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateMinusVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateMinusAttrAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
  static void postPropagateMinusVarVar(const ExprNode* node);
  static void postPropagateMinusAttrAttr(const ExprNode* node);
};

// r == abs(x), r == abs(a); operand optional
struct Abs_OR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
};

}  // namespace morvane::worker
