#pragma once
// A worker for pulse cumul tests: tasks made from a compact table, the capacity posted, and one
// pass run directly with its deductions read back as (op, task, value) triples.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "engine/bound_update_list.h"
#include "engine/int_var.h"
#include "propagators/resource/cumul.h"
#include "resource_fixture.h"

namespace morvane::worker {

// A task: start [sMin, sMax], length [lMin, lMax], a constant height; the end range is the one
// start and length imply, narrowed to [eMin, eMax] when given.
struct CumulTask {
  PresenceStatus presence;
  int32_t sMin, sMax, lMin, lMax, height;
  int32_t eMin = INT32_MIN, eMax = INT32_MAX;
};

// A deduction as the tests read it: op, task index, value.
using Deduction = std::tuple<uint32_t, uint32_t, int32_t>;

struct PassOutcome {
  bool ok;
  std::vector<Deduction> items;
};

class CumulFixture : public ResourceFixture {
protected:
  void restartCumul(uint32_t level, int32_t discreteLimit = 64) {
    WorkerParameters params;
    params.cumulPropagationLevel = level;
    params.discreteLowCapacityLimit = discreteLimit;
    restart(params);
    nextInt_ = 0;
    nextIndex_ = 0;
    tasks_.clear();
  }

  IntVar* height(PresenceStatus s, int32_t lo, int32_t hi) {
    return createIntVar(nextInt_++, packRange(lo, hi), s, nullptr);
  }

  // The tasks of the table, with the given height variables (null: the constant), under capacity c.
  Resource* build(const std::vector<CumulTask>& specs, int32_t c, std::vector<IntVar*> heightVars = {}) {
    std::vector<int32_t> heights;
    for (const CumulTask& t : specs) {
      tasks_.push_back(createIntervalVar(nextIndex_++, t.presence, t.sMin, t.sMax, std::max(t.sMin + t.lMin, t.eMin),
                                         std::min(t.sMax + t.lMax, t.eMax), t.lMin, t.lMax, nullptr));
      heights.push_back(t.height);
    }
    heightVars.resize(specs.size(), nullptr);
    Resource* r = createPulseResource(tasks_.data(), uint32_t(tasks_.size()), heights.data(), heightVars.data());
    Cumul::postCapacity(r, c);
    return r;
  }

  // Finishes the model without running any callback yet.
  void finish() {
    w().finishModel();
    w().varEventQueue_.clear();
  }

  uint32_t taskOf(VarRef ref) const {
    for (uint32_t i = 0; i < tasks_.size(); ++i) {
      if (w_().refOf(tasks_[i]) == ref) return i;
    }
    return ~0u;
  }

  // Runs the pass on dirty orders and reads its deductions; the list goes back unapplied.
  PassOutcome runPass(PassFn pass, Resource* r) {
    r->dirty_ |= kDirtyAll;
    PassResult p = pass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    PassOutcome out{list->ok != 0, {}};
    for (uint32_t k = 0; k < list->size; ++k) {
      const BoundUpdate& u = list->items()[k];
      out.items.emplace_back(u.op, taskOf(u.var), u.value);
    }
    std::sort(out.items.begin(), out.items.end());
    w().boundUpdateList_ = list;
    return out;
  }

  std::vector<IntervalVar*> tasks_;

private:
  Worker& w_() const { return thisWorker(); }
  uint32_t nextInt_ = 0;
  uint32_t nextIndex_ = 0;
};

}  // namespace morvane::worker
