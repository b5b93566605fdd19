#include "master/reported_solutions.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "model/solution.h"

namespace morvane::master {

namespace {

// Values a block holds (a megabyte), unless one answer needs more.
constexpr uint64_t kBlockValues = uint64_t(1) << 18;

}  // namespace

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
    const int32_t* kept = valuesOf(slots_[slot] - 1);
    if (std::equal(begin, begin + width_, kept)) return slot;
  }
}

void ReportedSolutions::grow() {
  const uint64_t size = std::max<uint64_t>(16, slots_.size() * 2);
  // The old table goes first: the answers' slots are found again from the blocks.
  std::vector<uint32_t>().swap(slots_);
  slots_.assign(size, 0);
  for (uint64_t i = 0; i < count_; ++i) {
    const int32_t* begin = valuesOf(i);
    slots_[findSlot(begin, hashOf(begin))] = uint32_t(i + 1);
  }
}

uint64_t ReportedSolutions::memoryUsage() const {
  return blocks_.size() * perBlock_ * width_ * sizeof(int32_t) +
         slots_.capacity() * sizeof(uint32_t) +
         blocks_.capacity() * sizeof(std::unique_ptr<int32_t[]>);
}

bool ReportedSolutions::insert(const Solution& solution) {
  if (perBlock_ == 0) {
    width_ = uint64_t(solution.nbIntVars()) + 2 * uint64_t(solution.nbIntervalVars());
    perBlock_ = std::max<uint64_t>(1, kBlockValues / std::max<uint64_t>(1, width_));
  }
  assert(count_ < std::numeric_limits<uint32_t>::max());
  // The candidate goes where it would be kept, and is left there unkept if it repeats one.
  if (count_ / perBlock_ == blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<int32_t[]>(perBlock_ * width_));
  }
  int32_t* out = valuesOf(count_);
  int32_t* const begin = out;
  for (uint32_t i = 0; i < solution.nbIntVars(); ++i) *out++ = solution.intValue(i);
  for (uint32_t j = 0; j < solution.nbIntervalVars(); ++j) {
    const bool absent = solution.isIntervalAbsent(j);
    *out++ = absent ? Solution::AbsentIntervalStart : solution.intervalStart(j);
    *out++ = absent ? Solution::AbsentIntervalEnd : solution.intervalEnd(j);
  }
  if (2 * (count_ + 1) > slots_.size()) grow();
  const uint64_t slot = findSlot(begin, hashOf(begin));
  if (slots_[slot] != 0) return false;
  slots_[slot] = uint32_t(++count_);
  return true;
}

}  // namespace morvane::master
