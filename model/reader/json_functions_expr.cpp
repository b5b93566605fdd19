// Builders of the expression functions that carry payload fields or whose arity depends on the
// call. Each checks its argument count first, then converts from the last argument to the first.
#include "model/reader/json_builders.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

namespace {

// Shared by IntInRange and IntNotInRange, which differ only in the kind passed. It takes exactly
// three arguments: the expression becomes the only child, and the two bounds are stored on the
// node. For example, ("x", 2, 5) gives lo 2 and hi 5, with x as the single child.
AstNode* buildRangeTest(ModelReader& reader, std::span<const Argument> arguments, AstKind kind) {
  checkArgumentCount(arguments.size(), 3);
  const int32_t hi = asInt(arguments[2], 3);
  const int32_t lo = asInt(arguments[1], 2);
  AstNode* args[] = {asIntExpr(reader, arguments[0], 1)};
  AstRangeTestNode* node =
      newNodeOf<AstRangeTestNode>(reader.model(), kind, AstType::BoolExpr, args, Setup::Int);
  node->lo = lo;
  node->hi = hi;
  return node;
}

// Shared by the present and optional integer linear builders, which pass 0 or 1 as isOptional. The
// third argument is optional: with two arguments the constant is 0, and with three it comes from
// argument 3.
AstNode* buildIntLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                            int32_t isOptional) {
  checkArgumentCountRange(arguments.size(), 2, 3);
  const int32_t constant = arguments.size() == 3 ? asIntValue(arguments[2], 3) : 0;
  AstNode* terms = asIntExprArray(reader, arguments[1], 2);
  // The children keep argument order, argument 1 then argument 2, even though argument 2 was
  // converted first.
  AstNode* args[] = {asIntArray(reader, arguments[0], 1), terms};
  AstLinearExpr* node = newNodeOf<AstLinearExpr>(reader.model(), AstKind::LinearExpr,
                                                 AstType::IntExpr, args, Setup::Int);
  node->isOptional = isOptional;
  node->constant = constant;
  return node;
}

// The float counterpart of buildIntLinearExpr, except that the constant is required: there must be
// exactly three arguments. The caller supplies isOptional as 0 or 1.
AstNode* buildFloatLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                              int32_t isOptional) {
  checkArgumentCount(arguments.size(), 3);
  const double constant = asFloat(arguments[2], 3);
  AstNode* terms = asFloatExprArray(reader, arguments[1], 2);
  AstNode* args[] = {asFloatArray(reader, arguments[0], 1), terms};
  AstFloatLinearExpr* node = newNodeOf<AstFloatLinearExpr>(
      reader.model(), AstKind::FloatLinearExpr, AstType::FloatExpr, args, Setup::Float);
  node->isOptional = isOptional;
  node->constant = constant;
  return node;
}

// Minimize passes sense 0 and Maximize passes sense 1. The single argument must convert to an
// integer expression, which becomes the objective's operand.
AstNode* buildOptimize(ModelReader& reader, std::span<const Argument> arguments, int32_t sense) {
  checkOneArgument(arguments.size());
  return newObjective(reader.model(), AstKind::Optimize, asIntExpr(reader, arguments[0], 1),
                      sense);
}

// Same as buildOptimize with the same sense values, but the one argument must be an array of
// integer expressions.
AstNode* buildOptimizeConsecutively(ModelReader& reader, std::span<const Argument> arguments,
                                    int32_t sense) {
  checkOneArgument(arguments.size());
  return newObjective(reader.model(), AstKind::OptimizeConsecutively,
                      asIntExprArray(reader, arguments[0], 1), sense);
}

}  // namespace

// The unnamed JSON value is not read by this or any other builder in this file.
AstNode* buildBoolConst(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value&) {
  if (arguments.empty()) {
    // The absent boolean: no value, full integer range.
    AstExprNode* node =
        reader.model().createNode<AstExprNode>(AstKind::BoolConst, AstType::BoolExpr);
    node->setIntRange(kValueMin, kValueMax);
    node->setPresenceStatus(PresenceStatus::Absent);
    return node;
  }
  // Reached only with a non-empty list, so the empty list is the one way to get the absent
  // boolean.
  checkOneArgument(arguments.size());
  return newBoolConst(reader.model(), asBool(arguments[0], 1));
}

AstNode* buildIntConst(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  checkOneArgument(arguments.size());
  return newIntConst(reader.model(), asComparedConstant(arguments[0], 1));
}

AstNode* buildFloatConst(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value&) {
  checkOneArgument(arguments.size());
  return newFloatConst(reader.model(), asFloat(arguments[0], 1));
}

// Takes one or two arguments: the guarded integer expression and an optional absent value that
// defaults to 0. So ("x") stores absentValue 0 and ("x", 7) stores 7. The node uses
// Setup::IntPresent, unlike the Setup::Int nodes elsewhere in this file.
AstNode* buildIntGuard(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  checkArgumentCountRange(arguments.size(), 1, 2);
  const int32_t absentValue = arguments.size() == 2 ? asIntValue(arguments[1], 2) : 0;
  AstNode* args[] = {asIntExpr(reader, arguments[0], 1)};
  AstIntGuard* node = newNodeOf<AstIntGuard>(reader.model(), AstKind::IntGuard, AstType::IntExpr,
                                             args, Setup::IntPresent);
  node->absentValue = absentValue;
  return node;
}

AstNode* buildIntInRange(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value&) {
  return buildRangeTest(reader, arguments, AstKind::IntInRange);
}

AstNode* buildIntNotInRange(ModelReader& reader, std::span<const Argument> arguments,
                            const rapidjson::Value&) {
  return buildRangeTest(reader, arguments, AstKind::IntNotInRange);
}

// isOptional is 0 here and 1 in the optional variant; that is the only difference between the two
// integer linear builders.
AstNode* buildIntPresentLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                   const rapidjson::Value&) {
  return buildIntLinearExpr(reader, arguments, 0);
}

AstNode* buildIntOptionalLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                    const rapidjson::Value&) {
  return buildIntLinearExpr(reader, arguments, 1);
}

// Takes exactly two arguments: an array of integer expressions as the only child, and the counted
// value as a payload field. For example, ([a, b, c], 4) stores countedValue 4.
AstNode* buildIntCount(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  checkTwoArguments(arguments.size());
  const int32_t countedValue = asInt(arguments[1], 2);
  AstNode* args[] = {asIntExprArray(reader, arguments[0], 1)};
  AstIntCount* node = newNodeOf<AstIntCount>(reader.model(), AstKind::IntCount, AstType::IntExpr,
                                             args, Setup::Int);
  node->countedValue = countedValue;
  return node;
}

AstNode* buildFloatPresentLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                     const rapidjson::Value&) {
  return buildFloatLinearExpr(reader, arguments, 0);
}

AstNode* buildFloatOptionalLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                      const rapidjson::Value&) {
  return buildFloatLinearExpr(reader, arguments, 1);
}

// Sense 0 here and 1 in buildMaximize is the only difference between the two objectives. The
// consecutive pair below uses the same two values.
AstNode* buildMinimize(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  return buildOptimize(reader, arguments, 0);
}

AstNode* buildMaximize(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value&) {
  return buildOptimize(reader, arguments, 1);
}

AstNode* buildMinimizeConsecutively(ModelReader& reader, std::span<const Argument> arguments,
                                    const rapidjson::Value&) {
  return buildOptimizeConsecutively(reader, arguments, 0);
}

AstNode* buildMaximizeConsecutively(ModelReader& reader, std::span<const Argument> arguments,
                                    const rapidjson::Value&) {
  return buildOptimizeConsecutively(reader, arguments, 1);
}

}  // namespace morvane::model
