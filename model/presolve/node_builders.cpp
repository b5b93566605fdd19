#include "model/presolve/node_builders.h"

namespace morvane::model {

AstNode* newAbsentConst(Model& model) {
  AstExprNode* node = model.createNode<AstExprNode>(AstKind::BoolConst, AstType::BoolExpr);
  node->setIntRange(kValueMin, kValueMax);
  node->setPresenceStatus(PresenceStatus::Absent);
  return node;
}

AstNode* newDecidedConst(Model& model, const AstNode& decided) {
  if (isAbsentNode(&decided)) return newAbsentConst(model);
  const int32_t value = minOf(&decided);
  return isBoolType(decided.type) ? newBoolConst(model, value != 0) : newIntConst(model, value);
}

AstNode* newNodeArray(Model& model, AstKind kind, std::span<AstNode* const> elements) {
  AstType type = AstType::IntExprArray;
  if (kind == AstKind::IntervalVarArray) type = AstType::IntervalVarArray;
  if (kind == AstKind::CumulExprArray) type = AstType::CumulExprArray;
  return newArrayNode(model, kind, type, elements);
}

void dropRoot(Model& model, AstNode* node) {
  node->clearFlag(AstNode::RootFlag);
  if (node->useCount == 0 && !node->hasFlag(AstNode::NumberedVarFlag)) model.releaseNode(node);
}

}  // namespace morvane::model
