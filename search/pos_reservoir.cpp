// The partial-order schedule of a reservoir: arcs between the events of its steps (interval
// starts, interval ends and constant times) in the order in which the solution builds the level
// up and draws it down. LNSReservoirPOSAlgorithm 0 matches every consumption with the productions
// (or the initial stock) that supply it and every production with the consumptions (or the
// initial room) that make room for it; 1 keeps two chains, the productions in time order and the
// consumptions in time order. Events of equal time come in an order drawn from the relinker's
// generator.
#include "engine/worker.h"
#include "propagators/resource/pos_helpers.h"
#include "propagators/resource/reservoir.h"
#include "search/pos_builders.h"

namespace morvane::worker {

PosPart* buildReservoirPos(PosRelinker* relinker, void* reservoir, const Solution* solution) {
  Worker& w = thisWorker();
  auto* r = static_cast<Reservoir*>(reservoir);
  {
    TemporaryScope scope(w.temporaryAllocator_);
    ReservoirPosState state;
    state.relinker = relinker;
    state.reservoir = r;
    state.solution = solution;
    ReservoirPosState::collectEvents(state);
    if (w.params_.lnsReservoirPOSAlgorithm == 0) {
      appendReservoirMatchingArcs(relinker, state.events, state.count, r->levelMin_, r->levelMax_);
    } else {
      appendReservoirChainArcs(relinker, state.events, state.count);
    }
  }
  relinker->sortArcs();
  return relinker->packPart(r, postEventArcPacked, postEventArc);
}

}  // namespace morvane::worker
