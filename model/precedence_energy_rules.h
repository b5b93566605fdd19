#pragma once
// The rules of a precedence-energy constraint that the engine's callbacks and the solution
// checker share, so that both give one node one meaning. The node states that every present task
// ends before the target starts (Before; After: starts after it ends) and, beyond those
// precedences, the bound that the tasks' shared capacity implies: the tasks cannot all run at
// once. Which bound is the one of the variant that posting picks from the heights (the plan):
// exclusive tasks run one after another, three tasks of which every two fit or some two do not
// have their own rule, anything else takes the energy bound with a disjunctive part. The bound is
// computed over the present kept tasks only, in a view's times: Before reads start times and
// bounds the target's start from below; After reads end times negated and bounds the target's end
// negated. Bounds are 64-bit: energies saturate at 2^62, so a bound never wraps.
#include <cstdint>

#include "base/limits.h"

namespace morvane::model {

enum class PrecedenceEnergyShape : uint8_t { None, Disjunctive, Triple, TripleConflict, General };

// What posting makes of a set of heights: the shape and how many tasks it keeps.
struct PrecedenceEnergyPlan {
  PrecedenceEnergyShape shape;
  uint32_t count;
};

// Fills `kept` (room for n entries) with the positions of the tasks kept, in the order their
// callbacks are attached (the tallest, F, first for the conflict shape). A task of height <= 0
// takes no capacity and is never kept.
PrecedenceEnergyPlan planPrecedenceEnergy(const int32_t* heights, uint32_t n, int32_t capacity, uint32_t* kept);

inline constexpr int64_t kEnergyLimit = int64_t(1) << 62;

inline int64_t energyCeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : a / b; }

// Exclusive tasks: the largest, over i, of key_i + the lengths of the tasks whose key is not
// smaller (k present tasks).
int64_t disjunctiveEnergyBound(const int32_t* keys, const int32_t* lengths, uint32_t k);
// Three tasks of which every two fit: the smallest key + the lengths but the longest.
int64_t tripleEnergyBound(const int32_t (&keys)[3], const int32_t (&lengths)[3]);
// F (index 0) fits beside neither other task: the smallest key + l_F + the longer other length.
int64_t tripleConflictEnergyBound(const int32_t (&keys)[3], const int32_t (&lengths)[3]);

// The energy bound and the disjunctive part of any other set: `sorted` lists the `present` tasks
// by key, ascending; an Entry has `key`, `length` and `height`. Walks from the latest key down,
// so the tasks seen so far all start at or after the current key; the exclusive tasks, with the
// longest task of exactly half the capacity, run one after another. `capacity` is positive (the
// plan sends no other capacity here).
template <class Entry>
int64_t generalEnergyBound(const Entry* sorted, uint32_t present, int64_t capacity) {
  int64_t energy = 0;
  int64_t bound = capacity * kTimeMin;
  int64_t exclusiveLengths = 0;
  int64_t halfLength = 0;
  int64_t chain = kTimeMin;
  for (uint32_t i = present; i-- > 0;) {
    const Entry& e = sorted[i];
    energy += int64_t(e.length) * e.height;
    if (energy > kEnergyLimit) energy = kEnergyLimit;
    const int64_t b = capacity * e.key + energy;
    if (b > bound) bound = b;
    const int64_t twice = 2 * int64_t(e.height);
    if (twice > capacity) {
      exclusiveLengths += e.length;
    } else if (twice == capacity && e.length > halfLength) {
      halfLength = e.length;
    } else {
      continue;
    }
    const int64_t end = e.key + exclusiveLengths + halfLength;
    if (end > chain) chain = end;
  }
  const int64_t byEnergy = energyCeilDiv(bound, capacity);
  return byEnergy > chain ? byEnergy : chain;
}

// One task on a full assignment.
struct EnergyTaskValue {
  bool present;
  int32_t start;
  int32_t end;
};

// Whether a full assignment satisfies the node: a present target, every present task before it
// (Before) or after it (After), and the bound of the plan's variant over the present kept tasks
// (the variants that read three tasks bound only when all three are present). `targetStart` and
// `targetEnd` are the present target's times.
bool precedenceEnergyHolds(bool after, int32_t targetStart, int32_t targetEnd, const EnergyTaskValue* tasks,
                           const int32_t* heights, uint32_t n, int32_t capacity);

}  // namespace morvane::model
