// The energetic reasoning of a pulse cumul. A window [T1, T2) offers cap × (T2 - T1) units of
// energy; it must hold the compulsory parts of every task inside it and, of each task that starts
// in it (startMin >= T1), the free energy that cannot leave it. Windows start at the startMin of a
// task that is not fixed (a record) and end at the endMax of a present task (a right end).
// For a right end T2 the scan walks the records down from the last one starting before T2,
// accumulating `need`, and applies:
//   - overload: need > cap × (T2 - T1) fails;
//   - (a) a task P that would put more energy into the window than the slack leaves, were it to
//     end after T2, ends by ck (the latest end the slack allows);
//   - (b) a task z that starts in the window and would not fit before T2 with its energy there
//     starts no earlier than s;
//   - (c) after the scan, a task B that cannot end inside [T1, T2) (T2 below its lo) starts after
//     the point where a contained record's window, with B's height added from its start, overflows.
// Terms per live task: comp = h × (endMin - startMax) for a present task with a compulsory part;
// free = h × lengthMin - comp; span = max(endMin - startMin, endMax - startMax); pot = h × span -
// comp; lo and hi = the smaller and larger of startMax and endMin. f (resp. g) is the compulsory
// energy at or after a task's startMin (resp. before its endMax), built by one sweep over time.
// The forward sweep raises startMin values and lowers endMax values; the mirrored sweep reads
// every time negated (`TaskView`, f and g swapped) and maps its bounds back.
//
// Every energy is 64-bit (heights up to 2^31 times windows up to 2^31); times stay 32-bit.
// Divisions take a non-negative energy over a positive height. A run that deduced anything
// queues the pass again (its queued bit was cleared when it was popped), so the pass repeats
// until a run deduces nothing; scratch comes from temporary memory released on every return.
#include <algorithm>
#include <cstdint>

#include "base/limits.h"
#include "propagators/expr/int_range.h"
#include "propagators/resource/cumul.h"
#include "propagators/resource/cumul_pass.h"

namespace morvane::worker {

namespace {

struct EnergyEvent {
  const IntervalVar* interval;
  int64_t height;
  int64_t free;
  int32_t t;
  int32_t endMax;
  VarRef ref;
  uint8_t hasCompulsoryPart;
};

struct EnergyTask {
  int64_t prefixMaxOptional;
  int64_t prefixMaxPresent;
  int64_t comp;
  int64_t free;
  int64_t base;
  int64_t need;
  const IntervalVar* interval;
  VarRef ref;
  int32_t startMin;
  int32_t endMax;
  int32_t lo;
  int32_t hiOrMax;
  int32_t height;
  int32_t firstRelease;
  int32_t windowRelease;
};

// The terms of the pass shared by both sweeps, indexed by task index where per task.
struct EnergyTerms {
  int64_t* comp;
  int64_t* pot;
  int64_t* after;   // compulsory energy at or after the task's startMin
  int64_t* before;  // compulsory energy before the task's endMax
  EnergyEvent* events[2];
  int64_t sum;
  uint32_t nonFixed;
};

bool fixedTask(const IntervalVar* v) {
  return v->isPresent() && v->startMin == v->startMax && v->endMin == v->endMax;
}

// Bounds pushed into the list stay within ±kInt32Max, so that a mirrored bound negates safely.
int32_t clampBound(int64_t x) { return int32_t(std::clamp<int64_t>(x, kInt32Min, kInt32Max)); }

template <bool Mirror>
[[nodiscard]] bool lowerEnd(CumulDeductions& out, const IntervalVar* v, VarRef ref, int64_t x) {
  return out.lower<Mirror>(v, ref, clampBound(x));
}
template <bool Mirror>
[[nodiscard]] bool raiseStart(CumulDeductions& out, const IntervalVar* v, VarRef ref, int64_t x) {
  return out.raise<Mirror>(v, ref, clampBound(x));
}

// Compulsory energies, the free/pot terms, and f and g by one sweep from the latest time down
// over four streams: startMin of every live task, endMax of every live task, startMax and endMin
// of the compulsory tasks; counts the tasks that are not fixed.
void computeTerms(Resource* r, EnergyTerms& e) {
  Worker& w = thisWorker();
  const uint32_t live = r->liveCounts_[Resource::ByStartMin];
  const ResourceTask* byStartMin = r->tasksByStartMin_;
  e.sum = 0;
  e.nonFixed = 0;
  for (uint32_t p = live; p-- > 0;) {
    const ResourceTask& t = byStartMin[p];
    const IntervalVar* v = w.intervalVarAt(t.intervalWord);
    const int64_t h = t.heightOrType;
    const int64_t comp = v->isPresent() && v->endMin > v->startMax ? h * (int64_t(v->endMin) - v->startMax) : 0;
    const int64_t span = std::max(int64_t(v->endMin) - v->startMin, int64_t(v->endMax) - v->startMax);
    e.comp[t.index] = comp;
    e.pot[t.index] = h * span - comp;
    e.sum += comp;
    if (!fixedTask(v)) ++e.nonFixed;
  }
  const ResourceTask* startMins = r->tasksByStartMin_;
  const ResourceTask* endMaxs = r->tasksByEndMax_;
  const ResourceTask* startMaxs = r->tasksByStartMax_;
  const ResourceTask* endMins = r->tasksByEndMin_;
  const uint32_t nStartMax = r->liveCounts_[Resource::ByStartMax];
  const uint32_t nEndMax = r->liveCounts_[Resource::ByEndMax];
  int64_t a = int64_t(live) - 1;                          // startMins, from the end
  uint32_t b = 0;                                          // endMaxs, from the front
  uint32_t c = 0;                                          // startMaxs, from the front
  int64_t d = int64_t(r->liveCounts_[Resource::ByEndMin]) - 1;  // endMins, from the end
  auto skipNonCompulsory = [&] {
    while (c < nStartMax && e.comp[startMaxs[c].index] == 0) ++c;
    while (d >= 0 && e.comp[endMins[d].index] == 0) --d;
  };
  skipNonCompulsory();
  int64_t slope = 0, total = 0;
  int64_t previous = kInt32Max;
  while (a >= 0) {
    int64_t t = startMins[a].key;
    if (b < nEndMax) t = std::max<int64_t>(t, -int64_t(endMaxs[b].key));
    if (c < nStartMax) t = std::max<int64_t>(t, -int64_t(startMaxs[c].key));
    if (d >= 0) t = std::max<int64_t>(t, endMins[d].key);
    total += slope * (previous - t);
    for (; d >= 0 && endMins[d].key == t; --d) {
      if (e.comp[endMins[d].index] > 0) slope += endMins[d].heightOrType;
    }
    for (; c < nStartMax && -int64_t(startMaxs[c].key) == t; ++c) {
      if (e.comp[startMaxs[c].index] > 0) slope -= startMaxs[c].heightOrType;
    }
    skipNonCompulsory();
    for (; b < nEndMax && -int64_t(endMaxs[b].key) == t; ++b) e.before[endMaxs[b].index] = e.sum - total;
    for (; a >= 0 && startMins[a].key == t; --a) e.after[startMins[a].index] = total;
    previous = t;
  }
  // A live task's endMax is at least its startMin, so every endMax was met; this keeps the
  // array defined whatever the bounds.
  for (; b < nEndMax; ++b) e.before[endMaxs[b].index] = e.sum - total;
}

// The events of the tasks that are not fixed, in two arrays sorted by time descending, each with
// a sentinel: forward, a task's latest start (no compulsory part) or its endMin (with one);
// mirrored, the same on negated times. Built by merging startMax and endMin ascending.
void buildEvents(Resource* r, EnergyTerms& e) {
  Worker& w = thisWorker();
  const ResourceTask* startMaxs = r->tasksByStartMax_;
  const ResourceTask* endMins = r->tasksByEndMin_;
  int64_t a = int64_t(r->liveCounts_[Resource::ByStartMax]) - 1;  // startMax ascending from the end
  uint32_t b = 0;
  const uint32_t nEndMin = r->liveCounts_[Resource::ByEndMin];
  int64_t forward = int64_t(e.nonFixed) - 1;
  uint32_t mirrored = 0;
  while (a >= 0 || b < nEndMin) {
    const bool takeStart = b >= nEndMin || (a >= 0 && -int64_t(startMaxs[a].key) <= endMins[b].key);
    const ResourceTask& t = takeStart ? startMaxs[a--] : endMins[b++];
    const IntervalVar* v = w.intervalVarAt(t.intervalWord);
    if (fixedTask(v)) continue;
    const int64_t comp = e.comp[t.index];
    const int64_t h = t.heightOrType;
    const int64_t free = h * v->lengthMin - comp;
    const VarRef ref = untagged(t.intervalWord);
    if (takeStart) {
      if (comp == 0) {
        e.events[0][forward--] = {v, h, free, v->startMax, v->endMax, ref, 0};
      } else {
        e.events[1][mirrored++] = {v, h, free, -v->startMax, -v->startMin, ref, 1};
      }
    } else {
      if (comp == 0) {
        e.events[1][mirrored++] = {v, h, free, -v->endMin, -v->startMin, ref, 0};
      } else {
        e.events[0][forward--] = {v, h, free, v->endMin, v->endMax, ref, 1};
      }
    }
  }
  e.events[0][e.nonFixed] = {nullptr, 0, 0, kInt32Min, 0, kNoVar, 0};
  e.events[1][e.nonFixed] = {nullptr, 0, 0, kInt32Min, 0, kNoVar, 0};
}

// The energy needed in windows ending at each right end of the view, with rules (a), (b), (c).
template <bool Mirror>
class EnergySweep {
public:
  using V = TaskView<Mirror>;

  EnergySweep(Resource* r, const EnergyTerms& e, EnergyTask* records, CumulDeductions& out)
      : r_(r), e_(e), records_(records), out_(out), cap_(r->capacity_) {}

  // False on failure.
  bool run() {
    buildRecords();
    if (n_ == 0) return true;
    Worker& w = thisWorker();
    const ResourceTask* rightEnds = r_->tasks(V::byEndMax);
    const uint32_t live = r_->liveCounts_[V::byEndMax];
    const int64_t* before = Mirror ? e_.after : e_.before;
    events_ = e_.events[Mirror ? 1 : 0];
    int64_t bK = 0;
    int64_t bL = INT64_MAX;
    int64_t top = int64_t(n_) - 1;
    for (uint32_t k = 0; k < live;) {
      const ResourceTask& first = rightEnds[k];
      const int32_t t2 = V::endMax(w.intervalVarAt(first.intervalWord));
      uint32_t groupEnd = k;
      while (groupEnd < live && V::endMax(w.intervalVarAt(rightEnds[groupEnd].intervalWord)) == t2) ++groupEnd;
      // Only present tasks are right ends.
      bool anyPresent = false;
      int64_t groupPot = 0;
      uint32_t anyIndex = 0;
      for (uint32_t q = k; q < groupEnd; ++q) {
        const IntervalVar* v = w.intervalVarAt(rightEnds[q].intervalWord);
        if (!v->isPresent()) continue;
        anyPresent = true;
        groupPot = std::max(groupPot, e_.pot[rightEnds[q].index]);
        anyIndex = rightEnds[q].index;
      }
      k = groupEnd;
      if (!anyPresent) continue;
      while (top >= 0 && records_[top].startMin >= t2) --top;
      if (top < 0) return true;
      const EnergyTask& t = records_[top];
      const int64_t m = std::max(t.prefixMaxOptional, std::min(t.prefixMaxPresent, bK));
      bK = std::max(bK, groupPot);
      const int64_t al = int64_t(cap_) * t2 + e_.sum - before[anyIndex];
      if (al - m < bL && !scan(uint32_t(top), t2, al, bL)) return false;
    }
    return true;
  }

private:
  void buildRecords() {
    Worker& w = thisWorker();
    const ResourceTask* tasks = r_->tasks(V::byStartMin);
    const uint32_t live = r_->liveCounts_[V::byStartMin];
    const int64_t* after = Mirror ? e_.before : e_.after;
    n_ = 0;
    int64_t maxOptional = 0, maxPresent = 0;
    for (uint32_t p = 0; p < live; ++p) {
      const ResourceTask& t = tasks[p];
      const IntervalVar* v = w.intervalVarAt(t.intervalWord);
      if (fixedTask(v)) continue;
      const bool present = v->isPresent();
      const int64_t pot = e_.pot[t.index];
      if (present) {
        maxPresent = std::max(maxPresent, pot);
      } else {
        maxOptional = std::max(maxOptional, pot);
      }
      const int64_t comp = e_.comp[t.index];
      const int32_t sMax = V::startMax(v), eMin = V::endMin(v);
      EnergyTask& rec = records_[n_++];
      rec.prefixMaxOptional = maxOptional;
      rec.prefixMaxPresent = maxPresent;
      rec.comp = comp;
      rec.free = int64_t(t.heightOrType) * v->lengthMin - comp;
      rec.base = int64_t(cap_) * V::startMin(v) + after[t.index];
      rec.need = 0;
      rec.interval = v;
      rec.ref = untagged(t.intervalWord);
      rec.startMin = V::startMin(v);
      rec.endMax = present ? V::endMax(v) : kInt32Max;
      rec.lo = std::min(sMax, eMin);
      rec.hiOrMax = present ? std::max(sMax, eMin) : kTimeMax;
      rec.height = t.heightOrType;
      rec.windowRelease = kInt32Max;
    }
    // firstRelease: min(endMin, the least endMin of a compulsory task above the record's startMin).
    const ResourceTask* ends = r_->tasks(V::byEndMin);
    int64_t c = int64_t(r_->liveCounts_[V::byEndMin]) - 1;
    int32_t least = kInt32Max;
    for (int64_t k = int64_t(n_) - 1; k >= 0; --k) {
      EnergyTask& rec = records_[k];
      for (; c >= 0; --c) {
        const IntervalVar* v = w.intervalVarAt(ends[c].intervalWord);
        const int32_t end = V::endMin(v);
        if (end <= rec.startMin) break;
        if (e_.comp[ends[c].index] > 0) least = end;
      }
      rec.firstRelease = std::min(V::endMin(rec.interval), least);
    }
  }

  // The windows [T1, t2) for every record from `top` down; false on failure.
  bool scan(uint32_t top, int32_t t2, int64_t al, int64_t& bL) {
    while (events_->t >= t2) ++events_;
    const EnergyEvent* next = events_;
    int64_t sum2 = 0;
    int32_t windowMin = kInt32Max;
    bL = kInt32Min;
    int64_t b5 = 0, b4 = 0, b2 = 0;
    const EnergyEvent* p = nullptr;
    const EnergyTask* bZ = nullptr;
    int64_t bIndex = -1;
    for (int64_t k = top; k >= 0; --k) {
      EnergyTask& rec = records_[k];
      const int32_t t1 = rec.startMin;
      windowMin = std::min(windowMin, rec.firstRelease);
      rec.windowRelease = windowMin;
      for (; next->t >= t1; ++next) {
        if (t2 < next->endMax) {
          const int64_t v = (int64_t(t2) - next->t) * next->height;
          if (v > b5) {
            p = next;
            b5 = v;
            b4 = 0;
          }
        }
      }
      const bool contained = t2 >= rec.endMax;
      const int64_t in = contained ? rec.free
                                   : std::min(rec.free, int64_t(rec.height) * std::max<int64_t>(0, int64_t(t2) - rec.hiOrMax));
      if (p != nullptr && p->interval == rec.interval) {
        b5 -= in;
        b4 = in;
      }
      const int64_t ce = int64_t(rec.height) * (int64_t(std::min(t2, rec.lo)) - t1) - in;
      if (ce > b2) {
        bZ = &rec;
        b2 = ce;
      }
      if (t2 < rec.lo) bIndex = k;
      sum2 += in;
      const int64_t need = sum2 + rec.base;
      rec.need = need;
      bL = std::max(bL, need);
      if (al < need) return false;
      const int64_t slack = al - need;
      if (p != nullptr && al < b5 + need && !ruleA(*p, slack, b5, b4, t1)) return false;
      if (bZ != nullptr && al < b2 + need && !ruleB(*bZ, slack, b2, t2, windowMin)) return false;
    }
    return bIndex < 0 || ruleC(uint32_t(bIndex), top, t2, al);
  }

  // P would put more than the slack into the window by ending after t2: it ends by ck.
  bool ruleA(const EnergyEvent& p, int64_t slack, int64_t b5, int64_t b4, int32_t t1) {
    const int64_t q = floorDiv(slack, p.height) + b4 / p.height;
    int64_t ck;
    if (b5 + b4 > p.free) {
      ck = int64_t(p.t) + q;
    } else if (p.hasCompulsoryPart) {
      ck = int64_t(V::endMin(p.interval)) - std::max<int64_t>(0, int64_t(V::startMax(p.interval)) - t1) + q;
    } else {
      ck = int64_t(t1) + q;
    }
    if (ck >= V::endMax(p.interval)) return true;
    return lowerEnd<Mirror>(out_, p.interval, p.ref, ck);
  }

  // z cannot start before s.
  bool ruleB(const EnergyTask& z, int64_t slack, int64_t b2, int32_t t2, int32_t windowMin) {
    const int64_t h = z.height;
    const int64_t inZ = std::min(z.free, h * std::max<int64_t>(0, int64_t(t2) - z.hiOrMax));
    int64_t s;
    if (t2 <= V::endMin(z.interval) || b2 > z.free - inZ) {
      s = int64_t(z.startMin) + ceilDiv(b2 - slack, h);
    } else {
      s = int64_t(t2) - floorDiv(slack + inZ + z.comp, h);
    }
    s = std::max<int64_t>(s, windowMin);
    if (V::startMin(z.interval) >= s) return true;
    return raiseStart<Mirror>(out_, z.interval, z.ref, s);
  }

  // B (T2 below its lo) with the tallest such tasks above it: starts after a contained record's
  // window overflows with it.
  bool ruleC(uint32_t bIndex, uint32_t top, int32_t t2, int64_t al) {
    const EnergyTask* b = &records_[bIndex];
    int64_t h = b->height;
    for (uint32_t k = bIndex + 1; k <= top; ++k) {
      const EnergyTask& rec = records_[k];
      if (t2 >= rec.endMax) {
        if (h <= 0) continue;
        const int64_t x = (int64_t(t2) - rec.startMin) * h + rec.need - al;
        if (x <= 0) continue;
        const int64_t s = std::max<int64_t>(int64_t(rec.startMin) + ceilDiv(x, h), rec.windowRelease);
        if (V::startMin(b->interval) < s && !raiseStart<Mirror>(out_, b->interval, b->ref, s)) return false;
      } else if (t2 < rec.lo && rec.height > h) {
        b = &rec;
        h = rec.height;
      }
    }
    return true;
  }

  Resource* r_;
  const EnergyTerms& e_;
  EnergyTask* records_;
  CumulDeductions& out_;
  int32_t cap_;
  uint32_t n_ = 0;
  const EnergyEvent* events_ = nullptr;
};

}  // namespace

PassResult Cumul::energyPass(Propagator* p) {
  auto* r = reinterpret_cast<Resource*>(p);
  CumulDeductions out(kReasonCumulEnergy);
  cleanOrder(r, Resource::ByStartMin);
  if (r->liveCounts_[Resource::ByStartMin] < 2) return out.done();
  cleanOrder(r, Resource::ByStartMax);
  cleanOrder(r, Resource::ByEndMin);
  cleanOrder(r, Resource::ByEndMax);
  const uint32_t n = r->taskCount_;
  EnergyTerms e;
  e.comp = out.scratch<int64_t>(n);
  e.pot = out.scratch<int64_t>(n);
  e.after = out.scratch<int64_t>(n);
  e.before = out.scratch<int64_t>(n);
  computeTerms(r, e);
  if (e.nonFixed == 0) return out.done();
  e.events[0] = out.scratch<EnergyEvent>(e.nonFixed + 1);
  e.events[1] = out.scratch<EnergyEvent>(e.nonFixed + 1);
  buildEvents(r, e);
  EnergyTask* records = out.scratch<EnergyTask>(e.nonFixed);
  if (!EnergySweep<false>(r, e, records, out).run() || !EnergySweep<true>(r, e, records, out).run()) {
    return out.fail();
  }
  if (out.list()->size != 0) {
    r->dirty_ |= kDirtyAll;
    enqueuePropagator(p, Cumul::energyPass, QueueLowest);
  }
  return out.done();
}

}  // namespace morvane::worker
