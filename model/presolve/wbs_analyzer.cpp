// The work-breakdown structure: alternatives and spans order their main intervals above their
// options and members. A main whose whole hierarchy below it is free of loops has both ends
// implied by its children; the order is found by peeling mains whose children are all done
// (Kahn's algorithm). Mains left over sit on or above a loop: they keep their flag clear, and
// the loop is reported as a warning.
#include "model/presolve/node_builders.h"
#include "model/presolve/structure_analyses.h"

namespace morvane::model {

void WBSAnalyzer::run() {
  const uint32_t constraints = countKinds(*model_, {AstKind::Alternative, AstKind::Span});
  if (constraints == 0) return;
  auto isHierarchy = [](const AstNode* n) {
    return n->kind == AstKind::Alternative || n->kind == AstKind::Span;
  };
  // Marked: a main not ordered yet.
  uint32_t remaining = 0;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (!isHierarchy(node)) continue;
    AstNode* main = node->arg(0);
    if (main->hasFlag(AstNode::PassMark)) continue;
    main->setFlag(AstNode::PassMark);
    marked_.push_back(main);
    ++remaining;
  }
  // Indices, not references, into the records: the reserve keeps them in place anyway.
  wbsRecords_.reserve(constraints);
  for (AstNode* node : ExistingNodes(*model_)) {
    if (!isHierarchy(node)) continue;
    AstNode* main = node->arg(0);
    if (!main->hasFlag(AstNode::PassMark)) continue;
    AstNode* children = node->arg(1);
    int32_t unordered = 0;
    for (uint32_t k = 0; k < children->argCount; ++k) {
      AstNode* child = children->arg(k);
      if (child != nullptr && child->hasFlag(AstNode::PassMark)) ++unordered;
    }
    if (unordered == 0) {
      readyMains_.push_back(main);
      main->clearFlag(AstNode::PassMark);
      --remaining;
      continue;
    }
    const uint32_t record = static_cast<uint32_t>(wbsRecords_.size());
    wbsRecords_.push_back({main, unordered});
    for (uint32_t k = 0; k < children->argCount; ++k) {
      AstNode* child = children->arg(k);
      if (child != nullptr && child->hasFlag(AstNode::PassMark)) {
        wbsParents_[child].push_back(record);
      }
    }
  }
  while (!readyMains_.empty()) {
    AstNode* m = readyMains_.back();
    readyMains_.pop_back();
    m->setValueFlag(AstNode::BothEndsImpliedFlag);
    auto parents = wbsParents_.find(m);
    if (parents == wbsParents_.end()) continue;
    for (uint32_t record : parents->second) {
      WbsRecord& r = wbsRecords_[record];
      if (--r.unordered != 0 || !r.main->hasFlag(AstNode::PassMark)) continue;
      r.main->clearFlag(AstNode::PassMark);
      --remaining;
      readyMains_.push_back(r.main);
    }
  }
  if (remaining != 0) warning("Loop in work breakdown structure detected.\n");
  for (AstNode* main : marked_) main->clearFlag(AstNode::PassMark);
}

}  // namespace morvane::model
