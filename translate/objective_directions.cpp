/*
 * Walks the objective expression depth-first with a running sign and flags each variable it
 * reaches with the direction that improves the objective. Each case of the switch passes the sign
 * on to the operands: unchanged, negated, or scaled by the other operand's range sign, where a
 * zero product ends the walk on that branch. The stack and the per-sign seen sets are local, and
 * the only effect is on the flags of the converter's variables.
 */
#include "translate/objective_directions.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/int_var.h"
#include "engine/var_header.h"
#include "model/ast_kind.h"
#include "translate/model_converter.h"

namespace morvane::worker {

namespace {

using model::AstKind;
using model::AstNode;

// The sign by which an operand's range scales its partner: +1 when never negative, -1 when never
// positive, 0 when it takes both signs (or is unknown).
int objectiveDirectionSignOf(const AstNode* node) {
  // A float-valued or missing operand gives 0, which stops the walk through any product or
  // quotient that uses it.
  if (!node || node->hasValueFlag(AstNode::FloatRangeFlag)) return 0;
  const auto* e = node->as<model::AstExprNode>();
  if (e->intMin() >= 0) return 1;
  if (e->intMax() <= 0) return -1;
  return 0;
}

}  // namespace

void markObjectiveDirections(ModelConverter& converter, const AstNode* objective, bool minimize) {
  std::vector<std::pair<const AstNode*, int>> stack;
  // seen[1] holds nodes pushed with +1 and seen[0] those pushed with -1, so a node reached with
  // both signs is walked twice.
  std::unordered_set<const AstNode*> seen[2];
  const auto push = [&](const AstNode* node, int sign) {
    if (node && sign != 0 && seen[sign > 0].insert(node).second) stack.emplace_back(node, sign);
  };
  const AstNode* root = objective->argReadOnly(0);
  if (objective->kind == AstKind::OptimizeConsecutively) {
    for (uint32_t i = 0; root && i < root->argCount; ++i) push(root->argReadOnly(i), 1);
  } else {
    push(root, 1);
  }
  while (!stack.empty()) {
    const auto [node, sign] = stack.back();
    stack.pop_back();
    switch (node->kind) {
      case AstKind::IntVar:
      case AstKind::BoolVar:
        // Raising a variable read with sign +1 raises the objective: an improvement when maximising.
        converter.varOf(node)->header.setFlags((sign > 0) != minimize ? FlagObjectiveUp : FlagObjectiveDown);
        break;
      case AstKind::ReusableIntExpr:
      case AstKind::IntIdentity:
      case AstKind::IntPlus:
      case AstKind::IntMin2:
      case AstKind::IntMax2:
        for (uint32_t i = 0; i < node->argCount; ++i) push(node->argReadOnly(i), sign);
        break;
      case AstKind::IntSum:
      case AstKind::IntMin:
      case AstKind::IntMax: {
        const AstNode* array = node->argReadOnly(0);
        for (uint32_t i = 0; array && i < array->argCount; ++i) push(array->argReadOnly(i), sign);
        break;
      }
      case AstKind::IntMinus:
        push(node->argReadOnly(0), sign);
        push(node->argReadOnly(1), -sign);
        break;
      case AstKind::IntNeg:
        push(node->argReadOnly(0), -sign);
        break;
      case AstKind::IntTimes:
        push(node->argReadOnly(0), sign * objectiveDirectionSignOf(node->argReadOnly(1)));
        push(node->argReadOnly(1), sign * objectiveDirectionSignOf(node->argReadOnly(0)));
        break;
      case AstKind::IntDiv: {
        // Truncating division by a divisor of one sign is monotone in the dividend.
        const AstNode* divisor = node->argReadOnly(1);
        const int d = objectiveDirectionSignOf(divisor);
        const auto* range = divisor ? divisor->as<model::AstExprNode>() : nullptr;
        // A nonzero d still allows a divisor range ending at 0, such as [0, 5]; these extra tests
        // exclude it. A nonzero d also implies a non-null divisor.
        if (d != 0 && range->intMin() != 0 && range->intMax() != 0) push(node->argReadOnly(0), sign * d);
        break;
      }
      case AstKind::LinearExpr: {
        const AstNode* coefficients = node->argReadOnly(0);
        const AstNode* terms = node->argReadOnly(1);
        if (!coefficients || !terms) break;
        const auto* c = coefficients->as<model::AstIntArray>();
        // Only indices present in both the coefficient array and the term list are walked; a zero
        // coefficient pushes sign 0, which is dropped.
        for (uint32_t i = 0; i < c->count && i < terms->argCount; ++i) {
          const int32_t k = c->values()[i];
          push(terms->argReadOnly(i), k > 0 ? sign : k < 0 ? -sign : 0);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace morvane::worker
