/*
 * Builds scheduling nodes from the converted argument list of one function call: interval
 * attributes, precedences, sequence and no-overlap constraints, cumulative expressions with their
 * bounds, step-function range constraints and search decisions. Each builder first checks its
 * argument count, then converts arguments from last to first, passing each converter the 1-based
 * argument position, and finally creates the node in reader.model(). Scalar arguments are stored
 * as payload fields, not as children. Cumulative expressions go through newCumul, which marks them
 * Optional, while most constraints and integer expressions go through newNodeOf with a Setup
 * value. Variants that differ only by a small integer or kind are template parameters, and the
 * instances listed at the end are the ones the function table uses.
 */
#include "model/reader/json_builders_scheduling.h"

#include <string>

#include "base/mrv_exception.h"
#include "model/ast_node.h"
#include "model/model.h"
#include "model/reader/json_builders.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

namespace {

// A cumulative expression: no value range, Optional, no evaluation record yet.
template <class T = AstCumulNode>
T* newCumul(ModelReader& reader, AstKind kind, std::span<AstNode* const> args) {
  // T defaults to AstCumulNode. Callers that must set a payload field such as atEnd or time pass
  // the subclass, so the returned pointer already has that type. Unlike newNodeOf, no Setup value
  // is applied.
  T* node = reader.model().createNode<T>(kind, AstType::CumulExpr, args);
  node->setPresenceStatus(PresenceStatus::Optional);
  return node;
}

// Shared by CumulLe and CumulGe. A cumulative expression is the only child and the limit is stored
// as payload, so (c, 10) gives a constraint with limit 10 of the chosen kind.
AstNode* buildCumulBound(ModelReader& reader, std::span<const Argument> arguments, AstKind kind) {
  checkTwoArguments(arguments.size());
  const int32_t limit = asInt(arguments[1], 2);
  AstNode* args[] = {asCumulExpr(reader, arguments[0], 1)};
  AstCumulBoundNode* node =
      newNodeOf<AstCumulBoundNode>(reader.model(), kind, AstType::Constraint, args,
                                   Setup::Constraint);
  node->limit = limit;
  return node;
}

// Shared by CumulPlus and CumulMinus. Both operands must be cumulative expressions, and the result
// is again a cumulative expression, so these nodes can nest inside one another.
AstNode* buildCumulPair(ModelReader& reader, std::span<const Argument> arguments, AstKind kind) {
  checkTwoArguments(arguments.size());
  AstNode* second = asCumulExpr(reader, arguments[1], 2);
  AstNode* args[] = {asCumulExpr(reader, arguments[0], 1), second};
  return newCumul(reader, kind, args);
}

// Step function, operand (an interval or an integer expression), lo, hi.
template <class ConvertOperand>
AstNode* buildRangeConstraint(ModelReader& reader, std::span<const Argument> arguments,
                              AstKind kind, ConvertOperand convertOperand) {
  // The converter is a template parameter so callers can pass asIntervalVar or asIntExpr by name.
  // With the arguments (f, x, 0, 8), lo is 0, hi is 8, and the children are f followed by the
  // converted x.
  checkArgumentCount(arguments.size(), 4);
  const int32_t hi = asInt(arguments[3], 4);
  const int32_t lo = asInt(arguments[2], 3);
  AstNode* operand = convertOperand(reader, arguments[1], 2);
  AstNode* args[] = {asIntStepFunction(reader, arguments[0], 1), operand};
  AstRangeConstraintNode* node = newNodeOf<AstRangeConstraintNode>(
      reader.model(), kind, AstType::Constraint, args, Setup::Constraint);
  node->lo = lo;
  node->hi = hi;
  return node;
}

// The operand converter of a decision kind.
AstNode* decisionOperand(AstKind kind, ModelReader& reader, const Argument& argument,
                         uint32_t position) {
  // Only the two integer decision kinds read an integer expression. Every other kind, including
  // DecisionIntervalVar and DecisionIntervalVarBound, reads an interval variable. Because Kind is
  // a template argument at both call sites, the choice is fixed for each instance.
  if (kind == AstKind::DecisionIntVar || kind == AstKind::DecisionIntVarBound) {
    return asIntExpr(reader, argument, position);
  }
  return asIntervalVar(reader, argument, position);
}

}  // namespace

// Attribute is instantiated for 0, 1 and 2 below. The interval is the only child, and the node
// uses Setup::Int with no fallback value.
template <int32_t Attribute>
AstNode* buildAttributeOf(ModelReader& reader, std::span<const Argument> arguments,
                          const rapidjson::Value&) {
  checkOneArgument(arguments.size());
  AstNode* args[] = {asIntervalVar(reader, arguments[0], 1)};
  AstAttributeOf* node = newNodeOf<AstAttributeOf>(reader.model(), AstKind::AttributeOf,
                                                   AstType::IntExpr, args, Setup::Int);
  node->attribute = Attribute;
  return node;
}

// Like buildAttributeOf but with a second argument stored as defaultValue. It uses
// Setup::IntPresent where buildAttributeOf uses Setup::Int.
template <int32_t Attribute>
AstNode* buildAttributeOr(ModelReader& reader, std::span<const Argument> arguments,
                          const rapidjson::Value&) {
  checkTwoArguments(arguments.size());
  const int32_t defaultValue = asInt(arguments[1], 2);
  AstNode* args[] = {asIntervalVar(reader, arguments[0], 1)};
  AstAttributeOr* node = newNodeOf<AstAttributeOr>(reader.model(), AstKind::AttributeOr,
                                                   AstType::IntExpr, args, Setup::IntPresent);
  node->attribute = Attribute;
  node->defaultValue = defaultValue;
  return node;
}

// Type is stored as precedenceType and ranges over 0 to 7 in the instances below. The delay is
// optional: with two arguments the third child slot is nullptr, and with three it holds the
// integer expression from argument 3.
template <int32_t Type>
AstNode* buildPrecedence(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value&) {
  checkArgumentCountRange(arguments.size(), 2, 3);
  AstNode* delay = arguments.size() == 3 ? asIntExpr(reader, arguments[2], 3) : nullptr;
  AstNode* second = asIntervalVar(reader, arguments[1], 2);
  AstNode* args[] = {asIntervalVar(reader, arguments[0], 1), second, delay};
  AstPrecedence* node = newNodeOf<AstPrecedence>(reader.model(), AstKind::Precedence,
                                                 AstType::Constraint, args, Setup::Constraint);
  node->precedenceType = Type;
  return node;
}

// The type array is optional, and its slot is nullptr when it is absent. The node is made with
// createNode directly, so no Setup value or presence status is applied here.
AstNode* buildSequenceVar(ModelReader& reader, std::span<const Argument> arguments,
                          const rapidjson::Value&) {
  checkArgumentCountRange(arguments.size(), 1, 2);
  AstNode* types = arguments.size() == 2 ? asIntArray(reader, arguments[1], 2) : nullptr;
  AstNode* args[] = {asIntervalVarArray(reader, arguments[0], 1), types};
  return reader.model().createNode<AstSequenceVar>(AstKind::SequenceVar, AstType::SequenceVar,
                                                   args);
}

// Takes one or two arguments: the sequence variable and an optional integer matrix. The matrix's
// child slot is nullptr when only the sequence is given.
AstNode* buildNoOverlap(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value&) {
  checkArgumentCountRange(arguments.size(), 1, 2);
  AstNode* matrix = arguments.size() == 2 ? asIntMatrix(reader, arguments[1], 2) : nullptr;
  AstNode* args[] = {asSequenceVar(reader, arguments[0], 1), matrix};
  return newNodeOf<AstNoOverlap>(reader.model(), AstKind::NoOverlap, AstType::Constraint, args,
                                 Setup::Constraint);
}

// The interval and its height expression become the two children of an Optional cumulative
// expression.
AstNode* buildPulse(ModelReader& reader, std::span<const Argument> arguments,
                    const rapidjson::Value&) {
  checkTwoArguments(arguments.size());
  AstNode* height = asIntExpr(reader, arguments[1], 2);
  AstNode* args[] = {asIntervalVar(reader, arguments[0], 1), height};
  return newCumul(reader, AstKind::Pulse, args);
}

// AtEnd is 0 or 1 in the instances below and is stored as atEnd. Otherwise this matches
// buildPulse, except that the subclass type is passed to newCumul so the field can be set.
template <int32_t AtEnd>
AstNode* buildStepAtStartOrEnd(ModelReader& reader, std::span<const Argument> arguments,
                               const rapidjson::Value&) {
  checkTwoArguments(arguments.size());
  AstNode* height = asIntExpr(reader, arguments[1], 2);
  AstNode* args[] = {asIntervalVar(reader, arguments[0], 1), height};
  AstStepAtStartOrEnd* node =
      newCumul<AstStepAtStartOrEnd>(reader, AstKind::StepAtStartOrEnd, args);
  node->atEnd = AtEnd;
  return node;
}

// Argument 1 is the time, kept as a payload field, and argument 2 is the height, which is the only
// child. For example, (5, h) stores time 5 with h as the child.
AstNode* buildStepAt(ModelReader& reader, std::span<const Argument> arguments,
                     const rapidjson::Value&) {
  checkTwoArguments(arguments.size());
  AstNode* args[] = {asIntExpr(reader, arguments[1], 2)};
  const int32_t time = asInt(arguments[0], 1);
  AstStepAt* node = newCumul<AstStepAt>(reader, AstKind::StepAt, args);
  node->time = time;
  return node;
}

AstNode* buildCumulPlus(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value&) {
  return buildCumulPair(reader, arguments, AstKind::CumulPlus);
}

AstNode* buildCumulMinus(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value&) {
  return buildCumulPair(reader, arguments, AstKind::CumulMinus);
}

// The single operand must already be a cumulative expression.
AstNode* buildCumulNeg(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  checkOneArgument(arguments.size());
  AstNode* args[] = {asCumulExpr(reader, arguments[0], 1)};
  return newCumul(reader, AstKind::CumulNeg, args);
}

// Takes one argument, an array of cumulative expressions, which becomes the single child.
AstNode* buildCumulSum(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  checkOneArgument(arguments.size());
  AstNode* args[] = {asCumulExprArray(reader, arguments[0], 1)};
  return newCumul(reader, AstKind::CumulSum, args);
}

AstNode* buildCumulLe(ModelReader& reader, std::span<const Argument> arguments,
                      const rapidjson::Value&) {
  return buildCumulBound(reader, arguments, AstKind::CumulLe);
}

AstNode* buildCumulGe(ModelReader& reader, std::span<const Argument> arguments,
                      const rapidjson::Value&) {
  return buildCumulBound(reader, arguments, AstKind::CumulGe);
}

// IsAfter is 0 or 1 in the instances below. The four arguments are the interval, the other
// intervals, their heights and the capacity; the capacity is stored as payload.
template <int32_t IsAfter>
AstNode* buildPrecedenceEnergy(ModelReader& reader, std::span<const Argument> arguments,
                               const rapidjson::Value&) {
  checkArgumentCount(arguments.size(), 4);
  const int32_t capacity = asInt(arguments[3], 4);
  AstNode* heights = asIntArray(reader, arguments[2], 3);
  AstNode* others = asIntervalVarArray(reader, arguments[1], 2);
  AstNode* args[] = {asIntervalVar(reader, arguments[0], 1), others, heights};
  // Propagation reads height i for interval i: a shorter array would be read past its end.
  const uint32_t intervalCount = others->argCount;
  const uint32_t heightCount = heights->as<AstIntArray>()->count;
  // The check runs after all four conversions and before the node is created. For example, three
  // intervals with two heights throws, and the message names lengths 3 and 2.
  if (intervalCount != heightCount) {
    throw MrvException("Arrays of intervals (length " + std::to_string(intervalCount) +
                       ") and heights (length " + std::to_string(heightCount) +
                       ") differ in length.");
  }
  AstPrecedenceEnergy* node =
      newNodeOf<AstPrecedenceEnergy>(reader.model(), AstKind::PrecedenceEnergy,
                                     AstType::Constraint, args, Setup::Constraint);
  node->isAfter = IsAfter;
  node->capacity = capacity;
  return node;
}

// This builder uses asIntervalVar for the operand, while the two evaluation variants below use
// asIntExpr.
AstNode* buildStepFunctionSumInRange(ModelReader& reader, std::span<const Argument> arguments,
                                     const rapidjson::Value&) {
  return buildRangeConstraint(reader, arguments, AstKind::StepFunctionSumInRange, asIntervalVar);
}

AstNode* buildStepFunctionEvalInRange(ModelReader& reader, std::span<const Argument> arguments,
                                      const rapidjson::Value&) {
  return buildRangeConstraint(reader, arguments, AstKind::StepFunctionEvalInRange, asIntExpr);
}

AstNode* buildStepFunctionEvalNotInRange(ModelReader& reader,
                                         std::span<const Argument> arguments,
                                         const rapidjson::Value&) {
  return buildRangeConstraint(reader, arguments, AstKind::StepFunctionEvalNotInRange, asIntExpr);
}

template <AstKind Kind, int32_t Variant>
AstNode* buildDecision(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  // Variant is stored unchanged and the bool argument is stored as 1 or 0. Unlike
  // buildDecisionBound, no value field is set here.
  checkTwoArguments(arguments.size());
  const bool flag = asBool(arguments[1], 2);
  AstNode* args[] = {decisionOperand(Kind, reader, arguments[0], 1)};
  AstDecisionNode* node =
      reader.model().createNode<AstDecisionNode>(Kind, AstType::SearchDecision, args);
  node->variant = Variant;
  node->decisionFlag = flag ? 1 : 0;
  return node;
}

template <AstKind Kind, int32_t Variant>
AstNode* buildDecisionBound(ModelReader& reader, std::span<const Argument> arguments,
                            const rapidjson::Value&) {
  // Takes three arguments: the operand, an integer value stored as decisionValue, and the flag
  // stored as 1 or 0.
  checkArgumentCount(arguments.size(), 3);
  const bool flag = asBool(arguments[2], 3);
  const int32_t value = asInt(arguments[1], 2);
  AstNode* args[] = {decisionOperand(Kind, reader, arguments[0], 1)};
  AstDecisionNode* node =
      reader.model().createNode<AstDecisionNode>(Kind, AstType::SearchDecision, args);
  node->variant = Variant;
  node->decisionValue = value;
  node->decisionFlag = flag ? 1 : 0;
  return node;
}

// The instances the function table uses.
#define MORVANE_BUILDER_SIGNATURE \
  (ModelReader&, std::span<const Argument>, const rapidjson::Value&)
// The template bodies live only in this file, so other translation units can link only to the
// instances explicitly instantiated here. A table row that uses a new template argument needs a
// matching line in this list.
template AstNode* buildAttributeOf<0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildAttributeOf<1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildAttributeOf<2> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildAttributeOr<0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildAttributeOr<1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildAttributeOr<2> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<2> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<3> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<4> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<5> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<6> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedence<7> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildStepAtStartOrEnd<0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildStepAtStartOrEnd<1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedenceEnergy<0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildPrecedenceEnergy<1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecision<AstKind::DecisionIntVar, 0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecision<AstKind::DecisionIntVar, 1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecision<AstKind::DecisionIntervalVar, 0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecision<AstKind::DecisionIntervalVar, 1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntVarBound, 0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntVarBound, 1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntVarBound, 2> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntVarBound, 3> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 0> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 1> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 2> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 3> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 4> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 5> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 6> MORVANE_BUILDER_SIGNATURE;
template AstNode* buildDecisionBound<AstKind::DecisionIntervalVarBound, 7> MORVANE_BUILDER_SIGNATURE;
#undef MORVANE_BUILDER_SIGNATURE

}  // namespace morvane::model
