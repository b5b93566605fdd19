#pragma once
// Compiles a model's integer and boolean expressions into one worker's engine as fused nodes.
//
// Expressions are built bottom-up: each operation looks the shape (kind, operand pattern ids) up
// in the `PatternTable` and lets the entry's emitter build one node standing for the whole matched
// subtree. When no pattern fits, an operand is cut: it is materialised into an auxiliary variable
// tied to it by a posted root (r == operand), and matching goes on from a plain variable leaf.
// Only nodes that are posted (root constraints, identity roots) install demons; operand nodes are
// just data the demons' records copy.
//
// The builder owns its node arena, a block "ExpressionBuilderAllocator" of 4 GiB of address space
// committed on demand and linked into the worker's allocator list (so the master counts it) from
// construction until destruction, when it is unlinked under the list's mutex and unmapped. Nodes
// are bump-allocated and never freed one by one; they are only needed while the model is loaded:
// demons copy what they read when posted. One builder per conversion, on the worker's own thread.
//
// Failure: a contradiction found while building throws `InfeasibilityException`; an exhausted
// arena throws `mrv_bad_alloc`; a shape no pattern fits even on variable leaves is an internal
// `ConversionError` (the converter adds the model node to its message), never a silent null.
#include <cstdint>

#include "engine/virtual_memory_block.h"
#include "propagators/expr/expr_node.h"
#include "translate/pattern_table.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

class ExpressionBuilder {
public:
  static constexpr uint64_t kArenaSize = uint64_t(1) << 32;

  // Reserves the arena, links it into the calling thread's worker and fills the table; when the
  // filling fails the table is cleared and the arena released before the exception goes on.
  ExpressionBuilder();
  ~ExpressionBuilder();
  ExpressionBuilder(const ExpressionBuilder&) = delete;
  ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;

  // Leaves.
  ExprNode* intConstant(int32_t v);
  ExprNode* intVar(IntVar* x);
  ExprNode* boolVar(IntVar* x);
  ExprNode* startOf(IntervalVar* y) { return attributeOf(y, 0); }
  ExprNode* endOf(IntervalVar* y) { return attributeOf(y, 1); }
  ExprNode* lengthOf(IntervalVar* y) { return attributeOf(y, 2); }
  ExprNode* attributeOf(IntervalVar* y, uint32_t attribute);
  ExprNode* presenceOf(IntervalVar* y);
  // The presence literal of an integer variable (its reference plus 1).
  ExprNode* presenceOfVar(IntVar* x);
  // The constant true as a boolean variable leaf, made once.
  ExprNode* trueNode();

  // Calls the node's post function; nodes without one constrain nothing.
  void post(const ExprNode* node);
  // A new auxiliary variable v equal to `node` (optional over [0, 1] when the node is absent) and
  // the leaf on it; unless the node is a constant, the root v == node is posted at once.
  ExprNode* materialize(const ExprNode* node, IntVar** var = nullptr);
  // The node itself when it is a variable leaf, else the leaf of its materialisation.
  const ExprNode* asVarLeaf(const ExprNode* node);
  IntVar* varOf(const ExprNode* node);

  // Pattern lookups. `data` is copied by the emitter (constants, flag bytes) or null; `allowOpen`
  // admits open entries (roots, constraint-only patterns).
  ExprNode* makeUnary(ExprKind kind, const ExprNode* x, const void* data, bool allowOpen);
  // Null when no pattern fits even after cutting the operands.
  ExprNode* makeBinary(ExprKind kind, const ExprNode* a, const ExprNode* b, const void* data,
                       bool allowOpen) {
    return makePair(kind, a, b, data, allowOpen, false);
  }
  ExprNode* makeCommutative(ExprKind kind, const ExprNode* a, const ExprNode* b, const void* data,
                            bool allowOpen) {
    return makePair(kind, a, b, data, allowOpen, true);
  }
  // Chooses the variant by the operands' presence: both always present kPP (either order), one
  // kPO with the present one first, neither kOO (either order) with a data byte 0.
  ExprNode* makeBinaryByPresence(ExprKind kPP, ExprKind kPO, ExprKind kOO, const ExprNode* a,
                                 const ExprNode* b);

  // A node of `payloadSize` bytes of payload and `flagBytes` bytes after it, in the arena, every
  // field zero but `extraOffset` (= payloadSize) and `patternId` (none yet).
  ExprNode* allocateNode(uint32_t payloadSize, uint32_t flagBytes);

  const PatternTable& patterns() const { return patterns_; }
  PatternTable& patterns() { return patterns_; }
  const VirtualMemoryBlock& arena() const { return arena_; }

  // Fills the table with the catalogue: the four leaves (ids 0 to 3), their roots (4 to 7), then
  // every pattern in id order, each one not open followed by its root (id + 1) and closed.
  void registerPatterns();

  // The model's operators. Each picks the variant by its operands' presence (`knownPresent`) and
  // class, orders them as the variant expects, folds what is decided at once and asks the lookups
  // for the node. `root` says the node is posted as a constraint. Only a relation between two
  // presence literals posted as a constraint returns null: it is posted at once as a presence
  // link and leaves no node. A shape no pattern fits is an internal `ConversionError`.
  const ExprNode* boolNot(const ExprNode* x);
  const ExprNode* boolOr(const ExprNode* a, const ExprNode* b, bool root);
  const ExprNode* boolAnd(const ExprNode* a, const ExprNode* b, bool root);
  const ExprNode* boolImplies(const ExprNode* a, const ExprNode* b, bool root);
  const ExprNode* boolEq(const ExprNode* a, const ExprNode* b, bool root);
  const ExprNode* boolNe(const ExprNode* a, const ExprNode* b, bool root);
  const ExprNode* boolNand(const ExprNode* a, const ExprNode* b, bool root);
  const ExprNode* intPresenceOf(const ExprNode* x);
  const ExprNode* intGuard(const ExprNode* x, int32_t absentValue);
  const ExprNode* intPlus(const ExprNode* a, const ExprNode* b);
  const ExprNode* intMinus(const ExprNode* a, const ExprNode* b);
  const ExprNode* intTimes(const ExprNode* a, const ExprNode* b);
  const ExprNode* intDiv(const ExprNode* a, const ExprNode* b);
  const ExprNode* intIdentity(const ExprNode* a, const ExprNode* b);
  // A range test; posted as a constraint on a variable leaf it narrows the variable's domain at
  // once (throwing `InfeasibilityException` when a present variable has no value left) and
  // returns the true node.
  const ExprNode* intInRange(const ExprNode* x, int32_t lo, int32_t hi, bool root);
  const ExprNode* intNotInRange(const ExprNode* x, int32_t lo, int32_t hi, bool root);
  const ExprNode* intAbs(const ExprNode* x);
  const ExprNode* intMin2(const ExprNode* a, const ExprNode* b);
  const ExprNode* intMax2(const ExprNode* a, const ExprNode* b);
  // n-ary operators; the sum of nothing is 0, the maximum or minimum of nothing is absent.
  const ExprNode* intSum(const ExprNode* const* operands, uint32_t n);
  const ExprNode* intMax(const ExprNode* const* operands, uint32_t n);
  const ExprNode* intMin(const ExprNode* const* operands, uint32_t n);

  // r == kind(operands) for `SumR`, `NaryMaxR` or `NaryMinR` over two or more operands: the
  // operands sorted by pattern id, runs of one id that the kind has a pattern for summed (or
  // compared) by its emitter into a variable, every other operand cut to a variable leaf, and the
  // variables combined once more. Returns a leaf (of class `valueClass` when made here).
  // Each group of a sum (a run, and the groups that cut a long sum) is a variable held to the
  // value range on its own; where the whole's range does not imply that for every group, the sum
  // is one demon over all operands instead, held to the range only as a whole.
  const ExprNode* makeNary(uint8_t valueClass, ExprKind kind, const ExprNode* const* operands,
                           uint32_t count);
  // The variable r == kind(operands), m operands of one pattern id; two always present operands
  // take the binary kind of plus, min or max.
  IntVar* makeNaryNode(ExprKind kind, const ExprNode* const* operands, uint32_t m);

private:
  const PatternEntry* usable(ExprKind kind, PatternId first, PatternId second,
                             bool allowOpen) const;
  ExprNode* emit(const PatternEntry& entry, const ExprNode* a, const ExprNode* b,
                 const void* data);
  ExprNode* makePair(ExprKind kind, const ExprNode* a, const ExprNode* b, const void* data,
                     bool allowOpen, bool commutative);
  ExprNode* varLeaf(IntVar* x, uint8_t valueClass);
  // The boolean relations over a P/O variant triple: both present kPP (either order), one kPO
  // with the present one first, neither kOO (either order) with a data byte 0.
  const ExprNode* boolBinary(ExprKind kPP, ExprKind kPO, ExprKind kOO, const ExprNode* a,
                             const ExprNode* b);
  // The operators whose operand order is fixed: the variant by (a, b) presence, a kept first;
  // kOO gets a data byte 0.
  const ExprNode* ordered(ExprKind kPP, ExprKind kPO, ExprKind kOP, ExprKind kOO, const ExprNode* a,
                          const ExprNode* b);
  const ExprNode* rangeTest(bool notIn, const ExprNode* x, int32_t lo, int32_t hi, bool root);
  const ExprNode* naryExtremum(ExprKind kind, const ExprNode* const* operands, uint32_t n);
  // Whether holding each group sum of the grouping to the value range refuses nothing that
  // holding the whole sum to it accepts; `sorted` are the operands in pattern order, `inRun` marks
  // those grouped into runs.
  bool sumGroupsImplied(const ExprNode* const* sorted, const uint8_t* inRun, uint32_t count);
  // The sum as one `OptionalSum` over every operand cut to a variable (one that may be absent
  // guarded to count 0): all its terms present, so is the sum, bounded only as a whole.
  const ExprNode* wholeSum(uint8_t valueClass, const ExprNode* const* operands, uint32_t count);
  void releaseArena() noexcept;

  VirtualMemoryBlock arena_;
  PatternTable patterns_;
  ExprNode* trueNode_ = nullptr;
};

// Throws the internal `NoPatternError` for a lookup of `kind` that nothing fits.
[[noreturn]] void throwNoPattern(ExprKind kind);

// The root node r == x built by every root emitter: payload r's `VarRef` then x's payload, then
// `flagBytes` of x's flag bytes (or one byte 0 when x carries none).
ExprNode* emitRootNode(const ExprNode* r, const ExprNode* x, ExprPostFn post, unsigned flagBytes,
                       ExpressionBuilder* builder);
template <ExprPostFn Post, unsigned FlagBytes = 0>
ExprNode* emitRoot(const ExprNode* r, const ExprNode* x, const void*, ExpressionBuilder* builder) {
  return emitRootNode(r, x, Post, FlagBytes, builder);
}

}  // namespace morvane::worker
