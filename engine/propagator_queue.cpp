/*
 * Allocates and frees a ring's big-page buffer, sized from its registered propagators.
 */
#include "engine/propagator_queue.h"

namespace morvane::worker {

void PropagatorQueue::allocate(AllocatorHeader& accounting) {
  head = tail = 0;
  if (capacity == 0) return;
  // A spare slot: a full ring never lets tail catch head.
  capacity += 1;
  buffer = static_cast<QueuedPass*>(allocateBigPage(accounting, roundUp(uint64_t(capacity) * 16, 64)));
}

void PropagatorQueue::release(AllocatorHeader& accounting) {
  if (buffer) freeBigPage(accounting, buffer, roundUp(uint64_t(capacity) * 16, 64));
  buffer = nullptr;
  capacity = head = tail = 0;
}

}  // namespace morvane::worker
