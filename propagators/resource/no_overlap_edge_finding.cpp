// Edge finding of a noOverlap. For the set Theta of present tasks whose latest end is at most
// lct, if a task i outside Theta cannot be done together with Theta by lct (the ECT of Theta plus
// i exceeds lct), i must start after every task of Theta: its startMin rises to the ECT of Theta.
// The sweep runs over the present tasks j by latest end, decreasing, on a Theta-Lambda tree whose
// leaves follow the startMin order: at each lct = j.endMax it fails when Theta alone is
// overloaded, detects through the root's ectBar every gray task that Theta pushes (each leaves
// Lambda once, pushed or not), then moves j from Theta to the gray tasks. A j whose own earliest
// completion makes the root's ect leaves the tree outright: no later, smaller Theta can end after
// j's startMin, so j could never be pushed. Optional tasks are gray from the start. Each item
// carries a link: a present task of latest end at most lct, which the pushed task must follow
// (the last such in startMin order, found by a cursor that only moves back). The mirrored run
// (times negated) lowers endMax values with end items. O(n log n) per run.
#include <cassert>
#include <cstdint>

#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/no_overlap_deductions.h"
#include "propagators/resource/task_view.h"
#include "propagators/resource/theta_tree.h"

namespace morvane::worker {

namespace {

struct PresentEntry {
  VarRef ref;
  int32_t latestEnd;
};

template <bool Mirror>
bool edgeFindingRun(Resource* r, NoOverlapDeductions& out) {
  using V = TaskView<Mirror>;
  Worker& w = thisWorker();
  cleanOrder(r, V::byStartMin);
  cleanOrder(r, V::byEndMax);
  cleanStartMinPositions<Mirror>(r);
  const ResourceTask* leaves = r->tasks(V::byStartMin);
  const uint32_t n = r->liveCounts_[V::byStartMin];
  const ResourceTask* sweep = r->tasks(V::byEndMax);
  const uint32_t live = r->liveCounts_[V::byEndMax];
  assert(n == live);
  const uint32_t* positions = V::startMinPositions(r);
  ThetaLambdaTree tree(n);
  auto* present = static_cast<PresentEntry*>(w.temporaryAllocator_.allocate(sizeof(PresentEntry) * (n + 1)));
  int64_t cursor = -1;
  for (uint32_t p = 0; p < n; ++p) {
    const IntervalVar* v = w.intervalVarAt(leaves[p].intervalWord);
    const int64_t ect = int64_t(V::startMin(v)) + v->lengthMin;
    if (leaves[p].saysPresent()) {
      tree.setTheta(p, ect, v->lengthMin);
      present[++cursor] = {untagged(leaves[p].intervalWord), V::endMax(v)};
    } else {
      tree.setGray(p, ect, v->lengthMin);
    }
  }
  tree.build();
  for (uint32_t k = 0; k < live; ++k) {
    const ResourceTask& j = sweep[k];
    if (!j.saysPresent()) continue;
    const IntervalVar* jv = w.intervalVarAt(j.intervalWord);
    const int64_t lct = V::endMax(jv);
    if (lct < tree.ect()) return false;
    while (lct < tree.ectBar()) {
      const int32_t gray = tree.responsibleGray();
      assert(gray != ThetaLambdaTree::kNoGray);
      const ResourceTask& i = leaves[gray];
      while (cursor > 0 && lct < present[cursor].latestEnd) --cursor;
      const IntervalVar* iv = w.intervalVarAt(i.intervalWord);
      const int64_t e = tree.ect();
      if (V::startMin(iv) < e &&
          !out.raise<Mirror>(iv, untagged(i.intervalWord), e, r->callbackOffsets_[i.index], present[cursor].ref)) {
        return false;
      }
      tree.remove(uint32_t(gray));
    }
    if (k + 1 == live) break;
    const uint32_t position = positions[j.index];
    if (int64_t(V::startMin(jv)) + jv->lengthMin == tree.ect()) {
      tree.remove(position);
    } else {
      tree.makeGray(position);
    }
  }
  return true;
}

}  // namespace

PassResult NoOverlap::edgeFindingPass(Propagator* p) {
  auto* r = reinterpret_cast<Resource*>(p);
  NoOverlapDeductions out(r, kReasonEdgeFinding);
  if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
  if (r->liveCounts_[Resource::ByStartMin] <= 1) return out.done();
  if (!edgeFindingRun<false>(r, out) || !edgeFindingRun<true>(r, out)) return out.fail();
  return out.done();
}

}  // namespace morvane::worker
