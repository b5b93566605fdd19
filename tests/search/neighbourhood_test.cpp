/*
 * Tests relaxing a single interval, the structural neighbourhood, and the selection-then-fixing
 * sequence on an LNS fixture. relaxInterval widens an interval's bounds from its place in a
 * solution toward its domain by a freedom factor, and marks it relaxed. finishApply runs the
 * selection and fixes the presence of the intervals left unmarked, keeping the marks; apply also
 * clears them afterwards. Structural selection grows regions from random seeds along a graph built
 * from the pairs given to setStructures. print writes each kind with its parameters.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "lns_fixture.h"
#include "search/neighbourhood.h"
#include "search/pos/imposer.h"
#include "search/pos/packer.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

using testing::LnsFixture;

class NeighbourhoodTest : public LnsFixture {
protected:
  uint32_t countRelaxed() {
    uint32_t n = 0;
    for (uint32_t j = 0; j < w().intervalVars_.size; ++j) n += isRelaxed(j);
    return n;
  }
  // n optional intervals of length 1 in [0, 1000], present at 10 * j in the solution.
  Solution* optionalIntervals(uint32_t n) {
    std::vector<std::pair<int32_t, int32_t>> places;
    for (uint32_t j = 0; j < n; ++j) {
      interval(0, 1000, 1, 1, Optional);
      places.push_back({int32_t(10 * j), int32_t(10 * j + 1)});
    }
    finish();
    ++w().stamp_;
    return solution(places, 0);
  }
};

TEST_F(NeighbourhoodTest, RelaxIntervalNarrowsTheWindowTowardTheSolutionPlace) {
  struct Case {
    double freedom;
    int32_t startMin, endMax;
  } cases[] = {{0.0, 10, 20}, {0.5, 5, 40}, {1.0, 0, 60}, {0.25, 7, 30}};  // 2.5 rounds to 3
  for (const Case& c : cases) {
    start();
    IntervalVar* v = interval(0, 40, 10, 20);
    finish();
    ASSERT_EQ(v->endMax, 60);
    Solution* s = solution({{10, 20}}, 20);
    const TrailMark mark = w().pushChoice();
    const uint32_t changedBefore = w().nbChangedVars_;
    EXPECT_TRUE(relaxInterval(0, *s, c.freedom));
    EXPECT_TRUE(isRelaxed(0));
    EXPECT_EQ(v->startMin, c.startMin) << c.freedom;
    EXPECT_EQ(v->endMax, c.endMax) << c.freedom;
    // At freedom 1 the bounds equal the domain, so no variable change is counted.
    EXPECT_EQ(w().nbChangedVars_ - changedBefore, c.freedom == 1.0 ? 0u : 1u);
    w().undoTo(mark);
    EXPECT_EQ(v->startMin, 0);
    EXPECT_EQ(v->endMax, 60);
    // The mark is not undone: only the neighbourhood clears it.
    EXPECT_TRUE(isRelaxed(0));
    clearRelaxedMarks();
    Solution::destroy(s);
    stop();
  }
}

TEST_F(NeighbourhoodTest, StartBeyondStartMaxRemovesAnOptionalIntervalAndFailsAPresentOne) {
  start();
  IntervalVar* optional = interval(0, 40, 10, 10, Optional);
  IntervalVar* present = interval(0, 40, 10, 10);
  finish();
  Solution* s = solution({{50, 60}, {50, 60}}, 60);
  ++w().stamp_;
  // The solution starts at 50, past startMax 40. The optional interval is made absent and the call
  // succeeds; the present one cannot be, so the call fails.
  EXPECT_TRUE(relaxInterval(0, *s, 0.0));
  EXPECT_TRUE(optional->isAbsent());
  EXPECT_FALSE(relaxInterval(1, *s, 0.0));
  EXPECT_FALSE(present->isAbsent());
  clearRelaxedMarks();
  Solution::destroy(s);
}

TEST_F(NeighbourhoodTest, RelaxAllChangesNothing) {
  start();
  interval(0, 40, 10, 10, Optional);
  finish();
  Solution* s = solution({{0, 10}}, 10);
  const TrailMark mark = w().pushChoice();
  Neighbourhood nh;
  // A default Neighbourhood pushes nothing onto the trail and leaves the interval optional, even
  // with no schedule.
  EXPECT_EQ(nh.apply(*s, nullptr, lns().random_), 0);
  EXPECT_EQ(w().trail_.mark(), mark);
  EXPECT_TRUE(w().intervalVarAt(w().intervalVars_[0])->isOptional());
  Solution::destroy(s);
}

TEST_F(NeighbourhoodTest, StructuralRelaxesItsShareAndKeepsThePresenceOfTheOthers) {
  struct Case {
    double portion;
    uint32_t seeds;
    uint32_t relaxed;
  } cases[] = {{0.1, 1, 9}, {0.001, 1, 1}, {0.001, 0, 1}, {0.5, 3, 47}};
  for (const Case& c : cases) {
    start();
    Solution* s = optionalIntervals(95);
    // A chain of structure pairs, so that regions grow through the frontier.
    std::vector<uint64_t> pairs;
    // Interval j is in the low 32 bits and j + 1 in the high ones, giving a one-way chain
    // 0→1→…→94.
    for (uint64_t j = 0; j + 1 < 95; ++j) pairs.push_back(j | ((j + 1) << 32));
    w().setStructures(pairs.data(), uint32_t(pairs.size()));
    thisSearchWorker().posPacker_.prepare();
    PartialOrderSchedule* schedule = thisSearchWorker().posPacker_.buildPos(s);
    const StructuralNH nh{c.portion, 1.0, c.seeds};
    EXPECT_EQ(selectRelaxed(nh, *s, schedule, lns().random_), 0);
    EXPECT_EQ(countRelaxed(), c.relaxed) << c.portion << " " << c.seeds;
    clearRelaxedMarks();
    // After the marks are cleared, finishApply selects again with the generator as it now stands
    // and keeps its marks. The loop below can then check that exactly the marked intervals stay
    // optional.
    Neighbourhood n{nh};
    EXPECT_EQ(n.finishApply(*s, nullptr, lns().random_), 0);
    uint32_t optional = 0;
    for (uint32_t j = 0; j < 95; ++j) {
      const IntervalVar* v = w().intervalVarAt(w().intervalVars_[j]);
      EXPECT_EQ(v->isOptional(), isRelaxed(j)) << j;
      optional += v->isOptional();
    }
    EXPECT_EQ(optional, c.relaxed);
    clearRelaxedMarks();
    PartialOrderSchedule::destroy(schedule);
    Solution::destroy(s);
    stop();
  }
}

TEST_F(NeighbourhoodTest, StructuralRegionFollowsTheStructureGraph) {
  start();
  Solution* s = optionalIntervals(40);
  std::vector<uint64_t> pairs;
  for (uint64_t j = 0; j + 1 < 40; ++j) {
    pairs.push_back(j | ((j + 1) << 32));
    // The reverse pair makes each link go both ways. One seed at portion 0.25 of 40 then grows 10
    // consecutive intervals.
    pairs.push_back((j + 1) | (j << 32));
  }
  w().setStructures(pairs.data(), uint32_t(pairs.size()));
  thisSearchWorker().posPacker_.prepare();
    PartialOrderSchedule* schedule = thisSearchWorker().posPacker_.buildPos(s);
  EXPECT_EQ(selectRelaxed(StructuralNH{0.25, 1.0, 1}, *s, schedule, lns().random_), 0);
  // One seed on a chain: the ten relaxed intervals are consecutive.
  std::vector<uint32_t> relaxed;
  for (uint32_t j = 0; j < 40; ++j) {
    if (isRelaxed(j)) relaxed.push_back(j);
  }
  ASSERT_EQ(relaxed.size(), 10u);
  EXPECT_EQ(relaxed.back() - relaxed.front(), 9u);
  clearRelaxedMarks();
  PartialOrderSchedule::destroy(schedule);
  Solution::destroy(s);
}

TEST_F(NeighbourhoodTest, SeedCountZeroStillMakesOneSeedAttempt) {
  start();
  Solution* s = optionalIntervals(95);
  Random copy = lns().random_;
  // With 0 seeds and no schedule, one uniformInt(95) draw picks the only relaxed interval.
  EXPECT_EQ(selectRelaxed(StructuralNH{0.001, 1.0, 0}, *s, nullptr, lns().random_), 0);
  EXPECT_EQ(countRelaxed(), 1u);
  EXPECT_TRUE(isRelaxed(copy.uniformInt(95)));
  EXPECT_EQ(lns().random_.next(), copy.next());  // exactly one draw was taken
  clearRelaxedMarks();
  Solution::destroy(s);
}

TEST_F(NeighbourhoodTest, KeptIntervalAbsentInTheEngineFailsAndNoMarkSurvives) {
  start();
  Solution* s = optionalIntervals(20);
  // Every interval but one is kept; make all of them absent so that whichever is kept fails.
  for (uint32_t j = 0; j < 20; ++j) w().intervalVarAt(w().intervalVars_[j])->assignAbsent();
  Neighbourhood nh{StructuralNH{0.001, 1.0, 1}};
  EXPECT_EQ(nh.finishApply(*s, nullptr, lns().random_), 1);
  clearRelaxedMarks();
  EXPECT_EQ(nh.apply(*s, nullptr, lns().random_), 1);
  EXPECT_EQ(countRelaxed(), 0u);
  Solution::destroy(s);
}

TEST_F(NeighbourhoodTest, ApplyClearsTheMarksAfterSuccess) {
  start();
  Solution* s = optionalIntervals(20);
  Neighbourhood nh{StructuralNH{0.5, 1.0, 1}};
  EXPECT_EQ(nh.apply(*s, nullptr, lns().random_), 0);
  EXPECT_EQ(countRelaxed(), 0u);
  uint32_t optional = 0;
  for (uint32_t j = 0; j < 20; ++j) optional += w().intervalVarAt(w().intervalVars_[j])->isOptional();
  // Portion 0.5 of 20 leaves 10 intervals optional, and apply has already cleared their marks.
  EXPECT_EQ(optional, 10u);
  Solution::destroy(s);
}

TEST_F(NeighbourhoodTest, StructureGraphTakesStructuresAsGiven) {
  start();
  Solution* s = optionalIntervals(4);
  const uint64_t pairs[] = {0 | (uint64_t(2) << 32), 0 | (uint64_t(2) << 32), 3 | (uint64_t(1) << 32)};
  w().setStructures(pairs, 3);
  thisSearchWorker().posPacker_.prepare();
  PartialOrderSchedule* schedule = thisSearchWorker().posPacker_.buildPos(s);
  buildStructureGraph(*schedule);
  const NeighbourLists* lists = schedule->neighbourLists;
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists->n, 4u);
  // The duplicate pair (0, 2) gives one neighbour, and no reverse links are added: 2 and 1 have no
  // neighbours, and 3 has only 1.
  EXPECT_EQ(lists->count(0), 1u);
  EXPECT_EQ(lists->neighbours(0)[0], 2u);
  EXPECT_EQ(lists->count(1), 0u);
  EXPECT_EQ(lists->count(2), 0u);
  EXPECT_EQ(lists->count(3), 1u);
  EXPECT_EQ(lists->neighbours(3)[0], 1u);
  PartialOrderSchedule::destroy(schedule);
  Solution::destroy(s);
}

// Each kind prints its name and numeric parameters. SolutionDiffNH leaves out its solution
// pointer.
TEST(NeighbourhoodPrint, WritesEachKind) {
  struct Case {
    Neighbourhood nh;
    const char* text;
  } cases[] = {
      {{RandomNH{0.5, 1}}, "RandomNH(0.5, 1)"},
      {{WindowNH{0.25, 0}}, "WindowNH(0.25, 0)"},
      {{CriticalNH{0.1, 0.5}}, "CriticalNH(0.1, 0.5)"},
      {{ResourceNH{3, 0.5, 1}}, "ResourceNH(3, 0.5, 1)"},
      {{SolutionDiffNH{nullptr, 0.2, 1}}, "SolutionDiffNH(0.2, 1)"},
      {{StructuralNH{0.123, 1, 1}}, "StructuralNH(0.123, 1, 1)"},
      {{RelaxAllNH{}}, "RelaxAllNH()"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    c.nh.print(out);
    EXPECT_EQ(out.str(), c.text);
  }
}

}  // namespace
}  // namespace morvane::worker
