// The timetable of a pulse cumul. A present task whose startMax lies before its endMin surely uses
// its height M during [startMax, endMin) (its compulsory part). One sweep over time builds the
// profile of these parts: start events are compulsory parts beginning (by startMax), end events
// every task's endMin; at equal times ends come first, and equal keys keep their array order.
//   - a part that does not fit in the free capacity F at its start fails the pass;
//   - a task of height M cannot start before the time O since which M units have been free
//     without a break (it would cover the instant O - 1), checked at its part's start for a
//     compulsory task and at its endMin for any other (a candidate);
//   - a candidate for which fewer than M units are free at its endMin w cannot start before w
//     and, having length 1 or more, not before the next release K either (nothing is freed in
//     between); a candidate of length 0 uses no capacity and only gets w.
// A candidate taller than the capacity is left alone: it fits nowhere, and a present instance of
// positive length fails at its own compulsory part. The mirrored sweep lowers endMax values; only
// the forward sweep moves the horizon: the least startMin of the unsettled tasks.
//
// Two profiles answer "since when have M units been free": the discrete one keeps one slot per
// unit of capacity (slot k: the time since which unit k has been free; units are used from the
// top, so a query is one read); the general one keeps a staircase of steps (T, A), both strictly
// increasing, step k meaning at least A_k units free from T_k to now and fewer at T_k - 1. Both
// make the same deductions.
#include <algorithm>
#include <cassert>

#include "base/limits.h"
#include "propagators/resource/cumul.h"
#include "propagators/resource/cumul_pass.h"

namespace morvane::worker {

namespace {

constexpr int32_t kNever = kInt32Max;
constexpr int32_t kOrigin = kTimeMin;

// One slot per unit of a capacity of at most 128.
class DiscreteProfile {
public:
  static constexpr int32_t kSlots = 128;

  DiscreteProfile(CumulDeductions&, uint32_t) {}

  void reset(int32_t capacity) {
    assert(capacity <= kSlots);
    free_ = capacity;
    if (capacity > 0) std::fill(slots_, slots_ + capacity, kOrigin);
  }
  int32_t free() const { return free_; }
  // The time since which m units (1 <= m <= capacity) have been free, kNever when fewer are now.
  int32_t since(int32_t m) const { return slots_[m - 1]; }
  void consume(int32_t m) {
    free_ -= m;
    std::fill(slots_ + free_, slots_ + free_ + m, kNever);
  }
  void release(int32_t m, int32_t w) {
    std::fill(slots_ + free_, slots_ + free_ + m, w);
    free_ += m;
  }

private:
  int32_t slots_[kSlots];
  int32_t free_ = 0;
};

// A staircase of min(tasks, capacity) + 2 steps at most, in scratch memory.
class GeneralProfile {
public:
  GeneralProfile(CumulDeductions& out, uint32_t tasks) : capacity_(tasks + 2) {
    steps_ = out.scratch<Step>(capacity_);
  }

  void reset(int32_t capacity) {
    steps_[0] = {kInt32Min, 0};
    steps_[1] = {kOrigin, capacity};
    top_ = 1;
  }
  int32_t free() const { return steps_[top_].a; }
  int32_t since(int32_t m) const {
    if (m > steps_[top_].a) return kNever;
    // Most queries are answered near the top.
    uint32_t k = top_;
    for (int i = 0; i < 4; ++i, --k) {
      if (k == 0 || steps_[k - 1].a < m) return steps_[k].t;
    }
    // The lowest step in [1, k] with a >= m; step 0 has a = 0 < m.
    uint32_t lo = 1, hi = k;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (steps_[mid].a >= m) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return steps_[lo].t;
  }
  void consume(int32_t m) {
    const int32_t f = steps_[top_].a - m;
    Step lowest = steps_[top_];
    while (steps_[top_].a > f) lowest = steps_[top_--];
    if (steps_[top_].a < f) steps_[++top_] = {lowest.t, f};
  }
  void release(int32_t m, int32_t w) {
    const int32_t f = steps_[top_].a + m;
    if (steps_[top_].t < w) {
      assert(top_ + 1 < capacity_);
      steps_[++top_] = {w, f};
    } else {
      steps_[top_].a = f;
    }
  }

private:
  struct Step {
    int32_t t;
    int32_t a;
  };
  Step* steps_;
  uint32_t top_ = 1;
  uint32_t capacity_;
};

// A live task with a compulsory part: present at the last refresh, startMax < endMin, height >= 1.
bool compulsory(const ResourceTask& t, const IntervalVar* v) {
  return t.saysPresent() && v->startMax < v->endMin && t.heightOrType > 0;
}

// Settled for the horizon: nothing about the task can change any more.
bool settled(const ResourceTask& t, const IntervalVar* v) {
  return v->isAbsent() || (v->isPresent() && v->startMin == v->startMax && v->endMin == v->endMax &&
                           (t.intervalWord & kTaskHeightFixed));
}

// One sweep in the view's direction; false on failure.
template <bool Mirror, class Profile>
bool sweep(Resource* r, Profile& profile, CumulDeductions& out) {
  using V = TaskView<Mirror>;
  Worker& w = thisWorker();
  const int32_t capacity = r->capacity_;
  const ResourceTask* ends = r->tasks(V::byEndMin);
  const uint32_t endCount = r->liveCounts_[V::byEndMin];
  const ResourceTask* starts = r->tasks(V::byStartMax);
  uint32_t nextStart = r->liveCounts_[V::byStartMax];
  profile.reset(capacity);
  int32_t horizon = kNever;
  // The next release after a candidate, found by a scan that only moves forward, and valid until
  // the next release.
  int32_t release = 0;
  bool releaseKnown = false;
  uint32_t scan = 0;

  for (uint32_t e = 0; e < endCount; ++e) {
    const ResourceTask& t = ends[e];
    const int32_t now = t.key;
    // Compulsory parts beginning strictly before now.
    for (; nextStart > 0 && -starts[nextStart - 1].key < now; --nextStart) {
      const ResourceTask& s = starts[nextStart - 1];
      const IntervalVar* v = w.intervalVarAt(s.intervalWord);
      if (!compulsory(s, v)) continue;
      const int32_t m = s.heightOrType;
      if (profile.free() < m) return false;
      const int32_t since = profile.since(m);
      if (V::startMin(v) < since && !out.raise<Mirror>(v, s.intervalWord, since)) return false;
      profile.consume(m);
    }

    const IntervalVar* v = w.intervalVarAt(t.intervalWord);
    const int32_t m = t.heightOrType;
    if constexpr (!Mirror) {
      if (!settled(t, v)) horizon = min32(horizon, v->startMin);
    }
    if (m <= 0) continue;
    if (compulsory(t, v)) {
      profile.release(m, now);
      releaseKnown = false;
      continue;
    }
    if (m > capacity) continue;
    const int32_t since = profile.since(m);
    const int32_t startMin = V::startMin(v);
    if (startMin >= min32(now, since)) continue;
    int32_t bound = since;
    if (since == kNever) {
      bound = now;
      if (v->lengthMin > 0) {
        if (!releaseKnown) {
          if (scan <= e) scan = e + 1;
          while (scan < endCount && !compulsory(ends[scan], w.intervalVarAt(ends[scan].intervalWord))) ++scan;
          // With m within the capacity a part is running, so one is found; were none, w stays.
          releaseKnown = scan < endCount;
          if (releaseKnown) release = ends[scan].key;
        }
        if (releaseKnown) bound = release;
      }
    }
    if (!out.raise<Mirror>(v, t.intervalWord, bound)) return false;
  }
  if constexpr (!Mirror) r->setHorizon(horizon);
  return true;
}

template <class Profile>
PassResult timetable(Propagator* p) {
  auto* r = reinterpret_cast<Resource*>(p);
  CumulDeductions out(kReasonTimetable);
  cleanOrder(r, Resource::ByEndMin);
  if (r->liveCounts_[Resource::ByEndMin] < 2) {
    // One task pushes nothing, but its compulsory part may still not fit: a constant height
    // above the capacity is checked nowhere else.
    if (r->liveCounts_[Resource::ByEndMin] == 1) {
      const ResourceTask& t = r->tasks(Resource::ByEndMin)[0];
      if (compulsory(t, thisWorker().intervalVarAt(t.intervalWord)) && t.heightOrType > r->capacity_) {
        return out.fail();
      }
    }
    return out.done();
  }
  cleanOrder(r, Resource::ByStartMax);
  const uint32_t live = std::max(r->liveCounts_[Resource::ByEndMin], r->liveCounts_[Resource::ByStartMax]);
  Profile profile(out, std::min(live, uint32_t(r->capacity_)));
  if (!sweep<false>(r, profile, out)) return out.fail();
  // A new horizon dirtied every order: both are rebuilt without the tasks it drops.
  cleanOrder(r, Resource::ByStartMax);
  if (r->liveCounts_[Resource::ByStartMax] < 2) return out.done();
  cleanOrder(r, Resource::ByEndMin);
  if (!sweep<true>(r, profile, out)) return out.fail();
  return out.done();
}

}  // namespace

PassResult Cumul::timetableDiscretePass(Propagator* p) { return timetable<DiscreteProfile>(p); }

PassResult Cumul::timetablePass(Propagator* p) { return timetable<GeneralProfile>(p); }

}  // namespace morvane::worker
