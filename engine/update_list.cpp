/*
 * Allocates the worker's deduction lists in its constraint block and grows a full one by copying.
 * The copy carries over the header's `ok`, `reason` and `size` and the first `size` items into a
 * new list. The caller stores the returned pointer in place of the old one.
 */
#include "engine/update_list.h"

#include <cstring>

#include "engine/worker.h"

namespace morvane::worker {

UpdateListHeader* allocateUpdateList(uint32_t capacity, uint32_t itemSize) {
  Worker& w = thisWorker();
  uint32_t offset =
      w.constraintAllocator_.allocate(sizeof(UpdateListHeader) + uint64_t(capacity) * itemSize);
  auto* list = w.constraintAllocator_.at<UpdateListHeader>(offset);
  // A fresh list reports no failure and holds no items.
  list->ok = 1;
  list->reason = 0;
  list->capacity = capacity;
  list->size = 0;
  return list;
}

UpdateListHeader* copyUpdateListLarger(UpdateListHeader* list, uint32_t itemSize,
                                       uint32_t minCapacity) {
  // Example: capacity 8 and minCapacity 20 give 20; capacity 16 and minCapacity 20 give 32.
  const uint64_t doubled = uint64_t(list->capacity) * 2;
  UpdateListHeader* bigger =
      allocateUpdateList(uint32_t(doubled > minCapacity ? doubled : minCapacity), itemSize);
  bigger->ok = list->ok;
  bigger->reason = list->reason;
  bigger->size = list->size;
  std::memcpy(bigger + 1, list + 1, size_t(itemSize) * list->size);
  return bigger;
}

}  // namespace morvane::worker
