// The master with real worker threads: start-up, limits, failures in workers and in starting
// them, progress lines, Ctrl-C, and root propagation with its deadline watch. Workers whose search
// must last are given a loader that waits for their stop flag.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <backward.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "engine/model_building.h"
#include "engine/worker.h"
#include "master/ctrl_c.h"
#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

using testing::OrderedReporter;
using Clock = Master::Clock;

std::atomic<int> started{0};

void waitForStop() {
  while (worker::workerStopFlag()->load(std::memory_order_relaxed) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A load that lasts until the worker is stopped, as a long search would.
int loadUntilStopped(const model::PresolveResult&) {
  started.fetch_add(1);
  waitForStop();
  return 2;
}

// Worker 1 runs out of memory while loading; the others load until stopped.
int loadFailingInWorkerOne(const model::PresolveResult& presolve) {
  if (worker::thisWorker().workerId_ == 1) throw worker::mrv_bad_alloc("Out of memory in the test.");
  return loadUntilStopped(presolve);
}

// Counts the workers that find the warm start already in their queue, then converts.
std::atomic<int> sawWarmStart{0};
int loadCheckingWarmStart(const model::PresolveResult& presolve) {
  started.fetch_add(1);
  std::optional<ToWorkerMessage> first = worker::thisWorker().toWorkerQueue_->tryPop();
  if (first && std::holds_alternative<ToWorkerSolution>(*first)) sawWarmStart.fetch_add(1);
  return loadPresolvedModel(presolve);
}

void failStartOfWorkerTwo(uint32_t id) {
  if (id == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

Parameters solveParameters(uint32_t nbWorkers) {
  Parameters p;
  p.nbWorkers = nbWorkers;
  p.workerTemplate.searchType = SearchType::SetTimes;
  return p;
}

// Presolve that ignores the master's deadline, so that a deadline already passed meets the start
// (or, however slow the machine, a short time limit ends the search rather than presolve).
model::PresolveResult presolveWithoutDeadline(const model::Model& model, const Parameters& p,
                                              Reporter* reporter, const model::Deadline*) {
  static const model::Deadline none = model::NoDeadline;
  return model::presolve(model, p, reporter, &none);
}

void expectAllFinished(const Master& master, size_t upTo) {
  for (size_t i = 0; i < upTo; ++i) {
    EXPECT_EQ(master.workers_[i].state, WorkerState::Finished) << "worker " << i;
    EXPECT_FALSE(master.workers_[i].thread.joinable()) << "worker " << i;
  }
  EXPECT_EQ(master.nbRunning_, 0u);
}

TEST(MasterThreadsTest, WarmStartIsHandledBeforeTheFirstWorkerAndSolvedToOptimality) {
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, solveParameters(3));
  master.loader_ = loadCheckingWarmStart;
  sawWarmStart = 0;
  started = 0;
  SolveResult result = master.solve(*model, -1);
  // A proof handled while the workers are being started leaves the later ones unstarted.
  ASSERT_GE(started.load(), 1);
  EXPECT_EQ(sawWarmStart.load(), started.load()) << "every worker starts with the warm start queued";
  const long warm = reporter.indexOf("External solution 11 [Verified]");
  EXPECT_GE(warm, 0) << reporter.all();
  EXPECT_LT(reporter.indexOf("Starting search using 3 workers"), warm);
  ASSERT_NE(result.bestSolution, nullptr);
  EXPECT_EQ(result.bestSolution->objectiveValue().level(0), 7);
  EXPECT_TRUE(result.proof);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.nbWorkers, 3u);
  EXPECT_EQ(reporter.count("Objective value: 7 (optimal)"), 1u) << reporter.all();
  expectAllFinished(master, size_t(started.load()));
  for (size_t i = size_t(started.load()); i < 3; ++i) {
    EXPECT_EQ(master.workers_[i].state, WorkerState::StoppedBeforeStart);
  }
}

// Sends a solution that breaks the chain's precedence, as an engine that disagreed with the
// checker would, then converts and searches as usual once the master has taken it. A worker never
// sends a solution worse than its last, but this one bypasses the worker's own sending: had the
// search's 7 reached the master beside it, the master would have kept the better 5 of the two, as
// it keeps the best of what waits together (a loaded machine did that).
const model::Model* chainForRefusal = nullptr;
int loadAfterARefusedSolution(const model::PresolveResult& presolve) {
  worker::Worker& w = worker::thisWorker();
  w.masterQueue_->push(
      ToMasterSolutionFound{int32_t(w.workerId_), testing::chainSolution(*chainForRefusal, 0, 1), 3, 0});
  while (w.masterQueue_->size() > 0) std::this_thread::yield();
  return loadPresolvedModel(presolve);
}

// The search still finds 7 and proves it, but after a refused solution the run claims nothing.
TEST(MasterThreadsTest, AfterARefusedSolutionTheSearchEndClaimsNoOptimality) {
  auto model = testing::readModelText(testing::kChainModel);
  chainForRefusal = model.get();
  OrderedReporter reporter;
  Master master(&reporter, solveParameters(1));
  master.loader_ = loadAfterARefusedSolution;
  SolveResult result = master.solve(*model, -1);
  EXPECT_EQ(reporter.count("Ignoring solution 5 because it is not verified: Verification error. "
                           "Worker 0"),
            1u)
      << reporter.all();
  ASSERT_NE(result.bestSolution, nullptr) << reporter.all();
  EXPECT_EQ(result.bestSolution->objectiveValue().level(0), 7);
  EXPECT_TRUE(result.error);
  EXPECT_FALSE(result.proof);
  EXPECT_EQ(reporter.count("Worker 0: Search ended; its proof is unverified"), 1u)
      << reporter.all();
  EXPECT_EQ(reporter.count("optimal"), 0u) << reporter.all();
  EXPECT_EQ(reporter.count("Objective value: 7\n"), 1u) << reporter.all();
  expectAllFinished(master, 1);
}

// How many workers the limit lets start depends on the machine's speed (starting threads under
// ThreadSanitizer on a loaded machine can take longer than the limit): at least the first one
// starts, the workers start in order, and every one started has finished and been joined.
TEST(MasterThreadsTest, TimeLimitIsReportedOnceAndEveryStartedWorkerJoined) {
  auto model = testing::readModelText(testing::kChainModel);
  Parameters p = solveParameters(3);
  p.timeLimit = 0.3;
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.presolver_ = presolveWithoutDeadline;
  master.loader_ = loadUntilStopped;
  started = 0;
  SolveResult result = master.solve(*model, -1);
  EXPECT_EQ(reporter.count("Time limit reached (0.3 seconds)."), 1u) << reporter.all();
  EXPECT_GE(result.duration, 0.3);
  EXPECT_FALSE(result.error);
  EXPECT_FALSE(result.proof);
  ASSERT_EQ(master.workers_.size(), 3u);
  size_t startedThreads = 0;
  while (startedThreads < 3 && master.workers_[startedThreads].state == WorkerState::Finished) {
    ++startedThreads;
  }
  EXPECT_GE(startedThreads, 1u);
  EXPECT_GE(startedThreads, size_t(started.load())) << "a loader ran in a worker never joined";
  expectAllFinished(master, startedThreads);
  for (size_t i = startedThreads; i < 3; ++i) {
    EXPECT_EQ(master.workers_[i].state, WorkerState::StoppedBeforeStart) << "worker " << i;
    EXPECT_FALSE(master.workers_[i].thread.joinable()) << "worker " << i;
  }
}

// The client's solutions of the chain model that `sendClientSolutionsAndLeave` sends.
const model::Model* clientModel = nullptr;
constexpr int kClientSolutions = 20;

// A worker whose search ends at once, without a proof (as LNS without objective ends at its
// first step), just after a client sent solutions that do not improve the warm start's 11: they
// wait in the client's lane, one answered after each round of the worker's messages, most of
// them once the worker has left.
int sendClientSolutionsAndLeave(const model::PresolveResult&) {
  for (int i = 0; i < kClientSolutions; ++i) {
    ToMasterSolutionFound found{-1, testing::chainSolution(*clientModel, 0, 10), OriginExternal, 0};
    found.credit = std::make_shared<const ClientInput>(ClientInput{Clock::now()});
    worker::thisWorker().masterQueue_->push(std::move(found));
  }
  return 2;
}

// A reporter whose output, at the first answer to a client's solution once the last worker has
// left, waits `away` for a reader that is not there, as a server's full output waits for its
// client. Each answer before takes a moment, so that the worker leaves while most wait.
class ReaderAwayAtTheEnd : public OrderedReporter {
public:
  explicit ReaderAwayAtTheEnd(std::chrono::milliseconds away) : away_(away) {}
  void log(std::string_view text) override {
    OrderedReporter::log(text);
    if (waited || text.find("Ignoring external solution") == std::string_view::npos) return;
    if (!master->stopping_ || master->nbRunning_ != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    waited = true;
    OutputWaitReport report(currentOutputWait());
    for (const Clock::time_point back = Clock::now() + away_; Clock::now() < back;) {
      report.waiting();
      std::this_thread::sleep_for(kOutputWaitPeriod);
    }
  }

  const Master* master = nullptr;
  bool waited = false;

private:
  std::chrono::milliseconds away_;
};

// Was: the master left the output's waits out of the solve's time only while a worker ran, so a
// client that read nothing while the end answered its solutions, after the last worker had left,
// had its absence counted in the summary's duration (and, had the wait been longer, the end's
// second of checks on the clock spent on it).
TEST(MasterThreadsTest, WaitsForTheReaderAfterTheLastWorkerCountInNeitherTime) {
  constexpr auto kAway = std::chrono::milliseconds(1500);
  auto model = testing::readModelText(testing::kChainModel);
  clientModel = model.get();
  // A machine too busy to let the worker leave while the answers take their moments answers them
  // all first: such a run shows nothing, and is tried again.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ReaderAwayAtTheEnd reporter(kAway);
    Master master(&reporter, solveParameters(1));
    reporter.master = &master;
    master.loader_ = sendClientSolutionsAndLeave;
    const Clock::time_point start = Clock::now();
    SolveResult result = master.solve(*model, -1);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(reporter.count("Ignoring external solution 14"), size_t(kClientSolutions))
        << reporter.all();
    EXPECT_EQ(reporter.count("not checked"), 0u) << reporter.all();
    if (!reporter.waited) continue;
    EXPECT_LT(result.duration, wall - std::chrono::duration<double>(kAway).count() / 2)
        << "the summary counts the reader's absence";
    return;
  }
  ADD_FAILURE() << "no answer came after the last worker had left";
}

// A load that keeps the master's inbox from ever running dry until the worker is stopped.
int loadFloodingTheInbox(const model::PresolveResult&) {
  started.fetch_add(1);
  worker::Worker& w = worker::thisWorker();
  while (worker::workerStopFlag()->load(std::memory_order_relaxed) == 0) {
    w.masterQueue_->push(ToMasterLowerBound{w.workerId_, ObjectiveValue::single(0, true)});
  }
  return 2;
}

// Was never reported while workers sent faster than the master handled their messages.
TEST(MasterThreadsTest, TimeLimitIsReachedThoughTheInboxNeverRunsDry) {
  auto model = testing::readModelText(testing::kChainModel);
  Parameters p = solveParameters(2);
  p.timeLimit = 0.3;
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.loader_ = loadFloodingTheInbox;
  started = 0;
  SolveResult result = master.solve(*model, -1);
  EXPECT_EQ(reporter.count("Time limit reached (0.3 seconds)."), 1u) << reporter.all();
  EXPECT_FALSE(result.error);
  expectAllFinished(master, size_t(started.load()));
}

// The chain without its warm start: no solution, so no bound ends the search.
const char* const kBoundChainModel = R"({"name": "chain",
 "model": [{"func": "endBeforeStart", "args": [{"ref": 0}, {"ref": 1}]}],
 "refs": [{"func": "intervalVar", "args": [], "lengthMin": 3, "lengthMax": 3, "name": "a"},
          {"func": "intervalVar", "args": [], "lengthMin": 4, "lengthMax": 4, "name": "b"}],
 "objective": {"func": "minimize", "args": [{"func": "endOf", "args": [{"ref": 1}]}]}})";

// Counts the lower bounds the master handles and, while `refill` is on, answers each with a
// tighter one pushed into the master's inbox: however fast or slow the machine, the inbox is
// never empty. After `kRefillCap` bounds it stops, so that a master that drains until empty
// fails the test below instead of hanging it.
class InboxRefillingReporter : public OrderedReporter {
public:
  static constexpr int kRefillCap = 10000;
  void lowerBound(const ObjectiveValue& bound, double) override {
    ++boundsHandled;
    if (refill && boundsHandled < kRefillCap) {
      inbox->push(ToMasterLowerBound{0, ObjectiveValue::single(bound.level(0) + 1, true)});
    }
  }
  void log(std::string_view text) override {
    if (text.find("Lower bound") == std::string_view::npos) OrderedReporter::log(text);
  }
  MessageQueue<ToMasterMessage>* inbox = nullptr;
  bool refill = false;
  std::atomic<int> boundsHandled{0};
};

// Bounds handled by the master when it was about to start each worker.
InboxRefillingReporter* refillingReporter = nullptr;
std::atomic<int> boundsBeforeStart[2];
void recordBoundsBeforeStart(uint32_t id) {
  boundsBeforeStart[id] = refillingReporter->boundsHandled.load();
}

int loadAndLeave(const model::PresolveResult&) {
  started.fetch_add(1);
  return 2;
}

// Before starting a worker the master handles only what was queued, and stops at the deadline:
// neither a refilled inbox nor a long backlog keeps it from the next start or the time limit.
TEST(MasterThreadsTest, StartingWorkersHandlesOnlyTheBacklogAndStopsAtTheDeadline) {
  auto model = testing::readModelText(kBoundChainModel);
  struct Case {
    const char* label;
    bool refill;
    int backlog;
    double timeLimit;
    int bounds0, bounds1;  // handled before the start of worker 0 and of worker 1 (-1: none)
  } cases[] = {{"an inbox refilled at each bound, no time limit", true, 1, 1e6, 1, 2},
               {"a backlog of 1000 bounds, deadline passed", false, 1000, 0, 1, -1}};
  for (const Case& c : cases) {
    Parameters p = solveParameters(2);
    p.timeLimit = c.timeLimit;
    InboxRefillingReporter reporter;
    Master master(&reporter, p);
    reporter.inbox = &master.inbox_;
    reporter.refill = c.refill;
    refillingReporter = &reporter;
    master.presolver_ = presolveWithoutDeadline;
    master.loader_ = loadAndLeave;
    master.beforeThreadStart_ = recordBoundsBeforeStart;
    boundsBeforeStart[0] = boundsBeforeStart[1] = -1;
    started = 0;
    for (int i = 1; i <= c.backlog; ++i) {
      master.inbox_.push(ToMasterLowerBound{0, ObjectiveValue::single(i, true)});
    }
    master.solve(*model, -1);
    EXPECT_EQ(boundsBeforeStart[0].load(), c.bounds0) << c.label;
    EXPECT_EQ(boundsBeforeStart[1].load(), c.bounds1) << c.label;
    EXPECT_EQ(reporter.count("Time limit reached"), c.timeLimit == 0 ? 1u : 0u) << c.label;
    const size_t startedThreads = c.bounds1 < 0 ? 1 : 2;
    EXPECT_EQ(size_t(started.load()), startedThreads) << c.label;
    expectAllFinished(master, startedThreads);
    if (startedThreads == 1) {
      EXPECT_EQ(master.workers_[1].state, WorkerState::StoppedBeforeStart) << c.label;
    }
  }
}

TEST(MasterThreadsTest, AnExceptionInAWorkerIsAnErrorAndEveryWorkerStillLeaves) {
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, solveParameters(3));
  master.loader_ = loadFailingInWorkerOne;
  started = 0;
  SolveResult result = master.solve(*model, -1);
  EXPECT_EQ(reporter.count("error Out of memory in the test."), 1u) << reporter.all();
  EXPECT_TRUE(result.error);
  EXPECT_EQ(reporter.count("Total duration:"), 1u) << "the summary is written";
  expectAllFinished(master, 3);
}

TEST(MasterThreadsTest, AWorkerThatCannotStartStopsAndJoinsThoseStarted) {
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, solveParameters(4));
  master.loader_ = loadUntilStopped;
  master.beforeThreadStart_ = failStartOfWorkerTwo;
  started = 0;
  SolveResult result = master.solve(*model, -1);
  EXPECT_EQ(reporter.count("error Cannot start worker 2: "), 1u) << reporter.all();
  EXPECT_TRUE(result.error);
  EXPECT_EQ(started.load(), 2);
  expectAllFinished(master, 2);
  EXPECT_EQ(master.workers_[2].state, WorkerState::StoppedBeforeStart);
  EXPECT_EQ(master.workers_[3].state, WorkerState::StoppedBeforeStart);
}

// In a child process under an address-space limit with room for a thread's stack but not for a
// worker's reserved blocks: exits 0 when the solve ended in one error starting with `error`,
// with no worker loaded and every slot finished. Unused in the sanitizer builds, which skip the
// test that calls it.
[[noreturn, maybe_unused]] void solveWithoutRoom(const model::Model& model, uint32_t nbWorkers,
                                   const char* error) {
  std::ifstream status("/proc/self/status");
  std::string key;
  uint64_t vmSizeKb = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> vmSizeKb;
      break;
    }
  }
  const rlim_t limit = (vmSizeKb + 256 * 1024) * 1024;
  rlimit r{limit, limit};
  setrlimit(RLIMIT_AS, &r);
  OrderedReporter reporter;
  Master master(&reporter, solveParameters(nbWorkers));
  master.loader_ = loadUntilStopped;
  SolveResult result = master.solve(model, -1);
  bool ok = result.error && reporter.count("error ") == 1 && reporter.count(error) == 1 &&
            started.load() == 0 && master.nbRunning_ == 0;
  for (const WorkerSlot& slot : master.workers_) ok = ok && slot.state == WorkerState::Finished;
  if (!ok) fprintf(stderr, "unexpected: %s\n", reporter.all().c_str());
  fflush(stderr);
  _exit(ok ? 0 : 1);
}

TEST(MasterThreadsTest, WorkersThatCannotBeBuiltOrHeldEndTheSolveInAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto model = testing::readModelText(testing::kChainModel);
  // The worker fails to build: it still sends its leaving messages, so the solve ends.
  EXPECT_EXIT(solveWithoutRoom(*model, 1, "error "), ::testing::ExitedWithCode(0), "");
  // The slots of 4294967295 workers cannot be allocated: an error, not an escaping exception.
  EXPECT_EXIT(solveWithoutRoom(*model, 4294967295u, "error Cannot create 4294967295 workers: "),
              ::testing::ExitedWithCode(0), "");
#endif
}

TEST(MasterThreadsTest, AStopDuringTheStartLetsThatWorkerStartAndNoLaterOne) {
  auto model = testing::readModelText(testing::kChainModel);
  struct Case {
    const char* label;
    double timeLimit;
    bool proofFirst;
  } cases[] = {{"proof handled before worker 0", 1e6, true},
               {"deadline passed at worker 0", 0, false}};
  for (const Case& c : cases) {
    Parameters p = solveParameters(4);
    p.timeLimit = c.timeLimit;
    OrderedReporter reporter;
    Master master(&reporter, p);
    master.presolver_ = presolveWithoutDeadline;
    master.loader_ = loadUntilStopped;
    started = 0;
    if (c.proofFirst) master.inbox_.push(ToMasterProofFound{3, ObjectiveValue::none(true)});
    SolveResult result = master.solve(*model, -1);
    EXPECT_EQ(started.load(), 1) << c.label;
    EXPECT_EQ(reporter.count("Time limit reached"), c.proofFirst ? 0u : 1u) << c.label;
    expectAllFinished(master, 1);
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(master.workers_[i].state, WorkerState::StoppedBeforeStart) << c.label << i;
    }
    EXPECT_EQ(result.proof, c.proofFirst) << c.label;
  }
}

std::atomic<uint32_t> seeds[4];
int loadRecordingTheSeed(const model::PresolveResult&) {
  const worker::Worker& w = worker::thisWorker();
  seeds[w.workerId_] = w.params_.randomSeed;
  return 2;
}

TEST(MasterThreadsTest, EachWorkerRunsWithItsOverrideElseTheTemplate) {
  auto model = testing::readModelText(testing::kChainModel);
  Parameters p = solveParameters(4);
  p.workerTemplate.randomSeed = 7;
  p.workerOverrides.assign(2, p.workerTemplate);
  p.workerOverrides[0].randomSeed = 100;
  p.workerOverrides[1].randomSeed = 101;
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.loader_ = loadRecordingTheSeed;
  master.solve(*model, -1);
  EXPECT_EQ(seeds[0].load(), 100u);
  EXPECT_EQ(seeds[1].load(), 101u);
  EXPECT_EQ(seeds[2].load(), 7u);
  EXPECT_EQ(seeds[3].load(), 7u);
}

// A reporter whose warnings fail, as a closed output would.
class FailingWarnings : public OrderedReporter {
public:
  void warning(std::string_view) override { throw std::runtime_error("The output is closed."); }
};

TEST(MasterThreadsTest, ASolveLeftByAnExceptionStillStopsAndJoinsItsWorkers) {
  auto model = testing::readModelText(testing::kChainModel);
  FailingWarnings reporter;
  started = 0;
  {
    Master master(&reporter, solveParameters(2));
    master.loader_ = loadUntilStopped;
    std::thread aborter([&] {
      while (started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      master.inbox_.push(ToMasterAbort{"test"});
    });
    EXPECT_THROW(master.solve(*model, -1), std::runtime_error);
    aborter.join();
    EXPECT_EQ(master.nbRunning_, 2u);
  }  // the destructor stops the workers and answers their leaving messages before joining
  EXPECT_EQ(started.load(), 2);
}

// A reporter that counts the progress lines as they are written, for a thread that waits for them.
class ProgressCounting : public OrderedReporter {
public:
  void log(std::string_view text) override {
    OrderedReporter::log(text);
    if (text.find("Br ") != std::string_view::npos) progressLines.fetch_add(1);
  }
  std::atomic<int> progressLines{0};
};

// The worker leaves once the two lines are written, while the loop waits for the line at 10:00:
// the 49 s left before it are far more than the leaving message needs on any machine.
TEST(MasterThreadsTest, ProgressLinesCatchUpByAtMostOnePeriod) {
  Parameters p;
  p.logPeriod = 100;
  p.logLevel = 2;
  ProgressCounting reporter;
  Master master(&reporter, p);
  // A loop that first looks at the clock 551 seconds after the start.
  master.startTime_ = Clock::now() - std::chrono::seconds(551);
  master.nextLogTime_ = master.startTime_ + std::chrono::seconds(100);
  master.workers_ = std::vector<WorkerSlot>(1);
  master.nbRunning_ = 1;
  std::thread finisher([&] {
    // Not forever: a loop that writes fewer lines fails the test below rather than hanging it.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
    while (reporter.progressLines.load() < 2 && Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    master.inbox_.push(ToMasterWorkerFinished{0});
  });
  master.mainLoop();
  finisher.join();
  std::vector<std::string> lines;
  for (const std::string& c : reporter.calls) {
    if (c.find("Br ") != std::string::npos) lines.push_back(c);
  }
  ASSERT_EQ(lines.size(), 2u) << reporter.all();
  EXPECT_EQ(lines[0].rfind("log    01:40 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("log    08:20 ", 0), 0u) << lines[1];
  EXPECT_EQ(master.nextLogTime_ - master.startTime_, std::chrono::seconds(600));
}

TEST(CtrlCThreadsTest, HandlersAreCalledNewestFirstAndIdsAreNeverReused) {
  std::vector<int> calls;
  const int32_t older = CtrlCLibrary::setCtrlCHandler([&](CtrlCLibrary::CtrlSignal) {
    calls.push_back(1);
    return false;
  });
  const int32_t newer = CtrlCLibrary::setCtrlCHandler([&](CtrlCLibrary::CtrlSignal) {
    calls.push_back(2);
    return true;
  });
  ASSERT_NE(older, 0);
  EXPECT_EQ(newer, older + 1);
  EXPECT_TRUE(CtrlCLibrary::dispatchSignal(CtrlCLibrary::CtrlC));
  EXPECT_EQ(calls, std::vector<int>{2});
  CtrlCLibrary::resetCtrlCHandler(newer);
  EXPECT_FALSE(CtrlCLibrary::dispatchSignal(CtrlCLibrary::CtrlC));
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  struct sigaction action {};
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, &CtrlCLibrary::sigintHandler);
  CtrlCLibrary::resetCtrlCHandler(older);
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL) << "no handler left: the default action is back";
  const int32_t again = CtrlCLibrary::setCtrlCHandler([](CtrlCLibrary::CtrlSignal) { return true; });
  EXPECT_EQ(again, older + 2);
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, &CtrlCLibrary::sigintHandler);
  CtrlCLibrary::resetCtrlCHandler(again);
}

TEST(CtrlCThreadsTest, SigintDuringTheSearchStopsEveryWorkerAndEndsWithTheSummary) {
  auto model = testing::readModelText(testing::kChainModel);
  // No time limit: however long the workers take to start, Ctrl-C is what ends the solve.
  Parameters p = solveParameters(2);
  p.warningLevel = 2;
  OrderedReporter reporter;
  Master master(&reporter, p);
  master.enableCtrlCHandler();
  ASSERT_NE(master.ctrlCHandlerId_, 0);
  master.loader_ = loadUntilStopped;
  started = 0;
  std::thread interrupter([] {
    while (started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(getpid(), SIGINT);
  });
  SolveResult result = master.solve(*model, -1);
  interrupter.join();
  EXPECT_EQ(reporter.count("warning Abort requested (Ctrl-C)"), 1u) << reporter.all();
  EXPECT_EQ(reporter.count("Time limit reached"), 0u);
  EXPECT_EQ(reporter.count("Total duration:"), 1u);
  EXPECT_FALSE(result.error);
  expectAllFinished(master, 2);
}

// The second interrupt ends the process with 130, as a shell expects of an interrupted program,
// and without a crash report: it used to abort, and the program's crash handler printed a stack
// trace for the SIGABRT.
TEST(CtrlCThreadsTest, ASecondSigintEndsTheProcessAtOnceWithoutACrashReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        backward::SignalHandling crashHandler;  // as the program installs it
        OrderedReporter reporter;
        Master master(&reporter, Parameters());
        master.enableCtrlCHandler();
        raise(SIGINT);
        raise(SIGINT);
        // Not reached: the second interrupt ends the process even before the first is handled.
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      ::testing::ExitedWithCode(130), ::testing::Not(::testing::HasSubstr("Stack trace")));
  // Also from the handler, when the second interrupt reaches it after the first was handled.
  EXPECT_EXIT(
      {
        backward::SignalHandling crashHandler;
        OrderedReporter reporter;
        Master master(&reporter, Parameters());
        master.handleCtrlC(CtrlCLibrary::CtrlC);
        master.handleCtrlC(CtrlCLibrary::CtrlC);
      },
      ::testing::ExitedWithCode(130), ::testing::Not(::testing::HasSubstr("Stack trace")));
}

TEST(CtrlCThreadsTest, ABusyInboxLeavesTheAbortPendingForTheMaster) {
  Parameters p;
  p.warningLevel = 1;
  OrderedReporter reporter;
  Master master(&reporter, p);
  {
    std::lock_guard<std::mutex> busy(master.inbox_.mutex());
    std::thread handler([&] { master.handleCtrlC(CtrlCLibrary::CtrlC); });
    handler.join();
  }
  EXPECT_TRUE(master.ctrlCPending_.load());
  EXPECT_TRUE(master.ctrlCSeen_.load());
  EXPECT_EQ(master.deadline(), Clock::time_point::min());
  EXPECT_FALSE(master.inbox_.pop(Clock::time_point::min()).has_value());
  master.handlePendingCtrlC();
  EXPECT_EQ(reporter.calls, std::vector<std::string>{"warning Abort requested (Ctrl-C)"});
  EXPECT_FALSE(master.ctrlCPending_.load());
  master.handlePendingCtrlC();
  EXPECT_EQ(reporter.calls.size(), 1u);
}

// Threads of this process named `name`.
int threadsNamed(const std::string& name) {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string text;
      std::getline(comm, text);
      n += text == name;
    }
    closedir(d);
  }
  return n;
}

std::atomic<int> watchesWhileLoading{0};
int loadCountingWatches(const model::PresolveResult& presolve) {
  watchesWhileLoading = threadsNamed("deadline-watch");
  return loadPresolvedModel(presolve);
}

// Loads, takes a Ctrl-C as the Ctrl-C thread would when `interruptedMaster` is set, then waits (a
// minute at most, a guard against a flag never raised) until the engine's stop flag is raised:
// root propagation then meets the stop.
Master* interruptedMaster = nullptr;
std::atomic<uint8_t>* propagationStopFlag = nullptr;
std::atomic<bool> stopSeenWhileLoaded{false};
int loadThenWaitForTheStop(const model::PresolveResult& presolve) {
  const int loaded = loadPresolvedModel(presolve);
  propagationStopFlag = worker::workerStopFlag();
  if (interruptedMaster != nullptr) interruptedMaster->handleCtrlC(CtrlCLibrary::CtrlC);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (propagationStopFlag->load(std::memory_order_relaxed) == 0 &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopSeenWhileLoaded = propagationStopFlag->load(std::memory_order_relaxed) != 0;
  return loaded;
}

model::PresolveResult infeasibleAtPresolve(const model::Model&, const Parameters&, Reporter*,
                                         const model::Deadline*) {
  model::PresolveResult result;
  result.status_ = PresolveStatus::Infeasible;
  return result;
}

// The deadline is watched with or without a time limit: a Ctrl-C or a client's "stop" may end it.
TEST(PropagateThreadsTest, DomainsComeBackAndTheDeadlineIsWatchedWithOrWithoutALimit) {
  auto model = testing::readModelText(testing::kChainModel);
  for (double timeLimit : {std::numeric_limits<double>::infinity(), 100.0}) {
    Parameters p;
    p.timeLimit = timeLimit;
    OrderedReporter reporter;
    Master master(&reporter, p);
    master.loader_ = loadCountingWatches;
    PropagateResult result = master.propagate(*model);
    EXPECT_EQ(watchesWhileLoading.load(), 1) << timeLimit;
    EXPECT_EQ(threadsNamed("deadline-watch"), 0) << "joined";
    ASSERT_EQ(result.status, 0);
    ASSERT_NE(result.domains, nullptr);
    EXPECT_GT(result.memoryUsed, 0u);
    EXPECT_EQ(result.nbIntervalVars, 2u);
    // b follows a: its start is at least a's length.
    for (uint32_t j = 0; j < 2; ++j) {
      const worker::IntervalDomainEntry& e = result.domains->intervalEntry(j);
      EXPECT_EQ(e.startMin, e.lengthMin == 4 ? 3 : 0) << "interval of length " << e.lengthMin;
    }
  }
}

// The time limit, or a Ctrl-C without one (was: the stop timer waited for the deadline it started
// with, and a propagation without a time limit had none, so the Ctrl-C was not seen until the
// fixpoint), stops root propagation: status 2, no domains and, for the Ctrl-C, no warning.
TEST(PropagateThreadsTest, DeadlineOrCtrlCInRootPropagationGivesStatusTwoAndClearsTheStopFlag) {
  auto model = testing::readModelText(testing::kChainModel);
  for (const bool ctrlC : {false, true}) {
    SCOPED_TRACE(ctrlC ? "Ctrl-C without a time limit" : "time limit");
    Parameters p;
    p.timeLimit = ctrlC ? std::numeric_limits<double>::infinity() : 0.1;
    p.warningLevel = 2;
    OrderedReporter reporter;
    Master master(&reporter, p);
    // However slow presolve is, the stop meets root propagation.
    master.presolver_ = presolveWithoutDeadline;
    master.loader_ = loadThenWaitForTheStop;
    interruptedMaster = ctrlC ? &master : nullptr;
    propagationStopFlag = nullptr;
    PropagateResult result = master.propagate(*model);
    EXPECT_TRUE(stopSeenWhileLoaded.load());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.domains, nullptr);
    EXPECT_EQ(reporter.count("Abort requested"), 0u) << reporter.all();
    // The worker's storage outlives it: the flag the watch raised was cleared before the teardown.
    ASSERT_NE(propagationStopFlag, nullptr);
    EXPECT_EQ(propagationStopFlag->load(), 0);
  }
  interruptedMaster = nullptr;
}

TEST(PropagateThreadsTest, InfeasibleInPresolveBuildsNoEngine) {
  auto model = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  Master master(&reporter, Parameters());
  master.presolver_ = infeasibleAtPresolve;
  PropagateResult result = master.propagate(*model);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.memoryUsed, 0u);
  EXPECT_EQ(result.domains, nullptr);
  EXPECT_EQ(result.nbIntervalVars, 2u);
}

}  // namespace
}  // namespace morvane::master
