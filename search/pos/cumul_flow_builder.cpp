// The partial-order schedule of a cumulative function of pulses by resource flow: arcs from the
// end of an earlier task to the start of a later one, along which capacity passes in the solution.
// Every arc holds in the solution, so imposing them keeps it feasible.
//
// Tasks by start (ties in random order) take what they need from a pool of amounts released by
// the tasks that ended (a sentinel holds the capacity): the smallest amount that suffices, else the
// largest and then amounts from the front of the pool. Each amount taken from a task is an arc. A
// pool that runs dry (a solution that does not respect the current heights) stops taking. With
// LNSDiscretePOSAlgorithm 1 the builder splits capacity instead (cumul_splitting_builder.cpp).
#include <algorithm>

#include "base/limits.h"
#include "engine/worker.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"

namespace morvane::worker {

namespace {

constexpr uint32_t kSentinel = 0xFFFFFFFF;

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

void appendFlowArc(PosPacker* packer, const PosCumulPoolEntry& from, const PosTask& to) {
  if (from.index == kSentinel) return;
  packer->addArc(PosArc{from.time, from.index, to.start, to.index, 0, 0, kPosEnd, kPosStart});
}

// Serves task t's height from the pool.
void take(PosPacker* packer, Pool& pool, const PosTask& t) {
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
    appendFlowArc(packer, f, t);
    if (f.amount == h) {
      pool.removeRange(uint32_t(best), uint32_t(best) + 1);
    } else {
      f.amount -= h;
    }
    return;
  }
  if (largest < 0) return;  // dry
  appendFlowArc(packer, pool.entries[largest], t);
  int64_t rest = h - pool.entries[largest].amount;
  pool.removeRange(uint32_t(largest), uint32_t(largest) + 1);
  for (uint32_t q = 0; q < pool.count; ++q) {
    PosCumulPoolEntry& e = pool.entries[q];
    appendFlowArc(packer, e, t);
    if (e.amount >= rest) {
      e.amount -= rest;
      pool.removeRange(0, e.amount == 0 ? q + 1 : q);
      return;
    }
    rest -= e.amount;
  }
  pool.count = 0;  // dry: every entry was used up
}

void buildFlow(PosPacker* packer, Resource* r, const Solution* solution) {
  Worker& w = thisWorker();
  uint32_t n = 0;
  PosTask* tasks = collectPosTasks(r, solution, n);
  // Zero-height and zero-length tasks pass no capacity on.
  n = uint32_t(std::remove_if(tasks, tasks + n, [](const PosTask& t) { return t.height == 0 || t.start == t.end; }) - tasks);
  packer->random_.shuffle(tasks, n);
  std::sort(tasks, tasks + n, posTaskStartLess);

  auto* byEnd = static_cast<PosTask*>(w.temporaryAllocator_.allocate(sizeof(PosTask) * (uint64_t(n) + 1)));
  byEnd[0] = PosTask{kSentinel, kInt32Min, kInt32Min, r->capacity_};
  std::copy(tasks, tasks + n, byEnd + 1);
  packer->random_.shuffle(byEnd, n + 1);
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
    take(packer, pool, t);
  }
}

}  // namespace

PosPart* buildCumulPos(PosPacker* packer, void* resource, const Solution* solution) {
  Worker& w = thisWorker();
  auto* r = static_cast<Resource*>(resource);
  {
    TemporaryScope scope(w.temporaryAllocator_);
    if (w.params_.lnsDiscretePOSAlgorithm == 1) {
      appendCumulSplittingArcs(packer, r, solution);
    } else {
      buildFlow(packer, r, solution);
    }
  }
  packer->sortArcs();
  return packer->packPart(r, postTransitionArcPacked, postTransitionArc);
}

}  // namespace morvane::worker
