#pragma once
// The part of the worker that bound updates, callbacks and propagators touch: the stamp, the
// trail, the queues, the change counter and the blocks their records live in. `Worker` derives
// from it, so the two are one object in the thread's worker storage; the variable, callback and
// propagator headers include only this file and reach the state through `thisCore()`, while the
// search, the strategies and the messages stay behind `engine/worker.h`.
//
// A variable record is saved and queued by `saveAndEnqueue`: the header word and the bounds go on
// the trail once per stamp (with the new stamp and without the per-stamp and queued flags, so that
// undo restores a record that is neither changed nor queued), and the variable enters the event
// ring once until its callbacks run, whatever the stamp does meanwhile.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/allocators.h"
#include "engine/propagator_queue.h"
#include "engine/trail.h"
#include "engine/var_event_queue.h"
#include "engine/var_header.h"
#include "engine/virtual_memory_block.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

struct WorkerCore {
  VirtualMemoryBlock variableAllocator_;
  VirtualMemoryBlock callbackAllocator_;
  VirtualMemoryBlock constraintAllocator_;
  TemporaryAllocator temporaryAllocator_;

  uint64_t stamp_ = 0;
  Trail trail_;
  VarEventQueue varEventQueue_;
  uint32_t nbChangedVars_ = 0;
  PropagatorQueue propagatorQueues_[PropagatorQueue::kCount];

  IntVar* intVarAt(VarRef ref) const { return variableAllocator_.at<IntVar>(untagged(ref)); }
  IntervalVar* intervalVarAt(VarRef ref) const {
    return variableAllocator_.at<IntervalVar>(untagged(ref));
  }
  VarRef refOf(const void* var) const { return variableAllocator_.offsetOf(var); }
};

namespace detail {
// The calling thread's worker is built here (engine/worker.cpp defines it, 64-byte aligned) by
// the layer that builds workers: a `Worker` or a class derived from it, whose `WorkerCore` base
// sits at its start. The size is fixed here so that the engine needs nothing from that layer; the
// builder checks at compile time that its worker fits.
inline constexpr std::size_t kWorkerStorageBytes = 4096;
extern thread_local constinit unsigned char workerStorage[kWorkerStorageBytes];
}  // namespace detail

// The calling thread's worker core; valid between `createWorker` and `destroyWorker`.
inline WorkerCore& thisCore() {
  return *std::launder(reinterpret_cast<WorkerCore*>(detail::workerStorage));
}

// The header word as a save stores it: the new stamp, `Changed` and `InEventQueue` clear.
inline uint64_t savedHeaderWord(uint64_t stampFlags, uint64_t stamp) {
  constexpr uint64_t kCleared = uint64_t(kPerStampFlags | FlagInEventQueue) << 48;
  return (stampFlags & ~kStampMask & ~kCleared) | stamp;
}

// Saves the record that starts with `header` (its header word and `kEntries` * 4 - 2 words of
// bounds after it) once per stamp; true when it saved now.
template <unsigned kEntries>
inline bool saveRecordOnce(VarHeader& header) {
  constexpr uint64_t kQueued = uint64_t(FlagInEventQueue) << 48;
  WorkerCore& c = thisCore();
  const uint64_t sf = header.stampFlags;
  if ((sf & kStampMask) == c.stamp_) return false;
  const uint64_t saved = savedHeaderWord(sf, c.stamp_);
  c.trail_.saveRecord<kEntries>(&header.stampFlags, saved);
  header.stampFlags = saved | (sf & kQueued);
  return true;
}

// The same, then queues the variable once; the queued flag goes into the store of the new stamp.
template <unsigned kEntries>
inline void saveAndEnqueue(VarHeader& header) {
  constexpr uint64_t kQueued = uint64_t(FlagInEventQueue) << 48;
  WorkerCore& c = thisCore();
  const uint64_t sf = header.stampFlags;
  uint64_t next = sf;
  if ((sf & kStampMask) != c.stamp_) {
    const uint64_t saved = savedHeaderWord(sf, c.stamp_);
    c.trail_.saveRecord<kEntries>(&header.stampFlags, saved);
    next = saved | (sf & kQueued);
  }
  if (!(sf & kQueued) && header.firstCallback != kNoCallback) {
    next |= kQueued;
    c.varEventQueue_.append(&header, c.callbackAllocator_.base);
  }
  if (next != sf) header.stampFlags = next;
}

// Writes `value` into `word`, a count or cursor saved on the trail at most once per stamp: `stamp`
// holds the stamp of its last save and needs no trail entry itself, since every undo advances the
// worker's stamp. Writing the value already there does nothing.
inline void writeOncePerStamp(uint64_t& stamp, uint32_t& word, uint32_t value) {
  if (word == value) return;
  WorkerCore& c = thisCore();
  if (stamp != c.stamp_) {
    c.trail_.save<1>(&word);
    stamp = c.stamp_;
  }
  word = value;
}

// A trailed write of a 32-bit count, watch or cursor word; writing the value already there saves
// nothing.
template <class T>
inline void writeTrailed(T& word, std::type_identity_t<T> value) {
  static_assert(sizeof(T) == 4, "the trail saves this word as one 32-bit entry");
  if (word == value) return;
  thisCore().trail_.save<1>(&word);
  word = value;
}

// Queues pass `f` of propagator `p` in ring `k` unless it is already there.
inline void enqueuePropagator(Propagator* p, PassFn f, unsigned k) {
  const uint64_t bit = uint64_t(1) << k;
  if (p->queued & bit) return;
  p->queued |= bit;
  thisCore().propagatorQueues_[k].push(p, f);
}

}  // namespace morvane::worker
