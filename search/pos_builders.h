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

// The callbacks of noOverlap and cumul parts: source point + delay <= target point between two
// interval nodes, the delay being the resource's transition time from the source's type (node
// datum) to the target's, 0 without a matrix. Nothing is posted when the arc already holds in the
// current bounds; otherwise a precedence, both intervals queued. Always true.
bool postTransitionArcPacked(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target);
bool postTransitionArc(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                       uint8_t targetPoint);

// The callbacks of reservoir parts: `PosEvent::postBefore`; they do not read the resource.
bool postEventArcPacked(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target);
bool postEventArc(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                  uint8_t targetPoint);

}  // namespace morvane::worker
