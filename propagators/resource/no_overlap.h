#pragma once
// noOverlap: the present intervals of a sequence do not overlap (with transition times, an
// interval of type a followed by one of type b leaves at least the matrix's time between them).
//
// Without transition times every task interval carries a `NoOverlapCallbackData`. The callback
// keeps the task after its recorded predecessor and before its recorded successor (links written,
// trailed, by the passes' deductions; they name present intervals only), dirties the resource's
// orders and queues the enabled passes, each at most once per queue:
//   queue 0  timetable (compulsory parts)                  `dirty_` 0x80
//   queue 3  detectable precedences (horizon variant when  `passes_` 0x01
//            the timetable is off)
//   queue 2  not-first/not-last                            `passes_` 0x02
//   queue 1  edge finding                                  `passes_` 0x04
// A pass writes its deductions into the worker's `IntervalUpdateList` (not-first/not-last, whose
// bounds carry no link, into the `BoundUpdateList`) and changes nothing itself; a task absent
// before its callback runs queues nothing.
//
// With transition times each task that can still meet another gets a record of its partners with
// both gaps, and its callback queues that record's filter in queue 0 (transitions.cpp). Gaps are
// any 32-bit integers, so every sum with them is taken in 64 bits and clamped to 32 bits when it
// becomes a bound.
//
// Callbacks return 1 when a present interval cannot be placed; bounds changed before that stay
// until the backtrack. Posting throws `mrv_bad_alloc` when memory runs out.
#include <cstddef>
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/propagator_queue.h"
#include "engine/var_header.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {

struct BoundUpdateList;
struct IntervalUpdateList;

struct NoOverlapCallbackData {
  CallbackFn function;
  uint32_t next;
  uint32_t task;
  // A present interval that must end before this task starts, or kNoVar.
  VarRef predecessor;
  // A present interval that must start after this task ends, or kNoVar.
  VarRef successor;
  Resource* resource;
  // `passes_` & 7 at posting.
  uint8_t passes;
};
// `IntervalUpdateList::apply` writes links into payload words 1 and 2.
static_assert(offsetof(NoOverlapCallbackData, predecessor) == VarCallback::kHeaderSize + 4);
static_assert(offsetof(NoOverlapCallbackData, successor) == VarCallback::kHeaderSize + 8);

// One partner of a task with transition times: the gap when `other` precedes the task, and the gap
// when the task precedes `other`.
struct TransitionEntry {
  VarRef other;
  int32_t gapBefore;
  int32_t gapAfter;
};

// The partners of one task with transition times; entries past `liveCount` were removed (the
// count is trailed, once per stamp).
struct TransitionTaskRecord {
  Propagator header;
  uint64_t saveStamp;
  uint32_t liveCount;
  VarRef interval;

  TransitionEntry* entries() { return reinterpret_cast<TransitionEntry*>(this + 1); }
};
static_assert(sizeof(TransitionTaskRecord) == 24);

// The callback of a task with transition times; the record's address is split in two words to
// keep the callback record 4-aligned.
struct TransitionCallbackData {
  CallbackFn function;
  uint32_t next;
  uint32_t recordLow;
  uint32_t recordHigh;

  TransitionTaskRecord* record() const {
    return reinterpret_cast<TransitionTaskRecord*>(uintptr_t(recordLow) | uintptr_t(recordHigh) << 32);
  }
};

struct NoOverlap {
  // Posts on a sequence resource; with a matrix, the transition-time filtering instead. False when
  // nothing was posted (a matrix over fewer than two live tasks): such a resource orders nothing.
  static bool post(Resource* resource, TransitionMatrix* transitions);
  static bool postWithoutTransitions(Resource* resource);
  static bool postTransitions(Resource* resource, TransitionMatrix* transitions);

  static int32_t onTaskEvent(VarCallback* record, VarHeader* var);
  static int32_t onTaskEventTimetable(VarCallback* record, VarHeader* var);
  static int32_t onTaskEventCompulsory(VarCallback* record, VarHeader* var);
  static int32_t onTransitionEvent(VarCallback* record, VarHeader* var);

  static PassResult timetablePass(Propagator* resource);
  static PassResult detectablePrecedencesPass(Propagator* resource);
  static PassResult detectablePrecedencesHorizonPass(Propagator* resource);
  static PassResult notFirstNotLastPass(Propagator* resource);
  static PassResult edgeFindingPass(Propagator* resource);
};

// The queue-0 pass of a task with transition times.
PassResult propagateNoOverlapTransitions(Propagator* record);
void filterNoOverlapTransitions(TransitionTaskRecord* record, BoundUpdateList*& list);

}  // namespace morvane::worker
