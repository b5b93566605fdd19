/*
 * Keeps the FDS choice array in binary min-heap order on key(). Sifting moves an element along its
 * parent path or its smaller-child path and swaps only on a strictly greater key. heapify and
 * shuffle rebuild the order by sifting down from the last parent to the root, and popTop and
 * removeAt fill the hole with the last element.
 */
#include "search/fds_choice_heap.h"

#include <utility>

namespace morvane::worker {

void FdsChoiceHeap::siftUp(uint32_t i) {
  FdsChoice* h = items_.data;
  while (i > 0) {
    const uint32_t parent = (i - 1) / 2;
    if (!(h[parent].key() > h[i].key())) break;
    std::swap(h[parent], h[i]);
    i = parent;
  }
}

void FdsChoiceHeap::siftDown(uint32_t i) {
  FdsChoice* h = items_.data;
  const uint32_t n = items_.size;
  for (;;) {
    // The child index is computed in 64 bits so that 2i + 1 cannot wrap for an index near the top
    // of uint32.
    const uint64_t left = uint64_t(i) * 2 + 1;
    if (left >= n) return;
    uint32_t child = uint32_t(left);
    // On equal child keys the left child is kept.
    if (left + 1 < n && h[left].key() > h[left + 1].key()) child = uint32_t(left + 1);
    if (!(h[i].key() > h[child].key())) return;
    std::swap(h[i], h[child]);
    i = child;
  }
}

void FdsChoiceHeap::heapify() {
  const uint32_t n = items_.size;
  if (n < 2) return;
  // The first node sifted is (n - 2) / 2, the last one with a child: n = 5 sifts nodes 1 and then
  // 0.
  for (uint32_t i = (n - 2) / 2 + 1; i-- > 0;) siftDown(i);
}

void FdsChoiceHeap::push(const FdsChoice& c) {
  items_.push(*accounting_, c);
  siftUp(items_.size - 1);
}

FdsChoice FdsChoiceHeap::popTop() {
  const FdsChoice top = items_[0];
  const uint32_t last = --items_.size;
  if (last > 0) {
    items_[0] = items_[last];
    siftDown(0);
  }
  return top;
}

FdsChoice FdsChoiceHeap::removeAt(uint32_t g) {
  const FdsChoice removed = items_[g];
  const uint32_t last = --items_.size;
  if (g < last) {
    const FdsChoice moved = items_[last];
    items_[g] = moved;
    // The last element goes up when it is lighter than the removed one, and down otherwise; on an
    // equal key it sifts down and stops at once.
    if (removed.key() > moved.key()) {
      siftUp(g);
    } else {
      siftDown(g);
    }
  }
  return removed;
}

void FdsChoiceHeap::shuffle(Random& random) {
  random.shuffle(items_.data, items_.size);
  heapify();
}

}  // namespace morvane::worker
