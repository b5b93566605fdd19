#pragma once
// The coordinator of one solve (`solve`) or one root propagation (`propagate`) of an input model,
// on the caller's thread. It counts its workers, presolves under its deadline, starts one thread
// per worker while handling what has already arrived, then waits on its inbox, hands each message
// to its handler, writes progress lines, applies the limits and returns once every worker it
// started has finished. A master serves one solve or one propagation and is then destroyed.
//
// Only the master's thread calls the reporter. Other threads reach the master only through its
// inbox, except the Ctrl-C handler, which writes `deadline_` and the two Ctrl-C flags; those, the
// workers' stop flags and their counters are relaxed atomics: the master needs no more than an
// eventually visible value. The deadline is a plain time point read and written through
// `std::atomic_ref`, because presolve reads it through a pointer; the clock's maximum means no
// limit and its minimum a deadline ended by Ctrl-C.
//
// Stopping is one act, `stopAllWorkers`, done at most once per solve: running workers get their
// stop flag, slots not yet announced are marked so that their worker is stopped as it announces
// itself. Slots never move once created: each worker holds a pointer to its queue.
//
// Presolve, and the root propagation of `propagate`, watch the deadline, not the inbox: what must
// stop them (a Ctrl-C, a client's "stop", a client line that breaks the protocol) ends the
// deadline (`interrupt`) and queues its message, which the master handles once they have ended.
//
// The master's output may wait for a slow reader (a pipe nobody reads, the server's bounded
// queue). While a solve runs, the master is its thread's output waiter (base/output_wait.h): a
// wait wakes it periodically, and once the deadline has passed (the time limit, or a Ctrl-C that
// ended it) it stops the workers there and then; the lines wait for the reader, and the loop
// reports the limit and handles the abort once the output moves again. Time spent waiting for
// the reader after the stop is not the search's: the times the master reports leave it out, so
// the summary's duration is that of the search, not of the reader's absence.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/output_wait.h"
#include "engine/message_queue.h"
#include "engine/messages.h"
#include "master/cpu_cores.h"
#include "master/log_printer.h"
#include "master/propagate_result.h"
#include "master/reported_solutions.h"
#include "master/solve_result.h"
#include "master/worker_thread.h"
#include "model/objective_value.h"
#include "model/presolve/presolve.h"
#include "model/presolve/presolve_result.h"
#include "model/presolve/solution_checker.h"
#include "params/parameters.h"

namespace morvane {
class Reporter;
}  // namespace morvane

namespace morvane::master {

enum class WorkerState : uint8_t {
  NotStarted = 0,
  Running = 1,
  StoppedBeforeStart = 2,
  Destroying = 3,
  Finished = 4
};

struct WorkerSlot {
  std::thread thread;
  std::atomic<uint8_t>* stopFlag = nullptr;
  const worker::SearchStatistics* statistics = nullptr;
  worker::AllocatorList* allocators = nullptr;
  ToWorkerQueue queue;
  WorkerState state = WorkerState::NotStarted;
  uint64_t lastBranches = 0;
  uint64_t lastFails = 0;
  uint64_t lastLNSSteps = 0;
  uint64_t lastRestarts = 0;

  // Live slots receive the solutions, bounds and no-goods of the others.
  bool isLive() const {
    return state == WorkerState::NotStarted || state == WorkerState::Running ||
           state == WorkerState::StoppedBeforeStart;
  }
};

class Master : private OutputWait {
public:
  using Clock = std::chrono::steady_clock;

  Master(Reporter* reporter, const Parameters& parameters);
  ~Master();
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  // `parseTime`: seconds spent reading the model, negative when there is none to show.
  SolveResult solve(const model::Model& model, double parseTime);
  PropagateResult propagate(const model::Model& model);

  uint32_t determineNbWorkers();
  void checkWorkerParameters(uint32_t nbWorkers);
  void computeMemoryUsed();
  void mainLoop();
  // The next message to handle: the next of the batch taken, else the next of a new batch, the
  // whole inbox taken at once (waiting for it until `timeout`); nothing when none came or the
  // batch held nothing to handle. The client's messages wait in a lane of their own, one of them
  // handled after each batch: behind a backlog of a client's solutions, each check taking
  // milliseconds, the workers' messages (a worker's start, its end at its own limit) waited for
  // every check. See `takeBatch` and `takeFromBatch`.
  std::optional<ToMasterMessage> nextMessage(Clock::time_point timeout);
  void stopAllWorkers();
  // Sets one worker's stop flag (or marks it stopped before its start).
  void stopWorker(WorkerSlot& slot);
  void logProgress();
  void reportTimeLimit();
  SolveResult makeSolveResult(const model::Model& model);
  PropagateResult makePropagateResult(int32_t status, const model::Model& model,
                                      worker::DomainSnapshot* domains);

  // The message handlers (master_handlers.cpp), in the order of the message alternatives.
  void dispatch(ToMasterMessage& message);
  void onWorkerRunning(ToMasterWorkerRunning& message);
  void onWorkerDestroying(ToMasterWorkerDestroying& message);
  void onWorkerFinished(ToMasterWorkerFinished& message);
  void onSolutionFound(ToMasterSolutionFound& message);
  // Whether `solution` repeats one reported before, where the solve reports each solution once
  // (`reportsEachSolutionOnce_`); if not, it is remembered as reported.
  bool isReportedAgain(const Solution& solution);
  void onNoGoodFound(ToMasterNoGoodFound& message);
  void onProofFound(ToMasterProofFound& message);
  void onLowerBound(ToMasterLowerBound& message);
  void onAbort(ToMasterAbort& message);
  void onError(ToMasterError& message);
  void abort(const std::string& reason);
  void checkOptimalityTolerance();
  // Whether the best solution lies within the larger tolerance of `bound_` tightened by this
  // bound, at every level (true without a best or without levels): what "in tolerance" claims. A
  // worker's proof ends the search only then (an exhausted lexicographic cut that left levels
  // free proves the levels it restricted only, and a worker may have exhausted a cut made from
  // another best than the master's), and once the search has ended only such bounds are taken,
  // so that the claim holds against the printed bound. Lexicographic levels are bounded one by
  // one, and a bound on a later level (absent, say) may speak of solutions tied with the bound,
  // not with the best, on the levels before.
  bool keepsClaim(const ObjectiveValue& offered) const;
  void reportProvenLevels();
  void drainWorkerQueue(WorkerSlot& slot);

  // Ends the deadline, from any thread, as a first Ctrl-C does (and a client's "stop", or a
  // client line that breaks the protocol): presolve, a root propagation and the search stop at
  // once, and no time limit is reported. What asked for it follows in the inbox.
  void interrupt() {
    Clock::time_point none = Clock::time_point::max();
    interruptedAt_.compare_exchange_strong(none, Clock::now(), std::memory_order_relaxed);
    setDeadline(Clock::time_point::min());
  }
  // Handles, without waiting, the messages left when a solve's search has ended (or never ran)
  // or a propagation ends: the client's stops (their warning) and errors (reported, the command in
  // error), and in a solve the client's solutions; a propagation has nothing to do with a
  // solution. The Ctrl-C's abort is dropped: it only ended the deadline, as it does in presolve.
  void handleMessagesWithoutSearch(bool solutions);

  // The server's client's solutions that the reader had no room for. Until a solve's presolve
  // has ended the master handles none of the client's messages (a propagation never does), so
  // nothing gives room back, and during the search a "stop" or an error behind more solutions
  // than the room holds would wait for every check ahead of it once the checks cannot keep pace:
  // the reader reads on, and drops a "solution" that finds the room full (`Reader::start`). The
  // reader calls this for each one; the log says how many (`answerClient`,
  // `reportDroppedClientSolutions`).
  void dropClientSolution();
  // The solve is served: a client may send solutions while it runs (`reportsEachSolutionOnce_`).
  // Called before `solve`.
  void servesClient() { servesClient_ = true; }
  // What ends the client's input once the solve has ended: it returns once every line taken from
  // the input (a line being read, those read ahead into the input's buffer) is in the inbox, and
  // no further line is taken. The master then answers or counts every one of them before the
  // summary. Called before `solve`.
  void setClientInputEnd(std::function<void()> end) { endClientInput_ = std::move(end); }
  bool answersClient() const {
    return (clientInput_.load(std::memory_order_acquire) & kAnswersClient) != 0;
  }
  // From now on the master answers the client: the log says how many of its solutions were
  // dropped until then.
  void answerClient();
  // Logs how many of the client's solutions were dropped since the master answers the client
  // and the last such line, if any; at most one line each `kDropLinePeriod` but the last, before
  // the summary (`last`).
  void reportDroppedClientSolutions(bool last);
  // Whether the solve is ending: the workers are stopped (a limit, a "stop", an error, Ctrl-C, a
  // proof, the last worker's own end), the deadline has passed (the loop stops them after the
  // message in hand), or presolve ended without a search. The first call that finds it so fixes
  // the moment of the end (`endedAt_`).
  bool solveEnding();
  // Whether a client's solution read at `readAt` is still checked once the solve is ending: read
  // before the end, the master's thread busy for less than `kEndChecks` since it saw the end, and
  // the end not a proof. The others are counted unchecked: checking each one (a check can take
  // milliseconds on a large model) held the workers' end, a stop's warning and the summary back
  // for as long as the client had kept sending. The bound is the thread's own time, so that a
  // loaded machine, which holds the thread back, does not leave unchecked what a quick one checks;
  // `kEndChecksWall` caps it on the clock, so that a machine too loaded to give the thread its
  // quarter of a second does not hold the end back for it.
  bool checksAtTheEnd(Clock::time_point readAt) const;
  // The bound of one check of a client's solution: while the search runs, the deadline, which a
  // time limit, a "stop" and Ctrl-C end; once the solve is ending, the end's own bound. A check
  // in progress stops there rather than run to its end, which on a large model can take seconds.
  model::CheckLimit clientCheckLimit() const;
  // How long the master still checks, once a solve is ending, the client's solutions read before
  // the end, and how often the log may say how many were dropped.
  static constexpr std::chrono::milliseconds kEndChecks{250};
  static constexpr std::chrono::seconds kEndChecksWall{1};
  static constexpr std::chrono::seconds kDropLinePeriod{1};

  // Ctrl-C (ctrl_c.cpp). `handleCtrlC` runs on the Ctrl-C library's thread, not in the signal.
  void enableCtrlCHandler();
  bool handleCtrlC(int kind);
  void handlePendingCtrlC();

  Clock::time_point deadline() const {
    return std::atomic_ref<Clock::time_point>(const_cast<Clock::time_point&>(deadline_))
        .load(std::memory_order_relaxed);
  }
  void setDeadline(Clock::time_point t) {
    std::atomic_ref<Clock::time_point>(deadline_).store(t, std::memory_order_relaxed);
  }
  // Seconds since the start, less the time the master's output waited for its reader once the
  // search had been stopped.
  double elapsed() const;

  // Test seams. The presolver is presolve itself by default; the loader builds a worker's engine
  // from the presolve result (the conversion by default); the hook runs before each worker
  // thread is started and may throw to make the start fail.
  using Presolver = model::PresolveResult (*)(const model::Model&, const Parameters&, Reporter*,
                                              const model::Deadline*);
  Presolver presolver_ = model::presolve;
  ModelLoader loader_ = loadPresolvedModel;
  void (*beforeThreadStart_)(uint32_t workerId) = nullptr;

  const model::Model* model_ = nullptr;
  // Checks the solutions against `model_` on one working copy, made at the first check.
  std::optional<model::SolutionVerifier> verifier_;
  Parameters parameters_;
  Clock::time_point startTime_;
  Clock::time_point deadline_;
  Clock::duration logPeriod_;
  Clock::time_point nextLogTime_;
  model::PresolveResult presolveResult_;
  std::vector<WorkerSlot> workers_;
  MessageQueue<ToMasterMessage> inbox_;
  // Messages taken from the inbox and not yet handled, in order: the client's (those that hold
  // an input credit) in their own lane, the others in the batch.
  std::deque<ToMasterMessage> batch_;
  std::deque<ToMasterMessage> clientLane_;
  // The client's lane has its turn before the next batch is taken.
  bool clientTurn_ = false;
  std::function<void()> endClientInput_;
  uint32_t nbRunning_ = 0;
  bool proved_ = false;
  bool error_ = false;
  // The error texts reported so far, each reported once per solve.
  std::unordered_set<std::string> reportedErrors_;
  // A worker's solution failed verification: the engine and the checker disagree about the
  // model, so no proof of this solve is reported as optimality or infeasibility.
  bool verificationFailed_ = false;
  bool stopping_ = false;
  SolutionPtr bestSolution_;
  uint32_t nbSolutions_ = 0;
  // A model without objective, where more than one source can find the same solution: several
  // workers each enumerate on their own, a worker finds the warm start or a client's solution
  // again, and a client sends one twice. Each solution is an answer of its own, reported once:
  // those reported so far (`isReportedAgain`). A served solve keeps them from its start, even
  // on one worker and before the client sends anything: a client's solution may repeat any
  // answer reported before it, and only answers kept can tell. There, on one worker without warm
  // start, each is kept as its fingerprint (master/reported_solutions.h).
  bool reportsEachSolutionOnce_ = false;
  ReportedSolutions reportedSolutions_;
  bool servesClient_ = false;
  ObjectiveValue bound_ = ObjectiveValue::none(true);
  uint32_t nbProvenLevels_ = 0;
  uint64_t workersMemory_ = 0;
  uint64_t totalBranches_ = 0;
  uint64_t totalFails_ = 0;
  uint64_t totalLNSSteps_ = 0;
  uint64_t totalRestarts_ = 0;
  Reporter* reporter_;
  LogPrinter log_;
  int32_t ctrlCHandlerId_ = 0;
  // `kAnswersClient` once the master answers the client, with below it the count of its
  // solutions dropped and not yet reported: one word, so that no drop is counted after the count
  // was read.
  static constexpr uint64_t kAnswersClient = uint64_t(1) << 63;
  std::atomic<uint64_t> clientInput_{0};
  // The client's solutions left unchecked because the solve was ending; the log counts them.
  uint64_t uncheckedClientSolutions_ = 0;
  // When the last line saying how many client solutions were dropped was written.
  std::optional<Clock::time_point> lastDropLine_;
  // The first `interrupt` (a client's stop or protocol error, Ctrl-C); the clock's maximum until
  // then.
  std::atomic<Clock::time_point> interruptedAt_{Clock::time_point::max()};
  // The moment the solve's end came, once the master has seen it (`solveEnding`), the time its
  // thread had run then, and when its checks stop on the clock.
  std::optional<Clock::time_point> endedAt_;
  std::chrono::nanoseconds endSeenAfter_{0};
  Clock::time_point endChecksUntil_{};
  std::atomic<bool> ctrlCSeen_{false};
  std::atomic<bool> ctrlCPending_{false};
  const char* nbWorkersSource_ = "";
  // The physical cores this process may use: the default worker count and the banner's lines.
  CpuCores cpuCores_;
  // The master's estimate of its own records and of the input and presolved models
  // (`computeMemoryUsed`); the progress line and the summary add the answers kept
  // (`reportedSolutions_`) and the workers' allocators.
  uint64_t memoryUsed_ = 0;
  // The two gap tolerances, read once through their consistency getters before any worker runs:
  // a getter that throws must not do so while workers run.
  double relativeGapTolerance_ = 0;
  double absoluteGapTolerance_ = 0;

private:
  // The waits of the master's output for room (see the header's comment).
  void whileWaiting() override;
  void doneWaiting() override;
  // When the current wait for the reader began to count as the reader's delay (it counts from
  // the stop on), and the delays of the waits that have ended.
  std::optional<Clock::time_point> readerAwaySince_;
  Clock::duration readerDelay_{0};

  // Stops every worker still running and answers only their leaving messages (destructor).
  void windDownWorkers();
  // Reads the gap tolerances (may throw the getters' consistency error).
  void readTolerances();
  // The end of `propagate`: handles what the client sent meanwhile, then makes the result.
  PropagateResult endPropagation(int32_t status, const model::Model& model,
                                 worker::DomainSnapshot* domains);
  // The deadline (the time limit, a client's "stop" or protocol error, Ctrl-C) has ended presolve:
  // the model's warm start, which nothing has looked at yet, waits at the head of the client's
  // lane, to be answered with the client's solutions.
  void queueWarmStartForTheEnd(const model::Model& model);
  // Runs presolve on the model under the deadline.
  model::PresolveResult runPresolve(const model::Model& model);
  // Starts workers one by one (solve step 8); returns normally even when a start fails.
  void startWorkers(uint32_t nbWorkers);
  // Handles the messages already in the inbox when called, without waiting; stops early once the
  // deadline has passed, leaving the rest of the batch to the main loop. The client's messages
  // wait in their lane for the main loop: the workers start as soon as presolve has ended,
  // whatever the client sent meanwhile, and its solutions are answered as during the search.
  void handleQueuedMessages();
  // Takes the whole inbox, waiting until `timeout` for a first message: the client's messages
  // join the client's lane, the others make the batch, of whose workers' solutions only the best
  // are kept (`keepBestWorkerSolution`); the batch must be spent.
  void takeBatch(Clock::time_point timeout);
  // Appends what the inbox holds now to the batch (the client's messages to their lane), keeping
  // the best of the batch's workers' solutions.
  void takeInbox(Clock::time_point timeout);
  // The front of the batch, once the search is stopped skipping what its end no longer needs:
  // no-goods, which no stopping worker will use.
  std::optional<ToMasterMessage> takeFromBatch();
  // Sends a copy made by `make` to every live slot but `sender`'s (-1: every live slot).
  template <class Make>
  void passOn(int64_t sender, Make&& make);
};

}  // namespace morvane::master
