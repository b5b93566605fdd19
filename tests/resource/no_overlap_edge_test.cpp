// Not-first/not-last and edge finding of a noOverlap: hand-built cases, a differential test of
// edge finding against a plain O(n^3) edge finder, and a makespan cut below a machine's load.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "base/limits.h"
#include "engine/bound_update_list.h"
#include "engine/interval_update_list.h"
#include "propagators/resource/no_overlap.h"
#include "resource_fixture.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

// presence, start min, start max, length (fixed)
using TaskRow = std::array<int32_t, 4>;

class NoOverlapEdgeTest : public ResourceFixture {
protected:
  // The tasks posted on one noOverlap at `level`, the model finished; unless `propagate`, no
  // callback has run and a pass can be run alone.
  Resource* build(uint32_t level, const std::vector<TaskRow>& rows, bool propagate = false) {
    restart(level);
    v_.clear();
    for (const TaskRow& t : rows) v_.push_back(interval(PresenceStatus(t[0]), t[1], t[2], t[3]));
    Resource* r = createSequenceResource(v_.data(), uint32_t(v_.size()), nullptr, 0);
    NoOverlap::post(r, nullptr);
    w().finishModel();
    if (!propagate) w().varEventQueue_.clear();
    r->dirty_ |= kDirtyAll;
    return r;
  }
  int32_t taskOf(VarRef ref) const {
    for (size_t i = 0; i < v_.size(); ++i) {
      if (thisWorker().refOf(v_[i]) == untagged(ref)) return int32_t(i);
    }
    return -1;
  }
  // The plain items of one not-first/not-last run: (op, task, value), sorted; the list goes back.
  std::pair<bool, std::vector<std::tuple<uint32_t, int32_t, int32_t>>> notFirstNotLast(Resource* r) {
    PassResult p = NoOverlap::notFirstNotLastPass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> items;
    for (uint32_t k = 0; k < list->size; ++k) {
      items.emplace_back(list->items()[k].op, taskOf(list->items()[k].var), list->items()[k].value);
    }
    std::sort(items.begin(), items.end());
    const bool ok = list->ok != 0;
    w().boundUpdateList_ = list;
    return {ok, items};
  }
  std::vector<IntervalVar*> v_;
};

// A (length 5, start [0, 95]), B and C (length 4, start [0, 6]): levels 1 and 2 leave A alone,
// not-first moves it to 4 and the fixpoint to 8; the first edge-finding run alone moves it to 8,
// linked to C.
TEST_F(NoOverlapEdgeTest, OneTaskBehindTwoByLevel) {
  const std::vector<TaskRow> rows = {{Present, 0, 95, 5}, {Present, 0, 6, 4}, {Present, 0, 6, 4}};
  for (uint32_t level : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(level);
    build(level, rows, true);
    ASSERT_EQ(runInitialPropagation(), 0);
    EXPECT_EQ(v_[0]->startMin, level >= 3 ? 8 : 0);
  }
  Resource* r = build(3, rows);
  const auto [ok, items] = notFirstNotLast(r);
  EXPECT_TRUE(ok);
  EXPECT_EQ(items, (std::vector<std::tuple<uint32_t, int32_t, int32_t>>{{OpStartMin, 0, 4}}));

  r = build(4, rows);
  PassResult p = NoOverlap::edgeFindingPass(&r->header);
  auto* list = static_cast<IntervalUpdateList*>(p.argument);
  ASSERT_EQ(list->ok, 1);
  ASSERT_EQ(list->size, 1u);
  const IntervalUpdate& item = list->items()[0];
  EXPECT_EQ(item.var, w().refOf(v_[0]) | 1);
  EXPECT_EQ(item.bound, 8);
  EXPECT_EQ(item.callback, r->callbackOffsets_[0]);
  EXPECT_EQ(item.value, int32_t(w().refOf(v_[2])));
  ASSERT_TRUE(p.apply(p.argument));
  EXPECT_EQ(v_[0]->startMin, 8);
  EXPECT_EQ(v_[0]->endMin, 13);
}

TEST_F(NoOverlapEdgeTest, NotFirstNotLastCases) {
  using Items = std::vector<std::tuple<uint32_t, int32_t, int32_t>>;
  struct Row {
    const char* name;
    std::vector<TaskRow> tasks;
    bool ok;
    Items items;
  };
  const Row rows[] = {
      // i = 0 ([0, 3] + 2) and B = 1 ([0, 4] + 4): B cannot come before i, so i ends by B's
      // startMax 4 (not-last) and B starts after i's earliest end 2 (not-first). Task 0 is
      // inserted first, with no item.
      {"the first inserted candidate gets no insertion item",
       {{Present, 0, 3, 2}, {Present, 0, 4, 4}},
       true,
       {{OpStartMin, 1, 2}, {OpEndMax, 0, 4}}},
      // Target 0 (endMax 5) meets {1} only: task 2 (startMax 5) is not inserted for it, and 0
      // keeps its end. Mirrored, neither 0 nor 2 can come before 1.
      {"a candidate whose startMax equals the target's endMax is not inserted",
       {{Present, 0, 3, 2}, {Present, 0, 1, 1}, {Present, 0, 5, 4}},
       true,
       {{OpStartMin, 0, 1}, {OpStartMin, 2, 1}}},
      // Optional 2 has an empty leaf: it meets the whole tree {0, 1} (ECT 8) with latest start 7,
      // and ends by the last inserted startMax, 4; mirrored, it starts no earlier than 4.
      {"a target with an empty leaf meets the whole tree",
       {{Present, 0, 4, 4}, {Present, 0, 4, 4}, {Optional, 0, 7, 3}},
       true,
       {{OpStartMin, 2, 4}, {OpEndMax, 2, 4}}},
      // Task 2 ([0, 6] + 3) cannot follow both 0 and 1 (ECT 7 > 6). Inserted last, it gets 5 (the
      // startMax inserted before it); as a target it takes its own startMax 6, weaker but sound.
      {"the last inserted target takes its own startMax",
       {{Present, 3, 4, 2}, {Present, 3, 5, 2}, {Present, 0, 6, 3}},
       true,
       {{OpStartMin, 1, 5}, {OpEndMax, 0, 5}, {OpEndMax, 2, 5}, {OpEndMax, 2, 6}}},
      {"one live task gives an empty list", {{Present, 0, 5, 3}, {Absent, 0, 0, 1}}, true, {}},
      // Three tasks of 4 within [0, 7): not-last moves each end to 3, below its earliest end.
      {"a present task pushed past its range fails",
       {{Present, 0, 3, 4}, {Present, 0, 3, 4}, {Present, 0, 3, 4}},
       false,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Resource* r = build(3, row.tasks);
    const auto [ok, items] = notFirstNotLast(r);
    EXPECT_EQ(ok, row.ok);
    if (row.ok) {
      EXPECT_EQ(items, row.items);
    }
  }
}

TEST_F(NoOverlapEdgeTest, EdgeFindingCases) {
  struct Row {
    const char* name;
    std::vector<TaskRow> tasks;
    bool ok;
    // After apply: start min of each task, or -1 when it became absent.
    std::vector<int32_t> startMins;
    uint32_t items;
  };
  const Row rows[] = {
      // Optional 2 cannot run with 0 and 1 (both within [0, 6)): it starts at 6 or not at all.
      {"a detected optional task is pushed", {{Present, 0, 3, 3}, {Present, 0, 3, 3}, {Optional, 0, 9, 3}},
       true, {0, 0, 6}, 1},
      {"a detected optional task pushed past its startMax becomes absent",
       {{Present, 0, 3, 3}, {Present, 0, 3, 3}, {Optional, 0, 5, 3}},
       true, {0, 0, -1}, 2},
      {"a detected present task pushed past its startMax fails",
       {{Present, 0, 3, 3}, {Present, 0, 3, 3}, {Present, 0, 5, 3}},
       false, {}, 0},
      {"an overloaded Theta fails", {{Present, 0, 3, 3}, {Present, 0, 3, 3}, {Present, 0, 3, 3}}, false, {}, 0},
      // Task 0 ends last and leaves Theta first, gray; task 1 (fixed at [0, 4)), the last of the
      // sweep, stays in Theta and pushes 0 to 4.
      {"the last task of the sweep is never moved out", {{Present, 0, 27, 3}, {Present, 0, 0, 4}},
       true, {4, 0}, 1},
      // Task 0's own completion (25 + 3) makes the root's ect: it leaves the tree, not turning gray,
      // and no later Theta could push it.
      {"a task making the root's ect leaves without turning gray",
       {{Present, 25, 27, 3}, {Present, 0, 10, 4}, {Present, 0, 10, 4}},
       true, {25, 0, 0}, 0},
      // Optional 2 (startMin 8) is detected by {0, 1} (ECT 8): already at 8, it leaves Lambda with no
      // item.
      {"a gray task already at the bound leaves without an item",
       {{Present, 0, 4, 4}, {Present, 0, 4, 4}, {Optional, 8, 8, 3}},
       true, {0, 0, 8}, 0},
      {"one live task gives an empty list", {{Present, 0, 4, 4}, {Optional, 0, 0, 9}}, true, {0, -1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Resource* r = build(4, row.tasks);
    if (std::string(row.name).find("one live") != std::string::npos) v_[1]->assignAbsent();
    r->dirty_ |= kDirtyAll;
    PassResult p = NoOverlap::edgeFindingPass(&r->header);
    auto* list = static_cast<IntervalUpdateList*>(p.argument);
    EXPECT_EQ(list->ok != 0, row.ok);
    if (!row.ok) {
      std::vector<std::array<int32_t, 2>> before;
      for (IntervalVar* x : v_) before.push_back({x->startMin, x->endMax});
      EXPECT_FALSE(p.apply(p.argument));
      for (size_t i = 0; i < v_.size(); ++i) {
        EXPECT_EQ(v_[i]->startMin, before[i][0]);
        EXPECT_EQ(v_[i]->endMax, before[i][1]);
      }
      continue;
    }
    EXPECT_EQ(list->size, row.items);
    ASSERT_TRUE(p.apply(p.argument));
    for (size_t i = 0; i < v_.size(); ++i) {
      EXPECT_EQ(v_[i]->isAbsent() ? -1 : v_[i]->startMin, row.startMins[i]) << i;
    }
  }
}

// The plain edge finder on the bounds before the pass: for each present j with lct = its endMax,
// Theta = the present tasks with endMax <= lct; Theta overloaded fails; every task i outside Theta
// with ECT(Theta + i) > lct gets startMin >= ECT(Theta). Mirrored likewise for endMax.
struct NaiveTask {
  bool present, optional;
  int64_t startMin, startMax, endMin, endMax, length;
};

int64_t ectOf(std::vector<const NaiveTask*> set) {
  std::sort(set.begin(), set.end(), [](const NaiveTask* a, const NaiveTask* b) { return a->startMin < b->startMin; });
  int64_t best = kInt32Min;
  for (size_t k = 0; k < set.size(); ++k) {
    int64_t end = set[k]->startMin;
    for (size_t i = k; i < set.size(); ++i) end += set[i]->length;
    best = std::max(best, end);
  }
  return best;
}

// Raises startMins in `t` (the result starts from `out`); false on overload.
bool naiveRun(const std::vector<NaiveTask>& t, std::vector<int64_t>& bound) {
  for (const NaiveTask& j : t) {
    if (!j.present) continue;
    std::vector<const NaiveTask*> theta;
    for (const NaiveTask& k : t) {
      if (k.present && k.endMax <= j.endMax) theta.push_back(&k);
    }
    const int64_t ect = ectOf(theta);
    if (ect > j.endMax) return false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].present && t[i].endMax <= j.endMax) continue;
      std::vector<const NaiveTask*> with = theta;
      with.push_back(&t[i]);
      if (ectOf(with) > j.endMax) bound[i] = std::max(bound[i], ect);
    }
  }
  return true;
}

TEST_F(NoOverlapEdgeTest, EdgeFindingMatchesAPlainEdgeFinder) {
  const uint64_t seeds = test_scale::scaledCount(1500);
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t n = 2 + rng() % 9;
    std::vector<TaskRow> rows;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t length = 1 + int32_t(rng() % 10);
      const int32_t a = int32_t(rng() % 41), b = int32_t(rng() % 41);
      rows.push_back({rng() % 4 == 0 ? Optional : Present, std::min(a, b), std::max(a, b), length});
    }
    std::ostringstream what;
    what << "seed " << seed << ":";
    for (const TaskRow& t : rows) what << " " << (t[0] == Present ? "P" : "O") << "[" << t[1] << "," << t[2] << "]+" << t[3];
    SCOPED_TRACE(what.str());
    Resource* r = build(4, rows);
    std::vector<NaiveTask> forward, mirrored;
    for (const IntervalVar* x : v_) {
      forward.push_back({x->isPresent(), x->isOptional(), x->startMin, x->startMax, x->endMin, x->endMax, x->lengthMin});
      mirrored.push_back({x->isPresent(), x->isOptional(), -int64_t(x->endMax), -int64_t(x->endMin),
                          -int64_t(x->startMax), -int64_t(x->startMin), x->lengthMin});
    }
    std::vector<int64_t> startMin(n), negEndMax(n);
    for (uint32_t i = 0; i < n; ++i) {
      startMin[i] = forward[i].startMin;
      negEndMax[i] = mirrored[i].startMin;
    }
    bool ok = naiveRun(forward, startMin) && naiveRun(mirrored, negEndMax);
    std::vector<bool> absent(n, false);
    for (uint32_t i = 0; ok && i < n; ++i) {
      const bool empty = startMin[i] > forward[i].startMax || -negEndMax[i] < forward[i].endMin ||
                         startMin[i] + forward[i].length > -negEndMax[i];
      if (empty && forward[i].present) ok = false;
      absent[i] = empty;
    }
    PassResult p = NoOverlap::edgeFindingPass(&r->header);
    const bool applied = p.apply(p.argument);
    ASSERT_EQ(applied, ok);
    if (!ok) continue;
    for (uint32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(v_[i]->isAbsent(), bool(absent[i]));
      if (absent[i]) continue;
      EXPECT_EQ(v_[i]->startMin, startMin[i]);
      EXPECT_EQ(v_[i]->endMax, -negEndMax[i]);
    }
  }
}

// One machine of a job shop: operations with release times (their job's work before) and tails
// (after), under a makespan cut one below the machine's load.
// The timetable sees nothing; the detectable precedences (level 2) check the whole set for
// overload, and not-first/not-last and edge finding fail at the first propagation too.
TEST_F(NoOverlapEdgeTest, MakespanCutBelowTheMachineLoadFails) {
  // release, length, tail
  const std::vector<std::array<int32_t, 3>> ops = {{0, 21, 10}, {5, 30, 0}, {3, 18, 12}, {9, 25, 4}, {2, 16, 7}};
  int32_t load = 0;
  for (const auto& o : ops) load += o[1];
  const int32_t cut = load - 1;
  for (uint32_t level : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(level);
    std::vector<TaskRow> rows;
    for (const auto& o : ops) rows.push_back({Present, o[0], cut - o[2] - o[1], o[1]});
    build(level, rows, true);
    EXPECT_EQ(runInitialPropagation() != 0, level >= 2);
  }
}

}  // namespace
}  // namespace morvane::worker
