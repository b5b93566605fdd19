#pragma once
// The four priority rings of queued propagator passes, 0 the highest. A propagator record starts
// with a `Propagator` word whose bits 0 to 3 say it is queued in ring 0 to 3: set when it is pushed,
// cleared when its entry leaves the ring (run or dropped), never trailed and independent of the
// stamp. A propagator is thus in each ring at most once and a ring of one more than the registered
// propagators never overflows (debug builds assert it).
//
// A pass changes no variable itself: it returns its deductions as a `PassResult` {apply, argument}
// that the propagation loop applies at once; apply returns false on failure.
#include <cassert>
#include <cstdint>

#include "engine/allocators.h"

namespace morvane::worker {

struct Propagator {
  uint64_t queued;
};

struct PassResult {
  bool (*apply)(void* argument);
  void* argument;
};

using PassFn = PassResult (*)(Propagator* propagator);

// The rings by priority. The propagation loop always runs the first non-empty ring, so a pass is
// queued by its cost and strength: cheap linear sweeps first (timetables, transition times), the
// costlier passes that often prune after them, and the ones that rarely add anything last.
enum QueuePriority : unsigned {
  QueueHighest = 0,  // timetables, transition times
  QueueHigh = 1,     // edge finding, the cumul disjunctive pass
  QueueLow = 2,      // not-first/not-last
  QueueLowest = 3,   // detectable precedences, the cumul energy pass
};

struct QueuedPass {
  Propagator* propagator;
  PassFn pass;
};
static_assert(sizeof(QueuedPass) == 16);

struct PropagatorQueue {
  static constexpr unsigned kCount = 4;

  QueuedPass* buffer = nullptr;
  // Before the model is finished: the number of propagators registered for this ring.
  uint32_t capacity = 0;
  uint32_t head = 0;
  uint32_t tail = 0;

  // Posting code registers every propagator that may be queued here before the model is finished.
  void registerPropagator() { ++capacity; }
  // Makes the ring for the registered count (none when nothing registered).
  void allocate(AllocatorHeader& accounting);
  void release(AllocatorHeader& accounting);

  bool empty() const { return head == tail; }
  void push(Propagator* p, PassFn f) {
    buffer[tail] = {p, f};
    if (++tail == capacity) tail = 0;
    assert(tail != head && "a propagator ring overflowed");
  }
  QueuedPass pop() {
    QueuedPass e = buffer[head];
    if (++head == capacity) head = 0;
    return e;
  }
};

}  // namespace morvane::worker
