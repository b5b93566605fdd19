// Alternatives and spans against their plain definitions, for 2 to 7 options or members (inline
// and array forms), every interval optional in turn, main and span included.
#include <gtest/gtest.h>

#include <string>

#include "engine/model_building.h"
#include "oracle.h"
#include "propagators/interval/alternative.h"
#include "propagators/interval/span.h"

namespace morvane::worker::interval_oracle {
namespace {

// Interval 0 is main or span, 1..n the options or members. Wider instances get a shorter time
// range and fewer instances: the assignments within one instance's domains grow as a power of n.
Case sized(const std::string& name, uint32_t n) {
  Case c;
  c.name = name + " over " + std::to_string(n);
  c.intervals = n + 1;
  c.randomIntervals = n + 1;
  if (n >= 4) {
    c.timeMax = 4;
    c.lengthMax = 2;
    c.budget = n >= 6 ? 300 : 1500;
  }
  return c;
}

bool sameInterval(const IntervalValue& a, const IntervalValue& b) {
  return a.present == b.present && (!a.present || (a.start == b.start && a.length == b.length));
}

Case alternativeCase(uint32_t n) {
  Case c = sized("alternative", n);
  c.post = [n](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
    postAlternative(v[0], v.data() + 1, n);
  };
  c.holds = [n](const Assignment& a) {
    const IntervalValue& main = a.intervals[0];
    uint32_t present = 0;
    bool equal = false;
    for (uint32_t i = 1; i <= n; ++i) {
      if (!a.intervals[i].present) continue;
      ++present;
      equal = sameInterval(main, a.intervals[i]);
    }
    return main.present ? present == 1 && equal : present == 0;
  };
  return c;
}

Case spanCase(uint32_t n) {
  Case c = sized("span", n);
  c.post = [n](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
    Span::post(v[0], v.data() + 1, n);
  };
  c.holds = [n](const Assignment& a) {
    bool any = false;
    int32_t start = INT32_MAX, end = INT32_MIN;
    for (uint32_t i = 1; i <= n; ++i) {
      const IntervalValue& m = a.intervals[i];
      if (!m.present) continue;
      any = true;
      start = std::min(start, m.start);
      end = std::max(end, m.end());
    }
    const IntervalValue& s = a.intervals[0];
    if (!any) return !s.present;
    return s.present && s.start == start && s.end() == end;
  };
  return c;
}

class AlternativeSpanOracleTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AlternativeSpanOracleTest, Alternative) { checkOracle(alternativeCase(GetParam())); }
TEST_P(AlternativeSpanOracleTest, Span) { checkOracle(spanCase(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Sizes, AlternativeSpanOracleTest, ::testing::Range(2u, 8u));

}  // namespace
}  // namespace morvane::worker::interval_oracle
