#pragma once
// The answers a solve of a model without objective has reported, kept so that none is reported
// twice: several workers enumerate side by side, each on its own, a worker finds the warm start
// or a client's solution again, and a client sends one twice. Each answer is its values alone
// (the integers, then each interval's start and end, an absent interval as the reserved pair
// whatever pair stated it), `width_` words packed one after another in blocks of about a
// megabyte, found through an open-addressing table of their 32-bit indices kept between a quarter
// and half full: 4 bytes a value and 8 to 16 bytes an answer, plus the last block's unused part.
// The blocks never move, and the table is given back before a larger one is built from the
// blocks, so no growth holds two copies of either. A clone of each answer would cost a block and
// a node of a standard map (about 100 bytes for two integers). The set grows with the answers: a
// solve that enumerates millions of them keeps millions (`memoryUsage`, counted in the solve's
// memory). Owned and used by the master's thread alone.
#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::master {

class ReportedSolutions {
public:
  // Whether `solution` has the values of no answer kept; if so it is kept from now on. Every
  // solution given has the same numbers of variables (one model). At most 2^32 - 1 answers: a
  // solve counts its solutions in 32 bits.
  bool insert(const Solution& solution);
  uint64_t size() const { return count_; }
  // The bytes the set holds: its blocks, its table and the list of its blocks.
  uint64_t memoryUsage() const;

private:
  // The values of the answer of index `index` (0-based), kept or being looked up.
  int32_t* valuesOf(uint64_t index) const {
    return blocks_[index / perBlock_].get() + (index % perBlock_) * width_;
  }
  void grow();
  // The slot of the answer at `begin`, `hash` its values' hash: the one holding equal values, or
  // the empty one where they would go.
  uint64_t findSlot(const int32_t* begin, uint64_t hash) const;
  uint64_t hashOf(const int32_t* begin) const;

  uint64_t width_ = 0;
  // Answers a block holds: about a megabyte of values, at least one answer.
  uint64_t perBlock_ = 0;
  uint64_t count_ = 0;
  // count_ answers of width_ values, and one more being looked up after them.
  std::vector<std::unique_ptr<int32_t[]>> blocks_;
  // An answer's index plus one, 0 an empty slot; the size a power of two, at most half full.
  std::vector<uint32_t> slots_;
};

}  // namespace morvane::master
