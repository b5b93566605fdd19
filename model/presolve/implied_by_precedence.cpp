// End points implied by other points: an interval of fixed length has its end implied by its
// start; an equality precedence (an At form with a fixed delay) ties one point to another, and
// one of the two is marked implied when the other interval is present whenever this one is.
// Points already tied into one class (a union-find over the start and end of every numbered
// interval) are not marked again, so a cycle of equalities marks all but one point.
#include <utility>

#include "model/presolve/node_builders.h"
#include "model/presolve/structure_analyses.h"

namespace morvane::model {

namespace {

// The number of an interval that takes part, or -1 (auxiliary intervals have none).
int32_t impliedNumberOf(const AstNode* interval, uint32_t count) {
  const int32_t number = interval->as<AstIntervalVar>()->varIndex;
  return number >= 0 && static_cast<uint32_t>(number) < count ? number : -1;
}

uint8_t impliedFlagOfPoint(bool start) {
  return start ? AstNode::StartImpliedFlag : AstNode::EndImpliedFlag;
}

}  // namespace

uint32_t ImpliedByPrecedenceAnalyzer::find(uint32_t point) {
  uint32_t root = point;
  while (endPoints_[root].parent != root) root = endPoints_[root].parent;
  while (endPoints_[point].parent != root) {
    const uint32_t next = endPoints_[point].parent;
    endPoints_[point].parent = root;
    point = next;
  }
  return root;
}

void ImpliedByPrecedenceAnalyzer::unite(uint32_t p, uint32_t q) {
  p = find(p);
  q = find(q);
  if (p == q) return;
  if (endPoints_[p].size < endPoints_[q].size) std::swap(p, q);
  endPoints_[q].parent = p;
  endPoints_[p].size += endPoints_[q].size;
}

void ImpliedByPrecedenceAnalyzer::run() {
  if (model_->kindCount(AstKind::Precedence) == 0) return;
  const uint32_t count = model_->intervalVarCount();
  endPoints_.resize(2 * size_t(count));
  for (uint32_t k = 0; k < endPoints_.size(); ++k) endPoints_[k] = {k, 1};
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::IntervalVar) continue;
    const int32_t i = impliedNumberOf(node, count);
    if (i < 0) continue;
    const AstIntervalVar& v = *node->as<AstIntervalVar>();
    if (!isAbsentNode(node) && v.lengthMin != v.lengthMax) continue;
    unite(2 * uint32_t(i), 2 * uint32_t(i) + 1);
    node->setValueFlag(AstNode::EndImpliedFlag);
  }
  for (AstNode* p : ExistingNodes(*model_)) {
    if (p->kind != AstKind::Precedence) continue;
    const int32_t form = p->as<AstPrecedence>()->precedenceType;
    if ((form & PrecedenceAtBit) == 0) continue;
    AstNode* delay = p->arg(2);
    if (delay != nullptr && !isPresentFixed(delay)) continue;
    AstNode* x = p->arg(0);
    AstNode* y = p->arg(1);
    if (isAbsentNode(x) || isAbsentNode(y)) continue;
    const int32_t ix = impliedNumberOf(x, count);
    const int32_t iy = impliedNumberOf(y, count);
    if (ix < 0 || iy < 0) continue;
    bool qx = isPresentNode(x);
    bool qy = isPresentNode(y);
    if (!qx && !qy) {
      // qx: x is present whenever y is (relation 2, y's presence implies x's, or 3); qy: y is
      // present whenever x is (relation 1, x's presence implies y's, or 3).
      const uint8_t relation = p->presenceRelation();
      qx = relation == 2 || relation == 3;
      qy = relation == 1 || relation == 3;
      if (!qx && !qy) continue;
    }
    const bool xStart = (form & PrecedenceFirstStartBit) != 0;
    const bool yStart = (form & PrecedenceSecondStartBit) != 0;
    const uint32_t px = find(2 * uint32_t(ix) + (xStart ? 0 : 1));
    const uint32_t py = find(2 * uint32_t(iy) + (yStart ? 0 : 1));
    if (px == py) continue;
    // x's point is implied when y is present whenever x is, and the reverse. endAtEnd,
    // endAtStart and startAtStart prefer to mark x's point; startAtEnd y's end.
    AstNode* preferred = form == StartAtEndForm ? y : x;
    AstNode* fallback = form == StartAtEndForm ? x : y;
    const bool preferredStart = form == StartAtEndForm ? yStart : xStart;
    const bool fallbackStart = form == StartAtEndForm ? xStart : yStart;
    const bool preferredHolds = form == StartAtEndForm ? qx : qy;
    const bool fallbackHolds = form == StartAtEndForm ? qy : qx;
    if (preferredHolds && !preferred->hasValueFlag(impliedFlagOfPoint(preferredStart))) {
      preferred->setValueFlag(impliedFlagOfPoint(preferredStart));
    } else if (fallbackHolds && !fallback->hasValueFlag(impliedFlagOfPoint(fallbackStart))) {
      fallback->setValueFlag(impliedFlagOfPoint(fallbackStart));
    } else {
      continue;
    }
    unite(px, py);
  }
}

}  // namespace morvane::model
