#include "engine/bound_update_list.h"

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

BoundUpdateList* BoundUpdateList::make(uint32_t capacity) {
  return static_cast<BoundUpdateList*>(allocateUpdateList(capacity, sizeof(BoundUpdate)));
}

BoundUpdateList* BoundUpdateList::take(UpdateReason reason) {
  return takeUpdateList(thisWorker().boundUpdateList_, reason);
}

void BoundUpdateList::grow(BoundUpdateList*& list) {
  list = static_cast<BoundUpdateList*>(
      copyUpdateListLarger(list, sizeof(BoundUpdate), kInitialCapacity));
}

namespace {

// A bound that crosses its opposite bound: a present variable fails, an optional one becomes
// absent, which is a change counted like any other.
template <typename Var>
bool emptied(Var* var, UpdateReason reason) {
  if (var->isPresent()) return false;
  var->assignAbsent();
  var->countChange(reason);
  return true;
}

bool applyInterval(IntervalVar* v, uint32_t op, int32_t value, UpdateReason reason) {
  switch (op) {
    case OpStartMin:
      if (v->startMin >= value) return true;
      if (value > v->startMax) return emptied(v, reason);
      v->assignStartMin(value);
      break;
    case OpStartMax:
      if (v->startMax <= value) return true;
      if (value < v->startMin) return emptied(v, reason);
      v->assignStartMax(value);
      break;
    case OpEndMin:
      if (v->endMin >= value) return true;
      if (value > v->endMax) return emptied(v, reason);
      v->assignEndMin(value);
      break;
    case OpEndMax:
      if (v->endMax <= value) return true;
      if (value < v->endMin) return emptied(v, reason);
      v->assignEndMax(value);
      break;
    case OpLengthMin:
      if (v->lengthMin >= value) return true;
      if (value > v->lengthMax) return emptied(v, reason);
      v->assignLengthMin(value);
      break;
    case OpLengthMax:
      if (v->lengthMax <= value) return true;
      if (value < v->lengthMin) return emptied(v, reason);
      v->assignLengthMax(value);
      break;
    default:  // OpIntervalPresent
      if (v->isPresent()) return true;
      v->saveAndEnqueue();
      v->header.setPresence(FlagPresent);
      break;
  }
  v->countChange(reason);
  return true;
}

bool applyInt(IntVar* v, uint32_t op, int32_t value, UpdateReason reason) {
  switch (op) {
    case OpIntMin:
      if (v->min >= value) return true;
      if (value > v->max) return emptied(v, reason);
      v->saveAndEnqueue();
      v->min = value;
      break;
    case OpIntMax:
      if (v->max <= value) return true;
      if (value < v->min) return emptied(v, reason);
      v->saveAndEnqueue();
      v->max = value;
      break;
    default:  // OpIntPresent
      if (v->isPresent()) return true;
      v->saveAndEnqueue();
      v->header.setPresence(FlagPresent);
      break;
  }
  v->countChange(reason);
  return true;
}

}  // namespace

bool BoundUpdateList::apply(void* argument) {
  auto* list = static_cast<BoundUpdateList*>(argument);
  Worker& w = thisWorker();
  w.boundUpdateList_ = list;
  if (!list->ok) return false;
  const BoundUpdate* items = list->items();
  for (uint32_t i = 0; i < list->size; ++i) {
    const BoundUpdate& u = items[i];
    if (u.op <= OpIntervalPresent) {
      IntervalVar* v = w.intervalVarAt(u.var);
      if (v->isAbsent()) {
        if (u.op == OpIntervalPresent) return false;
        continue;
      }
      if (!applyInterval(v, u.op, u.value, list->reason)) return false;
    } else {
      IntVar* v = w.intVarAt(u.var);
      if (v->isAbsent()) {
        if (u.op == OpIntPresent) return false;
        continue;
      }
      if (!applyInt(v, u.op, u.value, list->reason)) return false;
    }
  }
  return true;
}

}  // namespace morvane::worker
