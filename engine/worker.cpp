#include "engine/worker.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/message_queue.h"
#include "engine/model_building.h"
#include "model/presolve/presolve_result.h"

namespace morvane::worker {

namespace detail {
alignas(64) thread_local constinit unsigned char workerStorage[kWorkerStorageBytes] = {};
}  // namespace detail
static_assert(sizeof(Worker) <= detail::kWorkerStorageBytes, "the worker storage holds a Worker");
static_assert(alignof(Worker) <= 64, "the worker storage is 64-byte aligned");

Worker::Worker(uint32_t workerId, const WorkerParameters& params,
               const model::PresolveResult* presolve, MessageQueue<ToMasterMessage>* masterQueue,
               ToWorkerQueue* toWorkerQueue)
    : workerId_(workerId),
      params_(params),
      presolveMapping_(presolve),
      masterQueue_(masterQueue),
      toWorkerQueue_(toWorkerQueue),
      callbackPageSize_(callbackPageSize(params.defaultCallbackBlockSize)) {
  try {
    bigPageAllocator_.name = "Worker::bigPageAllocator_";
    allocators_.push(&bigPageAllocator_);
    variableAllocator_.reserve("Worker::variableAllocator_", &allocators_);
    callbackAllocator_.reserve("Worker::callbackAllocator_", &allocators_);
    constraintAllocator_.reserve("Worker::constraintAllocator_", &allocators_);
    temporaryAllocator_.header.name = "Worker::temporaryAllocator_";
    allocators_.push(&temporaryAllocator_.header);
    dataAllocator_.header.name = "Worker::dataAllocator_";
    allocators_.push(&dataAllocator_.header);
    trail_.init(bigPageAllocator_, stamp_);
    varEventQueue_.init(bigPageAllocator_);
    temporaryAllocator_.init(262144);
    // Announced only once nothing more can throw: a worker the master knows as running always
    // exists, and one that failed to build leaves without ever having announced itself.
    if (masterQueue_) {
      masterQueue_->push(ToMasterWorkerRunning{workerId_, &stopFlag_, &search_.statistics, &allocators_});
    }
  } catch (...) {
    releaseAll();
    throw;
  }
}

Worker::~Worker() { tearDown(); }

// Teardown never throws: a mutex that fails here ends the process.
void Worker::tearDown() noexcept {
  if (tornDown_) return;
  tornDown_ = true;
  try {
    const uint64_t memory = allocators_.memoryInUse();
    if (masterQueue_) {
      const SearchStatistics& s = search_.statistics;
      masterQueue_->push(ToMasterWorkerDestroying{
          workerId_, memory, SearchStatistics::read(s.nbBranches), SearchStatistics::read(s.nbFails),
          SearchStatistics::read(s.nbLNSSteps), SearchStatistics::read(s.nbRestarts), limitReached()});
    }
    callbackRefs_.references.release(bigPageAllocator_);
    allocators_.detachAll();
    for (uint32_t i = 0; i < pendingNoGoods_.size; ++i) delete[] pendingNoGoods_[i];
    pendingNoGoods_.size = 0;
    nbPostedNoGoods_ = 0;
    if (masterQueue_) waitForDestroyAck();
  } catch (...) {
    std::terminate();
  }
  releaseAll();
}

WorkerLimit Worker::limitReached() const {
  // A worker told to stop may have reached a limit on the way: the stop ended it all the same.
  if (stopRequested()) return WorkerLimit::None;
  const WorkerParameters& p = params_;
  if (search_.nbFails() >= p.workerFailLimit) return WorkerLimit::Fails;
  if (search_.nbBranches() >= p.workerBranchLimit) return WorkerLimit::Branches;
  if (search_.nbSolutions_ >= p.workerSolutionLimit) return WorkerLimit::Solutions;
  if (search_.nbLNSSteps() >= p.workerLNSStepLimit) return WorkerLimit::LNSSteps;
  if (search_.nbRestarts() >= p.workerRestartLimit) return WorkerLimit::Restarts;
  return WorkerLimit::None;
}

void Worker::waitForDestroyAck() noexcept {
  // The pause doubles up to 16 ms: the ack usually comes within the first, but a master whose
  // output waits for an absent reader answers only once the reader is back, and a worker polling
  // every millisecond for that long would spend CPU the stop was meant to save.
  long pauseNanoseconds = 1000000;
  for (;;) {
    // Solutions, bounds and no-goods that arrive meanwhile are dropped (and freed) all at once:
    // dropped one per pause, a long backlog held the end of the solve for a minute.
    while (std::optional<ToWorkerMessage> message = toWorkerQueue_->tryPop()) {
      if (std::holds_alternative<ToWorkerDestroyAck>(*message)) {
        masterQueue_->push(ToMasterWorkerFinished{workerId_});
        return;
      }
    }
    timespec pause{0, pauseNanoseconds};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    pauseNanoseconds = std::min(2 * pauseNanoseconds, 16000000L);
  }
}

// Releases in the reverse order of construction; safe on a partly built worker and when called
// after the destructor's first steps.
void Worker::releaseAll() noexcept {
  if (structures_) freeBigPage(bigPageAllocator_, structures_, AccountedArray<uint64_t>::bytesFor(nbStructures_));
  structures_ = nullptr;
  nbStructures_ = 0;
  if (releaseStrategies_) releaseStrategies_(*this);
  search_.destroy();
  callbackRefs_.release(bigPageAllocator_);
  startCallbacks_.release(bigPageAllocator_);
  noGoodRecords_.release(bigPageAllocator_);
  for (unsigned k = PropagatorQueue::kCount; k-- > 0;) propagatorQueues_[k].release(bigPageAllocator_);
  varEventQueue_.release(bigPageAllocator_);
  trail_.freeChunks();
  objectiveBound_ = ObjectiveValue::none(true);
  intNames_.release(bigPageAllocator_);
  intCallbackPages_.release(bigPageAllocator_);
  intVars_.release(bigPageAllocator_);
  intervalNames_.release(bigPageAllocator_);
  intervalCallbackPages_.release(bigPageAllocator_);
  intervalVars_.release(bigPageAllocator_);
  for (uint32_t i = 0; i < pendingNoGoods_.size; ++i) delete[] pendingNoGoods_[i];
  pendingNoGoods_.release(bigPageAllocator_);
  Solution::destroy(incomingSolution_);
  incomingSolution_ = nullptr;
  dataAllocator_.destroy();
  temporaryAllocator_.destroy();
  allocators_.detachAll();
  // A failed unmap leaves address space reserved; nothing better can be done while tearing down.
  for (VirtualMemoryBlock* block : {&constraintAllocator_, &callbackAllocator_, &variableAllocator_}) {
    try {
      block->release();
    } catch (...) {
    }
  }
}

uint32_t Worker::firstCallbackPage() {
  uint32_t offset = callbackAllocator_.allocate(callbackPageSize_);
  auto* page = callbackAllocator_.at<CallbackBlock>(offset);
  page->size = callbackPageSize_;
  page->used = CallbackBlock::kHeaderSize;
  page->lastRecordSize = 0;
  page->nextPage = CallbackBlock::kNoPage;
  return offset;
}

void Worker::registerIntVar(IntVar* var, const char* name) {
  uint32_t i = var->header.index;
  growTable(intVars_, i, kNoVar);
  growTable<const char*>(intNames_, i, nullptr);
  growTable(intCallbackPages_, i, CallbackBlock::kEmptySlot);
  intVars_[i] = refOf(var);
  intNames_[i] = name;
  uint32_t page = firstCallbackPage();
  intCallbackPages_[i] = page | (intCallbackPages_[i] & CallbackBlock::kSlotMarkBits);
  varEventQueue_.reserveForVars(bigPageAllocator_, intVars_.size + intervalVars_.size);
}

void Worker::registerIntervalVar(IntervalVar* var, const char* name) {
  uint32_t i = var->header.index;
  growTable(intervalVars_, i, kNoVar);
  growTable<const char*>(intervalNames_, i, nullptr);
  growTable(intervalCallbackPages_, i, CallbackBlock::kEmptySlot);
  intervalVars_[i] = refOf(var);
  intervalNames_[i] = name;
  uint32_t page = firstCallbackPage();
  intervalCallbackPages_[i] = page | (intervalCallbackPages_[i] & CallbackBlock::kSlotMarkBits);
  varEventQueue_.reserveForVars(bigPageAllocator_, intVars_.size + intervalVars_.size);
}

IntVar* Worker::createIntVar(uint32_t index, bool present, int32_t min, int32_t max,
                             const char* name) {
  auto* var = variableAllocator_.at<IntVar>(variableAllocator_.allocate(sizeof(IntVar)));
  var->init(index, present ? FlagPresent : 0, min, max);
  registerIntVar(var, name);
  return var;
}

IntVar* Worker::createAbsentIntVar(uint32_t index, const char* name) {
  auto* var = variableAllocator_.at<IntVar>(variableAllocator_.allocate(sizeof(IntVar)));
  var->initAbsent(index);
  registerIntVar(var, name);
  return var;
}

IntervalVar* Worker::createIntervalVar(uint32_t index, PresenceStatus presence, int32_t startMin,
                                       int32_t startMax, int32_t endMin, int32_t endMax,
                                       int32_t lengthMin, int32_t lengthMax, const char* name) {
  auto* var = variableAllocator_.at<IntervalVar>(variableAllocator_.allocate(sizeof(IntervalVar)));
  if (presence == Absent) {
    var->initAbsent(index);
  } else {
    var->init(index, presence, startMin, startMax, endMin, endMax, lengthMin, lengthMax);
  }
  registerIntervalVar(var, name);
  return var;
}

IntervalVar* Worker::createAbsentIntervalVar(uint32_t index, const char* name) {
  return createIntervalVar(index, Absent, 0, 0, 0, 0, 0, 0, name);
}

IntervalVar* Worker::createAuxIntervalVar(PresenceStatus presence, int32_t startMin,
                                          int32_t startMax, int32_t endMin, int32_t endMax,
                                          int32_t lengthMin, int32_t lengthMax) {
  IntervalVar* var = createIntervalVar(nextIntervalId_++, presence, startMin, startMax, endMin,
                                       endMax, lengthMin, lengthMax, nullptr);
  var->clearNotImpliedFlags();
  return var;
}

void Worker::finishModel() {
  const uint32_t nbVars = intVars_.size + intervalVars_.size;
  temporaryAllocator_.init(uint64_t(nbVars) * 64);
  callbackRefs_.compact();
  varEventQueue_.resizeForVars(bigPageAllocator_, nbVars);
  for (PropagatorQueue& q : propagatorQueues_) q.allocate(bigPageAllocator_);
  reserveUpdateList(boundUpdateList_);
  reserveUpdateList(intervalUpdateList_);
  search_.init(params_, nbVars, bigPageAllocator_);
  // Every watched variable is queued once so that the first propagation runs every callback.
  auto enqueueAll = [this](const AccountedArray<uint32_t>& refs) {
    for (uint32_t i = 0; i < refs.size; ++i) {
      if (refs[i] == kNoVar) continue;  // an index no variable has taken
      auto* var = variableAllocator_.at<VarHeader>(refs[i]);
      var->clearFlags(FlagInEventQueue);
      if (var->firstCallback != kNoCallback) varEventQueue_.push(var, callbackAllocator_.base);
    }
  };
  enqueueAll(intervalVars_);
  enqueueAll(intVars_);
}

DomainSnapshot* Worker::snapshotDomains() const {
  DomainSnapshot* s = DomainSnapshot::create(nbModelInts_, nbModelIntervals_);
  for (uint32_t i = 0; i < nbModelInts_; ++i) {
    IntDomainEntry& e = s->intEntry(i);
    if (i >= intVars_.size || intVars_[i] == kNoVar) {
      e = {kIntAbsentMin, kIntAbsentMax, Absent};
      continue;
    }
    const IntVar* v = variableAllocator_.at<IntVar>(intVars_[i]);
    e = {v->min, v->max, uint8_t(v->header.presence())};
  }
  for (uint32_t j = 0; j < nbModelIntervals_; ++j) {
    IntervalDomainEntry& e = s->intervalEntry(j);
    if (j >= intervalVars_.size || intervalVars_[j] == kNoVar) {
      e = {Absent, kTimeMax, -kTimeMax, kTimeMax, -kTimeMax, kTimeMax, 0};
      continue;
    }
    const IntervalVar* v = variableAllocator_.at<IntervalVar>(intervalVars_[j]);
    e = {uint8_t(v->header.presence()), v->startMin, v->startMax, v->endMin,
         v->endMax,                     v->lengthMin, v->lengthMax};
  }
  return s;
}

void Worker::setStructures(const uint64_t* entries, uint32_t count) {
  uint64_t* fresh = nullptr;
  if (count) {
    fresh = static_cast<uint64_t*>(
        allocateBigPage(bigPageAllocator_, AccountedArray<uint64_t>::bytesFor(count)));
    std::memcpy(fresh, entries, sizeof(uint64_t) * count);
  }
  if (structures_) freeBigPage(bigPageAllocator_, structures_, AccountedArray<uint64_t>::bytesFor(nbStructures_));
  structures_ = fresh;
  nbStructures_ = count;
}

int Worker::dispatchVarEvents() {
  char* callbackBase = callbackAllocator_.base;
  while (!varEventQueue_.empty()) {
    VarEvent e = varEventQueue_.pop();
    if (stopRequested()) {
      varEventQueue_.clear();
      return 2;
    }
    VarCallback* cb = e.firstCallback;
    for (;;) {
      if (cb->function) {
        int r = cb->function(cb, e.var);
        if (r) {
          varEventQueue_.clear();
          return r;
        }
      }
      if (cb->next == kNoCallback) break;
      cb = reinterpret_cast<VarCallback*>(callbackBase + cb->next);
    }
  }
  varEventQueue_.head = varEventQueue_.tail = 0;
  return 0;
}

int Worker::propagate() {
  int result;
  for (;;) {
    result = dispatchVarEvents();
    if (result != 0) break;
    unsigned k = 0;
    while (k < PropagatorQueue::kCount && propagatorQueues_[k].empty()) ++k;
    if (k == PropagatorQueue::kCount) return 0;
    QueuedPass entry = propagatorQueues_[k].pop();
    entry.propagator->queued &= ~(uint64_t(1) << k);
    PassResult deductions = entry.pass(entry.propagator);
    if (!deductions.apply(deductions.argument)) {
      result = 1;
      break;
    }
    if (stopRequested()) {
      result = 2;
      break;
    }
  }
  clearQueues();
  return result;
}

void Worker::clearQueues() {
  // Clearing the queued marks lets a later change under the same stamp queue its variable or
  // propagator again.
  varEventQueue_.clear();
  for (unsigned k = 0; k < PropagatorQueue::kCount; ++k) {
    PropagatorQueue& q = propagatorQueues_[k];
    while (!q.empty()) q.pop().propagator->queued &= ~(uint64_t(1) << k);
    q.head = q.tail = 0;
  }
}


Solution* Worker::makeSolution() const {
  // Each value below is read at one bound: it must be the variable's only value. The searches
  // record a solution only once nothing a solution reads is open (search/completion.h).
  assert(!hasOpenVariable() && "a solution is made while a variable it reads is still open");
  const uint32_t n = solutionIntCount();
  const uint32_t m = solutionIntervalCount();
  Solution* s = Solution::create(n, m, objective_.solutionValue());
  for (uint32_t i = 0; i < n; ++i) {
    if (intVars_[i] == kNoVar) continue;
    const IntVar* v = variableAllocator_.at<IntVar>(intVars_[i]);
    if (v->isPresent()) s->setIntValue(i, v->min);
  }
  for (uint32_t j = 0; j < m; ++j) {
    if (intervalVars_[j] == kNoVar) continue;
    const IntervalVar* v = variableAllocator_.at<IntervalVar>(intervalVars_[j]);
    if (!v->header.isAbsent()) s->setInterval(j, v->startMin, v->endMax);
  }
  return s;
}

bool Worker::hasOpenVariable() const {
  const auto intOpen = [this](VarRef ref) {
    const IntVar* v = intVarAt(ref);
    return v->header.isOptional() || (v->isPresent() && v->min < v->max);
  };
  const uint32_t n = solutionIntCount();
  for (uint32_t i = 0; i < n; ++i) {
    if (intVars_[i] != kNoVar && intOpen(intVars_[i])) return true;
  }
  const uint32_t m = solutionIntervalCount();
  for (uint32_t j = 0; j < m; ++j) {
    if (intervalVars_[j] == kNoVar) continue;
    const IntervalVar* v = intervalVarAt(intervalVars_[j]);
    if (v->header.isOptional()) return true;
    if (v->isPresent() && (v->startMin < v->startMax || v->endMin < v->endMax)) return true;
  }
  for (uint32_t k = 0; k < objective_.count; ++k) {
    if (intOpen(refOf(objective_.vars[k]))) return true;
  }
  return false;
}

void Worker::sendSolution(const Solution* solution, int32_t code, int64_t data) {
  if (!masterQueue_) return;
  // Each solution sent with objective is better than the one before: the master needs only the
  // latest, and its inbox holds at most one of this worker's solutions however fast they come.
  // Without objective each one is a distinct answer: the worker waits until the master has
  // handled the last before it sends the next, which keeps one per worker in the master's hands.
  const bool supersedes = solution->objectiveValue().count() != 0;
  const bool waits = !supersedes && toWorkerQueue_ != nullptr;
  if (waits) {
    if (!toWorkerQueue_->waitUntilSolutionHandled(stopFlag_)) {
      solutionDropped_ = true;
      return;
    }
    toWorkerQueue_->markSolutionOutstanding();
  }
  SolutionPtr translated(presolveMapping_ ? presolveMapping_->toInput_.mapSolution(*solution)
                                          : Solution::clone(solution));
  const uint64_t ticket = masterQueue_->pushReplacing(
      supersedes ? solutionTicket_ : MessageQueue<ToMasterMessage>::kNoTicket,
      ToMasterSolutionFound{int32_t(workerId_), std::move(translated), code, data}, &stopFlag_);
  if (ticket == MessageQueue<ToMasterMessage>::kNoTicket) {
    solutionDropped_ = true;
    return;
  }
  solutionTicket_ = ticket;
}

void Worker::sendNoGood(const uint32_t* noGood) {
  if (!masterQueue_) return;
  NoGoodPtr translated;
  if (presolveMapping_) {
    translated.reset(presolveMapping_->toInput_.mapNoGood(noGood));
  } else {
    translated = makeNoGood(noGood[0]);
    std::memcpy(translated.get() + 1, noGood + 1, sizeof(uint32_t) * 3 * uint64_t(noGood[0]));
  }
  masterQueue_->push(ToMasterNoGoodFound{workerId_, std::move(translated)});
}

namespace {

// One level of a bound: an absent level is final, an offered absence replaces a value, otherwise
// the tighter of the two (the larger when minimising).
bool mergeLevel(bool minimize, double& bound, double offered) {
  if (std::isnan(bound)) return false;
  if (std::isnan(offered) || (minimize ? offered > bound : offered < bound)) {
    bound = offered;
    return true;
  }
  return false;
}

}  // namespace

BoundMerge mergeObjectiveBound(ObjectiveValue& bound, const ObjectiveValue& offered) {
  if (bound.count() == 0) {
    bound = offered;
    return BoundMerge::Changed;
  }
  if (offered.count() == 0) return BoundMerge::Unchanged;
  if (offered.count() != bound.count()) return BoundMerge::Refused;
  bool changed = false;
  for (uint32_t i = 0; i < bound.count(); ++i) {
    double level = bound.level(i);
    if (mergeLevel(bound.minimize(), level, offered.level(i))) {
      bound.setLevel(i, level);
      changed = true;
    }
  }
  return changed ? BoundMerge::Changed : BoundMerge::Unchanged;
}

void Worker::sendLowerBound(const ObjectiveValue& bound) {
  const BoundMerge merge = mergeObjectiveBound(objectiveBound_, bound);
  if (merge == BoundMerge::Refused) ++nbDiscardedValues_;
  if (merge != BoundMerge::Changed) return;
  ++nbBoundUpdates_;
  // The bound sent is the worker's whole merged bound, as tight as any sent before: like its
  // solutions, the master's inbox holds at most one of them.
  if (masterQueue_) {
    boundTicket_ = masterQueue_->pushReplacing(boundTicket_, ToMasterLowerBound{workerId_, objectiveBound_});
  }
}

bool Worker::readInbox() {
  bool read = false;
  while (std::optional<ToWorkerMessage> message = toWorkerQueue_->tryPop()) {
    read = true;
    if (auto* m = std::get_if<ToWorkerSolution>(&*message)) {
      onSolutionMessage(*m);
    } else if (auto* m = std::get_if<ToWorkerObjectiveBound>(&*message)) {
      onObjectiveBoundMessage(*m);
    } else if (auto* m = std::get_if<ToWorkerNoGood>(&*message)) {
      onNoGoodMessage(*m);
    }
  }
  return read;
}

void Worker::onSolutionMessage(ToWorkerSolution& message) {
  Solution* translated = presolveMapping_
                             ? presolveMapping_->toPresolved_.mapSolution(*message.solution)
                             : Solution::clone(message.solution.get());
  message.solution.reset();
  Solution::destroy(incomingSolution_);
  incomingSolution_ = translated;
  incomingOrigin_ = message.origin;
  incomingOriginData_ = message.originData;
}

void Worker::onObjectiveBoundMessage(ToWorkerObjectiveBound& message) {
  const BoundMerge merge = mergeObjectiveBound(objectiveBound_, message.bound);
  if (merge == BoundMerge::Refused) ++nbDiscardedValues_;
  if (merge == BoundMerge::Changed) ++nbBoundUpdates_;
}

void Worker::onNoGoodMessage(ToWorkerNoGood& message) {
  uint32_t* translated;
  if (presolveMapping_) {
    translated = presolveMapping_->toPresolved_.mapNoGood(message.noGood.get());
  } else {
    translated = message.noGood.release();
  }
  message.noGood.reset();
  // Appending grows to max(4, twice the capacity); a failed growth must not leak the block.
  try {
    pendingNoGoods_.push(bigPageAllocator_, translated);
  } catch (...) {
    delete[] translated;
    throw;
  }
}

bool Worker::runStartCallbacks() {
  // The list is emptied whatever happens; its storage is kept for later posts.
  for (uint32_t i = 0; i < startCallbacks_.size; ++i) {
    const StartCallback& c = startCallbacks_[i];
    if (!c.fn(c.object, c.data)) {
      startCallbacks_.size = 0;
      return false;
    }
  }
  startCallbacks_.size = 0;
  return true;
}

int Worker::postPendingNoGoods() {
  if (!noGoodPoster_ || nbPostedNoGoods_ == pendingNoGoods_.size) return 0;
  for (uint32_t i = nbPostedNoGoods_; i < pendingNoGoods_.size; ++i) {
    const TemporaryMark mark = temporaryAllocator_.mark();
    noGoodPoster_(pendingNoGoods_[i]);
    temporaryAllocator_.release(mark);
  }
  nbPostedNoGoods_ = pendingNoGoods_.size;
  if (!runStartCallbacks()) return 1;
  return propagate();
}

void Worker::forgetPostedNoGoods() {
  assert(trail_.floor == trail_.mark() && "posted no-goods are forgotten only at a committed root");
  const uint32_t posted = nbPostedNoGoods_;
  if (posted == 0) return;
  for (uint32_t i = 0; i < posted; ++i) delete[] pendingNoGoods_[i];
  const uint32_t rest = pendingNoGoods_.size - posted;
  std::memmove(pendingNoGoods_.data, pendingNoGoods_.data + posted, sizeof(uint32_t*) * uint64_t(rest));
  pendingNoGoods_.size = rest;
  nbPostedNoGoods_ = 0;
}

uint32_t Worker::levelHeldShortOfBound() const {
  const ObjectiveCut& cut = search_.cut_;
  // The levels before the last restricted one are held; the last must improve.
  const uint32_t restricted = cut.restrictedLevels();
  if (restricted == 0) return kNoHeldLevel;
  return ::morvane::worker::levelHeldShortOfBound(cut.provenBound(), objectiveBound_, restricted - 1);
}

ObjectiveValue Worker::boundUnderCut() const {
  ObjectiveValue read = objective_.currentBound();
  const uint32_t restricted = search_.cut_.restrictedLevels();
  if (objective_.count < 2 || restricted == 0) return read;
  // The cut holds the levels before `restricted - 1` no worse than a solution's and asks that
  // level to improve past a value t, so the domains keep it no worse than t. When the optimum
  // meets the held records (sure when every held level but the last sits at its known bound: the
  // optimum equals them there and is no worse at the last), either the cut admits the optimum,
  // whose every level the domains then bound, or the optimum's level lies past t: either way the
  // reading bounds that level. No other: a later level is read among the solutions the cut
  // admits, which may leave the optimum out, and a held level may read past the optimum's when
  // the optimum is better at an earlier level.
  if (objectiveBound_.count() != read.count()) return ObjectiveValue::none(objective_.minimize);
  ObjectiveValue bound = objectiveBound_;
  if (levelHeldShortOfBound() == kNoHeldLevel) bound.setLevel(restricted - 1, read.level(restricted - 1));
  return bound;
}

ObjectiveValue Worker::provenByExhaustedCut() const {
  const ObjectiveCut& cut = search_.cut_;
  ObjectiveValue proven = cut.provenBound();
  // A held level carries the best solution's value, which lies within the gap of the known bound
  // but may lie above the optimum of that level: only the level after the held ones is proven
  // (for every prefix up to the held values, the known bound's among them).
  const uint32_t restricted = cut.restrictedLevels();
  if (proven.count() > 1 && proven.count() == objectiveBound_.count()) {
    // The known bound is merged level by level, so each of its levels must hold for the optimum
    // itself, and the last level's proof reaches the optimum only when the optimum keeps the held
    // values: sure when every held level before the last equals its known bound (the optimum, no
    // better than the bound and no worse than the solution the cut came from, then shares those
    // levels and is no worse at the last held one). A level held short of its bound lets the
    // optimum be better there and worse after it: maximising, [0; 4] held under the bound [1; 4]
    // proves nothing on level 2 of the optimum [1; 1; 2].
    const bool reachesOptimum = levelHeldShortOfBound() == kNoHeldLevel;
    for (uint32_t i = 0; i + 1 < restricted; ++i) proven.setLevel(i, objectiveBound_.level(i));
    if (!reachesOptimum) proven.setLevel(restricted - 1, objectiveBound_.level(restricted - 1));
  }
  return proven;
}

void Worker::sendProofWithBound() {
  const ObjectiveValue proven = provenByExhaustedCut();
  if (proven.count() != 0 && mergeObjectiveBound(objectiveBound_, proven) == BoundMerge::Refused) {
    ++nbDiscardedValues_;
  }
  if (masterQueue_ && !solutionDropped_) masterQueue_->push(ToMasterProofFound{workerId_, objectiveBound_});
}

Worker::CutProof Worker::proveExhaustedCut(const ObjectiveValue* best) {
  const ObjectiveCut& cut = search_.cut_;
  // A cut that restricts every level proves the solution it was made from within the larger
  // tolerance. When the best is another, lexicographically better solution (another pool entry,
  // one from elsewhere), it may lie beyond the tolerance at a later level, so a best of several
  // levels is tested whatever the cut.
  if (!cut.restrictsEveryLevel() || (best && best->count() > 1)) {
    const ObjectiveValue proven = provenByExhaustedCut();
    ObjectiveValue merged = objectiveBound_;
    (void)mergeObjectiveBound(merged, proven);
    const bool meetsBest = best && best->count() == merged.count() &&
                           best->isWithinLargerTolerance(merged, params_.relativeGapTolerance,
                                                         params_.absoluteGapTolerance);
    if (!meetsBest) {
      sendLowerBound(proven);
      return CutProof::Partial;
    }
  }
  sendProofWithBound();
  return CutProof::Whole;
}

bool Worker::awaitClaimOfProof() {
  // On one level a better best lies within the tolerance of any bound its worse one does.
  if (objective_.count < 2 || !masterQueue_ || !toWorkerQueue_ || !search_.best_) return true;
  for (;;) {
    if (stopRequested()) return true;
    const Solution* held = search_.best_;
    (void)search_.pollMaster();
    if (search_.best_ != held) return false;
    timespec pause{0, 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

bool Worker::settleExhaustedCut() {
  for (;;) {
    const ObjectiveValue* best = search_.best_ ? &search_.best_->objectiveValue() : nullptr;
    if (proveExhaustedCut(best) == CutProof::Whole) {
      if (awaitClaimOfProof()) return true;
      // A better solution came instead of the stop. Taking it replaced the cut only by a tighter
      // one, which the exhausted one held already: what is exhausted is weighed against it.
      continue;
    }
    if (search_.narrowCutToNextLevel()) return false;
    if (!best) return true;
    // Every level is cut and the proof fell short: a level held short of its bound kept the last
    // level's proof from the optimum. That level must reach its bound, one unit at a time: each
    // refutation proves it at the best's value, each solution improves the best.
    const uint32_t level = levelHeldShortOfBound();
    if (level != kNoHeldLevel) {
      search_.cut_ = makeLevelImprovingCut(objective_, *best, level);
      ++search_.cutGeneration_;
      return false;
    }
    // Or the cut came from a solution other than the best: one found before the best arrived,
    // whose cut the best's could not replace in the middle of the tree, not being tighter on
    // every level. The best's own cut may then still admit better solutions: the search goes on
    // under it from the root. One that admits nothing the exhausted cut does not is refuted
    // already, and proves what its own refutation would.
    ObjectiveCut next = makeProvingImprovingCut(objective_, *best);
    const bool refuted = next.admitsNoMoreThan(search_.cut_);
    if (refuted && search_.cut_.admitsNoMoreThan(next)) return true;
    search_.cut_ = std::move(next);
    if (!refuted) {
      ++search_.cutGeneration_;
      return false;
    }
  }
}

void sendProof() { thisWorker().sendProofWithBound(); }

}  // namespace morvane::worker
