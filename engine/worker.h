#pragma once
// The engine state of one search thread. Each thread that runs an engine holds exactly one
// `Worker` in thread-local storage (64-byte aligned) and every engine function reaches it through
// `thisWorker()`, so variables, propagators and search code take no worker argument.
//
// The worker owns everything its engine allocates: the blocks of variables, callback pages and
// propagator records (objects refer to each other by 32-bit offsets into them), the accounted
// heap arrays, the trail and the queues; it frees them whole on destruction. Only three things are
// touched by another thread while it runs: the stop flag (written by the master or a timer), the
// search counters the master reads, and the allocator list (walked under its mutex, each
// allocator's byte count a relaxed atomic). The stop flag is a relaxed atomic.
#include <atomic>
#include <cstdint>
#include <new>

#include "engine/allocators.h"
#include "engine/bound_update_list.h"
#include "engine/callbacks.h"
#include "engine/interval_update_list.h"
#include "engine/propagator_queue.h"
#include "engine/trail.h"
#include "engine/var_event_queue.h"
#include "engine/var_header.h"
#include "engine/virtual_memory_block.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

class Worker {
public:
  // `defaultCallbackBlockSize` is the requested callback page length; it is kept within the
  // bounds of `callbackPageSize`.
  Worker(uint32_t workerId, uint32_t defaultCallbackBlockSize);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Propagates to a fixpoint: 0 fixpoint, 1 failure, 2 stopped. Every queue is empty afterwards.
  int propagate();

  // Variables created while the model is loaded; `index` keys the variable tables.
  IntVar* createIntVar(uint32_t index, bool present, int32_t min, int32_t max, const char* name);
  IntervalVar* createIntervalVar(uint32_t index, PresenceStatus presence, int32_t startMin,
                                 int32_t startMax, int32_t endMin, int32_t endMax, int32_t lengthMin,
                                 int32_t lengthMax, const char* name);
  void registerIntVar(IntVar* var, const char* name);
  void registerIntervalVar(IntervalVar* var, const char* name);

  // Sizes the event ring for the final number of variables, makes the propagator rings and the two
  // update lists, and queues every variable that has callbacks.
  void finishModel();

  // Undoes every change since `mark` and advances the stamp.
  void undoTo(TrailMark mark) { trail_.undoTo(mark); }
  // The position of a new choice: takes the mark, then advances the stamp.
  TrailMark pushChoice() {
    TrailMark m = trail_.mark();
    ++stamp_;
    return m;
  }

  uint64_t memoryUsage() { return allocators_.memoryInUse(); }
  bool stopRequested() const { return stopFlag_.load(std::memory_order_relaxed) != 0; }

  IntVar* intVarAt(VarRef ref) const { return variableAllocator_.at<IntVar>(untagged(ref)); }
  IntervalVar* intervalVarAt(VarRef ref) const {
    return variableAllocator_.at<IntervalVar>(untagged(ref));
  }
  VarRef refOf(const void* var) const { return variableAllocator_.offsetOf(var); }

  uint32_t workerId_;
  uint32_t callbackPageSize_;

  AllocatorList allocators_;
  AllocatorHeader bigPageAllocator_;
  VirtualMemoryBlock variableAllocator_;
  VirtualMemoryBlock callbackAllocator_;
  VirtualMemoryBlock constraintAllocator_;
  TemporaryAllocator temporaryAllocator_;
  DataAllocator dataAllocator_;

  std::atomic<uint8_t> stopFlag_{0};

  AccountedArray<uint32_t> intervalVars_;
  AccountedArray<uint32_t> intervalCallbackPages_;
  AccountedArray<const char*> intervalNames_;
  uint32_t nextIntervalId_ = 0;
  uint32_t nbModelIntervals_ = 0;
  AccountedArray<uint32_t> intVars_;
  AccountedArray<uint32_t> intCallbackPages_;
  AccountedArray<const char*> intNames_;
  uint32_t nextIntId_ = 0;
  uint32_t nbModelInts_ = 0;

  uint64_t stamp_ = 0;
  Trail trail_;
  VarEventQueue varEventQueue_;
  uint32_t nbChangedVars_ = 0;
  PropagatorQueue propagatorQueues_[PropagatorQueue::kCount];
  BoundUpdateList* boundUpdateList_ = nullptr;
  IntervalUpdateList* intervalUpdateList_ = nullptr;

private:
  void releaseAll() noexcept;
  uint32_t firstCallbackPage();
};

namespace detail {
struct alignas(64) WorkerStorage {
  unsigned char bytes[sizeof(Worker)];
};
extern thread_local WorkerStorage workerStorage;
}  // namespace detail

// The calling thread's worker; valid between `createWorker` and `destroyWorker`.
inline Worker& thisWorker() {
  return *std::launder(reinterpret_cast<Worker*>(detail::workerStorage.bytes));
}

void createWorker(uint32_t workerId, uint32_t defaultCallbackBlockSize);
void destroyWorker();

// Queues pass `f` of propagator `p` in ring `k` unless it is already there under this stamp.
inline void enqueuePropagator(Propagator* p, PassFn f, unsigned k) {
  Worker& w = thisWorker();
  uint64_t sf = p->stampFlags;
  if ((sf & kStampMask) != w.stamp_) sf = (sf & ~kStampMask & ~(uint64_t(0xF) << 48)) | w.stamp_;
  uint64_t bit = uint64_t(1) << (48 + k);
  if (sf & bit) {
    p->stampFlags = sf;
    return;
  }
  p->stampFlags = sf | bit;
  w.propagatorQueues_[k].push(p, f);
}

}  // namespace morvane::worker
