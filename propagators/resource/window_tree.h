#pragma once
// The window tree of the strong reservoir pass: a segment tree over the events of one sweep (in
// time order) that adds up the heights placed at each event and answers, at the root, the largest
// sum of a run of events ending at the last leaf (`maxSuffix`): with the events after the current
// one still empty, that is the largest forced change of level over the windows ending now. Each
// node also carries caps, upper bounds on its `sum` and `maxSuffix` written at the root once a
// window check has passed (the margin of those windows) and pushed down lazily; once a leaf's
// path has been pushed, `room` of that leaf is how much more a step placed there may add without
// pushing a checked window beyond its margin.
//
// Layout: with m events, M = max(m, 2) leaves and P the smallest power of two >= M; node 1 is the
// root, the children of k are 2k and 2k + 1, event e sits at leaf P + e; P + M + (M mod 2) nodes,
// so that the last leaf has a sibling. Nodes whose leaves all lie beyond the last event keep their
// initial value and act as empty events.
//
// Values are 64-bit: a level range may be nearly 2^32 wide and heights reach 2^30, so 32-bit sums
// of a few of them overflow. "No cap" is kNoCap, far above any margin; pushing an uncapped node
// derives values a little below it, which still mean "no cap" (a real cap stays below
// kNoCap / 2 as long as the leaves add up to less than 2^60 in absolute value). `add` needs every
// ancestor of its leaf free of a real cap: pushPath the leaf first (or use a tree without caps).
//
// The nodes come from the worker's temporary memory (released with the caller's mark); nothing
// is allocated afterwards.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "engine/allocators.h"

namespace morvane::worker {

struct WindowNode {
  int64_t sum;
  int64_t maxSuffix;
  int64_t capSum;
  int64_t capSuffix;
};

class WindowTree {
public:
  static constexpr int64_t kNoCap = int64_t(1) << 62;
  // A cap at or above this value is one derived from kNoCap: no real cap.
  static constexpr int64_t kRealCapLimit = kNoCap / 2;

  WindowTree(TemporaryAllocator& scratch, uint32_t m);

  uint32_t leafBase() const { return p_; }
  uint32_t nodeCount() const { return count_; }
  const WindowNode& node(uint32_t k) const { return nodes_[k]; }
  const WindowNode& root() const { return nodes_[1]; }

  // Adds v to the leaf of event e (all four fields, so its room stays) and updates its ancestors.
  void add(uint32_t e, int64_t v) {
    typedef int64_t Lanes __attribute__((vector_size(32)));
    Lanes leaf;
    std::memcpy(&leaf, &nodes_[p_ + e], sizeof leaf);
    leaf += Lanes{v, v, v, v};
    std::memcpy(&nodes_[p_ + e], &leaf, sizeof leaf);
    updateAncestors(e, v);
  }
  // The same as `add`, one field at a time.
  void addScalar(uint32_t e, int64_t v) {
    WindowNode& leaf = nodes_[p_ + e];
    leaf.sum += v;
    leaf.maxSuffix += v;
    leaf.capSum += v;
    leaf.capSuffix += v;
    updateAncestors(e, v);
  }

  // Passes the caps of node k on to its children and clears them at k. A node without a real cap
  // has nothing to pass on (what it would derive still means "no cap").
  void pushNode(uint32_t k) {
    WindowNode& a = nodes_[k];
    if (a.capSum >= kRealCapLimit && a.capSuffix >= kRealCapLimit) return;
    WindowNode& l = nodes_[2 * k];
    WindowNode& r = nodes_[2 * k + 1];
    r.capSuffix = min(r.capSuffix, a.capSuffix);
    l.capSuffix = min(l.capSuffix, a.capSuffix - r.sum);
    r.capSum = min(r.capSum, min(a.capSum - l.sum, a.capSuffix - l.maxSuffix));
    l.capSum = min(l.capSum, a.capSum - r.sum);
    a.capSum = kNoCap;
    a.capSuffix = kNoCap;
  }

  // Brings every cap above the leaf of event e down to that leaf (and the siblings of its path).
  void pushPath(uint32_t e) {
    const uint32_t leaf = p_ + e;
    for (uint32_t l = depth_; l >= 1; --l) pushNode(leaf >> l);
  }

  // Brings the caps above the leaves strictly between lo and hi (lo < hi) down to those leaves,
  // provided the paths of lo and hi hold none.
  void pushRange(uint32_t lo, uint32_t hi);

  // Pushes every node down, root first: afterwards only the leaves hold caps.
  void pushAll();

  // Starts the sweep's event e: its leaf forgets the caps of windows that ended before it.
  void beginEvent(uint32_t e) {
    pushPath(e);
    nodes_[p_ + e].capSum = kNoCap;
    nodes_[p_ + e].capSuffix = kNoCap;
  }

  // Bounds the largest suffix sum of the whole tree (the margin of the windows just checked).
  void capRoot(int64_t cap) { nodes_[1].capSuffix = min(nodes_[1].capSuffix, cap); }

  // How much more the leaf of event e may take; valid once its path holds no cap.
  int64_t room(uint32_t e) const {
    const WindowNode& leaf = nodes_[p_ + e];
    return min(leaf.capSum, leaf.capSuffix) - leaf.sum;
  }

  // The first event from k (k < e) on whose room is at least h, or e when none before e has it.
  // Called while the sweep stands at e, whose path holds no cap.
  uint32_t firstFit(uint32_t k, uint32_t e, int64_t h);

  // True when no ancestor of the leaf of event e holds a real cap (the precondition of `add`).
  bool pathUncapped(uint32_t e) const;

private:
  static int64_t min(int64_t a, int64_t b) { return a < b ? a : b; }
  static int64_t max(int64_t a, int64_t b) { return a > b ? a : b; }

  void updateAncestors(uint32_t e, int64_t v) {
    assert(pathUncapped(e));
    for (uint32_t k = (p_ + e) / 2; k >= 1; k /= 2) {
      WindowNode& a = nodes_[k];
      const WindowNode& l = nodes_[2 * k];
      const WindowNode& r = nodes_[2 * k + 1];
      a.sum += v;
      a.maxSuffix = max(r.maxSuffix, r.sum + l.maxSuffix);
    }
  }

  uint32_t p_;
  uint32_t depth_;
  uint32_t count_;
  WindowNode* nodes_;
};

}  // namespace morvane::worker
