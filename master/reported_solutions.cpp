#include "master/reported_solutions.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "model/solution.h"

namespace morvane::master {

namespace {

// Words a block holds (a megabyte), unless one record needs more.
constexpr uint64_t kBlockWords = uint64_t(1) << 18;

// A fingerprint's words: two 64-bit hashes.
constexpr uint64_t kFingerprintWords = 4;

// Calls `take` with each value of `solution` in the order a record keeps them: the integers, then
// each interval's start and end, an absent interval as the reserved pair.
template <class Take>
void forEachValue(const Solution& solution, Take take) {
  for (uint32_t i = 0; i < solution.nbIntVars(); ++i) take(solution.intValue(i));
  for (uint32_t j = 0; j < solution.nbIntervalVars(); ++j) {
    const bool absent = solution.isIntervalAbsent(j);
    take(absent ? Solution::AbsentIntervalStart : solution.intervalStart(j));
    take(absent ? Solution::AbsentIntervalEnd : solution.intervalEnd(j));
  }
}

// Two bijective mixers of 64 bits whose every input bit reaches every output bit (splitmix64's
// finaliser and MurmurHash3's): each hash of a fingerprint runs the values through its own, from
// its own seed, so that the two do not collide together more often than two independent ones.
uint64_t mixA(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t mixB(uint64_t x) {
  x = (x ^ (x >> 33)) * 0xFF51AFD7ED558CCDull;
  x = (x ^ (x >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

}  // namespace

void ReportedSolutions::keepFingerprints() {
  assert(count_ == 0 && perBlock_ == 0);
  fingerprints_ = true;
}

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
    const int32_t* kept = recordOf(slots_[slot] - 1);
    if (std::equal(begin, begin + width_, kept)) return slot;
  }
}

void ReportedSolutions::grow() {
  const uint64_t size = std::max<uint64_t>(16, slots_.size() * 2);
  // The old table goes first: the records' slots are found again from the blocks.
  std::vector<uint32_t>().swap(slots_);
  slots_.assign(size, 0);
  for (uint64_t i = 0; i < count_; ++i) {
    const int32_t* begin = recordOf(i);
    slots_[findSlot(begin, hashOf(begin))] = uint32_t(i + 1);
  }
}

uint64_t ReportedSolutions::memoryUsage() const {
  return blocks_.size() * perBlock_ * width_ * sizeof(int32_t) +
         slots_.capacity() * sizeof(uint32_t) +
         blocks_.capacity() * sizeof(std::unique_ptr<int32_t[]>);
}

void ReportedSolutions::writeRecord(const Solution& solution, int32_t* out) const {
  if (!fingerprinted_) {
    forEachValue(solution, [&](int32_t value) { *out++ = value; });
    return;
  }
  uint64_t hashes[2] = {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};
  forEachValue(solution, [&](int32_t value) {
    const uint64_t v = static_cast<uint32_t>(value);
    hashes[0] = mixA(hashes[0] ^ v);
    hashes[1] = mixB(hashes[1] + v);
  });
  static_assert(sizeof hashes == kFingerprintWords * sizeof(int32_t));
  std::memcpy(out, hashes, sizeof hashes);
}

bool ReportedSolutions::insert(const Solution& solution) {
  if (perBlock_ == 0) {
    const uint64_t values =
        uint64_t(solution.nbIntVars()) + 2 * uint64_t(solution.nbIntervalVars());
    fingerprinted_ = fingerprints_ && values > kFingerprintWords;
    width_ = fingerprinted_ ? kFingerprintWords : values;
    perBlock_ = std::max<uint64_t>(1, kBlockWords / std::max<uint64_t>(1, width_));
  }
  assert(count_ < std::numeric_limits<uint32_t>::max());
  // The candidate goes where it would be kept, and is left there unkept if it repeats one.
  if (count_ / perBlock_ == blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<int32_t[]>(perBlock_ * width_));
  }
  int32_t* const begin = recordOf(count_);
  writeRecord(solution, begin);
  if (2 * (count_ + 1) > slots_.size()) grow();
  const uint64_t slot = findSlot(begin, hashOf(begin));
  if (slots_[slot] != 0) return false;
  slots_[slot] = uint32_t(++count_);
  return true;
}

}  // namespace morvane::master
