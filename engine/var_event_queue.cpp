/*
 * Allocates and sizes the event ring in accounted big pages, at 16 bytes per entry rounded up to
 * 64. It also keeps the variables' `InEventQueue` flags in step with the ring's contents when the
 * ring is drained and after an undo.
 */
#include "engine/var_event_queue.h"

namespace morvane::worker {

namespace {

VarEvent* newRing(AllocatorHeader& accounting, uint32_t capacity) {
  return static_cast<VarEvent*>(allocateBigPage(accounting, roundUp(uint64_t(capacity) * 16, 64)));
}

}  // namespace

void VarEventQueue::init(AllocatorHeader& accounting) {
  buffer = newRing(accounting, 32);
  capacity = 32;
  head = tail = 0;
}

void VarEventQueue::reserveForVars(AllocatorHeader& accounting, uint32_t nbVars) {
  uint64_t needed = uint64_t(nbVars) + 1;
  if (capacity >= needed) return;
  // Example: capacity 32 and 100 variables need 101 slots, so the new capacity goes to 64 and then
  // 128.
  uint64_t fresh = capacity ? uint64_t(capacity) * 2 : 32;
  while (fresh < needed) fresh *= 2;
  release(accounting);
  buffer = newRing(accounting, uint32_t(fresh));
  capacity = uint32_t(fresh);
}

void VarEventQueue::resizeForVars(AllocatorHeader& accounting, uint32_t nbVars) {
  release(accounting);
  buffer = newRing(accounting, nbVars + 1);
  capacity = nbVars + 1;
}

void VarEventQueue::release(AllocatorHeader& accounting) {
  if (buffer) freeBigPage(accounting, buffer, roundUp(uint64_t(capacity) * 16, 64));
  buffer = nullptr;
  capacity = head = tail = 0;
}

void VarEventQueue::clear() {
  while (head != tail) pop();
  // Each pop above cleared one flag, and the indices restart at slot 0.
  head = tail = 0;
}

void VarEventQueue::markQueued() {
  // Walks from head to tail, wrapping from the last slot to slot 0.
  for (uint32_t i = head; i != tail; i = i + 1 == capacity ? 0 : i + 1) {
    buffer[i].var->setFlags(FlagInEventQueue);
  }
}

}  // namespace morvane::worker
