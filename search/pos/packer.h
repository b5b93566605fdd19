#pragma once
// The packer builds the `PartialOrderSchedule` of a solution (search/pos/schedule.h): it holds the
// registry of `PosBuilder`s, one per resource, which the translation fills where it creates each
// resource, in creation order; for a solution it calls every builder in registry order. A builder
// appends `PosArc`s to the packer's scratch, calls `sortArcs`, then returns `packPart`: the
// scratch packed into one compact `PosPart`. The builders are in search/pos/builders.h.
//
// The packer's generator is seeded with RandomSeed and never jumped, so every worker's packer
// starts from the same state; the builders draw tie orders from it. Its scratch arrays, node table
// and registry are accounted in the worker's big-page counter and freed by `release`. Every
// allocation that fails throws `mrv_bad_alloc`; building a schedule cannot fail otherwise.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "params/parameters.h"
#include "search/pos/schedule.h"

namespace morvane::worker {

struct PosPacker;
// A resource's builder: the arcs of the order `solution` gives the resource's intervals, packed.
using PosBuildFn = PosPart* (*)(PosPacker* packer, void* resource, const Solution* solution);

// A registry entry; a null builder orders nothing (its part is empty).
struct PosBuilder {
  void* resource;
  PosBuildFn builder;
};

// The node of a constant time in a `PosArc`.
inline constexpr uint32_t kPosConstantNode = 0xFFFFFFFF;

// One arc in the builders' scratch. timeA / timeB: the constant time of a constant node, else a
// sort key (the interval's start in the solution, or the event time for reservoirs). The data
// are no sort keys; a node keeps the datum of the last arc touching it in sorted order.
struct PosArc {
  int32_t timeA;
  uint32_t nodeA;
  int32_t timeB;
  uint32_t nodeB;
  int32_t dataA;
  int32_t dataB;
  uint8_t pointA;
  uint8_t pointB;
};

struct PosNodeEntry {
  int32_t outCount;  // -1: no node of the part being packed
  uint32_t offset;
};

struct PosNodeTable {
  uint32_t n;
  uint32_t spare;

  PosNodeEntry* entries() { return reinterpret_cast<PosNodeEntry*>(this + 1); }
};

struct PosPacker {
  PosPacker(const WorkerParameters& params, AllocatorHeader& accounting)
      : weakerPos_(params.lnsWeakerPOS), accounting_(&accounting) {
    random_.seed(params.randomSeed, 0);
  }
  // Frees the scratch arrays, the node table and the registry; a second call does nothing.
  void release();
  void registerBuilder(void* resource, PosBuildFn builder) {
    builders_.push(*accounting_, PosBuilder{resource, builder});
  }

  // Before the first schedule of an LNS run: scratch capacities of at least 128 and the node table
  // for the current number of interval variables.
  void prepare();
  // One part per registered builder, in registry order; the caller owns the result.
  PartialOrderSchedule* buildPos(const Solution* solution);

  // Appends one arc to the scratch.
  void addArc(const PosArc& arc) { arcs_.push(*accounting_, arc); }
  // Sorts the scratch by (timeA, nodeA unsigned, pointA, timeB, nodeB unsigned, pointB) and drops
  // arcs equal to their predecessor in every field, data included.
  void sortArcs();
  // Packs the (sorted) scratch into a part and empties the scratch.
  PosPart* packPart(void* resource, PosDirectArcFn direct, PosRelinkedArcFn relinked);

  AccountedArray<PosArc> arcs_;
  AccountedArray<uint32_t> seen_;
  PosNodeTable* nodeTable_ = nullptr;
  AccountedArray<PosNodeEntry> constantNodes_;
  AccountedArray<int32_t> constantTimes_;
  Random random_;
  AccountedArray<PosBuilder> builders_;
  bool weakerPos_;
  AllocatorHeader* accounting_;

private:
  void allocateNodeTable(uint32_t n);
  PosNodeEntry& constantEntry(int32_t time);
};

}  // namespace morvane::worker
