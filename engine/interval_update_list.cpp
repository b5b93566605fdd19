/*
 * Makes, takes, grows and applies IntervalUpdateList through the shared update-list helpers. apply
 * first hands the list back to the worker, then replays each item. A start item raises startMin
 * and an end item lowers endMax. An emptied range makes an optional interval absent and fails a
 * present one.
 */
#include "engine/interval_update_list.h"

#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

IntervalUpdateList* IntervalUpdateList::make(uint32_t capacity) {
  return static_cast<IntervalUpdateList*>(allocateUpdateList(capacity, sizeof(IntervalUpdate)));
}

IntervalUpdateList* IntervalUpdateList::take(UpdateReason reason) {
  return takeUpdateList(thisWorker().intervalUpdateList_, reason);
}

void IntervalUpdateList::grow(IntervalUpdateList*& list) {
  list = static_cast<IntervalUpdateList*>(
      copyUpdateListLarger(list, sizeof(IntervalUpdate), kInitialCapacity));
}

bool IntervalUpdateList::apply(void* argument) {
  auto* list = static_cast<IntervalUpdateList*>(argument);
  Worker& w = thisWorker();
  // The list is handed back before the ok test, so a failed list can still be taken again.
  w.intervalUpdateList_ = list;
  if (!list->ok) return false;
  const IntervalUpdate* items = list->items();
  for (uint32_t i = 0; i < list->size; ++i) {
    const IntervalUpdate& u = items[i];
    IntervalVar* v = w.intervalVarAt(u.var);
    // Absent intervals skip the whole item, including the payload write.
    if (v->isAbsent()) continue;
    bool startItem = (u.var & kVarRefTagMask) != 0;
    // Only a tightening bound is written: with startMin 10 and startMax 12, a bound of 15 empties
    // the start range.
    if (startItem && u.bound > v->startMin) {
      if (u.bound > v->startMax) {
        if (v->isPresent()) return false;
        v->assignAbsent();
      } else {
        v->assignStartMin(u.bound);
      }
      v->countChange(list->reason);
    } else if (!startItem && u.bound < v->endMax) {
      if (u.bound < v->endMin) {
        if (v->isPresent()) return false;
        v->assignAbsent();
      } else {
        v->assignEndMax(u.bound);
      }
      v->countChange(list->reason);
    }
    // This runs whether or not the bound moved; the word is trailed so undo restores it.
    if (u.value != -1) {
      auto* record = w.callbackAllocator_.at<VarCallback>(u.callback);
      uint32_t* word = record->payload() + (startItem ? 1 : 2);
      w.trail_.save<1>(word);
      *word = uint32_t(u.value);
    }
  }
  return true;
}

}  // namespace morvane::worker
