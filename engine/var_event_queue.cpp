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
  while (head != tail) {
    buffer[head].var->clearFlags(FlagInEventQueue);
    if (++head == capacity) head = 0;
  }
  head = tail = 0;
}

int VarEventQueue::dispatch(char* callbackBase, const std::atomic<uint8_t>& stopFlag) {
  while (head != tail) {
    VarEvent e = buffer[head];
    if (++head == capacity) head = 0;
    e.var->clearFlags(FlagInEventQueue);
    if (stopFlag.load(std::memory_order_relaxed)) {
      clear();
      return 2;
    }
    VarCallback* cb = e.firstCallback;
    for (;;) {
      if (cb->function) {
        int r = cb->function(cb, e.var);
        if (r) {
          clear();
          return r;
        }
      }
      if (cb->next == kNoCallback) break;
      cb = reinterpret_cast<VarCallback*>(callbackBase + cb->next);
    }
  }
  head = tail = 0;
  return 0;
}

}  // namespace morvane::worker
