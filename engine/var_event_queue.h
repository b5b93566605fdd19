#pragma once
// The ring of variables whose callbacks must run. A variable is in the ring at most once: its
// `InEventQueue` flag is set by `push` and cleared when the entry leaves the ring, whatever the
// stamp does meanwhile, so a capacity of one more than the number of variables never overflows and
// pushing needs no check (debug builds assert both). The worker drains the ring by running each
// variable's chain; a callback that changes a variable, its own included, puts it back for a
// later turn.
#include <cassert>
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
    assert(!var->has(FlagInEventQueue) && "a variable queued twice");
    append(var, callbackBase);
    var->setFlags(FlagInEventQueue);
  }
  // The same for a caller that sets the flag itself, in a store it makes anyway.
  void append(VarHeader* var, char* callbackBase) {
    buffer[tail] = {var, reinterpret_cast<VarCallback*>(callbackBase + var->firstCallback)};
    if (++tail == capacity) tail = 0;
    assert(tail != head && "the event ring overflowed");
  }
  // Takes the entry at the head, clearing its variable's flag.
  VarEvent pop() {
    VarEvent e = buffer[head];
    if (++head == capacity) head = 0;
    e.var->clearFlags(FlagInEventQueue);
    return e;
  }

  // Drops every queued entry, clearing the variables' `InEventQueue` flags.
  void clear();
  // Sets the flag of every queued variable again, after an undo wrote back saved header words
  // (which never carry the flag).
  void markQueued();
};

}  // namespace morvane::worker
