#pragma once
// The builders of the model functions, one per function name or family, and the converters
// they share. Only the function table and the reader refer to the builders by name.
#include <span>

#include "model/reader/json_argument.h"
#include "model/reader/model_reader.h"

namespace morvane::model {

// Expression functions with payload fields or a call-dependent arity.
AstNode* buildBoolConst(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value& call);
AstNode* buildIntConst(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value& call);
AstNode* buildFloatConst(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value& call);
AstNode* buildIntGuard(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value& call);
AstNode* buildIntInRange(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value& call);
AstNode* buildIntNotInRange(ModelReader& reader, std::span<const Argument> arguments,
                            const rapidjson::Value& call);
AstNode* buildIntPresentLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                   const rapidjson::Value& call);
AstNode* buildIntOptionalLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                    const rapidjson::Value& call);
AstNode* buildIntCount(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value& call);
AstNode* buildFloatPresentLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                     const rapidjson::Value& call);
AstNode* buildFloatOptionalLinearExpr(ModelReader& reader, std::span<const Argument> arguments,
                                      const rapidjson::Value& call);
AstNode* buildMinimize(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value& call);
AstNode* buildMaximize(ModelReader& reader, std::span<const Argument> arguments,
                       const rapidjson::Value& call);
AstNode* buildMinimizeConsecutively(ModelReader& reader, std::span<const Argument> arguments,
                                    const rapidjson::Value& call);
AstNode* buildMaximizeConsecutively(ModelReader& reader, std::span<const Argument> arguments,
                                    const rapidjson::Value& call);

// Array, matrix and step-function literals.
AstNode* buildArrayLiteral(ModelReader& reader, std::span<const Argument> arguments,
                           const rapidjson::Value& call);
AstNode* buildIntMatrix(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value& call);
AstNode* buildIntStepFunction(ModelReader& reader, std::span<const Argument> arguments,
                              const rapidjson::Value& call);

// Variable declarations: numbered (recorded in VariableIds) and auxiliary.
AstNode* buildBoolVar(ModelReader& reader, std::span<const Argument> arguments,
                      const rapidjson::Value& call);
AstNode* buildIntVar(ModelReader& reader, std::span<const Argument> arguments,
                     const rapidjson::Value& call);
AstNode* buildIntervalVar(ModelReader& reader, std::span<const Argument> arguments,
                          const rapidjson::Value& call);
AstNode* buildAuxBoolVar(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value& call);
AstNode* buildAuxIntVar(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value& call);
AstNode* buildAuxIntervalVar(ModelReader& reader, std::span<const Argument> arguments,
                             const rapidjson::Value& call);

// Argument converters: each takes the argument and its 1-based position, returns the converted
// value or node, and throws an MrvException prefixed with "parameter N: " on a mismatch. The
// converters that accept literals or arrays make fresh nodes on every call.
AstNode* asIntExpr(ModelReader& reader, const Argument& argument, uint32_t position);
// asIntExpr for an operand that is only compared: a constant may be any 32-bit value.
AstNode* asComparedIntExpr(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asBoolExpr(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asFloatExpr(ModelReader& reader, const Argument& argument, uint32_t position);
// asFloatExpr for an operand of a float comparison: an integer constant may be any 32-bit value.
AstNode* asComparedFloatExpr(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asIntExprArray(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asFloatExprArray(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asIntArray(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asFloatArray(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asIntervalVar(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asIntervalVarArray(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asSequenceVar(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asCumulExpr(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asCumulExprArray(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asIntStepFunction(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asIntMatrix(ModelReader& reader, const Argument& argument, uint32_t position);
AstNode* asSearchDecisionArray(ModelReader& reader, const Argument& argument, uint32_t position);
int32_t asInt(const Argument& argument, uint32_t position);
// asInt for a number that becomes a value of the model: refused outside the value range.
int32_t asIntValue(const Argument& argument, uint32_t position);
// asInt for the value of a constant node, which may lie beyond the value range as long as only
// comparisons use it (`requireValueOperand`).
int32_t asComparedConstant(const Argument& argument, uint32_t position);
bool asBool(const Argument& argument, uint32_t position);
double asFloat(const Argument& argument, uint32_t position);

}  // namespace morvane::model
