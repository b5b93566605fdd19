// Constant folding: what evaluation decided becomes structure. Unused nodes go, every node is
// evaluated arguments first, decided roots go (a present root that is false makes the model
// infeasible, an optional one makes absent the one variable that may make it so, as an optional
// expression that overflows whenever it is present does), decided sub-expressions become constants
// for all their users, fixed terms of linear expressions fold into the constant, and lexicographic
// constraints keep only the positions that still matter. All six steps run even after infeasibility
// is found.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

bool isLexKind(AstKind kind) {
  return kind == AstKind::IntLexLe || kind == AstKind::IntLexLt || kind == AstKind::IntLexGe ||
         kind == AstKind::IntLexGt;
}

bool isConstKind(AstKind kind) { return kind == AstKind::BoolConst || kind == AstKind::IntConst; }

bool isVariableKind(AstKind kind) {
  return kind == AstKind::BoolVar || kind == AstKind::IntVar || kind == AstKind::IntervalVar;
}

// A root that, present, is false whatever the values.
bool certainlyViolated(const AstNode* root) {
  if (isBoolType(root->type)) return maxOf(root) == 0;
  return root->type == AstType::Constraint && root->as<AstConstraintNode>()->truthMax == 0;
}

// The one variable beneath `root` that may be absent while every other leaf is present, else
// null. With that variable present every node beneath is present, the root too.
AstNode* soleOptionalVariable(AstNode* root) {
  AstNode* found = nullptr;
  std::unordered_set<const AstNode*> seen;
  std::vector<AstNode*> pending{root};
  while (!pending.empty()) {
    AstNode* n = pending.back();
    pending.pop_back();
    if (n == nullptr || !seen.insert(n).second) continue;
    for (uint32_t i = 0; i < n->argCount; ++i) pending.push_back(n->arg(i));
    if (n->argCount != 0 || n->presenceStatus() == PresenceStatus::Present) continue;
    if (!isVariableKind(n->kind) || n->presenceStatus() == PresenceStatus::Absent) return nullptr;
    if (found != nullptr && found != n) return nullptr;
    found = n;
  }
  return found;
}

}  // namespace

void FoldConstants::run() {
  releaseUnreferenced();
  evaluateAll();
  // A variable found absent changes what evaluation decides above it.
  while ((makeOverflowsAbsent() || decideRoots()) && !infeasible_) evaluateAll();
  foldFixedArguments();
  foldLinearExpressions();
  shortenLexConstraints();
}

void FoldConstants::releaseUnreferenced() {
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->useCount != 0) continue;
    if (node->hasFlag(AstNode::RootFlag) || node->hasFlag(AstNode::NumberedVarFlag)) continue;
    model_->releaseNode(node);
  }
}

void FoldConstants::evaluateAll() {
  mayOverflow_.assign(model_->nodes().size(), false);
  overflows_.clear();
  optionalOverflows_ = &overflows_;
  for (AstNode* node : model_->topologicalOrder()) {
    evaluateNode(node);
    bool may = isValueType(node->type) && mayLeaveValueRange(node);
    for (uint32_t i = 0; !may && i < node->argCount; ++i) {
      const AstNode* a = node->arg(i);
      may = a != nullptr && mayOverflow(a);
    }
    if (may) mayOverflow_[node->id] = true;
  }
  optionalOverflows_ = nullptr;
}

// An optional node whose every value overflows is no solution when present (whatever uses it):
// where one variable alone may make it absent, that variable is absent, as the engine would find.
// Such a node stays optional over its old range, so nothing above it is decided without this.
bool FoldConstants::makeOverflowsAbsent() {
  bool madeAbsent = false;
  for (AstNode* node : overflows_) {
    if (AstNode* x = soleOptionalVariable(node)) {
      x->setPresenceStatus(PresenceStatus::Absent);
      madeAbsent = true;
    }
  }
  overflows_.clear();
  return madeAbsent;
}

bool FoldConstants::mayOverflow(const AstNode* node) const {
  return node->id < mayOverflow_.size() && mayOverflow_[node->id];
}

bool FoldConstants::decideRoots() {
  bool madeAbsent = false;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (!node->hasFlag(AstNode::RootFlag)) continue;
    const PresenceStatus presence = node->presenceStatus();
    if (presence == PresenceStatus::Optional && certainlyViolated(node)) {
      // The root must be absent. Where one variable alone may make it so, that variable is
      // absent here: the engine would find the same, but it does not convert every kind (a
      // square under the comparison).
      if (AstNode* x = soleOptionalVariable(node)) {
        x->setPresenceStatus(PresenceStatus::Absent);
        madeAbsent = true;
        continue;
      }
    }
    // A root that holds on ranges some expression beneath may overflow still forbids that
    // overflow: it stays.
    if (mayOverflow(node) && presence != PresenceStatus::Absent) {
      if (certainlyViolated(node) && presence == PresenceStatus::Present) {
        infeasible_ = true;
        return false;
      }
      continue;
    }
    if (isBoolType(node->type)) {
      const bool holds = minOf(node) != 0;
      if (presence == PresenceStatus::Absent ||
          (holds && presence == PresenceStatus::Present)) {
        node->clearFlag(AstNode::RootFlag);
        if (node->useCount != 0) {
          model_->replaceNode(node, newDecidedConst(*model_, *node));
        } else {
          dropRoot(*model_, node);
        }
      } else if (holds) {
        dropRoot(*model_, node);
      } else if (presence == PresenceStatus::Present && maxOf(node) == 0) {
        infeasible_ = true;
        return false;
      }
    } else if (node->type == AstType::Constraint) {
      const AstConstraintNode* c = node->as<AstConstraintNode>();
      if (presence == PresenceStatus::Absent || c->truthMin != 0) {
        dropRoot(*model_, node);
      } else if (presence == PresenceStatus::Present && c->truthMax == 0) {
        infeasible_ = true;
        return false;
      }
    }
  }
  return madeAbsent;
}

void FoldConstants::foldFixedArguments() {
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->type == AstType::IntExprArray) continue;
    // A node that may leave the value range is never folded (foldNode): its arguments are folded
    // here, not through it.
    if (isValueType(node->type) && !mayOverflow(node)) {
      const bool fixed = isPresentFixed(node);
      if (node->useCount == 0 && fixed) {
        foldNode(node);
        continue;
      }
      if (fixed || isAbsentNode(node)) continue;  // folded through its users
    }
    foldArguments(node);
  }
}

void FoldConstants::foldArguments(AstNode* node) {
  for (uint32_t i = 0; i < node->argCount; ++i) {
    AstNode* a = node->arg(i);
    if (a == nullptr) continue;
    if (isValueType(a->type)) {
      foldNode(a);
    } else if (a->type == AstType::IntExprArray) {
      for (uint32_t k = 0; k < a->argCount; ++k) {
        if (AstNode* e = a->arg(k)) foldNode(e);
      }
    }
  }
}

void FoldConstants::foldNode(AstNode* x) {
  if (isConstKind(x->kind)) return;
  if (mayOverflow(x)) return;
  if (!isAbsentNode(x) && !isPresentFixed(x)) return;
  // Without users and not a root, nothing would see the constant.
  if (x->useCount == 0 && !x->hasFlag(AstNode::RootFlag)) return;
  model_->replaceNode(x, newDecidedConst(*model_, *x));
}

void FoldConstants::foldLinearExpressions() {
  if (model_->kindCount(AstKind::LinearExpr) == 0) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::LinearExpr) continue;
    loadLinearNode(node);
    if (foldFixedTerms()) replaceIfOther(*model_, node, buildNode());
  }
}

void FoldConstants::shortenLexConstraints() {
  if (countKinds(*model_, {AstKind::IntLexLe, AstKind::IntLexLt, AstKind::IntLexGe,
                           AstKind::IntLexGt}) == 0) {
    return;
  }
  for (AstNode* node : ExistingNodes(*model_)) {
    if (!isLexKind(node->kind)) continue;
    if (!keepLexPositions(node->arg(0), node->arg(1))) continue;
    AstNode* const args[] = {newFirst_, newSecond_};
    AstConstraintNode* lex = newRootConstraint(*model_, node->kind, args);
    if (!node->hasFlag(AstNode::RootFlag)) lex->clearFlag(AstNode::RootFlag);
    evaluateNode(lex);
    model_->replaceNode(node, lex);
  }
}

bool FoldConstants::keepLexPositions(AstNode* first, AstNode* second) {
  keptFirst_.clear();
  keptSecond_.clear();
  const uint32_t n = std::min(first->argCount, second->argCount);
  for (uint32_t i = 0; i < n; ++i) {
    AstNode* f = first->arg(i);
    AstNode* s = second->arg(i);
    if (isAbsentNode(f) || isAbsentNode(s)) continue;
    if (minOf(f) == maxOf(f) && minOf(s) == maxOf(s) && minOf(f) == minOf(s)) continue;
    keptFirst_.push_back(f);
    keptSecond_.push_back(s);
    const bool strictlyDecided = maxOf(f) < minOf(s) || maxOf(s) < minOf(f);
    if (strictlyDecided && isPresentNode(f) && isPresentNode(s)) break;
  }
  const bool changed = keptFirst_.size() != first->argCount;
  if (changed) {
    newFirst_ = newNodeArray(*model_, AstKind::IntExprArray, keptFirst_);
    newSecond_ = newNodeArray(*model_, AstKind::IntExprArray, keptSecond_);
  }
  keptFirst_.clear();
  keptSecond_.clear();
  return changed;
}

}  // namespace morvane::model
