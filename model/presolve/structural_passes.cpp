#include "model/presolve/structural_passes.h"

#include <algorithm>
#include <array>

#include "base/limits.h"
#include "model/presolve/node_builders.h"

namespace morvane::model {

namespace {

int32_t structuralVarIndexOf(const AstNode* node) {
  return node->kind == AstKind::IntervalVar ? node->as<AstIntervalVar>()->varIndex
                                            : node->as<AstVarNode>()->varIndex;
}

bool readsLengthAsValue(const AstNode* node) {
  if (node->kind == AstKind::AttributeOf) return node->as<AstAttributeOf>()->attribute == 2;
  if (node->kind == AstKind::AttributeOr) return node->as<AstAttributeOr>()->attribute == 2;
  return false;
}

}  // namespace

void UpdateVars::run() {
  for (AstNode* node : model_->nodes()) {
    if (node == nullptr) continue;
    if (readsLengthAsValue(node)) {
      AstNode* interval = node->arg(0);
      // A domain empty of itself is no overflow: only what the range takes away warns, as the
      // same overflow warns when evaluation finds it.
      if (!interval->normalizeIntervalDomain()) {
        infeasible_ = true;
        continue;
      }
      const PresenceStatus before = interval->presenceStatus();
      if (before == PresenceStatus::Absent) continue;
      AstIntervalVar* v = interval->as<AstIntervalVar>();
      v->lengthMax = std::min(v->lengthMax, kValueMax);
      const bool fits = interval->normalizeIntervalDomain();
      if (!fits || interval->presenceStatus() != before) {
        overflowWarning(node, kLengthOverflowMessage);
      }
      if (!fits) infeasible_ = true;
      continue;
    }
    if (node->kind == AstKind::IntervalVar) {
      if (!node->normalizeIntervalDomain()) infeasible_ = true;
      continue;
    }
    if (node->kind != AstKind::IntVar && node->kind != AstKind::BoolVar) continue;
    const AstVarNode* var = node->as<AstVarNode>();
    if (var->intMin() <= var->intMax()) continue;
    if (node->presenceStatus() == PresenceStatus::Present) {
      infeasible_ = true;
    } else {
      node->setPresenceStatus(PresenceStatus::Absent);
    }
  }
}

void InitializeParentLinks::run() { model_->initializeParentLinks(); }

void RestrictOperands::run() {
  if (countKinds(*model_, {AstKind::IntElement, AstKind::IntExprElement, AstKind::IntDiv,
                           AstKind::Modulo, AstKind::IntPlus, AstKind::IntMinus, AstKind::IntTimes,
                           AstKind::IntSquare, AstKind::IntSum, AstKind::LinearExpr,
                           AstKind::StepFunctionSum}) == 0) {
    return;
  }
  // Whether a value may leave the range is read off the operands' ranges, evaluated here first.
  for (AstNode* node : model_->topologicalOrder()) evaluateNode(node);
  for (AstNode* node : ExistingNodes(*model_)) {
    switch (node->kind) {
      case AstKind::IntElement:
      case AstKind::IntExprElement:
        restrictIndex(node);
        break;
      case AstKind::IntDiv:
      case AstKind::Modulo:
        restrictDivisor(node);
        break;
      default:
        // Every kind whose value may leave the range is held to it.
        if (isValueType(node->type)) restrictValue(node);
        break;
    }
  }
}

// A present index lies in [0, n - 1]: the range test is absent exactly when the index is, as the
// element is.
void RestrictOperands::restrictIndex(AstNode* element) {
  AstNode* index = element->arg(1);
  if (isAbsentNode(index)) return;
  AstNode* values = element->arg(0);
  const int32_t n = static_cast<int32_t>(element->kind == AstKind::IntExprElement
                                             ? values->argCount
                                             : values->as<AstIntArray>()->count);
  if (minOf(index) >= 0 && maxOf(index) <= n - 1) return;
  // Elements of one size over one index share the restriction.
  if (!statedIndices_.insert({index, n}).second) return;
  stateInRange(index, 0, n - 1);
}

// The value lies in the value range: the range test is absent exactly when the value is. Once
// the operands' ranges keep the value inside, the test is decided and goes.
void RestrictOperands::restrictValue(AstNode* operation) {
  if (operation->kind == AstKind::LinearExpr) {
    // Each term must fit on its own too, present while the expression may be absent.
    const AstIntArray* coefficients = operation->arg(0)->as<AstIntArray>();
    AstNode* terms = operation->arg(1);
    for (uint32_t i = 0; i < std::min(coefficients->count, terms->argCount); ++i) {
      AstNode* t = terms->arg(i);
      const int32_t c = coefficients->values()[i];
      if (isAbsentNode(t) || fitsValueRange(scaledTermRange(c, t))) continue;
      AstNode* const timesArgs[] = {newIntConst(*model_, c), t};
      AstNode* product = newExpr(*model_, AstKind::IntTimes, AstType::IntExpr, timesArgs);
      evaluateNode(product);
      stateInRange(product, kValueMin, kValueMax);
    }
  }
  if (isAbsentNode(operation)) return;
  if (operation->kind == AstKind::IntSquare) {
    // x * x fits exactly when |x| <= 32767: stated on the operand, which the engine bounds (it
    // does not convert the square). Absent with the operand, as the square is. The square itself
    // then keeps its value in the range, and a comparison above it may go when decided.
    AstNode* x = operation->arg(0);
    if (minOf(x) < -kSquareRootMax || maxOf(x) > kSquareRootMax) {
      stateInRange(x, -kSquareRootMax, kSquareRootMax);
    }
    return;
  }
  if (mayLeaveValueRange(operation)) stateInRange(operation, kValueMin, kValueMax);
}

void RestrictOperands::stateInRange(AstNode* value, int32_t lo, int32_t hi) {
  AstNode* const args[] = {value};
  AstRangeTestNode* test =
      newExpr<AstRangeTestNode>(*model_, AstKind::IntInRange, AstType::BoolExpr, args);
  test->lo = lo;
  test->hi = hi;
  evaluateNode(test);
  test->setFlag(AstNode::RootFlag);
  model_->linkSubtree(test, nullptr);
}

// Once both operands are present the divisor is not 0: (dividend present) implies divisor != 0,
// absent with the divisor, as the division is.
void RestrictOperands::restrictDivisor(AstNode* division) {
  AstNode* dividend = division->arg(0);
  AstNode* divisor = division->arg(1);
  if (isAbsentNode(dividend) || isAbsentNode(divisor)) return;
  if (minOf(divisor) > 0 || maxOf(divisor) < 0) return;
  // Present dividends share one restriction per divisor; an optional one has its own.
  const AstNode* condition = isPresentNode(dividend) ? nullptr : dividend;
  if (!statedDivisors_.insert({divisor, condition}).second) return;
  AstNode* const neArgs[] = {divisor, newIntConst(*model_, 0)};
  AstNode* restriction = newExpr(*model_, AstKind::IntNe, AstType::BoolExpr, neArgs);
  evaluateNode(restriction);
  if (!isPresentNode(dividend)) {
    AstNode* const presenceArgs[] = {dividend};
    AstNode* presence = newExpr(*model_, AstKind::IntPresenceOf, AstType::BoolExpr, presenceArgs);
    evaluateNode(presence);
    AstNode* const impliesArgs[] = {presence, restriction};
    restriction = newExpr(*model_, AstKind::BoolImplies, AstType::BoolExpr, impliesArgs);
    evaluateNode(restriction);
  }
  restriction->setFlag(AstNode::RootFlag);
  model_->linkSubtree(restriction, nullptr);
}

void MergeAbsentVars::run() {
  // Representatives of BoolVar, IntVar and IntervalVar, in that order.
  std::array<AstNode*, 3> representatives{};
  // Replacement releases nodes: walk the ids that exist now, reading each entry afresh.
  const size_t n = model_->nodes().size();
  for (size_t id = 0; id < n; ++id) {
    AstNode* node = model_->node(static_cast<uint32_t>(id));
    if (node == nullptr || node->presenceStatus() != PresenceStatus::Absent) continue;
    size_t family = 0;
    if (node->kind == AstKind::BoolVar) {
      family = 0;
    } else if (node->kind == AstKind::IntVar) {
      family = 1;
    } else if (node->kind == AstKind::IntervalVar) {
      family = 2;
    } else {
      continue;
    }
    AstNode*& r = representatives[family];
    if (r == nullptr) {
      r = node;
      continue;
    }
    AstNode* merged = node;
    if (structuralVarIndexOf(r) == -1 && structuralVarIndexOf(node) != -1) std::swap(r, merged);
    if (family == 2 && !r->intersectIntervalDomain(*merged)) {
      infeasible_ = true;
      continue;
    }
    const int32_t index = structuralVarIndexOf(merged);
    std::vector<uint32_t>& map = family == 2 ? context_->intervalIdMap_ : context_->intIdMap_;
    if (index != -1 && static_cast<uint32_t>(index) < map.size()) {
      map[static_cast<uint32_t>(index)] = static_cast<uint32_t>(structuralVarIndexOf(r)) | MergedIdFlag;
    }
    context_->renumberPending_ = true;
    merged->clearFlag(AstNode::NumberedVarFlag);
    model_->replaceNode(merged, r);
  }
}

}  // namespace morvane::model
