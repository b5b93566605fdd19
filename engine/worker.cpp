#include "engine/worker.h"

#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"

namespace morvane::worker {

namespace detail {
thread_local WorkerStorage workerStorage;
}  // namespace detail

void createWorker(uint32_t workerId, uint32_t defaultCallbackBlockSize) {
  new (detail::workerStorage.bytes) Worker(workerId, defaultCallbackBlockSize);
}

void destroyWorker() { thisWorker().~Worker(); }

Worker::Worker(uint32_t workerId, uint32_t defaultCallbackBlockSize)
    : workerId_(workerId), callbackPageSize_(callbackPageSize(defaultCallbackBlockSize)) {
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
  } catch (...) {
    releaseAll();
    throw;
  }
}

Worker::~Worker() { releaseAll(); }

void Worker::releaseAll() noexcept {
  allocators_.detachAll();
  for (unsigned k = PropagatorQueue::kCount; k-- > 0;) propagatorQueues_[k].release(bigPageAllocator_);
  varEventQueue_.release(bigPageAllocator_);
  trail_.freeChunks();
  intNames_.release(bigPageAllocator_);
  intCallbackPages_.release(bigPageAllocator_);
  intVars_.release(bigPageAllocator_);
  intervalNames_.release(bigPageAllocator_);
  intervalCallbackPages_.release(bigPageAllocator_);
  intervalVars_.release(bigPageAllocator_);
  dataAllocator_.destroy();
  temporaryAllocator_.destroy();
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
  intVars_.growTo(bigPageAllocator_, i, 0xFFFFFFFF);
  intNames_.growTo(bigPageAllocator_, i, nullptr);
  intCallbackPages_.growTo(bigPageAllocator_, i, CallbackBlock::kEmptySlot);
  intVars_[i] = refOf(var);
  intNames_[i] = name;
  uint32_t page = firstCallbackPage();
  intCallbackPages_[i] = page | (intCallbackPages_[i] & CallbackBlock::kSlotMarkBits);
  varEventQueue_.reserveForVars(bigPageAllocator_, intVars_.size + intervalVars_.size);
}

void Worker::registerIntervalVar(IntervalVar* var, const char* name) {
  uint32_t i = var->header.index;
  intervalVars_.growTo(bigPageAllocator_, i, 0xFFFFFFFF);
  intervalNames_.growTo(bigPageAllocator_, i, nullptr);
  intervalCallbackPages_.growTo(bigPageAllocator_, i, CallbackBlock::kEmptySlot);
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

void Worker::finishModel() {
  uint32_t nbVars = intVars_.size + intervalVars_.size;
  varEventQueue_.resizeForVars(bigPageAllocator_, nbVars);
  for (PropagatorQueue& q : propagatorQueues_) q.allocate(bigPageAllocator_);
  if (!boundUpdateList_ || boundUpdateList_->capacity < BoundUpdateList::kInitialCapacity) {
    BoundUpdateList* list = BoundUpdateList::make(BoundUpdateList::kInitialCapacity);
    if (boundUpdateList_) {
      list->size = boundUpdateList_->size;
      std::memcpy(list->items(), boundUpdateList_->items(), sizeof(BoundUpdate) * list->size);
    }
    boundUpdateList_ = list;
  }
  if (!intervalUpdateList_ || intervalUpdateList_->capacity < IntervalUpdateList::kInitialCapacity) {
    IntervalUpdateList* list = IntervalUpdateList::make(IntervalUpdateList::kInitialCapacity);
    if (intervalUpdateList_) {
      list->size = intervalUpdateList_->size;
      std::memcpy(list->items(), intervalUpdateList_->items(), sizeof(IntervalUpdate) * list->size);
    }
    intervalUpdateList_ = list;
  }
  uint64_t scratch = uint64_t(nbVars) * 64;
  temporaryAllocator_.init(scratch);
  // Every watched variable is queued once so that the first propagation runs every callback.
  auto enqueueAll = [this](const AccountedArray<uint32_t>& refs) {
    for (uint32_t i = 0; i < refs.size; ++i) {
      if (refs[i] == 0xFFFFFFFF) continue;
      auto* var = variableAllocator_.at<VarHeader>(refs[i]);
      var->clearFlags(FlagInEventQueue);
      if (var->firstCallback != kNoCallback) varEventQueue_.push(var, callbackAllocator_.base);
    }
  };
  enqueueAll(intervalVars_);
  enqueueAll(intVars_);
}

int Worker::propagate() {
  int result;
  for (;;) {
    result = varEventQueue_.dispatch(callbackAllocator_.base, stopFlag_);
    if (result != 0) break;
    unsigned k = 0;
    while (k < PropagatorQueue::kCount && propagatorQueues_[k].empty()) ++k;
    if (k == PropagatorQueue::kCount) return 0;
    QueuedPass entry = propagatorQueues_[k].pop();
    entry.propagator->stampFlags &= ~(uint64_t(1) << (48 + k));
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
  // Drop what is left, clearing the queued marks so that a later change under the same stamp
  // queues its variable or propagator again.
  varEventQueue_.clear();
  for (unsigned k = 0; k < PropagatorQueue::kCount; ++k) {
    PropagatorQueue& q = propagatorQueues_[k];
    while (!q.empty()) q.pop().propagator->stampFlags &= ~(uint64_t(1) << (48 + k));
    q.head = q.tail = 0;
  }
  return result;
}

}  // namespace morvane::worker
