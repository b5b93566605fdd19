#pragma once
// Binary minimum and maximum: root demons keeping r == min(x1, x2) or r == max(x1, x2) in value and
// presence, and three fused maxima over an offset or scaled operand. Unlike the n-ary extremes, a
// binary one is an ordinary expression: absent as soon as one operand is absent, present when
// both are.
//
// Bounds: both operands are at least the minimum, and when one operand cannot be the minimum (its
// lower bound lies above r's upper bound) the other must carry it; the maximum is the mirror image.
// Each operand is narrowed from the bounds read at entry, at most one of them towards r's far bound.
//
// Records: r, then the operands in the order of the demon's name (for the `*_PR_OR` kinds the
// present operand first); the `*_OR_OR` records end with the unread `presenceLinks` byte. Fused
// records: r, c1, x, c2 for max(c1 + x, c2); r, c1, a, c2 for max(c1 + a, c2); r, c1, c2, a, c3
// for max(c1, c2 * a + c3).
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// r == min(x1, x2), both present
struct Min_PR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarPres(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagateVarPres(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
};

// r == min(x1, x2), x2 optional
struct Min_PR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
};

// r == min(x1, x2), both optional
struct Min_OR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
};

// r == max(x1, x2), both present, and the fused maxima
struct Max_PR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarPres(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // r == max(c1 + x, c2)
  static int32_t propagatePlusConstVarConst(VarCallback* record, VarHeader* changed);
  // r == max(c1 + a, c2)
  static int32_t propagatePlusConstAttrConst(VarCallback* record, VarHeader* changed);
  // r == max(c1, c2 * a + c3)
  static int32_t propagateConstPlusTimesConstAttrConst(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagateVarPres(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postPropagatePlusConstVarConst(const ExprNode* node);
  static void postPropagatePlusConstAttrConst(const ExprNode* node);
  static void postPropagateConstPlusTimesConstAttrConst(const ExprNode* node);
};

// r == max(x1, x2), x2 optional
struct Max_PR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
};

// r == max(x1, x2), both optional
struct Max_OR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
};

}  // namespace morvane::worker
