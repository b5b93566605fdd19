#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <cpuinfo.h>

#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

using testing::OrderedReporter;
using Clock = Master::Clock;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kSolution = 0, kBound = 1, kNoGood = 2, kAck = 3;

// A master whose handlers are fed by the test: `n` slots, those below `running` announced with
// the flags of the harness.
struct Harness {
  Parameters parameters;
  OrderedReporter reporter;
  std::optional<Master> master;
  std::atomic<uint8_t> flags[4]{};
  worker::SearchStatistics statistics[4];
  worker::AllocatorList allocators[4];

  explicit Harness(uint32_t n = 3, uint32_t running = 3, Parameters p = quiet()) : parameters(p) {
    master.emplace(&reporter, parameters);
    master->workers_ = std::vector<WorkerSlot>(n);
    for (uint32_t i = 0; i < running; ++i) {
      ToMasterWorkerRunning m{i, &flags[i], &statistics[i], &allocators[i]};
      master->onWorkerRunning(m);
    }
  }
  static Parameters quiet() {
    Parameters p;
    p.verifySolutions = false;
    return p;
  }
  Master& m() { return *master; }
  void solution(int32_t worker, SolutionPtr s) {
    ToMasterMessage message = ToMasterSolutionFound{worker, std::move(s), 3, 5};
    m().dispatch(message);
  }
  void bound(uint32_t worker, std::vector<double> levels, bool minimize = true) {
    ToMasterMessage message = ToMasterLowerBound{worker, ObjectiveValue::levels(levels, minimize)};
    m().dispatch(message);
  }
  std::vector<double> levels(const ObjectiveValue& v) {
    std::vector<double> out;
    for (uint32_t i = 0; i < v.count(); ++i) out.push_back(v.level(i));
    return out;
  }
};

// Levels equal with NaN equal to NaN.
bool sameLevels(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

TEST(MasterTest, BoundsTightenLevelByLevelAndReachEveryOtherLiveSlot) {
  Harness h;
  h.bound(0, {3, 10});
  h.bound(0, {4, 8});
  EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), {4, 10}));
  // The sender gets nothing back; the others got the change (the second bound took the place of
  // the first, still waiting).
  EXPECT_TRUE(testing::takeKinds(h.m().workers_[0]).empty());
  EXPECT_EQ(testing::takeKinds(h.m().workers_[1]), (std::vector<size_t>{kBound}));
  // A bound that tightens nothing is silent and not passed on.
  const size_t calls = h.reporter.calls.size();
  h.bound(1, {2, 9});
  EXPECT_EQ(h.reporter.calls.size(), calls);
  EXPECT_TRUE(testing::takeKinds(h.m().workers_[2]).size() == 1);
}

TEST(MasterTest, AbsentBoundLevelIsTheStrongestAndFinal) {
  struct Case {
    bool minimize;
    std::vector<std::vector<double>> offers;
    std::vector<double> expected;
  } cases[] = {
      {true, {{3}, {NaN}, {5}}, {NaN}},
      {false, {{10}, {8}, {9}}, {8}},
      {true, {{3, NaN}, {4, 7}}, {4, NaN}},
      {false, {{10, 5}, {NaN, 6}}, {NaN, 5}},
  };
  for (const Case& c : cases) {
    Harness h;
    for (const auto& offer : c.offers) h.bound(1, offer, c.minimize);
    EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), c.expected))
        << "minimize " << c.minimize << " first " << c.offers[0][0];
  }
}

TEST(MasterTest, SolutionsAreComparedWithAbsentAsTheWorstValue) {
  struct Case {
    std::vector<double> best, candidate;
    bool minimize;
    bool better;
  } cases[] = {
      {{5, 7}, {5, NaN}, true, false}, {{5, 7}, {5, 6}, true, true},
      {{5, 7}, {4, NaN}, true, true},  {{5, 7}, {5, 7}, true, false},
      {{5, NaN}, {5, 9}, true, true},  {{5, NaN}, {5, NaN}, true, false},
      {{7}, {NaN}, true, false},       {{NaN}, {9}, true, true},
      {{5, 7}, {5, 8}, false, true},   {{5, 7}, {6, 0}, true, false},
  };
  for (const Case& c : cases) {
    Harness h;
    h.solution(0, testing::objectiveOnly(c.best, c.minimize));
    h.solution(1, testing::objectiveOnly(c.candidate, c.minimize));
    const std::string label = "best " + std::to_string(c.best[0]) + "," +
                              std::to_string(c.best.size() > 1 ? c.best[1] : -1) + " candidate " +
                              std::to_string(c.candidate[0]) + "," +
                              std::to_string(c.candidate.size() > 1 ? c.candidate[1] : -1);
    EXPECT_EQ(h.m().nbSolutions_, c.better ? 2u : 1u) << label;
    EXPECT_TRUE(sameLevels(h.levels(h.m().bestSolution_->objectiveValue()),
                           c.better ? c.candidate : c.best))
        << label;
    // Every accepted solution reaches the slots other than its sender (a slot that still holds
    // the first one gets the second in its place).
    EXPECT_EQ(testing::takeKinds(h.m().workers_[1]).size(), 1u) << label;
    EXPECT_EQ(testing::takeKinds(h.m().workers_[0]).size(), c.better ? 1u : 0u) << label;
    EXPECT_EQ(testing::takeKinds(h.m().workers_[2]).size(), 1u) << label;
  }
}

TEST(MasterTest, WithoutObjectiveEverySolutionIsAccepted) {
  Harness h;
  h.solution(0, testing::objectiveOnly({}));
  h.solution(1, testing::objectiveOnly({}));
  EXPECT_EQ(h.m().nbSolutions_, 2u);
  EXPECT_EQ(std::count(h.reporter.calls.begin(), h.reporter.calls.end(), "solution"), 2);
}

// Without objective each solution is an answer of its own: one sent before the stop is reported
// after it too (dropping them lost most of an enumeration's answers). What keeps the backlog short
// is that a worker sends its next one only once the master has handled its last.
TEST(MasterTest, WithoutObjectiveEverySolutionIsAnsweredAndMarkedHandled) {
  Harness h;
  for (WorkerSlot& slot : h.m().workers_) slot.queue.expectSolutionsHandled();
  const std::atomic<uint8_t> stopped{1};  // so that a check below never waits
  h.m().workers_[0].queue.markSolutionOutstanding();
  EXPECT_FALSE(h.m().workers_[0].queue.waitUntilSolutionHandled(stopped));
  h.m().stopAllWorkers();
  h.solution(0, testing::objectiveOnly({}));
  h.solution(1, testing::objectiveOnly({}));
  EXPECT_EQ(h.m().nbSolutions_, 2u) << "was 1: the second, behind the stop, dropped";
  EXPECT_TRUE(h.m().workers_[0].queue.waitUntilSolutionHandled(stopped));
  // With an objective a solution found before the stop may still improve the result.
  Harness o;
  o.m().stopAllWorkers();
  o.solution(0, testing::objectiveOnly({9}));
  o.solution(1, testing::objectiveOnly({7}));
  EXPECT_EQ(o.m().nbSolutions_, 2u);
}

TEST(MasterTest, OnlyTheFirstProofCountsAndItsBoundIsTaken) {
  Harness h;
  ToMasterMessage proof = ToMasterProofFound{0, ObjectiveValue::single(5, true)};
  h.m().dispatch(proof);
  EXPECT_TRUE(h.m().proved_);
  EXPECT_TRUE(h.m().stopping_);
  for (auto& flag : h.flags) EXPECT_EQ(flag.load() != 0, &flag < &h.flags[3]);
  EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), {5}));
  EXPECT_EQ(h.reporter.count("lowerBound"), 1u);
  EXPECT_EQ(h.reporter.count("Worker 0: The problem is infeasible."), 1u) << h.reporter.all();
  const size_t calls = h.reporter.calls.size();
  ToMasterMessage second = ToMasterProofFound{1, ObjectiveValue::single(6, true)};
  h.m().dispatch(second);
  EXPECT_EQ(h.reporter.calls.size(), calls);
  EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), {5}));
}

// Was taken for the end of the solve: the proof of a cut that restricted level 0 only, while
// level 1 of the best solution [6; 4] was still open ([6; 2] is the optimum).
TEST(MasterTest, LexicographicProofShortOfTheBestIsABound) {
  Harness h(2, 2);
  h.solution(0, testing::objectiveOnly({6, 4}));
  const std::vector<double> levelZero{6, -1073741823}, both{6, 4};
  ToMasterMessage partial = ToMasterProofFound{0, ObjectiveValue::levels(levelZero, true)};
  h.m().dispatch(partial);
  EXPECT_FALSE(h.m().proved_);
  EXPECT_FALSE(h.m().stopping_);
  EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), {6, -1073741823}));
  EXPECT_EQ(h.reporter.count("Reached optimality in 1st objective: 6"), 1u) << h.reporter.all();
  ToMasterMessage whole = ToMasterProofFound{0, ObjectiveValue::levels(both, true)};
  h.m().dispatch(whole);
  EXPECT_TRUE(h.m().proved_);
  EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), {6, 4}));
}

// A worker whose proof the master takes for a bound waits for the master's best, passed on to it
// before; after a refused solution that best may be no better than the prover's own, which then
// waited for ever: it is stopped (no claim could be made anyway).
TEST(MasterTest, ARefusedProofStopsItsWorkerOnlyAfterAVerificationFailure) {
  for (bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "after a verification failure" : "without");
    Harness h(2, 2);
    h.solution(1, testing::objectiveOnly({6, 2}));
    h.m().verificationFailed_ = failed;
    ToMasterMessage refused = ToMasterProofFound{0, ObjectiveValue::levels(std::vector<double>{6, 0}, true)};
    h.m().dispatch(refused);
    EXPECT_FALSE(h.m().proved_);
    EXPECT_FALSE(h.m().stopping_);
    EXPECT_EQ(h.flags[0].load(), failed ? 1 : 0);
    EXPECT_EQ(h.flags[1].load(), 0);
  }
}

// A worker that reached its own limit while the solve went on says so; once the solve is stopped
// the limit it may have reached on the way is of no interest.
TEST(MasterTest, AWorkerLimitIsLoggedWhileTheSolveGoesOn) {
  Parameters p = Harness::quiet();
  p.workerTemplate.workerLNSStepLimit = 6000;
  Harness h(2, 2, p);
  h.m().nbRunning_ = 2;
  ToMasterMessage first = ToMasterWorkerDestroying{0, 0, 0, 0, 6000, 0, WorkerLimit::LNSSteps};
  h.m().dispatch(first);
  EXPECT_EQ(h.reporter.count("Worker 0: LNS step limit reached (6000)."), 1u) << h.reporter.all();
  h.m().stopAllWorkers();
  ToMasterMessage second = ToMasterWorkerDestroying{1, 0, 0, 0, 6000, 0, WorkerLimit::LNSSteps};
  h.m().dispatch(second);
  EXPECT_EQ(h.reporter.count("limit reached"), 1u) << h.reporter.all();
  h.m().nbRunning_ = 0;
}

// Every worker converts the same model: the same error text is reported once.
TEST(MasterTest, AnErrorTextIsReportedOncePerSolve) {
  Harness h;
  for (const char* text : {"Conversion not implemented: x", "Conversion not implemented: x",
                           "Output closed."}) {
    ToMasterMessage error = ToMasterError{text};
    h.m().dispatch(error);
  }
  EXPECT_EQ(h.reporter.calls, (std::vector<std::string>{"error Conversion not implemented: x",
                                                        "error Output closed."}));
}

TEST(MasterTest, SolutionLimitStopsOnceWithoutCopies) {
  Parameters p = Harness::quiet();
  p.solutionLimit = 1;
  Harness h(3, 2, p);
  h.m().setDeadline(Clock::now() + std::chrono::hours(1));
  h.solution(0, testing::objectiveOnly({8}));
  for (WorkerSlot& slot : h.m().workers_) EXPECT_TRUE(testing::takeKinds(slot).empty());
  EXPECT_EQ(h.reporter.count("Solution limit reached (1)."), 1u);
  EXPECT_EQ(h.flags[0].load(), 1);
  EXPECT_EQ(h.flags[1].load(), 1);
  EXPECT_EQ(h.m().workers_[2].state, WorkerState::StoppedBeforeStart);
  EXPECT_EQ(h.m().deadline(), Clock::time_point::max());
  // Later solutions are dropped silently, an external one with a line.
  h.solution(1, testing::objectiveOnly({2}));
  h.solution(-1, testing::objectiveOnly({2}));
  EXPECT_EQ(h.m().nbSolutions_, 1u);
  EXPECT_EQ(h.reporter.count("Solution limit reached"), 1u);
  EXPECT_EQ(std::count(h.reporter.calls.begin(), h.reporter.calls.end(), "solution"), 1)
      << h.reporter.all();
  EXPECT_EQ(h.reporter.count("Ignoring external solution 2 (solution limit reached)."), 1u) << h.reporter.all();
}

TEST(MasterTest, StopActsOnceAndAWorkerAnnouncingLateIsStoppedAtOnce) {
  Harness h(3, 1);
  h.m().stopAllWorkers();
  EXPECT_EQ(h.flags[0].load(), 1);
  EXPECT_EQ(h.m().workers_[1].state, WorkerState::StoppedBeforeStart);
  h.flags[0] = 0;
  h.m().stopAllWorkers();
  EXPECT_EQ(h.flags[0].load(), 0) << "a second stop must do nothing";
  ToMasterWorkerRunning late{1, &h.flags[1], &h.statistics[1], &h.allocators[1]};
  h.m().onWorkerRunning(late);
  EXPECT_EQ(h.flags[1].load(), 1);
  EXPECT_EQ(h.m().workers_[1].state, WorkerState::Running);
}

TEST(MasterTest, LeavingWorkerIsCountedAcknowledgedDrainedAndNoLongerServed) {
  Harness h(2, 2);
  h.m().nbRunning_ = 2;
  ToMasterMessage destroying = ToMasterWorkerDestroying{1, 1000, 10, 20, 30, 40};
  h.m().dispatch(destroying);
  EXPECT_EQ(h.m().workers_[1].state, WorkerState::Destroying);
  EXPECT_EQ(h.m().workersMemory_, 1000u);
  EXPECT_EQ(h.m().totalBranches_ + h.m().totalFails_ + h.m().totalLNSSteps_ +
                h.m().totalRestarts_, 100u);
  // A destroying slot is no longer live: the solution of worker 0 does not reach it.
  h.solution(0, testing::objectiveOnly({1}));
  WorkerSlot& slot = h.m().workers_[1];
  slot.queue.push(ToWorkerNoGood{makeNoGood(1)});
  ToMasterMessage finished = ToMasterWorkerFinished{1};
  h.m().dispatch(finished);
  EXPECT_EQ(slot.state, WorkerState::Finished);
  EXPECT_EQ(slot.stopFlag, nullptr);
  EXPECT_EQ(h.m().nbRunning_, 1u);
  EXPECT_TRUE(testing::takeKinds(slot).empty()) << "the ack and the late no-good are drained";
  h.m().nbRunning_ = 0;  // worker 0 has no thread to wait for
}

TEST(MasterTest, NoGoodsAreCopiedToEveryOtherLiveSlot) {
  Harness h;
  NoGoodPtr g = makeNoGood(2);
  for (uint32_t i = 1; i <= 6; ++i) g[i] = i * 11;
  ToMasterMessage message = ToMasterNoGoodFound{2, std::move(g)};
  h.m().dispatch(message);
  EXPECT_TRUE(testing::takeKinds(h.m().workers_[2]).empty());
  std::vector<const uint32_t*> copies;
  for (uint32_t w : {0u, 1u}) {
    std::optional<ToWorkerMessage> m = h.m().workers_[w].queue.tryPop();
    ASSERT_TRUE(m && m->index() == kNoGood);
    const NoGoodPtr& copy = std::get<ToWorkerNoGood>(*m).noGood;
    EXPECT_EQ(copy[0], 2u);
    for (uint32_t i = 1; i <= 6; ++i) EXPECT_EQ(copy[i], i * 11);
  }
}

TEST(MasterTest, AbortAndErrorWarnOrReportThenStop) {
  struct Case {
    const char* reason;
    uint32_t warningLevel;
    const char* expected;  // null: no warning
  } cases[] = {{"Ctrl-C", 1, "warning Abort requested (Ctrl-C)"},
               {"", 2, "warning Abort requested"},
               {"Ctrl-C", 0, nullptr}};
  for (const Case& c : cases) {
    Parameters p = Harness::quiet();
    p.warningLevel = c.warningLevel;
    Harness h(2, 2, p);
    ToMasterMessage abort = ToMasterAbort{c.reason};
    h.m().dispatch(abort);
    EXPECT_EQ(h.reporter.calls, c.expected ? std::vector<std::string>{c.expected}
                                           : std::vector<std::string>{})
        << c.reason;
    EXPECT_EQ(h.flags[1].load(), 1);
    EXPECT_FALSE(h.m().error_);
  }
  Harness h;
  ToMasterMessage error = ToMasterError{"Output closed."};
  h.m().dispatch(error);
  EXPECT_EQ(h.reporter.calls, std::vector<std::string>{"error Output closed."});
  EXPECT_TRUE(h.m().error_);
  EXPECT_EQ(h.flags[2].load(), 1);
}

// The master's own early stop asks for both tolerances at once, though a worker's proof within
// the larger one ends the search too.
TEST(MasterTest, ToleranceEndsTheSearchOnceBestMeetsBound) {
  Harness h(2, 2);
  h.m().relativeGapTolerance_ = 0.2;
  h.m().absoluteGapTolerance_ = 1;
  h.solution(0, testing::objectiveOnly({12}));
  h.bound(1, {10});
  EXPECT_FALSE(h.m().proved_) << "a gap of 2 is within 20% of 12 but outside an absolute tolerance of 1";
  h.bound(1, {11});
  EXPECT_TRUE(h.m().proved_);
  EXPECT_EQ(h.flags[0].load(), 1);
  EXPECT_EQ(h.reporter.count("Reached optimality tolerance."), 1u) << h.reporter.all();
  EXPECT_EQ(h.reporter.count("Worker"), h.reporter.count("Worker 0") + h.reporter.count("Worker 1"));
  // After the end a proof changes nothing.
  const size_t calls = h.reporter.calls.size();
  ToMasterMessage proof = ToMasterProofFound{1, ObjectiveValue::single(12, true)};
  h.m().dispatch(proof);
  EXPECT_EQ(h.reporter.calls.size(), calls);
}

// A claim holds against the bound it prints: the best lies within the larger tolerance of it at
// every level. A proof of 2 beside a best of 6 lies beyond both gaps (absolute 1, half of 6) and
// is a bound only; a proof of 3 lies within half of 6 and ends the search "in tolerance" (was
// refused while both gaps had to hold, and the run ended without a claim). After a proof of
// [4; 2; 0], the lexicographically better [4; 1; 3], whose last level lies beyond the tolerance,
// does not become the best the claim is printed for; and a bound taken after the claim, absent on
// level 1 for solutions tied with it on level 0, would print beside a best it no longer holds for.
TEST(MasterTest, ProofsEndTheSearchOnlyWhereTheBestStaysWithinTolerance) {
  Harness h(2, 2);
  h.m().relativeGapTolerance_ = 0.5;
  h.m().absoluteGapTolerance_ = 1;
  h.solution(0, testing::objectiveOnly({6}));
  ToMasterMessage shortProof = ToMasterProofFound{0, ObjectiveValue::single(2, true)};
  h.m().dispatch(shortProof);
  EXPECT_FALSE(h.m().proved_);
  EXPECT_TRUE(sameLevels(h.levels(h.m().bound_), {2}));
  ToMasterMessage proof = ToMasterProofFound{0, ObjectiveValue::single(3, true)};
  h.m().dispatch(proof);
  EXPECT_TRUE(h.m().proved_);
  EXPECT_EQ(h.reporter.count("Worker 0: Reached optimality tolerance."), 1u) << h.reporter.all();

  Harness lex(2, 2);
  lex.m().relativeGapTolerance_ = 0.5;
  lex.m().absoluteGapTolerance_ = 1;
  lex.solution(0, testing::objectiveOnly({4, 2, 0}));
  ToMasterMessage lexProof = ToMasterProofFound{0, ObjectiveValue::levels(std::vector<double>{3, 1, 0}, true)};
  lex.m().dispatch(lexProof);
  ASSERT_TRUE(lex.m().proved_);
  lex.bound(1, {3, NaN, 0});
  EXPECT_TRUE(sameLevels(lex.levels(lex.m().bound_), {3, 1, 0}));
  lex.bound(1, {3, 2, 0});
  EXPECT_TRUE(sameLevels(lex.levels(lex.m().bound_), {3, 2, 0}));
  lex.solution(1, testing::objectiveOnly({4, 1, 3}));
  EXPECT_TRUE(sameLevels(lex.levels(lex.m().bestSolution_->objectiveValue()), {4, 2, 0}));
  lex.solution(1, testing::objectiveOnly({4, 2, 0}));
  lex.solution(1, testing::objectiveOnly({3, 2, 0}));
  EXPECT_TRUE(sameLevels(lex.levels(lex.m().bestSolution_->objectiveValue()), {3, 2, 0}));
  EXPECT_EQ(lex.m().nbSolutions_, 2u);

  // A proof's bound is merged level by level, as the test that accepted it merged it. Was kept
  // out whole as lexicographically weaker: [2; 4; 3] "in tolerance" beside the bound [2; 4; 1].
  Harness merged(2, 2);
  merged.m().relativeGapTolerance_ = 0.5;
  merged.m().absoluteGapTolerance_ = 1;
  merged.solution(0, testing::objectiveOnly({2, 4, 3}));
  merged.bound(1, {2, 4, 1});
  ToMasterMessage lagging = ToMasterProofFound{0, ObjectiveValue::levels(std::vector<double>{2, 3, 2}, true)};
  merged.m().dispatch(lagging);
  EXPECT_TRUE(merged.m().proved_);
  EXPECT_TRUE(sameLevels(merged.levels(merged.m().bound_), {2, 4, 2}));
}

TEST(MasterTest, LexicographicLevelsAreReportedProvenOnceEach) {
  Harness h(2, 2);
  h.solution(0, testing::objectiveOnly({5, 9, 4}));
  h.bound(1, {5, 2, 0});
  h.bound(1, {5, 3, 0});
  EXPECT_EQ(h.m().nbProvenLevels_, 1u);
  h.bound(1, {5, 9, 1});
  EXPECT_EQ(h.m().nbProvenLevels_, 2u);
  EXPECT_EQ(h.reporter.count("Reached optimality in 1st objective: 5"), 1u) << h.reporter.all();
  EXPECT_EQ(h.reporter.count("Reached optimality in 2nd objective: 9"), 1u) << h.reporter.all();
  EXPECT_FALSE(h.m().proved_);
}

}  // namespace
}  // namespace morvane::master
