// The partial-order schedule of a cumulative function of pulses: arcs from the end of an earlier
// task to the start of a later one, along which capacity passes in the solution. Every arc holds
// in the solution, so imposing them keeps it feasible.
//
// Resource flow (LNSDiscretePOSAlgorithm 0): tasks by start (ties in random order) take what they
// need from a pool of amounts released by the tasks that ended (a sentinel holds the capacity):
// the smallest amount that suffices, else the largest and then amounts from the front of the pool.
// Each amount taken from a task is an arc. A pool that runs dry (a solution that does not respect
// the current heights) stops taking.
//
// Capacity splitting (LNSDiscretePOSAlgorithm 1): a group of tasks that overloads its capacity,
// though some two of its tasks fit together, is split into two halves of half the capacity; every
// task shares its height between the halves, the half with more free capacity first; each half is
// resolved again, until every group either fits or has no two tasks that fit together, and is
// then chained. Capacities halve, so splitting ends (a group of capacity 1 is always chained).
#include <algorithm>

#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/resource/pos_helpers.h"
#include "propagators/resource/resource.h"
#include "search/pos_builders.h"

namespace morvane::worker {

namespace {

constexpr uint32_t kSentinel = 0xFFFFFFFF;

void shuffle(Random& random, PosTask* tasks, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) std::swap(tasks[i], tasks[random.uniformInt(n)]);
}

struct PosCumulPoolEntry {
  uint32_t index;
  int32_t time;
  int64_t amount;
};

struct Pool {
  PosCumulPoolEntry* entries;
  uint32_t count = 0;

  void removeRange(uint32_t from, uint32_t to) {
    std::copy(entries + to, entries + count, entries + from);
    count -= to - from;
  }
};

void appendFlowArc(PosRelinker* relinker, const PosCumulPoolEntry& from, const PosTask& to) {
  if (from.index == kSentinel) return;
  relinker->addArc(PosArc{from.time, from.index, to.start, to.index, 0, 0, kPosEnd, kPosStart});
}

// Serves task t's height from the pool.
void take(PosRelinker* relinker, Pool& pool, const PosTask& t) {
  const int64_t h = t.height;
  int32_t best = -1;
  int32_t largest = -1;
  for (uint32_t i = 0; i < pool.count; ++i) {
    const int64_t amount = pool.entries[i].amount;
    if (largest < 0 || amount > pool.entries[largest].amount) largest = int32_t(i);
    if (amount == h) {
      best = int32_t(i);
      break;
    }
    if (amount > h && (best < 0 || amount < pool.entries[best].amount)) best = int32_t(i);
  }
  if (best >= 0) {
    PosCumulPoolEntry& f = pool.entries[best];
    appendFlowArc(relinker, f, t);
    if (f.amount == h) {
      pool.removeRange(uint32_t(best), uint32_t(best) + 1);
    } else {
      f.amount -= h;
    }
    return;
  }
  if (largest < 0) return;  // dry
  appendFlowArc(relinker, pool.entries[largest], t);
  int64_t rest = h - pool.entries[largest].amount;
  pool.removeRange(uint32_t(largest), uint32_t(largest) + 1);
  for (uint32_t q = 0; q < pool.count; ++q) {
    PosCumulPoolEntry& e = pool.entries[q];
    appendFlowArc(relinker, e, t);
    if (e.amount >= rest) {
      e.amount -= rest;
      pool.removeRange(0, e.amount == 0 ? q + 1 : q);
      return;
    }
    rest -= e.amount;
  }
  pool.count = 0;  // dry: every entry was used up
}

void buildFlow(PosRelinker* relinker, Resource* r, const Solution* solution) {
  Worker& w = thisWorker();
  uint32_t n = 0;
  PosTask* tasks = collectPosTasks(r, solution, n);
  // Zero-height and zero-length tasks pass no capacity on.
  n = uint32_t(std::remove_if(tasks, tasks + n, [](const PosTask& t) { return t.height == 0 || t.start == t.end; }) - tasks);
  shuffle(relinker->random_, tasks, n);
  std::sort(tasks, tasks + n, posTaskStartLess);

  auto* byEnd = static_cast<PosTask*>(w.temporaryAllocator_.allocate(sizeof(PosTask) * (uint64_t(n) + 1)));
  byEnd[0] = PosTask{kSentinel, kInt32Min, kInt32Min, r->capacity_};
  std::copy(tasks, tasks + n, byEnd + 1);
  shuffle(relinker->random_, byEnd, n + 1);
  std::sort(byEnd, byEnd + n + 1, posTaskEndLess);

  Pool pool{static_cast<PosCumulPoolEntry*>(
      w.temporaryAllocator_.allocate(sizeof(PosCumulPoolEntry) * (uint64_t(n) + 1)))};
  uint32_t c = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const PosTask& t = tasks[i];
    while (c < n + 1 && byEnd[c].end <= t.start) {
      pool.entries[pool.count++] = {byEnd[c].index, byEnd[c].start, byEnd[c].height};
      ++c;
    }
    take(relinker, pool, t);
  }
}

// One half of a group being split.
struct PosCumulHalf {
  int32_t capacity;
  int64_t free;
  PosTask* tasks;
  uint32_t count;
  // Min-heap by end of {end, share} of the tasks still running.
  std::pair<int32_t, int64_t>* heap;
  uint32_t heapCount;

  void release(int32_t time) {
    auto later = [](const std::pair<int32_t, int64_t>& a, const std::pair<int32_t, int64_t>& b) {
      return a.first > b.first;
    };
    while (heapCount && heap[0].first <= time) {
      free += heap[0].second;
      std::pop_heap(heap, heap + heapCount--, later);
    }
  }
  void add(const PosTask& t, int64_t share) {
    auto later = [](const std::pair<int32_t, int64_t>& a, const std::pair<int32_t, int64_t>& b) {
      return a.first > b.first;
    };
    tasks[count++] = PosTask{t.index, t.start, t.end, int32_t(share)};
    heap[heapCount++] = {t.end, share};
    std::push_heap(heap, heap + heapCount, later);
    free -= share;
  }
};

void buildSplitting(PosRelinker* relinker, Resource* r, const Solution* solution) {
  TemporaryAllocator& temporary = thisWorker().temporaryAllocator_;
  CumulPosState state;
  CumulPosState::init(state, relinker, r, solution);
  while (CumulPosGroup* group = state.popGroup()) {
    const uint32_t n = group->count;
    const int32_t c = group->capacity;
    PosCumulHalf halves[2];
    for (PosCumulHalf& half : halves) {
      half.free = 0;
      half.count = half.heapCount = 0;
      half.tasks = static_cast<PosTask*>(temporary.allocate(sizeof(PosTask) * uint64_t(n)));
      half.heap = static_cast<std::pair<int32_t, int64_t>*>(temporary.allocate(sizeof(std::pair<int32_t, int64_t>) * uint64_t(n)));
    }
    PosCumulHalf& left = halves[0];
    PosCumulHalf& right = halves[1];
    left.capacity = c / 2;
    right.capacity = c - c / 2;
    left.free = left.capacity;
    right.free = right.capacity;
    for (uint32_t i = 0; i < n; ++i) {
      const PosTask& t = group->tasks()[i];
      left.release(t.start);
      right.release(t.start);
      const int64_t h = t.height;
      // A consistent solution never leaves the halves short; should it, no share goes negative.
      int64_t leftShare;
      int64_t rightShare;
      if (left.free > right.free) {
        leftShare = std::clamp<int64_t>(left.free, 0, h);
        rightShare = h - leftShare;
      } else {
        rightShare = std::clamp<int64_t>(right.free, 0, h);
        leftShare = h - rightShare;
      }
      if (leftShare > 0) left.add(t, leftShare);
      if (rightShare > 0) right.add(t, rightShare);
    }
    CumulPosState::resolveOverload(state, left.capacity, left.tasks, left.count);
    CumulPosState::resolveOverload(state, right.capacity, right.tasks, right.count);
  }
}

}  // namespace

PosPart* buildCumulPos(PosRelinker* relinker, void* resource, const Solution* solution) {
  Worker& w = thisWorker();
  auto* r = static_cast<Resource*>(resource);
  {
    TemporaryScope scope(w.temporaryAllocator_);
    if (w.params_.lnsDiscretePOSAlgorithm == 1) {
      buildSplitting(relinker, r, solution);
    } else {
      buildFlow(relinker, r, solution);
    }
  }
  relinker->sortArcs();
  return relinker->packPart(r, postTransitionArcPacked, postTransitionArc);
}

}  // namespace morvane::worker
