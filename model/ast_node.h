#pragma once
// One node of the model's expression graph. A node is one allocation: its argument slots come
// first, argument 0 immediately in front of the node's fields and the last argument lowest in
// memory, then the common fields of AstNode, then the kind's payload (the node class of the kind,
// named Ast followed by the kind's enumerator), then, for the literal arrays, the matrix and the
// step function, their values. The owning Model creates and frees nodes (Model::createNode).
//
// An argument slot is a 64-bit word: a direct reference (the node's address, or null for an
// absent argument) or a link (the address of a link cell with bit 0 set) to a cell that holds a
// direct reference or a further link. A node with users has one home cell (`parentLink`), so
// replacing it is a single write that every user sees. Readers never read raw slots: they go
// through `resolveArg` (which shortens chains in place) or `resolveArgReadOnly` (which never
// writes, for models read by several threads at once).
//
// An expression node carries its value range as two 32-bit integers, or as two doubles when its
// float-range flag is set; a constraint or search-decision node carries a truth range instead.
#include <cassert>
#include <cstdint>
#include <limits>

#include "base/limits.h"
#include "model/ast_kind.h"
#include "model/cumul_evaluation.h"

namespace morvane::model {

class Model;
struct AstNode;

// The node the slot stands for, or null. Follows links; when more than one cell was read, writes
// a single link to the last cell into the slot. Not for models that other threads read.
AstNode* resolveArg(uint64_t* slot);
// The same without shortening: safe while several threads read one model.
AstNode* resolveArgReadOnly(const uint64_t* slot);

inline bool isLink(uint64_t word) { return (word & 3) != 0; }
inline uint64_t makeLink(const uint64_t* cell) { return reinterpret_cast<uintptr_t>(cell) | 1; }
inline uint64_t makeDirect(const AstNode* node) { return reinterpret_cast<uintptr_t>(node); }

struct AstNode {
  // `flags` bits.
  static constexpr uint8_t RootFlag = 1;          // a constraint or an objective of the model
  static constexpr uint8_t NumberedVarFlag = 2;   // a numbered variable; never released
  static constexpr uint8_t NoSharedSlotFlag = 4;  // home cell is none or its single user's slot
  static constexpr uint8_t UnlinkedArgsFlag = 8;  // argument slots hold direct references only
  static constexpr uint8_t PassMark = 32;         // owned by presolve passes
  static constexpr uint8_t VisitMark = 64;        // set only inside Model::topologicalOrder
  static constexpr uint8_t AnalysisMark = 128;    // owned by presolve
  // `valueFlags` bits. The implied flags of interval-variable nodes and the presence relation
  // of every node are left by presolve's analyses for the translation.
  static constexpr uint8_t StartImpliedFlag = 1;
  static constexpr uint8_t EndImpliedFlag = 2;
  static constexpr uint8_t FloatRangeFlag = 4;
  static constexpr uint8_t BothEndsImpliedFlag = 8;
  static constexpr uint8_t PresenceRelationShift = 4;
  static constexpr uint8_t PresenceRelationMask = 7 << PresenceRelationShift;
  static constexpr uint8_t PresenceMask = 7;

  // Placement-constructed by Model::createNode right behind the argument slots. Writes each
  // argument into its slot as a direct reference, counts a use of each non-null argument,
  // counts the node in its kind and gives it the next id.
  AstNode(Model& owner, AstKind kind, AstType type, AstNode* const* args, uint32_t argCount);

  uint64_t* argSlot(uint32_t i) { return reinterpret_cast<uint64_t*>(this) - 1 - i; }
  const uint64_t* argSlot(uint32_t i) const {
    return reinterpret_cast<const uint64_t*>(this) - 1 - i;
  }
  AstNode* arg(uint32_t i) { return resolveArg(argSlot(i)); }
  AstNode* argReadOnly(uint32_t i) const { return resolveArgReadOnly(argSlot(i)); }

  bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
  void setFlag(uint8_t flag) { flags |= flag; }
  void clearFlag(uint8_t flag) { flags &= static_cast<uint8_t>(~flag); }
  bool hasFloatRange() const { return (valueFlags & FloatRangeFlag) != 0; }
  bool hasValueFlag(uint8_t flag) const { return (valueFlags & flag) != 0; }
  void setValueFlag(uint8_t flag) { valueFlags |= flag; }

  // What is known of the presences of the node's first two operands: 0 nothing, 1 the first's
  // implies the second's, 2 the reverse, 3 equivalent, 4 mutually exclusive.
  uint8_t presenceRelation() const {
    return static_cast<uint8_t>((valueFlags & PresenceRelationMask) >> PresenceRelationShift);
  }
  void setPresenceRelation(uint8_t relation) {
    valueFlags = static_cast<uint8_t>((valueFlags & ~PresenceRelationMask) |
                                      ((relation << PresenceRelationShift) & PresenceRelationMask));
  }

  PresenceStatus presenceStatus() const {
    return static_cast<PresenceStatus>(presence & PresenceMask);
  }
  void setPresenceStatus(PresenceStatus status) {
    presence = static_cast<uint8_t>((presence & ~PresenceMask) | static_cast<uint8_t>(status));
  }

  // The payload of the node's class; T must be the class of the node's kind.
  template <class T>
  T* as() {
    return static_cast<T*>(this);
  }
  template <class T>
  const T* as() const {
    return static_cast<const T*>(this);
  }

  // Interval nodes only. Clamps the bounds into the time range, then tightens start, end and
  // length against each other in one pass (end = start + length). An empty domain makes an
  // optional node absent; false only when a node that must be present has an empty domain.
  bool normalizeIntervalDomain();
  // Interval nodes only. The clamp alone, whatever the presence: minima of starts and ends are
  // raised to the time range and maxima lowered to it, a minimum length raised to 0 and a
  // maximum lowered to kLengthMax. It only tightens: a minimum beyond the range (or a maximum
  // before it) is kept, so the domain reads as empty rather than as the range's end. The reader
  // keeps bounds as written (any 32-bit value), so whatever reads a domain before presolve has
  // normalised it clamps it first.
  void clampIntervalDomain();
  // Interval nodes only. Intersects this domain with the other's (presences included), then
  // normalises; false on a contradiction. The other node is unchanged.
  bool intersectIntervalDomain(const AstNode& other);

  Model* model;
  uint64_t* parentLink;
  uint32_t useCount;
  uint32_t argCount;
  uint32_t id;
  AstKind kind;
  AstType type;
  uint8_t flags;
  uint8_t valueFlags;
  uint8_t presence;
};

struct IntRange {
  int32_t min;
  int32_t max;
};
struct FloatRange {
  double min;
  double max;
};
union ValueRange {
  IntRange i;
  FloatRange f;
};

// An expression: a value range as integers or as doubles.
struct AstExprNode : AstNode {
  using AstNode::AstNode;
  int32_t intMin() const { return range.i.min; }
  int32_t intMax() const { return range.i.max; }
  double floatMin() const { return range.f.min; }
  double floatMax() const { return range.f.max; }
  void setIntRange(int32_t lo, int32_t hi) {
    range.i = IntRange{lo, hi};
    valueFlags &= static_cast<uint8_t>(~FloatRangeFlag);
  }
  void setFloatRange(double lo, double hi) {
    range.f = FloatRange{lo, hi};
    valueFlags |= FloatRangeFlag;
  }

  ValueRange range{.f = {-std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity()}};
};

// A constraint: its truth range, 0..1 while undecided.
struct AstConstraintNode : AstNode {
  using AstNode::AstNode;
  int32_t truthMin = 0;
  int32_t truthMax = 1;
};

// Integer and boolean variables: `varIndex` is -1 for an auxiliary variable.
struct AstVarNode : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t varIndex = -1;
};

struct AstIntervalVar : AstNode {
  using AstNode::AstNode;
  int32_t startMin = 0;
  int32_t startMax = kTimeMax;
  int32_t endMin = kTimeMin;
  int32_t endMax = kTimeMax;
  int32_t lengthMin = 0;
  int32_t lengthMax = kLengthMax;
  int32_t varIndex = -1;
};

// Literal nodes keep their values in their own allocation, right after the payload.
struct AstIntArray : AstNode {
  using AstNode::AstNode;
  int32_t* values() { return reinterpret_cast<int32_t*>(this + 1); }
  const int32_t* values() const { return reinterpret_cast<const int32_t*>(this + 1); }
  uint32_t count = 0;
};

struct AstFloatArray : AstNode {
  using AstNode::AstNode;
  double* values() { return reinterpret_cast<double*>(this + 1); }
  const double* values() const { return reinterpret_cast<const double*>(this + 1); }
  uint32_t count = 0;
};

// An n x n matrix, row after row: row r, column c at r * n + c.
struct AstIntMatrix : AstNode {
  using AstNode::AstNode;
  int32_t* values() { return reinterpret_cast<int32_t*>(this + 1); }
  const int32_t* values() const { return reinterpret_cast<const int32_t*>(this + 1); }
  uint32_t n = 0;
};

struct StepPoint {
  int32_t x;
  int32_t y;
};

struct AstStepFunction : AstNode {
  using AstNode::AstNode;
  StepPoint* points() { return reinterpret_cast<StepPoint*>(this + 1); }
  const StepPoint* points() const { return reinterpret_cast<const StepPoint*>(this + 1); }
  uint32_t count = 0;
};

struct AstIntGuard : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t absentValue = 0;
};

// IntInRange, IntNotInRange.
struct AstRangeTestNode : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t lo = 0;
  int32_t hi = 0;
};

struct AstLinearExpr : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t isOptional = 0;
  int32_t constant = 0;
};

struct AstIntCount : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t countedValue = 0;
};

struct AstFloatLinearExpr : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t isOptional = 0;
  double constant = 0.0;
};

// Optimize, OptimizeConsecutively: `sense` 0 minimize, 1 maximize.
struct AstObjectiveNode : AstNode {
  using AstNode::AstNode;
  int32_t sense = 0;
};

// `attribute`: 0 start, 1 end, 2 length.
struct AstAttributeOf : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t attribute = 0;
};

struct AstAttributeOr : AstExprNode {
  using AstExprNode::AstExprNode;
  int32_t attribute = 0;
  int32_t defaultValue = 0;
};

// `precedenceType`: bit 2 equality, bit 1 the first interval's start, bit 0 the second's start.
struct AstPrecedence : AstConstraintNode {
  using AstConstraintNode::AstConstraintNode;
  int32_t precedenceType = 0;
};

// The cumulative expressions; the node owns its evaluation record.
struct AstCumulNode : AstNode {
  using AstNode::AstNode;
  CumulEvaluation* cumulEvaluation = nullptr;
};

struct AstStepAtStartOrEnd : AstCumulNode {
  using AstCumulNode::AstCumulNode;
  int32_t atEnd = 0;
};

struct AstStepAt : AstCumulNode {
  using AstCumulNode::AstCumulNode;
  int32_t time = 0;
};

// CumulLe, CumulGe.
struct AstCumulBoundNode : AstConstraintNode {
  using AstConstraintNode::AstConstraintNode;
  int32_t limit = 0;
};

struct AstPrecedenceEnergy : AstConstraintNode {
  using AstConstraintNode::AstConstraintNode;
  int32_t isAfter = 0;
  int32_t capacity = 0;
  // 1 when presolve made the node beside precedence constraints of its own that state its order
  // (the conversion then posts the energy bound alone); 0 for a node of the document.
  int32_t besidePrecedences = 0;
};

// StepFunctionSumInRange, StepFunctionEvalInRange, StepFunctionEvalNotInRange.
struct AstRangeConstraintNode : AstConstraintNode {
  using AstConstraintNode::AstConstraintNode;
  int32_t lo = 0;
  int32_t hi = 0;
};

// The four search-decision kinds; `decisionValue` is used by the two bound kinds only.
struct AstDecisionNode : AstConstraintNode {
  using AstConstraintNode::AstConstraintNode;
  int32_t variant = 0;
  int32_t decisionValue = 0;
  uint8_t decisionFlag = 0;
};

// Node classes of the kinds that share a layout.
#define MORVANE_AST_EXPR_KINDS(X)                                                                \
  X(BoolConst) X(IntConst) X(FloatConst) X(ReusableBoolExpr) X(ReusableIntExpr)                  \
  X(ReusableFloatExpr) X(BoolNot) X(BoolOr) X(BoolAnd) X(BoolImplies) X(BoolEq) X(BoolNe)        \
  X(BoolNand) X(IntPresenceOf) X(IntNeg) X(IntPlus) X(IntMinus) X(IntTimes) X(IntDiv) X(Modulo)  \
  X(IntEq) X(IntNe) X(IntLt) X(IntLe) X(IntGt) X(IntGe) X(IntAbs) X(IntMin2) X(IntMax2)          \
  X(IntSquare) X(IntSum) X(IntMax) X(IntMin) X(IntElement) X(IntExprElement) X(FloatNeg)         \
  X(FloatPlus) X(FloatMinus) X(FloatTimes) X(FloatDiv) X(FloatEq) X(FloatNe) X(FloatLt)          \
  X(FloatLe) X(FloatGt) X(FloatGe) X(FloatAbs) X(FloatSquare) X(FloatMin2) X(FloatMax2)          \
  X(FloatSum) X(FloatMax) X(FloatMin) X(FloatElement) X(IntervalPresenceOf) X(OverlapLength)     \
  X(AlternativeCost) X(StepFunctionSum) X(StepFunctionEval)
#define MORVANE_AST_CONSTRAINT_KINDS(X)                                                          \
  X(IntIdentity) X(IntLexLe) X(IntLexLt) X(IntLexGe) X(IntLexGt) X(Alternative) X(Span)          \
  X(NoOverlap) X(ForbidExtent) X(ForbidStart) X(ForbidEnd) X(NoGood)
#define MORVANE_AST_PLAIN_KINDS(X)                                                               \
  X(IntExprArray) X(FloatExprArray) X(IntervalVarArray) X(CumulExprArray)                        \
  X(SearchDecisionArray) X(SequenceVar)

#define MORVANE_AST_ALIAS(base, name) using Ast##name = base;
#define MORVANE_AST_EXPR_ALIAS(name) MORVANE_AST_ALIAS(AstExprNode, name)
#define MORVANE_AST_CONSTRAINT_ALIAS(name) MORVANE_AST_ALIAS(AstConstraintNode, name)
#define MORVANE_AST_PLAIN_ALIAS(name) MORVANE_AST_ALIAS(AstNode, name)
MORVANE_AST_EXPR_KINDS(MORVANE_AST_EXPR_ALIAS)
MORVANE_AST_CONSTRAINT_KINDS(MORVANE_AST_CONSTRAINT_ALIAS)
MORVANE_AST_PLAIN_KINDS(MORVANE_AST_PLAIN_ALIAS)
#undef MORVANE_AST_EXPR_ALIAS
#undef MORVANE_AST_CONSTRAINT_ALIAS
#undef MORVANE_AST_PLAIN_ALIAS
#undef MORVANE_AST_ALIAS

using AstBoolVar = AstVarNode;
using AstIntVar = AstVarNode;
using AstIntInRange = AstRangeTestNode;
using AstIntNotInRange = AstRangeTestNode;
using AstOptimize = AstObjectiveNode;
using AstOptimizeConsecutively = AstObjectiveNode;
using AstPulse = AstCumulNode;
using AstCumulPlus = AstCumulNode;
using AstCumulMinus = AstCumulNode;
using AstCumulNeg = AstCumulNode;
using AstCumulSum = AstCumulNode;
using AstCumulLe = AstCumulBoundNode;
using AstCumulGe = AstCumulBoundNode;
using AstStepFunctionSumInRange = AstRangeConstraintNode;
using AstStepFunctionEvalInRange = AstRangeConstraintNode;
using AstStepFunctionEvalNotInRange = AstRangeConstraintNode;
using AstDecisionIntVar = AstDecisionNode;
using AstDecisionIntervalVar = AstDecisionNode;
using AstDecisionIntVarBound = AstDecisionNode;
using AstDecisionIntervalVarBound = AstDecisionNode;

// Bytes of the node class of a kind: the common fields and the payload, without the argument
// slots and without the values that the literal kinds keep behind it.
inline constexpr uint32_t astNodeClassSizes[AstKindCount] = {
#define MORVANE_AST_CLASS_SIZE(name) static_cast<uint32_t>(sizeof(Ast##name)),
    MORVANE_AST_KINDS(MORVANE_AST_CLASS_SIZE)
#undef MORVANE_AST_CLASS_SIZE
};

inline uint32_t astNodeClassSize(AstKind kind) {
  return astNodeClassSizes[static_cast<uint32_t>(kind)];
}

// Bytes behind the node class of a literal kind (its values); 0 for every other kind.
uint64_t astNodeValueBytes(const AstNode& node);

}  // namespace morvane::model
