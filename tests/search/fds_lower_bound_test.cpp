#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "engine/objective.h"
#include "lns_fixture.h"
#include "search/fds.h"
#include "search/fds_test_access.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

using testing::LnsFixture;

// The probe values propagation saw on the objective, in order (repeats in a row dropped).
std::vector<int32_t> fdslbProbes;

// x cannot be below `value` once it is present; records each maximum below `watchFrom`.
struct FdslbFloorRecord {
  CallbackFn function;
  uint32_t next;
  IntVar* x;
  int32_t value;
  int32_t watchFrom;
};
int32_t fdslbFloorOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<FdslbFloorRecord*>(record);
  IntVar* x = r->x;
  if (x->isAbsent()) return 0;
  if (x->max < r->watchFrom && (fdslbProbes.empty() || fdslbProbes.back() != x->max)) {
    fdslbProbes.push_back(x->max);
  }
  return x->isPresent() && x->max < r->value ? 1 : 0;
}

class FdsLowerBoundTest : public LnsFixture {
protected:
  void SetUp() override { fdslbProbes.clear(); }
  FDS& fds() { return thisSearchWorker().fds_; }
  FdsTestAccess in() { return FdsTestAccess{fds()}; }
  // A minimised objective in [lo, hi] that no solution has below `floor` (only a present value
  // below it fails), its root bound sent.
  IntVar* objective(int32_t lo, int32_t hi, int32_t floor, bool present = true) {
    IntVar* x = var(lo, hi, present);
    FdslbFloorRecord r{fdslbFloorOnChange, kNoCallback, x, floor, hi};
    x->addCallback(&r, sizeof r);
    setObjective(true, x);
    finish();
    w().sendLowerBound(w().objective_.currentBound());
    drain();
    fdslbProbes.clear();
    return x;
  }
  void setBest(double value) {
    Solution::destroy(w().search_.best_);
    w().search_.best_ = Solution::create(w().nbModelInts_, w().nbModelIntervals_, ObjectiveValue::single(value, true));
  }
  // The value of a single-level cut, or nothing for `NoObjectiveCut`.
  static std::optional<int32_t> valueOf(const ObjectiveCut& cut) {
    if (const auto* c = std::get_if<SetMaxCut>(&cut.alternative())) return c->value;
    if (const auto* c = std::get_if<SetMinCut>(&cut.alternative())) return c->value;
    return std::nullopt;
  }
  std::vector<double> bounds(std::vector<ToMasterMessage>& messages) {
    std::vector<double> out;
    for (ToMasterLowerBound* m : ofKind<ToMasterLowerBound>(messages)) out.push_back(m->bound.level(0));
    return out;
  }
};

constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

TEST_F(FdsLowerBoundTest, ProbeCutsByStrategy) {
  struct Case {
    FDSLBStrategy strategy;
    double bound;  // NaN: no level known
    double best;   // NaN: an absent best objective; infinity: no best solution
    std::optional<int32_t> probe;
  };
  const double none = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {FDSLBStrategy::Minimum, 10, none, 10},
      {FDSLBStrategy::Minimum, 10, 20, 10},
      {FDSLBStrategy::Minimum, 10, 10, std::nullopt},  // no room left: the proof
      {FDSLBStrategy::Split, 10, none, 10},
      {FDSLBStrategy::Split, 10, 20, 15},
      {FDSLBStrategy::Split, 10, 11, 10},
      {FDSLBStrategy::Split, 10, 10, std::nullopt},
      // An absent best level is the worst value, far above the bound; a bound beyond the best
      // leaves nothing to probe.
      {FDSLBStrategy::Split, 10, kAbsent, 536870917},
      {FDSLBStrategy::Split, 25, 20, std::nullopt},
      {FDSLBStrategy::Random, 25, 20, std::nullopt},
      {FDSLBStrategy::Random, 10, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.strategy) << " bound " << c.bound << " best " << c.best);
    start();
    objective(0, 100, 0);
    w().objectiveBound_ = ObjectiveValue::single(c.bound, true);
    if (c.best != none) setBest(c.best);
    in().lbStrategy() = c.strategy;
    EXPECT_EQ(valueOf(fds().chooseLowerBoundCut()), c.probe);
    stop();
  }
}

TEST_F(FdsLowerBoundTest, RandomProbesBetweenTheBoundAndTheBest) {
  start();
  objective(0, 100, 0);
  w().objectiveBound_ = ObjectiveValue::single(10, true);
  setBest(20);
  in().lbStrategy() = FDSLBStrategy::Random;
  std::set<int32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const std::optional<int32_t> v = valueOf(fds().chooseLowerBoundCut());
    ASSERT_TRUE(v.has_value());
    EXPECT_GE(*v, 10);
    EXPECT_LE(*v, 19);
    seen.insert(*v);
  }
  EXPECT_EQ(seen.size(), 10u);
  // With the best absent, the range reaches the far side, never below the bound.
  setBest(kAbsent);
  for (int i = 0; i < 50; ++i) EXPECT_GE(*valueOf(fds().chooseLowerBoundCut()), 10);
}

TEST_F(FdsLowerBoundTest, MinimumProbesTheBoundUntilASolutionMeetsIt) {
  // No solution below 20: the probes at 10, 11, ..., 19 are refuted at the root, each sent as the
  // next bound and recorded as a cut-only no-good; at 20 FDS finds the optimum and proves it.
  for (bool useNoGoods : {true, false}) {
    SCOPED_TRACE(useNoGoods);
    WorkerParameters params;
    params.searchType = SearchType::FDSLB;
    params.fdsUseNogoods = useNoGoods;
    start(params);
    master_.keepEveryMessage();  // every bound sent is read
    objective(10, 100, 20);
    fds().runLowerBound();
    std::vector<int32_t> expected;
    for (int32_t v = 10; v <= 20; ++v) expected.push_back(v);
    ASSERT_GE(fdslbProbes.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(fdslbProbes.begin(), fdslbProbes.begin() + 11), expected);
    std::vector<ToMasterMessage> messages = drain();
    std::vector<double> sent = bounds(messages);
    ASSERT_GE(sent.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(sent[i], 11 + i);
    // One cut-only no-good per refuted probe: the ten at the root and the one at 20, whose tree
    // was exhausted under the cut the solution tightened.
    EXPECT_EQ(ofKind<ToMasterNoGoodFound>(messages).size(), useNoGoods ? 11u : 0u);
    auto solutions = ofKind<ToMasterSolutionFound>(messages);
    ASSERT_FALSE(solutions.empty());
    EXPECT_EQ(solutions.back()->solution->objectiveValue().level(0), 20);
    auto proofs = ofKind<ToMasterProofFound>(messages);
    ASSERT_EQ(proofs.size(), 1u);
    EXPECT_EQ(proofs[0]->bound.level(0), 20);
    stop();
  }
}

TEST_F(FdsLowerBoundTest, ProbesRefutedOneByOneKeepTheirMemory) {
  // Every probe up to 3000 is refuted at the root and posts a no-good that the bound it proves
  // entails at once; 50 more such no-goods come from another worker. They all stayed in the
  // constraint block, their root changes on the trail, the received ones in their blocks too.
  WorkerParameters params;
  params.workerRestartLimit = 3000;
  start(params);
  objective(0, 100000, 100000);
  for (int32_t v = 0; v < 50; ++v) {
    NoGoodPtr received = makeNoGood(1);
    const SerializedLiteral refuted{LiteralKind::IntLe, 0, 1, 0, v, 0};
    std::memcpy(received.get() + 1, &refuted, sizeof refuted);
    inbox_.push(ToWorkerNoGood{std::move(received)});
  }
  const uint64_t top = w().constraintAllocator_.top;
  fds().runLowerBound();
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_GE(ofKind<ToMasterNoGoodFound>(messages).size(), 2999u);
  // The received ones raise the root to 50 at once, which the first restart reports.
  EXPECT_EQ(bounds(messages).back(), 3048);
  EXPECT_EQ(w().pendingNoGoods_.size, 0u);
  EXPECT_LE(w().noGoodRecords_.size, 1u);
  EXPECT_LE(w().constraintAllocator_.top, top + 32);
  EXPECT_LT(w().trail_.mark() - w().trail_.floor, 100u);
}

TEST_F(FdsLowerBoundTest, BoundMeetingTheBestSendsTheProofAtOnce) {
  start();
  objective(10, 100, 20);
  setBest(10);
  fds().runLowerBound();
  EXPECT_TRUE(fdslbProbes.empty());
  std::vector<ToMasterMessage> messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), 10);
  EXPECT_EQ(w().search_.nbBranches(), 0u);
}

TEST_F(FdsLowerBoundTest, NoRoomLeftProvesTheKnownBoundOnly) {
  // Was the false bound -1 where -2 is reachable: a solution of -1 received at a restart left its
  // improving cut (at most -2, a gap of one) in force, unsearched, and the proof that followed,
  // the probe at the bound -2 admitting -1, sent that cut's bound.
  WorkerParameters params;
  params.absoluteGapTolerance = 1;
  params.relativeGapTolerance = 0.5;
  start(params);
  objective(-10, 10, -2);
  w().objectiveBound_ = ObjectiveValue::single(-2, true);
  setBest(-1);
  w().search_.cut_ = makeImprovingCut(w().objective_, w().search_.best_->objectiveValue());
  fds().runLowerBound();
  std::vector<ToMasterMessage> messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), -2);
  stop();
}

TEST_F(FdsLowerBoundTest, SplitAgainstAnAbsentBestProbesAboveTheBoundAndEnds) {
  // Was probing below the bound forever: an absent best level read as the near side.
  WorkerParameters params;
  params.fdsLBStrategy = FDSLBStrategy::Split;
  params.workerRestartLimit = 1000;  // ends the old endless loop
  start(params);
  objective(10, 100, 20, false);
  setBest(kAbsent);
  fds().runLowerBound();
  ASSERT_FALSE(fdslbProbes.empty());
  for (int32_t v : fdslbProbes) EXPECT_GE(v, 10);
  std::vector<ToMasterMessage> messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), 20);
  EXPECT_LT(w().search_.nbRestarts(), 100u);
}

TEST_F(FdsLowerBoundTest, WithoutObjectiveItIsPlainFds) {
  // The same chain of three intervals searched by both entries from the same state.
  struct Outcome {
    std::vector<size_t> kinds;
    uint64_t branches, fails, restarts;
  };
  auto solve = [this](bool lowerBound) {
    WorkerParameters params;
    params.fdsInitialRestartLimit = 2;
    start(params);
    IntervalVar* a = interval(0, 20, 2, 4);
    IntervalVar* b = interval(0, 20, 3, 3);
    IntervalVar* c = interval(0, 20, 1, 5);
    endBeforeStart(a, b);
    endBeforeStart(b, c);
    finish();
    if (lowerBound) {
      fds().runLowerBound();
    } else {
      fds().run();
    }
    Outcome o{{}, w().search_.nbBranches(), w().search_.nbFails(), w().search_.nbRestarts()};
    for (const ToMasterMessage& m : drain()) o.kinds.push_back(m.index());
    stop();
    return o;
  };
  const Outcome plain = solve(false);
  const Outcome viaLowerBound = solve(true);
  EXPECT_FALSE(plain.kinds.empty());
  EXPECT_EQ(viaLowerBound.kinds, plain.kinds);
  EXPECT_EQ(viaLowerBound.branches, plain.branches);
  EXPECT_EQ(viaLowerBound.fails, plain.fails);
  EXPECT_EQ(viaLowerBound.restarts, plain.restarts);
}

TEST_F(FdsLowerBoundTest, RestartAfterAProbeDropsItsCutBeforeReadingTheMaster) {
  // Was ending the whole search: a bound received at the restart beyond a probe cut that no
  // no-good had reset read as a proof under that cut.
  for (bool useNoGoods : {true, false}) {
    SCOPED_TRACE(useNoGoods);
    WorkerParameters params;
    params.fdsUseNogoods = useNoGoods;
    start(params);
    objective(10, 100, 20);
    fds().prepare();
    w().search_.cut_ = makeCutAtValue(w().objective_, 15);
    inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(16, true)});
    EXPECT_EQ(fds().onRestart(RestartNoGood::PathUnderProbe), StepProgress);
    EXPECT_EQ(w().search_.cut_.tag(), 0u);
    EXPECT_EQ(w().objectiveBound_.level(0), 16);
    stop();
  }
}

}  // namespace
}  // namespace morvane::worker
