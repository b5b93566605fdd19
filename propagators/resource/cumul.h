#pragma once
// A cumulative function of pulses under a capacity: at every time, the heights of the present
// tasks running then add up to at most `capacity_`. Each task is an interval with a height that is
// a constant or an integer variable (its minimum read as the height, 0 while the variable is not
// present; an absent height removes the task). A task of length 0 uses no capacity.
//
// The first cumulLe posts the propagation (`postCapacity`); a later, smaller one only lowers
// `capacity_`, which the passes read when they run, while the choices made at posting (which
// timetable variant, which passes, the queue reservations) stay. Every task interval and height
// variable carries a `CumulCallbackData`; the callback only dirties the resource's orders and
// queues the enabled passes, each at most once per queue and stamp:
//   queue 0  timetable, discrete variant (capacity <= DiscreteLowCapacityLimit)  `passes_` 0x10
//            or general variant (capacity above the limit)                       `passes_` 0x08
//   queue 1  disjunctive pass (level 3, capacity < 2 × the largest height)      `passes_` 0x40
//   queue 3  energy pass (levels 2 and 3)                                        `passes_` 0x20
// The energy pass queues itself again after a run that deduced anything.
//
// A start callback limits the height variables to the capacity once the whole model is posted
// (`limitHeights`), on present tasks whose length is positive only: a task that may have length 0
// may have any height. Where the presence or a positive length is still open it leaves a one-shot
// `HeightLimitData` on the height and on the interval, each copy disabling itself (trailed) once
// settled (a length that can only be 0 settles it too).
//
// Passes write their deductions into the worker's `BoundUpdateList` and change nothing
// themselves; a failure clears the list's ok byte. Posting throws `mrv_bad_alloc` when memory runs
// out.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/propagator_queue.h"
#include "engine/var_header.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {

// Cumul bits of `Resource::passes_`.
enum CumulPassFlags : uint8_t {
  PassCumulTimetable = 0x08,
  PassCumulTimetableDiscrete = 0x10,
  PassCumulEnergy = 0x20,
  PassCumulDisjunctive = 0x40,
};

struct CumulCallbackData {
  CallbackFn function;
  uint32_t next;
  // The task index in the copy on the interval, -1 in the copy on the height variable.
  uint32_t task;
  Resource* resource;
  uint8_t energyEnabled;
  uint8_t disjunctiveEnabled;
};

// The one-shot callback that keeps a height variable within the capacity once its task's presence
// is known.
struct HeightLimitData {
  CallbackFn function;
  uint32_t next;
  VarRef interval;
  VarRef height;
  // `capacity_` when the record was built.
  int32_t capacity;
};

struct Cumul {
  // Lowers the capacity to c (not trailed: it runs while the model is loaded); the first call
  // posts the propagation.
  static void postCapacity(Resource* resource, int32_t c);
  static void post(Resource* resource);

  static int32_t onTaskEvent(VarCallback* record, VarHeader* var);
  static int32_t onTaskEventDiscrete(VarCallback* record, VarHeader* var);
  // Start callback: false when a present task's present height cannot fit under the capacity.
  static bool limitHeights(void* resource, void* data);
  static int32_t onHeightLimit(VarCallback* record, VarHeader* var);

  static PassResult timetablePass(Propagator* resource);
  static PassResult timetableDiscretePass(Propagator* resource);
  static PassResult disjunctivePass(Propagator* resource);
  static PassResult energyPass(Propagator* resource);
};

}  // namespace morvane::worker
