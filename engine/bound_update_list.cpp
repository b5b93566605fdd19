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

// One bound item on a variable that is not absent: nothing when `value` does not tighten `bound`,
// the crossing rule when it passes `opposite`, else `write()` after the save, counted.
template <typename Var, typename Write>
bool applyBound(Var* v, bool upper, int32_t bound, int32_t opposite, int32_t value,
                UpdateReason reason, Write write) {
  if (upper ? bound <= value : bound >= value) return true;
  if (upper ? value < opposite : value > opposite) return emptied(v, reason);
  v->saveAndEnqueue();
  write();
  v->countChange(reason);
  return true;
}

// The interval ops come in (min, max) pairs per attribute, in the attributes' order.
static_assert(OpStartMin / 2 == AttrStart && OpEndMin / 2 == AttrEnd && OpLengthMin / 2 == AttrLength);
static_assert(OpStartMax == OpStartMin + 1 && OpEndMax == OpEndMin + 1 && OpLengthMax == OpLengthMin + 1);

bool applyInterval(IntervalVar* v, uint32_t op, int32_t value, UpdateReason reason) {
  if (op == OpIntervalPresent) return setVarPresent(v, reason);
  const unsigned a = op / 2;
  const bool upper = op & 1;
  return applyBound(v, upper, upper ? v->attrMax(a) : v->attrMin(a),
                    upper ? v->attrMin(a) : v->attrMax(a), value, reason, [&] {
                      switch (op) {
                        case OpStartMin: v->deriveStartMin(value); break;
                        case OpStartMax: v->deriveStartMax(value); break;
                        case OpEndMin: v->deriveEndMin(value); break;
                        case OpEndMax: v->deriveEndMax(value); break;
                        case OpLengthMin: v->deriveLengthMin(value); break;
                        default: v->deriveLengthMax(value); break;
                      }
                    });
}

bool applyInt(IntVar* v, uint32_t op, int32_t value, UpdateReason reason) {
  if (op == OpIntPresent) return setVarPresent(v, reason);
  const bool upper = op == OpIntMax;
  return applyBound(v, upper, upper ? v->max : v->min, upper ? v->min : v->max, value, reason,
                    [&] { (upper ? v->max : v->min) = value; });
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
