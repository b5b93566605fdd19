/*
 * Tests the precedence-energy constraint, which bounds a target interval against a set of tasks
 * with heights under a capacity: posted "before", it raises the target's startMin; posted "after",
 * it lowers the target's endMax. A fixture builds fixed-length tasks and a wide target, posts the
 * constraint and finishes the model. The tests check several things: the plan that picks a variant
 * and its kept tasks, which callback each task gets, bounds on the target, failure or absence,
 * bounds past the time range, and the shared task arrays across undos. Two seeded randomized
 * oracles close the file, one a brute-force earliest completion and one the checker's rule. Each
 * case calls TearDown then SetUp for a fresh worker before building.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "model/precedence_energy_rules.h"
#include "propagators/interval/precedence_energy.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

using Shape = PrecedenceEnergyShape;

// A task's presence, earliest start, fixed length and height; build lets it start anywhere up to
// 1000.
struct EnergyTaskSpec {
  PresenceStatus presence;
  int32_t startMin;
  int32_t length;
  int32_t height;
};

// Keeps the target, the tasks and their heights so that tests can inspect the posted callbacks and
// the target's bounds after propagation.
class PrecedenceEnergyTest : public WorkerFixture {
public:
  // Tasks of fixed length that may start anywhere from startMin to 1000; the target is wide.
  void build(bool before, int32_t capacity, const std::vector<EnergyTaskSpec>& specs,
             PresenceStatus targetPresence = Present, int32_t targetStartMax = 5000) {
    // Clears the previous case's tasks so the arrays passed to posting hold only this build's
    // tasks. The target may start from -5000 to targetStartMax, with a length of 0 to 10.
    tasks_.clear();
    heights_.clear();
    target_ = createIntervalVar(nextIndex_++, targetPresence, -5000, targetStartMax, -5000, targetStartMax + 10, 0, 10,
                                nullptr);
    for (const EnergyTaskSpec& t : specs) {
      // Start within [startMin, 1000] and length fixed, so the end lies within [startMin + length,
      // 1000 + length]; for example, {Present, 2, 4, 3} gives start 2..1000 and end 6..1004.
      tasks_.push_back(createIntervalVar(nextIndex_++, t.presence, t.startMin, 1000, t.startMin + t.length,
                                         1000 + t.length, t.length, t.length, nullptr));
      heights_.push_back(t.height);
    }
    // Heights run parallel to tasks_: heights_[i] belongs to tasks_[i].
    postPrecedenceEnergy(before, target_, tasks_.data(), uint32_t(tasks_.size()), heights_.data(), capacity);
    finishWorkerModel();
  }
  // Passes the current start range unchanged, so only the presence moves, as a search decision;
  // the call must report 1.
  static void decidePresence(IntervalVar* v, PresenceStatus p) {
    ASSERT_EQ(v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMax), p, kReasonSearch), 1);
  }
  // The function of v's first callback, or nullptr when none is attached; it shows which variant
  // posting chose for a task.
  CallbackFn firstFunction(IntervalVar* v) {
    if (v->header.firstCallback == kNoCallback) return nullptr;
    return w().callbackAllocator_.at<VarCallback>(v->header.firstCallback)->function;
  }
  // Reads the array pointer held by v's first callback record and casts it to T. The array
  // variants share it across their tasks, so the tests read its count and order through any one
  // task.
  template <class T>
  T* sharedArray(IntervalVar* v) {
    return static_cast<T*>(w().callbackAllocator_.at<PrecedenceEnergyArrayData>(v->header.firstCallback)->array);
  }

  // Each created variable takes the next index.
  uint32_t nextIndex_ = 0;
  IntervalVar* target_ = nullptr;
  std::vector<IntervalVar*> tasks_;
  std::vector<int32_t> heights_;
};

TEST_F(PrecedenceEnergyTest, PostingRulesChooseTheVariantAndTheTasks) {
  struct Case {
    int32_t capacity;
    std::vector<int32_t> heights;
    Shape shape;
    // Compared only for the first plan.count entries, and not at all when the shape is None.
    std::vector<uint32_t> kept;  // in the order callbacks are attached
  };
  // Each case gives the heights and the expected variant and kept order. For example, with
  // capacity 10 and heights {3, 8, 3}, task 1 cannot run beside either other (8 + 3 > 10), while 3
  // + 3 fits. The conflict variant therefore keeps task 1 first, then 0 and 2 in list order.
  const Case cases[] = {
      {4, {2, 2}, Shape::None, {}},
      {4, {3, 2}, Shape::Disjunctive, {0, 1}},
      {7, {5, 3, 1}, Shape::Disjunctive, {0, 1}},
      {5, {3, 2, 1}, Shape::Triple, {0, 1, 2}},
      {10, {5, 5, 5}, Shape::Triple, {0, 1, 2}},
      {10, {4, 4, 4}, Shape::Triple, {0, 1, 2}},
      {10, {8, 3, 3}, Shape::TripleConflict, {0, 1, 2}},
      {10, {3, 8, 3}, Shape::TripleConflict, {1, 0, 2}},
      {10, {3, 3, 9}, Shape::TripleConflict, {2, 0, 1}},
      {10, {7, 4, 4}, Shape::TripleConflict, {0, 1, 2}},
      {10, {6, 6, 6, 6, 6, 6}, Shape::Disjunctive, {0, 1, 2, 3, 4, 5}},
      {10, {3, 3, 3, 3}, Shape::General, {0, 1, 2, 3}},
      {2, {1, 1, 1, 1}, Shape::General, {0, 1, 2, 3}},
      // Two tasks of half the capacity fit together: not exclusive, so nothing is dropped.
      {4, {2, 2, 1}, Shape::Triple, {0, 1, 2}},
      // Light tasks fitting beside the smallest exclusive one are dropped: the last task takes the
      // place of a dropped one and is examined there.
      {10, {6, 1, 7, 2}, Shape::Disjunctive, {0, 2}},
      {10, {1, 6, 7, 2}, Shape::Disjunctive, {2, 1}},
      {1, {1}, Shape::None, {}},
      {0, {}, Shape::None, {}},
      // Heights of 0 or below take no capacity: they are left out.
      {0, {1, 0, 0, 1}, Shape::Disjunctive, {0, 3}},
      {4, {3, 3, 0}, Shape::Disjunctive, {0, 1}},
      {4, {3, -2, 3}, Shape::Disjunctive, {0, 2}},
      {4, {3, 0}, Shape::None, {}},
      // No positive capacity: every task is exclusive.
      {-3, {1, 2, 1}, Shape::Disjunctive, {0, 1, 2}},
      // Sums beyond 32 bits.
      {2147483647, {2147483647, 2147483647, 2147483647}, Shape::Disjunctive, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    name << "capacity " << c.capacity << ", heights";
    for (int32_t h : c.heights) name << ' ' << h;
    SCOPED_TRACE(name.str());
    // planPrecedenceEnergy writes the kept task indices here and returns their count in
    // plan.count.
    std::vector<uint32_t> kept(c.heights.size() + 1);
    const PrecedenceEnergyPlan plan =
        planPrecedenceEnergy(c.heights.data(), uint32_t(c.heights.size()), c.capacity, kept.data());
    EXPECT_EQ(int(plan.shape), int(c.shape));
    if (c.shape == Shape::None) continue;
    kept.resize(plan.count);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(PrecedenceEnergyTest, PostingAttachesTheVariantToTheKeptTasksOnly) {
  struct Case {
    bool before;
    int32_t capacity;
    std::vector<int32_t> heights;
    CallbackFn fn;
  };
  // With capacity 4 and heights of 3, any two tasks exceed the capacity. Two to five such tasks
  // get a dedicated disjunctive function each, six get the array function, and {2, 2} fits
  // together and gets no callback.
  const Case cases[] = {
      {true, 4, {3, 2}, PrecedenceEnergyBefore::propagateDisjunctive2},
      {false, 4, {3, 3, 3}, PrecedenceEnergyAfter::propagateDisjunctive3},
      {true, 4, {3, 3, 3, 3}, PrecedenceEnergyBefore::propagateDisjunctive4},
      {false, 4, {3, 3, 3, 3, 3}, PrecedenceEnergyAfter::propagateDisjunctive5},
      {true, 4, {3, 3, 3, 3, 3, 3}, PrecedenceEnergyBefore::propagateDisjunctive},
      {true, 7, {5, 3, 1}, PrecedenceEnergyBefore::propagateDisjunctive2},
      {false, 10, {5, 5, 5}, PrecedenceEnergyAfter::propagateTriple},
      {true, 10, {3, 8, 3}, PrecedenceEnergyBefore::propagateTripleConflict},
      {false, 10, {3, 3, 3, 3}, PrecedenceEnergyAfter::propagate},
      {true, 4, {2, 2}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", " << c.heights.size() << " tasks");
    TearDown();
    SetUp();
    std::vector<EnergyTaskSpec> specs;
    for (int32_t h : c.heights) specs.push_back({Optional, 0, 3, h});
    build(c.before, c.capacity, specs);
    std::vector<uint32_t> kept(specs.size());
    // Plans again on the same heights to learn which tasks should carry the callback.
    const PrecedenceEnergyPlan plan = planPrecedenceEnergy(c.heights.data(), uint32_t(specs.size()), c.capacity, kept.data());
    kept.resize(plan.count);
    // Only kept tasks get callbacks; the target gets none.
    EXPECT_EQ(target_->header.firstCallback, kNoCallback);
    for (uint32_t i = 0; i < specs.size(); ++i) {
      const bool isKept = std::find(kept.begin(), kept.end(), i) != kept.end();
      EXPECT_EQ(firstFunction(tasks_[i]), isKept ? c.fn : nullptr) << "task " << i;
    }
  }
  // The conflict record names F first, then the other two in list order, on every task.
  TearDown();
  SetUp();
  // Capacity 10 with heights {3, 8, 3} makes task 1 the conflicting task F, so every record should
  // list tasks 1, 0, 2.
  build(true, 10, {{Optional, 0, 3, 3}, {Optional, 0, 3, 8}, {Optional, 0, 3, 3}});
  for (IntervalVar* t : tasks_) {
    const auto* r = w().callbackAllocator_.at<PrecedenceEnergyData>(t->header.firstCallback);
    EXPECT_EQ(r->tasks[0], w().refOf(tasks_[1]));
    EXPECT_EQ(r->tasks[1], w().refOf(tasks_[0]));
    EXPECT_EQ(r->tasks[2], w().refOf(tasks_[2]));
  }
}

TEST_F(PrecedenceEnergyTest, BoundsOnTheTarget) {
  struct Case {
    const char* name;
    bool before;
    int32_t capacity;
    std::vector<EnergyTaskSpec> tasks;
    int32_t expected;  // target startMin (Before) or endMax (After)
  };
  // Traced for the first case: heights 3 + 3 exceed capacity 4, so the tasks run in turn. Task 0
  // runs 0..5, and task 1, released at 2, waits until 5 and runs 5..9, so startMin becomes 9. The
  // "after" cases mirror this against the latest ends of 1000 + length.
  const Case cases[] = {
      {"two exclusive tasks run one after the other", true, 4, {{Present, 0, 5, 3}, {Present, 2, 4, 3}}, 9},
      {"the general energy bound is not the sum of lengths", true, 2,
       {{Present, 0, 10, 1}, {Present, 0, 10, 1}, {Present, 0, 10, 1}, {Present, 0, 10, 1}}, 20},
      {"the energy quotient rounds up: 21 over 2 is 11", true, 2,
       {{Present, 0, 7, 1}, {Present, 0, 7, 1}, {Present, 0, 7, 1}, {Present, 0, 0, 1}}, 11},
      {"one present task pushes nothing", true, 4, {{Present, 7, 5, 3}, {Optional, 0, 4, 3}}, -5000},
      {"triple: two run beside each other, the third after", true, 10,
       {{Present, 1, 4, 5}, {Present, 0, 6, 5}, {Present, 3, 2, 5}}, 6},
      {"conflict: F alone, then the longer of the other two", true, 10,
       {{Present, 0, 3, 8}, {Present, 1, 5, 3}, {Present, 2, 4, 3}}, 8},
      {"six exclusive tasks in the array", true, 10,
       {{Present, 0, 2, 6}, {Present, 0, 2, 6}, {Present, 10, 1, 6}, {Present, 0, 2, 6}, {Optional, 0, 9, 6},
        {Absent, 0, 9, 6}},
       11},
      {"general with exclusive and half-capacity tasks", true, 10,
       {{Present, 0, 4, 6}, {Present, 0, 4, 6}, {Present, 0, 3, 5}, {Present, 0, 3, 5}, {Present, 0, 1, 1}}, 11},
      {"after: two exclusive tasks", false, 4, {{Present, 0, 5, 3}, {Present, 0, 4, 3}}, 1005 - 9},
      {"after: general, mirrored", false, 2,
       {{Present, 0, 10, 1}, {Present, 0, 10, 1}, {Present, 0, 10, 1}, {Present, 0, 10, 1}}, 1010 - 20},
      {"after: triple", false, 10, {{Present, 0, 4, 5}, {Present, 0, 6, 5}, {Present, 0, 2, 5}}, 1006 - 6},
      {"after: conflict", false, 10, {{Present, 0, 3, 8}, {Present, 0, 5, 3}, {Present, 0, 4, 3}}, 1005 - 8},
      // Was 11 from the conflict rule, which ignored that the zero-height task runs beside F.
      {"a zero-height task is left out", true, 4, {{Present, 0, 1, 3}, {Present, 0, 1, 3}, {Present, 0, 10, 0}}, 2},
      // Was a division by the zero capacity in the general rule.
      {"zero capacity: every task exclusive", true, 0,
       {{Present, 0, 2, 1}, {Present, 0, 10, 0}, {Present, 0, 10, 0}, {Present, 0, 3, 1}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    build(c.before, c.capacity, c.tasks);
    // Propagation on these cases must succeed (0); the target's range is wide enough for every
    // expected bound.
    ASSERT_EQ(runInitialPropagation(), 0);
    // Before raises the target's start; After lowers its end.
    EXPECT_EQ(c.before ? target_->startMin : target_->endMax, c.expected);
  }
}

TEST_F(PrecedenceEnergyTest, ABoundPastTheTargetMakesItAbsentOrFails) {
  for (const bool general : {false, true}) {
    for (const PresenceStatus p : {Optional, Present}) {
      SCOPED_TRACE(::testing::Message() << (general ? "general" : "disjunctive") << ", presence " << int(p));
      TearDown();
      SetUp();
      // Four tasks of length 5 from time 0. Disjunctive uses height 3 under capacity 4, all
      // exclusive, so the chain ends at 20. General uses height 1 under capacity 2, an energy of
      // 20 over 2, so 10. Both pass the target's startMax of 7.
      const int32_t height = general ? 1 : 3;
      build(true, general ? 2 : 4,
            {{Present, 0, 5, height}, {Present, 0, 5, height}, {Present, 0, 5, height}, {Present, 0, 5, height}}, p,
            7);
      // Saved so that a failing propagation can be shown to leave the bounds untouched.
      const int32_t before[] = {target_->startMin, target_->startMax, target_->endMin, target_->endMax};
      // A present target cannot take the bound, so propagation fails (1); an optional one becomes
      // absent instead and propagation succeeds.
      EXPECT_EQ(runInitialPropagation(), p == Present ? 1 : 0);
      if (p == Optional) {
        EXPECT_TRUE(target_->isAbsent());
      } else {
        // A failing callback leaves the target as it was.
        EXPECT_EQ(target_->startMin, before[0]);
        EXPECT_EQ(target_->startMax, before[1]);
        EXPECT_EQ(target_->endMin, before[2]);
        EXPECT_EQ(target_->endMax, before[3]);
      }
    }
  }
}

TEST_F(PrecedenceEnergyTest, BoundsBeyondTheTimeRangeDoNotWrap) {
  // Three exclusive tasks of the largest length: their chain ends far past every time.
  const int32_t length = kLengthMax;
  // Optional, so a bound past kTimeMax should make it absent rather than fail.
  target_ = createIntervalVar(nextIndex_++, Optional, kTimeMin, kTimeMax, kTimeMin, kTimeMax, 0, kLengthMax, nullptr);
  for (int i = 0; i < 3; ++i) {
    tasks_.push_back(
        createIntervalVar(nextIndex_++, Present, kTimeMin, kTimeMin, kTimeMin + length, kTimeMin + length, length, length, nullptr));
    // Heights of kInt32Max under capacity kInt32Max: no two tasks fit together, so the three run
    // in turn for three times kLengthMax past kTimeMin.
    heights_.push_back(kInt32Max);
  }
  // And the same for a general set with the largest heights.
  IntervalVar* second = createIntervalVar(nextIndex_++, Optional, kTimeMin, kTimeMax, kTimeMin, kTimeMax, 0, kLengthMax, nullptr);
  const int32_t capacity = kInt32Max - 1;
  std::vector<IntervalVar*> general;
  std::vector<int32_t> generalHeights;
  for (int i = 0; i < 8; ++i) {
    general.push_back(
        createIntervalVar(nextIndex_++, Present, kTimeMin, kTimeMin, kTimeMin + length, kTimeMin + length, length, length, nullptr));
    // Two such heights sum to capacity - 2 and fit together, while three do not; the eight tasks'
    // height-times-length energy lies far beyond 32 bits.
    generalHeights.push_back(capacity / 2 - 1);
  }
  postPrecedenceEnergy(true, target_, tasks_.data(), 3, heights_.data(), kInt32Max);
  postPrecedenceEnergy(true, second, general.data(), 8, generalHeights.data(), capacity);
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  // Both end absent: the bounds land past the time range instead of wrapping to small values.
  EXPECT_TRUE(target_->isAbsent());
  EXPECT_TRUE(second->isAbsent());
}

TEST_F(PrecedenceEnergyTest, ArraysDropAbsentTasksUntilAnUndo) {
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "disjunctive");
    TearDown();
    SetUp();
    std::vector<EnergyTaskSpec> specs;
    // Seven tasks of length 2 released at 10, 9, ..., 4. Height 6 under capacity 10 makes every
    // pair exclusive, which gives the disjunctive array; height 3 gives the general array.
    for (int i = 0; i < 7; ++i) specs.push_back({Optional, 10 - i, 2, general ? 3 : 6});
    build(true, 10, specs);
    ASSERT_EQ(runInitialPropagation(), 0);
    // The count lives in the array shared by all tasks, read through task 0's callback.
    uint32_t* count = general ? &sharedArray<PrecedenceEnergyArray>(tasks_[0])->count
                              : &sharedArray<DisjunctiveTaskArray>(tasks_[0])->count;
    ASSERT_EQ(*count, 7u);
    // The choice point lets undoTo restore both the decisions and the array.
    const TrailMark m = w().pushChoice();
    for (int i = 0; i < 3; ++i) decidePresence(tasks_[i], Absent);
    ASSERT_EQ(w().propagate(), 0);
    EXPECT_EQ(*count, 7u) << "no run with two present tasks yet";
    decidePresence(tasks_[3], Present);
    decidePresence(tasks_[4], Present);
    ASSERT_EQ(w().propagate(), 0);
    // Once a run has two present tasks, the three absent tasks leave the array: 7 becomes 4.
    EXPECT_EQ(*count, 4u);
    // The first entries are the tasks left, the present ones first by startMin.
    const VarRef first = general ? sharedArray<PrecedenceEnergyArray>(tasks_[0])->tasks()[0].task
                                 : sharedArray<DisjunctiveTaskArray>(tasks_[0])->tasks()[0];
    // Task 4, released at 6, comes before task 3, released at 7.
    EXPECT_EQ(first, w().refOf(tasks_[4]));
    // Disjunctive: task 4 runs 6..8 and task 3 runs 8..10, so the target starts at 10 at the
    // earliest.
    EXPECT_EQ(target_->startMin, general ? 8 : 10);
    w().undoTo(m);
    // The undo restores the count, and the presence decisions on tasks 3 and 4 are undone with it.
    EXPECT_EQ(*count, 7u);
    // Every task is read again: three more present tasks push further.
    for (int i = 0; i < 3; ++i) decidePresence(tasks_[i], Present);
    ASSERT_EQ(w().propagate(), 0);
    // Only tasks 0 to 2 are present now. In the disjunctive run they take 8..10, 10..12 and
    // 12..14, giving 14.
    EXPECT_EQ(target_->startMin, general ? 11 : 14);
  }
}

// The earliest time by which the present tasks can all be done, each starting at or after its
// release, under the capacity: the best of the schedules that place the tasks in every order,
// each as early as the profile allows (active schedules hold an optimum for the makespan).
struct BruteTask {
  int32_t release;
  int32_t length;
  int32_t height;
};

// Tries every order of the tasks, so the cost grows as n factorial; the oracle below stays at 5
// tasks or fewer.
int32_t earliestCompletion(std::vector<BruteTask> tasks, int32_t capacity) {
  // Shifts times into the usage array so that mirrored, negative releases index it; times must
  // stay within [-128, 383].
  constexpr int32_t kOffset = 128;
  std::vector<uint32_t> order(tasks.size());
  std::iota(order.begin(), order.end(), 0u);
  int32_t best = INT32_MAX;
  do {
    std::vector<int32_t> usage(512, 0);
    int32_t end = INT32_MIN;
    for (uint32_t i : order) {
      const BruteTask& t = tasks[i];
      // Moves the task one step at a time from its release until it fits under the capacity over
      // its whole length; a task with zero length fits at once.
      int32_t s = t.release;
      auto fits = [&](int32_t at) {
        for (int32_t u = at; u < at + t.length; ++u) {
          if (usage[u + kOffset] + t.height > capacity) return false;
        }
        return true;
      };
      while (!fits(s)) ++s;
      for (int32_t u = s; u < s + t.length; ++u) usage[u + kOffset] += t.height;
      end = std::max(end, s + t.length);
    }
    best = std::min(best, end);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// No bound passes what the present tasks need, in either direction, through a walk of
// decisions and undos that makes tasks present or absent and moves their bounds.
TEST_F(PrecedenceEnergyTest, OracleNoBoundPassesTheEarliestCompletion) {
  const uint32_t seed = 4301;
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int instance = 0; instance < 500; ++instance) {
    TearDown();
    SetUp();
    const int32_t capacity = draw(1, 5);
    const uint32_t n = uint32_t(draw(2, 5));
    std::vector<IntervalVar*> tasks;
    std::vector<int32_t> heights;
    std::ostringstream described;
    described << "seed " << seed << " instance " << instance << ": capacity " << capacity << ", tasks";
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t s = draw(0, 12);
      const int32_t l = draw(0, 5);
      const PresenceStatus p = PresenceStatus(draw(0, 2) == 0 ? Optional : Present);
      tasks.push_back(createIntervalVar(nextIndex_++, p, s, 12, s + l, 12 + l, l, l, nullptr));
      // One task in five gets height 0, which takes no capacity; the others get 1 to capacity.
      heights.push_back(draw(0, 4) == 0 ? 0 : draw(1, capacity));
      described << " [" << (p == Present ? "present" : "optional") << " from " << s << " for " << l << ", height "
                << heights.back() << "]";
    }
    // Wide optional targets, so bounds on them only shrink or make them absent rather than fail.
    IntervalVar* before = createIntervalVar(nextIndex_++, Optional, -100, 100, -100, 110, 0, 10, nullptr);
    IntervalVar* after = createIntervalVar(nextIndex_++, Optional, -110, 100, -100, 100, 0, 10, nullptr);
    postPrecedenceEnergy(true, before, tasks.data(), n, heights.data(), capacity);
    postPrecedenceEnergy(false, after, tasks.data(), n, heights.data(), capacity);
    finishWorkerModel();
    ASSERT_EQ(runInitialPropagation(), 0) << described.str();
    auto check = [&](const std::string& when) {
      std::vector<BruteTask> forward, mirrored;
      for (uint32_t i = 0; i < n; ++i) {
        const IntervalVar* t = tasks[i];
        if (!t->isPresent()) continue;
        // Only present tasks count. The mirrored schedule releases each task at -endMax, so its
        // earliest completion, negated, is the latest time by which all can start when run
        // backwards from their latest ends.
        forward.push_back({t->startMin, t->lengthMin, heights[i]});
        mirrored.push_back({-t->endMax, t->lengthMin, heights[i]});
      }
      if (forward.empty()) return;
      // The before target must not start later than the tasks can finish; the after target must
      // not end earlier than the mirrored bound allows.
      EXPECT_LE(before->startMin, earliestCompletion(forward, capacity)) << described.str() << when;
      EXPECT_GE(after->endMax, -earliestCompletion(mirrored, capacity)) << described.str() << when;
    };
    check(" at the root");
    std::vector<TrailMark> marks;
    for (int step = 0; step < 16; ++step) {
      // One step in four, when a decision is open, undoes it and checks again.
      if (!marks.empty() && draw(0, 3) == 0) {
        w().undoTo(marks.back());
        marks.pop_back();
        check(" after an undo");
        continue;
      }
      marks.push_back(w().pushChoice());
      IntervalVar* t = tasks[uint32_t(draw(0, int(n) - 1))];
      const int kind = draw(0, 2);
      int ok = 1;
      // Optional tasks become absent one time in four, present otherwise.
      if (kind == 0 && t->isOptional()) {
        ok = t->setAttributeRange(AttrStart, packRange(t->startMin, t->startMax), draw(0, 3) == 0 ? Absent : Present,
                                  kReasonSearch);
      } else if (!t->isAbsent() && t->startMin < t->startMax) {
        const int32_t s = draw(t->startMin, t->startMax);
        ok = kind == 1 ? t->setAttributeRange(AttrStart, packRange(s, t->startMax), Optional, kReasonSearch)
                       : t->setAttributeRange(AttrStart, packRange(t->startMin, s), Optional, kReasonSearch);
      }
      ASSERT_EQ(ok, 1);
      const int r = w().propagate();
      // A result of 1 is a failure of the decision, undone at once; 2 must never come back.
      ASSERT_NE(r, 2);
      if (r == 1) {
        w().undoTo(marks.back());
        marks.pop_back();
        continue;
      }
      check(" after step " + std::to_string(step));
    }
  }
}

// On a full assignment the engine's callbacks accept exactly what the shared rule that the
// solution checker reads accepts: every variant (the array ones from six tasks, whose walk is not
// the rule's own), both directions, absent tasks and heights that leave tasks out. The checker's
// rule also holds the precedences, which the callbacks leave to the precedence constraints: an
// assignment that breaks one is refused by the rule whatever the bound.
TEST_F(PrecedenceEnergyTest, FixedAssignmentsAgreeWithTheCheckersRule) {
  const uint32_t seed = 5302;
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int refusedByBound = 0;
  for (uint64_t instance = 0; instance < test_scale::scaledCount(800, 80); ++instance) {
    TearDown();
    SetUp();
    const bool before = draw(0, 1) == 0;
    const int32_t capacity = draw(1, 5);
    const uint32_t n = uint32_t(draw(2, 7));
    std::vector<IntervalVar*> tasks;
    std::vector<int32_t> heights;
    std::vector<model::EnergyTaskValue> values;
    std::ostringstream described;
    described << "seed " << seed << " instance " << instance << ": " << (before ? "before" : "after") << ", capacity "
              << capacity << ", tasks";
    // Starts from a sentinel so that an instance with no present task can be recognised below.
    int32_t outer = before ? -1000 : 1000;  // the latest end (Before), the earliest start (After)
    for (uint32_t i = 0; i < n; ++i) {
      const bool present = draw(0, 4) != 0;
      const int32_t s = draw(0, 8);
      const int32_t l = draw(0, 4);
      // Heights may exceed the capacity by 1, and one in six is 0.
      heights.push_back(draw(0, 5) == 0 ? 0 : draw(1, capacity + 1));
      tasks.push_back(present ? createIntervalVar(nextIndex_++, Present, s, s, s + l, s + l, l, l, nullptr)
                              : createAbsentIntervalVar(nextIndex_++, nullptr));
      values.push_back({present, s, s + l});
      if (present) outer = before ? std::max(outer, s + l) : std::min(outer, s);
      described << " [" << (present ? "" : "absent ") << s << "-" << s + l << " height " << heights.back() << "]";
    }
    // A target from a little before the order allows to well after it.
    const int32_t start = before ? (outer == -1000 ? 0 : outer) + draw(-2, 10) : (outer == 1000 ? 8 : outer) - draw(-2, 10) - 1;
    IntervalVar* target = createIntervalVar(nextIndex_++, Present, start, start, start + 1, start + 1, 1, 1, nullptr);
    described << ", target " << start << "-" << start + 1;
    postPrecedenceEnergy(before, target, tasks.data(), n, heights.data(), capacity);
    finishWorkerModel();
    // On fixed values propagation decides: 0 means the callbacks accept the assignment.
    const bool engine = runInitialPropagation() == 0;
    const bool rule = model::precedenceEnergyHolds(!before, start, start + 1, values.data(), heights.data(), n, capacity);
    // Only when every present task lies on its side of the target must engine and rule agree;
    // otherwise the rule alone must refuse, since the callbacks leave the precedences to other
    // constraints.
    const bool ordered = before ? outer <= start : outer >= start + 1;
    if (ordered) {
      EXPECT_EQ(engine, rule) << described.str();
      refusedByBound += !rule;
    } else {
      EXPECT_FALSE(rule) << described.str() << ": a task on the wrong side of the target";
    }
  }
  // Makes sure the draws reached assignments that the bound itself refuses, not only accepted
  // ones.
  EXPECT_GT(refusedByBound, 0) << "no instance tested a bound that refuses";
}

}  // namespace
}  // namespace morvane::worker
