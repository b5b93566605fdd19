#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/literal.h"
#include "engine/model_building.h"
#include "engine/objective.h"
#include "lns_fixture.h"
#include "propagators/interval/precedence.h"
#include "search/fds.h"
#include "search/fds_test_access.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

using testing::LnsFixture;

constexpr uint8_t kStartLe = uint8_t(LiteralKind::StartLe);
constexpr uint8_t kEndLe = uint8_t(LiteralKind::EndLe);

class FdsTest : public LnsFixture {
protected:
  FDS& fds() { return thisSearchWorker().fds_; }
  FdsTestAccess in() { return FdsTestAccess{fds()}; }
  // Finishes the model, propagates at the root and prepares FDS there.
  void prepareFds() {
    finish();
    ++w().stamp_;
    fds().prepare();
  }
  FdsChoice choice(uint8_t kind, const void* var, int32_t value, float r0 = 0.5f, float r1 = 0.5f) {
    FdsChoice c{};
    c.kind = kind;
    c.var = w().refOf(var);
    c.value = value;
    c.rating0 = r0;
    c.rating1 = r1;
    return c;
  }
  std::vector<FdsChoice> heap() {
    const FdsChoiceHeap& h = in().choices();
    std::vector<FdsChoice> out;
    for (uint32_t i = 0; i < h.size(); ++i) out.push_back(h[i]);
    return out;
  }
  // The number of draws between two generator states (at most `limit`), -1 beyond.
  static int drawsBetween(Random from, const Random& to, int limit = 1000) {
    for (int n = 0; n <= limit; ++n) {
      if (from.s0 == to.s0 && from.s1 == to.s1 && from.s2 == to.s2 && from.s3 == to.s3) return n;
      from.next();
    }
    return -1;
  }
  void expectHeapOrdered() {
    const std::vector<FdsChoice> h = heap();
    for (size_t i = 1; i < h.size(); ++i) {
      EXPECT_FALSE(h[(i - 1) / 2].key() > h[i].key()) << "position " << i;
    }
  }
};

TEST_F(FdsTest, InitialSplitsFollowTheRangeLengthAndPosition) {
  // Start [0, 9], length 5, ratio 1, per-interval steps: R = 10, two parts of 5, one split at 4
  // (f = 4/9): StartLe 4 and nothing on the fixed-length end. [0, 8] splits at its middle and
  // draws the coin: one more draw than the shuffle's one.
  struct Case {
    int32_t startMax;
    int extraDraws;
  } cases[] = {{9, 0}, {8, 1}};
  for (const Case& k : cases) {
    WorkerParameters params;
    params.fdsLengthStepRatio = 1.0;
    params.fdsUniformChoiceStep = false;
    start(params);
    IntervalVar* a = interval(0, k.startMax, 5, 5);
    finish();
    Random before;
    before.seed(params.randomSeed, 0);
    fds().prepare();
    ASSERT_EQ(in().choices().size(), 1u) << k.startMax;
    const FdsChoice c = in().choices()[0];
    EXPECT_EQ(c.var, w().refOf(a));
    EXPECT_EQ(c.value, 4);
    EXPECT_EQ(drawsBetween(before, in().random()), 1 + k.extraDraws) << k.startMax;
    if (k.extraDraws == 0) {
      EXPECT_EQ(c.kind, kStartLe);
    } else {
      Random coin = before;
      EXPECT_EQ(c.kind, kStartLe + (coin.next() < 2147483647u ? 1 : 0));
    }
    EXPECT_EQ(c.rating0, 0.5f);
    EXPECT_EQ(c.rating1, 0.5f);
    stop();
  }
}

TEST_F(FdsTest, IntegerSplitsAndEndChoicesOnlyOnVariableLengths) {
  WorkerParameters params;
  params.fdsMaxInitialChoicesPerVariable = 10;
  params.fdsMaxInitialIntVarChoiceStep = 1000;
  start(params);
  IntVar* x = var(0, 100);
  IntervalVar* fixedLength = interval(0, 50, 4, 4);
  IntervalVar* freeLength = interval(0, 50, 2, 9);
  prepareFds();
  std::vector<int32_t> values;
  bool fixedEnd = false;
  bool freeEnd = false;
  for (const FdsChoice& c : heap()) {
    if (c.var == w().refOf(x)) {
      EXPECT_EQ(c.kind & ~1, int(LiteralKind::IntLe));
      values.push_back(c.value);
    }
    if ((c.kind & ~1) == kEndLe) {
      fixedEnd |= c.var == w().refOf(fixedLength);
      freeEnd |= c.var == w().refOf(freeLength);
    }
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_FALSE(fixedEnd);
  EXPECT_TRUE(freeEnd);
}

TEST_F(FdsTest, IntegerSplitsKeepTheirSpacingUntilTheyWouldPassThePerVariableCount) {
  // Defaults: at most 90 choices per variable, at most 10 apart. Up to a width of 900 the step
  // cap keeps its spacing; beyond, the step widens to keep 90 choices, where it used to make one
  // choice per 10 values (10^8 of them for a domain of 10^9, built before the first step).
  struct Case {
    int32_t lo, hi;
    int64_t step;  // the values are lo + i * step / 90 (i from 0)
  } cases[] = {
      {0, 900, 900},
      {-50, 40, 90},
      {0, 9000, 9000},
      {0, kValueMax, kValueMax},
      {-kValueMax, kValueMax, 2 * int64_t(kValueMax)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.lo) + ".." + std::to_string(k.hi));
    start();
    IntVar* x = var(k.lo, k.hi);
    prepareFds();
    std::vector<int32_t> values;
    for (const FdsChoice& c : heap()) {
      ASSERT_EQ(c.var, w().refOf(x));
      values.push_back(c.value);
    }
    std::sort(values.begin(), values.end());
    const int64_t count = std::min<int64_t>(90, (int64_t(k.hi) - k.lo) * 90 / k.step);
    ASSERT_EQ(int64_t(values.size()), count);
    for (int64_t i = 0; i < count; ++i) EXPECT_EQ(values[i], k.lo + i * k.step / 90) << i;
    // The heap never grew past what prepare reserves.
    EXPECT_EQ(in().choices().capacity(), 512u);
    stop();
  }
}

TEST_F(FdsTest, WideObjectiveLevelsSplitFromTheEndTheObjectiveImprovesTowards) {
  // Under FDSBranchOnObjective a level's auxiliary variable spans what its expression reaches: a
  // sum of starts without a horizon, billions. Its splits were spread over all of it, a branch at
  // 5/9 of the range put the first solution near 6 * 10^8, and the splits of other levels then
  // closed against it a few units per propagation round (seconds and hundreds of MB per literal).
  // They now step by the cap of 10 from the minimum (minimising) or the maximum (maximising); a
  // level narrow enough for 90 splits keeps its spacing from the minimum.
  struct Case {
    bool minimize;
    int32_t lo, hi;
    int32_t first;  // the values are first + i * step
    int32_t step;
  } cases[] = {
      {true, 343, kValueMax, 343, 10},
      {false, -kValueMax, -343, -344, -10},
      {true, -kValueMax, kValueMax, -kValueMax, 10},
      {false, -900, 0, -900, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.minimize) + " " + std::to_string(k.lo) + ".." + std::to_string(k.hi));
    WorkerParameters params;
    params.fdsBranchOnObjective = true;
    start(params);
    IntVar* level = createAuxIntVar(uint64_t(uint32_t(k.lo)) | uint64_t(uint32_t(k.hi)) << 32, Present);
    setObjective(k.minimize, level);
    prepareFds();
    std::vector<int64_t> values;
    for (const FdsChoice& c : heap()) {
      ASSERT_EQ(c.var, w().refOf(level));
      values.push_back(c.value);
    }
    std::sort(values.begin(), values.end());
    std::vector<int64_t> expected;
    for (int64_t i = 0; i < 90; ++i) expected.push_back(k.first + i * k.step);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(values, expected);
    stop();
  }
}

TEST_F(FdsTest, AStopRequestedWhileBuildingLeavesTheRestUnbuilt) {
  start();
  for (int i = 0; i < 100; ++i) var(0, kValueMax);
  finish();
  w().stopFlag_.store(1);
  fds().run();
  EXPECT_EQ(in().choices().size(), 0u);
  EXPECT_EQ(w().search_.nbBranches(), 0u);
  EXPECT_TRUE(drain().empty());
}

TEST_F(FdsTest, WideDomainsRunToAFailLimitInMemoryOfTheirCount) {
  // Two variables of a billion values or more, x != y, x maximised. FDS and FDSLB used to build
  // 3 * 10^8 choices first (6 GB) and only then look at any limit; now they stop at their fail
  // limit (or a true proof), with solutions found and the choice arrays near their reserved size.
  for (SearchType type : {SearchType::FDS, SearchType::FDSLB}) {
    SCOPED_TRACE(int(type));
    WorkerParameters params;
    params.searchType = type;
    params.workerFailLimit = 30;
    start(params);
    IntVar* x = var(0, 1000000000);
    IntVar* y = var(-1000000000, 1000000000);
    testing::postNotEqual(x, y);
    setObjective(false, x);
    finish();
    if (type == SearchType::FDS) {
      fds().run();
    } else {
      fds().runLowerBound();
    }
    std::vector<ToMasterMessage> messages = drain();
    const auto solutions = ofKind<ToMasterSolutionFound>(messages);
    ASSERT_FALSE(solutions.empty());
    if (ofKind<ToMasterProofFound>(messages).empty()) {
      EXPECT_EQ(w().search_.nbFails(), 30u);
    } else {
      // FDSLB's probe above the best proves it once the best reaches the top of x's domain;
      // FDS proves only by exhausting its tree, which the fail limit cuts short.
      EXPECT_EQ(type, SearchType::FDSLB);
      EXPECT_EQ(solutions.back()->solution->objectiveValue().level(0), 1000000000);
      EXPECT_LE(w().search_.nbFails(), 30u);
    }
    EXPECT_LE(in().choices().capacity(), 4096u);
    EXPECT_LE(in().closedChoices().capacity, 4096u);
    stop();
  }
}

TEST_F(FdsTest, ChoicesOverTheBudgetGoByKeyAndThePathMarksFollow) {
  // Parked: two at the root, three under slot 0, three under slot 1; four in the heap. A budget of
  // 12 keeps the 6 lowest keys: three below 1.0 and three of the four at 1.0, the one parked
  // nearest the root going first. The kept parked choices stay in order under moved marks.
  start();
  IntervalVar* a = interval(0, 1000, 1, 1);
  prepareFds();
  in().choices().clear();
  in().closedChoices().size = 0;
  const auto keyed = [&](int32_t value, float key) { return choice(kStartLe, a, value, key / 2, key / 2); };
  const float parkedKeys[8] = {1.0f, 3.0f, 0.2f, 1.0f, 2.5f, 0.4f, 1.0f, 3.5f};
  const float heapKeys[4] = {0.1f, 2.0f, 1.0f, 3.9f};
  const auto park = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) in().closedChoices().push(w().bigPageAllocator_, keyed(i, parkedKeys[i]));
  };
  park(0, 2);
  in().updateRatingAfterBranch(0, keyed(900, 0.5f));
  park(2, 5);
  in().updateRatingAfterBranch(0, keyed(901, 0.5f));
  park(5, 8);
  for (int32_t j = 0; j < 4; ++j) in().choices().push(keyed(100 + j, heapKeys[j]));
  ASSERT_EQ(in().history()[1].closedMark, 5u);
  in().choiceBudget() = 12;

  in().forgetChoicesOverBudget();
  std::vector<int32_t> parked;
  for (uint32_t i = 0; i < in().closedChoices().size; ++i) parked.push_back(in().closedChoices()[i].value);
  EXPECT_EQ(parked, (std::vector<int32_t>{2, 3, 5, 6}));
  std::set<int32_t> inHeap;
  for (const FdsChoice& c : heap()) inHeap.insert(c.value);
  EXPECT_EQ(inHeap, (std::set<int32_t>{100, 102}));
  expectHeapOrdered();
  EXPECT_EQ(in().depth(), 2u);
  EXPECT_EQ(in().history()[0].closedMark, 0u);
  EXPECT_EQ(in().history()[1].closedMark, 2u);
  // Within the budget nothing goes.
  in().forgetChoicesOverBudget();
  EXPECT_EQ(in().closedChoices().size + in().choices().size(), 6u);

  // Back to slot 1: the choices parked under it (5 and 6) are open again and return to the heap.
  in().backtrackTo(1);
  inHeap.clear();
  for (const FdsChoice& c : heap()) inHeap.insert(c.value);
  EXPECT_EQ(inHeap, (std::set<int32_t>{100, 102, 5, 6}));
  EXPECT_EQ(in().closedChoices().size, 2u);
}

TEST_F(FdsTest, ATinyChoiceBudgetStillExhaustsTheTree) {
  // x = 3000 - v, y = 3000 - v and x != y: infeasible, but bounds see it only once x is fixed, so
  // the proof splits every value of x, far past the budget of 16. The choices forgotten at each
  // refill must come back split anew, else a subtree would be closed unexplored and no proof sent.
  start();
  IntVar* x = var(0, 3000);
  IntVar* y = var(0, 3000);
  IntVar* v = var(0, 3000);
  testing::postSum(x, v, 3000);
  testing::postSum(y, v, 3000);
  testing::postNotEqual(x, y);
  prepareFds();
  in().choiceBudget() = 16;
  fds().runPrepared();
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_TRUE(ofKind<ToMasterSolutionFound>(messages).empty());
  EXPECT_EQ(ofKind<ToMasterProofFound>(messages).size(), 1u);
  EXPECT_GT(fails(), 3000u);
  // Without the budget the heap and the parked choices hold about two choices per fail.
  EXPECT_LE(in().choices().size() + in().closedChoices().size, 16u + 3 * 90);
}

TEST_F(FdsTest, RefreshSplitsTheTopOfLargeRangesFromADouble) {
  // Was a float from startMax: 40000002 became 40000000, so the range got no choice at all.
  start();
  IntervalVar* a = interval(40000000, 40000002, 1, 1);
  prepareFds();
  in().choices().clear();
  EXPECT_TRUE(in().generator().refreshChoices());
  std::vector<int32_t> values;
  for (const FdsChoice& c : heap()) {
    EXPECT_EQ(c.var, w().refOf(a));
    EXPECT_EQ(c.kind & ~1, kStartLe);
    values.push_back(c.value);
  }
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<int32_t>{40000000, 40000001}));
}

TEST_F(FdsTest, AnOptionalIntervalWithBothPointsImpliedGetsAPresenceChoice) {
  // x present, y optional of fixed length with startAtStart(x, y): both of y's points are
  // implied, but not its presence. Such a node was never a leaf and got no choice.
  start();
  IntervalVar* x = interval(0, 3, 2, 2);
  IntervalVar* y = interval(0, 3, 1, 1, Optional);
  y->clearNotImpliedFlags();
  postPrecedence(x, true, false, true, y, true, false, 0);
  prepareFds();
  ASSERT_EQ(applyLiteral(LiteralKind::StartLe, x, 0, kReasonSearch), true);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_FALSE(in().generator().nodeDecided());
  in().choices().clear();
  EXPECT_TRUE(in().generator().refreshChoices());
  ASSERT_EQ(in().choices().size(), 1u);
  EXPECT_EQ(in().choices()[0].var, w().refOf(y));
  EXPECT_EQ(in().choices()[0].kind & ~1, int(LiteralKind::IntervalPresent));
  ASSERT_EQ(applyLiteral(LiteralKind::IntervalAbsent, y, 0, kReasonSearch), true);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(in().generator().nodeDecided());
}

TEST_F(FdsTest, AModelWithAnImpliedOptionalIntervalEndsWithAProof) {
  start();
  master_.keepEveryMessage();  // every solution sent is read
  IntervalVar* x = interval(0, 3, 2, 2);
  IntervalVar* y = interval(0, 3, 1, 1, Optional);
  y->clearNotImpliedFlags();
  postPrecedence(x, true, false, true, y, true, false, 0);
  finish();
  fds().run();
  std::vector<ToMasterMessage> messages = drain();
  // Every start of x with y present or absent.
  std::set<std::pair<int32_t, bool>> found;
  for (ToMasterSolutionFound* m : ofKind<ToMasterSolutionFound>(messages)) {
    const Solution& s = *m->solution;
    found.insert({s.intervalStart(0), s.intervalStart(1) != Solution::AbsentIntervalStart});
  }
  EXPECT_EQ(found.size(), 8u);
  ASSERT_EQ(ofKind<ToMasterProofFound>(messages).size(), 1u);
  EXPECT_EQ(ofKind<ToMasterProofFound>(messages)[0]->bound.count(), 0u);
}

TEST_F(FdsTest, EnumerationsThroughTheCompletionReportEachSolutionOnce) {
  // x is FDS's to decide; y's points are marked implied though nothing implies them, so the
  // completion decides them, with choice points of its own below FDS's path: 4 starts of x times
  // 4 starts and 2 lengths of y, 32 solutions without objective. A run that ended below an open
  // alternative of the completion kept no path to its solutions, and one that ended on the
  // refutation of an alternative kept none to those before it: at a budget of 1 every run ended
  // on a solution found before (no proof within the fail limit), and at the defaults the first
  // solutions of a run came again in the next.
  const struct {
    const char* name;
    uint64_t budget;
    double factor;
    FDSRestartStrategy strategy;
  } settings[] = {{"budget 1, factor 1", 1, 1.0, FDSRestartStrategy::Geometric},
                  {"Nested from 2", 2, 1.15, FDSRestartStrategy::Nested},
                  {"Luby from 3", 3, 1.15, FDSRestartStrategy::Luby},
                  {"defaults", 100, 1.15, FDSRestartStrategy::Geometric}};
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.name);
    WorkerParameters params;
    params.fdsInitialRestartLimit = setting.budget;
    params.fdsRestartGrowthFactor = setting.factor;
    params.fdsRestartStrategy = setting.strategy;
    params.workerFailLimit = 20000;
    start(params);
    master_.keepEveryMessage();  // every solution sent is read
    interval(0, 3, 1, 1);
    IntervalVar* y = interval(0, 3, 0, 1);
    y->clearNotImpliedFlags();
    finish();
    fds().run();
    std::vector<ToMasterMessage> messages = drain();
    std::map<std::vector<int32_t>, int> found;
    for (ToMasterSolutionFound* m : ofKind<ToMasterSolutionFound>(messages)) {
      const Solution& s = *m->solution;
      ++found[{s.intervalStart(0), s.intervalStart(1), s.intervalEnd(1)}];
    }
    EXPECT_EQ(found.size(), 32u);
    for (const auto& [values, times] : found) {
      EXPECT_EQ(times, 1) << "x at " << values[0] << ", y at [" << values[1] << ", " << values[2]
                          << ")";
    }
    EXPECT_EQ(ofKind<ToMasterProofFound>(messages).size(), 1u);
    stop();
  }
}

TEST_F(FdsTest, RatingUpdatesAndClosingAChoiceFailedAtOnce) {
  WorkerParameters params;
  params.fdsFixedAlpha = 0.2;
  params.fdsReductionWeight = 0.25;  // a reduction of 0 rates a success 1 + 0.25 * 2^0 = 1.25
  params.fdsBothFailRewardFactor = 0.5;
  params.fdsReuseClosing = true;
  start(params);
  IntervalVar* a = interval(0, 10, 1, 1);
  prepareFds();
  const float old = 0.5f;
  in().updateRatingAfterBranch(0, choice(kStartLe, a, 4));
  in().updateRatingAfterOpposite(0);
  const FdsChoice& rated = in().history()[0].choice;
  EXPECT_FLOAT_EQ(rated.rating0, 0.8f * old + 0.25f);
  EXPECT_FLOAT_EQ(rated.rating1, 0.2f * old + 1.0f);
  EXPECT_EQ(rated.state(), FirstRefuted);
  EXPECT_EQ(in().ratingCount(), 2.0);

  // Both literals failing at the node: both ratings halved, the choice pending with its slot.
  in().updateRating(choice(kStartLe, a, 6));
  in().closeChoice();
  const FdsChoice& closed = in().history()[1].choice;
  EXPECT_EQ(closed.state(), BothRefuted);
  EXPECT_TRUE(closed.flags & kFdsFailedAtOnce);
  EXPECT_FLOAT_EQ(closed.rating0, 0.8f * old * 0.5f);
  EXPECT_FLOAT_EQ(closed.rating1, 0.2f * old * 0.5f);
  EXPECT_TRUE(in().hasPendingChoice());
  EXPECT_EQ(in().pendingIndex(), 1);
  EXPECT_FLOAT_EQ(in().pendingChoice().rating0, closed.rating0);

  // Back to slot 0: the pending top slot stays out of the heap.
  const uint32_t before = in().choices().size();
  in().backtrackTo(0);
  EXPECT_EQ(in().depth(), 1u);
  EXPECT_EQ(in().choices().size(), before);
  // It re-enters normalised: rating0 > rating1 flips bit 0 and swaps the ratings.
  FdsChoice c = in().pendingChoice();
  FdsTestAccess::normalise(c);
  EXPECT_EQ(c.kind, kStartLe + 1);
  EXPECT_EQ(c.rating0, closed.rating1);
  EXPECT_EQ(c.rating1, closed.rating0);
  in().returnAllChoices();
  EXPECT_EQ(in().choices().size(), before + 2);
  EXPECT_FALSE(in().hasPendingChoice());
  expectHeapOrdered();
}

TEST_F(FdsTest, RunningAverageOfLengthZeroOrOneTakesTheLastRating) {
  for (int32_t length : {0, 1}) {
    WorkerParameters params;
    params.fdsRatingAverageLength = length;
    params.fdsReductionFactor = FDSReductionFactor::Zero;
    start(params);
    IntervalVar* a = interval(0, 10, 1, 1);
    prepareFds();
    in().updateRatingAfterBranch(3, choice(kStartLe, a, 4, 0.1f, 0.1f));
    EXPECT_EQ(in().history()[0].choice.rating0, 1.0f) << length;
    EXPECT_EQ(in().history()[0].choice.count0, 1) << length;
    stop();
  }
}

TEST_F(FdsTest, RandomHeapOperationsKeepTheHeapAndPopInKeyOrder) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    start();
    IntervalVar* a = interval(0, 1000, 1, 1);
    prepareFds();
    in().choices().clear();
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> rating(0.0f, 2.0f);
    for (int op = 0; op < 2000; ++op) {
      const uint32_t kind = gen() % 4;
      if (kind < 2 || in().choices().size() == 0) {
        float r0 = rating(gen);
        // A few non-finite ratings: the heap must stay valid around them.
        if (gen() % 50 == 0) r0 = std::numeric_limits<float>::quiet_NaN();
        if (gen() % 50 == 0) r0 = std::numeric_limits<float>::infinity();
        in().choices().push(choice(kStartLe, a, int32_t(gen() % 999), r0, rating(gen)));
      } else if (kind == 2) {
        in().choices().popTop();
      } else {
        in().choices().removeAt(gen() % in().choices().size());
      }
    }
    expectHeapOrdered();
    // A NaN sum orders as +infinity.
    const uint32_t n = in().choices().size();
    float last = -1.0f;
    for (uint32_t i = 0; i < n; ++i) {
      FdsChoice c;
      ASSERT_TRUE(in().popBestCandidate(c));
      EXPECT_LE(last, c.key());
      EXPECT_FALSE(std::isnan(c.key()));
      last = c.key();
    }
    stop();
  }
}

TEST_F(FdsTest, AFirstLiteralFailingAtOnceIsRefutedInPlace) {
  start();
  IntervalVar* a = interval(4, 5, 1, 1);
  forbidStart(a, 4);
  prepareFds();
  const uint64_t top = w().search_.stackTop_;
  const uint64_t branches0 = branches();
  const uint64_t fails0 = fails();
  EXPECT_EQ(in().branchOn(choice(kStartLe, a, 4)), StepProgress);
  EXPECT_EQ(a->startMin, 5);
  EXPECT_EQ(in().depth(), 1u);
  EXPECT_EQ(in().history()[0].choice.state(), FirstRefuted);
  EXPECT_TRUE(in().history()[0].choice.flags & kFdsFailedAtOnce);
  EXPECT_EQ(w().search_.stackTop_, top);
  EXPECT_EQ(branches() - branches0, 2u);
  EXPECT_EQ(fails() - fails0, 1u);
}

TEST_F(FdsTest, PrepareReservesAndAStepDrawsOnceWithoutProbes) {
  WorkerParameters params;
  params.fdsEpsilon = 0;
  params.fdsStrongBranchingDepth = 0;
  start(params);
  IntervalVar* a = interval(0, 10, 1, 1);
  prepareFds();
  EXPECT_EQ(in().choices().capacity(), 512u);
  EXPECT_EQ(in().closedChoices().capacity, 1024u);
  EXPECT_EQ(in().history().capacity, 128u);
  EXPECT_EQ(in().epsilonThreshold(), 0u);
  const Random before = in().random();
  const uint64_t top = w().search_.stackTop_;
  EXPECT_EQ(fds().step(), StepProgress);
  EXPECT_EQ(drawsBetween(before, in().random()), 1);
  EXPECT_EQ(in().depth(), 1u);
  EXPECT_GT(w().search_.stackTop_, top);
  EXPECT_LT(a->startMax - a->startMin, 10);
}

TEST_F(FdsTest, ABranchLimitInsideStrongBranchingPutsTheCandidateBack) {
  start();
  IntervalVar* a = interval(0, 10, 1, 1);
  prepareFds();
  const uint32_t before = in().choices().size();
  w().search_.branchLimit_ = branches() + 1;
  FdsChoice c = choice(kStartLe, a, 3);
  const FdsTestAccess::StrongBranchResult r = in().strongBranch(c);
  EXPECT_FALSE(r.propagated);
  EXPECT_EQ(r.status, StepStop);
  ASSERT_EQ(in().choices().size(), before + 1);
  const std::vector<FdsChoice> h = heap();
  EXPECT_TRUE(std::any_of(h.begin(), h.end(), [&](const FdsChoice& x) {
    return x.var == c.var && x.value == 3 && x.kind == kStartLe;
  }));
}

// Each run's budget, and whether the run keeps the refutation it ended on: the next budget
// (without a solution) is no larger than its own.
TEST_F(FdsTest, RestartLimitsFollowTheStrategy) {
  constexpr bool T = true, F = false;
  struct Case {
    FDSRestartStrategy strategy;
    uint64_t initial;
    double factor;
    std::vector<uint64_t> budgets;
    std::vector<bool> keeps;
  } cases[] = {
      {FDSRestartStrategy::Geometric, 100, 1.5, {100, 150, 225, 337}, {F, F, F, F}},
      {FDSRestartStrategy::Nested, 10, 2.0, {10, 20, 10, 20, 40, 10, 20, 40, 80, 10},
       {F, T, F, F, T, F, F, F, T, F}},
      {FDSRestartStrategy::Luby, 10, 2.0, {10, 10, 20, 10, 10, 20, 40, 10}, {T, F, T, T, F, F, T, T}},
      {FDSRestartStrategy::Geometric, 10, std::numeric_limits<double>::infinity(), {10, ~uint64_t(0), ~uint64_t(0)},
       {F, T, T}},
      {FDSRestartStrategy::Geometric, 1, 1.0, {1, 1, 1}, {T, T, T}},
      // The budget stays 1 until the limit reaches 2, after about 6.9 million runs.
      {FDSRestartStrategy::Geometric, 1, 1.0000001, {1, 1, 1}, {T, T, T}},
      {FDSRestartStrategy::Nested, 1, 1.0000001, {1, 1, 1}, {T, T, T}},
      {FDSRestartStrategy::Geometric, 1, 1.5, {1, 1, 2, 3, 5}, {T, F, F, F, F}},
  };
  for (const Case& k : cases) {
    WorkerParameters params;
    params.fdsRestartStrategy = k.strategy;
    params.fdsInitialRestartLimit = k.initial;
    params.fdsRestartGrowthFactor = k.factor;
    start(params);
    interval(0, 10, 1, 1);
    prepareFds();
    std::vector<uint64_t> budgets;
    std::vector<bool> keeps;
    for (size_t i = 0; i < k.budgets.size(); ++i) {
      // The fail budget a run gets: the limit truncated, saturating at 2^64 - 1.
      const double limit = in().cutoff().limit();
      budgets.push_back(limit >= 18446744073709551616.0 ? ~uint64_t(0) : uint64_t(limit));
      keeps.push_back(in().cutoff().nextIsNoLarger(params, w().search_.nbRestarts() + 1));
      SearchStatistics::bump(w().search_.statistics.nbRestarts);
      fds().nextRestartLimit(false);
    }
    EXPECT_EQ(budgets, k.budgets) << int(k.strategy) << " factor " << k.factor;
    EXPECT_EQ(keeps, k.keeps) << int(k.strategy) << " factor " << k.factor;
    stop();
  }
}

// LNS grows whole counts: each limit is truncated before it grows again, so the sequence parts
// from the cutoff's unrounded one (the geometric case above goes on 337.5 -> 506.25), and it saturates.
TEST(RestartCutoffTest, GrownCountsTruncateAtEveryStepAndSaturate) {
  std::vector<uint64_t> counts{100};
  for (int i = 0; i < 4; ++i) counts.push_back(RestartCutoff::grownCount(counts.back(), 1.5));
  EXPECT_EQ(counts, (std::vector<uint64_t>{100, 150, 225, 337, 505}));
  EXPECT_EQ(RestartCutoff::grownCount(~uint64_t(0) / 2, 4.0), ~uint64_t(0));
  EXPECT_EQ(RestartCutoff::grownCount(7, std::numeric_limits<double>::infinity()), ~uint64_t(0));
  EXPECT_EQ(RestartCutoff::grownCount(7, 1.0), 7u);
}

TEST_F(FdsTest, CountersAreCappedAfterRestartsAndSolutions) {
  struct Case {
    int32_t length;
    bool afterSolution;
    uint8_t expected;
  } cases[] = {{20, false, 5}, {20, true, 10}, {5, false, 7}, {5, true, 7}};
  for (const Case& k : cases) {
    WorkerParameters params;
    params.fdsMaxCounterAfterRestart = 5;
    params.fdsMaxCounterAfterSolution = 10;
    params.fdsRatingAverageLength = k.length;
    start(params);
    interval(0, 100, 1, 1);
    prepareFds();
    ASSERT_GT(in().choices().size(), 0u);
    for (uint32_t i = 0; i < in().choices().size(); ++i) in().choices()[i].count0 = in().choices()[i].count1 = 7;
    if (k.length == 20) {
      for (uint32_t i = 0; i < in().choices().size(); ++i) in().choices()[i].count0 = in().choices()[i].count1 = 20;
    }
    fds().truncateAfterRestart(k.afterSolution);
    for (const FdsChoice& c : heap()) {
      EXPECT_EQ(c.count0, k.expected) << k.length << " " << k.afterSolution;
      EXPECT_EQ(c.count1, k.expected) << k.length << " " << k.afterSolution;
    }
    stop();
  }
}

TEST_F(FdsTest, RestartsRecordTheRefutedPathAsANoGood) {
  // Two intervals under a makespan cut: the path takes a <= 4 (open), then b <= 3 refuted.
  for (bool useNoGoods : {true, false}) {
    SCOPED_TRACE(useNoGoods ? "no-goods on" : "no-goods off");
    WorkerParameters params;
    params.fdsUseNogoods = useNoGoods;
    start(params);
    IntervalVar* a = interval(0, 10, 2, 2);
    IntervalVar* b = interval(0, 10, 2, 2);
    IntVar* mk = makespan({a, b});
    prepareFds();
    drain();
    w().search_.cut_ = makeImprovingCut(w().objective_, ObjectiveValue::single(50, true));

    // A path without a refuted slot records nothing.
    in().updateRatingAfterBranch(0, choice(kStartLe, a, 4));
    const uint64_t constraintTop = w().constraintAllocator_.top;
    EXPECT_EQ(fds().extractNoGoods(RestartNoGood::PathUnderCut), StepProgress);
    std::vector<ToMasterMessage> none = drain();
    EXPECT_TRUE(ofKind<ToMasterNoGoodFound>(none).empty());
    EXPECT_EQ(w().constraintAllocator_.top, constraintTop);

    in().updateRating(choice(kStartLe, b, 3));
    std::vector<uint32_t> received = {1, 0, 0, 0};
    SerializedLiteral s{LiteralKind::StartLe, 0, 0, 0, 0, b->header.index};
    std::memcpy(received.data() + 1, &s, sizeof s);
    auto* pending = new uint32_t[4];
    std::copy(received.begin(), received.end(), pending);
    w().pendingNoGoods_.push(w().bigPageAllocator_, pending);

    EXPECT_EQ(fds().onRestart(RestartNoGood::PathUnderCut), StepProgress);
    std::vector<ToMasterMessage> messages = drain();
    auto noGoods = ofKind<ToMasterNoGoodFound>(messages);
    EXPECT_EQ(w().nbPostedNoGoods_, useNoGoods ? 1u : 0u);
    EXPECT_EQ(in().depth(), 0u);
    if (!useNoGoods) {
      EXPECT_TRUE(noGoods.empty());
      EXPECT_EQ(w().constraintAllocator_.top, constraintTop);
      stop();
      continue;
    }
    ASSERT_EQ(noGoods.size(), 1u);
    const uint32_t* block = noGoods[0]->noGood.get();
    ASSERT_EQ(block[0], 3u);
    const SerializedLiteral cut = serializedLiteralAt(block, 0);
    EXPECT_EQ(cut.onObjective, 1);
    EXPECT_EQ(cut.positive, 1);
    EXPECT_EQ(cut.kind, LiteralKind::IntLe);
    EXPECT_EQ(cut.value, 49);
    const SerializedLiteral first = serializedLiteralAt(block, 1);
    EXPECT_EQ(first.index, a->header.index);
    EXPECT_EQ(first.positive, 1);
    EXPECT_EQ(first.value, 4);
    const SerializedLiteral second = serializedLiteralAt(block, 2);
    EXPECT_EQ(second.index, b->header.index);
    EXPECT_EQ(second.positive, 0);
    EXPECT_EQ(second.value, 3);
    // The posted no-good acts: with the cut and a <= 4, b starts after 3 (and the received one
    // already forbids b <= 0).
    EXPECT_GE(b->startMin, 1);
    ++w().stamp_;
    ASSERT_TRUE(applyLiteral(LiteralKind::IntLe, mk, 49, kReasonSearch));
    ASSERT_TRUE(applyLiteral(LiteralKind::StartLe, a, 4, kReasonSearch));
    ASSERT_EQ(w().propagate(), 0);
    EXPECT_EQ(b->startMin, 4);
    stop();
  }
}

TEST_F(FdsTest, ARootRefutingBothLiteralsSendsTheProof) {
  start();
  IntervalVar* a = interval(4, 5, 1, 1);
  forbidStart(a, 4);
  forbidStart(a, 5);
  finish();
  fds().run();
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_TRUE(ofKind<ToMasterSolutionFound>(messages).empty());
  ASSERT_EQ(ofKind<ToMasterProofFound>(messages).size(), 1u);
  EXPECT_EQ(ofKind<ToMasterProofFound>(messages)[0]->bound.count(), 0u);
  EXPECT_EQ(w().search_.nbRestarts(), 0u);
}

TEST_F(FdsTest, AChainIsSolvedAndProvedUnderEveryParameterShape) {
  struct Case {
    const char* name;
    void (*set)(WorkerParameters&);
  } cases[] = {
      {"defaults", [](WorkerParameters&) {}},
      {"no strong branching", [](WorkerParameters& p) { p.fdsStrongBranchingDepth = 0; }},
      {"strong branching size 0", [](WorkerParameters& p) { p.fdsStrongBranchingSize = 0; p.fdsStrongBranchingDepth = 1; }},
      {"always random", [](WorkerParameters& p) { p.fdsEpsilon = 0.99999; }},
      {"reuse closing, tiny restarts", [](WorkerParameters& p) {
         p.fdsReuseClosing = true;
         p.fdsInitialRestartLimit = 1;
         p.fdsRestartStrategy = FDSRestartStrategy::Luby;
       }},
      {"depth averages", [](WorkerParameters& p) {
         p.fdsRatingAverageComparison = FDSRatingAverageComparison::Depth;
         p.fdsReductionFactor = FDSReductionFactor::Random;
         p.fdsUniformChoiceStep = false;
         p.fdsPresenceStatusChoices = false;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WorkerParameters params;
    k.set(params);
    start(params);
    IntervalVar* a = interval(0, 100, 2, 2);
    IntervalVar* b = interval(0, 100, 3, 3);
    IntervalVar* c = interval(0, 100, 4, 4);
    IntervalVar* d = interval(0, 100, 1, 1, Optional);
    endBeforeStart(a, b);
    endBeforeStart(b, c);
    makespan({a, b, c, d});
    finish();
    fds().run();
    std::vector<ToMasterMessage> messages = drain();
    auto solutions = ofKind<ToMasterSolutionFound>(messages);
    auto proofs = ofKind<ToMasterProofFound>(messages);
    ASSERT_FALSE(solutions.empty());
    EXPECT_EQ(solutions.back()->solution->objectiveValue().level(0), 9);
    EXPECT_EQ(solutions.back()->origin, 1);
    ASSERT_EQ(proofs.size(), 1u);
    EXPECT_EQ(proofs[0]->bound.level(0), 9);
    stop();
  }
}

}  // namespace
}  // namespace morvane::worker
