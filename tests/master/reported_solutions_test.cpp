// The answers of a model without objective that a solve has reported, checked against a plain set
// of value lists, kept whole and as fingerprints: a packed table that lost an answer as it grew,
// took two solutions with equal values for two, or a fingerprint that hashed them apart, would
// report an answer twice or drop one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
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

// Random solutions over small domains, so that many repeat, through several growths of the table;
// seeds 7 and 8 draw answers wider than a fingerprint (seven and eight values), which the second
// form keeps as one.
TEST(ReportedSolutionsTest, KeepsEachAnswerOnceAsAPlainSetDoes) {
  for (uint32_t run = 0; run < 16; ++run) {
    const bool fingerprints = run >= 8;
    const uint32_t seed = run % 8 + 1;
    std::mt19937 random(seed);
    const uint32_t nbInts = seed % 3 + (seed > 6 ? 5 : 0);
    const uint32_t nbIntervals = seed % 2 + (seed == 3 ? 1 : 0);
    const int32_t values = seed > 6 ? 3 : 9;
    ReportedSolutions reported;
    if (fingerprints) reported.keepFingerprints();
    std::set<std::vector<int32_t>> plain;
    for (int round = 0; round < 4000; ++round) {
      std::vector<int32_t> ints;
      std::vector<std::pair<int32_t, int32_t>> intervals;
      std::vector<int32_t> key;
      for (uint32_t i = 0; i < nbInts; ++i) {
        ints.push_back(random() % 5 == 0 ? Solution::AbsentIntValue
                                         : int32_t(random() % values) - values / 2);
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
          << "seed " << seed << ", round " << round << ", fingerprints " << fingerprints;
    }
    EXPECT_EQ(reported.size(), plain.size())
        << "seed " << seed << ", fingerprints " << fingerprints;
  }
}

// An absent interval is one answer whichever pair stated it: a client may write any end before
// the start, a worker writes the reserved pair; so in a fingerprint. A model whose every variable
// is unreached has one answer, the empty one.
TEST(ReportedSolutionsTest, AbsentIntervalsAndEmptySolutionsAreOneAnswer) {
  for (const bool fingerprints : {false, true}) {
    ReportedSolutions reported;
    if (fingerprints) reported.keepFingerprints();
    const std::vector<int32_t> ints = {1, 2, 3, 4};  // with the interval, wider than a fingerprint
    EXPECT_TRUE(reported.insert(*makeSolution(ints, {{Solution::AbsentIntervalStart,
                                                      Solution::AbsentIntervalEnd}})));
    EXPECT_FALSE(reported.insert(*makeSolution(ints, {{5, 3}})));
    EXPECT_TRUE(reported.insert(*makeSolution(ints, {{3, 5}})));
    EXPECT_EQ(reported.size(), 2u) << "fingerprints " << fingerprints;
  }

  ReportedSolutions empty;
  EXPECT_TRUE(empty.insert(*makeSolution({}, {})));
  EXPECT_FALSE(empty.insert(*makeSolution({}, {})));
  EXPECT_EQ(empty.size(), 1u);
}

// Answers past the first block of values (two integers: 131,072 a block; fingerprints: 65,536)
// and answers wider than a block (one each), each found again once kept; the memory held is what
// the docs say: 4 bytes a value, or 16 an answer wider than four values kept as its fingerprint,
// and 8 to 16 bytes an answer, plus at most one block's unused part and the list of blocks. Two
// integers stay whole where fingerprints are asked for: they take less.
TEST(ReportedSolutionsTest, AnswersAcrossBlocksAreFoundAgainAndTheirMemoryIsAsStated) {
  const struct {
    uint32_t width;
    uint32_t answers;
    bool fingerprints;
  } cases[] = {{2, 300000, false}, {300000, 5, false}, {2, 300000, true}, {5, 300000, true},
               {300000, 5, true}};
  for (const auto& c : cases) {
    ReportedSolutions reported;
    if (c.fingerprints) reported.keepFingerprints();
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
    const uint64_t words = c.fingerprints && c.width > 4 ? 4 : c.width;
    const uint64_t records = 4 * words * c.answers;
    const uint64_t blockSlack = 4 * std::max<uint64_t>(uint64_t(1) << 18, words) + 64;
    const std::string label =
        "width " + std::to_string(c.width) + ", fingerprints " + std::to_string(c.fingerprints);
    EXPECT_GE(reported.memoryUsage(), records + 8 * uint64_t(c.answers)) << label;
    EXPECT_LE(reported.memoryUsage(), records + 16 * uint64_t(std::max(c.answers, 8u)) + blockSlack)
        << label;
  }
}

}  // namespace
}  // namespace morvane::master
