// Boolean normalisation: operands that are constant true or false are removed where the operator
// allows, negations are pushed inward (through or, and, implies, eq, ne, nand and range tests),
// a negated operand is folded into its operator (or(not x, y) is implies(x, y)), and a top-level
// and of two present operands becomes two top-level constraints. Only present operands count as
// true or false; cases that make an operator constant are left to evaluation and folding.
//
// Reusable-expression normalisation: a reusable wrapper used at most once goes.
#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

// Counts as true only when the operand is present and fixed with lower bound 1, so an optional or
// undecided operand never triggers the constant rules below.
bool isTrue(const AstNode* x) { return isPresentFixed(x) && minOf(x) == 1; }
bool isFalse(const AstNode* x) { return isPresentFixed(x) && maxOf(x) == 0; }
// The argument of a negation, or null.
AstNode* negated(AstNode* x) { return x->kind == AstKind::BoolNot ? x->arg(0) : nullptr; }

}  // namespace

// Counts the boolean operators first so that a model without any skips the walk over every node.
void NormalizeBoolExprs::run() {
  uint32_t operators = 0;
  for (AstKind kind : BoolOperatorKinds) operators += model_->kindCount(kind);
  if (operators == 0) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    // An operator with no users (a root, or one nothing references) starts its own walk; a used
    // operator is instead reached from its user, either through the argument loop below or through
    // the operands its parent's walk queues.
    if (isBoolOperator(node->kind)) {
      if (node->useCount == 0) simplify(node);
      continue;
    }
    for (uint32_t i = 0; i < node->argCount; ++i) {
      AstNode* a = node->arg(i);
      if (a != nullptr && isBoolOperator(a->kind)) simplify(a);
    }
  }
}

// Drains the work list that applyRule and replaceAndQueue fill, so each rewrite's result and
// operands are revisited until no rule fires.
void NormalizeBoolExprs::simplify(AstNode* node) {
  applyRule(node);
  while (!work_.empty()) {
    AstNode* n = model_->node(work_.back());
    work_.pop_back();
    // Released by a rewrite since it was queued (a node reached twice in the DAG).
    if (n != nullptr) applyRule(n);
  }
}

AstNode* NormalizeBoolExprs::makeNot(AstNode* x) {
  // A double negation is unwrapped without building a node, e.g. makeNot(not y) returns y itself.
  if (AstNode* y = negated(x)) return y;
  AstNode* const args[] = {x};
  AstNode* node = newExpr(*model_, AstKind::BoolNot, AstType::BoolExpr, args);
  evaluateNode(node);
  return node;
}

AstNode* NormalizeBoolExprs::newOperator(AstKind kind, AstNode* a, AstNode* b) {
  return newBinaryExpr(kind, AstType::BoolExpr, a, b);
}

// Queuing the replacement lets its own rules fire next: not(or(u, v)) becomes and(not u, not v),
// and that and later queues the two negations so they are pushed further in.
void NormalizeBoolExprs::replaceAndQueue(AstNode* n, AstNode* r) {
  replaceIfOther(*model_, n, r);
  queue(r);
}

void NormalizeBoolExprs::applyRule(AstNode* n) {
  if (!isBoolOperator(n->kind)) return;
  if (n->kind == AstKind::BoolNot) {
    AstNode* x = n->arg(0);
    // The first two arguments of the negated operand, or null where it has fewer.
    AstNode* u = x->argCount > 0 ? x->arg(0) : nullptr;
    AstNode* v = x->argCount > 1 ? x->arg(1) : nullptr;
    switch (x->kind) {
      case AstKind::BoolNot:
        return replaceAndQueue(n, u);
      case AstKind::BoolOr:
        // De Morgan: not(u or v) is (not u) and (not v).
        return replaceAndQueue(n, newOperator(AstKind::BoolAnd, makeNot(u), makeNot(v)));
      case AstKind::BoolAnd:
        return replaceAndQueue(n, newOperator(AstKind::BoolNand, u, v));
      case AstKind::BoolImplies:
        // not(u implies v) holds exactly when u is true and v false.
        return replaceAndQueue(n, newOperator(AstKind::BoolAnd, u, makeNot(v)));
      case AstKind::BoolEq:
        return replaceAndQueue(n, newOperator(AstKind::BoolNe, u, v));
      case AstKind::BoolNe:
        return replaceAndQueue(n, newOperator(AstKind::BoolEq, u, v));
      case AstKind::BoolNand:
        return replaceAndQueue(n, newOperator(AstKind::BoolAnd, u, v));
      // A negated range test becomes the opposite test over the same operand with the same bounds;
      // it is not queued because a range test is not a boolean operator.
      case AstKind::IntInRange:
      case AstKind::IntNotInRange: {
        const AstKind kind =
            x->kind == AstKind::IntInRange ? AstKind::IntNotInRange : AstKind::IntInRange;
        AstNode* const args[] = {u};
        AstRangeTestNode* test = newExpr<AstRangeTestNode>(*model_, kind, AstType::BoolExpr, args);
        test->lo = x->as<AstRangeTestNode>()->lo;
        test->hi = x->as<AstRangeTestNode>()->hi;
        evaluateNode(test);
        return model_->replaceNode(n, test);
      }
      case AstKind::StepFunctionEvalInRange:
      case AstKind::StepFunctionEvalNotInRange: {
        const AstKind kind = x->kind == AstKind::StepFunctionEvalInRange
                                 ? AstKind::StepFunctionEvalNotInRange
                                 : AstKind::StepFunctionEvalInRange;
        // A step-function range test is built as a constraint node, so it must be linked into the
        // model before it is evaluated and swapped in.
        AstNode* const args[] = {u, v};
        AstRangeConstraintNode* test =
            newRootConstraint<AstRangeConstraintNode>(*model_, kind, args);
        // The negation's own root flag goes over through the replacement.
        test->clearFlag(AstNode::RootFlag);
        test->lo = x->as<AstRangeConstraintNode>()->lo;
        test->hi = x->as<AstRangeConstraintNode>()->hi;
        model_->linkSubtree(test, nullptr);
        evaluateNode(test);
        return model_->replaceNode(n, test);
      }
      default:
        // A negation that cannot be pushed through stays, but its operand is queued so any
        // operator inside it is still normalised.
        return queue(x);
    }
  }
  AstNode* a = n->arg(0);
  AstNode* b = n->arg(1);
  // The arguments of negated operands, or null; these drive the folding of a negation into its
  // operator.
  AstNode* x = negated(a);
  AstNode* y = negated(b);
  switch (n->kind) {
    case AstKind::BoolAnd:
      if (isTrue(a)) return replaceAndQueue(n, b);
      if (isTrue(b)) return replaceAndQueue(n, a);
      // A root conjunction of two present operands is split: each operand is linked and becomes
      // its own root.
      if (n->hasFlag(AstNode::RootFlag) && isPresentNode(a) && isPresentNode(b)) {
        for (AstNode* operand : {a, b}) {
          model_->linkSubtree(operand, nullptr);
          operand->setFlag(AstNode::RootFlag);
        }
        n->clearFlag(AstNode::RootFlag);
        // Once both operands are enforced as roots, any remaining use of the conjunction is always
        // true, so it becomes a constant; with no users it is dropped as a root.
        if (n->useCount != 0) {
          model_->replaceNode(n, newBoolConst(*model_, true));
        } else {
          dropRoot(*model_, n);
        }
        return;
      }
      break;
    case AstKind::BoolOr:
      if (isFalse(a)) return replaceAndQueue(n, b);
      if (isFalse(b)) return replaceAndQueue(n, a);
      // (not x) or (not y) is nand(x, y); (not x) or b is x implies b.
      if (x != nullptr && y != nullptr) {
        return replaceAndQueue(n, newOperator(AstKind::BoolNand, x, y));
      }
      if (x != nullptr) return replaceAndQueue(n, newOperator(AstKind::BoolImplies, x, b));
      if (y != nullptr) return replaceAndQueue(n, newOperator(AstKind::BoolImplies, y, a));
      break;
    case AstKind::BoolImplies:
      if (isTrue(a)) return replaceAndQueue(n, b);
      // a implies false is not a.
      if (isFalse(b)) return replaceAndQueue(n, makeNot(a));
      if (x != nullptr && y != nullptr) {
        // Contrapositive: (not x) implies (not y) is y implies x; (not x) implies b is x or b; a
        // implies (not y) is nand(a, y).
        return replaceAndQueue(n, newOperator(AstKind::BoolImplies, y, x));
      }
      if (x != nullptr) return replaceAndQueue(n, newOperator(AstKind::BoolOr, x, b));
      if (y != nullptr) return replaceAndQueue(n, newOperator(AstKind::BoolNand, a, y));
      break;
    case AstKind::BoolNand:
      if (isTrue(a)) return replaceAndQueue(n, makeNot(b));
      if (isTrue(b)) return replaceAndQueue(n, makeNot(a));
      if (x != nullptr && y != nullptr) {
        // nand(not x, not y) is x or y; nand(not x, b) is b implies x, since not(not x and b) is x
        // or not b.
        return replaceAndQueue(n, newOperator(AstKind::BoolOr, x, y));
      }
      if (x != nullptr) return replaceAndQueue(n, newOperator(AstKind::BoolImplies, b, x));
      if (y != nullptr) return replaceAndQueue(n, newOperator(AstKind::BoolImplies, a, y));
      break;
    case AstKind::BoolEq:
    case AstKind::BoolNe: {
      const bool eq = n->kind == AstKind::BoolEq;
      // eq(true, b) is b, eq(false, b) is not b; ne the other way round.
      if (isTrue(a) || isFalse(a)) return replaceAndQueue(n, isTrue(a) == eq ? b : makeNot(b));
      if (isTrue(b) || isFalse(b)) return replaceAndQueue(n, isTrue(b) == eq ? a : makeNot(a));
      // Negations on both sides cancel: eq(not x, not y) is eq(y, x); a single negation flips eq
      // to ne and back.
      if (x != nullptr && y != nullptr) return replaceAndQueue(n, newOperator(n->kind, y, x));
      const AstKind flipped = eq ? AstKind::BoolNe : AstKind::BoolEq;
      if (x != nullptr) return replaceAndQueue(n, newOperator(flipped, x, b));
      if (y != nullptr) return replaceAndQueue(n, newOperator(flipped, a, y));
      break;
    }
    default:
      return;
  }
  // When no rule fired, both operands are queued so operators nested below are still reached.
  queue(a);
  queue(b);
}

void NormalizeReusableExpressions::run() {
  if (countKinds(*model_, {AstKind::ReusableBoolExpr, AstKind::ReusableIntExpr,
                           AstKind::ReusableFloatExpr}) == 0) {
    return;
  }
  for (AstNode* w : ExistingNodes(*model_)) {
    if (w->kind != AstKind::ReusableBoolExpr && w->kind != AstKind::ReusableIntExpr &&
        w->kind != AstKind::ReusableFloatExpr) {
      continue;
    }
    // A wrapper with one user, or an unused root, is replaced by its argument so the user or the
    // root refers to the expression directly; wrappers used twice or more stay.
    if (w->useCount == 1 || (w->useCount == 0 && w->hasFlag(AstNode::RootFlag))) {
      model_->replaceNode(w, w->arg(0));
    } else if (w->useCount == 0) {
      model_->releaseNode(w);
    }
  }
}

}  // namespace morvane::model
