// How the partial-order-schedule builders reach the resources and the engine: reading a resource's
// tasks present in a solution, and posting a part's arcs through the callbacks its builder packs
// with it (search/pos/builders.h), `PosEvent::postBefore` among them.
#include <cassert>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"

namespace morvane::worker {

namespace {

int32_t pointMax(const IntervalVar* v, uint8_t point) { return point == kPosStart ? v->startMax : v->endMax; }
int32_t pointMin(const IntervalVar* v, uint8_t point) { return point == kPosStart ? v->startMin : v->endMin; }

// x.point + delay <= y.point by a precedence, unless it holds already; both queued.
void postIntervalArc(IntervalVar* x, uint8_t xPoint, IntervalVar* y, uint8_t yPoint, int32_t delay) {
  if (int64_t(pointMax(x, xPoint)) + delay <= int64_t(pointMin(y, yPoint))) return;
  postPrecedence(x, xPoint == kPosStart, true, false, y, yPoint == kPosStart, true, delay);
  x->saveAndEnqueue();
  y->saveAndEnqueue();
}

// An optional interval that cannot comply becomes absent; a present one fails.
bool absentOrFail(IntervalVar* v) {
  if (v->isPresent()) return false;
  v->assignAbsent();
  v->countChange(kReasonChecked);
  return true;
}

}  // namespace

bool postTransitionArc(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                       uint8_t targetPoint) {
  const auto* r = static_cast<const Resource*>(resource);
  assert((source->isInterval & 1) && (target->isInterval & 1));
  int32_t delay = 0;
  if (r->transitions_) {
    assert(source->data >= 0 && source->data < r->transitions_->types);
    assert(target->data >= 0 && target->data < r->transitions_->types);
    delay = r->transitions_->after(source->data, target->data);
  }
  postIntervalArc(intervalVarByIndex(uint32_t(source->id)), sourcePoint,
                  intervalVarByIndex(uint32_t(target->id)), targetPoint, delay);
  return true;
}

bool postTransitionArcPacked(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target) {
  return postTransitionArc(resource, source, posArcSourcePoint(*arcWord), target, posArcTargetPoint(*arcWord));
}

bool PosEvent::postBefore(PosEvent* source, uint8_t sourcePoint, PosEvent* target, uint8_t targetPoint) {
  const bool sourceInterval = source->isInterval & 1;
  const bool targetInterval = target->isInterval & 1;
  if (sourceInterval && targetInterval) {
    postIntervalArc(intervalVarByIndex(uint32_t(source->id)), sourcePoint,
                    intervalVarByIndex(uint32_t(target->id)), targetPoint, 0);
    return true;
  }
  if (sourceInterval) {
    // x.point <= f: lower the point's maximum to f.
    IntervalVar* x = intervalVarByIndex(uint32_t(source->id));
    const int32_t f = target->id;
    if (x->isAbsent() || f >= pointMax(x, sourcePoint)) return true;
    if (f < pointMin(x, sourcePoint)) return absentOrFail(x);
    if (sourcePoint == kPosStart) {
      x->assignStartMax(f);
    } else {
      x->assignEndMax(f);
    }
    x->countChange(kReasonChecked);
    return true;
  }
  if (targetInterval) {
    // e <= y.point: raise the point's minimum to e.
    IntervalVar* y = intervalVarByIndex(uint32_t(target->id));
    const int32_t e = source->id;
    if (y->isAbsent() || e <= pointMin(y, targetPoint)) return true;
    if (e > pointMax(y, targetPoint)) return absentOrFail(y);
    if (targetPoint == kPosStart) {
      y->assignStartMin(e);
    } else {
      y->assignEndMin(e);
    }
    y->countChange(kReasonChecked);
    return true;
  }
  return true;
}

bool postEventArc(void* /*resource*/, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                  uint8_t targetPoint) {
  return PosEvent::postBefore(source, sourcePoint, target, targetPoint);
}

bool postEventArcPacked(void* /*resource*/, PosEvent* source, const uint32_t* arcWord, PosEvent* target) {
  return PosEvent::postBefore(source, posArcSourcePoint(*arcWord), target, posArcTargetPoint(*arcWord));
}

PosTask* collectPosTasks(Resource* resource, const Solution* solution, uint32_t& count) {
  Worker& w = thisWorker();
  if (resource->dirty_ & DirtyStartMinRefresh) resource->refreshTasks();
  const uint32_t live = resource->liveCounts_[Resource::ByStartMin];
  auto* tasks = static_cast<PosTask*>(w.temporaryAllocator_.allocate(sizeof(PosTask) * uint64_t(live)));
  count = 0;
  for (uint32_t p = 0; p < live; ++p) {
    const ResourceTask& t = resource->tasksByStartMin_[p];
    const uint32_t index = w.intervalVarAt(t.intervalWord)->header.index;
    // An interval the solution does not number has no value there.
    if (index >= solution->nbIntervalVars()) continue;
    if (solution->isIntervalPresent(index)) {
      tasks[count++] = PosTask{index, solution->intervalStart(index), solution->intervalEnd(index), t.heightOrType};
    }
  }
  return tasks;
}

}  // namespace morvane::worker
