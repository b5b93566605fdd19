/*
 * Holds a reservoir as a list of steps, each stored as two items that differ only in orientation;
 * times and heights are constants or variables. post and init build the list and register the
 * propagator on its queues. subscribe tightens the level bounds and, on its first call that
 * narrows the range, attaches onEvent to the variables; onEvent then enqueues the level passes.
 * refreshSteps copies current bounds into the unsettled items, drops dead ones and sorts them by
 * key. advanceSettled grows a fixed prefix whose opening heights are summed in settledLevel_. Both
 * counts are trailed.
 */
#include "propagators/resource/reservoir.h"

#include <utility>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/resource/insertion_sort.h"

namespace morvane::worker {

Reservoir* Reservoir::post(const ReservoirStepInput* steps, uint32_t count) {
  Worker& w = thisWorker();
  auto* r = w.constraintAllocator_.at<Reservoir>(w.constraintAllocator_.allocate(sizeof(Reservoir)));
  r->init(steps, count);
  return r;
}

void Reservoir::init(const ReservoirStepInput* steps, uint32_t count) {
  Worker& w = thisWorker();
  header.queued = 0;
  levelMin_ = kReservoirLevelMin;
  levelMax_ = kReservoirLevelMax;
  settledCount_ = 0;
  settledLevel_ = 0;
  maxAbsHeight_ = 0;
  // Two items per step.
  steps_ = w.constraintAllocator_.at<ReservoirStep>(
      w.constraintAllocator_.allocate(sizeof(ReservoirStep) * 2 * uint64_t(count)));
  for (uint32_t i = 0; i < count; ++i) {
    const ReservoirStepInput& in = steps[i];
    ReservoirStep s{};
    s.stepIndex = i;
    if (in.timeKind == StepAtConstant) {
      s.timeKind = StepAtConstant;
      s.time = int32_t(in.time);
    } else {
      s.timeKind = in.timeKind == StepAtEnd ? StepAtEnd : StepAtStart;
      s.time = int32_t(w.refOf(reinterpret_cast<const void*>(in.time)));
    }
    switch (in.heightKind) {
      case ReservoirStepInput::kInputVariable:
        s.heightKind = HeightVariable;
        s.height = int32_t(w.refOf(reinterpret_cast<const void*>(in.height)));
        break;
      case ReservoirStepInput::kInputNegated:
        s.heightKind = HeightNegated;
        s.height = int32_t(w.refOf(reinterpret_cast<const void*>(in.height)));
        break;
      default:
        s.heightKind = HeightConstant;
        s.height = int32_t(in.height);
        break;
    }
    steps_[2 * i] = s;
    // The first copy keeps the zero orientation of the value-initialized step; the second gets 1.
    s.orientation = 1;
    steps_[2 * i + 1] = s;
  }
  liveCount_ = 2 * count;
  stepCount_ = count;
  w.propagatorQueues_[QueueHighest].registerPropagator();
  // The low queue is registered only at the level where onEvent can also enqueue the strong pass.
  if (w.params_.reservoirPropagationLevel > 1) w.propagatorQueues_[QueueLow].registerPropagator();
}

void Reservoir::subscribe(uint64_t range) {
  // range packs the low bound in its low 32 bits and the high bound in its high 32 bits. The full
  // int32 range narrows nothing and returns at once.
  const auto lo = int32_t(uint32_t(range));
  const auto hi = int32_t(uint32_t(range >> 32));
  if (lo == kInt32Min && hi == kInt32Max) return;
  // Read before the levels are tightened.
  const bool first = !subscribed();
  if (lo > levelMin_) levelMin_ = lo;
  if (hi < levelMax_) levelMax_ = hi;
  // Example: levels [0,10] with a range [12,20] give a min of 12 above a max of 10, so the call
  // throws.
  if (levelMin_ > levelMax_) throwInfeasible();
  if (!first) return;
  Worker& w = thisWorker();
  // The pointer is ORed with the low three bits of the propagation level, and onEvent masks those
  // bits back off. This needs the address's three low bits to be clear.
  const ReservoirEventData record{onEvent, kNoCallback,
                                  reinterpret_cast<uint64_t>(this) | (w.params_.reservoirPropagationLevel & 7)};
  const uint32_t items = 2 * stepCount_;
  for (uint32_t i = 0; i < items; ++i) {
    const ReservoirStep& s = steps_[i];
    // Each variable of a step gets the same record; the twin item next to it is skipped just
    // below.
    if (s.timeKind != StepAtConstant) w.intervalVarAt(VarRef(s.time))->addCallback(&record, sizeof record);
    if (s.heightKind != HeightConstant) w.intVarAt(VarRef(s.height))->addCallback(&record, sizeof record);
    // The two items of a step stand side by side until the first refresh.
    if (i + 1 < items && steps_[i + 1].stepIndex == s.stepIndex) ++i;
  }
}

int32_t Reservoir::onEvent(VarCallback* record, VarHeader*) {
  const uint64_t data = reinterpret_cast<const ReservoirEventData*>(record)->data;
  Reservoir* r = reinterpret_cast<Reservoir*>(data & ~uint64_t(7));
  enqueuePropagator(&r->header, Reservoir::levelPass, QueueHighest);
  // The strong pass is enqueued only when the level bits stored at subscribe ask for it.
  if (data & kReservoirStrongBits) enqueuePropagator(&r->header, Reservoir::strongLevelPass, QueueLow);
  return 0;
}

void Reservoir::refreshSteps() {
  Worker& w = thisWorker();
  int32_t maxAbs = 0;
  // The prefix is fixed and present: its cached bounds hold, only its heights count.
  for (uint32_t k = 0; k < settledCount_; ++k) {
    const ReservoirStep& s = steps_[k];
    // Settled items keep their cached height bounds, which count toward maxAbs.
    maxAbs = max32(maxAbs, max32(s.heightMax, -s.heightMin));
  }
  uint32_t live = liveCount_;
  uint32_t k = settledCount_;
  // k does not advance after a drop, because the item swapped into slot k has not been read yet.
  while (k < live) {
    ReservoirStep& s = steps_[k];
    int32_t tmin;
    int32_t tmax;
    uint8_t optional = 0;
    bool drop = false;
    if (s.timeKind == StepAtConstant) {
      tmin = tmax = s.time;
    } else {
      const IntervalVar* x = w.intervalVarAt(VarRef(s.time));
      drop = x->isAbsent();
      tmin = s.timeKind == StepAtStart ? x->startMin : x->endMin;
      tmax = s.timeKind == StepAtStart ? x->startMax : x->endMax;
      optional = x->isOptional();
    }
    int32_t hmin;
    int32_t hmax;
    if (s.heightKind == HeightConstant) {
      hmin = hmax = s.height;
    } else {
      const IntVar* h = w.intVarAt(VarRef(s.height));
      drop |= h->isAbsent();
      // A negated height flips its bounds, e.g. h in [2,5] gives [-5,-2].
      hmin = s.heightKind == HeightVariable ? h->min : -h->max;
      hmax = s.heightKind == HeightVariable ? h->max : -h->min;
      optional |= uint8_t(h->isOptional());
    }
    // The item is dropped when its interval or height is absent, or its height is fixed at zero.
    if (drop || (hmin == 0 && hmax == 0)) {
      --live;
      if (k != live) std::swap(steps_[k], steps_[live]);
      continue;
    }
    s.optional = optional;
    s.heightMin = hmin;
    s.heightMax = hmax;
    // Opening items take their earliest time as key, the others their latest. An item with key
    // equal to otherTime is fixed in time.
    s.key = s.opening() ? tmin : tmax;
    s.otherTime = s.opening() ? tmax : tmin;
    maxAbs = max32(maxAbs, max32(hmax, -hmin));
    ++k;
  }
  maxAbsHeight_ = maxAbs;
  if (live != liveCount_) {
    w.trail_.save<1>(&liveCount_);
    liveCount_ = live;
  }
  // The prefix holds the smallest keys already: only the rest is sorted.
  if (live - settledCount_ >= 2) {
    insertionSort(steps_ + settledCount_, live - settledCount_, [](const ReservoirStep& s) { return s.key; });
  }
}

void Reservoir::advanceSettled() {
  if (liveCount_ <= settledCount_) return;
  uint32_t groupStart = settledCount_;
  // The scan stops at the first item that is optional, not fixed in time, or not fixed in height.
  // groupStart is the first item with that item's key, so the prefix only grows by whole runs of
  // equal keys. If nothing stops the scan, the last run stays out. Example: keys 2,2,5,7 with the
  // item at 5 optional settle the two items at 2.
  for (uint32_t i = settledCount_; i < liveCount_; ++i) {
    const ReservoirStep& s = steps_[i];
    if (i > settledCount_ && s.key != steps_[i - 1].key) groupStart = i;
    if (s.optional || s.key != s.otherTime || s.heightMin != s.heightMax) break;
  }
  if (groupStart == settledCount_) return;
  Worker& w = thisWorker();
  w.trail_.save<1>(&settledCount_);
  w.trail_.save<1>(&settledLevel_);
  int64_t level = settledLevel_;
  for (uint32_t i = settledCount_; i < groupStart; ++i) {
    // Only opening items add to the level. The sum runs in 64 bits and is stored back as 32 bits.
    if (steps_[i].opening()) level += steps_[i].heightMin;
  }
  settledLevel_ = int32_t(level);
  settledCount_ = groupStart;
}

}  // namespace morvane::worker
