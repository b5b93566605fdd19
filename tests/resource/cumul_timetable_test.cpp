/*
 * Checks the discrete and general timetable passes of a cumul by running each pass alone on a
 * built resource. Table cases fix the deductions each pass must give (startMin or endMax items),
 * whether it fails, and the horizon it leaves. Further tests follow an optional task pushed past
 * its startMax into absence, and the trailed horizon that lets refreshTasks drop settled tasks. A
 * random test asserts that both variants agree. Every case runs restartCumul(1), build and finish
 * before the pass, and runPass reports ok and the items written.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "cumul_fixture.h"
#include "engine/interval_var.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

// The horizon a resource holds before any pass runs: undoTo restores it, and a pass that fails or
// finds fewer than two live tasks leaves it unchanged.
constexpr int32_t kNoHorizon = -2147483647;

// Pairs a readable name with a pass, so each case runs under both variants and SCOPED_TRACE names
// the one that failed.
struct Variant {
  const char* name;
  PassFn pass;
};
const Variant kVariants[] = {{"discrete", Cumul::timetableDiscretePass}, {"general", Cumul::timetablePass}};

class CumulTimetableTest : public CumulFixture {};

// Each case runs under both variants; tasks are numbered in table order.
TEST_F(CumulTimetableTest, SweepCases) {
  // items are the expected deductions, such as {OpStartMin, 1, 10} for task 1's startMin raised to
  // 10; horizon is r->horizon_ after the pass.
  struct Row {
    const char* name;
    int32_t capacity;
    std::vector<CumulTask> tasks;
    bool ok;
    std::vector<Deduction> items;
    int32_t horizon;
  };
  // Worked case "since which enough has been free": under capacity 4, task 0 (height 3 on [0, 10))
  // and task 1 (height 1 on [4, 12)) leave 1, 0, 3 and then 4 units free. A height-2 candidate
  // therefore fits from 10 onward, so its startMin becomes 10.
  const Row rows[] = {
      {"a part ending at 10 and one starting at 10 fit",
       3, {{Present, 0, 0, 10, 10, 2}, {Present, 10, 10, 5, 5, 2}}, true, {}, 2147483647},
      {"overlapping parts fail in the forward sweep and change nothing",
       3, {{Present, 0, 0, 10, 10, 2}, {Present, 5, 5, 10, 10, 2}}, false, {}, kNoHorizon},
      {"an optional candidate goes to the end of the part it would overlap",
       3, {{Present, 0, 0, 10, 10, 2}, {Optional, 0, 20, 5, 5, 2}}, true, {{OpStartMin, 1, 10}}, 0},
      {"a candidate never given room goes to the next release, not its own endMin",
       3, {{Present, 0, 0, 10, 10, 2}, {Present, 0, 20, 3, 3, 2}}, true, {{OpStartMin, 1, 10}}, 0},
      {"a candidate goes to the time since which enough has been free",
       4, {{Present, 0, 0, 10, 10, 3}, {Present, 4, 4, 8, 8, 1}, {Present, 0, 30, 14, 14, 2}}, true,
       {{OpStartMin, 2, 10}}, 0},
      {"a present candidate pushed past its startMax fails",
       3, {{Present, 0, 0, 10, 10, 2}, {Present, 0, 8, 5, 5, 2}}, false, {}, kNoHorizon},
      {"a compulsory part goes to the time its room opens",
       3, {{Present, 0, 0, 5, 5, 2}, {Present, 2, 6, 8, 8, 2}}, true, {{OpStartMin, 1, 5}}, 2},
      {"the mirrored sweep lowers endMax",
       3, {{Present, 20, 20, 10, 10, 2}, {Present, 0, 22, 5, 5, 2}}, true, {{OpEndMax, 1, 20}}, 0},
      {"height 0 is never pushed but counts for the horizon",
       2, {{Present, 0, 0, 10, 10, 2}, {Present, 3, 20, 5, 5, 0}}, true, {}, 3},
      {"fewer than two live tasks: nothing, horizon kept",
       1, {{Present, 0, 0, 10, 10, 1}, {Absent, 0, 0, 1, 1, 1}}, true, {}, kNoHorizon},
      // Was skipped with the other single tasks: a present task of length 1 with constant height
      // 2 under capacity 1 passed.
      {"a single part taller than the capacity fails",
       1, {{Present, 0, 0, 1, 1, 2}, {Absent, 0, 0, 1, 1, 1}}, false, {}, kNoHorizon},
      {"a single task of length 0 taller than the capacity fits",
       1, {{Present, 0, 0, 0, 0, 2}, {Absent, 0, 0, 1, 1, 1}}, true, {}, kNoHorizon},
      // Was pushing to the next release (10): a length-0 start in [5, 10) uses no capacity.
      {"a candidate of length 0 without room goes to its endMin",
       3, {{Present, 0, 0, 10, 10, 2}, {Present, 0, 20, 0, 20, 2, 5, 20}}, true, {{OpStartMin, 1, 5}}, 0},
      {"the same with length 1 goes to the next release",
       3, {{Present, 0, 0, 10, 10, 2}, {Present, 0, 20, 1, 20, 2, 5, 20}}, true, {{OpStartMin, 1, 10}}, 0},
      {"mirrored, a candidate of length 0 goes to its startMax",
       3, {{Present, 10, 10, 10, 10, 2}, {Present, 0, 15, 0, 20, 2, 0, 20}}, true, {{OpEndMax, 1, 15}}, 0},
      // Were reading slot M - 1 past the capacity (past the 128 slots for 200) and searching
      // for a release past the live entries.
      {"a candidate of height 4 on capacity 3 deduces nothing",
       3, {{Present, 0, 0, 10, 10, 2}, {Optional, 0, 20, 5, 5, 4}}, true, {}, 0},
      {"a candidate of height 200 on capacity 3 deduces nothing",
       3, {{Present, 0, 0, 10, 10, 2}, {Optional, 0, 20, 5, 5, 200}, {Optional, 0, 30, 1, 1, 200}}, true, {}, 0},
      {"capacity 0: candidates deduce nothing",
       0, {{Optional, 0, 20, 5, 5, 1}, {Optional, 0, 20, 5, 5, 3}}, true, {}, 0},
      {"capacity 0: a part fails", 0, {{Present, 0, 0, 5, 5, 1}, {Optional, 0, 20, 5, 5, 3}}, false, {}, kNoHorizon},
  };
  for (const Variant& variant : kVariants) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << variant.name << ": " << row.name);
      // Each case rebuilds from restartCumul(1), so nothing carries over between variants or rows.
      restartCumul(1);
      Resource* r = build(row.tasks, row.capacity);
      finish();
      const PassOutcome out = runPass(variant.pass, r);
      EXPECT_EQ(out.ok, row.ok);
      EXPECT_EQ(out.items, row.items);
      EXPECT_EQ(r->horizon_, row.horizon);
    }
  }
}

TEST_F(CumulTimetableTest, OptionalCandidateBeyondItsStartMaxBecomesAbsent) {
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    restartCumul(1);
    // Task 0 fills [0, 10) with height 2, leaving 1 of capacity 3. Task 1 (height 2) must then
    // start at 10, past its startMax of 8.
    Resource* r = build({{Present, 0, 0, 10, 10, 2}, {Optional, 0, 8, 5, 5, 2}}, 3);
    finish();
    w().pushChoice();
    // The dirty bits are set by hand because the pass is called directly here instead of through
    // runPass.
    r->dirty_ |= kDirtyAll;
    PassResult p = variant.pass(&r->header);
    // Applying the push of an optional task beyond its startMax makes the task absent instead of
    // failing.
    ASSERT_TRUE(p.apply(p.argument));
    EXPECT_TRUE(tasks_[1]->isAbsent());
  }
}

TEST_F(CumulTimetableTest, SettledTasksAreDroppedAfterTheHorizon) {
  restartCumul(1);
  // All three tasks are fixed, so the sweep settles everything.
  Resource* r = build({{Present, 0, 0, 10, 10, 2}, {Present, 10, 10, 5, 5, 2}, {Present, 2, 2, 3, 3, 1}}, 3);
  finish();
  const TrailMark m = w().pushChoice();
  runPass(Cumul::timetableDiscretePass, r);
  // With every task fixed the horizon reaches the int32 maximum, and refreshTasks then keeps no
  // task live in startMin order.
  EXPECT_EQ(r->horizon_, 2147483647);
  r->refreshTasks();
  EXPECT_EQ(r->liveCounts_[Resource::ByStartMin], 0u);
  // horizon_ is undone with the choice, so after the refresh all three tasks are live again.
  w().undoTo(m);
  EXPECT_EQ(r->horizon_, kNoHorizon);
  r->refreshTasks();
  EXPECT_EQ(r->liveCounts_[Resource::ByStartMin], 3u);
}

// Both variants give the same deductions and horizon on random states with heights within the
// capacity.
TEST_F(CumulTimetableTest, VariantsAgreeOnRandomStates) {
  const uint64_t seeds = test_scale::scaledCount(400);
  uint32_t deduced = 0, failed = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    // Draws from [lo, hi] inclusive by remainder: pick(0, 4) has five outcomes, so about one task
    // in five is optional.
    auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    // Every fourth seed uses capacity 128, the others 1 to 12; heights are drawn within the
    // capacity, as both variants must accept them.
    const int32_t capacity = seed % 4 == 0 ? 128 : pick(1, 12);
    std::vector<CumulTask> tasks;
    std::ostringstream instance;
    const int n = pick(2, 14);
    for (int i = 0; i < n; ++i) {
      const int32_t sMin = pick(0, 40);
      const int32_t lMin = pick(0, 12);
      // Start ranges are up to 10 wide and length ranges up to 2 wide, so many tasks have no
      // compulsory part and act as candidates.
      const CumulTask t{PresenceStatus(pick(0, 4) == 0 ? Optional : Present), sMin, sMin + pick(0, 10), lMin,
                        lMin + pick(0, 2), pick(0, capacity)};
      tasks.push_back(t);
      instance << "\n  " << (t.presence == Present ? "present" : "optional") << " s[" << t.sMin << ',' << t.sMax
               << "] l[" << t.lMin << ',' << t.lMax << "] h " << t.height;
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", capacity " << capacity << instance.str());
    restartCumul(1);
    Resource* r = build(tasks, capacity);
    finish();
    // The general pass runs first. Its horizon is read before undoTo, so the discrete pass starts
    // from the same bounds and horizon.
    const TrailMark m = w().pushChoice();
    const PassOutcome general = runPass(Cumul::timetablePass, r);
    const int32_t horizon = r->horizon_;
    w().undoTo(m);
    w().pushChoice();
    const PassOutcome discrete = runPass(Cumul::timetableDiscretePass, r);
    ASSERT_EQ(discrete.ok, general.ok);
    ASSERT_EQ(discrete.items, general.items);
    ASSERT_EQ(r->horizon_, horizon);
    // Tallied so the final checks can show that the random states reach both deductions and
    // failures, each in more than an eighth of the seeds.
    deduced += !general.items.empty();
    failed += !general.ok;
  }
  // The states exercise both outcomes.
  EXPECT_GT(deduced, seeds / 8);
  EXPECT_GT(failed, seeds / 8);
}

}  // namespace
}  // namespace morvane::worker
