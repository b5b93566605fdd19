#include "oracle.h"

#include <gtest/gtest.h>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "propagators/interval/precedence.h"

namespace morvane::worker::interval_oracle {
namespace {

// end(x) + 2 <= start(y), posted on present intervals; `delay` is what the predicate believes.
Case endBeforeStart(int32_t delay) {
  Case c;
  c.name = "endBeforeStart believed with delay " + std::to_string(delay);
  c.optional = false;
  c.randomInstances = 50;
  c.post = [](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
    postPrecedence(v[0], false, false, false, v[1], true, false, 2);
  };
  c.holds = [delay](const Assignment& a) {
    return a.intervals[0].end() + delay <= a.intervals[1].start;
  };
  return c;
}

TEST(IntervalOracleTest, AcceptsASoundPrecedence) {
  Report r = runOracle(endBeforeStart(2));
  EXPECT_EQ(r.violations, 0u) << (r.messages.empty() ? "" : r.messages[0]);
  EXPECT_GT(r.feasibleInstances, 100u);
  EXPECT_GT(r.fixedChecked, 1000u);
  EXPECT_GT(r.searched, 10u);
}

// A propagator that prunes one step too far (the predicate allows delay 1), and one that lets
// violated assignments through (the predicate asks for delay 3): both are reported, with the seed.
TEST(IntervalOracleTest, CatchesPlantedFaultsBothWays) {
  for (int32_t delay : {1, 3}) {
    Report r = runOracle(endBeforeStart(delay));
    ASSERT_GT(r.violations, 0u) << delay;
    ASSERT_FALSE(r.messages.empty());
    EXPECT_NE(r.messages[0].find("seed"), std::string::npos);
    EXPECT_NE(r.messages[0].find(delay == 1 ? "solution" : "non-solution"), std::string::npos)
        << r.messages[0];
  }
}

}  // namespace
}  // namespace morvane::worker::interval_oracle
