/*
 * Allocates, copies, frees, compares and hashes solutions laid out as one block around their
 * header. `create` sizes the block from the two counts, places the header after the integer prefix
 * and writes every value absent, because a raw word means nothing until it is encoded for its
 * header's address. `clone` goes through the accessors for the same reason. `destroy` steps back
 * over the same prefix to reach the start of the allocation. `equals` and `hash` read decoded
 * values only, so equal solutions at different addresses hash alike.
 */
#include "model/solution.h"

#include <cmath>
#include <functional>
#include <new>
#include <utility>

namespace morvane {

Solution* Solution::create(uint32_t nbIntVars, uint32_t nbIntervalVars,
                           ObjectiveValue objective) {
  static_assert(sizeof(Solution) % 8 == 0, "interval pairs follow the header");
  // Example: 3 integer variables take 12 bytes, rounded up to 16, so the header sits 16 bytes in
  // and the first 4 bytes are padding; 4 variables take exactly 16 bytes and need no padding.
  const uint64_t prefix = prefixBytes(nbIntVars);
  const uint64_t size = prefix + sizeof(Solution) + uint64_t(nbIntervalVars) * 8;
  char* block = static_cast<char*>(::operator new(size));
  Solution* solution =
      new (block + prefix) Solution(nbIntVars, nbIntervalVars, std::move(objective));
  for (uint32_t i = 0; i < nbIntVars; ++i) solution->setIntValue(i, AbsentIntValue);
  for (uint32_t j = 0; j < nbIntervalVars; ++j) {
    solution->setInterval(j, AbsentIntervalStart, AbsentIntervalEnd);
  }
  return solution;
}

void Solution::destroy(Solution* solution) {
  if (solution == nullptr) return;
  // The prefix must be the one create used; it is computed from the header before the destructor
  // ends the header's lifetime.
  char* block = reinterpret_cast<char*>(solution) - prefixBytes(solution->nbIntVars_);
  solution->~Solution();
  ::operator delete(block);
}

Solution* Solution::clone(const Solution* source) {
  Solution* copy =
      create(source->nbIntVars_, source->nbIntervalVars_, ObjectiveValue(source->objectiveValue_));
  for (uint32_t i = 0; i < source->nbIntVars_; ++i) copy->setIntValue(i, source->intValue(i));
  for (uint32_t j = 0; j < source->nbIntervalVars_; ++j) {
    copy->setInterval(j, source->intervalStart(j), source->intervalEnd(j));
  }
  if (source->writtenLevels_ != nullptr) copy->setWrittenLevels(*source->writtenLevels_);
  return copy;
}

void Solution::setWrittenLevels(std::vector<std::string> texts) {
  writtenLevels_ = std::make_unique<std::vector<std::string>>(std::move(texts));
}

bool Solution::equals(const Solution& other) const {
  const ObjectiveValue& mine = objectiveValue_;
  // Walks this solution's levels only; levels the other holds beyond this count are not compared.
  for (uint32_t l = 0; l < mine.count(); ++l) {
    const double a = mine.level(l);
    const double b = other.objectiveValue_.levelOrAbsent(l);
    if (std::isnan(a) || std::isnan(b)) {
      if (std::isnan(a) != std::isnan(b)) return false;
    } else if (a < b || b < a) {
      return false;
    }
  }
  for (uint32_t i = 0; i < nbIntVars_; ++i) {
    if (intValue(i) != other.intValue(i)) return false;
  }
  for (uint32_t j = 0; j < nbIntervalVars_; ++j) {
    if (intervalStart(j) != other.intervalStart(j) || intervalEnd(j) != other.intervalEnd(j)) {
      return false;
    }
  }
  return true;
}

uint64_t Solution::hash() const {
  uint64_t h = 17;
  for (uint32_t l = 0; l < objectiveValue_.count(); ++l) {
    double level = objectiveValue_.level(l);
    // Both zeros hash alike, since they compare equal; so do all NaN payloads, which equals
    // takes as one absent level.
    if (std::isnan(level)) level = ObjectiveValue::absentLevel();
    const uint64_t levelHash = level == 0.0 ? 0 : std::hash<double>{}(level);
    h = h * 31 + levelHash;
  }
  for (uint32_t i = 0; i < nbIntVars_; ++i) {
    // The value is sign-extended before widening, so -1 adds 2^64-1 rather than 2^32-1; all of
    // this arithmetic wraps modulo 2^64.
    h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(intValue(i)));
  }
  for (uint32_t j = 0; j < nbIntervalVars_; ++j) {
    h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(intervalStart(j)));
    h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(intervalEnd(j)));
  }
  return h;
}

}  // namespace morvane
