#pragma once
// The solutions LNS keeps between its steps.
//
// `SolutionPool`: the good solutions steps start from, best first, at most one per origin (the
// strategy or worker that produced its lineage): a solution that replaces an entry's keeps the
// entry's origin. The order is lexicographic (`PoolOrder`), the order the master keeps its best
// by, kept by one bubbling pass after each change, so entries of equal value keep their places.
// Every entry owns its solution; a solution the pool does not keep is freed at once. The array is
// accounted, 64-byte aligned, and doubles from 4 entries; its length never exceeds the limit the
// caller passes (the end of the last tier).
#include <cstdint>

#include "engine/allocators.h"
#include "engine/step_result.h"
#include "model/objective_value.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct PoolEntry {
  Solution* solution;
  int32_t origin;
  int64_t originData;
};

// Entry order: strictly better level by level, an absent level worst. Gap tolerances do not
// enter: a solution better at a later level than an entry whose earlier levels it ties is kept
// even while those levels are not within tolerance of the bound, since the master keeps it as its
// best and a proof the worker stops on must hold for that best.
struct PoolOrder {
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

}  // namespace morvane::worker
