#pragma once
// The list through which the master sums a worker's memory while the worker runs: every
// allocator's `AllocatorHeader` is linked here. The links change only under the list's mutex,
// which lives here rather than beside the headers so that the engine files that only allocate do
// not compile the thread library's headers.
#include <cstdint>
#include <mutex>

#include "engine/allocators.h"

namespace morvane::worker {

// The head of a worker's allocator list with the mutex that guards its links.
struct AllocatorList {
  AllocatorHeader* first = nullptr;
  std::mutex mutex;

  // Pushes `header` at the front under the mutex.
  void push(AllocatorHeader* header);
  // Joins the neighbours of `header` (or moves the head) under the mutex.
  void unlink(AllocatorHeader* header);
  // Sum of `bytesInUse` over the list, taken under the mutex.
  uint64_t memoryInUse();
  // Clears the links of every header (used when the worker is destroyed).
  void detachAll();
};

}  // namespace morvane::worker
