// Detectable precedences of a noOverlap. A present task j with startMax < endMin of task i must
// precede i, so i starts no earlier than the earliest completion of all such j (a Theta tree over
// the tasks in startMin order); the mirrored run (times negated) bounds the ends. The set inserted
// so far is also checked for overload against its latest end. The horizon variant, used when the
// timetable is off, moves the resource's horizon afterwards.
#include <algorithm>
#include <cassert>

#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/no_overlap_deductions.h"
#include "propagators/resource/task_view.h"
#include "propagators/resource/theta_tree.h"

namespace morvane::worker {

namespace {

// Forward: a present task j with startMax < i.endMin precedes i, so i.startMin >= ECT of all such
// j. Mirrored: a present j with endMin > i.startMax follows i, so i.endMax <= -ECT' of the mirrored
// tasks. Targets come in earliest-end order (endMin, resp. -startMax: the array's key in both
// cases) and candidates in latest-start order (-key of their array in both cases).
template <bool Mirrored>
bool detectableRun(Resource* r, NoOverlapDeductions& out) {
  using V = TaskView<Mirrored>;
  Worker& w = thisWorker();
  cleanOrder(r, V::byStartMax);
  cleanOrder(r, V::byEndMin);
  cleanStartMinPositions<Mirrored>(r);
  const Resource::Order targetOrder = V::byEndMin;
  const Resource::Order candidateOrder = V::byStartMax;
  const Resource::Order leafOrder = V::byStartMin;
  const ResourceTask* targets = r->tasks(targetOrder);
  const ResourceTask* candidates = r->tasks(candidateOrder);
  const uint32_t* positions = V::startMinPositions(r);
  const uint32_t m = r->liveCounts_[targetOrder];
  // Clean orders hold the same live set; the tree covers every position of the leaf order.
  assert(m == r->liveCounts_[leafOrder]);
  ThetaTree tree(std::max(m, r->liveCounts_[leafOrder]));
  int64_t next = int64_t(r->liveCounts_[candidateOrder]) - 1;
  auto skipOptional = [&] {
    while (next >= 0 && !candidates[next].saysPresent()) --next;
  };
  skipOptional();
  if (next < 0) return true;
  int64_t maxEnd = kThetaEmpty;
  const ResourceTask* last = nullptr;
  auto enter = [&](const ResourceTask& j, const IntervalVar* jv) {
    tree.insert(positions[j.index], int64_t(V::startMin(jv)) + jv->lengthMin, jv->lengthMin);
  };
  // Inserts the next candidate; false when the inserted tasks cannot all end by their latest end.
  auto insert = [&] {
    const ResourceTask& j = candidates[next--];
    const IntervalVar* jv = w.intervalVarAt(j.intervalWord);
    enter(j, jv);
    maxEnd = std::max(maxEnd, int64_t(V::endMax(jv)));
    last = &j;
    skipOptional();
    return maxEnd >= tree.ect();
  };
  for (uint32_t k = 0; k < m; ++k) {
    const ResourceTask& i = targets[k];
    while (next >= 0 && -candidates[next].key < i.key) {
      if (!insert()) return false;
    }
    const VarRef ref = untagged(i.intervalWord);
    const IntervalVar* iv = w.intervalVarAt(ref);
    const int64_t bound = tree.ectWithout(positions[i.index], iv->lengthMin);
    if (V::startMin(iv) >= bound) continue;
    const bool self = last == nullptr || last->index == i.index;
    const uint32_t callback = self ? kNoCallback : r->callbackOffsets_[i.index];
    const VarRef link = self ? kNoVar : untagged(last->intervalWord);
    if (Mirrored ? !out.end(iv, ref, -bound, callback, link) : !out.start(iv, ref, bound, callback, link)) {
      return false;
    }
  }
  // Only the mirrored run checks the candidates left for overload. From here on the tree is read
  // only at its root, and adding a task j to a set S gives ect(S + j) <= max(ect(S), startMin(j)) +
  // length(j). Candidates wait outside the tree while that bound stays within maxEnd (no overload
  // possible); once it does not, the waiting ones go in and the exact ect decides. The run fails at
  // the same candidate as when each one goes in at once, but a tail that fits (under SetTimes
  // nearly all the tasks not yet placed) costs O(1) per candidate instead of a walk to the root.
  if constexpr (Mirrored) {
    int64_t bound = tree.ect();
    int64_t waiting = next;  // candidates (next, waiting] are out of the tree
    while (next >= 0) {
      const IntervalVar* jv = w.intervalVarAt(candidates[next--].intervalWord);
      bound = std::max(bound, int64_t(V::startMin(jv))) + jv->lengthMin;
      maxEnd = std::max(maxEnd, int64_t(V::endMax(jv)));
      skipOptional();
      if (bound <= maxEnd) continue;
      for (; waiting > next; --waiting) {
        const ResourceTask& t = candidates[waiting];
        if (t.saysPresent()) enter(t, w.intervalVarAt(t.intervalWord));
      }
      if (maxEnd < tree.ect()) return false;
      bound = tree.ect();
    }
  }
  return true;
}

template <bool Horizon>
PassResult detectablePrecedences(Propagator* p) {
  auto* r = reinterpret_cast<Resource*>(p);
  NoOverlapDeductions out(r, kReasonDetectablePrecedences);
  if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
  if (r->liveCounts_[Resource::ByStartMin] <= 1) return out.done();
  if (!detectableRun<false>(r, out) || !detectableRun<true>(r, out)) return out.fail();
  if constexpr (Horizon) {
    r->cleanTasks();
    r->updateHorizon();
  }
  return out.done();
}

}  // namespace

PassResult NoOverlap::detectablePrecedencesPass(Propagator* p) { return detectablePrecedences<false>(p); }

PassResult NoOverlap::detectablePrecedencesHorizonPass(Propagator* p) {
  return detectablePrecedences<true>(p);
}

}  // namespace morvane::worker
