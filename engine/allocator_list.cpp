/*
 * Keeps a mutex-guarded, doubly linked list of allocator headers. push and unlink change the
 * links, memoryInUse sums the counts, and detachAll empties the list while leaving the headers
 * usable.
 */
#include "engine/allocator_list.h"

namespace morvane::worker {

void AllocatorList::push(AllocatorHeader* header) {
  std::lock_guard<std::mutex> lock(mutex);
  header->prev = nullptr;
  header->next = first;
  if (first) first->prev = header;
  first = header;
}

void AllocatorList::unlink(AllocatorHeader* header) {
  std::lock_guard<std::mutex> lock(mutex);
  if (header->prev) {
    header->prev->next = header->next;
  } else if (first == header) {
    first = header->next;
  }
  if (header->next) header->next->prev = header->prev;
  // Clearing the links turns a second unlink of the same header into a no-op.
  header->next = header->prev = nullptr;
}

uint64_t AllocatorList::memoryInUse() {
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t sum = 0;
  // Each count is a relaxed read, so the sum may lag the owning thread's writes.
  for (AllocatorHeader* h = first; h; h = h->next) sum += h->used();
  return sum;
}

void AllocatorList::detachAll() {
  std::lock_guard<std::mutex> lock(mutex);
  AllocatorHeader* h = first;
  while (h) {
    AllocatorHeader* next = h->next;
    // Clearing each header's links makes a later unlink by its allocator change nothing.
    h->next = h->prev = nullptr;
    h = next;
  }
  first = nullptr;
}

}  // namespace morvane::worker
