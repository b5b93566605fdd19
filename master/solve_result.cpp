/*
 * Counts a model's sizes for the result and the log. Variables come from the model's per-kind
 * tallies; constraints come from a walk over its nodes.
 */
#include "master/solve_result.h"

#include "model/model.h"

namespace morvane {

ModelCounts countModel(const model::Model& model) {
  ModelCounts counts;
  counts.nbIntVars =
      model.kindCount(model::AstKind::BoolVar) + model.kindCount(model::AstKind::IntVar);
  counts.nbIntervalVars = model.kindCount(model::AstKind::IntervalVar);
  for (const model::AstNode* node : model.nodes()) {
    // Empty node slots and nodes without the root flag are skipped.
    if (node == nullptr || !node->hasFlag(model::AstNode::RootFlag)) continue;
    const model::AstType type = node->type;
    if (type == model::AstType::BoolExpr || type == model::AstType::Bool ||
        type == model::AstType::Constraint) {
      ++counts.nbConstraints;
    }
  }
  return counts;
}

}  // namespace morvane
