#pragma once
// One assignment of values to all numbered variables of a model, with its objective value, in a
// single block: the integer values stored backwards in front of the header (variable 0 right
// before it), the header, then one (start, end) pair per interval variable after it. A solution
// is referred to by the address of its header and has one owner at a time, which frees it with
// `destroy`.
//
// Every 32-bit value word holds the value minus the low 32 bits of the header's address, modulo
// 2^32, so a block must never be copied byte for byte: every copy re-encodes each word for its
// new address, and equality and hashing work on decoded values. Absent variables hold reserved
// values: 2147483647 for an integer, (715827882, -715827882) for an interval; a present variable
// may not take them. The header is 8-byte aligned: when the number of integer values is odd the
// block starts with four bytes of padding. A solution read from a solution object may also own
// the texts of its objective levels as written, in an allocation of their own.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "model/objective_value.h"

namespace morvane {

class Solution {
public:
  static constexpr int32_t AbsentIntValue = kInt32Max;
  static constexpr int32_t AbsentIntervalStart = kTimeMax;
  static constexpr int32_t AbsentIntervalEnd = kTimeMin;

  // Every value absent; the objective (with its array of levels) moves in.
  static Solution* create(uint32_t nbIntVars, uint32_t nbIntervalVars, ObjectiveValue objective);
  static Solution* clone(const Solution* source);
  static void destroy(Solution* solution);

  uint32_t nbIntVars() const { return nbIntVars_; }
  uint32_t nbIntervalVars() const { return nbIntervalVars_; }
  const ObjectiveValue& objectiveValue() const { return objectiveValue_; }
  ObjectiveValue& objectiveValue() { return objectiveValue_; }

  int32_t intValue(uint32_t i) const { return decode(intWords()[-1 - static_cast<int64_t>(i)]); }
  void setIntValue(uint32_t i, int32_t value) {
    intWords()[-1 - static_cast<int64_t>(i)] = encode(value);
  }
  int32_t intervalStart(uint32_t j) const { return decode(intervalWords()[2 * uint64_t(j)]); }
  int32_t intervalEnd(uint32_t j) const { return decode(intervalWords()[2 * uint64_t(j) + 1]); }
  void setInterval(uint32_t j, int32_t start, int32_t end) {
    intervalWords()[2 * uint64_t(j)] = encode(start);
    intervalWords()[2 * uint64_t(j) + 1] = encode(end);
  }
  bool isIntAbsent(uint32_t i) const { return intValue(i) == AbsentIntValue; }
  // An interval that ends before it starts is absent: the reserved pair a worker writes, and
  // any such pair a client sends, which the solution checker reads as absent too.
  bool isIntervalAbsent(uint32_t j) const { return intervalStart(j) > intervalEnd(j); }
  bool isIntervalPresent(uint32_t j) const { return !isIntervalAbsent(j); }

  // The objective's levels as a solution object wrote them, kept by the reader for the messages
  // that quote them: a level's double may show as another number (99999999999999999 as 1e+17,
  // 1.50 as 1.5, 600000002.5 as 6e+08 in six digits, -0 as 0). Null for a level written as a
  // 32-bit integer (but -0) or null, past the last level, and in every solution the solver makes.
  // The texts are no part of the solution's value: clones keep them, equality and hashing ignore
  // them.
  const std::string* writtenLevel(uint32_t level) const {
    return writtenLevels_ == nullptr || level >= writtenLevels_->size() ||
                   (*writtenLevels_)[level].empty()
               ? nullptr
               : &(*writtenLevels_)[level];
  }
  // Every level's text, or none; empty for a level written as a 32-bit integer (but -0) or null.
  std::span<const std::string> writtenLevels() const {
    return writtenLevels_ == nullptr ? std::span<const std::string>() : *writtenLevels_;
  }
  // One text per level, empty for a level written as a 32-bit integer (but -0) or null.
  void setWrittenLevels(std::vector<std::string> texts);
  // A verified solution's objective is the one its values give (the checker's), never the one
  // it stated: a level stated 0.5 agrees with the value 0, and no solution has the objective
  // 0.5. The stated texts then quote nothing the solution carries and go.
  void setCheckedObjective(ObjectiveValue objective) {
    objectiveValue_ = std::move(objective);
    writtenLevels_.reset();
  }

  // Same objective levels (absent equal to absent) and same decoded values; counts and senses
  // are not compared, both solutions belonging to one model.
  bool equals(const Solution& other) const;
  // Consistent with equals; does not depend on where the block lies.
  uint64_t hash() const;

  Solution(const Solution&) = delete;
  Solution& operator=(const Solution&) = delete;

private:
  Solution(uint32_t nbIntVars, uint32_t nbIntervalVars, ObjectiveValue&& objective)
      : nbIntVars_(nbIntVars), nbIntervalVars_(nbIntervalVars),
        objectiveValue_(std::move(objective)) {}
  ~Solution() = default;

  // Bytes in front of the header: the integer words, rounded up to keep the header aligned.
  static uint64_t prefixBytes(uint32_t nbIntVars) { return (uint64_t(nbIntVars) * 4 + 7) & ~7ull; }

  uint32_t key() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
  uint32_t encode(int32_t value) const { return static_cast<uint32_t>(value) - key(); }
  int32_t decode(uint32_t word) const { return static_cast<int32_t>(word + key()); }

  uint32_t* intWords() { return reinterpret_cast<uint32_t*>(this); }
  const uint32_t* intWords() const { return reinterpret_cast<const uint32_t*>(this); }
  uint32_t* intervalWords() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* intervalWords() const { return reinterpret_cast<const uint32_t*>(this + 1); }

  uint32_t nbIntVars_;
  uint32_t nbIntervalVars_;
  ObjectiveValue objectiveValue_;
  std::unique_ptr<std::vector<std::string>> writtenLevels_;
};

}  // namespace morvane
