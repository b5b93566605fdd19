/*
 * Posts the cumulative resource propagator and caps task heights at the capacity. `post` chooses
 * the timetable, disjunctive and energy passes from the propagation level and the capacity, then
 * subscribes a task callback. That callback marks the resource dirty and enqueues the chosen
 * passes. A start callback caps heights once: it settles a task at once when presence and length
 * allow, and otherwise attaches `onHeightLimit` to both the height and the interval until they are
 * settled.
 */
#include "base/limits.h"
#include "propagators/resource/cumul.h"

#include "engine/bound_update_list.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

// Height limits are counted as changes of propagation, like the timetable's.
constexpr UpdateReason kReasonHeightLimit = kReasonTimetable;

template <PassFn Timetable>
int32_t onCumulTask(VarCallback* record, VarHeader* var) {
  const auto* r = reinterpret_cast<const CumulCallbackData*>(record);
  Resource* resource = r->resource;
  // Every task event marks the whole resource dirty, including an event that makes the task
  // absent.
  resource->dirty_ |= kDirtyAll;
  if (var->isAbsent()) return 0;
  Propagator* p = &resource->header;
  enqueuePropagator(p, Timetable, QueueHighest);
  // The disjunctive and energy passes are enqueued only when their flags were set at post time.
  if (r->disjunctiveEnabled) enqueuePropagator(p, Cumul::disjunctivePass, QueueHigh);
  if (r->energyEnabled) enqueuePropagator(p, Cumul::energyPass, QueueLowest);
  return 0;
}

void lowerHeightMax(IntVar* h, int32_t c) {
  h->saveAndEnqueue();
  h->max = c;
  h->countChange(kReasonHeightLimit);
}

void makeAbsent(IntVar* h) {
  h->assignAbsent();
  h->countChange(kReasonHeightLimit);
}

void makeAbsent(IntervalVar* x) {
  x->assignAbsent();
  x->countChange(kReasonHeightLimit);
}

}  // namespace

void Cumul::postCapacity(Resource* r, int32_t c) {
  // The capacity only decreases. kInt32Max means the propagator has not been posted yet, so the
  // first tightening posts it and later ones only lower the capacity.
  if (c >= r->capacity_) return;
  const bool first = r->capacity_ == kInt32Max;
  r->capacity_ = c;
  if (first) post(r);
}

void Cumul::post(Resource* r) {
  Worker& w = thisWorker();
  const uint32_t level = w.params_.cumulPropagationLevel;
  if (level > 1) {
    w.propagatorQueues_[QueueLowest].registerPropagator();
    r->passes_ |= PassCumulEnergy;
  }
  // The disjunctive pass is used only at levels above 2.
  if (level > 1 && level != 2) {
    if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
    int32_t largest = 0;
    for (uint32_t p = 0; p < r->liveCounts_[Resource::ByStartMin]; ++p) {
      largest = max32(largest, r->tasksByStartMin_[p].heightOrType);
    }
    // The check asks whether two tasks of the largest height cannot run together. Example:
    // capacity 7 and largest height 4 give 7 < 8, so the pass is registered; the 64-bit arithmetic
    // keeps the doubling from overflowing.
    if (int64_t(r->capacity_) < 2 * int64_t(largest)) {
      w.propagatorQueues_[QueueHigh].registerPropagator();
      r->passes_ |= PassCumulDisjunctive;
    }
  }
  addStartCallback(r, nullptr, limitHeights);
  CallbackFn onEvent;
  // The discrete timetable is used when the capacity is at or below `discreteLowCapacityLimit`.
  if (w.params_.discreteLowCapacityLimit < r->capacity_) {
    r->passes_ |= PassCumulTimetable;
    onEvent = onTaskEvent;
  } else {
    r->passes_ |= PassCumulTimetableDiscrete;
    onEvent = onTaskEventDiscrete;
  }
  CumulCallbackData data{onEvent,
                         kNoCallback,
                         kNoCallback,
                         r,
                         uint8_t((r->passes_ & PassCumulEnergy) != 0),
                         uint8_t((r->passes_ & PassCumulDisjunctive) != 0)};
  r->subscribe(&data, sizeof data);
  w.propagatorQueues_[QueueHighest].registerPropagator();
}

int32_t Cumul::onTaskEvent(VarCallback* record, VarHeader* var) {
  return onCumulTask<Cumul::timetablePass>(record, var);
}

int32_t Cumul::onTaskEventDiscrete(VarCallback* record, VarHeader* var) {
  return onCumulTask<Cumul::timetableDiscretePass>(record, var);
}

bool Cumul::limitHeights(void* resource, void*) {
  Worker& w = thisWorker();
  auto* r = static_cast<Resource*>(resource);
  if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
  const int32_t c = r->capacity_;
  for (uint32_t p = 0; p < r->liveCounts_[Resource::ByStartMin]; ++p) {
    const ResourceTask& t = r->tasksByStartMin_[p];
    if (t.heightVar == kNoHeightVar) continue;
    IntVar* h = w.intVarAt(t.heightVar);
    if (h->max <= c) continue;
    IntervalVar* x = w.intervalVarAt(t.intervalWord);
    if (x->isAbsent() || h->isAbsent() || x->lengthMax == 0) continue;
    // A pulse of length 0 adds nothing, so its height is free as long as the length may be 0.
    if (x->isPresent() && x->lengthMin > 0) {
      if (h->min > c) {
        if (h->isPresent()) return false;
        makeAbsent(h);
      } else {
        lowerHeightMax(h, c);
      }
    } else if (x->lengthMin > 0 && h->isPresent() && h->min > c) {
      makeAbsent(x);
    } else {
      // The presence of the task or of its height, or whether the task takes time, is still
      // open: decided when it is known.
      HeightLimitData data{onHeightLimit, kNoCallback, w.refOf(x), t.heightVar, c};
      h->addCallback(&data, sizeof data);
      x->addCallback(&data, sizeof data);
    }
  }
  return true;
}

int32_t Cumul::onHeightLimit(VarCallback* record, VarHeader*) {
  Worker& w = thisWorker();
  const auto* d = reinterpret_cast<const HeightLimitData*>(record);
  IntervalVar* x = w.intervalVarAt(d->interval);
  IntVar* h = w.intVarAt(d->height);
  const int32_t c = d->capacity;
  // Once the task or its height is absent, the height fits, or the task cannot take time, the
  // callback has nothing left to do and is disabled.
  if (x->isAbsent() || h->isAbsent() || h->max <= c || x->lengthMax == 0) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  // While the length can still be 0, any height is allowed, so the callback waits.
  if (x->lengthMin == 0) return 0;
  if (x->isPresent()) {
    if (h->min > c) {
      if (h->isPresent()) return 1;
      makeAbsent(h);
    } else {
      lowerHeightMax(h, c);
    }
    setCallbackFunction(record, nullptr);
    return 0;
  }
  // A present height above c on an optional task that takes time makes the task absent. Otherwise
  // the callback stays active until presence is known.
  if (h->isPresent() && h->min > c) {
    makeAbsent(x);
    setCallbackFunction(record, nullptr);
  }
  return 0;
}

}  // namespace morvane::worker
