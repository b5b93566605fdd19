/*
 * Makes the reader's nodes through `Model::createNode` and gives each its set-up. `newNode` picks
 * the node class from the set-up, and `applySetup` writes range, presence and flags onto that
 * class. Constants get a one-point range, and arrays carry their elements as arguments or as
 * values. `newWrittenIntConst` and `requireValueOperand` share `writtenValue`, so a written
 * integer and an integer-constant operand outside kValueMin..kValueMax get the same out-of-range
 * message.
 */
#include "model/reader/json_nodes.h"

#include <limits>

#include "base/json_members.h"
#include "base/limits.h"

namespace morvane::model {

// The static casts hold only because `newNode` picks the class from this same set-up:
// AstConstraintNode for Constraint and AstExprNode for the rest.
void applySetup(AstNode* node, Setup setup) {
  switch (setup) {
    case Setup::Int:
    case Setup::IntPresent:
      static_cast<AstExprNode*>(node)->setIntRange(kValueMin, kValueMax);
      node->setPresenceStatus(setup == Setup::Int ? PresenceStatus::Optional
                                                  : PresenceStatus::Present);
      return;
    case Setup::Float:
      static_cast<AstExprNode*>(node)->setFloatRange(-std::numeric_limits<double>::infinity(),
                                                     std::numeric_limits<double>::infinity());
      node->setPresenceStatus(PresenceStatus::Optional);
      return;
    case Setup::Constraint: {
      AstConstraintNode* constraint = static_cast<AstConstraintNode*>(node);
      constraint->truthMin = 0;
      constraint->truthMax = 1;
      node->setPresenceStatus(PresenceStatus::Optional);
      node->setFlag(AstNode::RootFlag);
      return;
    }
  }
}

AstNode* newNode(Model& model, AstKind kind, AstType type, std::span<AstNode* const> args,
                 Setup setup) {
  if (setup == Setup::Constraint) {
    return newNodeOf<AstConstraintNode>(model, kind, type, args, setup);
  }
  return newNodeOf<AstExprNode>(model, kind, type, args, setup);
}

AstObjectiveNode* newObjective(Model& model, AstKind kind, AstNode* arg, int32_t sense) {
  AstNode* args[] = {arg};
  AstObjectiveNode* node = model.createNode<AstObjectiveNode>(kind, AstType::Objective, args);
  node->sense = sense;
  node->setPresenceStatus(PresenceStatus::Present);
  node->setFlag(AstNode::RootFlag);
  return node;
}

AstNode* newBoolConst(Model& model, bool value) {
  AstExprNode* node = model.createNode<AstExprNode>(AstKind::BoolConst, AstType::BoolExpr);
  // The range is the constant itself: true gives [1, 1] and false gives [0, 0].
  node->setIntRange(value ? 1 : 0, value ? 1 : 0);
  return node;
}

AstNode* newIntConst(Model& model, int32_t value) {
  AstExprNode* node = model.createNode<AstExprNode>(AstKind::IntConst, AstType::IntExpr);
  node->setIntRange(value, value);
  return node;
}

AstNode* newWrittenIntConst(Model& model, int32_t value) {
  // `writtenValue` throws before any node is created, so a refused value leaves nothing in the
  // model's node memory.
  return newIntConst(model, writtenValue(value));
}

// The value is returned unchanged; the function exists for the range check and its message.
int32_t writtenValue(int32_t value) {
  requireWithin("an integer constant", value, kValueMin, kValueMax);
  return value;
}

void requireValueOperand(const AstNode* node) {
  // Only IntConst nodes are checked, and their `intMin` is their value because `newIntConst` sets
  // the range [v, v]. A constant written as any 32-bit integer beyond kValueMax is refused here,
  // while an expression or a variable passes.
  if (node->kind == AstKind::IntConst) writtenValue(node->as<AstExprNode>()->intMin());
}

AstNode* newFloatConst(Model& model, double value) {
  AstExprNode* node = model.createNode<AstExprNode>(AstKind::FloatConst, AstType::FloatExpr);
  node->setFloatRange(value, value);
  return node;
}

AstNode* newArrayNode(Model& model, AstKind kind, AstType type, std::span<AstNode* const> args) {
  return model.createNode<AstNode>(kind, type, args);
}

AstNode* newIntArray(Model& model, std::span<const int32_t> values) {
  return model.createIntArray(values);
}

AstNode* newFloatArray(Model& model, std::span<const double> values) {
  return model.createFloatArray(values);
}

}  // namespace morvane::model
