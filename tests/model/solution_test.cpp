/*
 * Tests Solution, a block made by create or clone and freed by destroy, holding integer values,
 * intervals and an ObjectiveValue. The cases cover the absent markers a new block starts with, the
 * single rule for absent intervals, round trips of extreme values for odd and even integer counts,
 * and a clone that shares nothing with its source. They also check equality and hashing that
 * ignore the block's address, NaN payload and sign of zero. Every block created here is passed to
 * destroy.
 */
#include "model/solution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace morvane {
namespace {

TEST(SolutionTest, CreateMakesEveryValueAbsent) {
  // A fresh block of 3 integers and 2 intervals; each slot must start at the reserved absent
  // values checked below.
  Solution* s = Solution::create(3, 2, ObjectiveValue::none());
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s->intValue(i), 2147483647);
    EXPECT_TRUE(s->isIntAbsent(i));
  }
  for (uint32_t j = 0; j < 2; ++j) {
    // The reserved interval has a start above its end, which is what makes it absent.
    EXPECT_EQ(s->intervalStart(j), 715827882);
    EXPECT_EQ(s->intervalEnd(j), -715827882);
    EXPECT_TRUE(s->isIntervalAbsent(j));
  }
  Solution::destroy(s);
}

// One rule for every reader of a solution, the checker's: an interval that ends before it
// starts is absent, whether it is the reserved pair or a pair a client wrote.
TEST(SolutionTest, AnIntervalIsAbsentExactlyWhenItEndsBeforeItStarts) {
  struct Case {
    int32_t start;
    int32_t end;
    bool absent;
  } cases[] = {{Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd, true},
               {5, 3, true},
               {3, 3, false},
               {0, 2, false},
               {-715827882, 715827882, false}};
  // One interval slot is reused, with each case overwriting it. The last case puts the two
  // reserved numbers in order and so is present.
  Solution* s = Solution::create(0, 1, ObjectiveValue::none());
  for (const Case& c : cases) {
    s->setInterval(0, c.start, c.end);
    EXPECT_EQ(s->isIntervalAbsent(0), c.absent) << c.start << " " << c.end;
    EXPECT_EQ(s->isIntervalPresent(0), !c.absent) << c.start << " " << c.end;
  }
  Solution::destroy(s);
}

TEST(SolutionTest, ValuesRoundTripAtTheLimitsForOddAndEvenCounts) {
  for (uint32_t nbInt : {0u, 1u, 2u, 5u}) {
    Solution* s = Solution::create(nbInt, 2, ObjectiveValue::single(4, true));
    // The block's address is expected to be 8-aligned for every integer count, odd ones included.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(s) % 8, 0u) << nbInt;
    // Odd indexes get INT32_MIN and even ones i - 3 (0 gives -3, 2 gives -1, 4 gives 1), so both
    // the limit and small negatives round-trip.
    for (uint32_t i = 0; i < nbInt; ++i) s->setIntValue(i, i % 2 ? INT32_MIN : int32_t(i) - 3);
    s->setInterval(0, -715827882, 715827882);
    s->setInterval(1, 0, 0);
    for (uint32_t i = 0; i < nbInt; ++i) {
      EXPECT_EQ(s->intValue(i), i % 2 ? INT32_MIN : int32_t(i) - 3) << nbInt << " " << i;
    }
    EXPECT_EQ(s->intervalStart(0), -715827882);
    EXPECT_EQ(s->intervalEnd(0), 715827882);
    EXPECT_EQ(s->intervalStart(1), 0);
    EXPECT_EQ(s->intervalEnd(1), 0);
    Solution::destroy(s);
  }
}

// The value words of two blocks at different addresses differ although they hold the same values.
TEST(SolutionTest, EqualValuesInTwoBlocksAreEqualWithDifferentWords) {
  Solution* a = Solution::create(2, 1, ObjectiveValue::single(12, true));
  Solution* b = Solution::create(2, 1, ObjectiveValue::single(12, true));
  for (Solution* s : {a, b}) {
    s->setIntValue(0, 5);
    s->setIntValue(1, -7);
    s->setInterval(0, 10, 20);
  }
  uint32_t wordA;
  uint32_t wordB;
  // Reads the 4 bytes just before each block. They differ while equals and hash agree, so neither
  // depends on that word.
  std::memcpy(&wordA, reinterpret_cast<const char*>(a) - 4, 4);
  std::memcpy(&wordB, reinterpret_cast<const char*>(b) - 4, 4);
  EXPECT_NE(wordA, wordB);
  EXPECT_TRUE(a->equals(*b));
  EXPECT_EQ(a->hash(), b->hash());
  Solution::destroy(a);
  Solution::destroy(b);
}

TEST(SolutionTest, CloneIsEqualAndIndependent) {
  const double levels[] = {3, std::nan(""), 1.5};
  Solution* source = Solution::create(2, 2, ObjectiveValue::levels(levels, true));
  source->setIntValue(0, 42);
  source->setInterval(1, -5, 8);
  // The clone must carry all three objective levels, including the NaN at level 1.
  Solution* copy = Solution::clone(source);
  EXPECT_TRUE(copy->equals(*source));
  EXPECT_TRUE(source->equals(*copy));
  EXPECT_EQ(copy->hash(), source->hash());
  EXPECT_EQ(copy->objectiveValue().count(), 3u);
  EXPECT_TRUE(std::isnan(copy->objectiveValue().level(1)));

  // Changing the copy's interval leaves the source's end at 8.
  copy->setInterval(1, -5, 9);
  EXPECT_FALSE(copy->equals(*source));
  EXPECT_EQ(source->intervalEnd(1), 8);
  copy->setInterval(1, -5, 8);
  // With the interval restored, a changed objective level alone makes the blocks unequal, so
  // equals compares levels too.
  copy->objectiveValue().setLevel(2, 1.25);
  EXPECT_FALSE(copy->equals(*source));
  EXPECT_EQ(source->objectiveValue().level(2), 1.5);
  Solution::destroy(source);
  Solution::destroy(copy);
}

TEST(SolutionTest, AbsentObjectiveLevelsCompare) {
  const double nan = std::nan("");
  Solution* a = Solution::create(0, 0, ObjectiveValue::single(nan, true));
  // -nan is a NaN with its sign flipped. Equals treats any two NaN levels as the same, and NaN as
  // unequal to 1 in either order.
  Solution* b = Solution::create(0, 0, ObjectiveValue::single(-nan, true));
  Solution* c = Solution::create(0, 0, ObjectiveValue::single(1, true));
  EXPECT_TRUE(a->equals(*b));
  EXPECT_EQ(a->hash(), b->hash());  // NaN payloads differ but hash alike
  EXPECT_FALSE(a->equals(*c));
  EXPECT_FALSE(c->equals(*a));
  // Both zeros are equal and hash alike.
  Solution* z1 = Solution::create(0, 0, ObjectiveValue::single(0.0, true));
  Solution* z2 = Solution::create(0, 0, ObjectiveValue::single(-0.0, true));
  EXPECT_TRUE(z1->equals(*z2));
  EXPECT_EQ(z1->hash(), z2->hash());
  for (Solution* s : {a, b, c, z1, z2}) Solution::destroy(s);
}

TEST(SolutionTest, HashFollowsTheValues) {
  Solution* empty = Solution::create(0, 0, ObjectiveValue::none());
  // An empty block hashes to 17. Each integer then multiplies by 31 and adds the value widened as
  // a signed 64-bit number, wrapping modulo 2^64 for -3.
  EXPECT_EQ(empty->hash(), 17u);
  Solution::destroy(empty);
  Solution* one = Solution::create(1, 0, ObjectiveValue::none());
  one->setIntValue(0, -3);
  EXPECT_EQ(one->hash(), uint64_t(17 * 31) + uint64_t(int64_t{-3}));
  Solution::destroy(one);
}

}  // namespace
}  // namespace morvane
