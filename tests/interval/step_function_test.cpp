// Step-function evaluation, range tests and forbidExtent: the edge cases that break scans and
// presence, then the brute-force oracle on random small functions for every callback.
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
#include "propagators/interval/step_function.h"

namespace morvane::worker {
namespace {

using Points = std::vector<model::StepPoint>;

// f = 1 on [0, 10), 0 on [10, 20), 1 from 20 on.
const Points kHole = {{0, 1}, {10, 0}, {20, 1}};

// Fixture whose helpers number variables from per-test counters; `propagate()` finishes the worker
// model and runs the initial propagation, and the tests read its result as 0 for success and 1 for
// a failure.
class StepFunctionTest : public WorkerFixture {
protected:
  const StepFunction* fn(const Points& p) { return makeStepFunction(p.data(), uint32_t(p.size())); }
  IntVar* intVar(int32_t lo, int32_t hi, PresenceStatus s = Present) {
    return createIntVar(nextInt_++, packRange(lo, hi), s, nullptr);
  }
  // The end bounds are clamped to what start and length allow: sMin 0, sMax 10 and length 2 give
  // an end in [2, 12] even with the defaults kTimeMin and kTimeMax.
  IntervalVar* interval(PresenceStatus p, int32_t sMin, int32_t sMax, int32_t lMin, int32_t lMax,
                        int32_t eMin = kTimeMin, int32_t eMax = kTimeMax) {
    eMin = std::max(eMin, sMin + lMin);
    eMax = std::min(eMax, sMax + lMax);
    return createIntervalVar(nextInterval_++, p, sMin, sMax, eMin, eMax, lMin, lMax, nullptr);
  }
  // Call this only after every constraint is posted, because the model is finished before
  // propagation runs.
  int propagate() {
    finishWorkerModel();
    return runInitialPropagation();
  }
  // The counters are reset by hand in tests that run `TearDown()` and `SetUp()` in a loop, so that
  // ids start again at 0.
  uint32_t nextInt_ = 0;
  uint32_t nextInterval_ = 0;
};

// A table whose first x is kInt32Min keeps its 2 steps. kHole gains a leading step at kValueMin
// with value 0, giving 4 steps. An empty table is a single step of value 0.
TEST_F(StepFunctionTest, TheLeadingStepIsAddedUnlessTheFirstXIsUnbounded) {
  const Points unbounded = {{kInt32Min, 4}, {5, 1}};
  const StepFunction* f = fn(unbounded);
  ASSERT_EQ(f->count, 2u);
  EXPECT_EQ(f->steps()[0].x, kInt32Min);
  const StepFunction* g = fn(kHole);
  ASSERT_EQ(g->count, 4u);
  EXPECT_EQ(g->steps()[0].x, kValueMin);
  EXPECT_EQ(g->steps()[0].y, 0);
  const StepFunction* none = fn({});
  ASSERT_EQ(none->count, 1u);
  EXPECT_EQ(none->steps()[0].y, 0);
}

// A function without steps is 0 everywhere.
TEST_F(StepFunctionTest, AFunctionWithoutStepsIsZero) {
  // With f = 0 everywhere, y narrows to [0, 0] while x stays whole, and the optional interval can
  // cover no point, so it becomes absent.
  IntVar* x = intVar(-5, 5);
  IntVar* y = intVar(-10, 10);
  IntStepFunctionEval::post(fn({}), x, y);
  IntervalVar* optional = interval(Optional, 0, 10, 2, 2);
  ForbidExtent::post(optional, fn({}));
  ASSERT_EQ(propagate(), 0);
  EXPECT_EQ(y->min, 0);
  EXPECT_EQ(y->max, 0);
  EXPECT_EQ(x->min, -5);
  EXPECT_EQ(x->max, 5);
  EXPECT_TRUE(optional->isAbsent());
}

// A present interval has no allowed extent over a zero function, so the initial propagation fails.
TEST_F(StepFunctionTest, ForbidExtentFailsOnAPresentIntervalOverAZeroFunction) {
  ForbidExtent::post(interval(Present, 0, 10, 0, 3), fn({}));
  EXPECT_EQ(propagate(), 1);
}

// The argument keeps disallowed steps inside its range; only its ends move.
TEST_F(StepFunctionTest, NotInRangeNarrowsOnlyTheEnds) {
  // `wide` keeps [0, 30] because f(0) and f(30) are 1 even though 10..19 lie inside. `fromHole`
  // starts at 10 where f is 0, so its min moves past the hole to 20. The start of `a` moves from
  // 10 to 20 in the same way.
  IntVar* wide = intVar(0, 30);
  IntVar* fromHole = intVar(10, 30);
  IntervalVar* a = interval(Present, 10, 30, 0, 5);
  IntStepFunctionEvalNotInRange::post(fn(kHole), wide, packRange(0, 0));
  IntStepFunctionEvalNotInRange::post(fn(kHole), fromHole, packRange(0, 0));
  IntStepFunctionEvalNotInRange::postOnAttribute(fn(kHole), a, AttrStart, packRange(0, 0));
  ASSERT_EQ(propagate(), 0);
  EXPECT_EQ(wide->min, 0);
  EXPECT_EQ(wide->max, 30);
  EXPECT_EQ(fromHole->min, 20);
  EXPECT_EQ(fromHole->max, 30);
  EXPECT_EQ(a->startMin, 20);
}

// Each case gives the interval's bounds, the expected propagation result and, on success, its
// presence and the resulting startMin and endMax.
TEST_F(StepFunctionTest, ForbidExtentCases) {
  struct Case {
    const char* name;
    Points f;
    PresenceStatus presence;
    int32_t sMin, sMax, lMin, lMax, eMin, eMax;
    int result;
    bool absent;
    int32_t startMin, endMax;
  };
  const Points longHole = {{0, 1}, {50, 0}, {60, 1}};
  const Points endsAtZero = {{0, 1}, {10, 0}};
  const Case cases[] = {
      // A start of 8 or 9 would cover 10.
      {"length 5 jumps the zero step", kHole, Present, 8, 40, 5, 5, 13, 45, 0, false, 20, 45},
      // A start may not sit on a zero point even at length 0.
      {"length 0 inside the zero step, optional", kHole, Optional, 12, 19, 0, 0, 12, 19, 0, true, 0, 0},
      {"length 0 inside the zero step, present", kHole, Present, 12, 19, 0, 0, 12, 19, 1, false, 0, 0},
      {"the end stops at the zero step", longHole, Present, 0, 40, 5, 100, 5, 105, 0, false, 0, 50},
      // An end may touch the start of a zero step.
      {"an end touching a zero step", endsAtZero, Present, 5, 5, 5, 5, 10, 10, 0, false, 5, 10},
  };
  // Each case rebuilds the fixture and restarts interval ids at 0, so the cases do not share a
  // model.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    nextInterval_ = 0;
    IntervalVar* a = interval(c.presence, c.sMin, c.sMax, c.lMin, c.lMax, c.eMin, c.eMax);
    ForbidExtent::post(a, fn(c.f));
    ASSERT_EQ(propagate(), c.result);
    // On a failure, or when the interval is absent, its bounds are not checked.
    if (c.result != 0) continue;
    EXPECT_EQ(a->isAbsent(), c.absent);
    if (c.absent) continue;
    EXPECT_EQ(a->startMin, c.startMin);
    EXPECT_EQ(a->endMax, c.endMax);
  }
}

// y's range holds no value f takes on x's range.
TEST_F(StepFunctionTest, EvalWithoutAnAllowedStep) {
  // kHole takes only 0 and 1 on x's [0, 25], and y's [2, 5] holds neither. If either side is
  // present, propagation fails. If both are optional, both become absent.
  for (PresenceStatus xs : {Optional, Present}) {
    for (PresenceStatus ys : {Optional, Present}) {
      SCOPED_TRACE(std::to_string(xs) + " " + std::to_string(ys));
      TearDown();
      SetUp();
      nextInt_ = 0;
      IntVar* x = intVar(0, 25, xs);
      IntVar* y = intVar(2, 5, ys);
      IntStepFunctionEval::post(fn(kHole), x, y);
      const int result = propagate();
      if (xs == Present || ys == Present) {
        EXPECT_EQ(result, 1);
      } else {
        ASSERT_EQ(result, 0);
        EXPECT_TRUE(x->isAbsent());
        EXPECT_TRUE(y->isAbsent());
      }
    }
  }
}

// x is -5..1000 and f is 0 below 0, so y = 1 lifts x's min to 0. u in [12, 15] lies inside the
// zero step, so v becomes 0. A length whose f must be 0 has to lie in [10, 19].
TEST_F(StepFunctionTest, EvalNarrowsBothSidesAndKeepsTheLastStepOpen) {
  IntVar* x = intVar(-5, 1000);
  IntVar* y = intVar(1, 1);
  IntStepFunctionEval::post(fn(kHole), x, y);
  // Within one step y becomes that step's value.
  IntVar* u = intVar(12, 15);
  IntVar* v = intVar(-100, 100);
  IntStepFunctionEval::post(fn(kHole), u, v);
  // On a length: the length is narrowed through the interval.
  IntervalVar* a = interval(Present, 0, 5, 0, 30);
  IntVar* z = intVar(0, 0);
  IntStepFunctionEval::postOnAttribute(fn(kHole), a, AttrLength, z);
  ASSERT_EQ(propagate(), 0);
  EXPECT_EQ(x->min, 0);
  EXPECT_EQ(x->max, 1000);  // the last allowed step is the table's last
  EXPECT_EQ(v->min, 0);
  EXPECT_EQ(v->max, 0);
  EXPECT_EQ(a->lengthMin, 10);
  EXPECT_EQ(a->lengthMax, 19);
}

// The oracle on random functions with values 0..3 around its time window.
std::vector<model::StepPoint> randomPoints(std::mt19937& rng) {
  // Up to 5 points with strictly increasing x: the first x is in -2..1, each gap is 1..4, and each
  // value is 0..3.
  std::vector<model::StepPoint> p;
  const int n = int(rng() % 6);
  int32_t x = -2 + int32_t(rng() % 4);
  for (int k = 0; k < n; ++k) {
    p.push_back({x, int32_t(rng() % 4)});
    x += 1 + int32_t(rng() % 4);
  }
  return p;
}

// Reference evaluation: the value of the last point with x <= t, or 0 before the first point or
// for no points. This matches the 0-valued leading step that makeStepFunction adds.
int32_t valueAt(const std::vector<model::StepPoint>& p, int64_t t) {
  int32_t v = 0;
  for (const auto& s : p) {
    if (s.x <= t) v = s.y;
  }
  return v;
}

std::string describePoints(const std::vector<model::StepPoint>& p) {
  std::string s;
  for (const auto& q : p) s += " (" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
  return s;
}

// Per seed, this builds 11 cases: for each of 3 attributes an evaluation case and the in-range and
// not-in-range cases, then one integer case and one forbidExtent case. Each case compares what
// propagation keeps with a brute-force check.
TEST(StepFunctionOracleTest, EveryCallbackKeepsTheSolutionsOfRandomFunctions) {
  using namespace interval_oracle;
  std::vector<Case> cases;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    const auto p = randomPoints(rng);
    // lo is 0..2 and hi is lo or lo + 1, so the range holds one or two of f's possible values.
    const int32_t lo = int32_t(rng() % 3);
    const int32_t hi = lo + int32_t(rng() % 2);
    const std::string f = " seed " + std::to_string(seed) + describePoints(p);
    // `p` is captured by value, so each post builds its own table from this seed's points.
    auto table = [p] { return makeStepFunction(p.data(), uint32_t(p.size())); };
    for (uint32_t attr : {AttrStart, AttrEnd, AttrLength}) {
      auto valueOf = [attr](const IntervalValue& v) {
        return attr == AttrStart ? v.start : attr == AttrEnd ? v.end() : v.length;
      };
      Case eval;
      eval.name = "y = f(attribute " + std::to_string(attr) + ")" + f;
      eval.intervals = 1;
      eval.ints = 1;
      // y is optional and spans 0..3, exactly the values f can take.
      eval.intsOptional = true;
      eval.intMin = 0;
      eval.intMax = 3;
      eval.randomIntervals = 1;
      eval.post = [table, attr](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>& n) {
        IntStepFunctionEval::postOnAttribute(table(), v[0], attr, n[0]);
      };
      // Presence must agree on both sides; when present, y must equal f at the chosen attribute.
      eval.holds = [p, valueOf](const Assignment& a) {
        const auto& x = a.intervals[0];
        const auto& y = a.ints[0];
        if (x.present != y.present) return false;
        return !x.present || y.value == valueAt(p, valueOf(x));
      };
      cases.push_back(eval);
      for (bool inside : {true, false}) {
        Case range;
        range.name = std::string(inside ? "in" : "not in") + " range on attribute " +
                     std::to_string(attr) + f;
        range.intervals = 1;
        range.randomIntervals = 1;
        range.post = [table, attr, inside, lo, hi](const std::vector<IntervalVar*>& v,
                                                   const std::vector<IntVar*>&) {
          if (inside) IntStepFunctionEvalInRange::postOnAttribute(table(), v[0], attr, packRange(lo, hi));
          else IntStepFunctionEvalNotInRange::postOnAttribute(table(), v[0], attr, packRange(lo, hi));
        };
        range.holds = [p, valueOf, inside, lo, hi](const Assignment& a) {
          const auto& x = a.intervals[0];
          // An absent interval satisfies both range constraints.
          if (!x.present) return true;
          const int32_t v = valueAt(p, valueOf(x));
          return (v >= lo && v <= hi) == inside;
        };
        cases.push_back(range);
      }
    }
    Case onInt;
    onInt.name = "y = f(x), not in range on x" + f;
    onInt.intervals = 0;
    onInt.ints = 2;
    onInt.intsOptional = true;
    onInt.intMin = -1;
    onInt.intMax = 6;
    onInt.randomInstances = 0;
    // Both constraints share x, so a solution needs y = f(x) with that value outside [lo, hi].
    onInt.post = [table, lo, hi](const std::vector<IntervalVar*>&, const std::vector<IntVar*>& n) {
      IntStepFunctionEval::post(table(), n[0], n[1]);
      IntStepFunctionEvalNotInRange::post(table(), n[0], packRange(lo, hi));
    };
    onInt.holds = [p, lo, hi](const Assignment& a) {
      const auto& x = a.ints[0];
      const auto& y = a.ints[1];
      if (x.present != y.present) return false;
      if (!x.present) return true;
      const int32_t v = valueAt(p, x.value);
      return y.value == v && (v < lo || v > hi);
    };
    cases.push_back(onInt);
    Case forbid;
    forbid.name = "forbidExtent" + f;
    forbid.intervals = 1;
    forbid.randomIntervals = 1;
    forbid.post = [table](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
      ForbidExtent::post(v[0], table());
    };
    // The start point is checked on its own so that a length-0 interval still may not sit where f
    // is 0. The end point is not checked, so an end may touch a zero step.
    forbid.holds = [p](const Assignment& a) {
      const auto& x = a.intervals[0];
      if (!x.present) return true;
      if (valueAt(p, x.start) == 0) return false;
      for (int32_t t = x.start; t < x.end(); ++t) {
        if (valueAt(p, t) == 0) return false;
      }
      return true;
    };
    cases.push_back(forbid);
  }
  for (const Case& c : cases) {
    // Each case must keep every true solution, have more than 20 feasible instances and search at
    // least once; on a violation, the first message is shown.
    const Report r = runOracle(c);
    EXPECT_EQ(r.violations, 0u) << (r.messages.empty() ? "" : r.messages[0]);
    EXPECT_GT(r.feasibleInstances, 20u) << c.name;
    EXPECT_GT(r.searched, 0u) << c.name;
  }
}

}  // namespace
}  // namespace morvane::worker
