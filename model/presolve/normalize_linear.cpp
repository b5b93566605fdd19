// Linear normalisation: every maximal sub-tree of sums, differences, negations, constant multiples
// and linear expressions is replaced by one node built from its canonical linear form (a
// constant, one scaled term, or a linear expression with its terms sorted by node id). Only the
// tops of such sub-trees are rebuilt; a linear node whose user is itself linear is absorbed into
// its user's form. Terms the form leaves whole (an optional operand of a present form, a product
// that would leave the value range, ...) are normalised in turn from a work list. The pass mark
// tells the nodes built here; it is cleared before the pass ends.
#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

bool isLinearTerm(AstNode* n) {
  if (!isValueType(n->type)) return false;
  switch (n->kind) {
    case AstKind::IntNeg:
    case AstKind::IntPlus:
    case AstKind::IntMinus:
    case AstKind::IntSum:
    case AstKind::LinearExpr:
      return true;
    case AstKind::IntTimes:
      return isPresentFixed(n->arg(0)) || isPresentFixed(n->arg(1));
    default:
      return false;
  }
}

bool isUnmarkedLinearTerm(AstNode* n) {
  return n != nullptr && !n->hasFlag(AstNode::PassMark) && isLinearTerm(n);
}

}  // namespace

void NormalizeLinearExpressions::run() {
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->type == AstType::IntExprArray || isLinearTerm(node)) continue;
    for (uint32_t i = 0; i < node->argCount; ++i) {
      AstNode* c = node->arg(i);
      if (c == nullptr) continue;
      if (isUnmarkedLinearTerm(c)) {
        normalizeLinear(c);
      } else if (c->type == AstType::IntExprArray) {
        for (uint32_t k = 0; k < c->argCount; ++k) {
          AstNode* e = c->arg(k);
          if (isUnmarkedLinearTerm(e)) normalizeLinear(e);
        }
      }
    }
  }
  for (uint32_t id : done_) {
    if (AstNode* node = model_->node(id)) node->clearFlag(AstNode::PassMark);
  }
  done_.clear();
}

void NormalizeLinearExpressions::normalizeLinear(AstNode* x) {
  while (x != nullptr) {
    loadExpr(x);
    canonicalize();
    for (const LinearTerm& t : terms_) {
      if (t.node != x) {
        if (isUnmarkedLinearTerm(t.node)) work_.push_back(t.node->id);
        continue;
      }
      // x stays whole (its value may leave the value range): its own operands are normalised.
      for (uint32_t i = 0; i < x->argCount; ++i) {
        AstNode* a = x->arg(i);
        if (a == nullptr) continue;
        if (isUnmarkedLinearTerm(a)) work_.push_back(a->id);
        if (a->type != AstType::IntExprArray) continue;
        for (uint32_t k = 0; k < a->argCount; ++k) {
          if (isUnmarkedLinearTerm(a->arg(k))) work_.push_back(a->arg(k)->id);
        }
      }
    }
    AstNode* built = buildNode();
    replaceIfOther(*model_, x, built);
    built->setFlag(AstNode::PassMark);
    done_.push_back(built->id);
    x = nullptr;
    // A node on the list may have been released, or rebuilt already, by a rewrite since.
    while (x == nullptr && !work_.empty()) {
      x = model_->node(work_.back());
      work_.pop_back();
      if (x != nullptr && x->hasFlag(AstNode::PassMark)) x = nullptr;
    }
  }
}

}  // namespace morvane::model
