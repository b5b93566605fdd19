// Declarations of decision variables. A declaration takes no arguments; its bounds and presence
// come from members of the call object. A numbered variable takes the next index of its family
// and records the id of the "refs" element declaring it, which is why it can only be declared
// as an element of "refs". An auxiliary variable (the underscore forms) gets index -1 and is
// recorded nowhere. An integer's bounds must lie in the value range the engine holds: one
// beyond it is refused here rather than clamped or wrapped into a wrong answer later. An
// interval's bounds are read as written, any 32-bit value (a generous horizon is common): presolve
// and the solution checker clamp them to the time and length ranges before anything reads them,
// only where that tightens, so a minimum beyond the range leaves the domain empty
// (`AstNode::normalizeIntervalDomain`).
#include <limits>
#include <string>
#include <string_view>

#include "base/json_members.h"
#include "base/limits.h"
#include "model/reader/json_builders.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

namespace {

PresenceStatus readStatus(const rapidjson::Value& call) {
  const int32_t status = optionalIntMember(call, "status", 1);
  // Negative values are refused along with values above Absent.
  if (static_cast<uint32_t>(status) > 2) {
    throw MrvException("Invalid presence status: " + std::to_string(status) + ".");
  }
  return static_cast<PresenceStatus>(status);
}

// Runs a declaration and puts its family in front of any error.
template <class Declare>
AstNode* declaring(const char* family, Declare&& declare) {
  try {
    return declare();
  } catch (MrvException& error) {
    error.prepend(std::string("Error parsing ") + family + ": ");
    throw;
  }
}

AstNode* declareIntegerVar(ModelReader& reader, std::span<const Argument> arguments,
                           const rapidjson::Value& call, AstKind kind, bool numbered) {
  checkArgumentCount(arguments.size(), 0);
  int32_t min = 0;
  int32_t max = 0;
  if (kind == AstKind::BoolVar) {
    min = requireBoolMember(call, "min") ? 1 : 0;
    max = requireBoolMember(call, "max") ? 1 : 0;
  } else {
    min = optionalIntMemberWithin(call, "min", 0, kValueMin, kValueMax, reader.bigIntegers());
    max = optionalIntMemberWithin(call, "max", kValueMax, kValueMin, kValueMax,
                                  reader.bigIntegers());
  }
  const PresenceStatus status = readStatus(call);
  Model& model = reader.model();
  const AstType type = kind == AstKind::BoolVar ? AstType::BoolExpr : AstType::IntExpr;
  AstVarNode* node = model.createNode<AstVarNode>(kind, type);
  if (numbered) {
    node->varIndex = model.numberIntVar();
    node->setFlag(AstNode::NumberedVarFlag);
  } else {
    node->varIndex = -1;
  }
  // Bounds are kept as written once within the range (a minimum above the maximum included);
  // the model check compares them later.
  node->setIntRange(min, max);
  node->setPresenceStatus(status);
  if (numbered) {
    reader.variableIds().intVars.push_back(reader.currentRefId());
  }
  return node;
}

AstNode* declareIntervalVar(ModelReader& reader, std::span<const Argument> arguments,
                            const rapidjson::Value& call, bool numbered) {
  checkArgumentCount(arguments.size(), 0);
  auto bound = [&](std::string_view name, int32_t defaultValue) {
    return optionalIntMemberWithin(call, name, defaultValue, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max(), reader.bigIntegers());
  };
  const int32_t startMin = bound("startMin", 0);
  const int32_t startMax = bound("startMax", kTimeMax);
  const int32_t endMin = bound("endMin", kTimeMin);
  const int32_t endMax = bound("endMax", kTimeMax);
  const int32_t lengthMin = bound("lengthMin", 0);
  const int32_t lengthMax = bound("lengthMax", kLengthMax);
  const PresenceStatus status = readStatus(call);
  Model& model = reader.model();
  AstIntervalVar* node =
      model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  if (numbered) {
    node->varIndex = model.numberIntervalVar();
    node->setFlag(AstNode::NumberedVarFlag);
  } else {
    node->varIndex = -1;
  }
  node->startMin = startMin;
  node->startMax = startMax;
  node->endMin = endMin;
  node->endMax = endMax;
  node->lengthMin = lengthMin;
  node->lengthMax = lengthMax;
  node->setPresenceStatus(status);
  if (numbered) {
    reader.variableIds().intervalVars.push_back(reader.currentRefId());
  }
  return node;
}

}  // namespace

AstNode* buildBoolVar(ModelReader& reader, std::span<const Argument> arguments,
                      const rapidjson::Value& call) {
  return declaring("BoolVar", [&] {
    return declareIntegerVar(reader, arguments, call, AstKind::BoolVar, true);
  });
}

AstNode* buildIntVar(ModelReader& reader, std::span<const Argument> arguments,
                     const rapidjson::Value& call) {
  return declaring("IntVar", [&] {
    return declareIntegerVar(reader, arguments, call, AstKind::IntVar, true);
  });
}

AstNode* buildIntervalVar(ModelReader& reader, std::span<const Argument> arguments,
                          const rapidjson::Value& call) {
  return declaring("IntervalVar",
                   [&] { return declareIntervalVar(reader, arguments, call, true); });
}

AstNode* buildAuxBoolVar(ModelReader& reader, std::span<const Argument> arguments,
                         const rapidjson::Value& call) {
  return declaring("BoolVar", [&] {
    return declareIntegerVar(reader, arguments, call, AstKind::BoolVar, false);
  });
}

AstNode* buildAuxIntVar(ModelReader& reader, std::span<const Argument> arguments,
                        const rapidjson::Value& call) {
  return declaring("IntVar", [&] {
    return declareIntegerVar(reader, arguments, call, AstKind::IntVar, false);
  });
}

AstNode* buildAuxIntervalVar(ModelReader& reader, std::span<const Argument> arguments,
                             const rapidjson::Value& call) {
  return declaring("IntervalVar",
                   [&] { return declareIntervalVar(reader, arguments, call, false); });
}

}  // namespace morvane::model
