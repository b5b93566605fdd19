/*
 * Keeps the pool ordered best first with one bubbling pass after each stored solution. insert
 * first tries the entry of the same origin, then evicts the last, worst entry of a full pool, then
 * appends. On every path the solution is either stored in an entry or destroyed, even when the
 * append throws.
 */
#include "search/solution_pool.h"

#include <utility>

#include "engine/search_engine.h"
#include "model/solution.h"

namespace morvane::worker {

bool PoolOrder::better(const Solution& a, const Solution& b) const {
  const ObjectiveValue& x = a.objectiveValue();
  const ObjectiveValue& y = b.objectiveValue();
  // Never true when a has no levels or the level counts differ. In a full pool such a newcomer
  // still evicts the last entry.
  return x.count() != 0 && x.count() == y.count() && isStrictlyBetter(x, y);
}

void SolutionPool::siftUp(uint32_t k, const PoolOrder& order) {
  // Compares every adjacent pair down to the front, so entry k climbs past each worse entry above
  // it.
  for (uint32_t i = k; i-- > 0;) {
    if (order.better(*entries_[i + 1].solution, *entries_[i].solution)) {
      std::swap(entries_[i], entries_[i + 1]);
    }
  }
}

void SolutionPool::replaceSolution(uint32_t k, Solution* solution, const PoolOrder& order) {
  Solution::destroy(entries_[k].solution);
  entries_[k].solution = solution;
  siftUp(k, order);
}

void SolutionPool::insert(Solution* solution, SolutionTag origin, const PoolOrder& order,
                          uint32_t limit, AllocatorHeader& accounting) {
  for (uint32_t k = 0; k < entries_.size; ++k) {
    if (entries_[k].origin != origin.code || entries_[k].originData != origin.data) continue;
    if (order.better(*solution, *entries_[k].solution)) {
      replaceSolution(k, solution, order);
    } else {
      Solution::destroy(solution);
    }
    return;
  }
  // An empty pool always appends, even under a limit of 0.
  if (entries_.size != 0 && entries_.size >= limit) {
    const uint32_t last = entries_.size - 1;
    if (order.better(*entries_[last].solution, *solution)) {
      Solution::destroy(solution);
      return;
    }
    Solution::destroy(entries_[last].solution);
    entries_[last] = PoolEntry{solution, origin.code, origin.data};
    siftUp(last, order);
    return;
  }
  try {
    entries_.push(accounting, PoolEntry{solution, origin.code, origin.data});
  } catch (...) {
    Solution::destroy(solution);
    throw;
  }
  siftUp(entries_.size - 1, order);
}

void SolutionPool::release(AllocatorHeader& accounting) {
  for (uint32_t k = 0; k < entries_.size; ++k) Solution::destroy(entries_[k].solution);
  entries_.size = 0;
  entries_.release(accounting);
}

}  // namespace morvane::worker
