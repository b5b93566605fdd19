/*
 * Builds the window tree's node array over m events and implements the range push, first-fit
 * search and path check, each of which reads leaf rooms only after the caps above those leaves
 * have been pushed down.
 */
#include "propagators/resource/window_tree.h"

namespace morvane::worker {

WindowTree::WindowTree(TemporaryAllocator& scratch, uint32_t m) {
  const uint32_t leaves = m < 2 ? 2 : m;
  p_ = 1;
  depth_ = 0;
  while (p_ < leaves) {
    p_ *= 2;
    ++depth_;
  }
  // With 3 events: P = 4, and 4 + 3 + 1 = 8 nodes, so node 7 is a sibling for leaf 6.
  count_ = p_ + leaves + (leaves & 1);
  nodes_ = static_cast<WindowNode*>(scratch.allocate(uint64_t(sizeof(WindowNode)) * count_));
  for (uint32_t k = 0; k < count_; ++k) nodes_[k] = {0, 0, kNoCap, kNoCap};
}

void WindowTree::pushRange(uint32_t lo, uint32_t hi) {
  assert(lo < hi);
  uint32_t top = 0;
  while ((uint32_t(2) << top) <= hi - lo) ++top;  // floor(log2(hi - lo))
  // Higher levels go first so that each cap reaches a child before that child is pushed.
  for (uint32_t l = top; l >= 1; --l) {
    const uint32_t last = (p_ + hi) >> l;
    for (uint32_t k = ((p_ + lo) >> l) + 1; k < last; ++k) pushNode(k);
  }
}

void WindowTree::pushAll() {
  const uint32_t last = (count_ - 1) / 2;
  for (uint32_t k = 1; k <= last; ++k) pushNode(k);
}

uint32_t WindowTree::firstFit(uint32_t k, uint32_t e, int64_t h) {
  assert(k < e);
  pushPath(k);
  // A fit at k itself avoids pushing the range.
  if (room(k) >= h) return k;
  pushRange(k, e);
  for (uint32_t x = k + 1; x < e; ++x) {
    if (room(x) >= h) return x;
  }
  return e;
}

bool WindowTree::pathUncapped(uint32_t e) const {
  for (uint32_t k = (p_ + e) / 2; k >= 1; k /= 2) {
    // A cap derived from kNoCap falls a little below it, so the test compares against
    // kRealCapLimit.
    if (nodes_[k].capSum < kRealCapLimit || nodes_[k].capSuffix < kRealCapLimit) return false;
  }
  return true;
}

}  // namespace morvane::worker
