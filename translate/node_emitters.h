#pragma once
// The emitters of the inner patterns: each appends one `ExprNode` to the builder's arena that
// stands for a whole matched subtree, with the bounds and presence of its value and the payload
// its demons will read. Every inner pattern is one `NodeSpec` run through one of three call forms
// (two operands, one operand with constant data, one operand alone); a `NodeSpec` names the kind's
// bounds rule, its presence rule, the payload order, the data words and the flag bytes, and for a
// boolean or range pattern the enforce post its node carries.
//
// Payload: the operands' payloads copied whole (so a fused operand brings all its words), the
// present operand's first where the `NodeSpec` says so (`Minus_OR_PR`, `Div_OR_PR`, `Times_OB_PR`,
// `Implies_OB_PB`), then the data words (a divisor, a default, a range). Flag bytes follow: the
// node's own bytes from the data argument, then those carried from its operands, outermost first;
// a node without any carries one byte 0.
//
// Bounds are computed in 64 bits: operands lie within the value range ±1073741823 (a length leaf
// holds its interval's length there, though lengths reach 1431655764), but sums of their bounds may
// pass it and products pass 32 bits. Every emitted range is clamped to the value range; a range
// lying wholly outside it (or empty) has no value: a result that must be present throws
// `InfeasibilityException` before anything is appended, an optional one becomes absent. An absent
// result has the bounds [-1, 1], except the optional sums and differences, which keep their (empty)
// bounds. Constant time; the node is the only allocation.
#include <cstdint>

#include "propagators/expr/expr_node.h"

namespace morvane::worker {

class ExpressionBuilder;

enum class BoundsRule : uint8_t {
  // Integer results.
  Guard,       // x if present, else the default d (data word)
  Plus,        // x + y
  Minus,       // x - y
  Min,         // min(x, y)
  Max,         // max(x, y)
  TimesConst,  // c * y, c the first operand's value
  TimesBool,   // b * y, b a boolean
  Times,       // x * y; the last own flag byte says both factors are non-negative
  DivConst,    // x / k, k the data word (never 0)
  Div,         // x / y, truncated; a divisor range holding 0 loses it
  Abs,         // abs(x)
  Zero,        // 0 * x
  // Boolean results.
  Not,
  And,
  Or,
  Nand,
  Implies,     // x implies y
  Eq,
  Ne,
  InRange,     // x in [lo, hi] (data words)
  NotInRange,  // x outside [lo, hi]
};

// Where the result's presence comes from.
enum class PresenceRule : uint8_t {
  Present,  // P and C variants and `Guard_OR_C`: never absent
  First,    // the first operand's presence (one-operand O kinds, `_OR_PR`, `_OB_PR`, `_OR_C`)
  Second,   // the second operand's presence (`_PR_OR`, `_PB_OR`, `_C_OR`, `_PB_OB`)
  Both,     // absent with either operand, present with both, else optional (`_OR_OR`, `_OB_*B`)
};

// Everything but the enforce post that tells one inner pattern's node from another's. A structural
// literal type, so that each `NodeSpec` (with its post) instantiates its own emitter function for the
// pattern table.
struct NodeSpec {
  BoundsRule rule;
  PresenceRule presence;
  bool secondFirst = false;    // the second operand's payload before the first's
  uint8_t ownFlagBytes = 0;    // copied from the data argument
  uint8_t carryFirst = 0;      // flag bytes carried over from the first operand
  uint8_t carrySecond = 0;     // and from the second
  uint8_t dataWords = 0;       // i32 words of the data argument written after the payload
};

// The node described by `shape` over a (and b, null for one operand) with the pattern's data; `post` is the
// enforce post of a boolean or range pattern, null for an integer one.
ExprNode* emitNode(const NodeSpec& shape, ExprPostFn post, const ExprNode* a, const ExprNode* b,
                   const void* data, ExpressionBuilder* builder);

// The three call forms of the pattern table.
template <NodeSpec S, ExprPostFn Post = nullptr>
ExprNode* emitPair(const ExprNode* a, const ExprNode* b, const void* data,
                   ExpressionBuilder* builder) {
  return emitNode(S, Post, a, b, data, builder);
}
template <NodeSpec S, ExprPostFn Post = nullptr>
ExprNode* emitWithData(const ExprNode* x, const void* data, ExpressionBuilder* builder) {
  return emitNode(S, Post, x, nullptr, data, builder);
}
template <NodeSpec S, ExprPostFn Post = nullptr>
ExprNode* emitSingle(const ExprNode* x, ExpressionBuilder* builder) {
  return emitNode(S, Post, x, nullptr, nullptr, builder);
}

}  // namespace morvane::worker
