// The master before and around its workers: the worker count, the parameter checks, the clocks,
// presolve outcomes and the warm start, handled on the test's thread.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "master/master.h"
#include "master/ctrl_c.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

using testing::OrderedReporter;
using Clock = Master::Clock;

// Sets CORVALA_NB_WORKERS for the test's duration (null: unset).
class NbWorkersEnv {
public:
  explicit NbWorkersEnv(const char* value) {
    if (value) setenv("CORVALA_NB_WORKERS", value, 1);
    else unsetenv("CORVALA_NB_WORKERS");
  }
  ~NbWorkersEnv() { unsetenv("CORVALA_NB_WORKERS"); }
};

int loaderCalls = 0;
int countingLoader(const model::PresolveResult&) {
  ++loaderCalls;
  return 2;
}

TEST(MasterSetupTest, WorkerCountFromTheParameterOrTheEnvironment) {
  const char* invalid = "Invalid value of CORVALA_NB_WORKERS environment variable. Using 1 worker.";
  struct Case {
    const char* env;
    uint32_t expected;
    const char* source;
    bool warns;
  } cases[] = {
      {"0", 1, "CORVALA_NB_WORKERS env variable", true},
      {"-2", 1, "CORVALA_NB_WORKERS env variable", true},
      {"abc", 1, "CORVALA_NB_WORKERS env variable", true},
      // Were read in their leading digits, without the warning: 2, 2, 1 and 3 workers.
      {"2x", 1, "CORVALA_NB_WORKERS env variable", true},
      {"2.5", 1, "CORVALA_NB_WORKERS env variable", true},
      {"1e1", 1, "CORVALA_NB_WORKERS env variable", true},
      {"3abc", 1, "CORVALA_NB_WORKERS env variable", true},
      {" 3", 1, "CORVALA_NB_WORKERS env variable", true},
      {"3", 3, "CORVALA_NB_WORKERS env variable", false},
      {"007", 7, "CORVALA_NB_WORKERS env variable", false},
      {"2147483647", 2147483647, "CORVALA_NB_WORKERS env variable", false},
      // Was taken modulo 2^32: 4294967298 gave 2 workers.
      {"4294967298", 1, "CORVALA_NB_WORKERS env variable", true},
      {"2147483648", 1, "CORVALA_NB_WORKERS env variable", true},
      {"99999999999999999999999", 1, "CORVALA_NB_WORKERS env variable", true},
      {"", 0, "physical cores count", false},
      {nullptr, 0, "physical cores count", false},
  };
  for (const Case& c : cases) {
    NbWorkersEnv env(c.env);
    Parameters p;
    p.nbWorkers = 0;
    OrderedReporter reporter;
    Master master(&reporter, p);
    const uint32_t cores = machineCpuCores().count;
    const char* label = c.env ? c.env : "(unset)";
    EXPECT_EQ(master.determineNbWorkers(), c.expected ? c.expected : cores) << label;
    EXPECT_STREQ(master.nbWorkersSource_, c.source) << label;
    EXPECT_EQ(reporter.calls, c.warns ? std::vector<std::string>{std::string("warning ") + invalid}
                                      : std::vector<std::string>{})
        << label;
  }
  NbWorkersEnv env("7");
  Parameters p;
  p.nbWorkers = 5;
  OrderedReporter reporter;
  Master master(&reporter, p);
  EXPECT_EQ(master.determineNbWorkers(), 5u);
  EXPECT_STREQ(master.nbWorkersSource_, "nbWorkers parameter");
}

TEST(MasterSetupTest, OverridesBeyondTheWorkersAreWarnedAndKept) {
  struct Case {
    uint32_t nbWorkers;
    const char* env;
    const char* expected;
  } cases[] = {
      {2, nullptr, "warning Parameter NbWorkers is 2 but worker 3 is configured. Ignoring."},
      {0, "2", "warning Parameter NbWorkers is 0 but worker 3 is configured. Ignoring."},
  };
  for (const Case& c : cases) {
    NbWorkersEnv env(c.env);
    Parameters p;
    p.nbWorkers = c.nbWorkers;
    p.workerOverrides.assign(4, p.workerTemplate);
    OrderedReporter reporter;
    Master master(&reporter, p);
    master.checkWorkerParameters(master.determineNbWorkers());
    EXPECT_EQ(reporter.calls, std::vector<std::string>{c.expected});
    EXPECT_EQ(master.parameters_.workerOverrides.size(), 4u);
  }
  Parameters p;
  p.workerOverrides.assign(4, p.workerTemplate);
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.checkWorkerParameters(4);
  EXPECT_TRUE(reporter.calls.empty());
}

TEST(MasterSetupTest, DeadlineAndLogPeriodSaturateInsteadOfWrapping) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double timeLimit;
    double logPeriod;
    uint32_t logLevel;
    bool noDeadline;
    int64_t periodNs;
    bool logs;
  } cases[] = {
      {0.5, 2, 2, false, 2000000000, true},
      // 1e10 s was 1e19 ns, past 2^63: the deadline wrapped into the past.
      {1e10, 3.1536e9, 2, true, 3153600000000000000, true},
      {inf, 3.2e9, 2, true, (int64_t(1) << 62) - 1, true},
      {inf, inf, 1, true, (int64_t(1) << 62) - 1, false},
  };
  for (const Case& c : cases) {
    Parameters p;
    p.timeLimit = c.timeLimit;
    p.logPeriod = c.logPeriod;
    p.logLevel = c.logLevel;
    OrderedReporter reporter;
    Master master(&reporter, p);
    const std::string label = std::to_string(c.timeLimit);
    if (c.noDeadline) {
      EXPECT_EQ(master.deadline(), Clock::time_point::max()) << label;
    } else {
      EXPECT_EQ(master.deadline() - master.startTime_, std::chrono::milliseconds(500)) << label;
    }
    EXPECT_EQ(master.logPeriod_.count(), c.periodNs) << label;
    if (c.logs) {
      EXPECT_EQ(master.nextLogTime_ - master.startTime_, master.logPeriod_) << label;
    } else {
      EXPECT_EQ(master.nextLogTime_, Clock::time_point::max()) << label;
    }
  }
}

TEST(MasterSetupTest, InconsistentToleranceEndsTheSolveBeforeAnyWorkerStarts) {
  Parameters p;
  p.nbWorkers = 2;
  p.logLevel = 1;  // no parameter listing: the master's own reading must catch it
  p.workerTemplate.absoluteGapTolerance = std::numeric_limits<double>::quiet_NaN();
  p.workerOverrides.assign(1, p.workerTemplate);
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.loader_ = countingLoader;
  loaderCalls = 0;
  EXPECT_THROW(
      {
        try {
          master.solve(*model, -1);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(),
                       "Parameter AbsoluteGapTolerance has different values for different workers.");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(loaderCalls, 0);
  EXPECT_EQ(master.nbRunning_, 0u);
}

// Presolve outcomes that end the solve before any worker.
model::PresolveResult presolvedAs(PresolveStatus status) {
  model::PresolveResult result;
  result.status_ = status;
  return result;
}
model::PresolveResult infeasiblePresolve(const model::Model&, const Parameters&, Reporter*,
                                         const model::Deadline*) {
  return presolvedAs(PresolveStatus::Infeasible);
}
model::PresolveResult failingPresolve(const model::Model&, const Parameters&, Reporter*,
                                      const model::Deadline*) {
  return presolvedAs(PresolveStatus::Error);
}

TEST(MasterSetupTest, PresolveOutcomesEndTheSolveWithoutWorkers) {
  struct Case {
    Master::Presolver presolver;
    const char* line;
    bool proof, error;
  } cases[] = {
      {infeasiblePresolve, "Problem found infeasible during presolve.", true, false},
      {failingPresolve, "Exiting because of an error.", false, true},
  };
  for (const Case& c : cases) {
    Parameters p;
    p.nbWorkers = 2;
    auto model = testing::readModelText(testing::kChainModel);
    OrderedReporter reporter;
    Master master(&reporter, p);
    master.presolver_ = c.presolver;
    master.loader_ = countingLoader;
    loaderCalls = 0;
    // A bound known before presolve is dropped: an infeasible problem has none.
    master.bound_ = ObjectiveValue::single(3, true);
    SolveResult result = master.solve(*model, -1);
    EXPECT_EQ(loaderCalls, 0);
    EXPECT_EQ(reporter.count(c.line), 1u) << reporter.all();
    EXPECT_EQ(reporter.count("Starting search"), 0u);
    EXPECT_EQ(result.proof, c.proof);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.bestSolution, nullptr);
    if (c.proof) {
      EXPECT_EQ(result.bound.count(), 0u);
      EXPECT_EQ(reporter.count("The problem is infeasible."), 1u) << reporter.all();
    }
  }
}

TEST(MasterSetupTest, CtrlCDuringPresolveStartsNoWorkerAndWarnsNothing) {
  Parameters p;
  p.nbWorkers = 2;
  p.timeLimit = 100;
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.loader_ = countingLoader;
  loaderCalls = 0;
  // As the Ctrl-C thread would: abort queued, deadline ended; presolve sees the deadline.
  EXPECT_TRUE(master.handleCtrlC(CtrlCLibrary::CtrlC));
  SolveResult result = master.solve(*model, -1);
  EXPECT_EQ(loaderCalls, 0);
  EXPECT_EQ(reporter.count("Abort requested"), 0u);
  EXPECT_EQ(reporter.count("Time limit reached"), 0u);
  // The warm start, which presolve's end left unchecked, is checked at the end.
  EXPECT_EQ(reporter.count("External solution 11 [Verified]"), 1u) << reporter.all();
  EXPECT_FALSE(result.error);
}

model::PresolveResult presolveAtItsDeadline(const model::Model&, const Parameters&, Reporter*,
                                            const model::Deadline*) {
  return presolvedAs(PresolveStatus::TimeLimit);
}

// A deadline that ends presolve (the time limit, a client's "stop" or protocol error, Ctrl-C)
// leaves the warm start unchecked: it is the first of the external solutions the end finds, so a
// client's worse solution read during presolve does not pass it by. Was: the warm start got no
// line, and the client's solution became the result.
TEST(MasterSetupTest, AWarmStartThatPresolvesEndLeftIsAnsweredBeforeTheClientsSolutions) {
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, Parameters());
  master.presolver_ = presolveAtItsDeadline;
  master.servesClient();
  ToMasterSolutionFound client{-1, testing::chainSolution(*model, 0, 10), OriginExternal, 0};
  client.credit = std::make_shared<const ClientInput>(ClientInput{Clock::now()});
  master.inbox_.push(std::move(client));
  SolveResult result = master.solve(*model, -1);
  const long warmStart = reporter.indexOf("External solution 11 [Verified]");
  const long clients = reporter.indexOf("Ignoring external solution 14 (does not improve");
  EXPECT_GE(warmStart, 0) << reporter.all();
  EXPECT_GT(clients, warmStart) << reporter.all();
  ASSERT_NE(result.bestSolution, nullptr);
  EXPECT_EQ(result.bestSolution->objectiveValue().level(0), 11);
  EXPECT_EQ(result.nbSolutions, 1u);
}

TEST(MasterSetupTest, ExternalSolutionsAreVerifiedAndComparedWithTheBest) {
  Parameters p;
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.model_ = model.get();
  master.workers_ = std::vector<WorkerSlot>(2);
  auto external = [&](SolutionPtr s) {
    ToMasterMessage m = ToMasterSolutionFound{-1, std::move(s), 2, 0};
    master.dispatch(m);
  };
  external(testing::chainSolution(*model, 2, 7));
  EXPECT_EQ(reporter.count("External solution 11 [Verified]"), 1u) << reporter.all();
  external(testing::chainSolution(*model, 0, 7));
  EXPECT_EQ(reporter.count(
                "Ignoring external solution 11 (does not improve the best solution)."),
            1u)
      << reporter.all();
  // b starting before a ends violates the precedence: dropped, the search goes on.
  external(testing::chainSolution(*model, 0, 1));
  EXPECT_EQ(master.nbSolutions_, 1u);
  EXPECT_TRUE(master.bestSolution_->equals(*testing::chainSolution(*model, 2, 7)));
  EXPECT_FALSE(master.stopping_);
  for (WorkerSlot& slot : master.workers_) {
    EXPECT_EQ(testing::takeKinds(slot), std::vector<size_t>{0}) << "one copy of the accepted one";
  }
}

// A worker's solution the checker refuses means the engine and the checker disagree about the
// model: the solve is in error, and neither a later proof nor the optimality tolerance claims
// optimality or infeasibility. A user's refused solution is only ignored. Was: the proof that
// followed a refused solution ended the run as "The problem is infeasible.".
TEST(MasterSetupTest, AWorkerSolutionRefusedByTheCheckerLeavesNoProofClaimed) {
  auto chain = testing::readModelText(testing::kChainModel);
  // x + 1073741823 leaves the expression range once x > 0: the check overflows under a
  // constraint that holds anyway, so nothing is reported (Infeasible).
  auto overflow = testing::readModelText(R"({"model":[{"func":"boolOr","args":[true,
      {"func":"intGe","args":[{"func":"intSum","args":[[{"ref":0},1073741823]]},0]}]}],
      "refs":[{"func":"intVar","args":[],"max":4,"name":"x"}]})");
  auto overflowing = [](const model::Model&) {
    SolutionPtr s(Solution::create(1, 0, ObjectiveValue::none()));
    s->setIntValue(0, 1);
    return s;
  };
  // b starting before a ends violates the precedence: the check reports it (Error).
  auto violating = [](const model::Model& m) { return testing::chainSolution(m, 0, 1); };
  struct Case {
    const model::Model* model;
    SolutionPtr (*refused)(const model::Model&);
    const char* ignoredLine;
  } cases[] = {
      {chain.get(), +violating,
       "Ignoring solution 5 because it is not verified: Verification error. Worker 0"},
      {overflow.get(), +overflowing,
       "Ignoring solution because it is not verified: Verification failed. Worker 0"},
  };
  for (const Case& c : cases) {
    for (const bool external : {false, true}) {
      const std::string label = std::string(c.ignoredLine) + (external ? " (external)" : "");
      OrderedReporter reporter;
      Master master(&reporter, Parameters{});
      master.model_ = c.model;
      master.workers_ = std::vector<WorkerSlot>(2);
      ToMasterMessage refused = ToMasterSolutionFound{external ? -1 : 0, c.refused(*c.model), 2, 0};
      master.dispatch(refused);
      EXPECT_EQ(master.nbSolutions_, 0u) << label;
      EXPECT_EQ(master.error_, !external) << label;
      if (!external) {
        EXPECT_EQ(reporter.count(c.ignoredLine), 1u) << reporter.all();
      }
      ToMasterMessage proof = ToMasterProofFound{1, ObjectiveValue::single(7, true)};
      master.dispatch(proof);
      EXPECT_TRUE(master.stopping_) << label;
      const SolveResult result = master.makeSolveResult(*c.model);
      EXPECT_EQ(result.proof, external) << label;
      EXPECT_EQ(result.error, !external) << label;
      EXPECT_EQ(reporter.count("Worker 1: The problem is infeasible."), external ? 1u : 0u)
          << label << "\n" << reporter.all();
      EXPECT_EQ(reporter.count(
                    "Worker 1: Search ended; its proof is unverified as a solution failed "
                    "verification."),
                external ? 0u : 1u)
          << label << "\n" << reporter.all();
      EXPECT_EQ(reporter.count("-\nThe problem is infeasible.\n"), external ? 1u : 0u)
          << label << "\n" << reporter.all();
      EXPECT_EQ(reporter.count("No solution found."), external ? 0u : 1u) << label;
    }
  }
  // The optimality tolerance makes no claim either once a worker's solution was refused.
  OrderedReporter reporter;
  Master master(&reporter, Parameters{});
  master.model_ = chain.get();
  master.workers_ = std::vector<WorkerSlot>(2);
  ToMasterMessage refused = ToMasterSolutionFound{0, violating(*chain), 2, 0};
  master.dispatch(refused);
  ToMasterMessage good = ToMasterSolutionFound{1, testing::chainSolution(*chain, 0, 3), 2, 0};
  master.dispatch(good);
  ToMasterMessage bound = ToMasterLowerBound{1, ObjectiveValue::single(7, true)};
  master.dispatch(bound);
  EXPECT_EQ(master.nbSolutions_, 1u) << reporter.all();
  EXPECT_FALSE(master.proved_) << reporter.all();
  EXPECT_EQ(reporter.count("optimal"), 0u) << reporter.all();
  const SolveResult result = master.makeSolveResult(*chain);
  EXPECT_TRUE(result.error);
  EXPECT_EQ(reporter.count("Objective value: 7\n"), 1u) << reporter.all();
}

}  // namespace
}  // namespace morvane::master
