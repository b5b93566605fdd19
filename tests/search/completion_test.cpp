#include "search/completion.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/interval_var.h"
#include "engine/literal.h"
#include "engine/objective.h"
#include "engine/search_fixture.h"

namespace morvane::worker {
namespace {

using testing::SearchFixture;

// A strategy with no rules of its own: every node goes straight to the completion stage.
class CompletionOnly : public SearchStrategy {
public:
  StepResult step() override { return completeOrRecord(); }
};

// Fails once x is fixed to 0: the completion's first branch on x fails at once.
int32_t failAtZero(VarCallback* record, VarHeader*) {
  const auto* r = reinterpret_cast<testing::PairRecord*>(record);
  return r->self->isFixed() && r->self->min == 0 ? 1 : 0;
}

// x, o, y, a, b: solution values, absent ones as the solution writes them.
using Assignment = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

class CompletionTest : public SearchFixture {
protected:
  IntervalVar* interval(int32_t sMin, int32_t sMax, int32_t length, PresenceStatus presence) {
    IntervalVar* v = w().createIntervalVar(w().nextIntervalId_++, presence, sMin, sMax, sMin + length,
                                           sMax + length, length, length, nullptr);
    w().nbModelIntervals_ = w().nextIntervalId_;
    // Both points implied: no strategy of its own would decide this interval.
    v->clearNotImpliedFlags();
    return v;
  }

  // x in 0..3 (0 fails once fixed), o optional in 1..2, y in 0..17 (wide: split) with y != x,
  // a present with start 0..3, b optional with start 5..6.
  void buildModel() {
    start();
    x_ = var(0, 3);
    testing::PairRecord forbid{failAtZero, kNoCallback, x_, nullptr, 0};
    x_->addCallback(&forbid, sizeof forbid);
    o_ = var(1, 2, false);
    y_ = var(0, 17);
    testing::postNotEqual(x_, y_);
    a_ = interval(0, 3, 2, Present);
    b_ = interval(5, 6, 1, Optional);
    w().finishModel();
    ASSERT_EQ(w().propagate(), 0);
  }

  // Every assignment of the model, by plain enumeration.
  static std::set<Assignment> expectedAssignments() {
    const int32_t absent = Solution::AbsentIntValue;
    std::set<Assignment> out;
    for (int32_t x = 1; x <= 3; ++x) {
      for (int32_t o : {absent, 1, 2}) {
        for (int32_t y = 0; y <= 17; ++y) {
          if (y == x) continue;
          for (int32_t a = 0; a <= 3; ++a) {
            for (int32_t b : {int32_t(Solution::AbsentIntervalStart), 5, 6}) out.insert({x, o, y, a, b});
          }
        }
      }
    }
    return out;
  }

  std::vector<Assignment> sentAssignments() {
    std::vector<Assignment> out;
    std::vector<ToMasterMessage> messages = drain();
    for (ToMasterSolutionFound* m : ofKind<ToMasterSolutionFound>(messages)) {
      const Solution& s = *m->solution;
      out.push_back({s.intValue(0), s.intValue(1), s.intValue(2), s.intervalStart(0), s.intervalStart(1)});
    }
    return out;
  }

  bool runCompletion() {
    w().search_.strategy_ = &strategy_;
    const bool exhausted = w().search_.run();
    w().search_.strategy_ = nullptr;
    return exhausted;
  }

  IntVar* x_ = nullptr;
  IntVar* o_ = nullptr;
  IntVar* y_ = nullptr;
  IntervalVar* a_ = nullptr;
  IntervalVar* b_ = nullptr;
  CompletionOnly strategy_;
};

TEST_F(CompletionTest, SearchesEveryAssignmentExactlyOnce) {
  buildModel();
  master_.keepEveryMessage();  // every solution sent is read
  EXPECT_TRUE(runCompletion());
  const std::vector<Assignment> sent = sentAssignments();
  const std::set<Assignment> distinct(sent.begin(), sent.end());
  EXPECT_EQ(distinct.size(), sent.size()) << "an assignment was recorded twice";
  EXPECT_EQ(distinct, expectedAssignments());
  // Presences first and present first, then the smallest domains at their minimum: x's first
  // branch fails at once and its alternative is taken in place.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), Assignment(1, 1, 0, 0, 5));
  EXPECT_EQ(w().search_.stackTop_, 0u);
}

// The worker's test of open variables guards making a solution; the stage must decide exactly
// where it says something is open, on random partial assignments (each variable left open, made
// absent when optional, or fixed at a random value of its domain).
TEST_F(CompletionTest, TheWorkerSeesAnOpenVariableExactlyWhereTheStageDecides) {
  buildModel();
  uint32_t open = 0, closed = 0;
  for (uint32_t seed = 0; seed < 600; ++seed) {
    std::mt19937 rng(seed);
    const TrailMark mark = w().pushChoice();
    bool ok = true;
    const auto fix = [&](LiteralKind absent, LiteralKind present, LiteralKind le, LiteralKind ge,
                         void* v, int32_t lo, int32_t hi) {
      // Mostly decided, so that states with one variable open alone are frequent.
      const uint32_t how = rng() % 6;
      if (how == 0 || !ok) return;
      if (how == 1 && static_cast<const VarHeader*>(v)->isOptional()) {
        ok = applyLiteral(absent, v, 0, kReasonSearch);
        return;
      }
      const int32_t value = lo + int32_t(rng() % uint32_t(hi - lo + 1));
      ok = applyLiteral(present, v, 0, kReasonSearch) && applyLiteral(le, v, value, kReasonSearch) &&
           applyLiteral(ge, v, value, kReasonSearch);
    };
    using K = LiteralKind;
    for (IntVar* v : {x_, o_, y_}) fix(K::IntAbsent, K::IntPresent, K::IntLe, K::IntGe, v, v->min, v->max);
    for (IntervalVar* v : {a_, b_}) {
      fix(K::IntervalAbsent, K::IntervalPresent, K::StartLe, K::StartGe, v, v->startMin, v->startMax);
    }
    if (ok && w().propagate() == 0) {
      CompletionDecision unused;
      const bool stageDecides = findCompletionDecision(unused);
      EXPECT_EQ(w().hasOpenVariable(), stageDecides) << "seed " << seed;
      ++(stageDecides ? open : closed);
    } else {
      w().clearQueues();
    }
    w().undoTo(mark);
  }
  EXPECT_GT(open, 0u);
  EXPECT_GT(closed, 0u);
}

TEST_F(CompletionTest, DiveTakesFirstBranchesOnlyAndCountsItsFailure) {
  buildModel();
  const TrailMark mark = w().pushChoice();
  completeByDive();
  EXPECT_EQ(w().search_.nbSolutions_, 0u);
  EXPECT_EQ(w().search_.nbFails(), 1u);  // x at 0
  EXPECT_EQ(w().search_.stackTop_, 0u);
  w().undoTo(mark);
  // Without x's failure the dive reaches the first solution of the full search.
  ASSERT_TRUE(x_->setMin(1));
  ASSERT_EQ(w().propagate(), 0);
  completeByDive();
  EXPECT_EQ(w().search_.stackTop_, 0u);
  EXPECT_EQ(sentAssignments(), std::vector<Assignment>{Assignment(1, 1, 0, 0, 5)});
}

TEST_F(CompletionTest, DecidesAnObjectiveVariableNoModelVariableFixes) {
  // The objective is read from an engine variable outside the model's numbering, tied to nothing:
  // read at its minimum, a maximisation would stop at 3.
  start();
  var(0, 1);
  IntVar* z = w().createIntVar(40, true, 3, 40, nullptr);
  setObjective(false, z);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(runCompletion());
  ASSERT_TRUE(w().search_.best_);
  EXPECT_EQ(w().search_.best_->objectiveValue().level(0), 40);
}

// The stage's rule read off the variables by a plain scan, as the stage itself once found it:
// the first open presence in order, else the smallest open range, the first on ties.
bool scannedDecision(CompletionDecision& out) {
  const Worker& w = thisWorker();
  struct Open {
    LiteralKind present, le;
    VarRef ref;
    const VarHeader* header;
    int32_t lo, hi;
    bool up;
  };
  std::vector<Open> order;
  const auto addInt = [&](VarRef ref) {
    const IntVar* v = w.intVarAt(ref);
    const bool up = v->header.has(FlagObjectiveUp) && !v->header.has(FlagObjectiveDown);
    order.push_back(
        {LiteralKind::IntPresent, LiteralKind::IntLe, ref, &v->header, v->min, v->max, up});
  };
  for (uint32_t i = 0; i < w.solutionIntCount(); ++i) {
    if (w.intVars_[i] != kNoVar) addInt(w.intVars_[i]);
  }
  for (uint32_t j = 0; j < w.solutionIntervalCount(); ++j) {
    const VarRef ref = w.intervalVars_[j];
    if (ref == kNoVar) continue;
    const IntervalVar* v = w.intervalVarAt(ref);
    order.push_back({LiteralKind::IntervalPresent, LiteralKind::StartLe, ref, &v->header,
                     v->startMin, v->startMax, false});
    // The end's presence is the start's: never offered twice.
    order.push_back({LiteralKind::IntervalPresent, LiteralKind::EndLe, ref, nullptr, v->endMin,
                     v->endMax, false});
  }
  for (uint32_t k = 0; k < w.objective_.count; ++k) addInt(w.refOf(w.objective_.vars[k]));
  const Open* best = nullptr;
  for (const Open& o : order) {
    if (o.header && o.header->isOptional()) {
      out = {o.present, o.ref, 0};
      return true;
    }
    const bool present = o.header ? o.header->isPresent() : w.intervalVarAt(o.ref)->isPresent();
    const auto width = [](const Open& x) { return int64_t(x.hi) - int64_t(x.lo); };
    if (present && o.lo < o.hi && (!best || width(o) < width(*best))) best = &o;
  }
  if (!best) return false;
  const int64_t width = int64_t(best->hi) - best->lo;
  const int64_t mid = (int64_t(best->lo) + best->hi) >> 1;
  if (best->up) {
    const int64_t v = width < kCompletionSplitWidth ? best->hi : mid + 1;
    out = {LiteralKind(uint8_t(best->le) + 2), best->ref, int32_t(v)};
  } else {
    out = {best->le, best->ref, int32_t(width < kCompletionSplitWidth ? best->lo : mid)};
  }
  return true;
}

// The stage keeps its next decision up to date instead of scanning every variable: on a random
// walk of its own decisions and their alternatives, of other bound changes made under the same
// stamp or a new one, of undos to any earlier mark and of trail commits, every decision it takes
// must be the one the plain scan finds. The models mix optional and present integers (some
// watched by not-equal and sum constraints, some by nothing), optional and present intervals, and
// an objective read from a model integer (so one variable stands at two leaves) or from a
// variable outside the model.
TEST_F(CompletionTest, NextDecisionIsTheOneAPlainScanFindsThroughDivesAndUndos) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    start();
    std::vector<IntVar*> ints;
    const uint32_t nbInts = 3 + rng() % 14;
    for (uint32_t i = 0; i < nbInts; ++i) {
      const int32_t lo = int32_t(rng() % 6);
      const int32_t span = rng() % 4 == 0 ? 0 : int32_t(rng() % (rng() % 2 ? 12 : 60));
      ints.push_back(var(lo, lo + span, rng() % 4 != 0));
    }
    for (uint32_t c = 0; c < nbInts / 2; ++c) {
      IntVar* x = ints[rng() % nbInts];
      IntVar* y = ints[rng() % nbInts];
      if (x == y) continue;
      if (rng() % 2) {
        testing::postNotEqual(x, y);
      } else {
        testing::postSum(x, y, 40);
      }
    }
    std::vector<IntervalVar*> intervals;
    for (uint32_t j = 0, n = rng() % 5; j < n; ++j) {
      const int32_t s = int32_t(rng() % 10);
      intervals.push_back(interval(s, s + int32_t(rng() % 30), int32_t(rng() % 4),
                                   rng() % 3 == 0 ? Optional : Present));
    }
    if (rng() % 2) {
      setObjective(rng() % 2 == 0, ints[rng() % nbInts]);
    } else {
      IntVar* z = w().createIntVar(100, true, 0, int32_t(rng() % 50), nullptr);
      ints.push_back(z);
      setObjective(rng() % 2 == 0, z);
    }
    w().finishModel();
    if (w().propagate() != 0) {
      TearDown();
      started_ = false;
      continue;
    }
    std::vector<TrailMark> marks;
    uint32_t decisions = 0;
    const auto fail = [&]() {
      w().clearQueues();
      if (marks.empty()) return false;
      w().undoTo(marks.back());
      marks.pop_back();
      return true;
    };
    bool alive = true;
    for (uint32_t step = 0; step < 400 && alive; ++step) {
      const uint32_t what = rng() % 12;
      if (what < 6) {
        CompletionDecision expected{}, taken{};
        const bool open = scannedDecision(expected);
        ASSERT_EQ(findCompletionDecision(taken), open) << "step " << step;
        if (!open) {
          alive = fail();
          continue;
        }
        ASSERT_EQ(std::make_tuple(taken.kind, taken.var, taken.value),
                  std::make_tuple(expected.kind, expected.var, expected.value))
            << "step " << step;
        ++decisions;
        if (rng() % 3 == 0) marks.push_back(w().pushChoice());
        const LiteralKind kind = rng() % 4 == 0 ? negation(taken.kind) : taken.kind;
        if (!applyLiteral(kind, literalVariable(kind, taken.var), taken.value, kReasonSearch) ||
            w().propagate() != 0) {
          alive = fail();
        }
      } else if (what < 9) {
        // A change of another strategy, under a new stamp or not.
        if (rng() % 2) marks.push_back(w().pushChoice());
        const bool onInterval = !intervals.empty() && rng() % 3 == 0;
        void* v = onInterval ? static_cast<void*>(intervals[rng() % intervals.size()])
                             : static_cast<void*>(ints[rng() % ints.size()]);
        const uint8_t kind = uint8_t((onInterval ? 8 : 4) + 2 * (rng() % (onInterval ? 4 : 2)));
        const int32_t value = int32_t(rng() % 50);
        if (rng() % 5 == 0) {
          const LiteralKind presence =
              onInterval ? LiteralKind::IntervalPresent : LiteralKind::IntPresent;
          if (!applyLiteral(rng() % 2 ? presence : negation(presence), v, 0, kReasonSearch)) {
            alive = fail();
            continue;
          }
        } else if (!applyLiteral(LiteralKind(kind), v, value, kReasonSearch)) {
          alive = fail();
          continue;
        }
        if (w().propagate() != 0) alive = fail();
      } else if (what < 11) {
        if (marks.empty()) continue;
        const size_t keep = rng() % marks.size();
        w().undoTo(marks[keep]);
        marks.resize(keep);
      } else if (marks.empty()) {
        w().trail_.commit();
      }
    }
    EXPECT_GT(decisions, 0u);
    TearDown();
    started_ = false;
  }
}

// A dive or a step of the stage asked to stop takes no decision: no propagation would tell them,
// since the variables it decides are watched by nothing.
TEST_F(CompletionTest, DiveAndStepEndAtAStop) {
  start();
  for (int i = 0; i < 50; ++i) var(0, 10);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  w().stopFlag_ = 1;
  completeByDive();
  EXPECT_EQ(w().search_.nbBranches(), 0u);
  EXPECT_EQ(w().search_.nbSolutions_, 0u);
  EXPECT_EQ(completeOrRecord(), StepStop);
  EXPECT_EQ(w().search_.nbBranches(), 0u);
}

#ifndef NDEBUG
TEST_F(CompletionTest, MakingASolutionWithAnOpenVariableIsCaughtInDebugBuilds) {
  buildModel();
  EXPECT_DEATH(Solution::destroy(w().makeSolution()), "still open");
}
#endif

}  // namespace
}  // namespace morvane::worker
