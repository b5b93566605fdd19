#pragma once
// Guarded values: root demons keeping r == x if x is present, else the default d. The guard itself
// is always present, so r is made present; x keeps its own presence unless r leaves no room for d,
// and then x must be present. Records: r, x (a variable or an attribute), d.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// r == (x present ? x : d), r == (a present ? a : d)
struct Guard_OR_C {
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateAttr(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagateAttr(const ExprNode* node);
};

}  // namespace morvane::worker
