#pragma once
// The engine-side state of a resource whose tasks are intervals: a noOverlap sequence (each task
// may carry a transition type) or a cumulative function of pulses (each task carries a height,
// constant or an integer variable, under a capacity). Posting subscribes task callbacks through
// it; every resource pass reads its task orders.
//
// The same tasks are kept in four arrays, each sorted lazily by one bound (startMin, -startMax,
// endMin, -endMax): a task event only raises dirty bits (0x7f), and a pass refreshes and re-sorts
// just the orders it reads. Tasks that became absent, or that ended at or before `horizon_` with a
// fixed height, are dropped by swapping them behind a trailed live count, so an undo restores them
// in whatever slots they were left; the next event dirties every order, which is therefore
// refreshed before it is read again. `dirty_`, the array orders and the ends of the compulsory-part
// list are not trailed; `liveCounts_`, `horizon_` and `compulsoryBegin_` are.
//
// noOverlap also keeps its compulsory parts (present tasks with startMax < endMin) in an area of
// 2n entries: [area, compulsoryBegin_) are parts that ended before the horizon, [compulsoryBegin_,
// end) the live list, sorted by (start, VarRef) after a refresh. A task callback appends a part
// the first time its task has one; the callback switch that goes with it is trailed, so after an
// undo the task appends itself again and the refresh drops stale and duplicate entries. A refresh
// leaves at most one entry per task and a task appends at most once per stamp, so the area is
// never exceeded.
//
// Everything lives in the worker's constraint block, allocated once at creation; nothing is
// allocated afterwards.
#include <cstdint>

#include "engine/propagator_queue.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

struct ResourceTask {
  // The sort key of the array holding this copy, written by that array's refresh.
  int32_t key;
  uint32_t index;
  // Pulse cumul: the height (constant, or the height variable's min, 0 while it is not present);
  // noOverlap: the transition type.
  int32_t heightOrType;
  // The interval's `VarRef` | kTaskHeightFixed | the presence bits at the last refresh.
  uint32_t intervalWord;
  // The height variable's `VarRef`, or kNoHeightVar.
  uint32_t heightVar;

  bool saysPresent() const { return (intervalWord & FlagPresent) != 0; }
};
static_assert(sizeof(ResourceTask) == 20);

inline constexpr uint32_t kTaskHeightFixed = 4;
inline constexpr uint32_t kNoHeightVar = 0xFFFFFFFF;

struct CompulsoryPart {
  VarRef var;
  int32_t start;  // the task's startMax
  int32_t end;    // the task's endMin
  uint32_t task;

  // Entries sort by start, ties by `VarRef`.
  int64_t orderKey() const { return int64_t(uint64_t(int64_t(start)) << 32 | var); }
};
static_assert(sizeof(CompulsoryPart) == 16);

// Bits of `Resource::dirty_`.
enum ResourceDirtyFlags : uint8_t {
  DirtyStartMinRefresh = 0x01,
  DirtyStartMinSort = 0x02,
  DirtyStartMax = 0x04,
  DirtyEndMin = 0x08,
  DirtyEndMax = 0x10,
  DirtyStartMinPositions = 0x20,
  DirtyEndMaxPositions = 0x40,
  // noOverlap only: the timetable pass is on; set at posting, never cleared.
  TimetableOn = 0x80,
};
inline constexpr uint8_t kDirtyAll = 0x7f;

// Bits of `Resource::passes_`; 0x08 to 0x40 belong to the pulse cumul.
enum ResourcePassFlags : uint8_t {
  PassDetectablePrecedences = 0x01,
  PassNotFirstNotLast = 0x02,
  PassEdgeFinding = 0x04,
};

// Transition times between types: a header {t × t, t}, then t × t entries {time for a followed by
// b, time for b followed by a} at entry a × t + b. Times are any 32-bit integers: sums with them
// are taken in 64 bits.
struct TransitionMatrix {
  uint32_t count;
  int32_t types;

  const int32_t* entry(int32_t a, int32_t b) const {
    return reinterpret_cast<const int32_t*>(this + 1) + 2 * (int64_t(a) * types + b);
  }
  // The time needed between an interval of type a and a following interval of type b.
  int32_t after(int32_t a, int32_t b) const { return entry(a, b)[0]; }
};
static_assert(sizeof(TransitionMatrix) == 8);

struct Resource {
  // Orders of the four task arrays, as indices of `liveCounts_`.
  enum Order : unsigned { ByStartMin = 0, ByStartMax = 1, ByEndMin = 2, ByEndMax = 3 };

  Propagator header;
  uint32_t taskCount_;
  int32_t capacity_;
  int32_t horizon_;
  uint64_t compulsoryBeginStamp_;
  CompulsoryPart* compulsoryBegin_;
  CompulsoryPart* compulsoryEnd_;
  CompulsoryPart* compulsoryAppend_;
  uint64_t compulsoryAppendStamp_;
  CompulsoryPart* compulsoryArea_;
  ResourceTask* tasksByStartMin_;
  ResourceTask* tasksByStartMax_;
  ResourceTask* tasksByEndMin_;
  ResourceTask* tasksByEndMax_;
  uint32_t* startMinPositions_;
  uint32_t* endMaxPositions_;
  uint32_t* callbackOffsets_;
  uint32_t liveCounts_[4];
  uint8_t dirty_;
  uint8_t passes_;
  TransitionMatrix* transitions_;

  // The fields and arrays of a resource of n tasks, tasks not written.
  void init(uint32_t n);
  void initSequence(IntervalVar* const* intervals, uint32_t n, const int32_t* types, uint32_t typeCount);
  void initPulses(IntervalVar* const* intervals, uint32_t n, const int32_t* heights,
                  IntVar* const* heightVars);

  ResourceTask* tasks(Order k) const {
    return k == ByStartMin ? tasksByStartMin_
                           : (k == ByStartMax ? tasksByStartMax_ : (k == ByEndMin ? tasksByEndMin_ : tasksByEndMax_));
  }

  // Rebuild one order; callers test the order's dirty bit first.
  void refreshTasks();
  void refreshByStartMax();
  void refreshByEndMin();
  void refreshByEndMax();
  void sortTasks();
  void indexByStartMin();
  void indexByEndMax();
  // The main array refreshed and sorted, when dirty.
  void cleanTasks() {
    if (dirty_ & DirtyStartMinRefresh) refreshTasks();
    if (dirty_ & DirtyStartMinSort) sortTasks();
  }

  // Moves the horizon to the end of the fixed prefix of the (clean, sorted) main array.
  void updateHorizon();
  // Sets the horizon (trailed) and dirties every order; nothing when unchanged.
  void setHorizon(int32_t h);

  void appendCompulsoryPart(const IntervalVar* interval, uint32_t task);
  void refreshCompulsoryParts();

  // Attaches a copy of the VarCallback record to every live task's interval (the task index in its
  // first payload word, its offset kept in `callbackOffsets_`) and an unchanged copy to its height
  // variable.
  void subscribe(const void* record, uint32_t size);

private:
  template <Order K>
  bool refreshArray();
};

// A resource of the intervals of a sequence; `types` holds one type per interval when typeCount is
// not 0 (else each task's type is its index).
Resource* createSequenceResource(IntervalVar* const* intervals, uint32_t n, const int32_t* types,
                                 uint32_t typeCount);
// A resource of pulses: task i has height heights[i], or heightVars[i] when that is not null.
Resource* createPulseResource(IntervalVar* const* intervals, uint32_t n, const int32_t* heights,
                              IntVar* const* heightVars);
// The matrix of `t` types from a model matrix given row by row (values[a × t + b]: a followed by b).
TransitionMatrix* makeTransitionMatrix(int32_t t, const int32_t* values);

}  // namespace morvane::worker
