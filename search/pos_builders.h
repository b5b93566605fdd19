#pragma once
// The partial-order-schedule builders of the resources (`PosBuildFn`, search/pos_relinker.h) and
// the arc-posting callbacks their parts carry. Each builder reads the solution in engine numbering
// (an interval is absent there when its end is below its start; an interval the solution does not
// number has no value and is skipped), appends its arcs to the relinker's scratch and returns the
// packed part; it allocates nothing but the part.
//
// noOverlap: one chain, end to start, through the intervals present in the solution in their
// order (start, then end, then index); under LNSWeakerPOS only the links between intervals that
// touch. Pulse cumul: with LNSDiscretePOSAlgorithm 1 capacity splitting, else the resource flow
// (arcs along which capacity passes from a task that ended to a task that starts).
#include <cstdint>

#include "search/pos_relinker.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

PosPart* buildNoOverlapPos(PosRelinker* relinker, void* resource, const Solution* solution);
PosPart* buildCumulPos(PosRelinker* relinker, void* resource, const Solution* solution);
// Reservoir: LNSReservoirPOSAlgorithm 0 matching, 1 two chains (search/pos_reservoir.cpp).
PosPart* buildReservoirPos(PosRelinker* relinker, void* reservoir, const Solution* solution);

// Their parts' callbacks are in propagators/resource/pos_helpers.h.

}  // namespace morvane::worker
