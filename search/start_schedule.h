#pragma once
// What LNS keeps of a start solution besides the solution itself: the order it imposes on the
// kept intervals of a step, and the structure graph the structural neighbourhood grows its
// regions in. One schedule per adopted start solution, owned by the driver and destroyed when it
// adopts another; it is accounted against the worker's `bigPageAllocator_`.
//
// Imposing: every kept interval that is present in the solution is pinned to its solution start
// and end (the relaxed ones, marked by the neighbourhood, are left free). That keeps the kept
// intervals in the solution's order on every resource, at the price of freezing their times.
//
// The structure graph links the interval pairs presolve found related (the worker's
// `structures_`, each entry a pair {a in the low word, b in the high word}), both ways. Its
// neighbour lists are one block of 32-bit words: total bytes, used bytes, n, n list offsets
// counted in bytes from the word n, then each interval's list {m, m neighbour indices}; it is
// built on first use and kept with the schedule.
#include <cstdint>

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct StartSchedule {
  const Solution* solution;
  // Address of the word n of the neighbour lists, null until built.
  uint32_t* neighbours;
};

StartSchedule* buildStartSchedule(const Solution& solution);
void destroyStartSchedule(StartSchedule* schedule);
// False when a kept interval cannot take its solution place.
[[nodiscard]] bool imposeStartSchedule(StartSchedule& schedule);
// The neighbour lists, built on first use.
const uint32_t* structureNeighbours(StartSchedule& schedule);

// Builds the lists of `n` intervals from `count` pairs {a, b}, sorted by a then b, without
// repeats, every a below n: the neighbours of a are the b of its pairs.
struct IntervalPair {
  uint32_t a;
  uint32_t b;
};
uint32_t* buildNeighbourLists(uint32_t n, const IntervalPair* pairs, uint32_t count);
void freeNeighbourLists(uint32_t* lists);

inline uint32_t neighbourCount(const uint32_t* lists, uint32_t j) {
  return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(lists) + lists[1 + j]);
}
inline const uint32_t* neighboursOf(const uint32_t* lists, uint32_t j) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(lists) + lists[1 + j]) + 1;
}

}  // namespace morvane::worker
