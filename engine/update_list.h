#pragma once
// What the worker's deduction lists share: a 12-byte header followed by `capacity` items of one
// type in the worker's constraint block. A pass takes the worker's list (leaving the member null)
// and the list's `apply` puts it back, so exactly one list of each kind exists between passes and
// the propagation loop allocates nothing; a pass that fills a list replaces it by a larger copy.
// `ok` 0 reports a failure found by the pass itself.
#include <cstdint>

#include "engine/var_header.h"

namespace morvane::worker {

struct UpdateListHeader {
  uint8_t ok;
  UpdateReason reason;
  uint32_t capacity;
  uint32_t size;
};
static_assert(sizeof(UpdateListHeader) == 12);

// An empty list with room for `capacity` items of `itemSize` bytes, in the constraint block.
UpdateListHeader* allocateUpdateList(uint32_t capacity, uint32_t itemSize);
// A copy of `list`, items included, with twice its capacity but at least `minCapacity` items.
UpdateListHeader* copyUpdateListLarger(UpdateListHeader* list, uint32_t itemSize,
                                       uint32_t minCapacity);

// Makes the worker's member `slot` hold a list of at least `List::kInitialCapacity` items, a
// larger copy of the one it holds when that one is smaller.
template <class List>
void reserveUpdateList(List*& slot) {
  if (!slot) {
    slot = List::make(List::kInitialCapacity);
  } else if (slot->capacity < List::kInitialCapacity) {
    slot = static_cast<List*>(
        copyUpdateListLarger(slot, sizeof(*slot->items()), List::kInitialCapacity));
  }
}

// Takes the list held in the worker's member `slot` for a pass with `reason`, emptied.
template <class List>
List* takeUpdateList(List*& slot, UpdateReason reason) {
  List* list = slot;
  slot = nullptr;
  list->ok = 1;
  list->reason = reason;
  list->size = 0;
  return list;
}

}  // namespace morvane::worker
