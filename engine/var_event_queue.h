#pragma once
// The ring of variables whose callbacks must run. A variable is in the ring at most once (its
// `InEventQueue` flag), so a capacity of one more than the number of variables never overflows
// and pushing needs no check. Draining runs each variable's chain; a callback that changes a
// variable, its own included, puts it back for a later turn.
#include <atomic>
#include <cstdint>

#include "engine/allocators.h"
#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct VarEvent {
  VarHeader* var;
  VarCallback* firstCallback;
};
static_assert(sizeof(VarEvent) == 16);

struct VarEventQueue {
  VarEvent* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t head = 0;
  uint32_t tail = 0;

  void init(AllocatorHeader& accounting);
  // Before the model is finished: doubles the ring once when it is smaller than the number of
  // variables plus one; queued entries are dropped.
  void reserveForVars(AllocatorHeader& accounting, uint32_t nbVars);
  // Sizes the ring exactly for `nbVars` variables; queued entries are dropped.
  void resizeForVars(AllocatorHeader& accounting, uint32_t nbVars);
  void release(AllocatorHeader& accounting);

  bool empty() const { return head == tail; }

  // Puts a variable that has callbacks and is not queued at the tail.
  void push(VarHeader* var, char* callbackBase) {
    buffer[tail] = {var, reinterpret_cast<VarCallback*>(callbackBase + var->firstCallback)};
    if (++tail == capacity) tail = 0;
    var->setFlags(FlagInEventQueue);
  }

  // Runs the chains of the queued variables until the ring is empty (0), the stop flag is seen
  // (2) or a callback fails (its nonzero result). The ring is empty on return.
  int dispatch(char* callbackBase, const std::atomic<uint8_t>& stopFlag);
  // Drops every queued entry, clearing the variables' `InEventQueue` flags.
  void clear();
};

}  // namespace morvane::worker
