/*
 * Validates the model node by node before presolve reshapes it. run walks the node ids in order
 * and checkNode sends each node to the one check its kind has; kinds without a check pass. Each
 * check reads only the node and its direct arguments, and on a violation reports once and returns
 * false, which stops run at once. The noOverlap check runs the sequence check on its sequence
 * before reading the type array, so both agree on that array's length.
 */
#include "base/limits.h"
#include "model/presolve/model_checker.h"

#include <string>

namespace morvane::model {

namespace {

// The element count of an integer array; 0 for a missing one.
uint32_t intArrayCount(const AstNode* array) {
  // A null argument counts as empty, so a missing coefficient or weight array is compared as a
  // count of 0 against the other side.
  return array == nullptr ? 0 : array->as<AstIntArray>()->count;
}

}  // namespace

void ModelChecker::run() {
  // The node count is read once, and null entries are skipped.
  const size_t n = model_->nodes().size();
  for (size_t id = 0; id < n; ++id) {
    AstNode* node = model_->node(static_cast<uint32_t>(id));
    if (node != nullptr && !checkNode(node)) return;
  }
}

bool ModelChecker::checkNode(AstNode* node) {
  switch (node->kind) {
    case AstKind::StepFunction:
      return checkStepFunction(node);
    case AstKind::LinearExpr:
      return checkLinearExpr(node);
    case AstKind::IntLexLe:
      return checkLexArity(node, "lexLe");
    case AstKind::IntLexLt:
      return checkLexArity(node, "lexLt");
    case AstKind::IntLexGe:
      return checkLexArity(node, "lexGe");
    case AstKind::IntLexGt:
      return checkLexArity(node, "lexGt");
    case AstKind::AlternativeCost:
      return checkAlternativeCost(node);
    case AstKind::SequenceVar:
      return checkSequenceVar(node);
    case AstKind::NoOverlap:
      return checkNoOverlap(node);
    case AstKind::StepFunctionSum:
    case AstKind::StepFunctionSumInRange:
      return checkStepFunctionSum(node);
    case AstKind::DecisionIntVar:
    case AstKind::DecisionIntVarBound:
      return checkDecisionVariable(node);
    default:
      return true;
  }
}

bool ModelChecker::checkStepFunction(AstNode* node) {
  const AstStepFunction* f = node->as<AstStepFunction>();
  int64_t previous = kInt32Min;
  for (uint32_t k = 0; k < f->count; ++k) {
    const int32_t x = f->points()[k].x;
    // The comparison is strict, so equal neighbours fail too: x values 0, 5, 5 stop at the third
    // point. Order is tested before range, so a point that is both out of order and out of range
    // is reported as out of order.
    if (previous >= x) {
      reportError(node, "StepFunction: x values are not in increasing order.");
      return false;
    }
    if (x < kValueMin || x > kValueMax) {
      reportError(node, "StepFunction: x value " + std::to_string(x) +
                            " is out of range IntVarMin..IntVarMax.");
      return false;
    }
    previous = x;
  }
  return true;
}

bool ModelChecker::checkLinearExpr(AstNode* node) {
  const uint32_t coefficients = intArrayCount(node->arg(0));
  const uint32_t expressions = node->arg(1)->argCount;
  if (coefficients == expressions) return true;
  reportError(node, "LinearExpr: number of coefficients (" + std::to_string(coefficients) +
                        ") and number of expressions (" + std::to_string(expressions) +
                        ") doesn't match.");
  return false;
}

bool ModelChecker::checkLexArity(AstNode* node, const char* name) {
  const uint32_t first = node->arg(0)->argCount;
  const uint32_t second = node->arg(1)->argCount;
  if (first == second) return true;
  reportError(node, std::string(name) + ": number of arguments does not match: " +
                        std::to_string(first) + " != " + std::to_string(second) + ".");
  return false;
}

bool ModelChecker::checkAlternativeCost(AstNode* node) {
  const uint32_t intervals = node->arg(1)->argCount;
  const uint32_t weights = intArrayCount(node->arg(2));
  if (intervals == weights) return true;
  reportError(node, "AlternativeCost: number of interval variables (" + std::to_string(intervals) +
                        ") and number weights (" + std::to_string(weights) + ") doesn't match.");
  return false;
}

bool ModelChecker::checkSequenceVar(AstNode* sequence) {
  AstNode* types = sequence->arg(1);
  if (types == nullptr) return true;
  const uint32_t intervals = sequence->arg(0)->argCount;
  const uint32_t typeCount = intArrayCount(types);
  if (typeCount == intervals) return true;
  reportError(sequence, "SequenceVar: number of interval variables (" + std::to_string(intervals) +
                            ") and number of types (" + std::to_string(typeCount) +
                            ") doesn't match.");
  return false;
}

bool ModelChecker::checkNoOverlap(AstNode* node) {
  AstNode* matrix = node->arg(1);
  // Without a transition matrix there is nothing to size, and the sequence's own check is left to
  // the walk.
  if (matrix == nullptr) return true;
  AstNode* sequence = node->arg(0);
  // A mismatched type array is reported against the sequence node rather than this one, and the
  // check ends before the types are indexed.
  if (!checkSequenceVar(sequence)) return false;
  AstNode* typesNode = sequence->arg(1);
  // With no type array each interval counts as its own type, so n must be at least the number of
  // intervals.
  int64_t typeCount = sequence->arg(0)->argCount;
  if (typesNode != nullptr) {
    const AstIntArray* types = typesNode->as<AstIntArray>();
    int64_t largest = -1;
    for (uint32_t k = 0; k < types->count; ++k) {
      const int32_t t = types->values()[k];
      if (t < 0) {
        reportError(node, "NoOverlap: type of interval " + std::to_string(k) + " is negative (" +
                              std::to_string(t) + ").");
        return false;
      }
      largest = std::max<int64_t>(largest, t);
    }
    // Types {0, 3, 1} need n >= 4; an empty type array still needs n >= 1.
    typeCount = types->count == 0 ? 1 : largest + 1;
  }
  const uint32_t n = matrix->as<AstIntMatrix>()->n;
  if (int64_t(n) >= typeCount) return true;
  reportError(node, "NoOverlap: number of types (" + std::to_string(typeCount) +
                        ") is greater than the size of the transition matrix (" +
                        std::to_string(n) + ").");
  return false;
}

bool ModelChecker::checkStepFunctionSum(AstNode* node) {
  // Serves both the sum and its fused in-range form; the first negative y fails the node.
  const AstStepFunction* f = node->arg(0)->as<AstStepFunction>();
  for (uint32_t k = 0; k < f->count; ++k) {
    if (f->points()[k].y < 0) {
      reportError(node, "StepFunction used in a sum expression has negative y values.");
      return false;
    }
  }
  return true;
}

bool ModelChecker::checkDecisionVariable(AstNode* node) {
  const AstNode* var = node->arg(0);
  // Only a direct IntVar or BoolVar argument passes; any other expression, or a missing argument,
  // is reported.
  if (var != nullptr && (var->kind == AstKind::IntVar || var->kind == AstKind::BoolVar)) {
    return true;
  }
  reportError(node, "Variable expected in search decision.");
  return false;
}

}  // namespace morvane::model
