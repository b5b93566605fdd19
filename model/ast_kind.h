#pragma once
// The kinds of node of the model's expression graph, their result types and the presence status
// of a node. Kinds are numbered in the order of the model language's function names; the kinds
// 6 to 13 (arrays and the matrix) come from array literals. Several function names share one
// kind and are told apart by a payload field (the eight precedences share Precedence). The node
// class of a kind is named Ast followed by the enumerator (AstCumulPlus), see ast_node.h.
#include <cstdint>
#include <string_view>

namespace morvane::model {

#define MORVANE_AST_KINDS(X)                                                                     \
  X(BoolConst) X(IntConst) X(FloatConst) X(BoolVar) X(IntVar) X(IntervalVar) X(IntExprArray)     \
  X(FloatExprArray) X(IntervalVarArray) X(IntArray) X(FloatArray) X(CumulExprArray)              \
  X(SearchDecisionArray) X(IntMatrix) X(StepFunction) X(ReusableBoolExpr) X(ReusableIntExpr)     \
  X(ReusableFloatExpr) X(BoolNot) X(BoolOr) X(BoolAnd) X(BoolImplies) X(BoolEq) X(BoolNe)        \
  X(BoolNand) X(IntPresenceOf) X(IntGuard) X(IntNeg) X(IntPlus) X(IntMinus) X(IntTimes)          \
  X(IntDiv) X(Modulo) X(IntIdentity) X(IntEq) X(IntNe) X(IntLt) X(IntLe) X(IntGt) X(IntGe)       \
  X(IntInRange) X(IntNotInRange) X(IntAbs) X(IntMin2) X(IntMax2) X(IntSquare) X(IntSum)          \
  X(IntMax) X(IntMin) X(LinearExpr) X(IntCount) X(IntElement) X(IntExprElement) X(FloatNeg)      \
  X(FloatPlus) X(FloatMinus) X(FloatTimes) X(FloatDiv) X(FloatEq) X(FloatNe) X(FloatLt)          \
  X(FloatLe) X(FloatGt) X(FloatGe) X(FloatAbs) X(FloatSquare) X(FloatMin2) X(FloatMax2)          \
  X(FloatSum) X(FloatMax) X(FloatMin) X(FloatLinearExpr) X(FloatElement) X(IntLexLe)             \
  X(IntLexLt) X(IntLexGe) X(IntLexGt) X(Optimize) X(OptimizeConsecutively)                       \
  X(IntervalPresenceOf) X(AttributeOf) X(AttributeOr) X(OverlapLength) X(AlternativeCost)        \
  X(Precedence) X(Alternative) X(Span) X(SequenceVar) X(NoOverlap) X(Pulse)                      \
  X(StepAtStartOrEnd) X(StepAt) X(CumulPlus) X(CumulMinus) X(CumulNeg) X(CumulSum) X(CumulLe)    \
  X(CumulGe) X(PrecedenceEnergy) X(StepFunctionSum) X(StepFunctionSumInRange)                    \
  X(StepFunctionEval) X(StepFunctionEvalInRange) X(StepFunctionEvalNotInRange) X(ForbidExtent)   \
  X(ForbidStart) X(ForbidEnd) X(DecisionIntVar) X(DecisionIntervalVar) X(DecisionIntVarBound)    \
  X(DecisionIntervalVarBound) X(NoGood)

enum class AstKind : uint8_t {
#define MORVANE_AST_KIND_ENUMERATOR(name) name,
  MORVANE_AST_KINDS(MORVANE_AST_KIND_ENUMERATOR)
#undef MORVANE_AST_KIND_ENUMERATOR
};

inline constexpr uint32_t AstKindCount = 112;
static_assert(static_cast<uint32_t>(AstKind::NoGood) + 1 == AstKindCount);

// The boolean operators: not, or, and, implies, eq, ne and nand, one run of kinds.
inline constexpr AstKind BoolOperatorKinds[] = {AstKind::BoolNot,     AstKind::BoolOr, AstKind::BoolAnd,
                                                AstKind::BoolImplies, AstKind::BoolEq, AstKind::BoolNe,
                                                AstKind::BoolNand};
constexpr bool isBoolOperator(AstKind kind) { return kind >= AstKind::BoolNot && kind <= AstKind::BoolNand; }
static_assert(static_cast<uint32_t>(AstKind::BoolNand) - static_cast<uint32_t>(AstKind::BoolNot) + 1 ==
              sizeof BoolOperatorKinds / sizeof BoolOperatorKinds[0]);

enum class AstType : uint8_t {
  IntExpr,
  BoolExpr,
  Bool,
  Int,
  Float,
  FloatExpr,
  Constraint,
  IntExprArray,
  IntArray,
  FloatArray,
  FloatExprArray,
  Objective,
  IntervalVar,
  IntervalVarArray,
  SequenceVar,
  CumulExpr,
  CumulExprArray,
  SearchDecision,
  SearchDecisionArray,
  IntMatrix,
  IntStepFunction,
};

inline constexpr uint32_t AstTypeCount = 21;

// Also the presence argument of engine bound updates: keep, require present, make absent.
enum class PresenceStatus : uint8_t { Optional = 0, Present = 1, Absent = 2 };

// The enumerator's name, as "CumulPlus"; "IntExpr" for a type.
std::string_view astKindName(AstKind kind);
std::string_view astTypeName(AstType type);

// The seven cumulative-expression kinds, which may own an evaluation record.
constexpr bool isCumulExprKind(AstKind kind) {
  return kind >= AstKind::Pulse && kind <= AstKind::CumulSum;
}

}  // namespace morvane::model
