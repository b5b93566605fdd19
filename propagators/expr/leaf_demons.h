#pragma once
// The demons of single leaves: a result variable kept equal to a constant, a variable, an interval
// attribute or a presence literal (records r, leaf: 24 bytes), and a presence literal posted as a
// constraint (record: the literal, 16 bytes). Equalities carry presence both ways: r and an
// optional operand are present together or absent together.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// r == c
struct IntAdaptor {
  static int32_t propagate(VarCallback* record, VarHeader* changed);
  static void postPropagate(const ExprNode* node);
};

// r == x, both possibly optional
struct IntVarAdaptor {
  static int32_t propagate(VarCallback* record, VarHeader* changed);
  static void postPropagate(const ExprNode* node);
};

// r == a, a an attribute of a possibly optional interval
struct IntervalVarAttributeAdaptor {
  static int32_t propagate(VarCallback* record, VarHeader* changed);
  static void postPropagate(const ExprNode* node);
};

// r == p (root); p must hold (constraint, switched off once its variable is present)
struct PresenceAdaptor {
  static int32_t propagate(VarCallback* record, VarHeader* changed);
  static int32_t enforce(VarCallback* record, VarHeader* changed);
  static void postPropagate(const ExprNode* node);
  static void postEnforce(const ExprNode* node);
};

}  // namespace morvane::worker
