#pragma once
// The generic builder of the model functions whose node is fully described by its kind, its
// result type, the converters of its node arguments and a set-up of range, presence and flags.
// Most rows of the function table are instances of `buildNode`; functions with payload fields
// have builders of their own (json_builders.h).
#include <array>
#include <cstdint>
#include <span>

#include "model/ast_kind.h"
#include "model/reader/json_builders.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

// The converters that yield a node, as a template parameter.
enum class Conv : uint8_t {
  IntExpr,
  ComparedIntExpr,
  BoolExpr,
  FloatExpr,
  ComparedFloatExpr,
  IntExprArray,
  FloatExprArray,
  IntArray,
  FloatArray,
  IntervalVar,
  IntervalVarArray,
  SequenceVar,
  CumulExpr,
  CumulExprArray,
  IntStepFunction,
  IntMatrix,
  SearchDecisionArray,
};

AstNode* convertArgument(Conv conv, ModelReader& reader, const Argument& argument,
                         uint32_t position);

// Checks the count, converts the arguments from the last to the first (so that with several
// wrong arguments the highest-numbered one is reported), then makes the node.
template <AstKind Kind, AstType Type, Setup TheSetup, Conv... Convs>
AstNode* buildNode(ModelReader& reader, std::span<const Argument> arguments,
                   const rapidjson::Value& /*call*/) {
  constexpr uint32_t count = sizeof...(Convs);
  constexpr std::array<Conv, count> convs{Convs...};
  checkArgumentCount(arguments.size(), count);
  std::array<AstNode*, count> nodes{};
  for (uint32_t i = count; i-- > 0;) {
    nodes[i] = convertArgument(convs[i], reader, arguments[i], i + 1);
  }
  return newNode(reader.model(), Kind, Type, nodes, TheSetup);
}

}  // namespace morvane::model
