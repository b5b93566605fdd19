#pragma once
// The deductions of the noOverlap passes: start items raise a startMin, end items lower an endMax,
// and each item may also write a value into a payload word of a task callback record (second word
// for a start item, third for an end item), whether or not its bound moved. Taken from and put
// back into the worker exactly as `BoundUpdateList`.
#include <cstdint>

#include "engine/update_list.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntervalUpdate {
  // An interval's `VarRef`; nonzero tag bits make a start item, zero an end item.
  VarRef var;
  int32_t bound;
  // Offset of a `VarCallback` in the callback block.
  uint32_t callback;
  // Written into the callback record unless -1.
  int32_t value;
};
static_assert(sizeof(IntervalUpdate) == 16);

struct IntervalUpdateList : UpdateListHeader {
  static constexpr uint32_t kInitialCapacity = 128;

  IntervalUpdate* items() { return reinterpret_cast<IntervalUpdate*>(this + 1); }

  static IntervalUpdateList* make(uint32_t capacity);
  static IntervalUpdateList* take(UpdateReason reason);
  static void push(IntervalUpdateList*& list, VarRef var, int32_t bound, uint32_t callback, int32_t value) {
    if (list->size == list->capacity) grow(list);
    list->items()[list->size++] = {var, bound, callback, value};
  }
  static void grow(IntervalUpdateList*& list);
  static bool apply(void* list);
};
static_assert(sizeof(IntervalUpdateList) == 12);

}  // namespace morvane::worker
