#include "master/master.h"

#include <cpuinfo.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/deadline_watch.h"
#include "base/reporter.h"
#include "base/thread_time.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "master/ctrl_c.h"
#include "master/waiting_solutions.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "search/search_worker.h"
#include "translate/presolve_root_propagation.h"

namespace morvane::master {

namespace {

using Clock = Master::Clock;

// A LogPeriod above this many seconds (a century) is printed every 2^62 - 1 nanoseconds.
constexpr double kLongestLogPeriod = 3.1536e9;

// `t` + `d` (d >= 0), the clock's maximum when the sum does not fit. The test subtracts from the
// maximum: `max - t` would overflow for a time before the clock's epoch (a steady clock counts
// from boot, so a start moved back by minutes can be one).
Clock::time_point addSaturating(Clock::time_point t, Clock::duration d) {
  if (t >= Clock::time_point::max() - d) return Clock::time_point::max();
  return t + d;
}

// `start` + `seconds`; any value at or beyond what the clock can hold (infinity, NaN included)
// is no limit at all rather than a wrapped, past deadline.
Clock::time_point deadlineAfter(Clock::time_point start, double seconds) {
  const double nanoseconds = seconds * 1e9;
  const double room = double((Clock::time_point::max() - start).count());
  if (!(std::fabs(nanoseconds) < room)) return Clock::time_point::max();
  return start + Clock::duration(int64_t(nanoseconds));
}

}  // namespace

Master::Master(Reporter* reporter, const Parameters& parameters)
    : parameters_(parameters), reporter_(reporter), log_(reporter, parameters_) {
  cpuinfo_initialize();
  cpuCores_ = machineCpuCores();
  const double period = parameters_.logPeriod;
  logPeriod_ = period <= kLongestLogPeriod ? Clock::duration(int64_t(period * 1e9))
                                           : Clock::duration((int64_t(1) << 62) - 1);
  startTime_ = Clock::now();
  deadline_ = deadlineAfter(startTime_, parameters_.timeLimit);
  nextLogTime_ = parameters_.logLevel <= 1 ? Clock::time_point::max()
                                           : addSaturating(startTime_, logPeriod_);
  presolveResult_.status_ = PresolveStatus::Error;
  // Presolve's root propagation reaches the engine through this hook (the model layer is below it).
  model::installRootPropagator(&worker::propagateForPresolve);
}

Master::~Master() {
  if (ctrlCHandlerId_ != 0) CtrlCLibrary::resetCtrlCHandler(ctrlCHandlerId_);
  // Workers still running here mean the solve left by an exception: stop them and see them
  // through their leaving messages, dropping everything else.
  try {
    windDownWorkers();
  } catch (...) {
    std::terminate();
  }
  cpuinfo_deinitialize();
}

void Master::windDownWorkers() {
  for (WorkerSlot& slot : workers_) {
    if (!slot.stopFlag) continue;
    slot.stopFlag->store(1, std::memory_order_relaxed);
    slot.queue.wakeForStop();
  }
  while (nbRunning_ > 0) {
    std::optional<ToMasterMessage> message = nextMessage(Clock::time_point::max());
    if (!message) continue;
    if (auto* running = std::get_if<ToMasterWorkerRunning>(&*message)) {
      running->stopFlag->store(1, std::memory_order_relaxed);
    } else if (auto* destroying = std::get_if<ToMasterWorkerDestroying>(&*message)) {
      workers_[destroying->workerId].queue.push(ToWorkerDestroyAck{});
    } else if (auto* finished = std::get_if<ToMasterWorkerFinished>(&*message)) {
      workers_[finished->workerId].thread.join();
      --nbRunning_;
    }
  }
}

double Master::elapsed() const {
  return std::chrono::duration<double>(Clock::now() - startTime_ - readerDelay_).count();
}

void Master::whileWaiting() {
  const Clock::time_point now = Clock::now();
  // Only the stop: the time limit's line and the abort's warning would wait for the same reader.
  // The main loop reports them once the output moves, finding the deadline passed (once the
  // reader is back the loop looks at the clock after every message) or the abort queued. Before
  // the first worker runs there is nothing to stop, and presolve watches the deadline itself; a
  // stop then would also be taken for the whole solve's.
  if (nbRunning_ > 0 && now >= deadline()) stopAllWorkers();
  // From the stop on, and at the end after the last worker has left (or presolve ended the
  // solve), the wait is the reader's.
  if ((stopping_ || endedAt_) && !readerAwaySince_) readerAwaySince_ = now;
}

void Master::doneWaiting() {
  if (!readerAwaySince_) return;
  const Clock::duration away = Clock::now() - *readerAwaySince_;
  readerDelay_ += away;
  // The end's second of checks on the clock is the master's, not the reader's.
  if (endedAt_) endChecksUntil_ += away;
  readerAwaySince_.reset();
}

uint32_t Master::determineNbWorkers() {
  nbWorkersSource_ = "nbWorkers parameter";
  if (parameters_.nbWorkers != 0) return parameters_.nbWorkers;
  const char* text = std::getenv("CORVALA_NB_WORKERS");
  if (text == nullptr || *text == '\0') {
    nbWorkersSource_ = "physical cores count";
    return cpuCores_.count;
  }
  nbWorkersSource_ = "CORVALA_NB_WORKERS env variable";
  // The whole text is the number: `2x`, `2.5` or `1e1` is no count of workers, and a value that
  // does not fit a 32-bit signed number is as invalid as 0.
  const std::string_view written(text);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
  if (error != std::errc() || end != written.data() + written.size() || value <= 0) {
    reporter_->warning("Invalid value of CORVALA_NB_WORKERS environment variable. Using 1 worker.");
    return 1;
  }
  return uint32_t(value);
}

void Master::checkWorkerParameters(uint32_t nbWorkers) {
  const size_t overrides = parameters_.workerOverrides.size();
  if (overrides <= nbWorkers) return;
  reporter_->warning("Parameter NbWorkers is " + std::to_string(parameters_.nbWorkers) +
                     " but worker " + std::to_string(overrides - 1) + " is configured. Ignoring.");
}

void Master::computeMemoryUsed() {
  uint64_t memory = sizeof(Master) + sizeof(model::PresolveResult);
  if (model_) memory += model_->memoryUsage();
  const model::PresolveResult& p = presolveResult_;
  if (p.model_) memory += p.model_->memoryUsage();
  memory += p.nodeOrder_.capacity() * sizeof(model::AstNode*);
  memory += p.lnsStructures_.capacity() * sizeof(uint64_t);
  for (const VarIdMapping* m : {&p.toPresolved_, &p.toInput_}) {
    memory += 8 * (uint64_t(m->intPairs().size()) + m->intervalPairs().size());
  }
  memoryUsed_ = memory;
}

void Master::readTolerances() {
  relativeGapTolerance_ = parameters_.getRelativeGapTolerance();
  absoluteGapTolerance_ = parameters_.getAbsoluteGapTolerance();
}

model::PresolveResult Master::runPresolve(const model::Model& model) {
  return presolver_(model, parameters_, reporter_, &deadline_);
}

SolveResult Master::solve(const model::Model& model, double parseTime) {
  const OutputWaitScope outputWait(this);
  model_ = &model;
  computeMemoryUsed();
  const uint32_t n = determineNbWorkers();
  checkWorkerParameters(n);
  readTolerances();
  log_.printBanner(cpuCores_.packages);
  if (parseTime >= 0) log_.printParseTime(parseTime);
  log_.printParameters(parameters_, n);
  log_.printInput(model);
  log_.printPresolving(elapsed());

  bool slotsCreated = true;
  try {
    workers_ = std::vector<WorkerSlot>(n);
    for (WorkerSlot& slot : workers_) slot.queue.expectSolutionsHandled();
  } catch (...) {
    // Too many workers for this machine: nothing runs yet, so the solve simply ends in error.
    reporter_->error("Cannot create " + std::to_string(n) + " workers: " + currentExceptionText());
    error_ = true;
    slotsCreated = false;
  }
  if (slotsCreated) {
    // Before presolve: a solve that ends there still answers the client's solutions queued
    // meanwhile, and two of them may be equal.
    reportsEachSolutionOnce_ = !model.objectiveSense() &&
                               (n > 1 || model.warmStart() != nullptr || servesClient_);
    // Served alone, only a client's solution can repeat an answer, and most clients send none:
    // a fingerprint of each answer keeps such an enumeration's memory level.
    if (reportsEachSolutionOnce_ && n == 1 && model.warmStart() == nullptr) {
      reportedSolutions_.keepFingerprints();
    }
    presolveResult_ = runPresolve(model);
    computeMemoryUsed();
    // Presolve ended the solve: the end is fixed here, before anything waits for the output.
    if (presolveResult_.status_ != PresolveStatus::Ok) solveEnding();
    switch (presolveResult_.status_) {
      case PresolveStatus::Ok:
        log_.printPresolved(*presolveResult_.model_);
        answerClient();
        if (const Solution* warmStart = model.warmStart()) {
          inbox_.push(ToMasterSolutionFound{-1, SolutionPtr(Solution::clone(warmStart)), OriginExternal, 0});
        }
        if (parameters_.solutionLimit == 0) {
          // Reached before anything is searched: a worker that searched would find solutions the
          // limit drops and could then prove its tree exhausted, which would read as infeasible.
          handleQueuedMessages();
          log_.printSolutionLimit(elapsed());
          break;
        }
        log_.printSearchStart(n, nbWorkersSource_, elapsed());
        startWorkers(n);
        mainLoop();
        break;
      case PresolveStatus::Infeasible:
        proved_ = true;
        log_.printInfeasibleInPresolve(elapsed());
        break;
      case PresolveStatus::TimeLimit:
        queueWarmStartForTheEnd(model);
        reportTimeLimit();
        break;
      case PresolveStatus::Error:
        log_.printErrorExit(elapsed());
        error_ = true;
        break;
    }
  }
  // The client's messages the search's end left: its solutions read before the end are checked
  // in their moment or counted, as in the search's end.
  handleMessagesWithoutSearch(true);
  return makeSolveResult(model);
}

void Master::queueWarmStartForTheEnd(const model::Model& model) {
  // The warm start came with the document, before any end: the first of the external solutions
  // that the end finds, checked under its bound or counted unchecked with them.
  if (const Solution* warmStart = model.warmStart()) {
    ToMasterSolutionFound message{-1, SolutionPtr(Solution::clone(warmStart)), OriginExternal, 0};
    message.credit = std::make_shared<const ClientInput>(ClientInput{ClientInput::kBeforeTheSolve});
    clientLane_.push_front(std::move(message));
  }
}

void Master::dropClientSolution() { clientInput_.fetch_add(1, std::memory_order_acq_rel); }

void Master::answerClient() {
  uint64_t seen = clientInput_.load(std::memory_order_acquire);
  // Once only: a later call must not take the count of the drops since.
  while ((seen & kAnswersClient) == 0) {
    if (!clientInput_.compare_exchange_weak(seen, kAnswersClient, std::memory_order_acq_rel)) {
      continue;
    }
    if (seen != 0) {
      log_.printDroppedExternal(seen, LogPrinter::DroppedExternal::DuringPresolve, elapsed());
      lastDropLine_ = Clock::now();
    }
    return;
  }
}

void Master::reportDroppedClientSolutions(bool last) {
  const Clock::time_point now = Clock::now();
  if (!last && lastDropLine_ && now - *lastDropLine_ < kDropLinePeriod) return;
  uint64_t seen = clientInput_.load(std::memory_order_acquire);
  // Before the master answers, the count is presolve's, which `answerClient` reports.
  while ((seen & kAnswersClient) != 0 && seen != kAnswersClient) {
    if (clientInput_.compare_exchange_weak(seen, kAnswersClient, std::memory_order_acq_rel)) {
      log_.printDroppedExternal(seen & ~kAnswersClient,
                                LogPrinter::DroppedExternal::BeyondInputBound, elapsed());
      lastDropLine_ = now;
      return;
    }
  }
}

bool Master::solveEnding() {
  if (endedAt_) return true;
  const Clock::time_point now = Clock::now();
  const Clock::time_point deadline = this->deadline();
  if (!stopping_ && presolveResult_.status_ == PresolveStatus::Ok && now < deadline) return false;
  // The moment the end came: the first interrupt's (a stop read, a protocol error, Ctrl-C), the
  // time limit's, else now (a proof, the solution limit, a worker's error, the last worker's own
  // end). Whatever the client
  // sent after it is not checked.
  Clock::time_point at = std::min(now, interruptedAt_.load(std::memory_order_relaxed));
  if (deadline != Clock::time_point::min()) at = std::min(at, deadline);
  endedAt_ = at;
  endSeenAfter_ = threadTime();
  endChecksUntil_ = now + kEndChecksWall;
  return true;
}

bool Master::checksAtTheEnd(Clock::time_point readAt) const {
  return !proved_ && readAt < *endedAt_ && threadTime() - endSeenAfter_ < kEndChecks &&
         Clock::now() < endChecksUntil_;
}

model::CheckLimit Master::clientCheckLimit() const {
  if (!endedAt_) return {std::chrono::nanoseconds::max(), &deadline_};
  return {endSeenAfter_ + kEndChecks, &endChecksUntil_};
}

void Master::handleMessagesWithoutSearch(bool solutions) {
  if (solutions) {
    answerClient();
    // Every line the client's input has taken is in the inbox once this returns, so that each
    // one is answered or counted before the summary, however the threads ran.
    if (std::function<void()> end = std::exchange(endClientInput_, nullptr)) end();
  }
  // What the search's end left, then the inbox: the batch first, then the client's lane, each in
  // order.
  takeInbox(Clock::time_point::min());
  std::deque<ToMasterMessage> queued = std::move(batch_);
  batch_.clear();
  for (ToMasterMessage& message : clientLane_) queued.push_back(std::move(message));
  clientLane_.clear();
  for (ToMasterMessage& message : queued) {
    const auto* abort = std::get_if<ToMasterAbort>(&message);
    if (abort != nullptr && abort->fromCtrlC) continue;
    if (!solutions && std::holds_alternative<ToMasterSolutionFound>(message)) continue;
    dispatch(message);
  }
}

void Master::handleQueuedMessages() {
  // Only what was queued on entry: a worker already started can send faster than the master
  // handles, and a drain until empty would then never return to start the next worker or to
  // read the clock. Whatever arrives meanwhile waits for the main loop.
  if (batch_.empty()) takeBatch(Clock::time_point::min());
  while (std::optional<ToMasterMessage> message = takeFromBatch()) {
    dispatch(*message);
    // As in the main loop, a long backlog does not hold back the time limit, which the caller
    // acts on after starting the worker.
    if (Clock::now() >= deadline()) return;
  }
}

namespace {

// A message the server's reader took from the client's input: it holds a credit of the input.
bool isClientMessage(const ToMasterMessage& message) {
  return std::visit(
      [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ToMasterSolutionFound> || std::is_same_v<M, ToMasterAbort> ||
                      std::is_same_v<M, ToMasterError>) {
          return m.credit != nullptr;
        } else {
          return false;
        }
      },
      message);
}

}  // namespace

void Master::takeBatch(Clock::time_point timeout) {
  assert(batch_.empty());
  takeInbox(timeout);
}

void Master::takeInbox(Clock::time_point timeout) {
  for (ToMasterMessage& message : inbox_.popAll(timeout)) {
    (isClientMessage(message) ? clientLane_ : batch_).push_back(std::move(message));
  }
  keepBestWorkerSolution(batch_);
}

std::optional<ToMasterMessage> Master::takeFromBatch() {
  while (!batch_.empty()) {
    std::optional<ToMasterMessage> message(std::move(batch_.front()));
    batch_.pop_front();
    if (stopping_ && std::holds_alternative<ToMasterNoGoodFound>(*message)) continue;
    return message;
  }
  return std::nullopt;
}

std::optional<ToMasterMessage> Master::nextMessage(Clock::time_point timeout) {
  const auto fromClientLane = [this] {
    std::optional<ToMasterMessage> message(std::move(clientLane_.front()));
    clientLane_.pop_front();
    clientTurn_ = false;
    return message;
  };
  if (batch_.empty()) {
    if (clientTurn_ && !clientLane_.empty()) return fromClientLane();
    // While the client's lane waits, only what the inbox holds already.
    takeBatch(clientLane_.empty() ? timeout : Clock::time_point::min());
    clientTurn_ = true;
  }
  if (std::optional<ToMasterMessage> message = takeFromBatch()) return message;
  if (!clientLane_.empty()) return fromClientLane();
  return std::nullopt;
}

void Master::startWorkers(uint32_t nbWorkers) {
  for (uint32_t i = 0; i < nbWorkers; ++i) {
    handleQueuedMessages();
    try {
      if (beforeThreadStart_) beforeThreadStart_(i);
      workers_[i].thread = std::thread(workerThreadMain, i, &presolveResult_, parameters_, reporter_,
                                       &inbox_, &workers_[i].queue, loader_);
    } catch (...) {
      // The workers already started are stopped and waited for by the main loop.
      reporter_->error("Cannot start worker " + std::to_string(i) + ": " + currentExceptionText());
      error_ = true;
      stopAllWorkers();
      return;
    }
    ++nbRunning_;
    if (Clock::now() >= deadline()) {
      reportTimeLimit();
      stopAllWorkers();
      setDeadline(Clock::time_point::max());
      return;
    }
    handlePendingCtrlC();
    if (stopping_) return;
  }
}

void Master::mainLoop() {
  while (nbRunning_ > 0) {
    const Clock::time_point timeout = std::min(deadline(), nextLogTime_);
    if (std::optional<ToMasterMessage> message = nextMessage(timeout)) {
      dispatch(*message);
      handlePendingCtrlC();
      // Workers can send faster than the master handles (a solution is verified and logged),
      // so the inbox may never run dry: the clocks are read after each message too, or the time
      // limit would wait for an empty inbox.
      if (Clock::now() < std::min(deadline(), nextLogTime_)) continue;
    }
    const Clock::time_point now = Clock::now();
    if (now >= nextLogTime_) {
      logProgress();
      nextLogTime_ = addSaturating(nextLogTime_, logPeriod_);
      // At most one period behind the clock: after a long gap one extra line, not a burst.
      while (nextLogTime_ < now - logPeriod_) nextLogTime_ = addSaturating(nextLogTime_, logPeriod_);
    }
    if (now >= deadline()) {
      reportTimeLimit();
      stopAllWorkers();
      setDeadline(Clock::time_point::max());
    }
  }
}

void Master::stopWorker(WorkerSlot& slot) {
  if (slot.state == WorkerState::NotStarted) {
    slot.state = WorkerState::StoppedBeforeStart;
  } else if (slot.state == WorkerState::Running) {
    slot.stopFlag->store(1, std::memory_order_relaxed);
    slot.queue.wakeForStop();
  }
}

void Master::stopAllWorkers() {
  if (stopping_) return;
  for (WorkerSlot& slot : workers_) stopWorker(slot);
  stopping_ = true;
  // Before the loop spends the time limit's deadline (it acts once).
  solveEnding();
  // A worker that has been told to stop appends no further solution to the inbox, as the inbox's
  // lock makes sure for every push after this take: the batch then holds every worker solution
  // still to be answered, at most one per worker (a worker without objective keeps one in the
  // master's hands, one with objective replaces its waiting one), and those that supersede one
  // another give way to the best as in any batch.
  takeInbox(Clock::time_point::min());
}

void Master::logProgress() {
  uint64_t memory = memoryUsed_ + reportedSolutions_.memoryUsage();
  uint64_t branches = 0, fails = 0, lnsSteps = 0, restarts = 0;
  for (WorkerSlot& slot : workers_) {
    if (slot.state != WorkerState::Running) continue;
    const worker::SearchStatistics& s = *slot.statistics;
    slot.lastBranches = worker::SearchStatistics::read(s.nbBranches);
    slot.lastFails = worker::SearchStatistics::read(s.nbFails);
    slot.lastLNSSteps = worker::SearchStatistics::read(s.nbLNSSteps);
    slot.lastRestarts = worker::SearchStatistics::read(s.nbRestarts);
    branches += slot.lastBranches;
    fails += slot.lastFails;
    lnsSteps += slot.lastLNSSteps;
    restarts += slot.lastRestarts;
    memory += slot.allocators->memoryInUse();
  }
  log_.printProgress(branches + totalBranches_, fails + totalFails_, lnsSteps, restarts, memory,
                     std::chrono::duration<double>(nextLogTime_ - startTime_).count());
}

void Master::reportTimeLimit() {
  if (deadline() != Clock::time_point::min()) log_.printTimeLimit(elapsed());
}

SolveResult Master::makeSolveResult(const model::Model& model) {
  if (proved_ && nbSolutions_ == 0) bound_ = ObjectiveValue::none(bound_.minimize());
  SolveResult result;
  result.duration = elapsed();
  result.bestSolution = std::move(bestSolution_);
  result.nbSolutions = nbSolutions_;
  result.bound = bound_;
  result.proof = proved_ && !verificationFailed_;
  result.error = error_;
  result.nbBranches = totalBranches_;
  result.nbFails = totalFails_;
  result.nbLNSSteps = totalLNSSteps_;
  result.nbRestarts = totalRestarts_;
  result.memoryUsed = memoryUsed_ + reportedSolutions_.memoryUsage() + workersMemory_;
  const ModelCounts counts = countModel(model);
  result.nbIntVars = counts.nbIntVars;
  result.nbIntervalVars = counts.nbIntervalVars;
  result.nbConstraints = counts.nbConstraints;
  result.nbWorkers = uint32_t(workers_.size());
  result.objectiveSense = model.objectiveSense();
  reportDroppedClientSolutions(true);
  if (uncheckedClientSolutions_ != 0) {
    log_.printDroppedExternal(uncheckedClientSolutions_, LogPrinter::DroppedExternal::SolveEnding,
                              result.duration);
  }
  log_.printSummary(result);
  return result;
}

PropagateResult Master::makePropagateResult(int32_t status, const model::Model& model,
                                            worker::DomainSnapshot* domains) {
  PropagateResult result;
  result.status = status;
  result.duration = elapsed();
  result.memoryUsed = workersMemory_;
  const ModelCounts counts = countModel(model);
  result.nbIntVars = counts.nbIntVars;
  result.nbIntervalVars = counts.nbIntervalVars;
  result.nbConstraints = counts.nbConstraints;
  if (status == 0) result.domains.reset(domains);
  else worker::DomainSnapshot::destroy(domains);
  return result;
}

PropagateResult Master::propagate(const model::Model& model) {
  model_ = &model;
  computeMemoryUsed();
  checkWorkerParameters(determineNbWorkers());
  readTolerances();
  model::PresolveResult presolved = runPresolve(model);
  computeMemoryUsed();
  if (presolved.status_ != PresolveStatus::Ok) {
    return endPropagation(int32_t(presolved.status_), model, nullptr);
  }
  worker::createWorker(0, parameters_.forWorker(0), &presolved, reporter_, nullptr, nullptr);
  int32_t status = 0;
  worker::DomainSnapshot* domains = nullptr;
  try {
    // Watched with or without a time limit: a Ctrl-C or a client's "stop" ends the deadline.
    // The watch ends, its flag cleared, before the worker goes.
    const DeadlineWatch watch(&deadline_, worker::workerStopFlag());
    status = loader_(presolved);
    workersMemory_ = worker::workerMemoryUsage();
    if (status == 0) {
      worker::finishWorkerModel();
      status = worker::runInitialPropagation();
      workersMemory_ = worker::workerMemoryUsage();
    }
    if (status == 0) {
      worker::DomainSnapshot* snapshot = worker::snapshotWorkerDomains();
      domains = presolved.toInput_.mapDomains(*snapshot);
      worker::DomainSnapshot::destroy(snapshot);
    }
  } catch (...) {
    worker::destroyWorker();
    throw;
  }
  worker::destroyWorker();
  return endPropagation(status, model, domains);
}

PropagateResult Master::endPropagation(int32_t status, const model::Model& model,
                                       worker::DomainSnapshot* domains) {
  handleMessagesWithoutSearch(false);
  // A client line that broke the protocol while the command ran makes it an error, as it does a
  // solve.
  if (error_) status = int32_t(PresolveStatus::Error);
  return makePropagateResult(status, model, domains);
}

}  // namespace morvane::master
