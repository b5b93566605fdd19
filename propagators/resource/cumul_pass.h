#pragma once
// What the cumul passes share: the frame of a pass (the worker's `BoundUpdateList` taken with the
// pass's reason, scratch memory released on every path) and the direction of a sweep. Each pass is
// written once for the forward direction, which raises startMin values, and run again on the
// mirror image of the schedule (every time x read as -x), which lowers endMax values:
//
//   forward      startMin  startMax  endMin   | order by startMin  by startMax  by endMin  by endMax
//   mirrored     -endMax   -endMin   -startMax| order by -endMax   by -endMin   by -startMax ...
//
// so the mirrored startMin order is `tasksByEndMax_`, its endMin order `tasksByStartMax_`, and a
// raised mirrored startMin X is the bound endMax <= -X. Bounds of live intervals lie within
// ±715827882, so negating them never overflows.
#include <cstdint>

#include "engine/bound_update_list.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {

template <bool Mirror>
struct CumulView {
  // The orders holding the tasks by the view's startMin, startMax and endMin.
  static constexpr Resource::Order byStartMin = Mirror ? Resource::ByEndMax : Resource::ByStartMin;
  static constexpr Resource::Order byStartMax = Mirror ? Resource::ByEndMin : Resource::ByStartMax;
  static constexpr Resource::Order byEndMin = Mirror ? Resource::ByStartMax : Resource::ByEndMin;

  static int32_t startMin(const IntervalVar* v) { return Mirror ? -v->endMax : v->startMin; }
  static int32_t startMax(const IntervalVar* v) { return Mirror ? -v->endMin : v->startMax; }
  static int32_t endMin(const IntervalVar* v) { return Mirror ? -v->startMax : v->endMin; }
  static int32_t endMax(const IntervalVar* v) { return Mirror ? -v->startMin : v->endMax; }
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

class CumulDeductions {
public:
  explicit CumulDeductions(UpdateReason reason)
      : list_(BoundUpdateList::take(reason)), mark_(thisWorker().temporaryAllocator_.mark()) {}
  ~CumulDeductions() { thisWorker().temporaryAllocator_.release(mark_); }
  CumulDeductions(const CumulDeductions&) = delete;
  CumulDeductions& operator=(const CumulDeductions&) = delete;

  // Raises the view's startMin of `v` (reference `ref`) to x; false when that fails the pass (a
  // present interval whose startMax lies below x). An optional interval always gets its item:
  // the apply step makes it absent when the range empties.
  template <bool Mirror>
  [[nodiscard]] bool raise(const IntervalVar* v, VarRef ref, int32_t x) {
    if (v->isPresent() && CumulView<Mirror>::startMax(v) < x) return false;
    if constexpr (Mirror) {
      BoundUpdateList::push(list_, OpEndMax, untagged(ref), -x);
    } else {
      BoundUpdateList::push(list_, OpStartMin, untagged(ref), x);
    }
    return true;
  }

  template <class T>
  T* scratch(uint64_t n) {
    return static_cast<T*>(thisWorker().temporaryAllocator_.allocate(sizeof(T) * n));
  }

  PassResult fail() {
    list_->ok = 0;
    return done();
  }
  PassResult done() { return {BoundUpdateList::apply, list_}; }
  const BoundUpdateList* list() const { return list_; }

private:
  BoundUpdateList* list_;
  TemporaryMark mark_;
};

}  // namespace morvane::worker
