#include "model/presolve/structural_passes.h"

#include <array>

namespace morvane::model {

namespace {

int32_t structuralVarIndexOf(const AstNode* node) {
  return node->kind == AstKind::IntervalVar ? node->as<AstIntervalVar>()->varIndex
                                            : node->as<AstVarNode>()->varIndex;
}

}  // namespace

void UpdateVars::run() {
  for (AstNode* node : model_->nodes()) {
    if (node == nullptr) continue;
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
