#pragma once
// The tasks of a resource seen forward or mirrored. A resource pass is written once for the
// forward direction, where it raises startMin values, and run again on the mirror image of the
// schedule (every time x read as -x), where the same deductions lower endMax values:
//
//   forward      startMin  startMax  endMin    endMax    | orders  by startMin  by startMax  by endMin  by endMax
//   mirrored     -endMax   -endMin   -startMax -startMin |         by endMax    by endMin    by startMax by startMin
//
// so the mirrored startMin order is `tasksByEndMax_`, its endMin order `tasksByStartMax_`, and a
// raised mirrored startMin X is the bound endMax <= -X. Every array keeps its tasks in increasing
// key order and the keys of the startMax and endMax arrays are the negated bounds, so each view
// order reads its array from the front. Bounds of live intervals lie within ±kTimeMax (an absent
// interval's empty bounds just beyond), so negating them never overflows; lengths are the same in
// both directions. Sums of a time and a length belong in 64 bits.
#include <cstdint>

#include "engine/interval_var.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {

template <bool Mirror>
struct TaskView {
  // The orders holding the tasks by the view's startMin, startMax, endMin and endMax.
  static constexpr Resource::Order byStartMin = Mirror ? Resource::ByEndMax : Resource::ByStartMin;
  static constexpr Resource::Order byStartMax = Mirror ? Resource::ByEndMin : Resource::ByStartMax;
  static constexpr Resource::Order byEndMin = Mirror ? Resource::ByStartMax : Resource::ByEndMin;
  static constexpr Resource::Order byEndMax = Mirror ? Resource::ByStartMin : Resource::ByEndMax;

  static int32_t startMin(const IntervalVar* v) { return Mirror ? -v->endMax : v->startMin; }
  static int32_t startMax(const IntervalVar* v) { return Mirror ? -v->endMin : v->startMax; }
  static int32_t endMin(const IntervalVar* v) { return Mirror ? -v->startMax : v->endMin; }
  static int32_t endMax(const IntervalVar* v) { return Mirror ? -v->startMin : v->endMax; }

  // Task index -> position in the view's startMin order (after `cleanStartMinPositions`).
  static const uint32_t* startMinPositions(const Resource* r) {
    return Mirror ? r->endMaxPositions_ : r->startMinPositions_;
  }
};

// Refreshes (and sorts) order k of the resource when its dirty bits say so.
inline void cleanOrder(Resource* r, Resource::Order k) {
  switch (k) {
    case Resource::ByStartMin:
      r->cleanTasks();
      break;
    case Resource::ByStartMax:
      if (r->dirty_ & DirtyStartMax) r->refreshByStartMax();
      break;
    case Resource::ByEndMin:
      if (r->dirty_ & DirtyEndMin) r->refreshByEndMin();
      break;
    case Resource::ByEndMax:
      if (r->dirty_ & DirtyEndMax) r->refreshByEndMax();
      break;
  }
}

// Rebuilds the positions of the view's startMin order when dirty (the order itself is refreshed
// on the way).
template <bool Mirror>
void cleanStartMinPositions(Resource* r) {
  if (Mirror ? (r->dirty_ & DirtyEndMaxPositions) : (r->dirty_ & DirtyStartMinPositions)) {
    if constexpr (Mirror) {
      r->indexByEndMax();
    } else {
      r->indexByStartMin();
    }
  }
}

}  // namespace morvane::worker
