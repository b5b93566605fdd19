#pragma once
// Sums and differences: root demons keeping r == x1 + x2 or r == x1 - x2 in value and presence for
// every operand shape (constants, variables, attributes, presence literals; present or optional),
// and the fused chains that put constant divisors, a constant factor, a product or an absolute
// value inside one sum or difference over present operands.
//
// Records: r, then the leaves in the order of the expression, except `Minus_OR_PR`, which holds the
// present (subtracted) operand before the optional one; the `*_OR_OR` records end with the unread
// `presenceLinks` byte, `Minus_PR_PR::propagateVarTimesVarVar` with its product's `nonNegative`.
//
// Bounds are added in 64 bits and clamped to ±1073741823 after each operation: the sum of two
// values may pass the value range, and the engine's lengths reach 1431655764 (the leaf of a length
// holds its interval within the value range, but the demons do not rely on it). A range that the
// clamp leaves empty (the sum lies wholly beyond the value range) is a failure of a present
// expression and the absence of an optional one. Operands are narrowed from the bounds read at
// entry and r's narrowed range; an optional operand is narrowed from r only when its presence
// implies the expression's.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// r == x1 + x2, both present, and the fused sums over present operands
struct Plus_PR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarPres(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstPres(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrPres(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // r == c1 * a1 + c2 (c1 not 0)
  static int32_t propagateTimesConstAttrConst(VarCallback* record, VarHeader* changed);
  // r == (c1 - x1) + a1 / k1
  static int32_t propagateMinusConstVarDivAttr(VarCallback* record, VarHeader* changed);
  // r == (c1 - (c2 + a1) / k1) + a2 / k2
  static int32_t propagateMinusConstDivPlusConstAttrDivAttr(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
  static void postPropagateVarPres(const ExprNode* node);
  static void postPropagateConstPres(const ExprNode* node);
  static void postPropagateAttrPres(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postPropagateTimesConstAttrConst(const ExprNode* node);
  static void postPropagateMinusConstVarDivAttr(const ExprNode* node);
  static void postPropagateMinusConstDivPlusConstAttrDivAttr(const ExprNode* node);
};

// r == x1 + x2, x2 optional
struct Plus_PR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresAttr(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresAttr(const ExprNode* node);
};

// r == x1 + x2, both optional
struct Plus_OR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
};

// r == x1 - x2, both present, and the fused differences over present operands
struct Minus_PR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarPres(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstPres(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrPres(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // r == c1 - x1 / k1
  static int32_t propagateConstDivVar(VarCallback* record, VarHeader* changed);
  // r == c1 - (c2 + a1) / k1
  static int32_t propagateConstDivPlusConstAttr(VarCallback* record, VarHeader* changed);
  // r == x1 - x2 * x3
  static int32_t propagateVarTimesVarVar(VarCallback* record, VarHeader* changed);
  // r == x1 - abs(x2)
  static int32_t propagateVarAbsVar(VarCallback* record, VarHeader* changed);
  // r == (x1 + x2) - abs(x3)
  static int32_t propagatePlusVarVarAbsVar(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
  static void postPropagateVarPres(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagateConstPres(const ExprNode* node);
  static void postPropagateAttrPres(const ExprNode* node);
  static void postPropagatePresAttr(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postPropagateConstDivVar(const ExprNode* node);
  static void postPropagateConstDivPlusConstAttr(const ExprNode* node);
  static void postPropagateVarTimesVarVar(const ExprNode* node);
  static void postPropagateVarAbsVar(const ExprNode* node);
  static void postPropagatePlusVarVarAbsVar(const ExprNode* node);
};

// r == x1 - x2, x2 optional
struct Minus_PR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresAttr(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagateConstAttr(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresAttr(const ExprNode* node);
};

// r == x1 - x2, x1 optional; the record holds x2 before x1
struct Minus_OR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarPres(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrPres(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarPres(const ExprNode* node);
  static void postPropagateAttrPres(const ExprNode* node);
};

// r == x1 - x2, both optional
struct Minus_OR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttrAttr(VarCallback* record, VarHeader* changed);

  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarAttr(const ExprNode* node);
  static void postPropagateAttrVar(const ExprNode* node);
  static void postPropagateAttrAttr(const ExprNode* node);
};

}  // namespace morvane::worker
