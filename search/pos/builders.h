#pragma once
// The partial-order-schedule builders of the resources (`PosBuildFn`, search/pos/packer.h), one
// file each, the arc callbacks their parts carry and the pieces they share. The translation
// registers a builder where it creates each resource, in creation order. Each builder reads the
// solution in engine numbering (an interval is absent there when its end is below its start; an
// interval the solution does not number has no value and is skipped), appends its arcs to the
// packer's scratch and returns the packed part; it allocates nothing but the part.
//
//   noOverlap (no_overlap_builder.cpp): one chain, end to start, through the intervals present in
//     the solution in their order (start, then end, then index); under LNSWeakerPOS only the links
//     between intervals that touch.
//   pulse cumul (cumul_flow_builder.cpp): the resource flow, arcs along which capacity passes from
//     a task that ended to a task that starts; with LNSDiscretePOSAlgorithm 1 capacity splitting
//     instead (cumul_splitting_builder.cpp).
//   reservoir (reservoir_builder.cpp): LNSReservoirPOSAlgorithm 0 matching, 1 two chains.
//
// Arc posting (resource_access.cpp) never undoes anything and posts only what does not hold yet in
// the current bounds: a precedence between two intervals (both queued so that its callbacks run at
// the next propagation) or, for reservoir arcs to or from a constant time, a bound move (an
// optional interval that cannot comply becomes absent). Sums of a time and a transition delay are
// taken in 64 bits. Only `PosEvent::postBefore` can fail: a present interval that cannot comply.
//
// Capacity splitting works on groups of `PosTask`s: `CumulPosState::init` turns a solution into the
// first group; `resolveOverload` chains a group in which no two tasks fit together, does nothing
// for a group that fits, and sets any other group aside on the state's stack for the builder to
// split. Height sums are taken in 64 bits. The state and its groups live in temporary memory under
// the builder's mark.
#include <cstdint>

#include "engine/random.h"
#include "search/pos/packer.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct Resource;
struct Reservoir;

PosPart* buildNoOverlapPos(PosPacker* packer, void* resource, const Solution* solution);
PosPart* buildCumulPos(PosPacker* packer, void* resource, const Solution* solution);
PosPart* buildReservoirPos(PosPacker* packer, void* reservoir, const Solution* solution);

// The callbacks of noOverlap and cumul parts: source point + delay <= target point between two
// interval nodes, the delay being the resource's transition time from the source's type (node
// datum) to the target's, 0 without a matrix. Always true.
bool postTransitionArcPacked(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target);
bool postTransitionArc(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                       uint8_t targetPoint);
// The callbacks of reservoir parts: `PosEvent::postBefore`; they do not read the resource.
bool postEventArcPacked(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target);
bool postEventArc(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                  uint8_t targetPoint);

// A cumul task present in a solution. Bit 31 of `index` (`kStartsAtEnd`) marks a task that starts
// where some task of its collection ends.
struct PosTask {
  uint32_t index;
  int32_t start;
  int32_t end;
  int32_t height;

  uint32_t interval() const { return index & ~0x80000000u; }
};
inline constexpr uint32_t kStartsAtEnd = 0x80000000u;

// The live tasks of the resource (refreshed first when flagged) whose interval is present in the
// solution, in the order of the main task array, with `height` = the task's height or type; an
// array of the live count in temporary memory under the caller's mark.
PosTask* collectPosTasks(Resource* resource, const Solution* solution, uint32_t& count);

inline bool posTaskStartLess(const PosTask& a, const PosTask& b) { return a.start < b.start; }
inline bool posTaskEndLess(const PosTask& a, const PosTask& b) { return a.end < b.end; }

// A group set aside: {count, capacity} then count tasks.
struct CumulPosGroup {
  uint32_t count;
  int32_t capacity;

  PosTask* tasks() { return reinterpret_cast<PosTask*>(this + 1); }
};

struct CumulPosState {
  Resource* resource = nullptr;
  PosPacker* packer = nullptr;
  // Every collected task, by start then interval index.
  PosTask* tasks = nullptr;
  uint32_t taskCount = 0;
  // The groups set aside, popped last in first out.
  CumulPosGroup** groups = nullptr;
  uint32_t groupCount = 0;
  uint32_t groupCapacity = 0;
  bool weakerPos = false;

  // Collects the live tasks present in the solution with a nonzero height (zero-length ones
  // included), marks those that start at some task's end, and resolves them as one group under
  // the resource's capacity.
  static void init(CumulPosState& state, PosPacker* packer, Resource* resource, const Solution* solution);
  static void resolveOverload(CumulPosState& state, int32_t capacity, const PosTask* tasks, uint32_t count);
  CumulPosGroup* popGroup() { return groupCount ? groups[--groupCount] : nullptr; }
};

// The splitting method of `buildCumulPos`: appends the arcs of every group to the packer's scratch.
void appendCumulSplittingArcs(PosPacker* packer, Resource* resource, const Solution* solution);

// Reservoir events: one per step whose time exists in the solution, with a nonzero height.
enum ReservoirEventKind : uint8_t { EventAtStart = 0, EventAtEnd = 1, EventAtConstant = 2 };

struct ReservoirEvent {
  int32_t time;
  uint8_t kind;
  // The interval index, or the time again for a constant.
  uint32_t interval;
  // Positive for a production, negative for a consumption.
  int32_t height;
};

inline bool posEventTimeLess(const ReservoirEvent& a, const ReservoirEvent& b) { return a.time < b.time; }

// The scratch of a reservoir's builder: the events of one solution, in temporary memory under the
// builder's mark.
struct ReservoirPosState {
  PosPacker* packer = nullptr;
  Reservoir* reservoir = nullptr;
  const Solution* solution = nullptr;
  ReservoirEvent* events = nullptr;
  uint32_t capacity = 0;
  uint32_t count = 0;

  // One event per live step whose time and height exist in the solution (a constant, or a value
  // the solution holds: an interval present there, a height variable not absent there), with a
  // nonzero height, negated for a Negated height; then shuffled and sorted by time.
  static void collectEvents(ReservoirPosState& state);
};

// With at least two events: swaps each position in turn with an index draw below the count (the
// draw's bytes reversed, modulo the count), then sorts by time, so equal times come in random order.
void shuffleAndSortEvents(Random& random, ReservoirEvent* events, uint32_t count);

// The arcs of a reservoir's events in time order. Chains: each production after the previous one,
// each consumption after the previous one. Matching: each consumption after the productions (or
// the initial stock, -levelMin when levelMin < 0) that supply it, each production after the
// consumptions (or the initial room, levelMax - levelMin) that make room for it; a list that runs
// dry stops taking. Arcs from a constant time to a constant time, or from the smallest time, are
// left out. Matching takes temporary memory under the caller's mark.
void appendReservoirChainArcs(PosPacker* packer, const ReservoirEvent* events, uint32_t count);
void appendReservoirMatchingArcs(PosPacker* packer, const ReservoirEvent* events, uint32_t count,
                                 int32_t levelMin, int32_t levelMax);

}  // namespace morvane::worker
