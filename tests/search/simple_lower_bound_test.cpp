#include "search/search_worker.h"
#include "search/simple_lower_bound.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/model_building.h"
#include "lns_fixture.h"

namespace morvane::worker {
namespace {

using testing::EndBelowRecord;
using testing::LnsFixture;

// What the probes' propagation saw, and a hook run at each probe.
std::vector<int32_t> slbSeen;
std::function<void(int32_t)> slbOnProbe;

void slbRecord(int32_t value) {
  if (!slbSeen.empty() && slbSeen.back() == value) return;
  slbSeen.push_back(value);
  if (slbOnProbe) slbOnProbe(value);
}

// An objective x that no solution has beyond `refuteAt` toward the bound, and whose bound under a
// cut at `cutAt` or nearer is `boundAt`; `sign` +1 reads the maximum (minimising), -1 the minimum
// with values negated (maximising). Propagation records each cut value below `watchFrom`.
struct SlbObjectiveRecord {
  CallbackFn function;
  uint32_t next;
  IntVar* x;
  int32_t sign;
  int32_t refuteAt;
  int32_t cutAt;
  int32_t boundAt;
  int32_t watchFrom;
};
int32_t slbObjectiveOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<SlbObjectiveRecord*>(record);
  IntVar* x = r->x;
  const int32_t q = r->sign > 0 ? x->max : -x->min;
  if (q < r->watchFrom) slbRecord(r->sign > 0 ? x->max : x->min);
  if (q < r->refuteAt) return 1;
  if (q <= r->cutAt) {
    if (r->sign > 0 && x->min < r->boundAt) return x->setMin(r->boundAt) ? 0 : 1;
    if (r->sign < 0 && x->max > -r->boundAt) return x->setMax(-r->boundAt) ? 0 : 1;
  }
  return 0;
}

// Fails when the interval's start is fixed below `value`, or, with `anyStartMax`, as soon as its
// latest start lies below `value`; records each latest start below `watchFrom`. With `atEnd`,
// the mirror image: fails when its earliest end lies above `value`, recording each above
// `watchFrom`.
struct SlbStartRecord {
  CallbackFn function;
  uint32_t next;
  IntervalVar* v;
  int32_t value;
  int32_t watchFrom;
  bool anyStartMax;
  bool atEnd;
};
int32_t slbStartOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<SlbStartRecord*>(record);
  const IntervalVar* v = r->v;
  if (v->isAbsent()) return 0;
  if (r->atEnd) {
    if (v->endMin > r->watchFrom) slbRecord(v->endMin);
    return v->endMin > r->value ? 1 : 0;
  }
  if (v->startMax < r->watchFrom) slbRecord(v->startMax);
  if (r->anyStartMax) return v->startMax < r->value ? 1 : 0;
  return v->startMin == v->startMax && v->startMin < r->value ? 1 : 0;
}

// Fails when the interval is present (`whenPresent`) or absent.
struct SlbPresenceRecord {
  CallbackFn function;
  uint32_t next;
  IntervalVar* v;
  bool whenPresent;
};
int32_t slbPresenceOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<SlbPresenceRecord*>(record);
  return (r->whenPresent ? r->v->isPresent() : r->v->isAbsent()) ? 1 : 0;
}

class SimpleLowerBoundTest : public LnsFixture {
protected:
  void SetUp() override {
    slbSeen.clear();
    slbOnProbe = nullptr;
    master_.keepEveryMessage();  // every bound sent is read
  }
  void TearDown() override {
    slbOnProbe = nullptr;
    LnsFixture::TearDown();
  }
  IntVar* objective(bool minimize, int32_t lo, int32_t hi, int32_t refuteAt, int32_t cutAt,
                    int32_t boundAt) {
    IntVar* x = var(lo, hi);
    const int32_t sign = minimize ? 1 : -1;
    SlbObjectiveRecord r{slbObjectiveOnChange, kNoCallback, x, sign, sign * refuteAt,
                         sign * cutAt,         sign * boundAt, sign * (minimize ? hi : lo)};
    x->addCallback(&r, sizeof r);
    setObjective(minimize, x);
    return x;
  }
  void watchStart(IntervalVar* v, int32_t value, int32_t watchFrom, bool anyStartMax,
                  bool atEnd = false) {
    SlbStartRecord r{slbStartOnChange, kNoCallback, v, value, watchFrom, anyStartMax, atEnd};
    v->addCallback(&r, sizeof r);
  }
  // The bounds this worker sent, in order.
  std::vector<double> sentBounds() {
    std::vector<ToMasterMessage> messages = drain();
    std::vector<double> out;
    for (ToMasterLowerBound* m : ofKind<ToMasterLowerBound>(messages)) out.push_back(m->bound.level(0));
    return out;
  }
  void sendRootBound() { w().sendLowerBound(w().objective_.currentBound()); }
};

TEST_F(SimpleLowerBoundTest, GallopsThenBisectsInBothSenses) {
  // Minimising from the root bound 10, probes refuted below 20, the minimum 16 under the cut at
  // 20; maximising mirrors it around the upper bound 90.
  struct Case {
    bool minimize;
    int32_t lo, hi, refuteAt, cutAt, boundAt;
    std::vector<int32_t> probes;
    std::vector<double> bounds;
  };
  const Case cases[] = {
      {true, 10, 100, 20, 20, 16, {10, 12, 15, 20, 18, 19}, {10, 11, 13, 16, 19, 20}},
      {false, 0, 90, 80, 80, 84, {90, 88, 85, 80, 82, 81}, {90, 89, 87, 84, 81, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimize ? "minimising" : "maximising");
    slbSeen.clear();
    start();
    objective(c.minimize, c.lo, c.hi, c.refuteAt, c.cutAt, c.boundAt);
    finish();
    sendRootBound();
    const TrailMark root = w().trail_.mark();
    const uint64_t branches = w().search_.nbBranches();
    SimpleLowerBound state;
    state.run(false);
    EXPECT_EQ(slbSeen, c.probes);
    EXPECT_EQ(sentBounds(), c.bounds);
    EXPECT_EQ(state.iterations, 6u);
    EXPECT_EQ(state.proven, c.refuteAt);
    EXPECT_EQ(state.unrefuted, c.refuteAt);
    // Four galloping probes count branches, the two bisection probes none; the root is restored.
    EXPECT_EQ(w().search_.nbBranches() - branches, 4u);
    EXPECT_EQ(w().trail_.mark(), root);
    EXPECT_EQ(w().objective_.currentBound().level(0), c.minimize ? c.lo : c.hi);
    stop();
  }
}

TEST_F(SimpleLowerBoundTest, NewsFromTheMasterNarrowsTheRangeBeforeTheNextProbe) {
  // During the probe at 12 a solution of value 19 and a bound of 17 arrive: the next probe
  // bisects [17, 19] at once.
  start();
  objective(true, 10, 100, 20, 20, 16);
  finish();
  sendRootBound();
  slbOnProbe = [this](int32_t value) {
    if (value != 12) return;
    inbox_.push(ToWorkerSolution{SolutionPtr(Solution::create(w().nbModelInts_, 0, ObjectiveValue::single(19, true))), 2, 0});
    inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(17, true)});
  };
  SimpleLowerBound state;
  state.run(false);
  EXPECT_EQ(slbSeen, (std::vector<int32_t>{10, 12, 18}));
  EXPECT_EQ(sentBounds(), (std::vector<double>{10, 11, 13, 19}));
  EXPECT_EQ(state.unrefuted, 19);
  EXPECT_EQ(state.proven, 19);
  // The received solution stays for the search that follows.
  ASSERT_NE(w().incomingSolution_, nullptr);
}

TEST_F(SimpleLowerBoundTest, CutThatCannotBeAppliedIsRefutedWithoutPropagation) {
  // No bound known yet: the first probe lies far below the objective's range.
  WorkerParameters params;
  params.simpleLBMaxIterations = 1;
  start(params);
  objective(true, 10, 100, 20, 20, 16);
  finish();
  slbSeen.clear();
  computeSimpleLowerBound(false);
  EXPECT_TRUE(slbSeen.empty());
  EXPECT_EQ(sentBounds(), (std::vector<double>{-1073741822}));
  EXPECT_EQ(w().objective_.currentBound().level(0), 10);
}

TEST_F(SimpleLowerBoundTest, RunsOnlyOnASingleLevelObjectiveWithIterationsLeft) {
  enum Shape { NoObjective, Lexicographic, NoIterations };
  for (Shape shape : {NoObjective, Lexicographic, NoIterations}) {
    SCOPED_TRACE(int(shape));
    WorkerParameters params;
    if (shape == NoIterations) params.simpleLBMaxIterations = 0;
    start(params);
    if (shape == NoObjective) {
      var(0, 10);
    } else if (shape == Lexicographic) {
      IntVar* levels[2] = {var(0, 10), var(0, 10)};
      setLexicographicObjective(true, levels, 2);
    } else {
      objective(true, 10, 100, 20, 20, 16);
    }
    finish();
    slbSeen.clear();
    computeSimpleLowerBound(true);
    EXPECT_TRUE(slbSeen.empty());
    EXPECT_TRUE(sentBounds().empty());
    EXPECT_EQ(w().search_.nbBranches(), 0u);
    stop();
  }
}

TEST_F(SimpleLowerBoundTest, ShavingMovesTheBoundByGallopingAndHalvingTests) {
  // A start in [0, 100] that can be at most x exactly when x >= 37; mirrored, an end that can be
  // at least y exactly when y <= 63.
  struct Case {
    bool atEnd;
    std::vector<int32_t> tested;
    int32_t startMin, endMax;
  };
  const Case cases[] = {
      {false, {0, 2, 6, 14, 30, 62, 46, 38, 34, 42, 38, 36, 40, 38, 37}, 37, 100},
      {true, {100, 98, 94, 86, 70, 38, 54, 62, 66, 58, 62, 64, 60, 62, 63}, 0, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atEnd ? "end" : "start");
    slbSeen.clear();
    start();
    IntervalVar* a = interval(0, 100, 0, 0);
    if (c.atEnd) {
      watchStart(a, 63, 0, false, true);
    } else {
      watchStart(a, 37, 100, true);
    }
    finish();
    EXPECT_EQ(shaveIntervals(), 0);
    EXPECT_EQ(slbSeen, c.tested);
    EXPECT_EQ(a->startMin, c.startMin);
    EXPECT_EQ(a->endMax, c.endMax);
    // Seven refutations, each tested and then negated; the other side stood at its first test.
    EXPECT_EQ(w().search_.nbFails(), 7u);
    EXPECT_EQ(w().search_.nbBranches(), 15u + 7u + 1u);
    stop();
  }
}

TEST_F(SimpleLowerBoundTest, ShavingStopsAtTheFailLimitWhereItStood) {
  WorkerParameters params;
  params.workerFailLimit = 1;
  start(params);
  IntervalVar* a = interval(0, 100, 0, 0);
  watchStart(a, 37, 100, true);
  finish();
  EXPECT_EQ(shaveIntervals(), 2);
  EXPECT_EQ(a->startMin, 0);
  EXPECT_EQ(a->startMax, 100);
}

TEST_F(SimpleLowerBoundTest, ShavingDecidesThePresenceThatPropagationRefutesTheOtherWay) {
  for (bool failWhenPresent : {true, false}) {
    SCOPED_TRACE(failWhenPresent);
    start();
    IntervalVar* b = interval(0, 10, 2, 2, Optional);
    SlbPresenceRecord r{slbPresenceOnChange, kNoCallback, b, failWhenPresent};
    b->addCallback(&r, sizeof r);
    finish();
    ASSERT_TRUE(b->isOptional());
    EXPECT_EQ(shaveIntervals(), 0);
    if (failWhenPresent) {
      EXPECT_TRUE(b->isAbsent());
    } else {
      EXPECT_TRUE(b->isPresent());
      EXPECT_EQ(b->startMin, 0);
      EXPECT_EQ(b->endMax, 12);
    }
    stop();
  }
}

TEST_F(SimpleLowerBoundTest, ShavingProvesWhatPropagationAloneCannot) {
  // makespan >= end(a), length 10; a cannot start at a fixed value below 37, which only
  // shaving the start uncovers: the bound climbs from 11 to 47.
  WorkerParameters params;
  params.simpleLBShavingRounds = 1;
  start(params);
  IntervalVar* a = interval(0, 100, 10, 10);
  watchStart(a, 37, -1, false);
  IntVar* mk = makespan({a});
  finish();
  sendRootBound();
  computeSimpleLowerBound(false);
  EXPECT_EQ(w().objectiveBound_.level(0), 11);
  computeSimpleLowerBound(true);
  EXPECT_EQ(w().objectiveBound_.level(0), 47);
  EXPECT_EQ(mk->min, 10);
  EXPECT_EQ(a->startMin, 0);
}

TEST_F(SimpleLowerBoundTest, DrainReportsStopAndABoundBeyondTheEngineCut) {
  start();
  IntVar* x = objective(true, 10, 100, 20, 20, 16);
  finish();
  EXPECT_EQ(drainMasterMessages(), 0);
  w().search_.cut_ = makeCutAtValue(w().objective_, 30);
  inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(25, true)});
  EXPECT_EQ(drainMasterMessages(), 0);
  inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(31, true)});
  EXPECT_EQ(drainMasterMessages(), 1);
  w().stopFlag_ = 1;
  EXPECT_EQ(drainMasterMessages(), 2);
  w().stopFlag_ = 0;
  w().search_.cut_ = ObjectiveCut();
  (void)x;
}

// mk >= 12 holds in every solution but only shows once the interval's start is fixed.
int32_t slbLateMakespanOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<EndBelowRecord*>(record);
  if (r->mk->max < 12) return 1;
  if (r->interval->startMin == r->interval->startMax && r->mk->min < 12) return r->mk->setMin(12) ? 0 : 1;
  return 0;
}

TEST_F(SimpleLowerBoundTest, RunSearchProbesOnTheNamedWorkerBeforeItsSearch) {
  struct Case {
    int32_t simpleLBWorker;
    std::vector<double> boundsBeforeFirstSolution;
  };
  const Case cases[] = {{0, {5, 6, 8, 11, 12}}, {1, {5}}, {-1, {5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.simpleLBWorker);
    WorkerParameters params;
    params.simpleLBWorker = c.simpleLBWorker;
    start(params);
    IntervalVar* a = interval(0, 10, 5, 5);
    IntVar* mk = makespan({a});
    EndBelowRecord r{slbLateMakespanOnChange, kNoCallback, a, mk};
    a->addCallback(&r, sizeof r);
    mk->addCallback(&r, sizeof r);
    w().finishModel();
    runSearch();
    std::vector<ToMasterMessage> messages = drain();
    std::vector<double> before;
    bool solved = false;
    for (ToMasterMessage& m : messages) {
      if (std::holds_alternative<ToMasterSolutionFound>(m)) solved = true;
      if (auto* b = std::get_if<ToMasterLowerBound>(&m); b && !solved) before.push_back(b->bound.level(0));
    }
    EXPECT_TRUE(solved);
    EXPECT_EQ(before, c.boundsBeforeFirstSolution);
    auto proofs = ofKind<ToMasterProofFound>(messages);
    ASSERT_EQ(proofs.size(), 1u);
    EXPECT_EQ(proofs[0]->bound.level(0), 12);
    stop();
  }
}

}  // namespace
}  // namespace morvane::worker
