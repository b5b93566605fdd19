// The timetable of a noOverlap: reasoning on compulsory parts [startMax, endMin) of present tasks.
// Two consecutive parts order their tasks; a task that must overlap a part's time window moves
// past it. With one part the pass also settles the horizon when everything else must follow it.
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/no_overlap_deductions.h"

namespace morvane::worker {

namespace {

struct ProfilePart {
  int32_t start;
  int32_t end;
  VarRef var;
};

// A task that is itself in the profile: present at the last refresh, with a compulsory part.
bool inProfile(const ResourceTask& t, const IntervalVar* v) {
  return t.saysPresent() && v->endMin > v->startMax;
}

}  // namespace

PassResult NoOverlap::timetablePass(Propagator* p) {
  Worker& w = thisWorker();
  auto* r = reinterpret_cast<Resource*>(p);
  NoOverlapDeductions out(r, kReasonTimetable);
  r->refreshCompulsoryParts();
  const CompulsoryPart* parts = r->compulsoryBegin_;
  const uint32_t n = uint32_t(r->compulsoryEnd_ - parts);
  if (n == 0) return out.done();

  auto* profile = static_cast<ProfilePart*>(w.temporaryAllocator_.allocate(sizeof(ProfilePart) * n));
  for (uint32_t k = 0; k < n; ++k) {
    profile[k] = {parts[k].start, parts[k].end, parts[k].var};
    if (k == 0) continue;
    // P starts no later than N's part, so it must end before N's part and N start after P's.
    const CompulsoryPart& prev = parts[k - 1];
    const CompulsoryPart& next = parts[k];
    const IntervalVar* pv = w.intervalVarAt(prev.var);
    const IntervalVar* nv = w.intervalVarAt(next.var);
    if (next.start < pv->endMax) {
      if (pv->isPresent() && next.start < pv->endMin) return out.fail();
      if (!out.end(pv, prev.var, next.start, r->callbackOffsets_[prev.task], next.var)) return out.fail();
    }
    if (nv->startMin < prev.end) {
      if (!out.start(nv, next.var, prev.end, r->callbackOffsets_[next.task], prev.var)) return out.fail();
    }
  }

  if (n == 1) {
    if (r->dirty_ & DirtyStartMinRefresh) r->refreshTasks();
    const int32_t u = profile[0].start;
    const int32_t v = profile[0].end;
    const IntervalVar* own = w.intervalVarAt(profile[0].var);
    bool settled = own->isPresent() && own->startMin == own->startMax && own->endMin == own->endMax;
    for (uint32_t k = 0; k < r->liveCounts_[Resource::ByStartMin]; ++k) {
      const ResourceTask& t = r->tasksByStartMin_[k];
      if (t.index == parts[0].task) continue;
      const VarRef ref = untagged(t.intervalWord);
      const IntervalVar* tv = w.intervalVarAt(ref);
      if (u < tv->endMin) {
        if (tv->startMin < v && !out.start(tv, ref, v, kNoCallback, kNoVar)) return out.fail();
      } else {
        settled = false;
      }
      if (u < tv->endMax && tv->startMax < v && !out.end(tv, ref, u, kNoCallback, kNoVar)) {
        return out.fail();
      }
    }
    // Everything else ends after the part starts, so it follows the part: the time before its
    // end is settled.
    if (settled) r->setHorizon(v);
    return out.done();
  }

  r->cleanTasks();
  // Forward: a task that must end inside or after a part it may start before moves past it.
  uint32_t c = 0;
  for (uint32_t k = 0; k < r->liveCounts_[Resource::ByStartMin]; ++k) {
    const ResourceTask& t = r->tasksByStartMin_[k];
    const VarRef ref = untagged(t.intervalWord);
    const IntervalVar* tv = w.intervalVarAt(ref);
    if (inProfile(t, tv)) continue;
    while (c < n && profile[c].end <= t.key) ++c;
    if (c == n) break;
    if (profile[c].start < tv->endMin && tv->startMin < profile[c].end &&
        !out.start(tv, ref, profile[c].end, r->callbackOffsets_[t.index], profile[c].var)) {
      return out.fail();
    }
  }
  // Backward, on the mirrored order: a task that must start before a part ends ends before it.
  if (r->dirty_ & DirtyEndMax) r->refreshByEndMax();
  int64_t b = int64_t(n) - 1;
  for (uint32_t k = 0; k < r->liveCounts_[Resource::ByEndMax]; ++k) {
    const ResourceTask& t = r->tasksByEndMax_[k];
    const VarRef ref = untagged(t.intervalWord);
    const IntervalVar* tv = w.intervalVarAt(ref);
    if (inProfile(t, tv)) continue;
    while (b >= 0 && profile[b].start >= -t.key) --b;
    if (b < 0) break;
    if (tv->startMax < profile[b].end && profile[b].start < tv->endMax &&
        !out.end(tv, ref, profile[b].start, r->callbackOffsets_[t.index], profile[b].var)) {
      return out.fail();
    }
  }
  r->updateHorizon();
  return out.done();
}

}  // namespace morvane::worker
