#pragma once
// Partial-order schedules: LNS keeps the order, not the times, of the intervals a neighbourhood
// keeps. Every resource describes the order its intervals have in a solution as arcs between
// interval points (start or end) and constant times; an arc A -> B means point A comes no later
// than point B (plus the transition time between the two nodes' types where the resource has a
// transition matrix). The union over all resources is the `PartialOrderSchedule` of the solution:
// one packed `PosPart` per resource (search/pos/packer.h packs them), in which nodes refer to their
// targets by 32-bit byte offsets from the block:
//
//   PosPart   [total | used | resource | direct fn | relinked fn]            32 bytes
//   PosEvent  [outCount | id | data | isInterval startReached endReached 0]  16 bytes
//             outCount arc words, the record rounded up to 8 bytes
//   arc word  target offset (bits 2..31) | source point (bit 0) | target point (bit 1 << 1)
//
// A point bit of 1 means the start of an interval, 0 its end (always 0 for a constant time).
// Interval nodes come first, in order of first appearance (as a source, then as a target only),
// then the constant nodes in ascending time. The marks in a part are set and cleared within one
// imposition (search/pos/imposer.h), so parts carry none between impositions.
//
// Besides its parts a schedule keeps what the neighbourhoods compute from it on first use: the
// event order, the difference weights and the criticality weights (search/neighbourhood_kinds.cpp
// reads them), and the neighbour lists of the structural neighbourhood. Parts, schedules and their
// lists are accounted in the worker's big-page counter; every allocation that fails throws
// `mrv_bad_alloc`.
#include <cstdint>

#include "engine/allocators.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

// Point bits of arcs and arc words.
inline constexpr uint8_t kPosEnd = 0;
inline constexpr uint8_t kPosStart = 1;

// A node of a part: an interval (id = interval index) or a constant time (id = the time).
struct PosEvent {
  uint32_t outCount;
  int32_t id;
  int32_t data;
  uint8_t isInterval;
  uint8_t startReached;
  uint8_t endReached;
  uint8_t spare;

  uint32_t* arcs() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* arcs() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  static uint32_t recordSize(uint32_t outCount) { return uint32_t(roundUp(16 + 4 * uint64_t(outCount), 8)); }
  uint32_t recordSize() const { return recordSize(outCount); }

  // source point <= target point without delay: between two intervals a precedence (unless it
  // holds already), between an interval and a constant time a bound move (an optional interval
  // that cannot comply becomes absent), between two constants nothing. False only when a present
  // interval cannot comply; it is then left unchanged. Reservoir parts post through it; it is
  // defined beside the other arc callbacks (search/pos/resource_access.cpp).
  [[nodiscard]] static bool postBefore(PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                                       uint8_t targetPoint);
};
static_assert(sizeof(PosEvent) == 16);

inline uint32_t posArcTarget(uint32_t word) { return word & ~3u; }
inline uint8_t posArcSourcePoint(uint32_t word) { return uint8_t(word & 1); }
inline uint8_t posArcTargetPoint(uint32_t word) { return uint8_t((word >> 1) & 1); }

// The part's callbacks: true when the arc was imposed or already holds, false on engine failure.
using PosDirectArcFn = bool (*)(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target);
using PosRelinkedArcFn = bool (*)(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                                  uint8_t targetPoint);

struct PosPart {
  uint32_t totalSize;
  uint32_t usedSize;
  void* resource;
  PosDirectArcFn direct;
  PosRelinkedArcFn relinked;

  bool empty() const { return usedSize <= sizeof(PosPart); }
  PosEvent* nodeAt(uint32_t offset) { return reinterpret_cast<PosEvent*>(reinterpret_cast<char*>(this) + offset); }
  PosEvent* firstNode() { return nodeAt(sizeof(PosPart)); }
  PosEvent* endNode() { return nodeAt(usedSize); }
  static PosEvent* nextNode(PosEvent* n) {
    return reinterpret_cast<PosEvent*>(reinterpret_cast<char*>(n) + n->recordSize());
  }
};
static_assert(sizeof(PosPart) == 32);

// {capacity, count, values[capacity]} of unsigned 32-bit words, one aligned accounted allocation.
struct PosCountedList {
  uint32_t capacity;
  uint32_t count;

  uint32_t* values() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* values() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  static PosCountedList* create(uint32_t capacity);
  static void destroy(PosCountedList* list);
  // Appends, doubling the capacity when full; `list` may move.
  static void push(PosCountedList*& list, uint32_t value);
};

// Per interval j, the list {m; m interval indices} at offsets[j] bytes from the field n.
struct NeighbourLists {
  uint32_t totalSize;
  uint32_t usedSize;
  uint32_t n;

  uint32_t* offsets() { return &n + 1; }
  const uint32_t* list(uint32_t j) const {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(&n) + (&n)[1 + j]);
  }
  uint32_t count(uint32_t j) const { return list(j)[0]; }
  const uint32_t* neighbours(uint32_t j) const { return list(j) + 1; }
  static void destroy(NeighbourLists* lists);
};

// `pairs` are {a, b} interval indices, sorted by a then b, without duplicates, every a below n.
NeighbourLists* buildNeighbourLists(uint32_t n, const uint32_t (*pairs)[2], uint32_t count);

// One solution's schedule: one part per registered builder, plus what the neighbourhoods compute
// for it lazily (null until then). The caller owns it and frees it with `destroy`. The difference
// solution is not owned.
struct PartialOrderSchedule {
  uint32_t partCount;
  PosCountedList* eventOrder;
  PosCountedList* criticalityWeights;
  PosCountedList* differenceWeights;
  const Solution* differenceSolution;
  NeighbourLists* neighbourLists;

  PosPart** parts() { return reinterpret_cast<PosPart**>(this + 1); }

  // A schedule of `partCount` null parts and no lists yet.
  static PartialOrderSchedule* create(uint32_t partCount);
  static void destroy(PartialOrderSchedule* schedule);
  // Posts every arc between kept nodes and relinks through relaxed intervals (relaxed mark set,
  // see search/pos/imposer.h). False when a callback met an engine failure: the failing part is still
  // posted whole, the later parts are not; nothing is undone, the caller backtracks.
  [[nodiscard]] bool impose();
  // Fills `eventOrder`: the index of every interval present in `solution` twice, at its start
  // and at its end, in increasing order of those times (equal times in no set order).
  void buildEventOrder(const Solution& solution);
  // Fills `differenceWeights` (one per interval index) and remembers `other`: each arc between
  // two interval nodes adds 1 to both ends when `other` does not keep it (either end absent
  // there, or the target starting before the source ends).
  void buildDifferenceWeights(const Solution& other);
  // Fills `criticalityWeights` (one weight per interval index): the whole schedule is imposed
  // under the solution's presences and a not-worse cut, then undone; the less slack an interval
  // has, the larger its weight (weights summing to about 0.95 * 2^32). When the probe fails every
  // weight is 1; without intervals the list is empty. Call with no interval relaxed.
  void computeCriticalityWeights(const Solution* solution);
};

// Blocks whose length is stored in their first word (parts, schedules, neighbour lists), in the
// worker's big pages, 64-byte granular.
void* allocatePosBlock(uint64_t bytes);
void freePosBlock(void* block, uint64_t bytes);

}  // namespace morvane::worker
