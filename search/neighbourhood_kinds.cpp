// The selections of the neighbourhood kinds no driver creates (random, window, critical,
// resource, solution difference) and the weighted sampler two of them share. The lists they read
// from the start solution's schedule are computed by the schedule (search/pos/schedule.h).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "base/saturating.h"
#include "engine/random.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "search/neighbourhood.h"
#include "search/pos/schedule.h"

namespace morvane::worker {


// Each interval variable gets one independent draw and is relaxed when the draw is at most the
// threshold; the first false from relaxInterval returns 1, otherwise 0.
int selectRelaxed(const RandomNH& nh, const Solution& solution, PartialOrderSchedule*, Random& random) {
  const uint32_t n = thisWorker().intervalVars_.size;
  const uint32_t threshold = Random::threshold(nh.probability);
  for (uint32_t j = 0; j < n; ++j) {
    if (random.next() <= threshold && !relaxInterval(j, solution, nh.freedom)) return 1;
  }
  return 0;
}

// Slides the window center - below .. center + above back inside [0, count - 1] while keeping its
// width, and clamps only when the window is wider than count. With count 10: center 2, below 4,
// above 3 gives -2..5, slid to 0..7; center 8, below 1, above 4 gives 7..12, slid to 4..9.
WindowRange windowRange(uint32_t count, uint32_t center, uint32_t below, uint32_t above) {
  const int64_t c = count;
  int64_t lo = int64_t(center) - below;
  int64_t hi = int64_t(center) + above;
  if (lo < 0) {
    hi += -lo;
    lo = 0;
  } else if (hi >= c) {
    lo -= hi - c + 1;
    if (lo < 0) lo = 0;
    hi = c - 1;
  }
  // Count 5, center 0, below 3, above 4 slides to 0..7, which this cuts to 0..4.
  if (hi > c - 1) hi = c - 1;
  return {uint32_t(lo), uint32_t(hi)};
}

int selectRelaxed(const WindowNH& nh, const Solution& solution, PartialOrderSchedule* schedule,
                  Random& random) {
  assert(schedule && "this kind reads the start solution's schedule");
  if (!schedule->eventOrder) schedule->buildEventOrder(solution);
  const uint32_t c = schedule->eventOrder->count;
  if (c == 0) return 0;
  const uint32_t center = random.uniformInt(c);
  const uint32_t threshold = Random::threshold(nh.probability);
  uint32_t below = 0;
  uint32_t above = 0;
  // Each side's width counts the successes among c / 2 draws, so it is at most c / 2 and grows
  // with the probability.
  for (uint32_t i = 0; i < c / 2; ++i) {
    if (random.next() <= threshold) ++below;
    if (random.next() <= threshold) ++above;
  }
  const WindowRange range = windowRange(c, center, below, above);
  const uint32_t* events = schedule->eventOrder->values();
  for (uint32_t p = range.lo; p <= range.hi; ++p) {
    if (!relaxInterval(events[p], solution, nh.freedom)) return 1;
  }
  return 0;
}

int selectRelaxed(const CriticalNH& nh, const Solution& solution, PartialOrderSchedule* schedule,
                  Random& random) {
  assert(schedule && "this kind reads the start solution's schedule");
  if (!schedule->criticalityWeights) schedule->computeCriticalityWeights(&solution);
  const PosCountedList* weights = schedule->criticalityWeights;
  return sampleWeightedIntervals(weights->values(), weights->count, solution, nh.portion, nh.freedom,
                                 random);
}

int selectRelaxed(const SolutionDiffNH& nh, const Solution& solution, PartialOrderSchedule* schedule,
                  Random& random) {
  assert(schedule && "this kind reads the start solution's schedule");
  // Weights cached against a different Solution pointer are rebuilt.
  if (!schedule->differenceWeights || schedule->differenceSolution != nh.otherSolution) {
    schedule->buildDifferenceWeights(*nh.otherSolution);
  }
  const PosCountedList* weights = schedule->differenceWeights;
  return sampleWeightedIntervals(weights->values(), weights->count, solution, nh.portion, nh.freedom,
                                 random);
}

int selectRelaxed(const ResourceNH& nh, const Solution& solution, PartialOrderSchedule* schedule,
                  Random& random) {
  assert(schedule && "this kind reads the start solution's schedule");
  Worker& w = thisWorker();
  const uint32_t parts = schedule->partCount;
  const uint32_t m = std::min(nh.resourceCount, parts);
  const TemporaryScope scope(w.temporaryAllocator_);
  auto* picked = static_cast<uint32_t*>(w.temporaryAllocator_.allocate(4 * uint64_t(m)));
  // The i-th pick is the k-th part not picked yet; the picked list stays in increasing order.
  for (uint32_t i = 0; i < m; ++i) {
    // k counts only the parts not yet picked; stepping over each picked value at or below k turns
    // it into a part index. With 5 parts and picks [2], a draw of 2 becomes 3, giving [2, 3]; a
    // later draw of 1 stops before 2, giving [1, 2, 3].
    uint32_t k = random.uniformInt(parts - i);
    uint32_t at = 0;
    while (at < i && picked[at] <= k) {
      ++k;
      ++at;
    }
    std::memmove(picked + at + 1, picked + at, 4 * uint64_t(i - at));
    picked[at] = k;
  }
  const uint32_t threshold = Random::threshold(nh.probability);
  for (uint32_t i = 0; i < m; ++i) {
    PosPart* part = schedule->parts()[picked[i]];
    if (!part) continue;
    for (PosEvent* node = part->firstNode(); node != part->endNode(); node = PosPart::nextNode(node)) {
      // Constant-time nodes take their draw too.
      const bool taken = random.next() <= threshold;
      if (taken && node->isInterval && !relaxInterval(uint32_t(node->id), solution, nh.freedom)) return 1;
    }
  }
  return 0;
}

// Draws how many intervals to relax, uniformly between the truncated 95% and 105% of intervals ×
// portion: 100 intervals at 0.2 give 19, 20 or 21.
uint32_t sampleTarget(uint32_t intervals, double portion, Random& random) {
  const double h = double(intervals) * portion;
  const uint32_t high = saturateU32(std::trunc(h * 1.05));
  const uint32_t low = saturateU32(std::trunc(h * 0.95));
  if (high == low) return high;
  return low + random.uniformInt(high - low + 1);
}

// Draws intervals without replacement, each with probability proportional to its weight, from a
// sum tree whose leaf i holds interval i's weight. Zero-weight intervals are never drawn, and a
// false from relaxInterval returns 1.
int sampleWeightedIntervals(const uint32_t* weights, uint32_t count, const Solution& solution,
                            double portion, double freedom, Random& random) {
  Worker& w = thisWorker();
  uint64_t p = 1;
  while (p < count) p *= 2;
  const TemporaryScope scope(w.temporaryAllocator_);
  // Leaves at p - 1 ... p - 2 + count; node i's children at 2i + 1 and 2i + 2. The weights total
  // below 2^32, so no node overflows.
  auto* tree = static_cast<uint32_t*>(w.temporaryAllocator_.allocate(8 * p));
  std::memset(tree, 0, 8 * p);
  const uint64_t firstLeaf = p - 1;
  std::memcpy(tree + firstLeaf, weights, 4 * uint64_t(count));
  for (uint64_t i = firstLeaf; i-- > 0;) tree[i] = tree[2 * i + 1] + tree[2 * i + 2];

  const uint32_t target = sampleTarget(w.intervalVars_.size, portion, random);
  // The loop also ends once every positive weight has been drawn.
  for (uint32_t drawn = 0; drawn < target && tree[0] != 0; ++drawn) {
    // r is 1-based so that r <= left picks the left subtree. Weights {3, 0, 5}: p = 4, root 8; r =
    // 5 exceeds the left sum 3, goes right with r = 2, and 2 <= 5 lands on interval 2.
    uint32_t r = random.uniformInt(tree[0]) + 1;
    uint64_t x = 0;
    while (x < firstLeaf) {
      const uint32_t left = tree[2 * x + 1];
      if (r <= left) {
        x = 2 * x + 1;
      } else {
        r -= left;
        x = 2 * x + 2;
      }
    }
    if (!relaxInterval(uint32_t(x - firstLeaf), solution, freedom)) return 1;
    // No interval is drawn twice: its weight leaves the path up to the root.
    const uint32_t weight = tree[x];
    for (uint64_t y = x;; y = (y - 1) / 2) {
      tree[y] -= weight;
      if (y == 0) break;
    }
  }
  return 0;
}

}  // namespace morvane::worker
