#pragma once
// A worker for reservoir tests: steps made from a compact table over the fixture's intervals and
// integer variables, and the level pass run directly with its deductions read back in order as
// text ("startMax x0 10", "intPresent h1 0"), x<i> naming interval i and h<i> integer variable i.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bound_update_list.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "propagators/resource/reservoir.h"
#include "resource_fixture.h"

namespace morvane::worker {

// A step: time kind (StepAtStart, StepAtEnd: `time` is an interval of the fixture; StepAtConstant:
// the time), input height kind (ReservoirStepInput: 0 variable, 1 negated, 2 constant) and the
// integer variable of the fixture or the constant height.
struct StepSpec {
  uint8_t timeKind;
  int32_t time;
  uint8_t heightKind;
  int32_t height;
};

inline StepSpec constantStep(int32_t time, int32_t height) {
  return {StepAtConstant, time, ReservoirStepInput::kInputConstant, height};
}

struct LevelOutcome {
  bool ok;
  std::vector<std::string> items;
};

class ReservoirFixture : public ResourceFixture {
protected:
  void restartReservoir(int32_t discreteLimit = 64, uint32_t level = 1) {
    WorkerParameters params;
    params.discreteLowCapacityLimit = discreteLimit;
    params.reservoirPropagationLevel = level;
    restart(params);
    intervals_.clear();
    ints_.clear();
  }

  IntervalVar* addInterval(PresenceStatus s, int32_t sMin, int32_t sMax, int32_t eMin, int32_t eMax,
                           int32_t lMin = 0, int32_t lMax = kLengthMax) {
    intervals_.push_back(createIntervalVar(uint32_t(intervals_.size()), s, sMin, sMax, eMin, eMax, lMin, lMax, nullptr));
    return intervals_.back();
  }
  IntVar* addInt(PresenceStatus s, int32_t lo, int32_t hi) {
    ints_.push_back(createIntVar(uint32_t(ints_.size()), packRange(lo, hi), s, nullptr));
    return ints_.back();
  }

  std::vector<ReservoirStepInput> inputs(const std::vector<StepSpec>& steps) const {
    std::vector<ReservoirStepInput> in;
    for (const StepSpec& s : steps) {
      ReservoirStepInput x{};
      x.timeKind = s.timeKind;
      x.time = s.timeKind == StepAtConstant ? uint64_t(uint32_t(s.time))
                                            : reinterpret_cast<uint64_t>(intervals_[size_t(s.time)]);
      x.heightKind = s.heightKind;
      x.height = s.heightKind == ReservoirStepInput::kInputConstant ? uint64_t(uint32_t(s.height))
                                                                  : reinterpret_cast<uint64_t>(ints_[size_t(s.height)]);
      in.push_back(x);
    }
    return in;
  }

  Reservoir* build(const std::vector<StepSpec>& steps) {
    std::vector<ReservoirStepInput> in = inputs(steps);
    return Reservoir::post(in.data(), uint32_t(in.size()));
  }

  // Finishes the model without running any callback yet.
  void finish() {
    w().finishModel();
    w().varEventQueue_.clear();
  }

  std::string name(uint32_t op, VarRef ref) const {
    if (op <= OpIntervalPresent) {
      for (size_t i = 0; i < intervals_.size(); ++i) {
        if (thisWorker().refOf(intervals_[i]) == ref) return "x" + std::to_string(i);
      }
    } else {
      for (size_t i = 0; i < ints_.size(); ++i) {
        if (thisWorker().refOf(ints_[i]) == ref) return "h" + std::to_string(i);
      }
    }
    return "?";
  }

  // Runs the level pass and reads its list in order; the list goes back unapplied.
  LevelOutcome runLevelPass(Reservoir* r) {
    static const char* const kOps[] = {"startMin", "startMax",        "endMin", "endMax", "lengthMin",
                                       "lengthMax", "intervalPresent", "intMin", "intMax", "intPresent"};
    PassResult p = Reservoir::levelPass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    LevelOutcome out{list->ok != 0, {}};
    for (uint32_t k = 0; k < list->size; ++k) {
      const BoundUpdate& u = list->items()[k];
      out.items.push_back(std::string(kOps[u.op]) + " " + name(u.op, u.var) + " " + std::to_string(u.value));
    }
    w().boundUpdateList_ = list;
    return out;
  }

  // Number of records in a variable's callback chain (disabled ones included).
  uint32_t chainLength(const VarHeader& v) {
    uint32_t n = 0;
    for (uint32_t c = v.firstCallback; c != kNoCallback; c = w().callbackAllocator_.at<VarCallback>(c)->next) ++n;
    return n;
  }

  std::vector<IntervalVar*> intervals_;
  std::vector<IntVar*> ints_;
};

}  // namespace morvane::worker
