// Syntax-sugar removal: startOr/endOr/lengthOr(x, d) become intGuard(attributeOf(x), d);
// comparisons between two booleans (<=, >=, ==, !=) become boolean operators, while < and > stay
// for the comparison pass; forbidStart/forbidEnd(x, f) become "f at the start (end) of x is not
// in 0..0".
#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

// Each rewrite returns at once when the model holds none of the kinds it replaces.
void RemoveSyntaxSugar::run() {
  removeAttributeOr();
  removeBooleanComparisons();
  removeForbidStartEnd();
}

// The caller passes 0 for the start, 1 for the end, or an AttributeOr's own attribute; the new
// node's only argument is the interval.
AstNode* RemoveSyntaxSugar::newAttributeOf(AstNode* interval, int32_t attribute) {
  AstNode* const args[] = {interval};
  AstAttributeOf* node =
      newExpr<AstAttributeOf>(*model_, AstKind::AttributeOf, AstType::IntExpr, args);
  node->attribute = attribute;
  evaluateNode(node);
  return node;
}

void RemoveSyntaxSugar::removeAttributeOr() {
  if (model_->kindCount(AstKind::AttributeOr) == 0) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::AttributeOr) continue;
    const AstAttributeOr* payload = node->as<AstAttributeOr>();
    AstNode* const args[] = {newAttributeOf(node->arg(0), payload->attribute)};
    AstIntGuard* guard = newExpr<AstIntGuard>(*model_, AstKind::IntGuard, AstType::IntExpr, args);
    // The default becomes the guard's absentValue, and the guard itself is set present.
    guard->absentValue = payload->defaultValue;
    guard->setPresenceStatus(PresenceStatus::Present);
    evaluateNode(guard);
    model_->replaceNode(node, guard);
  }
}

void RemoveSyntaxSugar::removeBooleanComparisons() {
  if (countKinds(*model_, {AstKind::IntEq, AstKind::IntNe, AstKind::IntLe, AstKind::IntGe}) == 0) {
    return;
  }
  for (AstNode* node : ExistingNodes(*model_)) {
    // BoolConst is only a placeholder: every case that reaches the rewrite sets kind, and every
    // other kind skips the node.
    AstKind kind = AstKind::BoolConst;
    bool swap = false;
    switch (node->kind) {
      case AstKind::IntLe:
        kind = AstKind::BoolImplies;
        break;
      // a >= b on booleans is b implies a, hence the swap before the arguments are built.
      case AstKind::IntGe:
        kind = AstKind::BoolImplies;
        swap = true;
        break;
      case AstKind::IntEq:
        kind = AstKind::BoolEq;
        break;
      case AstKind::IntNe:
        kind = AstKind::BoolNe;
        break;
      default:
        continue;
    }
    AstNode* a = node->arg(0);
    AstNode* b = node->arg(1);
    // A comparison with a non-boolean operand stays unchanged for the comparison pass.
    if (!isBoolType(a->type) || !isBoolType(b->type)) continue;
    if (swap) std::swap(a, b);
    AstNode* const args[] = {a, b};
    AstNode* replacement = newExpr(*model_, kind, AstType::BoolExpr, args);
    evaluateNode(replacement);
    model_->replaceNode(node, replacement);
  }
}

void RemoveSyntaxSugar::removeForbidStartEnd() {
  if (countKinds(*model_, {AstKind::ForbidStart, AstKind::ForbidEnd}) == 0) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::ForbidStart && node->kind != AstKind::ForbidEnd) continue;
    const int32_t attribute = node->kind == AstKind::ForbidStart ? 0 : 1;
    // The step function, arg(1), is the first argument and the start or end attribute of arg(0)
    // the second; ForbidStart picks attribute 0 and ForbidEnd picks 1.
    AstNode* const args[] = {node->arg(1), newAttributeOf(node->arg(0), attribute)};
    AstRangeConstraintNode* test = newRootConstraint<AstRangeConstraintNode>(
        *model_, AstKind::StepFunctionEvalNotInRange, args);
    test->lo = 0;
    test->hi = 0;
    model_->linkSubtree(test, nullptr);
    evaluateNode(test);
    model_->replaceNode(node, test);
  }
}

}  // namespace morvane::model
