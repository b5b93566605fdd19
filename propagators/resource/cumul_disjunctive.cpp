// The disjunctive reasoning of a pulse cumul: two tasks whose heights add up to more than the
// capacity cannot overlap, so they exclude each other like the tasks of a noOverlap and the rule
// of detectable precedences applies. When s cannot end before e starts (endMin_s > startMax_e),
// s must follow e, so startMin_s >= endMin_e; the mirrored half bounds endMax the same way.
//
// Only present tasks of positive length without a compulsory part act as the earlier task e (one
// with a compulsory part pushes through the timetable); any live task of positive length tall
// enough may be pushed, optional ones included. With H the largest height, a task lower than
// capacity - H + 1 conflicts with nobody. No task stays in a window longer than W (the largest
// of endMin - startMin and endMax - startMax), which bounds the walk back from each task; the
// pointer into the startMin-sorted candidates only moves forward. The pass returns before taking
// any scratch when capacity >= 2H.
#include <algorithm>

#include "base/limits.h"
#include "propagators/resource/cumul.h"
#include "propagators/resource/cumul_pass.h"

namespace morvane::worker {

namespace {

constexpr int32_t kTop = kInt32Max;

// A task that may push others, in the view's times.
struct Earlier {
  int32_t startMin;
  int32_t startMax;
  int32_t endMin;
  // capacity - height, clamped to 32 bits.
  int32_t room;
};

struct Window {
  int64_t w;      // W
  int64_t theta;  // the least height that conflicts with some task
  int64_t capacity;
};

enum class Half { Empty, Done, Failed };

template <bool Mirror>
Half half(Resource* r, Earlier* list, const Window& win, CumulDeductions& out) {
  using V = TaskView<Mirror>;
  Worker& w = thisWorker();
  cleanOrder(r, V::byStartMin);
  const ResourceTask* byStart = r->tasks(V::byStartMin);
  const uint32_t live = r->liveCounts_[V::byStartMin];
  uint32_t m = 0;
  list[m++] = {-kTop, kTop, -kTop, kTop};
  for (uint32_t p = 0; p < live; ++p) {
    const ResourceTask& t = byStart[p];
    const IntervalVar* v = w.intervalVarAt(t.intervalWord);
    if (!t.saysPresent() || t.heightOrType < win.theta || v->lengthMin == 0) continue;
    if (v->endMin > v->startMax || int64_t(v->startMax) - v->endMin >= win.w) continue;
    list[m++] = {V::startMin(v), V::startMax(v), V::endMin(v), saturateI32(win.capacity - t.heightOrType)};
  }
  if (m == 1) return Half::Empty;
  list[m] = {kTop, kTop, kTop, kTop};

  cleanOrder(r, V::byEndMin);
  const ResourceTask* byEnd = r->tasks(V::byEndMin);
  const uint32_t n = std::min(live, r->liveCounts_[V::byEndMin]);
  uint32_t at = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const ResourceTask& s = byEnd[k];
    const IntervalVar* v = w.intervalVarAt(s.intervalWord);
    if (s.heightOrType < win.theta || v->lengthMin == 0) continue;
    const int32_t endMin = s.key;
    while (list[at + 1].startMin < endMin) ++at;
    const int32_t startMin = V::startMin(v);
    const int64_t reach = int64_t(startMin) - win.w;
    if (list[at].startMin <= reach) continue;
    int32_t bound = startMin;
    for (uint32_t e = at; list[e].startMin > reach; --e) {
      if (endMin > list[e].startMax && s.heightOrType > list[e].room) bound = std::max(bound, list[e].endMin);
    }
    if (bound > startMin && !out.raise<Mirror>(v, s.intervalWord, bound)) return Half::Failed;
  }
  return Half::Done;
}

}  // namespace

PassResult Cumul::disjunctivePass(Propagator* p) {
  Worker& w = thisWorker();
  auto* r = reinterpret_cast<Resource*>(p);
  CumulDeductions out(kReasonCumulDisjunctive);
  r->cleanTasks();
  int64_t window = 0;
  int32_t tallest = 0;
  for (uint32_t k = 0; k < r->liveCounts_[Resource::ByStartMin]; ++k) {
    const ResourceTask& t = r->tasksByStartMin_[k];
    const IntervalVar* v = w.intervalVarAt(t.intervalWord);
    window = std::max({window, int64_t(v->endMin) - v->startMin, int64_t(v->endMax) - v->startMax});
    tallest = std::max(tallest, t.heightOrType);
  }
  const int64_t capacity = r->capacity_;
  if (capacity >= 2 * int64_t(tallest)) return out.done();

  const Window win{window, capacity - tallest + 1, capacity};
  // The mirrored half reads `tasksByEndMax_`, whose refresh can only shorten its live part.
  const uint32_t live = std::max(r->liveCounts_[Resource::ByStartMin], r->liveCounts_[Resource::ByEndMax]);
  Earlier* list = out.scratch<Earlier>(uint64_t(live) + 2);
  const Half forward = half<false>(r, list, win, out);
  if (forward == Half::Failed) return out.fail();
  // No task can be the earlier one of a pair: the mirrored half would find none either.
  if (forward == Half::Empty) return out.done();
  if (half<true>(r, list, win, out) == Half::Failed) return out.fail();
  return out.done();
}

}  // namespace morvane::worker
