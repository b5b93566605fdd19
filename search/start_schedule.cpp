/*
 * Pins a start solution's kept intervals, and builds its structure graph lazily. The schedule only
 * points to the solution, so the solution must outlive it. structureNeighbours gathers both
 * directions of each structure pair in temporary memory, then sorts and dedupes them.
 * buildNeighbourLists then copies them into one big-page block, which the schedule keeps until
 * destroyStartSchedule frees it.
 */
#include "search/start_schedule.h"

#include <algorithm>
#include <cstring>

#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "search/neighbourhood.h"

namespace morvane::worker {

namespace {

// lists[-2] holds the block's byte total; rounding it as the build did frees exactly the size
// allocated.
uint64_t blockBytes(const uint32_t* lists) { return roundUp(lists[-2], 64); }

}  // namespace

StartSchedule* buildStartSchedule(const Solution& solution) {
  Worker& w = thisWorker();
  auto* s = static_cast<StartSchedule*>(allocateBigPage(w.bigPageAllocator_, roundUp(sizeof(StartSchedule), 64)));
  s->solution = &solution;
  s->neighbours = nullptr;
  return s;
}

void destroyStartSchedule(StartSchedule* schedule) {
  if (!schedule) return;
  freeNeighbourLists(schedule->neighbours);
  freeBigPage(thisWorker().bigPageAllocator_, schedule, roundUp(sizeof(StartSchedule), 64));
}

bool imposeStartSchedule(StartSchedule& schedule) {
  Worker& w = thisWorker();
  const Solution& solution = *schedule.solution;
  const uint32_t n = std::min(solution.nbIntervalVars(), w.intervalVars_.size);
  for (uint32_t j = 0; j < n; ++j) {
    if (w.intervalVars_[j] == kNoVar || isRelaxed(j)) continue;
    const int32_t s = solution.intervalStart(j);
    const int32_t e = solution.intervalEnd(j);
    if (e < s) continue;
    IntervalVar* v = w.intervalVarAt(w.intervalVars_[j]);
    // Stops at the first refusal; intervals pinned before it stay pinned.
    if (!v->intersectBounds(s, s, e, e, e - s, e - s, kReasonNeighbourhood)) return false;
  }
  return true;
}

const uint32_t* structureNeighbours(StartSchedule& schedule) {
  if (schedule.neighbours) return schedule.neighbours;
  Worker& w = thisWorker();
  const uint32_t n = schedule.solution->nbIntervalVars();
  const TemporaryScope scope(w.temporaryAllocator_);
  auto* pairs = static_cast<IntervalPair*>(
      w.temporaryAllocator_.allocate(sizeof(IntervalPair) * 2 * uint64_t(w.nbStructures_)));
  uint32_t count = 0;
  for (uint32_t i = 0; i < w.nbStructures_; ++i) {
    const uint32_t a = uint32_t(w.structures_[i]);
    const uint32_t b = uint32_t(w.structures_[i] >> 32);
    // Pairs naming an interval the solution lacks are dropped, which keeps every a below n as
    // buildNeighbourLists requires.
    if (a >= n || b >= n) continue;
    pairs[count++] = {a, b};
    pairs[count++] = {b, a};
  }
  std::sort(pairs, pairs + count, [](const IntervalPair& x, const IntervalPair& y) {
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  uint32_t unique = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Structures {1,2} and {2,1} give (1,2) and (2,1) twice each; after sorting, one of each is
    // kept.
    if (unique && pairs[unique - 1].a == pairs[i].a && pairs[unique - 1].b == pairs[i].b) continue;
    pairs[unique++] = pairs[i];
  }
  schedule.neighbours = buildNeighbourLists(n, pairs, unique);
  return schedule.neighbours;
}

uint32_t* buildNeighbourLists(uint32_t n, const IntervalPair* pairs, uint32_t count) {
  // Example: n = 2 with pairs (0,1), (1,0) needs 12 + 8 + 8 + 8 = 36 bytes. List 0 starts at byte
  // 20 (offset 12) and list 1 at byte 28 (offset 20), and used ends at 36.
  const uint64_t bytes = 12 + 4 * uint64_t(n) + 4 * uint64_t(n) + 4 * uint64_t(count);
  auto* block = static_cast<uint32_t*>(allocateBigPage(thisWorker().bigPageAllocator_, roundUp(bytes, 64)));
  uint32_t* lists = block + 2;
  block[0] = uint32_t(bytes);
  lists[0] = n;
  uint32_t used = 12 + 4 * n;
  uint32_t p = 0;
  for (uint32_t j = 0; j < n; ++j) {
    lists[1 + j] = used - 8;  // counted from the word n, which lies 8 bytes into the block
    uint32_t* list = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(block) + used);
    uint32_t m = 0;
    while (p < count && pairs[p].a == j) list[1 + m++] = pairs[p++].b;
    list[0] = m;
    used += 4 + 4 * m;
  }
  block[1] = used;
  // Returns the word n rather than the block, so freeNeighbourLists steps back two words.
  return lists;
}

void freeNeighbourLists(uint32_t* lists) {
  if (!lists) return;
  freeBigPage(thisWorker().bigPageAllocator_, lists - 2, blockBytes(lists));
}

}  // namespace morvane::worker
