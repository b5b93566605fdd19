// Detectable precedences of a noOverlap. A present task j with startMax < endMin of task i must
// precede i, so i starts no earlier than the earliest completion of all such j (a Theta tree over
// the tasks in startMin order); the mirrored run (times negated) bounds the ends. The set inserted
// so far is also checked for overload against its latest end. The horizon variant, used when the
// timetable is off, moves the resource's horizon afterwards.
//
// Theta tree: d leaves (d the smallest power of two >= m), node 1 the root, children 2k and 2k + 1,
// the task at position p of its order at leaf d + p; one extra node when d + m is odd so that the
// last leaf has a sibling. A node holds the earliest completion time of its tasks and the sum of
// their lengths, both in 64 bits: lengths of many tasks add up beyond 32 bits.
#include <algorithm>
#include <cassert>

#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/no_overlap_deductions.h"

namespace morvane::worker {

namespace {

constexpr int64_t kEmpty = -2147483647;

struct ThetaNode {
  int64_t ect;
  int64_t sum;
};

class ThetaTree {
public:
  explicit ThetaTree(uint32_t m) {
    d_ = 1;
    while (d_ < m) d_ *= 2;
    uint32_t size = d_ + m + ((d_ + m) & 1);
    nodes_ = static_cast<ThetaNode*>(thisWorker().temporaryAllocator_.allocate(sizeof(ThetaNode) * size));
    for (uint32_t k = 0; k < size; ++k) nodes_[k] = {kEmpty, 0};
  }

  void insert(uint32_t position, int64_t ect, int64_t length) {
    uint32_t k = d_ + position;
    nodes_[k] = {ect, length};
    for (k /= 2; k >= 1; k /= 2) {
      const ThetaNode& l = nodes_[2 * k];
      const ThetaNode& r = nodes_[2 * k + 1];
      nodes_[k].sum += length;
      nodes_[k].ect = r.ect > l.ect + r.sum ? r.ect : l.ect + r.sum;
    }
  }

  int64_t ect() const { return nodes_[1].ect; }

  // The earliest completion of the tree without the task at `position`, of length `length`.
  int64_t ectWithout(uint32_t position, int64_t length) const {
    uint32_t k = d_ + position;
    if (nodes_[k].ect == kEmpty) return ect();
    int64_t v = kEmpty;
    for (; k > 1; k /= 2) {
      const ThetaNode& sibling = nodes_[k ^ 1];
      if ((k & 1) == 0) {
        v = v + sibling.sum > sibling.ect ? v + sibling.sum : sibling.ect;
      } else {
        const int64_t through = sibling.ect + nodes_[k].sum - length;
        v = v > through ? v : through;
      }
    }
    return v;
  }

private:
  uint32_t d_;
  ThetaNode* nodes_;
};

// A task seen forward, or mirrored (times negated: the mirrored start is -end).
template <bool Mirrored>
struct View {
  static int64_t earliestStart(const IntervalVar* v) { return Mirrored ? -int64_t(v->endMax) : v->startMin; }
  static int64_t latestEnd(const IntervalVar* v) { return Mirrored ? -int64_t(v->startMin) : v->endMax; }
};

// Forward: a present task j with startMax < i.endMin precedes i, so i.startMin >= ECT of all such
// j. Mirrored: a present j with endMin > i.startMax follows i, so i.endMax <= -ECT' of the mirrored
// tasks. Targets come in earliest-end order (endMin, resp. -startMax: the array's key in both
// cases) and candidates in latest-start order (-key of their array in both cases).
template <bool Mirrored>
bool detectableRun(Resource* r, NoOverlapDeductions& out) {
  using V = View<Mirrored>;
  Worker& w = thisWorker();
  if (r->dirty_ & DirtyStartMax) r->refreshByStartMax();
  if (r->dirty_ & DirtyEndMin) r->refreshByEndMin();
  if (Mirrored && (r->dirty_ & DirtyEndMaxPositions)) r->indexByEndMax();
  if (!Mirrored && (r->dirty_ & DirtyStartMinPositions)) r->indexByStartMin();
  const Resource::Order targetOrder = Mirrored ? Resource::ByStartMax : Resource::ByEndMin;
  const Resource::Order candidateOrder = Mirrored ? Resource::ByEndMin : Resource::ByStartMax;
  const Resource::Order leafOrder = Mirrored ? Resource::ByEndMax : Resource::ByStartMin;
  const ResourceTask* targets = r->tasks(targetOrder);
  const ResourceTask* candidates = r->tasks(candidateOrder);
  const uint32_t* positions = Mirrored ? r->endMaxPositions_ : r->startMinPositions_;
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
  int64_t maxEnd = kEmpty;
  const ResourceTask* last = nullptr;
  // Inserts the next candidate; false when the inserted tasks cannot all end by their latest end.
  auto insert = [&] {
    const ResourceTask& j = candidates[next--];
    const IntervalVar* jv = w.intervalVarAt(j.intervalWord);
    tree.insert(positions[j.index], V::earliestStart(jv) + jv->lengthMin, jv->lengthMin);
    maxEnd = std::max(maxEnd, V::latestEnd(jv));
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
    if (V::earliestStart(iv) >= bound) continue;
    const bool self = last == nullptr || last->index == i.index;
    const uint32_t callback = self ? kNoCallback : r->callbackOffsets_[i.index];
    const VarRef link = self ? kNoVar : untagged(last->intervalWord);
    if (Mirrored ? !out.end(iv, ref, -bound, callback, link) : !out.start(iv, ref, bound, callback, link)) {
      return false;
    }
  }
  // Only the mirrored run checks the candidates left for overload.
  while (Mirrored && next >= 0) {
    if (!insert()) return false;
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
