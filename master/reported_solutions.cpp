#include "master/reported_solutions.h"

#include <algorithm>

#include "model/solution.h"

namespace morvane::master {

uint64_t ReportedSolutions::hashOf(const int32_t* begin) const {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint64_t i = 0; i < width_; ++i) {
    h = (h ^ static_cast<uint32_t>(begin[i])) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

uint64_t ReportedSolutions::findSlot(const int32_t* begin, uint64_t hash) const {
  const uint64_t mask = slots_.size() - 1;
  for (uint64_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) return slot;
    const int32_t* kept = values_.data() + (slots_[slot] - 1) * width_;
    if (std::equal(begin, begin + width_, kept)) return slot;
  }
}

void ReportedSolutions::grow() {
  slots_.assign(std::max<uint64_t>(16, slots_.size() * 2), 0);
  for (uint64_t i = 0; i < count_; ++i) {
    const int32_t* begin = values_.data() + i * width_;
    slots_[findSlot(begin, hashOf(begin))] = i + 1;
  }
}

bool ReportedSolutions::insert(const Solution& solution) {
  width_ = uint64_t(solution.nbIntVars()) + 2 * uint64_t(solution.nbIntervalVars());
  // The candidate goes where it would be kept, and is taken back if it repeats one.
  const uint64_t begin = count_ * width_;
  values_.resize(begin + width_);
  int32_t* out = values_.data() + begin;
  for (uint32_t i = 0; i < solution.nbIntVars(); ++i) *out++ = solution.intValue(i);
  for (uint32_t j = 0; j < solution.nbIntervalVars(); ++j) {
    const bool absent = solution.isIntervalAbsent(j);
    *out++ = absent ? Solution::AbsentIntervalStart : solution.intervalStart(j);
    *out++ = absent ? Solution::AbsentIntervalEnd : solution.intervalEnd(j);
  }
  if (2 * (count_ + 1) > slots_.size()) grow();
  const uint64_t hash = hashOf(values_.data() + begin);
  const uint64_t slot = findSlot(values_.data() + begin, hash);
  if (slots_[slot] != 0) {
    values_.resize(begin);
    return false;
  }
  slots_[slot] = ++count_;
  return true;
}

}  // namespace morvane::master
