#pragma once
// The deductions of one resource pass, applied at once by the propagation loop. A pass takes the
// worker's list (leaving the member null), resets it, appends items and returns it with
// `BoundUpdateList::apply`, which puts it back: exactly one list exists between passes, so the
// loop allocates nothing. A pass that fills the list replaces it by a larger copy in the
// constraint block. Items on an absent variable are skipped, except presence requirements, which
// fail; a bound that crosses its opposite bound fails a present variable and makes an optional one
// absent. `ok` 0 reports a failure found by the pass itself.
#include <cstdint>

#include "engine/update_list.h"
#include "engine/var_header.h"

namespace morvane::worker {

enum BoundUpdateOp : uint32_t {
  OpStartMin = 0,
  OpStartMax = 1,
  OpEndMin = 2,
  OpEndMax = 3,
  OpLengthMin = 4,
  OpLengthMax = 5,
  OpIntervalPresent = 6,
  OpIntMin = 7,
  OpIntMax = 8,
  OpIntPresent = 9,
};

struct BoundUpdate {
  uint32_t op;
  VarRef var;
  int32_t value;
};
static_assert(sizeof(BoundUpdate) == 12);

struct BoundUpdateList : UpdateListHeader {
  static constexpr uint32_t kInitialCapacity = 128;

  BoundUpdate* items() { return reinterpret_cast<BoundUpdate*>(this + 1); }

  // Makes an empty list of `capacity` items in the worker's constraint block.
  static BoundUpdateList* make(uint32_t capacity);
  // Takes the worker's list for a pass with `reason`, leaving the member null.
  static BoundUpdateList* take(UpdateReason reason);
  // Appends an item, replacing `list` by a copy of twice the capacity when it is full.
  static void push(BoundUpdateList*& list, uint32_t op, VarRef var, int32_t value) {
    if (list->size == list->capacity) grow(list);
    list->items()[list->size++] = {op, var, value};
  }
  static void grow(BoundUpdateList*& list);
  // Applies the items in order and puts the list back; false on failure.
  static bool apply(void* list);
};
static_assert(sizeof(BoundUpdateList) == 12);

}  // namespace morvane::worker
