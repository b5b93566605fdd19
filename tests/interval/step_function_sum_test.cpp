// Step-function sums: the constraint in a range and the expression, at both levels and with a
// fixed length, on the cases that show each behaviour, then the oracle on random functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "model/ast_node.h"
#include "oracle.h"
#include "propagators/interval/step_function_sum.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

using Points = std::vector<model::StepPoint>;

class StepFunctionSumTest : public WorkerFixture {
protected:
  // A fresh worker at the given level.
  void restart(uint32_t level) {
    TearDown();
    WorkerParameters p{};
    p.stepFunctionSumPropagationLevel = level;
    createWorker(0, p, nullptr, nullptr, nullptr, nullptr);
    nextInt_ = nextInterval_ = 0;
  }
  const StepFunctionIntegral* integral(const Points& p) {
    return makeStepFunctionIntegral(p.data(), uint32_t(p.size()));
  }
  IntVar* intVar(int32_t lo, int32_t hi, PresenceStatus s = Present) {
    return createIntVar(nextInt_++, packRange(lo, hi), s, nullptr);
  }
  IntervalVar* interval(PresenceStatus p, int32_t sMin, int32_t sMax, int32_t lMin, int32_t lMax,
                        int32_t eMin = kTimeMin, int32_t eMax = kTimeMax) {
    eMin = std::max(eMin, sMin + lMin);
    eMax = std::min(eMax, sMax + lMax);
    return createIntervalVar(nextInterval_++, p, sMin, sMax, eMin, eMax, lMin, lMax, nullptr);
  }
  int propagate() {
    finishWorkerModel();
    return runInitialPropagation();
  }
  uint32_t nextInt_ = 0;
  uint32_t nextInterval_ = 0;
};

struct Bounds6 {
  int32_t sMin, sMax, eMin, eMax, lMin, lMax;
};
void expectBounds(const IntervalVar* a, const Bounds6& b) {
  EXPECT_EQ(a->startMin, b.sMin);
  EXPECT_EQ(a->startMax, b.sMax);
  EXPECT_EQ(a->endMin, b.eMin);
  EXPECT_EQ(a->endMax, b.eMax);
  EXPECT_EQ(a->lengthMin, b.lMin);
  EXPECT_EQ(a->lengthMax, b.lMax);
}

// Both levels reach the same bounds after the first propagation: level 2 in its callback, level 1
// through its start callback.
TEST_F(StepFunctionSumTest, InRangeCases) {
  struct Case {
    const char* name;
    Points f;
    int32_t low, high;
    int32_t sMin, sMax, lMin, lMax, eMin, eMax;
    Bounds6 expected;
  };
  const Case cases[] = {
      {"a sum of exactly 10 on f = 1 from 0", {{0, 1}}, 10, 10, 0, 100, 0, 50, kTimeMin,
       kTimeMax, {0, 100, 10, 110, 10, 10}},
      {"the first start adding up to 5", {{0, 0}, {100, 1}}, 5, 1000, 0, 200, 10, 10, kTimeMin,
       kTimeMax, {95, 200, 105, 210, 10, 10}},
      {"the longest window within 4", {{0, 2}, {10, 0}}, 0, 4, 0, 20, 1, 30, 1, 30,
       {0, 20, 1, 30, 1, 22}},
      // 2000 points of 1000000: above 32 bits before the window is cut.
      {"exact sums above 32 bits", {{0, 1000000}, {3000, 0}}, 2000000000, 2000000000, -5000, 5000,
       0, 10000, kTimeMin, kTimeMax, {-5000, 1000, 2000, 11000, 2000, 10000}},
      {"low 0 on a function without steps", {}, 0, 5, 0, 10, 0, 5, kTimeMin, kTimeMax,
       {0, 10, 0, 15, 0, 5}},
  };
  for (uint32_t level : {1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      restart(level);
      IntervalVar* a = interval(Present, c.sMin, c.sMax, c.lMin, c.lMax, c.eMin, c.eMax);
      IntStepFunctionSumInRange::post(integral(c.f), a, c.low, c.high);
      EXPECT_EQ(w().startCallbacks_.size, level == 1 ? 1u : 0u);
      ASSERT_EQ(propagate(), 0);
      expectBounds(a, c.expected);
    }
  }
}

// No placement reaches the range: an optional interval becomes absent, a present one fails.
TEST_F(StepFunctionSumTest, AnUnreachableRange) {
  const Points cases[] = {{}, {{0, 1}, {5, 0}}};
  for (uint32_t level : {1u, 2u}) {
    for (const Points& f : cases) {
      for (PresenceStatus p : {Optional, Present}) {
        restart(level);
        IntervalVar* a = interval(p, 0, 10, 0, 20);
        IntStepFunctionSumInRange::post(integral(f), a, 6, 100);
        const int result = propagate();
        EXPECT_EQ(result, p == Present ? 1 : 0) << level;
        if (p == Optional) {
          EXPECT_TRUE(a->isAbsent()) << level;
        }
      }
    }
  }
}

TEST_F(StepFunctionSumTest, ExpressionCases) {
  for (uint32_t level : {1u, 2u}) {
    SCOPED_TRACE(level);
    restart(level);
    // Lengths 2 to 5 over f = 3: y in [6, 15].
    IntervalVar* a = interval(Present, 0, 10, 2, 5);
    IntVar* y = intVar(0, 1000);
    IntStepFunctionSum::post(integral({{0, 3}}), a, y);
    // Fixed length 4 over f = 2, 5, 0: starts 7 to 18 give sums 11 ... 20 ... 10.
    IntervalVar* b = interval(Present, 0, 30, 4, 4);
    IntVar* z = intVar(9, 100);
    IntStepFunctionSum::post(integral({{0, 2}, {10, 5}, {20, 0}}), b, z);
    // Absent at posting: y must be absent too.
    IntervalVar* gone = createAbsentIntervalVar(nextInterval_++, nullptr);
    IntVar* u = intVar(0, 10, Optional);
    IntStepFunctionSum::post(integral({{0, 3}}), gone, u);
    // Only the first has a free length: one start callback at level 1.
    EXPECT_EQ(w().startCallbacks_.size, level == 1 ? 1u : 0u);
    ASSERT_EQ(propagate(), 0);
    EXPECT_EQ(y->min, 6);
    EXPECT_EQ(y->max, 15);
    EXPECT_EQ(b->startMin, 7);
    EXPECT_EQ(b->startMax, 18);
    EXPECT_EQ(z->min, 10);
    EXPECT_EQ(z->max, 20);
    EXPECT_TRUE(u->isAbsent());
  }
}

// y fixed by a decision: at level 2 the length bounds follow y's bounds at once.
TEST_F(StepFunctionSumTest, ExpressionLengthsFollowY) {
  restart(2);
  IntervalVar* a = interval(Present, 0, 10, 0, 20);
  IntVar* y = intVar(0, 1000);
  IntStepFunctionSum::post(integral({{0, 2}}), a, y);
  ASSERT_EQ(propagate(), 0);
  EXPECT_EQ(y->max, 40);
  w().pushChoice();
  ASSERT_EQ(y->setValue(12), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(a->lengthMin, 6);
  EXPECT_EQ(a->lengthMax, 6);
}

TEST_F(StepFunctionSumTest, ExpressionOverAnAbsentIntervalFailsOnAPresentY) {
  IntervalVar* gone = createAbsentIntervalVar(nextInterval_++, nullptr);
  IntStepFunctionSum::post(integral({{0, 3}}), gone, intVar(0, 10, Present));
  EXPECT_EQ(propagate(), 1);
}

// The oracle: random functions with values 0..3, both forms at both levels and with a fixed length.
// The oracle widens domains between instances without a backtrack: the constraint's cached steps
// and witnesses then only skip a narrowing, they never apply a stale bound.
TEST(StepFunctionSumOracleTest, SumsKeepTheSolutionsOfRandomFunctions) {
  using namespace interval_oracle;
  std::vector<Case> cases;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    Points p;
    const int n = int(rng() % 5);
    int32_t x = -2 + int32_t(rng() % 4);
    for (int k = 0; k < n; ++k) {
      p.push_back({x, int32_t(rng() % 4)});
      x += 1 + int32_t(rng() % 4);
    }
    auto sum = [p](const IntervalValue& v) {
      int32_t total = 0;
      for (int32_t t = v.start; t < v.end(); ++t) {
        int32_t y = 0;
        for (const auto& s : p) {
          if (s.x <= t) y = s.y;
        }
        total += y;
      }
      return total;
    };
    std::string f = " seed " + std::to_string(seed) + ":";
    for (const auto& s : p) f += " (" + std::to_string(s.x) + "," + std::to_string(s.y) + ")";
    const int32_t lo = int32_t(rng() % 4);
    const int32_t hi = lo + int32_t(rng() % 5);
    for (uint32_t level : {1u, 2u}) {
      auto table = [p] { return makeStepFunctionIntegral(p.data(), uint32_t(p.size())); };
      Case range;
      range.name = "sum in [" + std::to_string(lo) + "," + std::to_string(hi) + "] level " +
                   std::to_string(level) + f;
      range.params.stepFunctionSumPropagationLevel = level;
      range.intervals = 1;
      range.randomIntervals = 1;
      range.post = [table, lo, hi](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
        IntStepFunctionSumInRange::post(table(), v[0], lo, hi);
      };
      range.holds = [sum, lo, hi](const Assignment& a) {
        const auto& v = a.intervals[0];
        return !v.present || (sum(v) >= lo && sum(v) <= hi);
      };
      cases.push_back(range);
      for (bool fixed : {false, true}) {
        Case expr;
        expr.name = std::string("y = sum") + (fixed ? ", fixed length" : "") + " level " +
                    std::to_string(level) + f;
        expr.params.stepFunctionSumPropagationLevel = level;
        expr.intervals = 1;
        expr.randomIntervals = 1;
        expr.ints = 1;
        expr.intsOptional = true;
        // A fixed length on the widest domains posts the fixed-length variant.
        if (fixed) expr.lengthMin = expr.lengthMax = 3;
        expr.post = [table](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>& n) {
          IntStepFunctionSum::post(table(), v[0], n[0]);
        };
        expr.holds = [sum](const Assignment& a) {
          const auto& v = a.intervals[0];
          const auto& y = a.ints[0];
          if (v.present != y.present) return false;
          return !v.present || y.value == sum(v);
        };
        // A run that settles the expression switches its callback off for the branch, which
        // the oracle's widening between instances would keep: each instance is posted anew.
        expr.postOnDomains = true;
        expr.budget = 100;
        expr.fixedBudget = 60;
        expr.randomInstances = 10;
        expr.searchInstances = 4;
        if (seed <= 3) cases.push_back(expr);
      }
    }
  }
  for (const Case& c : cases) {
    const Report r = runOracle(c);
    EXPECT_EQ(r.violations, 0u) << (r.messages.empty() ? "" : r.messages[0]);
    EXPECT_GT(r.feasibleInstances, 20u) << c.name;
    EXPECT_GT(r.searched, 0u) << c.name;
  }
}

}  // namespace
}  // namespace morvane::worker
