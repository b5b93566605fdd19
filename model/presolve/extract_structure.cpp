// The structure list of the structural LNS neighbourhood: pairs of interval numbers related by a
// precedence, an alternative (main and option; every two options of an alternative with at most
// LNSStructureAlternativeLimit options), a span (main and member), or a small sub-model: the
// largest nodes with between 2 and LNSSmallStructureLimit interval leaves below them relate all
// those intervals. Leaf counts are per use (a shared sub-node counts each time) and saturate.
#include <algorithm>
#include <limits>

#include "model/presolve/node_builders.h"
#include "model/presolve/structure_analyses.h"
#include "params/parameters.h"

namespace morvane::model {

namespace {

int32_t structureNumberOf(const AstNode* node) {
  return node->kind == AstKind::IntervalVar ? node->as<AstIntervalVar>()->varIndex : -1;
}

}  // namespace

void ExtractStructure::relate(const AstNode* a, const AstNode* b) {
  const int32_t p = structureNumberOf(a);
  const int32_t q = structureNumberOf(b);
  // Auxiliary intervals have no number and stay out of the list.
  if (p < 0 || q < 0 || p == q) return;
  // Sort keys: first number in the high half, turned around when the list is handed over.
  entries_.push_back(uint64_t(uint32_t(p)) << 32 | uint32_t(q));
  entries_.push_back(uint64_t(uint32_t(q)) << 32 | uint32_t(p));
}

void ExtractStructure::run() {
  const uint32_t alternativeLimit = context_->parameters_->getLNSStructureAlternativeLimit();
  for (AstNode* node : ExistingNodes(*model_)) {
    switch (node->kind) {
      case AstKind::Precedence:
        relate(node->arg(0), node->arg(1));
        break;
      case AstKind::Alternative:
      case AstKind::Span: {
        AstNode* main = node->arg(0);
        AstNode* members = node->arg(1);
        const uint32_t n = members->argCount;
        for (uint32_t k = 0; k < n; ++k) relate(main, members->arg(k));
        if (node->kind != AstKind::Alternative || n < 2 || n > alternativeLimit) break;
        for (uint32_t i = 0; i < n; ++i) {
          for (uint32_t j = i + 1; j < n; ++j) relate(members->arg(i), members->arg(j));
        }
        break;
      }
      default:
        break;
    }
  }
  markSmallStructures(context_->parameters_->getLNSSmallStructureLimit());
  for (uint32_t id = 0; id < smallStructure_.size(); ++id) {
    if (smallStructure_[id] != 0) relateBelow(model_->node(id));
  }
  std::sort(entries_.begin(), entries_.end());
  entries_.erase(std::unique(entries_.begin(), entries_.end()), entries_.end());
  for (uint64_t& entry : entries_) entry = entry >> 32 | entry << 32;
  context_->lnsStructures_ = std::move(entries_);
}

void ExtractStructure::markSmallStructures(uint32_t limit) {
  const size_t size = model_->nodes().size();
  leafCounts_.assign(size, 0);
  smallStructure_.assign(size, 0);
  for (AstNode* node : model_->topologicalOrder()) {
    if (node->kind == AstKind::IntervalVar) {
      leafCounts_[node->id] = 1;
      continue;
    }
    uint64_t leaves = 0;
    bool hasArgs = false;
    bool argMarked = false;
    for (uint32_t k = 0; k < node->argCount; ++k) {
      AstNode* arg = node->arg(k);
      if (arg == nullptr) continue;
      hasArgs = true;
      leaves = std::min<uint64_t>(leaves + leafCounts_[arg->id],
                                  std::numeric_limits<uint32_t>::max());
      argMarked |= smallStructure_[arg->id] != 0;
    }
    leafCounts_[node->id] = static_cast<uint32_t>(leaves);
    if (!hasArgs || leaves < 2 || leaves > limit) continue;
    smallStructure_[node->id] = 1;
    // Only the largest small structures stay marked.
    if (!argMarked) continue;
    for (uint32_t k = 0; k < node->argCount; ++k) {
      AstNode* arg = node->arg(k);
      if (arg != nullptr) smallStructure_[arg->id] = 0;
    }
  }
}

void ExtractStructure::relateBelow(AstNode* structure) {
  collected_.clear();
  stack_.push_back(structure);
  while (!stack_.empty()) {
    AstNode* node = stack_.back();
    stack_.pop_back();
    if (node->kind == AstKind::IntervalVar) {
      collected_.push_back(node);
      continue;
    }
    // Only parts with interval leaves: the walk stays within the structure's few intervals.
    for (uint32_t k = 0; k < node->argCount; ++k) {
      AstNode* arg = node->arg(k);
      if (arg != nullptr && leafCounts_[arg->id] != 0) stack_.push_back(arg);
    }
  }
  for (size_t i = 0; i < collected_.size(); ++i) {
    for (size_t j = i + 1; j < collected_.size(); ++j) relate(collected_[i], collected_[j]);
  }
}

}  // namespace morvane::model
