#pragma once
// The open choices of FDS: a binary min-heap on `FdsChoice::key()` (rating0 + rating1 in single
// precision, a NaN sum ordering as +infinity, so that the order stays a total preorder).
//
// Every comparison is strict: equal keys never swap. Which of two tied choices comes first thus
// depends only on the order of pushes, pops and shuffles, which the worker's seed fixes, and a
// search replays exactly. The array is one of the worker's accounted arrays (it throws
// `mrv_bad_alloc` when memory is exhausted), freed by `release`.
//
// Filling the heap in bulk goes through `append` (no order kept) and one `heapify`; every other
// change keeps the heap order.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "search/fds_choice.h"

namespace morvane::worker {

class FdsChoiceHeap {
public:
  explicit FdsChoiceHeap(AllocatorHeader& accounting) : accounting_(&accounting) {}

  uint32_t size() const { return items_.size; }
  uint32_t capacity() const { return items_.capacity; }
  // Element i of the array (the top is 0). Changing a key through it breaks the order: the
  // caller heapifies afterwards.
  FdsChoice& operator[](uint32_t i) { return items_[i]; }
  const FdsChoice& operator[](uint32_t i) const { return items_[i]; }
  // The array itself, for sizing it outside the search steps.
  AccountedArray<FdsChoice>& array() { return items_; }

  void clear() { items_.size = 0; }
  void release() { items_.release(*accounting_); }

  // Adds `c` at the end without ordering it: a bulk fill ends with `heapify`.
  void append(const FdsChoice& c) { items_.push(*accounting_, c); }
  void push(const FdsChoice& c);
  // Removes and returns the choice of the lowest key; the heap is not empty.
  FdsChoice popTop();
  // Removes and returns element g, moving the last element into its place.
  FdsChoice removeAt(uint32_t g);
  void heapify();
  // A random order before the heap is rebuilt: ties then fall by the draw.
  void shuffle(Random& random);
  // Removes every choice for which `drop` holds, handing it to `onDropped`, each hole filled by
  // the last element, then restores the order.
  template <typename Drop, typename OnDropped>
  void removeIf(Drop drop, OnDropped onDropped) {
    bool removed = false;
    uint32_t i = 0;
    while (i < items_.size) {
      if (!drop(items_[i])) {
        ++i;
        continue;
      }
      onDropped(items_[i]);
      items_[i] = items_[--items_.size];
      removed = true;
    }
    if (removed) heapify();
  }

private:
  void siftUp(uint32_t i);
  void siftDown(uint32_t i);

  AccountedArray<FdsChoice> items_;
  AllocatorHeader* accounting_;
};

}  // namespace morvane::worker
