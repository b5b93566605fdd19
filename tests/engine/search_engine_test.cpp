#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "search_fixture.h"

namespace morvane::worker {
namespace {

using testing::LabelStrategy;
using testing::postNotEqual;
using testing::postSum;

class SearchEngineTest : public testing::SearchFixture {
protected:
  bool runWith(SearchStrategy& strategy) {
    w().search_.strategy_ = &strategy;
    bool r = w().search_.run();
    w().search_.strategy_ = nullptr;
    return r;
  }
};

struct Failing : SearchStrategy {
  int calls = 0;
  StepResult step() override {
    ++calls;
    return StepFailure;
  }
};

TEST_F(SearchEngineTest, FirstFailureOnAnEmptyStackExhaustsTheTree) {
  start();
  w().finishModel();
  Failing strategy;
  EXPECT_TRUE(runWith(strategy));
  EXPECT_EQ(strategy.calls, 1);
}

// a != b, b != c, a + c == 4, c != d over [0, 3]: every solution of a brute-force loop is found
// once, none other, and each is sent to the master.
TEST_F(SearchEngineTest, EnumerationFindsExactlyTheBruteForceSolutions) {
  start();
  master_.keepEveryMessage();  // every solution sent is read
  IntVar* a = var(0, 3);
  IntVar* b = var(0, 3);
  IntVar* c = var(0, 3);
  IntVar* d = var(0, 3);
  postNotEqual(a, b);
  postNotEqual(b, c);
  postSum(a, c, 4);
  postNotEqual(c, d);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);

  std::set<std::array<int, 4>> expected;
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 3; ++j)
      for (int k = 0; k <= 3; ++k)
        for (int l = 0; l <= 3; ++l)
          if (i != j && j != k && i + k == 4 && k != l) expected.insert({i, j, k, l});

  LabelStrategy strategy({a, b, c, d});
  EXPECT_TRUE(runWith(strategy));
  std::vector<ToMasterMessage> messages = drain();
  std::set<std::array<int, 4>> found;
  for (ToMasterSolutionFound* m : ofKind<ToMasterSolutionFound>(messages)) {
    const Solution& s = *m->solution;
    ASSERT_EQ(s.nbIntVars(), 4u);
    EXPECT_EQ(s.objectiveValue().count(), 0u);
    EXPECT_TRUE(found.insert({s.intValue(0), s.intValue(1), s.intValue(2), s.intValue(3)}).second);
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(w().search_.nbSolutions_, expected.size());
  EXPECT_EQ(w().search_.stackTop_, 0u);
}

// Minimising o with o + a == 6, a != b, b + c == 5, a != c over small domains: the improving cuts
// reach the brute-force optimum, and the exhausted search proves it.
TEST_F(SearchEngineTest, ImprovingCutsReachTheOptimumWithAProof) {
  WorkerParameters params;
  params.relativeGapTolerance = 0;
  start(params);
  master_.keepEveryMessage();  // every solution sent is read
  IntVar* o = var(0, 10);
  IntVar* a = var(0, 4);
  IntVar* b = var(0, 4);
  IntVar* c = var(0, 4);
  postSum(o, a, 6);
  postNotEqual(a, b);
  postSum(b, c, 5);
  postNotEqual(a, c);
  setObjective(true, o);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  w().sendLowerBound(w().objective_.currentBound());

  int best = 1000;
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j)
      for (int k = 0; k <= 4; ++k)
        if (i != j && j + k == 5 && i != k && 6 - i >= 0) best = std::min(best, 6 - i);

  LabelStrategy strategy({b, c, a, o});  // a poor order: the first solution is not the best
  EXPECT_TRUE(runWith(strategy));
  ASSERT_NE(w().search_.best_, nullptr);
  EXPECT_EQ(w().search_.best_->objectiveValue().level(0), best);
  EXPECT_GT(w().search_.nbSolutions_, 1u);
  std::vector<ToMasterMessage> messages = drain();
  auto sent = ofKind<ToMasterSolutionFound>(messages);
  ASSERT_EQ(sent.size(), w().search_.nbSolutions_);
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_LT(sent[i]->solution->objectiveValue().level(0), sent[i - 1]->solution->objectiveValue().level(0));
  }
  sendProof();
  messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), best);
}

TEST_F(SearchEngineTest, FailLimitOneStopsAtTheFirstSolution) {
  WorkerParameters params;
  params.workerFailLimit = 1;
  start(params);
  IntVar* a = var(0, 2);
  IntVar* b = var(0, 2);
  postNotEqual(a, b);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  LabelStrategy strategy({a, b});
  EXPECT_FALSE(runWith(strategy));
  EXPECT_EQ(w().search_.nbSolutions_, 1u);
  EXPECT_EQ(w().search_.nbFails(), 1u);
}

TEST_F(SearchEngineTest, SolutionEqualToTheBestIsDiscardedButItsFailIsCounted) {
  start();
  IntVar* o = var(4, 4);
  setObjective(true, o);
  w().finishModel();
  EXPECT_EQ(w().search_.onSolution(), StepFailure);
  EXPECT_EQ(w().search_.onSolution(), StepFailure);
  EXPECT_EQ(w().search_.nbSolutions_, 1u);
  EXPECT_EQ(w().search_.nbFails(), 2u);
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_EQ(ofKind<ToMasterSolutionFound>(messages).size(), 1u);
}

TEST_F(SearchEngineTest, LexicographicNumberBeatsAbsentAtTheSecondLevel) {
  const double nan = ObjectiveValue::absentLevel();
  const std::array<double, 2> first{3, nan};
  const std::array<double, 2> second{3, 7};
  ObjectiveValue a = ObjectiveValue::levels(second, true);
  ObjectiveValue b = ObjectiveValue::levels(first, true);
  EXPECT_TRUE(isStrictlyBetter(a, b));
  EXPECT_FALSE(isStrictlyBetter(b, a));
  EXPECT_FALSE(isStrictlyBetter(b, b));
  EXPECT_FALSE(isStrictlyBetter(ObjectiveValue::single(nan, false), ObjectiveValue::single(nan, false)));
  EXPECT_TRUE(isStrictlyBetter(ObjectiveValue::single(5, false), ObjectiveValue::single(4, false)));
}

TEST_F(SearchEngineTest, BetterThanBestButNotThanTheReferenceIsKeptButNotSent) {
  start();
  IntVar* o = var(0, 10);
  setObjective(true, o);
  w().finishModel();
  ObjectiveValue reference = ObjectiveValue::single(3, true);
  w().search_.referenceObjective_ = &reference;
  ASSERT_TRUE(o->setValue(5));
  EXPECT_EQ(w().search_.onSolution(), StepFailure);
  EXPECT_EQ(w().search_.nbSolutions_, 1u);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(w().search_.referenceObjective_, &reference);
}

TEST_F(SearchEngineTest, BoundBeyondTheCutEndsTheSearchAsExhausted) {
  start();
  IntVar* o = var(0, 10);
  IntVar* x = var(0, 3);
  setObjective(true, o);
  w().finishModel();
  w().search_.updateObjectiveCut(ObjectiveValue::single(5, true));  // cut: o <= 4
  inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(6, true)});
  EXPECT_FALSE(w().search_.pollMaster());
  EXPECT_EQ(w().objectiveBound_.level(0), 6);

  // The same through a run: the first backtrack reads the bound and stops with a proof.
  inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(7, true)});
  LabelStrategy strategy({x});
  struct FailAfterBranch : SearchStrategy {
    LabelStrategy* inner;
    int steps = 0;
    StepResult step() override { return ++steps == 1 ? inner->step() : StepFailure; }
  } failing;
  failing.inner = &strategy;
  EXPECT_TRUE(runWith(failing));
  EXPECT_EQ(failing.steps, 2);  // the continuation was never called
  EXPECT_EQ(w().search_.stackTop_, 0u);
}

TEST_F(SearchEngineTest, BoundWithinTheCutKeepsTheSearchGoing) {
  start();
  IntVar* o = var(0, 10);
  setObjective(true, o);
  w().finishModel();
  w().search_.updateObjectiveCut(ObjectiveValue::single(5, true));
  inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(4, true)});
  EXPECT_TRUE(w().search_.pollMaster());
  EXPECT_TRUE(w().search_.pollMaster());  // nothing read
}

// A solution at depth 10 tightens the cut; each backtrack below the point where it was applied
// finds it in force, each one above re-applies it. Applications are counted by a callback on o.
int applications = 0;
int32_t countEvent(VarCallback*, VarHeader*) {
  ++applications;
  return 0;
}

struct Scripted : SearchStrategy {
  IntVar* o = nullptr;
  int depth = 0;
  int stopAt = 10;
  bool solved = false;
  std::vector<std::pair<int, int>> visits;  // (choice depth, applications before it)
  static Scripted* self;

  StepResult step() override {
    SearchEngine& search = thisWorker().search_;
    if (depth < stopAt) {
      const TrailMark mark = thisWorker().pushChoice();
      *search.pushChoicePoint(resume, 8, mark)->payload() = uint64_t(depth);
      ++depth;
      return StepProgress;
    }
    if (solved) return StepFailure;
    solved = true;
    if (!o->setValue(7) || thisWorker().propagate() != 0) return StepFailure;
    return search.onSolution();
  }
  static StepResult resume(ChoicePoint* record) {
    const int d = int(*record->payload());
    self->visits.push_back({d, applications});
    if (d == 3 && self->stopAt == 10) {
      self->depth = 4;  // go down again, to depth 6
      self->stopAt = 6;
      return StepProgress;
    }
    return StepFailure;
  }
};
Scripted* Scripted::self = nullptr;

TEST_F(SearchEngineTest, CutFoundDeepIsAppliedOnceBelowAndAgainAbove) {
  start();
  IntVar* o = var(0, 10);
  VarCallback record{countEvent, kNoCallback};
  o->addCallback(&record, sizeof record);
  setObjective(true, o);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  applications = 0;
  Scripted strategy;
  strategy.o = o;
  Scripted::self = &strategy;
  EXPECT_TRUE(runWith(strategy));
  EXPECT_EQ(w().search_.cutGeneration_, 1u);
  // Choice points 9 to 3 are each popped below the last application and apply the cut again;
  // 5 and 4, pushed under the application made at 3, find it in force; 2, 1 and 0 lie above it.
  const std::vector<std::pair<int, int>> expected{{9, 2}, {8, 3}, {7, 4}, {6, 5}, {5, 6},
                                                  {4, 7}, {3, 8}, {5, 8}, {4, 8}, {2, 9},
                                                  {1, 10}, {0, 11}};
  EXPECT_EQ(strategy.visits, expected);
}

// Was growing the trail by every solution: a climb of x one value at a time under the choice on
// y comes back to that choice after each solution and saved the cut, x and the strategy's words
// again there, until the whole tree was exhausted.
TEST_F(SearchEngineTest, ALongClimbUnderOneChoicePointKeepsItsTrailLevelAndItsSolutions) {
  constexpr int32_t kTop = 20000;
  WorkerParameters params;
  params.relativeGapTolerance = 0;
  start(params);
  master_.keepEveryMessage();  // every solution sent is read
  IntVar* y = var(0, 1);
  IntVar* x = var(0, kTop);
  setObjective(false, x);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  const TrailMark root = w().pushChoice();
  LabelStrategy label({y, x});
  struct Watch : SearchStrategy {
    LabelStrategy* inner;
    uint64_t highest = 0;
    StepResult step() override {
      highest = std::max(highest, thisWorker().trail_.mark());
      return inner->step();
    }
  } watch;
  watch.inner = &label;
  EXPECT_TRUE(runWith(watch));
  EXPECT_EQ(w().search_.nbSolutions_, uint64_t(kTop) + 1);
  EXPECT_LT(watch.highest - root, 2 * SearchEngine::kCompactWords);
  // The climb is the one without compaction: y = 0 and x = 0, 1, 2, ... each sent in turn.
  std::vector<ToMasterMessage> messages = drain();
  auto sent = ofKind<ToMasterSolutionFound>(messages);
  ASSERT_EQ(sent.size(), size_t(kTop) + 1);
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i]->solution->intValue(0), 0) << "solution " << i;
    ASSERT_EQ(sent[i]->solution->intValue(1), int32_t(i)) << "solution " << i;
  }
  // What the compactions kept still undoes every change since the root.
  w().undoTo(root);
  EXPECT_EQ(y->min, 0);
  EXPECT_EQ(y->max, 1);
  EXPECT_EQ(x->min, 0);
  EXPECT_EQ(x->max, kTop);
}

TEST_F(SearchEngineTest, RestartLimitOneStopsAtTheFirstRestart) {
  WorkerParameters params;
  params.workerRestartLimit = 1;
  start(params);
  w().finishModel();
  w().search_.stackTop_ = 48;
  EXPECT_EQ(w().search_.restart(), StepStop);
  EXPECT_EQ(w().search_.stackTop_, 0u);
  EXPECT_EQ(w().search_.nbRestarts(), 1u);
}

TEST_F(SearchEngineTest, RestartAppliesATightenedCut) {
  start();
  IntVar* o = var(0, 10);
  setObjective(true, o);
  w().finishModel();
  w().search_.updateObjectiveCut(ObjectiveValue::single(5, true));
  EXPECT_EQ(w().search_.restart(), StepProgress);
  EXPECT_EQ(o->max, 4);
  EXPECT_EQ(w().search_.appliedGeneration_, 1u);
  w().search_.updateObjectiveCut(ObjectiveValue::single(0, true));  // o <= -1: the cut fails
  EXPECT_EQ(w().search_.restart(), StepFailure);
  EXPECT_EQ(w().search_.nbFails(), 1u);
}

// Was writing past the buffer: the stack started at 32 bytes per variable and grew only once.
TEST_F(SearchEngineTest, ChoiceStackGrowsUntilTheRecordFits) {
  start();
  w().finishModel();  // no variable at all
  SearchEngine& search = w().search_;
  EXPECT_GE(search.stackCapacity_, SearchEngine::kMinStackBytes);
  auto* first = search.pushChoicePoint(nullptr, 8, 11);
  *first->payload() = 0x1234;
  const uint64_t big = search.stackCapacity_ * 5;
  auto* second = search.pushChoicePoint(nullptr, big, 22);
  std::fill_n(second->payload<char>(), big, char(7));
  EXPECT_GE(search.stackCapacity_, search.stackTop_);
  EXPECT_EQ(*reinterpret_cast<ChoicePoint*>(search.stack_)->payload(), 0x1234u);
  const auto* tail = reinterpret_cast<const ChoicePointTail*>(search.stack_ + search.stackTop_ - 16);
  EXPECT_EQ(tail->size, big + 8);
  EXPECT_EQ(tail->mark, 22u);
  search.stackTop_ = 0;
}

}  // namespace
}  // namespace morvane::worker
