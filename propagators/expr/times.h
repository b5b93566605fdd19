#pragma once
// Products: root demons keeping r == x1 * x2, c * x, b * x (b a boolean or a presence literal),
// 0 * x, and the fused c * abs(x), c1 * max(c2 + a, c3) and (x1 * x2) * x3.
//
// Bounds are multiplied in 64 bits and the product range clamped to ±1073741823; a product range
// wholly outside it is empty. Factors are narrowed back so that exactly the values whose product
// can reach r's range remain at the ends of their ranges (`propagateTimesFactors`).
//
// Records: r, then the operands in the order of the demon's name, with these bytes after the
// words: `nonNegative` (1 when both factors were known non-negative when the expression was
// built, which stays true since bounds only shrink) for products of two variables;
// `presenceLinks` (unread) then `nonNegative` for `Times_OR_OR`; the outer then the inner
// `nonNegative` for (x1 * x2) * x3; `presenceLinks` for `Times_OB_OR`. `Times_OB_PR` holds the
// present x before the optional b. The constant c of `Times_C_*` is never 0.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// The range of x * y: false when empty, else clamped into `out`.
[[nodiscard]] bool productBounds(bool nonNegative, IntRange x, IntRange y, IntRange& out);

// Narrows the factors x and y to what the product range z leaves them. Returns false when it finds
// x or y empty.
[[nodiscard]] bool propagateTimesFactors(bool nonNegative, IntRange& x, IntRange& y, IntRange z);

// r == x1 * x2 and r == (x1 * x2) * x3, all present
struct Times_PR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateTimesVarVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateTimesVarVarVar(const ExprNode* node);
};

// r == x1 * x2, x2 optional
struct Times_PR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
};

// r == x1 * x2, both optional
struct Times_OR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
};

// r == c * x, c * a, c * p, c * abs(x), c1 * max(c2 + a, c3); operands present
struct Times_C_PR {
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstPres(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAbsVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstMaxPlusConstAttrConst(VarCallback* record, VarHeader* changed);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagateConstPres(const ExprNode* node);
  static void postPropagateConstAbsVar(const ExprNode* node);
  static void postPropagateConstMaxPlusConstAttrConst(const ExprNode* node);
};

// r == c * x, c * a; operand optional
struct Times_C_OR {
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
};

// r == 0 * x, x optional: r is 0 and present exactly when x is
struct TimesZero_OR {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
};

// r == b * x, b (or a presence literal p) and x present
struct Times_PB_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
};

// r == b * x, x optional
struct Times_PB_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
};

// r == b * x, b optional; record r, x, b
struct Times_OB_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
};

// r == b * x, both optional
struct Times_OB_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
};

}  // namespace morvane::worker
