/*
 * Tests ObjectiveValue, a list of objective levels in which NaN marks an absent level. The cases
 * cover its printed form, copy and move, the per-level and whole-value tolerance tests, the count
 * of leading levels within tolerance, level-by-level comparison, and the worst value the larger
 * tolerance still admits. The per-level free functions are checked against tables of cases. The
 * whole-value methods are checked against short lists built by make, where the receiver is the
 * value and the argument plays the bound.
 */
#include "model/objective_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace morvane {
namespace {

// NaN is how every case here spells an absent level: it prints as absent, and two of them count as
// matching while one alone does not.
const double nan = std::nan("");

// Minimises unless told otherwise; the sense matters only to the tolerance and comparison tests.
ObjectiveValue make(std::vector<double> levels, bool minimize = true) {
  return ObjectiveValue::levels(levels, minimize);
}

TEST(ObjectiveValueTest, PrintsInTheLogNotation) {
  struct Case {
    std::vector<double> levels;
    const char* text;
  };
  // An empty list prints "[none]", one level prints bare, and several are bracketed and joined by
  // "; ". The same double printer shows -2147483648 whole but 2147483648 in six significant
  // digits, and -0.0 as 0.
  const Case cases[] = {
      {{}, "[none]"},
      {{7.0}, "7"},
      {{7.25}, "7.25"},
      {{nan}, "absent"},
      {{1, 2}, "[1; 2]"},
      {{1, nan, 3}, "[1; absent; 3]"},
      {{1e10}, "1e+10"},
      {{-2147483648.0}, "-2147483648"},
      {{2147483648.0}, "2.14748e+09"},
      {{-0.0}, "0"},
  };
  // A fresh stream per case keeps text from one case out of the next.
  for (const Case& c : cases) {
    std::ostringstream out;
    printObjectiveValue(out, make(c.levels));
    EXPECT_EQ(out.str(), c.text);
  }
}

// Copies are deep. Changing level 1 of b leaves a at 2, and assigning c back brings the 5 into a.
TEST(ObjectiveValueTest, CopiesOwnTheirLevels) {
  ObjectiveValue a = make({1, 2, 3});
  ObjectiveValue b = a;
  b.setLevel(1, 5);
  EXPECT_EQ(a.level(1), 2);
  ObjectiveValue c = std::move(b);
  EXPECT_EQ(c.level(1), 5);
  // Reading the moved-from b is deliberate: the move is expected to leave it with zero levels.
  EXPECT_EQ(b.count(), 0u);
  a = c;
  EXPECT_EQ(a.level(1), 5);
  EXPECT_EQ(make({4}).count(), 1u);
}

// One table for both senses: (minimize, bound, value, relative, absolute) -> within tolerance
// (both gaps hold) and within the larger tolerance (one of them holds).
TEST(ObjectiveValueTest, PerLevelToleranceInBothSenses) {
  struct Case {
    bool minimize;
    double bound;
    double value;
    double relative;
    double absolute;
    bool within;
    bool withinLarger;
  };
  // Traced for the first rows when minimising, with a gap of 100 - 99.995 = 0.005. The relative
  // limit is 0.0001 * 100 = 0.01 and holds, and the absolute 0.01 holds too, so both tests pass.
  // With absolute 0 only the larger test passes. For bound 99 the gap is 1: the relative 0.01
  // fails and the absolute 10 holds, so again only the larger test passes. For bound 90 the gap is
  // 10, beyond both 5 and 5.
  const Case cases[] = {
      {true, 99.995, 100, 0.0001, 0.01, true, true},
      {true, 99.995, 100, 0.0001, 0, false, true},
      {true, -100.005, -100, 0.0001, 1, true, true},
      {true, 99, 100, 0.0001, 10, false, true},
      {true, 90, 100, 0.05, 5, false, false},
      // The relative gap alone: 2293 - 2179 <= 0.05 * 2293 = 114.65, 2293 - 2178 is not.
      {true, 2179, 2293, 0.05, 0, false, true},
      {true, 2178, 2293, 0.05, 0, false, false},
      {true, -105, -100, 0.05, 0, false, true},
      {true, -106, -100, 0.05, 0, false, false},
      {true, 5, 5, 0.0001, 0, true, true},
      {true, nan, nan, 0.0001, 0, true, true},
      {true, nan, 5, 0.0001, 0, false, false},
      {true, 5, nan, 0.0001, 0, false, false},
      // Maximised: the bound lies above the value by at most r * |v| and (or) at most a.
      {false, 5, 5, 0.0001, 0, true, true},
      {false, -7, -7, 0.0001, 0, true, true},
      {false, 0, 0, 0.0001, 0, true, true},
      {false, 100.005, 100, 0.0001, 0.01, true, true},
      {false, 100.005, 100, 0.0001, 0, false, true},
      {false, 100.02, 100, 0.0001, 1, false, true},
      {false, 100.02, 100, 0.0001, 0.01, false, false},
      {false, -99.995, -100, 0.0001, 1, true, true},
      {false, -99.98, -100, 0.0001, 1, false, true},
      {false, -95, -100, 0.05, 0, false, true},
      {false, -94, -100, 0.05, 0, false, false},
      {false, nan, nan, 0.0001, 0, true, true},
      {false, 5, nan, 0.0001, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "minimize " << c.minimize << " bound " << c.bound
                                      << " value " << c.value);
    // Both functions take the same arguments. In every row where within is true, withinLarger is
    // true as well.
    EXPECT_EQ(isWithinTolerance(c.minimize, c.bound, c.value, c.relative, c.absolute), c.within);
    EXPECT_EQ(isWithinLargerTolerance(c.minimize, c.bound, c.value, c.relative, c.absolute),
              c.withinLarger);
  }
}

// An empty value passes against any bound, but a value with levels fails against a bound that has
// none.
TEST(ObjectiveValueTest, WholeValueWithinTolerance) {
  EXPECT_TRUE(make({}).isWithinTolerance(make({}), 0.0001, 0));
  EXPECT_FALSE(make({3}).isWithinTolerance(make({}), 0.0001, 0));
  EXPECT_TRUE(make({}).isWithinTolerance(make({3}), 0.0001, 0));
  EXPECT_TRUE(make({3, 4}).isWithinTolerance(make({3, 4}), 0.0001, 0));
  EXPECT_FALSE(make({3, 4}).isWithinTolerance(make({3, 2}), 0.0001, 0));
  // A bound with fewer levels knows nothing of the missing ones.
  EXPECT_FALSE(make({3, 4}).isWithinTolerance(make({3}), 0.0001, 0));
  // The larger tolerance: every level within one of the two gaps.
  EXPECT_TRUE(make({100, 40}).isWithinLargerTolerance(make({96, 39}), 0.05, 1));
  // 40 against 37 is a gap of 3, beyond both 0.05 * 40 = 2 and 1, so one failing level fails the
  // whole value.
  EXPECT_FALSE(make({100, 40}).isWithinLargerTolerance(make({96, 37}), 0.05, 1));
  EXPECT_FALSE(make({3}).isWithinLargerTolerance(make({}), 0.05, 1));
  EXPECT_TRUE(make({}).isWithinLargerTolerance(make({3}), 0.05, 1));
}

TEST(ObjectiveValueTest, CountsLeadingLevelsWithinTolerance) {
  const ObjectiveValue value = make({10, 5});
  // Level 0: the gap is 0.05, inside both 0.01 * 10 = 0.1 and 0.5. Level 1 matches exactly, so 2.
  EXPECT_EQ(value.countLevelsWithinTolerance(make({9.95, 5}), 0.01, 0.5), 2u);
  EXPECT_EQ(value.countLevelsWithinTolerance(make({10, 4}), 0.01, 0.5), 1u);
  // The gap of 0.2 exceeds the relative 0.1, so the count stops at 0 even though level 1 matches:
  // only leading levels are counted.
  EXPECT_EQ(value.countLevelsWithinTolerance(make({9.8, 5}), 0.01, 0.5), 0u);
  EXPECT_EQ(value.countLevelsWithinTolerance(make({9, 5}), 0.01, 0.5), 0u);
  // No levels gives a count of 0; zero tolerances still count an exact match.
  EXPECT_EQ(make({}).countLevelsWithinTolerance(make({}), 0.01, 0.5), 0u);
  EXPECT_EQ(make({10}).countLevelsWithinTolerance(make({10}), 0, 0), 1u);
  EXPECT_EQ(make({10, 5}, false).countLevelsWithinTolerance(make({10, 5}, false), 0.0001, 0), 2u);
  // By the larger tolerance level 0's absolute gap of 0.2 suffices; 1 is beyond both gaps.
  EXPECT_EQ(value.countLevelsWithinLargerTolerance(make({9.8, 5}), 0.01, 0.5), 2u);
  EXPECT_EQ(value.countLevelsWithinLargerTolerance(make({10, 4}), 0.01, 0.5), 1u);
  EXPECT_EQ(value.countLevelsWithinLargerTolerance(make({9, 5}), 0.01, 0.5), 0u);
}

TEST(ObjectiveValueTest, IsBetterComparesLevelByLevel) {
  struct Case {
    std::vector<double> mine;
    std::vector<double> other;
    std::vector<double> bound;
    bool minimize;
    bool better;
  };
  // The bound decides whether a tie goes on to the next level. For {5,3} against {5,4} with bound
  // 4, level 0 ties, but 4 is not within zero tolerance of 5, so level 1 is never consulted and
  // the result is false. A present level beats an absent one, and equal or empty values are never
  // better.
  const Case cases[] = {
      {{5, 3}, {5, 4}, {5, 0}, true, true},    // level 0 tied and closed
      {{5, 3}, {5, 4}, {4, 0}, true, false},   // level 0 tied but open
      {{4, 9}, {5, 0}, {0, 0}, true, true},    // level 0 decides
      {{6, 0}, {5, 9}, {0, 0}, true, false},
      {{nan, 0}, {5, 9}, {0, 0}, true, false},  // absent is worse
      {{5, 0}, {nan, 9}, {0, 0}, true, true},
      {{nan, 1}, {nan, 2}, {nan, 0}, true, true},   // both absent, bound absent: continue
      {{nan, 1}, {nan, 2}, {3, 0}, true, false},
      {{5, 4}, {5, 3}, {5, 9}, false, true},  // maximised, level 0 tied and closed
      {{5, 4}, {5, 3}, {6, 9}, false, false},
      {{7}, {6}, {}, false, true},
      {{7}, {6}, {}, true, false},
      {{nan}, {6}, {}, true, false},
      {{nan}, {nan}, {}, true, false},
      {{6}, {nan}, {}, true, true},
      {{}, {}, {}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make(c.mine, c.minimize)
                  .isBetter(make(c.other, c.minimize), make(c.bound, c.minimize), 0, 0),
              c.better)
        << ::testing::PrintToString(c.mine) << " vs " << ::testing::PrintToString(c.other);
  }
}

// FDSLB's probe admits no value past this limit, so it must be exactly the last integer the test
// accepts: checked against the test itself on every integer nearby.
TEST(ObjectiveValueTest, WorstValueWithinLargerToleranceIsTheLastOneAccepted) {
  // The absolute -1 is included in the sweep alongside the non-negative ones.
  const double relatives[] = {0, 0.0001, 0.01, 0.1, 0.5, 0.9};
  const double absolutes[] = {0, 0.5, 1, 3, 20, -1};
  for (const bool minimize : {true, false}) {
    const double s = minimize ? 1 : -1;  // toward worse values
    for (const double r : relatives) {
      for (const double a : absolutes) {
        for (double b = -600; b <= 600; b += 7) {
          SCOPED_TRACE(::testing::Message() << "minimize " << minimize << " r " << r << " a " << a
                                            << " bound " << b);
          const double w = worstValueWithinLargerTolerance(minimize, b, r, a);
          // Walks every integer from the bound toward worse values up to w, each of which must be
          // accepted.
          for (double x = b; x != w; x += s) {
            ASSERT_TRUE(isWithinLargerTolerance(minimize, b, x, r, a)) << x;
          }
          ASSERT_TRUE(isWithinLargerTolerance(minimize, b, w, r, a));
          // The 40 integers past w must all be refused, so w is the last accepted and not merely
          // an accepted one.
          for (double x = w + s; std::fabs(x - w) <= 40; x += s) {
            ASSERT_FALSE(isWithinLargerTolerance(minimize, b, x, r, a)) << x;
          }
        }
      }
    }
  }
  // A NaN bound yields NaN. With bound 5 and relative 1, the worst accepted value is infinite.
  EXPECT_TRUE(std::isnan(worstValueWithinLargerTolerance(true, nan, 0.1, 1)));
  EXPECT_TRUE(std::isinf(worstValueWithinLargerTolerance(true, 5, 1, 0)));
}

}  // namespace
}  // namespace morvane
