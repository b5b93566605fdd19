// noOverlap with transition times: one filtering record per task that can still meet another.
// Two present intervals i and j are ordered one way or the other with the matrix's gap between
// them: i.end + gap(ti, tj) <= j.start or j.end + gap(tj, ti) <= i.start. The record lists each
// partner with both gaps; partners that can no longer conflict are dropped behind a trailed count.
// Gaps are any 32-bit integers, so every sum is taken in 64 bits; bounds written into the list are
// clamped to 32 bits, where a clamped bound still empties the interval as the exact one would.
#include <cassert>
#include <utility>

#include "base/limits.h"
#include "engine/bound_update_list.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/resource/no_overlap.h"

namespace morvane::worker {

namespace {

constexpr int32_t kEmptiesInterval = kInt32Max;

// Whether neither order of i and j is forced yet.
bool mayConflict(const IntervalVar* i, const IntervalVar* j, int32_t gapJI, int32_t gapIJ) {
  return int64_t(i->startMin) < int64_t(j->endMax) + gapJI &&
         int64_t(j->startMin) < int64_t(i->endMax) + gapIJ;
}

}  // namespace

bool NoOverlap::postTransitions(Resource* r, TransitionMatrix* m) {
  Worker& w = thisWorker();
  r->transitions_ = m;
  if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
  const uint32_t live = r->liveCounts_[Resource::ByStartMin];
  if (live < 2) return false;
  TemporaryMark mark = w.temporaryAllocator_.mark();
  auto* scratch = static_cast<TransitionEntry*>(w.temporaryAllocator_.allocate(sizeof(TransitionEntry) * live));
  for (uint32_t a = 0; a < live; ++a) {
    const ResourceTask& ti = r->tasksByStartMin_[a];
    const IntervalVar* iv = w.intervalVarAt(ti.intervalWord);
    uint32_t count = 0;
    for (uint32_t b = 0; b < live; ++b) {
      if (b == a) continue;
      const ResourceTask& tj = r->tasksByStartMin_[b];
      // The model checker holds every type below the matrix's dimension.
      assert(tj.heightOrType >= 0 && tj.heightOrType < m->types);
      const int32_t* gaps = m->entry(tj.heightOrType, ti.heightOrType);
      if (mayConflict(iv, w.intervalVarAt(tj.intervalWord), gaps[0], gaps[1])) {
        scratch[count++] = {untagged(tj.intervalWord), gaps[0], gaps[1]};
      }
    }
    if (count == 0) continue;
    uint32_t offset = w.constraintAllocator_.allocate(sizeof(TransitionTaskRecord) + sizeof(TransitionEntry) * count);
    auto* record = w.constraintAllocator_.at<TransitionTaskRecord>(offset);
    record->header.queued = 0;
    record->saveStamp = w.stamp_;
    record->liveCount = count;
    record->interval = untagged(ti.intervalWord);
    for (uint32_t k = 0; k < count; ++k) record->entries()[k] = scratch[k];
    w.propagatorQueues_[QueueHighest].registerPropagator();
    const auto address = reinterpret_cast<uintptr_t>(record);
    TransitionCallbackData callback{onTransitionEvent, kNoCallback, uint32_t(address), uint32_t(address >> 32)};
    w.intervalVarAt(ti.intervalWord)->addCallback(&callback, sizeof callback);
  }
  w.temporaryAllocator_.release(mark);
  return true;
}

int32_t NoOverlap::onTransitionEvent(VarCallback* record, VarHeader* var) {
  if (var->isAbsent()) return 0;
  auto* data = reinterpret_cast<TransitionCallbackData*>(record);
  enqueuePropagator(&data->record()->header, propagateNoOverlapTransitions, QueueHighest);
  return 0;
}

PassResult propagateNoOverlapTransitions(Propagator* p) {
  BoundUpdateList* list = BoundUpdateList::take(kReasonTransitions);
  filterNoOverlapTransitions(reinterpret_cast<TransitionTaskRecord*>(p), list);
  return {BoundUpdateList::apply, list};
}

void filterNoOverlapTransitions(TransitionTaskRecord* record, BoundUpdateList*& list) {
  Worker& w = thisWorker();
  const IntervalVar* i = w.intervalVarAt(record->interval);
  if (i->isAbsent()) return;
  const VarRef iRef = record->interval;
  const bool iPresent = i->isPresent();
  int64_t smin = i->startMin;
  int64_t emax = i->endMax;
  const int64_t iStartMax = i->startMax;
  const int64_t iEndMin = i->endMin;
  // i cannot be placed: a failure when present, else an item that makes it absent.
  auto empty = [&] {
    if (iPresent) {
      list->ok = 0;
    } else {
      BoundUpdateList::push(list, OpStartMin, iRef, kEmptiesInterval);
    }
  };
  TransitionEntry* entries = record->entries();
  uint32_t k = 0;
  while (k < record->liveCount) {
    const TransitionEntry& e = entries[k];
    const IntervalVar* j = w.intervalVarAt(e.other);
    const int64_t gJI = e.gapBefore;
    const int64_t gIJ = e.gapAfter;
    bool remove = j->isAbsent();
    if (!remove) {
      if (!iPresent && !j->isPresent()) {
        ++k;
        continue;
      }
      remove = smin >= j->endMax + gJI || j->startMin >= emax + gIJ;
    }
    if (remove) {
      if (record->saveStamp != w.stamp_) {
        record->saveStamp = w.stamp_;
        w.trail_.save32(&record->liveCount);
      }
      std::swap(entries[k], entries[--record->liveCount]);
      continue;
    }
    if (iStartMax < j->endMin + gJI) {
      // i cannot follow j: i precedes j.
      const int64_t after = iEndMin + gIJ;
      if (iPresent && j->startMin < after) {
        if (j->isPresent() && j->startMax < after) {
          list->ok = 0;
          return;
        }
        BoundUpdateList::push(list, OpStartMin, e.other, saturateI32(after));
      }
      const int64_t latest = j->startMax - gIJ;
      if (j->isPresent() && latest < emax) {
        if (latest < iEndMin) return empty();
        emax = latest;
      }
    } else if (iEndMin + gIJ > j->startMax) {
      // j cannot follow i: j precedes i.
      const int64_t before = iStartMax - gJI;
      if (iPresent && before < j->endMax) {
        if (j->isPresent() && before < j->endMin) {
          list->ok = 0;
          return;
        }
        BoundUpdateList::push(list, OpEndMax, e.other, saturateI32(before));
      }
      const int64_t earliest = j->endMin + gJI;
      if (j->isPresent() && earliest > smin) {
        if (earliest > iStartMax) return empty();
        smin = earliest;
      }
    }
    ++k;
  }
  if (smin + i->lengthMin > emax) return empty();
  if (smin > i->startMin) BoundUpdateList::push(list, OpStartMin, iRef, saturateI32(smin));
  if (emax < i->endMax) BoundUpdateList::push(list, OpEndMax, iRef, saturateI32(emax));
}

}  // namespace morvane::worker
