/*
 * Builders for the few node kinds the model tests use. Each creates a node through
 * Model::createNode, then sets the range, presence, flags or sense that the tests rely on. Ids
 * follow call order, so tests can name nodes by number. ids turns a node list into the ids it
 * holds, for comparing orders.
 */
#pragma once
// Small builders of model nodes shared by the model tests.
#include <initializer_list>
#include <vector>

#include "model/model.h"

namespace morvane::model::testing {

// A numbered variable gets the next variable index and NumberedVarFlag, which releaseNode and
// replaceNode keep even when it has no users.
inline AstVarNode* intVar(Model& model, int32_t lo = 0, int32_t hi = 10, bool numbered = true) {
  AstVarNode* v = model.createNode<AstIntVar>(AstKind::IntVar, AstType::IntExpr);
  v->setIntRange(lo, hi);
  if (numbered) {
    v->varIndex = model.numberIntVar();
    v->setFlag(AstNode::NumberedVarFlag);
  }
  return v;
}

inline AstNode* intPlus(Model& model, AstNode* a, AstNode* b) {
  AstNode* const args[] = {a, b};
  AstExprNode* n = model.createNode<AstIntPlus>(AstKind::IntPlus, AstType::IntExpr, args);
  n->setIntRange(kValueMin, kValueMax);
  n->setPresenceStatus(PresenceStatus::Optional);
  return n;
}

inline AstNode* intNeg(Model& model, AstNode* a) {
  AstNode* const args[] = {a};
  AstExprNode* n = model.createNode<AstIntNeg>(AstKind::IntNeg, AstType::IntExpr, args);
  n->setIntRange(kValueMin, kValueMax);
  return n;
}

// Marks the constraint as a root by default; pass false for a node that is meant to take over a
// root flag later.
inline AstNode* intLe(Model& model, AstNode* a, AstNode* b, bool root = true) {
  AstNode* const args[] = {a, b};
  AstExprNode* n = model.createNode<AstIntLe>(AstKind::IntLe, AstType::BoolExpr, args);
  n->setIntRange(kValueMin, kValueMax);
  if (root) n->setFlag(AstNode::RootFlag);
  return n;
}

inline AstNode* intConst(Model& model, int32_t value) {
  AstExprNode* n = model.createNode<AstIntConst>(AstKind::IntConst, AstType::IntExpr);
  n->setIntRange(value, value);
  return n;
}

inline AstObjectiveNode* optimize(Model& model, AstNode* expr, int32_t sense) {
  AstNode* const args[] = {expr};
  AstObjectiveNode* n =
      model.createNode<AstOptimize>(AstKind::Optimize, AstType::Objective, args);
  n->sense = sense;
  // Objectives are roots, so nothing frees them even though no node uses them.
  n->setFlag(AstNode::RootFlag);
  return n;
}

inline std::vector<uint32_t> ids(const std::vector<AstNode*>& nodes) {
  std::vector<uint32_t> result;
  for (const AstNode* n : nodes) result.push_back(n->id);
  return result;
}

}  // namespace morvane::model::testing
