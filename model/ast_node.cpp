/*
 * Holds the name tables of node kinds and types, the following of argument links, and the domain
 * rules of interval variables. An argument slot holds a word with a two-bit tag; a link word
 * points to a cell that may itself hold a link. Interval bounds are clamped to the engine's range,
 * then tightened through the relations of start, end and length. An empty domain makes an optional
 * interval absent and fails otherwise.
 */
#include "model/ast_node.h"

#include <algorithm>

#include "base/saturating.h"
#include "model/model.h"

namespace morvane::model {

namespace {

constexpr std::string_view kindNames[AstKindCount] = {
#define MORVANE_AST_KIND_NAME(name) #name,
    MORVANE_AST_KINDS(MORVANE_AST_KIND_NAME)
#undef MORVANE_AST_KIND_NAME
};

constexpr std::string_view typeNames[AstTypeCount] = {
    "IntExpr",          "BoolExpr",       "Bool",           "Int",
    "Float",            "FloatExpr",      "Constraint",     "IntExprArray",
    "IntArray",         "FloatArray",     "FloatExprArray", "Objective",
    "IntervalVar",      "IntervalVarArray", "SequenceVar",  "CumulExpr",
    "CumulExprArray",   "SearchDecision", "SearchDecisionArray", "IntMatrix",
    "IntStepFunction",
};

// The low two bits of a word are the tag, cleared to get the address, so nodes and cells must be
// at least 4-byte aligned.
AstNode* nodeOfWord(uint64_t word) { return reinterpret_cast<AstNode*>(word & ~uint64_t{3}); }
uint64_t* cellOf(uint64_t word) { return reinterpret_cast<uint64_t*>(word & ~uint64_t{3}); }

}  // namespace

std::string_view astKindName(AstKind kind) { return kindNames[static_cast<uint32_t>(kind)]; }
std::string_view astTypeName(AstType type) { return typeNames[static_cast<uint32_t>(type)]; }

AstNode* resolveArg(uint64_t* slot) {
  uint64_t word = *slot;
  if (!isLink(word)) return nodeOfWord(word);
  uint64_t* cell = cellOf(word);
  word = *cell;
  bool chain = false;
  while (isLink(word)) {
    cell = cellOf(word);
    word = *cell;
    chain = true;
  }
  // The slot is pointed straight at the chain's last cell, so the next read takes one step. After
  // a single link the slot already points there and is left as is.
  if (chain) *slot = makeLink(cell);
  return nodeOfWord(word);
}

// Follows the same chain without shortening it, for callers that hold only a const slot.
AstNode* resolveArgReadOnly(const uint64_t* slot) {
  uint64_t word = *slot;
  while (isLink(word)) word = *cellOf(word);
  return nodeOfWord(word);
}

AstNode::AstNode(Model& owner, AstKind kind, AstType type, AstNode* const* args,
                 uint32_t argCount)
    : model(&owner), parentLink(nullptr), useCount(0), argCount(argCount), id(0), kind(kind),
      type(type), flags(NoSharedSlotFlag | UnlinkedArgsFlag), valueFlags(FloatRangeFlag),
      presence(static_cast<uint8_t>(PresenceStatus::Present)) {
  assert(static_cast<uint32_t>(kind) < AstKindCount);
  for (uint32_t i = 0; i < argCount; ++i) {
    *argSlot(i) = makeDirect(args[i]);
    // Each non-null argument counts this node as one more user. A null argument takes a slot but
    // adds no use.
    if (args[i] != nullptr) ++args[i]->useCount;
  }
  ++owner.kindCounts_[static_cast<uint32_t>(kind)];
  owner.addNode(this);
}

uint64_t astNodeValueBytes(const AstNode& node) {
  switch (node.kind) {
    case AstKind::IntArray:
      return uint64_t(node.as<AstIntArray>()->count) * sizeof(int32_t);
    case AstKind::FloatArray:
      return uint64_t(node.as<AstFloatArray>()->count) * sizeof(double);
    // The matrix is n by n: n = 3 gives 9 values of 4 bytes, so 36 bytes.
    case AstKind::IntMatrix: {
      const uint64_t n = node.as<AstIntMatrix>()->n;
      return n * n * sizeof(int32_t);
    }
    case AstKind::StepFunction:
      return uint64_t(node.as<AstStepFunction>()->count) * sizeof(StepPoint);
    default:
      return 0;
  }
}

void AstNode::clampIntervalDomain() {
  assert(kind == AstKind::IntervalVar);
  AstIntervalVar& v = *as<AstIntervalVar>();
  // Raising a minimum or lowering a maximum to the range only drops values the engine cannot
  // hold. The other way round it would add values that were not written: a minimum beyond the
  // range's end, or a maximum before its start, stays and leaves the domain empty.
  v.startMin = std::max(v.startMin, kTimeMin);
  v.startMax = std::min(v.startMax, kTimeMax);
  v.endMin = std::max(v.endMin, kTimeMin);
  v.endMax = std::min(v.endMax, kTimeMax);
  v.lengthMin = std::max(v.lengthMin, 0);
  v.lengthMax = std::min(v.lengthMax, kLengthMax);
}

bool AstNode::normalizeIntervalDomain() {
  clampIntervalDomain();
  AstIntervalVar& v = *as<AstIntervalVar>();
  // Sums of a time and a length leave the 32-bit range when lengthMin is beyond its maximum
  // (the domain is then empty): compute in 64 bits, test emptiness there, saturate on store.
  int64_t startMin = v.startMin;
  int64_t startMax = v.startMax;
  int64_t endMin = v.endMin;
  int64_t endMax = v.endMax;
  int64_t lengthMin = v.lengthMin;
  int64_t lengthMax = v.lengthMax;
  bool empty = false;
  // An absent interval's bounds are only clamped and stored, and it is never reported empty.
  if (presenceStatus() != PresenceStatus::Absent) {
    // One pass in this order, with lengthMin recomputed after startMax may have dropped. For
    // example, start [0,10], end [5,20] and length [0,8] give end [5,18]: the latest start 10 plus
    // the longest length 8 is 18.
    lengthMin = std::max(lengthMin, endMin - startMax);
    lengthMax = std::min(lengthMax, endMax - startMin);
    endMin = std::max(endMin, startMin + lengthMin);
    startMax = std::min(startMax, endMax - lengthMin);
    startMin = std::max(startMin, endMin - lengthMax);
    endMax = std::min(endMax, startMax + lengthMax);
    lengthMin = std::max(lengthMin, endMin - startMax);
    empty = startMin > startMax || endMin > endMax || lengthMin > lengthMax;
  }
  v.startMin = saturateI32(startMin);
  v.startMax = saturateI32(startMax);
  v.endMin = saturateI32(endMin);
  v.endMax = saturateI32(endMax);
  v.lengthMin = saturateI32(lengthMin);
  v.lengthMax = saturateI32(lengthMax);
  if (!empty) return true;
  // An empty optional interval becomes absent instead of failing; its stored bounds stay as
  // computed.
  if (presenceStatus() == PresenceStatus::Optional) {
    setPresenceStatus(PresenceStatus::Absent);
    return true;
  }
  return false;
}

bool AstNode::intersectIntervalDomain(const AstNode& other) {
  assert(kind == AstKind::IntervalVar && other.kind == AstKind::IntervalVar);
  const PresenceStatus mine = presenceStatus();
  const PresenceStatus theirs = other.presenceStatus();
  // An optional side takes the other's status, and an optional other leaves this one unchanged.
  // Present against absent fails.
  if (mine != theirs) {
    if (mine == PresenceStatus::Optional) {
      setPresenceStatus(theirs);
    } else if (theirs != PresenceStatus::Optional) {
      return false;
    }
  }
  if (presenceStatus() == PresenceStatus::Absent) return true;
  AstIntervalVar& v = *as<AstIntervalVar>();
  const AstIntervalVar& o = *other.as<AstIntervalVar>();
  v.startMin = std::max(v.startMin, o.startMin);
  v.startMax = std::min(v.startMax, o.startMax);
  v.endMin = std::max(v.endMin, o.endMin);
  v.endMax = std::min(v.endMax, o.endMax);
  v.lengthMin = std::max(v.lengthMin, o.lengthMin);
  v.lengthMax = std::min(v.lengthMax, o.lengthMax);
  // The intersected bounds may contradict each other; normalizing tightens them and reports
  // emptiness.
  return normalizeIntervalDomain();
}

}  // namespace morvane::model
