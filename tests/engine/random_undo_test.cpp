// Random updates and undos against a plain copy of every variable taken at each choice.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "worker_fixture.h"

namespace morvane::worker {
namespace {

// A callback that never fails. It is attached to every odd-numbered variable so that changes to
// those variables go through dispatch too.
int32_t undoNoop(VarCallback*, VarHeader*) { return 0; }

struct Snapshot {
  // Presence is stored as an integer next to the bounds, so whole snapshots can be compared with
  // ==.
  std::vector<std::array<int32_t, 3>> ints;       // presence, min, max
  std::vector<std::array<int32_t, 7>> intervals;  // presence, six bounds
};

class RandomUndoTest : public WorkerFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
  Snapshot take() {
    Snapshot s;
    for (IntVar* v : ints) s.ints.push_back({int32_t(v->header.presence()), v->min, v->max});
    for (IntervalVar* v : intervals) {
      s.intervals.push_back({int32_t(v->header.presence()), v->startMin, v->startMax, v->endMin,
                             v->endMax, v->lengthMin, v->lengthMax});
    }
    return s;
  }
  std::vector<IntVar*> ints;
  std::vector<IntervalVar*> intervals;
};

TEST_P(RandomUndoTest, UndoRestoresEveryVariable) {
  const uint32_t seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  VarCallback record{undoNoop, kNoCallback};
  for (uint32_t i = 0; i < 20; ++i) {
    // Every third variable is present and the rest are optional, so changes can make a variable
    // absent.
    ints.push_back(w().createIntVar(i, i % 3 == 0, -50, 50, nullptr));
    if (i % 2) ints.back()->addCallback(&record, sizeof record);
  }
  for (uint32_t i = 0; i < 20; ++i) {
    PresenceStatus p = i % 3 == 0 ? Present : Optional;
    intervals.push_back(w().createIntervalVar(i, p, -715827882, 715827882, -715827882, 715827882, 0,
                                              1431655764, nullptr));
    if (i % 2) intervals.back()->addCallback(&record, sizeof record);
  }
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);

  std::vector<std::pair<TrailMark, Snapshot>> choices;
  for (int step = 0; step < 20000; ++step) {
    int action = pick(0, 99);
    // About 10% of steps push a choice while fewer than 200 are open. Otherwise the step falls
    // through to an undo when action is below 18, or to an int update when nothing is open.
    if (action < 10 && choices.size() < 200) {
      Snapshot s = take();
      choices.push_back({w().pushChoice(), std::move(s)});
    } else if (action < 18 && !choices.empty()) {
      // Drops up to min(open - 1, 5) newer choices, then undoes to the last one left and checks
      // the variables against its snapshot before popping it.
      size_t back = size_t(pick(0, int32_t(std::min<size_t>(choices.size() - 1, 5))));
      choices.resize(choices.size() - back);
      w().undoTo(choices.back().first);
      Snapshot now = take();
      ASSERT_EQ(now.ints, choices.back().second.ints) << "step " << step;
      ASSERT_EQ(now.intervals, choices.back().second.intervals) << "step " << step;
      // Every record saves itself again before its next change.
      for (IntVar* v : ints) ASSERT_NE(v->header.stamp(), w().stamp_);
      for (IntervalVar* v : intervals) ASSERT_NE(v->header.stamp(), w().stamp_);
      choices.pop_back();
    } else if (action < 60) {
      IntVar* v = ints[size_t(pick(0, int32_t(ints.size()) - 1))];
      int32_t lo = pick(-60, 60);
      (void)v->setRange(lo, lo + pick(-5, 60), unsigned(pick(0, 20) == 0 ? pick(0, 2) : 0));
    } else {
      IntervalVar* v = intervals[size_t(pick(0, int32_t(intervals.size()) - 1))];
      int32_t lo = pick(-715827882, 715827882);
      int32_t hi = lo + pick(-1000, 715827882);
      switch (pick(0, 3)) {
        case 0:
          (void)v->setAttributeRange(unsigned(pick(0, 2)), packRange(lo, hi), 0, 15);
          break;
        case 1:
          (void)v->setAttributeRange(AttrLength, packRange(pick(0, 1431655764), 1431655764),
                                     unsigned(pick(0, 1)), 15);
          break;
        case 2:
          (void)v->intersectBounds(lo, hi, -715827882, 715827882, 0, pick(0, 1431655764), 2);
          break;
        default:
          // Raises startMin by one only while the start range is not fixed.
          if (!v->isAbsent() && v->startMax > v->startMin) v->assignStartMin(v->startMin + 1);
          break;
      }
    }
    // Every seventh step runs the event queue, and the run must succeed.
    if (step % 7 == 0) {
      ASSERT_EQ(w().propagate(), 0);
    }
  }
  // Events still queued are dropped rather than dispatched before the final unwinding.
  w().varEventQueue_.clear();
  while (!choices.empty()) {
    w().undoTo(choices.back().first);
    // The final unwinding checks only the interval variables against each remaining snapshot.
    ASSERT_EQ(take().intervals, choices.back().second.intervals);
    choices.pop_back();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomUndoTest, ::testing::Values(1u, 2u, 3u, 42u));

}  // namespace
}  // namespace morvane::worker
