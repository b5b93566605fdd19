#pragma once
// A worker with a master queue for SetTimes tests: model intervals under the next index, end
// precedences, a callback that fails one start value, and access to the strategy's regions.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/search_fixture.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"
#include "search/set_times.h"
#include "search/set_times_scan.h"

namespace morvane::worker::testing {

// Fails once the interval's start is fixed to `value`.
struct ForbidStartRecord {
  CallbackFn function;
  uint32_t next;
  IntervalVar* self;
  int32_t value;
};
inline int32_t forbidStartOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<ForbidStartRecord*>(record);
  const IntervalVar* v = r->self;
  return !v->isAbsent() && v->startMin == r->value && v->startMax == r->value ? 1 : 0;
}

// Once the interval is present its start is at least `value` (presence moves the start).
inline int32_t presentStartsLateOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<ForbidStartRecord*>(record);
  IntervalVar* v = r->self;
  if (!v->isPresent() || v->startMin >= r->value) return 0;
  if (v->startMax < r->value) return 1;
  v->assignStartMin(r->value);
  return 0;
}

class SetTimesFixture : public SearchFixture {
protected:
  SetTimes& st() { return thisSearchWorker().setTimes_; }

  // Start in [sMin, sMax], length in [lMin, lMax].
  IntervalVar* interval(int32_t sMin, int32_t sMax, int32_t lMin, int32_t lMax,
                        PresenceStatus presence = Present) {
    IntervalVar* v = w().createIntervalVar(w().nextIntervalId_++, presence, sMin, sMax, sMin + lMin,
                                           sMax + lMax, lMin, lMax, nullptr);
    w().nbModelIntervals_ = w().nextIntervalId_;
    return v;
  }
  // end(a) <= start(b)
  static void endBeforeStart(IntervalVar* a, IntervalVar* b) {
    postPrecedence(a, false, false, false, b, true, false, 0);
  }
  static void forbidStart(IntervalVar* v, int32_t value, CallbackFn fn = forbidStartOnChange) {
    ForbidStartRecord record{fn, kNoCallback, v, value};
    v->addCallback(&record, sizeof record);
  }
  // Finishes the model, propagates at the root and prepares the strategy.
  void prepare() {
    w().finishModel();
    ASSERT_EQ(runInitialPropagation(), 0);
    st().prepare();
  }

  std::set<IntervalVar*> region(uint32_t from, uint32_t to) {
    std::set<IntervalVar*> out;
    for (uint32_t s = from; s < to; ++s) out.insert(st().intervalAt(s));
    return out;
  }
  std::set<IntervalVar*> eligible() { return region(st().firstActive_, st().eligibleEnd_); }
  // Pops the newest choice point and calls its continuation, as the engine does on failure.
  StepResult backtrack() {
    SearchEngine& s = w().search_;
    const auto* tail = reinterpret_cast<const ChoicePointTail*>(s.stack_ + s.stackTop_ - sizeof(ChoicePointTail));
    const TrailMark mark = tail->mark;
    s.stackTop_ -= sizeof(ChoicePointTail) + tail->size;
    auto* record = reinterpret_cast<ChoicePoint*>(s.stack_ + s.stackTop_);
    w().undoTo(mark);
    return record->continuation(record);
  }
  uint64_t branches() { return w().search_.nbBranches(); }
  uint64_t fails() { return w().search_.nbFails(); }
};

}  // namespace morvane::worker::testing
