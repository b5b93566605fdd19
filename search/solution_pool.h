#pragma once
// What LNS remembers and learns between its steps.
//
// `SolutionPool`: the good solutions steps start from, best first, at most one per origin (the
// strategy or worker that produced its lineage): a solution that replaces an entry's keeps the
// entry's origin. The order is `ObjectiveValue::isBetter` against the worker's known bound and
// the gap tolerances (`PoolOrder`), kept by one bubbling pass after each change, so entries
// tied within the tolerances keep their places. Every entry owns its solution; a solution the
// pool does not keep is freed at once. The array is accounted, 64-byte aligned, and doubles
// from 4 entries; its length never exceeds the limit the caller passes (the end of the last tier).
//
// `LnsBandit`: an epsilon-greedy learner over N arms: explores with probability epsilon (an arm
// drawn by weight), else exploits the arm of largest estimated reward (arm 0 counted as at least
// -1, a later arm winning only when strictly larger). The estimate moves toward each reward by
// one fused multiply-add.
//
// `LnsStep`: the description of the next step: neighbourhood, SetTimes heuristic, fail limit
// (0: a greedy dive), whether the step demands an improvement, and a priority solution (unused).
#include <cmath>
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "engine/step_result.h"
#include "model/objective_value.h"
#include "search/neighbourhood.h"
#include "search/set_times.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct PoolEntry {
  Solution* solution;
  int32_t origin;
  int64_t originData;
};

// Entry order: strictly better by `ObjectiveValue::isBetter` against `bound` with the tolerances.
struct PoolOrder {
  const ObjectiveValue* bound;
  double relativeTolerance;
  double absoluteTolerance;

  bool better(const Solution& a, const Solution& b) const;
};

class SolutionPool {
public:
  SolutionPool() = default;
  SolutionPool(const SolutionPool&) = delete;
  SolutionPool& operator=(const SolutionPool&) = delete;

  uint32_t size() const { return entries_.size; }
  const PoolEntry& operator[](uint32_t k) const { return entries_[k]; }

  // Takes `solution`: replaces the entry of its origin when better, else replaces the worst entry
  // of a full pool (`limit` entries) when not worse, else appends; frees it when not kept.
  void insert(Solution* solution, SolutionTag origin, const PoolOrder& order, uint32_t limit,
              AllocatorHeader& accounting);
  // One pass from k - 1 down to 0, swapping each pair whose second entry is better.
  void siftUp(uint32_t k, const PoolOrder& order);
  // Frees entry k's solution, stores `solution` there and sifts it up.
  void replaceSolution(uint32_t k, Solution* solution, const PoolOrder& order);
  // Frees every solution and the array.
  void release(AllocatorHeader& accounting);

private:
  AccountedArray<PoolEntry> entries_;
};

template <uint32_t N>
struct LnsBandit {
  uint32_t epsilonThreshold = 0;
  double alpha = 0;
  double q[N] = {};
  uint32_t weight[N] = {};
  uint32_t totalWeight = 0;

  void init(double epsilon, double learningRate, double initialQ) {
    epsilonThreshold = Random::threshold(epsilon);
    alpha = learningRate;
    for (uint32_t i = 0; i < N; ++i) {
      q[i] = initialQ;
      weight[i] = 1;
    }
    totalWeight = N;
  }
  // One draw against epsilon, then, when exploring, one index draw below the total weight. With
  // every weight 0 there is nothing to explore: the choice exploits.
  uint32_t choose(Random& random) const {
    if (random.next() < epsilonThreshold && totalWeight != 0) {
      uint32_t w = random.uniformInt(totalWeight);
      for (uint32_t i = 0; i < N; ++i) {
        if (w < weight[i]) return i;
        w -= weight[i];
      }
      return N - 1;
    }
    uint32_t best = 0;
    double bestQ = q[0] > -1 ? q[0] : -1;
    for (uint32_t i = 1; i < N; ++i) {
      if (q[i] > bestQ) {
        best = i;
        bestQ = q[i];
      }
    }
    return best;
  }
  void update(uint32_t arm, double reward) { q[arm] = std::fma(alpha, reward, (1 - alpha) * q[arm]); }
};

struct LnsStep {
  Neighbourhood neighbourhood;
  SetTimesHeuristic heuristic = StartMinEndMaxHeuristics;
  uint64_t failLimit = 0;
  bool applyCut = false;
  const Solution* prioritySolution = nullptr;
};

}  // namespace morvane::worker
