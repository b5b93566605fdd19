#pragma once
// Quotients truncated toward zero: root demons keeping r == x / k (k a constant other than 0),
// r == (c + a) / k, r == x1 / x2 and r == c / x (variable divisor, which never takes the value 0).
//
// Dividends are narrowed back exactly: for a quotient range [b, a] and a divisor v the dividends
// are [q * v - (|v| - 1), q * v + (|v| - 1)] on the side away from zero, so the dividend keeps every
// value whose truncated quotient lies in r's range and no value beyond. All products of bounds are
// formed in 64 bits.
//
// Records: r, dividend, divisor (a constant divisor last), except `Div_OR_PR`, which holds the
// present divisor before the optional dividend, and `Div_OR_OR`, which ends with the unread
// `presenceLinks` byte.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// The range of [e, d] / [f, c] (both non-empty), 0 taken out of the divisor.
IntRange quotientBounds(int64_t e, int64_t d, int64_t f, int64_t c);

// The exact dividends whose truncated quotient by k (not 0) lies in [qlo, qhi].
void dividendsOf(int64_t qlo, int64_t qhi, int64_t k, int64_t& lo, int64_t& hi);

// r == x / k, a / k, (c + a) / k; dividend present
struct Div_PR_C {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static int32_t propagatePlusConstAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
  static void postPropagatePlusConstAttr(const ExprNode* node);
};

// r == x / k, a / k; dividend optional
struct Div_OR_C {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
};

// r == x1 / x2, c / x; both present
struct Div_PR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
};

// r == x1 / x2, c / x; divisor optional
struct Div_PR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
};

// r == x1 / x2, dividend optional; record r, x2, x1
struct Div_OR_PR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
};

// r == x1 / x2, both optional
struct Div_OR_OR {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
};

}  // namespace morvane::worker
