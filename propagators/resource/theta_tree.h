#pragma once
// A Theta tree: a balanced tree over the tasks of a resource in one fixed order (usually the
// view's startMin order), answering "how early can this set of tasks all be done" when tasks are
// inserted one at a time. Each node holds, for the inserted tasks below it, the sum of their
// lengths and their earliest completion time (ECT):
//   ect(node) = max(ect(right), ect(left) + sum(right))
// so the root's ECT is the earliest time by which every inserted task can end on a unary resource.
//
// Layout: d leaves (d the smallest power of two >= m), node 1 the root, children 2k and 2k + 1, the
// task at position p of the order at leaf d + p; one extra node when d + m is odd so that the last
// leaf has a sibling. Both values are 64-bit: the lengths of many tasks add up beyond 32 bits. An
// empty subtree has ECT kThetaEmpty, below kTimeMin, and sum 0: a real ECT is at least kTimeMin
// plus the lengths below it, so an empty side never wins a maximum. The nodes live in the worker's temporary memory, taken at construction and released with
// the pass's mark; nothing else is allocated.
#include <cstdint>

#include "base/limits.h"
#include "engine/worker.h"

namespace morvane::worker {

inline constexpr int64_t kThetaEmpty = kInt32Min;

struct ThetaNode {
  int64_t ect;
  int64_t sum;
};

class ThetaTree {
public:
  explicit ThetaTree(uint32_t m) {
    d_ = 1;
    while (d_ < m) d_ *= 2;
    size_ = d_ + m + ((d_ + m) & 1);
    nodes_ = static_cast<ThetaNode*>(thisWorker().temporaryAllocator_.allocate(sizeof(ThetaNode) * size_));
    clear();
  }

  void clear() {
    for (uint32_t k = 0; k < size_; ++k) nodes_[k] = {kThetaEmpty, 0};
  }

  // Inserts the task at `position` with earliest completion `ect` (its startMin plus its length).
  void insert(uint32_t position, int64_t ect, int64_t length) { set(position, {ect, length}); }
  void remove(uint32_t position) { set(position, {kThetaEmpty, 0}); }

  bool contains(uint32_t position) const { return nodes_[d_ + position].ect != kThetaEmpty; }
  int64_t ect() const { return nodes_[1].ect; }
  int64_t sum() const { return nodes_[1].sum; }

  // The earliest completion of the tree without the task at `position`, of length `length`.
  int64_t ectWithout(uint32_t position, int64_t length) const {
    uint32_t k = d_ + position;
    if (nodes_[k].ect == kThetaEmpty) return ect();
    int64_t v = kThetaEmpty;
    for (; k > 1; k /= 2) {
      const ThetaNode& sibling = nodes_[k ^ 1];
      if ((k & 1) == 0) {
        v = v + sibling.sum > sibling.ect ? v + sibling.sum : sibling.ect;
      } else {
        const int64_t through = sibling.ect + nodes_[k].sum - length;
        v = v > through ? v : through;
      }
    }
    return v;
  }

private:
  void set(uint32_t position, ThetaNode leaf) {
    uint32_t k = d_ + position;
    nodes_[k] = leaf;
    for (k /= 2; k >= 1; k /= 2) {
      const ThetaNode& l = nodes_[2 * k];
      const ThetaNode& r = nodes_[2 * k + 1];
      nodes_[k].sum = l.sum + r.sum;
      nodes_[k].ect = r.ect > l.ect + r.sum ? r.ect : l.ect + r.sum;
    }
  }

  uint32_t d_;
  uint32_t size_;
  ThetaNode* nodes_;
};

// A Theta-Lambda tree: Theta tasks as above, plus gray (Lambda) tasks of which at most one may be
// added. Besides ect and sum, a node holds
//   sumBar = the largest total length of its Theta tasks plus at most one of its gray tasks,
//   ectBar = the largest earliest completion of its Theta tasks plus at most one gray task,
// and the position of the gray task that makes each (kNoGray when no gray task does):
//   sumBar = max(L.sumBar + R.sum, L.sum + R.sumBar)
//   ectBar = max(R.ectBar, L.ect + R.sumBar, L.ectBar + R.sum)
// A Theta leaf has ectBar = ect and sumBar = sum; a gray leaf has an empty Theta part. A value
// reached without a gray task is a completion of Theta tasks only, so it is at most the root's
// ect: when the root's ectBar exceeds its ect, `responsibleGray` names a real gray task. Layout,
// 64-bit values and memory as the Theta tree.
struct ThetaLambdaNode {
  int64_t ect;
  int64_t sum;
  int64_t ectBar;
  int64_t sumBar;
  int32_t ectBarGray;
  int32_t sumBarGray;
};

class ThetaLambdaTree {
public:
  static constexpr int32_t kNoGray = -1;

  explicit ThetaLambdaTree(uint32_t m) {
    d_ = 1;
    while (d_ < m) d_ *= 2;
    size_ = d_ + m + ((d_ + m) & 1);
    nodes_ = static_cast<ThetaLambdaNode*>(
        thisWorker().temporaryAllocator_.allocate(sizeof(ThetaLambdaNode) * size_));
    for (uint32_t k = 0; k < size_; ++k) nodes_[k] = kEmptyNode;
  }

  // Leaf values without updating the ancestors; `build` then computes every internal node once.
  void setTheta(uint32_t position, int64_t ect, int64_t length) {
    nodes_[d_ + position] = {ect, length, ect, length, kNoGray, kNoGray};
  }
  void setGray(uint32_t position, int64_t ect, int64_t length) {
    nodes_[d_ + position] = {kThetaEmpty, 0, ect, length, int32_t(position), int32_t(position)};
  }
  void build() {
    // From the parent of the last node down: nodes beyond it have no children in the array.
    for (uint32_t k = (size_ - 1) / 2; k >= 1; --k) combine(k);
  }

  // Theta task at `position` becomes gray, keeping its values.
  void makeGray(uint32_t position) {
    ThetaLambdaNode& leaf = nodes_[d_ + position];
    setGray(position, leaf.ect, leaf.sum);
    update(position);
  }
  // The task at `position` leaves the tree, Theta or gray.
  void remove(uint32_t position) {
    nodes_[d_ + position] = kEmptyNode;
    update(position);
  }

  int64_t ect() const { return nodes_[1].ect; }
  int64_t ectBar() const { return nodes_[1].ectBar; }
  // The gray task that makes the root's ectBar (kNoGray when Theta alone makes it).
  int32_t responsibleGray() const { return nodes_[1].ectBarGray; }

private:
  static constexpr ThetaLambdaNode kEmptyNode{kThetaEmpty, 0, kThetaEmpty, 0, kNoGray, kNoGray};

  void update(uint32_t position) {
    for (uint32_t k = (d_ + position) / 2; k >= 1; k /= 2) combine(k);
  }

  // Of two candidate values, the larger; at a tie the one made with a gray task.
  static void pick(int64_t& value, int32_t& gray, int64_t v, int32_t g) {
    if (v > value || (v == value && gray == kNoGray)) {
      value = v;
      gray = g;
    }
  }

  void combine(uint32_t k) {
    const ThetaLambdaNode& l = nodes_[2 * k];
    const ThetaLambdaNode& r = nodes_[2 * k + 1];
    ThetaLambdaNode& a = nodes_[k];
    a.sum = l.sum + r.sum;
    a.ect = r.ect > l.ect + r.sum ? r.ect : l.ect + r.sum;
    a.sumBar = l.sumBar + r.sum;
    a.sumBarGray = l.sumBarGray;
    pick(a.sumBar, a.sumBarGray, l.sum + r.sumBar, r.sumBarGray);
    a.ectBar = r.ectBar;
    a.ectBarGray = r.ectBarGray;
    pick(a.ectBar, a.ectBarGray, l.ect + r.sumBar, r.sumBarGray);
    pick(a.ectBar, a.ectBarGray, l.ectBar + r.sum, l.ectBarGray);
  }

  uint32_t d_;
  uint32_t size_;
  ThetaLambdaNode* nodes_;
};

}  // namespace morvane::worker
