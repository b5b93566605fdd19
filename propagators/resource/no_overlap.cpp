#include "propagators/resource/no_overlap.h"

#include "engine/interval_update_list.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

// The neighbour step's changes are counted like the timetable's, which wrote most links.
constexpr UpdateReason kReasonNeighbours = kReasonTimetable;

// Empties `v`: true (failure) when it is present, else it becomes absent.
bool empties(IntervalVar* v) {
  if (v->isPresent()) return true;
  v->assignAbsent();
  v->countChange(kReasonNeighbours);
  return false;
}

// Keeps task T after its predecessor and before its successor; true on failure.
bool propagateNeighbours(const NoOverlapCallbackData* r, IntervalVar* t) {
  if (t->isAbsent()) return false;
  Worker& w = thisWorker();
  if (r->predecessor != kNoVar) {
    // Links name present intervals: the predecessor's presence needs no test here.
    IntervalVar* p = w.intervalVarAt(r->predecessor);
    if (p->endMin > t->startMin) {
      if (p->endMin > t->startMax) {
        if (empties(t)) return true;
      } else {
        t->assignStartMin(p->endMin);
        t->countChange(kReasonNeighbours);
      }
    }
    if (t->isPresent() && t->startMax < p->endMax && !p->isAbsent()) {
      if (t->startMax < p->endMin) {
        if (empties(p)) return true;
      } else {
        p->assignEndMax(t->startMax);
        p->countChange(kReasonNeighbours);
      }
    }
  }
  if (r->successor != kNoVar) {
    IntervalVar* s = w.intervalVarAt(r->successor);
    if (s->startMax < t->endMax && !t->isAbsent()) {
      if (s->startMax < t->endMin) {
        if (empties(t)) return true;
      } else {
        t->assignEndMax(s->startMax);
        t->countChange(kReasonNeighbours);
      }
    }
    if (t->isPresent() && t->endMin > s->startMin && !s->isAbsent()) {
      if (t->endMin > s->startMax) {
        if (empties(s)) return true;
      } else {
        s->assignStartMin(t->endMin);
        s->countChange(kReasonNeighbours);
      }
    }
  }
  return false;
}

enum class TaskMode { Horizon, Timetable, Compulsory };

// The task callbacks: neighbours, dirty orders, then, unless the task is absent, the passes. The
// timetable variant first records a new compulsory part and switches (trailed) to the compulsory
// variant, which has its part in the list already.
template <TaskMode M>
int32_t onNoOverlapTask(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<NoOverlapCallbackData*>(record);
  auto* t = reinterpret_cast<IntervalVar*>(var);
  if (propagateNeighbours(r, t)) return 1;
  Resource* resource = r->resource;
  resource->dirty_ |= kDirtyAll;
  if (t->isAbsent()) return 0;
  Propagator* p = &resource->header;
  if constexpr (M == TaskMode::Horizon) {
    enqueuePropagator(p, NoOverlap::detectablePrecedencesHorizonPass, QueueLowest);
  } else {
    if (M == TaskMode::Timetable && t->isPresent() && t->startMax < t->endMin) {
      setCallbackFunction(record, NoOverlap::onTaskEventCompulsory);
      resource->appendCompulsoryPart(t, r->task);
    }
    enqueuePropagator(p, NoOverlap::timetablePass, QueueHighest);
    if (r->passes & PassDetectablePrecedences) enqueuePropagator(p, NoOverlap::detectablePrecedencesPass, QueueLowest);
  }
  if (r->passes & PassEdgeFinding) enqueuePropagator(p, NoOverlap::edgeFindingPass, QueueHigh);
  if (r->passes & PassNotFirstNotLast) enqueuePropagator(p, NoOverlap::notFirstNotLastPass, QueueLow);
  return 0;
}

}  // namespace

bool NoOverlap::post(Resource* resource, TransitionMatrix* transitions) {
  return transitions ? postTransitions(resource, transitions) : postWithoutTransitions(resource);
}

bool NoOverlap::postWithoutTransitions(Resource* r) {
  Worker& w = thisWorker();
  if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
  const uint32_t level = w.params_.noOverlapPropagationLevel;
  bool variableLength = false;
  for (uint32_t p = 0; p < r->liveCounts_[Resource::ByStartMin] && !variableLength; ++p) {
    const IntervalVar* v = w.intervalVarAt(r->tasksByStartMin_[p].intervalWord);
    variableLength = !v->isAbsent() && v->lengthMin != v->lengthMax;
  }
  if (variableLength || level != 2) {
    r->dirty_ |= TimetableOn;
    w.propagatorQueues_[QueueHighest].registerPropagator();
    // Each level from 2 on adds its own pass, on its own queue.
    const struct {
      uint32_t level;
      uint8_t pass;
      unsigned queue;
    } enabled[] = {{2, PassDetectablePrecedences, QueueLowest},
                   {3, PassNotFirstNotLast, QueueLow},
                   {4, PassEdgeFinding, QueueHigh}};
    for (const auto& e : enabled) {
      if (level < e.level) continue;
      r->passes_ |= e.pass;
      w.propagatorQueues_[e.queue].registerPropagator();
    }
  } else {
    r->passes_ |= PassDetectablePrecedences;
    w.propagatorQueues_[QueueLowest].registerPropagator();
  }
  NoOverlapCallbackData data{(r->dirty_ & TimetableOn) ? onTaskEventTimetable : onTaskEvent,
                             kNoCallback, kNoCallback, kNoVar, kNoVar, r, uint8_t(r->passes_ & 7)};
  r->subscribe(&data, sizeof data);
  return true;
}

int32_t NoOverlap::onTaskEvent(VarCallback* record, VarHeader* var) {
  return onNoOverlapTask<TaskMode::Horizon>(record, var);
}

int32_t NoOverlap::onTaskEventTimetable(VarCallback* record, VarHeader* var) {
  return onNoOverlapTask<TaskMode::Timetable>(record, var);
}

int32_t NoOverlap::onTaskEventCompulsory(VarCallback* record, VarHeader* var) {
  return onNoOverlapTask<TaskMode::Compulsory>(record, var);
}

}  // namespace morvane::worker
