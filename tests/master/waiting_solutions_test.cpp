// The messages the master takes from its inbox at once: of the workers' solutions among them only
// the best is handled, in the place of the first; once the search is stopped no-goods are dropped
// too. A worker that found solutions faster than the master verified and logged them held the end
// of a solve for seconds past its time limit, with every waiting solution in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"
#include "master/waiting_solutions.h"

namespace morvane::master {
namespace {

using testing::OrderedReporter;
using Clock = Master::Clock;
constexpr double kWaitingAbsent = std::numeric_limits<double>::quiet_NaN();
constexpr size_t kToWorkerSolution = 0, kToWorkerBound = 1, kToWorkerNoGood = 2;

// A message written as a word: "s<worker>" or "e" (external) with the levels after ':'
// ("s0:9", "s1:5,absent", "s2:" without objective), "b" a bound, "n" a no-good, "f" a worker
// finished.
ToMasterMessage waitingMessage(const std::string& word, bool minimize) {
  if (word == "b") return ToMasterLowerBound{0, ObjectiveValue::single(1, minimize)};
  if (word == "n") return ToMasterNoGoodFound{0, makeNoGood(0)};
  if (word == "f") return ToMasterWorkerFinished{0};
  const size_t colon = word.find(':');
  std::vector<double> levels;
  for (size_t at = colon + 1; at < word.size();) {
    size_t end = word.find(',', at);
    if (end == std::string::npos) end = word.size();
    const std::string level = word.substr(at, end - at);
    levels.push_back(level == "absent" ? kWaitingAbsent : std::stod(level));
    at = end + 1;
  }
  const int32_t worker = word[0] == 'e' ? -1 : std::stoi(word.substr(1, colon - 1));
  return ToMasterSolutionFound{worker, testing::objectiveOnly(levels, minimize), 0, 0};
}

// The message back as its word (levels as whole numbers).
std::string waitingWord(const ToMasterMessage& message) {
  if (std::holds_alternative<ToMasterLowerBound>(message)) return "b";
  if (std::holds_alternative<ToMasterNoGoodFound>(message)) return "n";
  if (std::holds_alternative<ToMasterWorkerFinished>(message)) return "f";
  const auto& s = std::get<ToMasterSolutionFound>(message);
  std::string word = s.workerId < 0 ? "e:" : "s" + std::to_string(s.workerId) + ":";
  const ObjectiveValue& v = s.solution->objectiveValue();
  for (uint32_t i = 0; i < v.count(); ++i) {
    if (i > 0) word += ",";
    word += std::isnan(v.level(i)) ? "absent" : std::to_string(int(v.level(i)));
  }
  return word;
}

TEST(WaitingSolutionsTest, OnlyTheBestWorkerSolutionOfARunIsKeptInPlaceOfTheFirst) {
  struct Case {
    const char* label;
    bool minimize;
    std::vector<std::string> batch, kept;
  } cases[] = {
      {"the best moves forward; bounds and external solutions stay", true,
       {"s0:9", "b", "s1:7", "e:5", "s0:8"}, {"s1:7", "b", "e:5", "s0:8"}},
      {"never ahead of an external solution: was [s0:8, e:9]", true, {"s0:11", "e:9", "s1:8"},
       {"s0:11", "e:9", "s1:8"}},
      {"each run keeps its best", true, {"s0:9", "s1:7", "e:5", "s0:6", "s1:4", "e:2"},
       {"s1:7", "e:5", "s1:4", "e:2"}},
      {"maximised", false, {"s0:3", "s0:5", "n", "s1:4"}, {"s0:5", "n"}},
      {"the first of equals stands", true, {"s0:5", "s1:5"}, {"s0:5"}},
      {"an absent level is the worst", true, {"s0:5,absent", "s1:5,7", "s2:5,8"}, {"s1:5,7"}},
      {"without objective every one: was the latest alone", true, {"s0:", "n", "s1:", "s2:", "s1:"},
       {"s0:", "n", "s1:", "s2:", "s1:"}},
      {"one worker solution: nothing to drop", true, {"n", "s0:4", "f"}, {"n", "s0:4", "f"}},
      {"external solutions are each answered", true, {"e:5", "e:3", "s0:9"}, {"e:5", "e:3", "s0:9"}},
  };
  for (const Case& c : cases) {
    std::deque<ToMasterMessage> batch;
    for (const std::string& word : c.batch) batch.push_back(waitingMessage(word, c.minimize));
    keepBestWorkerSolution(batch);
    std::vector<std::string> kept;
    for (const ToMasterMessage& m : batch) kept.push_back(waitingWord(m));
    EXPECT_EQ(kept, c.kept) << c.label;
  }
}

// A master over the chain model (minimised, optimum 7) with slots 0 and 1 announced and slot 2
// not yet started, fed through its inbox and handling what it holds as the main loop does.
struct WaitingMaster {
  std::unique_ptr<model::Model> chain = testing::readModelText(testing::kChainModel);
  OrderedReporter reporter;
  std::optional<Master> master;
  std::atomic<uint8_t> flags[2]{};
  worker::SearchStatistics statistics[2];
  worker::AllocatorList allocators[2];

  explicit WaitingMaster(uint32_t solutionLimit = 1000) {
    Parameters p;
    p.solutionLimit = solutionLimit;
    master.emplace(&reporter, p);
    master->model_ = chain.get();
    master->workers_ = std::vector<WorkerSlot>(3);
    for (uint32_t i = 0; i < 2; ++i) {
      ToMasterMessage running = ToMasterWorkerRunning{i, &flags[i], &statistics[i], &allocators[i]};
      master->dispatch(running);
    }
  }
  // A solution of worker `w` (-1: external) with b starting at `bStart` (objective bStart + 4).
  void solution(int32_t w, int32_t bStart) {
    master->inbox_.push(ToMasterSolutionFound{w, testing::chainSolution(*chain, 0, bStart), 0, 0});
  }
  void handleAll() {
    while (std::optional<ToMasterMessage> m = master->nextMessage(Clock::time_point::min())) {
      master->dispatch(*m);
    }
  }
  std::vector<size_t> queued(uint32_t slot) { return testing::takeKinds(master->workers_[slot]); }
};

TEST(WaitingSolutionsTest, TheBestWaitingSolutionIsVerifiedReportedAndPassedOnOnce) {
  WaitingMaster w;
  w.solution(0, 7);
  w.master->inbox_.push(ToMasterNoGoodFound{0, makeNoGood(1)});
  w.solution(1, 4);
  w.solution(-1, 5);
  w.solution(0, 6);
  w.handleAll();
  const Master& m = *w.master;
  EXPECT_EQ(m.nbSolutions_, 1u);
  EXPECT_EQ(m.bestSolution_->objectiveValue().level(0), 8);
  EXPECT_EQ(w.reporter.count("Solution 8 [Verified] Worker 1"), 1u) << w.reporter.all();
  EXPECT_EQ(std::count(w.reporter.calls.begin(), w.reporter.calls.end(), "solution"), 1)
      << w.reporter.all();
  // The external solution is judged against the worker's better one, which arrived before it.
  EXPECT_EQ(w.reporter.count("Ignoring external solution 9 (does not improve the best solution)."),
            1u)
      << w.reporter.all();
  EXPECT_EQ(w.queued(0), (std::vector<size_t>{kToWorkerSolution}));
  EXPECT_EQ(w.queued(1), (std::vector<size_t>{kToWorkerNoGood}));
  EXPECT_EQ(w.queued(2), (std::vector<size_t>{kToWorkerSolution, kToWorkerNoGood}));
}

// A client's solution is judged against what arrived before it only: with [worker 11, client 9,
// worker 8] the worker's 8 was handled first and the client's 9 answered "does not improve".
TEST(WaitingSolutionsTest, AClientSolutionIsJudgedAgainstWhatCameBeforeIt) {
  WaitingMaster w;
  w.solution(0, 7);
  w.solution(-1, 5);
  w.solution(1, 4);
  w.handleAll();
  EXPECT_EQ(w.master->nbSolutions_, 3u);
  EXPECT_EQ(w.master->bestSolution_->objectiveValue().level(0), 8);
  EXPECT_EQ(w.reporter.count("does not improve"), 0u) << w.reporter.all();
  for (const char* line : {"Solution 11 [Verified] Worker 0", "External solution 9 [Verified]",
                           "Solution 8 [Verified] Worker 1"}) {
    EXPECT_EQ(w.reporter.count(line), 1u) << line << "\n" << w.reporter.all();
  }
}

// The client's messages wait in a lane of their own, one handled after each round of the
// workers': behind a backlog of the client's solutions, each check taking milliseconds, a
// worker's messages (its start, its end at its own limit) waited for every check, tens of seconds.
TEST(WaitingSolutionsTest, TheClientsMessagesTakeTurnsWithTheWorkers) {
  WaitingMaster w;
  Master& m = *w.master;
  const auto client = [&] {
    ToMasterSolutionFound s{-1, testing::chainSolution(*w.chain, 0, 9), OriginExternal, 0};
    s.credit = std::make_shared<const ClientInput>(ClientInput{Clock::now()});
    m.inbox_.push(std::move(s));
  };
  const auto bound = [&] { m.inbox_.push(ToMasterLowerBound{0, ObjectiveValue::single(1, true)}); };
  const auto next = [&] {
    std::optional<ToMasterMessage> message = m.nextMessage(Clock::time_point::min());
    if (!message) return std::string("none");
    return std::string(std::holds_alternative<ToMasterLowerBound>(*message) ? "bound" : "client");
  };
  client();
  client();
  client();
  bound();
  std::vector<std::string> order{next()};
  bound();
  for (int i = 0; i < 5; ++i) order.push_back(next());
  EXPECT_EQ(order, (std::vector<std::string>{"bound", "client", "bound", "client", "client",
                                             "none"}));
}

TEST(WaitingSolutionsTest, ASolutionLimitCountsTheSolutionsReported) {
  WaitingMaster w(2);
  w.solution(0, 9);
  w.solution(1, 8);
  w.handleAll();
  w.solution(1, 5);
  w.solution(0, 4);
  w.handleAll();
  EXPECT_EQ(w.master->nbSolutions_, 2u);
  EXPECT_EQ(w.master->bestSolution_->objectiveValue().level(0), 8);
  EXPECT_EQ(w.reporter.count("Solution limit reached (2)."), 1u) << w.reporter.all();
  EXPECT_EQ(w.flags[0].load() + w.flags[1].load(), 2);
}

// Once the search is stopped: the best waiting solution is still reported, no-goods are dropped,
// bounds and the workers' leaving messages are handled as ever.
TEST(WaitingSolutionsTest, AfterTheStopOnlyWhatTheEndNeedsIsHandled) {
  WaitingMaster w;
  w.master->stopAllWorkers();
  w.master->nbRunning_ = 2;
  w.master->inbox_.push(ToMasterNoGoodFound{0, makeNoGood(1)});
  w.solution(0, 9);
  w.master->inbox_.push(ToMasterLowerBound{0, ObjectiveValue::single(5, true)});
  w.solution(1, 6);
  w.master->inbox_.push(ToMasterWorkerDestroying{0, 0, 0, 0, 0, 0});
  w.master->inbox_.push(ToMasterNoGoodFound{1, makeNoGood(1)});
  w.master->inbox_.push(ToMasterWorkerFinished{0});
  w.handleAll();
  const Master& m = *w.master;
  EXPECT_EQ(m.nbSolutions_, 1u);
  EXPECT_EQ(m.bestSolution_->objectiveValue().level(0), 10);
  EXPECT_EQ(w.reporter.count("Lower bound 5 Worker 0"), 1u) << w.reporter.all();
  EXPECT_EQ(m.workers_[0].state, WorkerState::Finished);
  EXPECT_EQ(m.nbRunning_, 1u);
  EXPECT_TRUE(w.queued(0).empty()) << "drained when it finished";
  EXPECT_EQ(w.queued(1), (std::vector<size_t>{kToWorkerBound})) << "not its own solution";
  EXPECT_EQ(w.queued(2), (std::vector<size_t>{kToWorkerSolution, kToWorkerBound}));
  w.master->nbRunning_ = 0;  // no worker thread to wait for
}

}  // namespace
}  // namespace morvane::master
