#pragma once
// The answers a solve of a model without objective has reported, kept so that none is reported
// twice: several workers enumerate side by side, each on its own, and a worker finds the warm
// start again. Each answer is its values alone (the integers, then each interval's start and
// end, an absent interval as the reserved pair whatever pair stated it), `width_` words packed
// one after another in one array, found through an open-addressing table of their indices: about
// 4 bytes a value and 8 to 16 a solution, where a clone of each would cost a block and a node of a
// standard map (about 100 bytes for two integers). The set grows with the answers: a solve that
// enumerates millions of them keeps millions. Owned and used by the master's thread alone.
#include <cstdint>
#include <vector>

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::master {

class ReportedSolutions {
public:
  // Whether `solution` has the values of no answer kept; if so it is kept from now on. Every
  // solution given has the same numbers of variables (one model).
  bool insert(const Solution& solution);
  uint64_t size() const { return count_; }

private:
  void grow();
  // The slot of the answer at `begin`, `hash` its values' hash: the one holding equal values, or
  // the empty one where they would go.
  uint64_t findSlot(const int32_t* begin, uint64_t hash) const;
  uint64_t hashOf(const int32_t* begin) const;

  uint64_t width_ = 0;
  uint64_t count_ = 0;
  // count_ answers of width_ values, and one more being looked up at the end.
  std::vector<int32_t> values_;
  // An answer's index plus one, 0 an empty slot; the size a power of two, at most half full.
  std::vector<uint64_t> slots_;
};

}  // namespace morvane::master
