#pragma once
// A worker with a master queue for LNS tests: SetTimes intervals, a makespan variable bound by
// interval ends, solutions written by hand, and the driver.
#include <gtest/gtest.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/objective.h"
#include "model/solution.h"
#include "search/lns.h"
#include "search/search_worker.h"
#include "set_times_fixture.h"

namespace morvane::worker::testing {

// mk >= end(interval) once the interval is present, and end(interval) <= max(mk).
struct EndBelowRecord {
  CallbackFn function;
  uint32_t next;
  IntervalVar* interval;
  IntVar* mk;
};
inline int32_t endBelowOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<EndBelowRecord*>(record);
  IntervalVar* v = r->interval;
  if (v->isAbsent()) return 0;
  if (v->endMax > r->mk->max) {
    if (v->endMin > r->mk->max) {
      if (v->isPresent()) return 1;
      v->assignAbsent();
      return 0;
    }
    v->assignEndMax(r->mk->max);
  }
  if (v->isPresent() && v->endMin > r->mk->min && !r->mk->setMin(v->endMin)) return 1;
  return 0;
}

class LnsFixture : public SetTimesFixture {
protected:
  LNS& lns() { return thisSearchWorker().lns_; }
  // Ends the worker, so that a table of cases can start a fresh one per case.
  void stop() {
    TearDown();
    started_ = false;
  }

  // An integer variable in [0, 1000] minimised as the objective, at least the end of `ends`.
  IntVar* makespan(const std::vector<IntervalVar*>& ends) {
    IntVar* mk = var(0, 1000);
    for (IntervalVar* v : ends) {
      EndBelowRecord record{endBelowOnChange, kNoCallback, v, mk};
      v->addCallback(&record, sizeof record);
      mk->addCallback(&record, sizeof record);
    }
    setObjective(true, mk);
    return mk;
  }
  // Finishes the model and propagates at the root; the driver prepares SetTimes itself.
  void finish() {
    w().finishModel();
    ASSERT_EQ(runInitialPropagation(), 0);
  }
  // A solution of the worker's model: interval j at places[j] ({start, end}, or absent when
  // end < start), integer variables absent, objective `value` (none when NaN).
  Solution* solution(const std::vector<std::pair<int32_t, int32_t>>& places, double value) {
    ObjectiveValue v = value == value ? ObjectiveValue::single(value, true) : ObjectiveValue::none(true);
    Solution* s = Solution::create(w().nbModelInts_, uint32_t(places.size()), std::move(v));
    for (uint32_t j = 0; j < places.size(); ++j) {
      if (places[j].second >= places[j].first) s->setInterval(j, places[j].first, places[j].second);
    }
    return s;
  }
  static Solution* valued(double value) {
    return Solution::create(0, 0, ObjectiveValue::single(value, true));
  }
  uint64_t lnsSteps() { return w().search_.nbLNSSteps(); }
};

}  // namespace morvane::worker::testing
