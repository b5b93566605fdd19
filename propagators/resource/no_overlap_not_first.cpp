// Not-first/not-last of a noOverlap. Not-last: if a task i cannot end after every task of a set
// Omega of present tasks (the ECT of Omega exceeds i's latest start, endMax - lengthMin), some task
// of Omega runs after i, so i ends by the largest startMax in Omega. The run inserts the present
// tasks into a Theta tree in startMax order, so that each target i (in endMax order) meets the set
// of tasks with startMax < i.endMax, itself left out:
//   - a candidate p, when inserted, is also checked against the tasks inserted before it: if they
//     cannot all be done by p's startMax, p ends by the startMax of the one inserted just before;
//   - a target takes the startMax of the last task inserted as its bound; when that task is the
//     target itself, the bound is its own startMax, weaker than the rule allows but still sound.
// The mirrored run (times negated) gives not-first: a task that cannot start before every task of
// Omega starts no earlier than the smallest endMin in Omega. Deductions are plain bounds without
// links. Two O(n log n) sweeps; the tree and nothing else comes from temporary memory.
#include <cstdint>

#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/resource/cumul_pass.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/task_view.h"
#include "propagators/resource/theta_tree.h"

namespace morvane::worker {

namespace {

// One run in the view's direction (not-last forward, not-first mirrored); false on failure.
template <bool Mirror>
bool notLastRun(Resource* r, CumulDeductions& out) {
  using V = TaskView<Mirror>;
  Worker& w = thisWorker();
  cleanOrder(r, V::byEndMax);
  cleanOrder(r, V::byStartMax);
  cleanStartMinPositions<Mirror>(r);
  const ResourceTask* targets = r->tasks(V::byEndMax);
  const ResourceTask* candidates = r->tasks(V::byStartMax);
  const uint32_t* positions = V::startMinPositions(r);
  const uint32_t m = r->liveCounts_[V::byEndMax];
  ThetaTree tree(m > r->liveCounts_[V::byStartMin] ? m : r->liveCounts_[V::byStartMin]);
  // Both arrays are read from the back: the view's startMax, resp. endMax, increasing.
  int64_t next = int64_t(r->liveCounts_[V::byStartMax]) - 1;
  auto skipOptional = [&] {
    while (next >= 0 && !candidates[next].saysPresent()) --next;
  };
  skipOptional();
  if (next < 0) return true;
  int32_t prevStart = kInt32Max;
  int32_t lastStart = kInt32Max;
  for (int64_t k = int64_t(m) - 1; k >= 0; --k) {
    const ResourceTask& i = targets[k];
    const IntervalVar* iv = w.intervalVarAt(i.intervalWord);
    const int32_t iEnd = V::endMax(iv);
    while (next >= 0 && V::startMax(w.intervalVarAt(candidates[next].intervalWord)) < iEnd) {
      const ResourceTask& p = candidates[next--];
      const IntervalVar* pv = w.intervalVarAt(p.intervalWord);
      prevStart = lastStart;
      lastStart = V::startMax(pv);
      if (lastStart < tree.ect() && prevStart < V::endMax(pv) && !out.lower<Mirror>(pv, p.intervalWord, prevStart)) {
        return false;
      }
      tree.insert(positions[p.index], int64_t(V::startMin(pv)) + pv->lengthMin, pv->lengthMin);
      skipOptional();
    }
    const int64_t latestStart = int64_t(iEnd) - iv->lengthMin;
    if (latestStart < tree.ectWithout(positions[i.index], iv->lengthMin) && lastStart < iEnd &&
        !out.lower<Mirror>(iv, i.intervalWord, lastStart)) {
      return false;
    }
  }
  return true;
}

}  // namespace

PassResult NoOverlap::notFirstNotLastPass(Propagator* p) {
  auto* r = reinterpret_cast<Resource*>(p);
  CumulDeductions out(kReasonNotFirstNotLast);
  if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
  if (r->liveCounts_[Resource::ByStartMin] <= 1) return out.done();
  if (!notLastRun<false>(r, out) || !notLastRun<true>(r, out)) return out.fail();
  if (out.list()->size != 0) r->dirty_ |= kDirtyAll;
  return out.done();
}

}  // namespace morvane::worker
