// The partial-order schedule of a noOverlap: one chain, end to start, through the intervals present
// in the solution in the order they run there (start, then end, then index), each link carrying
// the two intervals' types for the transition time. Under LNSWeakerPOS only the links between
// intervals that touch (one ends where the next starts) are kept.
#include <algorithm>

#include "engine/worker.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"

namespace morvane::worker {

namespace {

// In the order the intervals run: by start, then end, then index.
bool runsBefore(const PosTask& a, const PosTask& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  return a.index < b.index;
}

}  // namespace

PosPart* buildNoOverlapPos(PosPacker* packer, void* resource, const Solution* solution) {
  Worker& w = thisWorker();
  auto* r = static_cast<Resource*>(resource);
  {
    TemporaryScope scope(w.temporaryAllocator_);
    // `height` holds the task's type: its transition type, or its position without types.
    uint32_t n = 0;
    PosTask* order = collectPosTasks(r, solution, n);
    std::sort(order, order + n, runsBefore);
    for (uint32_t k = 1; k < n; ++k) {
      const PosTask& p = order[k - 1];
      const PosTask& q = order[k];
      if (packer->weakerPos_ && p.end != q.start) continue;
      packer->addArc(PosArc{p.start, p.index, q.start, q.index, p.height, q.height, kPosEnd, kPosStart});
    }
  }
  packer->sortArcs();
  return packer->packPart(r, postTransitionArcPacked, postTransitionArc);
}

}  // namespace morvane::worker
