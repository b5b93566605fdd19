#pragma once
// The kinds of compiled expression nodes and the part of a node the expression demons rely on.
//
// A node is a fixed header followed by its operand words: for a root node the result variable's
// `VarRef` first, then the leaves of the fused expression left to right (a constant as its value,
// an `IntVar` as its `VarRef`, an interval attribute as the interval's `VarRef` plus the
// `IntervalAttribute`, a presence literal as the variable's `VarRef` plus 1 for an `IntVar`, plus 0
// for an `IntervalVar`). In the kinds whose first operand is optional and the second present
// (`Minus_OR_PR`, `Div_OR_PR`, `Times_OB_PR`, `Implies_OB_PB`) the present operand's words come
// first. Nodes of two optional operands carry one more byte after the words (`presenceLinks`,
// always clear), product nodes a `nonNegative` byte; `extraOffset` counts from the first operand
// word to the first of these bytes. Nodes live in the expression builder's block for as long as
// the model is being loaded.
//
// `extraOffset` is also the payload size the builder compares when it chooses which operand to cut
// into a variable; `knownPresent` is bit 0 set when the node can never be absent; `valueClass`
// tells an integer value (0) from a boolean one (1) and from a root constraint node (2).
#include <cstdint>

namespace morvane::worker {

enum class ExprKind : uint8_t {
  IntAdaptor, IntVarAdaptor, IntervalVarAttributeAdaptor, PresenceAdaptor, Identity_OR_OR,
  Guard_OR_C, Plus_PR_PR, Plus_PR_OR, Plus_OR_OR, Minus_PR_PR, Minus_PR_OR, Minus_OR_PR,
  Minus_OR_OR, Min_PR_PR, Min_PR_OR, Min_OR_OR, Max_PR_PR, Max_PR_OR, Max_OR_OR, Times_C_PR,
  Times_C_OR, Times_PB_PR, Times_OB_OR, Times_OB_PR, Times_PB_OR, Times_PP_PP, Times_OP_OP,
  Times_PR_PR, Times_OR_OR, Times_PR_OR, Div_PR_C, Div_OR_C, Div_PR_PR, Div_PR_OR, Div_OR_PR,
  Div_OR_OR, InRange_PR, InRange_OR, NotInRange_PR, NotInRange_OR, Abs_PR, Abs_OR, TimesZero_PR,
  TimesZero_OR, NaryMaxR, NaryMinR, SumR, Not_PB, Not_OB, And_PB_PB, And_PB_OB, And_OB_OB,
  Or_PB_PB, Or_PB_OB, Or_OB_OB, Eq_PB_PB, Eq_PB_OB, Eq_OB_OB, Ne_PB_PB, Ne_PB_OB, Ne_OB_OB,
  Nand_PB_PB, Nand_PB_OB, Nand_OB_OB, Implies_PB_PB, Implies_PB_OB, Implies_OB_PB, Implies_OB_OB,
};
inline constexpr unsigned kExprKindCount = unsigned(ExprKind::Implies_OB_OB) + 1;
static_assert(kExprKindCount == 68);

struct ExprNode;
struct IntVar;
// Posts a root node (or a node posted as a constraint): writes its demon's record and attaches it.
using ExprPostFn = void (*)(const ExprNode* node);

struct ExprNode {
  ExprPostFn post;  // null for an inner node
  int32_t min;
  int32_t max;
  uint16_t patternId;
  uint16_t extraOffset;
  uint8_t presence;
  uint8_t knownPresent;
  uint8_t valueClass;
  uint8_t padding;

  static constexpr uint8_t kIntValue = 0;
  static constexpr uint8_t kBoolValue = 1;
  static constexpr uint8_t kRootValue = 2;

  uint32_t* words() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* words() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  const uint8_t* extraBytes() const {
    return reinterpret_cast<const uint8_t*>(words()) + extraOffset;
  }
  // The variable of an `IntVarAdaptor` leaf (its one payload word).
  static IntVar* leafVar(const ExprNode* node);
  // The order of n-ary operands: by pattern id, compared unsigned.
  static bool lessByPatternId(const ExprNode* a, const ExprNode* b) {
    return a->patternId < b->patternId;
  }
  // Both this node and `other` presence literals: not both present, posted as two presence demons.
  void postPresenceNand(const ExprNode* other) const;
};
static_assert(sizeof(ExprNode) == 24);

}  // namespace morvane::worker
