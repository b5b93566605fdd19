/*
 * Reshapes the model in place through Model::replaceNode. run lowers linear expressions first,
 * then fuses in-range tests, then not-in-range tests, and each walk skips itself when the model
 * has none of the kinds it needs. The small builders evaluate every node as soon as it is created,
 * so a parent built over it reads settled ranges and presence. An expression that lowered leaves
 * alone, and a test over anything but a step function, stays as it is.
 */
#include "model/presolve/model_finalizer.h"

#include "model/presolve/node_builders.h"

namespace morvane::model {

void ModelFinalizer::run() {
  lowerLinearExpressions();
  fuseStepFunctionRanges(AstKind::IntInRange);
  fuseStepFunctionRanges(AstKind::IntNotInRange);
}

AstNode* ModelFinalizer::made(AstNode* node) {
  evaluateNode(node);
  return node;
}

AstNode* ModelFinalizer::constant(int32_t value) { return newIntConst(*model_, value); }

AstNode* ModelFinalizer::binary(AstKind kind, AstNode* x, AstNode* y) {
  AstNode* const args[] = {x, y};
  return made(newExpr(*model_, kind, AstType::IntExpr, args));
}

// s * x: x itself when s is 1.
AstNode* ModelFinalizer::scaled(int32_t coefficient, AstNode* x) {
  // A coefficient of 0 still yields a product node; only 1 is dropped.
  return coefficient == 1 ? x : binary(AstKind::IntTimes, constant(coefficient), x);
}

AstNode* ModelFinalizer::plusConstant(AstNode* x, int32_t c) {
  return c == 0 ? x : binary(AstKind::IntPlus, x, constant(c));
}

AstNode* ModelFinalizer::guarded(AstNode* x) {
  // A term already known to be present needs no guard; any other term reads 0 when it is absent.
  if (isPresentNode(x)) return x;
  AstNode* const args[] = {x};
  AstIntGuard* guard = newExpr<AstIntGuard>(*model_, AstKind::IntGuard, AstType::IntExpr, args);
  guard->absentValue = 0;
  return made(guard);
}

void ModelFinalizer::lowerLinearExpressions() {
  if (model_->kindCount(AstKind::LinearExpr) == 0) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::LinearExpr) continue;
    // An absent linear expression becomes the absent constant outright; a null result from lowered
    // leaves the node in place.
    AstNode* result = isAbsentNode(node) ? newAbsentConst(*model_) : lowered(node);
    if (result != nullptr) replaceIfOther(*model_, node, result);
  }
}

// The tree that replaces a linear expression, or null when it stays.
AstNode* ModelFinalizer::lowered(AstNode* linear) {
  const auto* e = linear->as<AstLinearExpr>();
  const bool optional = e->isOptional != 0;
  const int32_t c = e->constant;
  const auto* coefficients = linear->arg(0)->as<AstIntArray>();
  AstNode* terms = linear->arg(1);
  const uint32_t n = terms->argCount;
  const int32_t* a = coefficients->values();
  if (!innerSumsFit(c, a, terms)) return nullptr;

  if (n == 1 || n == 2) {
    AstNode* x = terms->arg(0);
    if (!optional) x = guarded(x);
    if (n == 1) {
      if (a[0] == -1) return binary(AstKind::IntMinus, constant(c), x);
      return plusConstant(scaled(a[0], x), c);
    }
    AstNode* y = terms->arg(1);
    if (!optional) y = guarded(y);
    if (a[0] != -1 && a[1] != -1) {
      return plusConstant(binary(AstKind::IntPlus, scaled(a[0], x), scaled(a[1], y)), c);
    }
    if (a[0] == -1 && a[1] != -1) {
      if (c == 0) return binary(AstKind::IntMinus, scaled(a[1], y), x);
      return binary(AstKind::IntPlus, binary(AstKind::IntMinus, constant(c), x), scaled(a[1], y));
    }
    // Example: 3*x - y + 5 gives a = {3, -1} and c = 5, so the tree is (5 - y) + 3*x; with c = 0
    // it is 3*x - y.
    if (a[1] == -1 && a[0] != -1) {
      if (c == 0) return binary(AstKind::IntMinus, scaled(a[0], x), y);
      return binary(AstKind::IntPlus, binary(AstKind::IntMinus, constant(c), y), scaled(a[0], x));
    }
    if (c == 0) {
      return binary(AstKind::IntMinus, binary(AstKind::IntTimes, constant(-1), y), x);
    }
    return binary(AstKind::IntMinus, binary(AstKind::IntMinus, constant(c), x), y);
  }

  bool allOne = true;
  // With no terms, allOne stays true and allMinusOne starts false, so an empty expression becomes
  // an empty intSum plus the constant.
  bool allMinusOne = n > 0;
  for (uint32_t i = 0; i < n; ++i) {
    allOne = allOne && a[i] == 1;
    allMinusOne = allMinusOne && a[i] == -1;
  }
  if (!allOne && !allMinusOne) return nullptr;
  if (optional) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!isPresentNode(terms->arg(i))) return nullptr;
    }
  }
  AstNode* const args[] = {terms};
  AstNode* sum = made(newExpr(*model_, AstKind::IntSum, AstType::IntExpr, args));
  if (allOne) return plusConstant(sum, c);
  // All -1 coefficients give c - sum.
  return binary(AstKind::IntMinus, constant(c), sum);
}

// The trees below nest the sum of the terms, or the constant minus one term, under the result;
// the engine clamps each such node on its own, so where one may leave the value range while the
// whole stays in it, the tree would refuse values the expression accepts: it stays linear.
bool ModelFinalizer::innerSumsFit(int32_t c, const int32_t* a, const AstNode* terms) {
  const uint32_t n = terms->argCount;
  if (n < 2) return true;
  if (n == 2 && (a[0] == -1 || a[1] == -1)) {
    if (c == 0) return true;
    // The inner node is c minus the -1 term (the first one when both are -1), matching the (c - x)
    // that lowered builds.
    const ExactRange r = scaledTermRange(-1, terms->argReadOnly(a[0] == -1 ? 0 : 1));
    return fitsValueRange({c + r.lo, c + r.hi});
  }
  // With c = 0 and a first coefficient other than -1, no inner sum is built: the sum is the root
  // itself.
  if (c == 0 && a[0] != -1) return true;
  ExactRange sum{0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const ExactRange r = scaledTermRange(a[i], terms->argReadOnly(i));
    sum.lo += r.lo;
    sum.hi += r.hi;
  }
  // Example: x and y in 0..600000000 with c = -500000000 give 0..1200000000, past 1073741823, so
  // the expression stays linear even though the whole, -500000000..700000000, fits.
  return fitsValueRange(sum);
}

// Root range tests over step functions become the fused constraints; a not-in-range test is
// fused over an evaluation only (there is no fused form over a sum).
void ModelFinalizer::fuseStepFunctionRanges(AstKind testKind) {
  const bool inRange = testKind == AstKind::IntInRange;
  if (model_->kindCount(testKind) == 0) return;
  if (model_->kindCount(AstKind::StepFunctionEval) == 0 &&
      (!inRange || model_->kindCount(AstKind::StepFunctionSum) == 0)) {
    return;
  }
  for (AstNode* test : ExistingNodes(*model_)) {
    // Only root tests are fused; a test used inside another expression is left alone.
    if (test->kind != testKind || !test->hasFlag(AstNode::RootFlag)) continue;
    AstNode* f = test->arg(0);
    AstKind fused;
    if (f->kind == AstKind::StepFunctionEval) {
      fused = inRange ? AstKind::StepFunctionEvalInRange : AstKind::StepFunctionEvalNotInRange;
    } else if (inRange && f->kind == AstKind::StepFunctionSum) {
      fused = AstKind::StepFunctionSumInRange;
    } else {
      continue;
    }
    AstNode* const args[] = {f->arg(0), f->arg(1)};
    auto* constraint = newRootConstraint<AstRangeConstraintNode>(*model_, fused, args);
    constraint->lo = test->as<AstRangeTestNode>()->lo;
    constraint->hi = test->as<AstRangeTestNode>()->hi;
    // The constraint is linked and evaluated before it takes over the test's users, so its state
    // is set; because it was created during the walk, the walk does not visit it.
    model_->linkSubtree(constraint, nullptr);
    evaluateNode(constraint);
    model_->replaceNode(test, constraint);
  }
}

}  // namespace morvane::model
