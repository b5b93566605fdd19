#include <gtest/gtest.h>

#include <cstdint>

#include "engine/nested_run.h"

namespace morvane::worker {
namespace {

// The limits a nested run sets count from now, only lower the caller's, saturate instead of
// wrapping, and everything it changed is back once it goes out of scope.
TEST(NestedRunTest, LowersLimitsForItsScopeOnly) {
  SearchEngine search;
  for (int i = 0; i < 10; ++i) SearchStatistics::bump(search.statistics.nbFails);
  search.failLimit_ = 100;
  search.nbSolutions_ = 3;
  search.solutionLimit_ = 7;
  search.tag_ = SolutionTag{5, 9};
  auto* outerStrategy = reinterpret_cast<SearchStrategy*>(uintptr_t(64));
  search.strategy_ = outerStrategy;
  {
    NestedRun nested(search);
    nested.limitFails(20);
    EXPECT_EQ(search.failLimit_, 30u);
    nested.limitFails(500);
    EXPECT_EQ(search.failLimit_, 100u) << "a budget never raises the caller's limit";
    nested.limitFails(~uint64_t(0) - 5);
    EXPECT_EQ(search.failLimit_, 100u) << "a budget past 2^64 saturates, it does not wrap";
    nested.limitSolutions(1);
    EXPECT_EQ(search.solutionLimit_, 4u);
    nested.limitSolutions(0);
    EXPECT_EQ(search.solutionLimit_, 3u);
    // What the nested run itself sets is undone as well.
    search.tag_ = SolutionTag{1, 2};
    search.strategy_ = nullptr;
  }
  EXPECT_EQ(search.failLimit_, 100u);
  EXPECT_EQ(search.solutionLimit_, 7u);
  EXPECT_EQ(search.tag_.code, 5);
  EXPECT_EQ(search.tag_.data, 9);
  EXPECT_EQ(search.strategy_, outerStrategy);
}

}  // namespace
}  // namespace morvane::worker
