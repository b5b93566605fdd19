// The answers of a model without objective that a solve has reported, checked against a plain set
// of value lists: a packed table that lost an answer as it grew, or took two solutions with
// equal values for two, would report an answer twice or drop one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "engine/messages.h"
#include "master/reported_solutions.h"
#include "model/solution.h"

namespace morvane::master {
namespace {

SolutionPtr makeSolution(const std::vector<int32_t>& ints,
                         const std::vector<std::pair<int32_t, int32_t>>& intervals) {
  SolutionPtr s(Solution::create(uint32_t(ints.size()), uint32_t(intervals.size()),
                                 ObjectiveValue::none(true)));
  for (uint32_t i = 0; i < ints.size(); ++i) s->setIntValue(i, ints[i]);
  for (uint32_t j = 0; j < intervals.size(); ++j) {
    s->setInterval(j, intervals[j].first, intervals[j].second);
  }
  return s;
}

// Random solutions over small domains, so that many repeat, through several growths of the table.
TEST(ReportedSolutionsTest, KeepsEachAnswerOnceAsAPlainSetDoes) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    const uint32_t nbInts = seed % 3, nbIntervals = seed % 2 + (seed == 3 ? 1 : 0);
    ReportedSolutions reported;
    std::set<std::vector<int32_t>> plain;
    for (int round = 0; round < 4000; ++round) {
      std::vector<int32_t> ints;
      std::vector<std::pair<int32_t, int32_t>> intervals;
      std::vector<int32_t> key;
      for (uint32_t i = 0; i < nbInts; ++i) {
        ints.push_back(random() % 5 == 0 ? Solution::AbsentIntValue : int32_t(random() % 9) - 4);
        key.push_back(ints.back());
      }
      for (uint32_t j = 0; j < nbIntervals; ++j) {
        const int32_t start = int32_t(random() % 6);
        intervals.emplace_back(start, start + int32_t(random() % 3));
        key.push_back(intervals.back().first);
        key.push_back(intervals.back().second);
      }
      const bool isNew = plain.insert(key).second;
      ASSERT_EQ(reported.insert(*makeSolution(ints, intervals)), isNew)
          << "seed " << seed << ", round " << round;
    }
    EXPECT_EQ(reported.size(), plain.size()) << "seed " << seed;
  }
}

// An absent interval is one answer whichever pair stated it: a client may write any end before
// the start, a worker writes the reserved pair. A model whose every variable is unreached has
// one answer, the empty one.
TEST(ReportedSolutionsTest, AbsentIntervalsAndEmptySolutionsAreOneAnswer) {
  ReportedSolutions reported;
  EXPECT_TRUE(reported.insert(*makeSolution({1}, {{Solution::AbsentIntervalStart,
                                                   Solution::AbsentIntervalEnd}})));
  EXPECT_FALSE(reported.insert(*makeSolution({1}, {{5, 3}})));
  EXPECT_TRUE(reported.insert(*makeSolution({1}, {{3, 5}})));
  EXPECT_EQ(reported.size(), 2u);

  ReportedSolutions empty;
  EXPECT_TRUE(empty.insert(*makeSolution({}, {})));
  EXPECT_FALSE(empty.insert(*makeSolution({}, {})));
  EXPECT_EQ(empty.size(), 1u);
}

// Answers past the first block of values (two integers: 131,072 a block) and answers wider than a
// block (one each), each found again once kept; the memory held is what the docs say: 4 bytes a
// value and 8 to 16 bytes an answer, plus at most one block's unused part and the list of blocks.
TEST(ReportedSolutionsTest, AnswersAcrossBlocksAreFoundAgainAndTheirMemoryIsAsStated) {
  const struct {
    uint32_t width;
    uint32_t answers;
  } cases[] = {{2, 300000}, {300000, 5}};
  for (const auto& c : cases) {
    ReportedSolutions reported;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t k = 0; k < c.answers; ++k) {
        std::vector<int32_t> ints(c.width, int32_t(k % 7));
        ints[k % c.width] = int32_t(k);
        ints[(k + 1) % c.width] = -int32_t(k);
        ASSERT_EQ(reported.insert(*makeSolution(ints, {})), pass == 0)
            << "width " << c.width << ", answer " << k << ", pass " << pass;
      }
    }
    EXPECT_EQ(reported.size(), c.answers);
    const uint64_t values = 4 * uint64_t(c.width) * c.answers;
    const uint64_t blockSlack = 4 * std::max<uint64_t>(uint64_t(1) << 18, c.width) + 64;
    EXPECT_GE(reported.memoryUsage(), values + 8 * uint64_t(c.answers)) << "width " << c.width;
    EXPECT_LE(reported.memoryUsage(), values + 16 * uint64_t(std::max(c.answers, 8u)) + blockSlack)
        << "width " << c.width;
  }
}

}  // namespace
}  // namespace morvane::master
