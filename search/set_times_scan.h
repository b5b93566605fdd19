#pragma once
// The scans over the eligible region that the selection functions and the dominance upkeep
// share, and the classification of an entry's interval. Inline because every node runs at least
// one; kept apart from set_times.h, which the worker header includes, because they read the
// worker and the interval record.
#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/set_times.h"

namespace morvane::worker {

inline void ReversibleU32::set(uint32_t v) { writeOncePerStamp(stamp, value, v); }

inline IntervalVar* SetTimes::intervalAt(uint32_t slot) const {
  return thisWorker().intervalVarAt(candidates_[slot].interval);
}

inline CandidateKind candidateKind(const IntervalVar* v) {
  const uint16_t f = v->header.flags();
  if (f & FlagAbsent) return CandidateKind::Absent;
  if (f & (FlagStartPostponed | FlagEndPostponed)) return CandidateKind::Postponed;
  if (!(f & FlagPresent)) return CandidateKind::Start;
  if ((f & FlagStartNotImplied) && v->startMin != v->startMax) return CandidateKind::Start;
  if ((f & FlagEndNotImplied) && v->endMin != v->endMax) return CandidateKind::End;
  return CandidateKind::Decided;
}

template <typename Visit>
void SetTimes::maintainingScan(Visit&& visit) {
  uint32_t s = firstActive_;
  uint32_t lastSavedSlot = kNoSlot;
  bool seen = false;
  for (;;) {
    while (s < eligibleEnd_) {
      IntervalVar* v = intervalAt(s);
      if (v->isAbsent()) {
        retireCandidate(s++);
        continue;
      }
      if (v->startMin > windowBound_) {
        dropFromWindow(s, lastSavedSlot);
        continue;
      }
      const CandidateKind kind = candidateKind(v);
      if (kind == CandidateKind::Postponed) {
        ++s;
      } else if (kind == CandidateKind::Decided) {
        retireCandidate(s++);
      } else {
        visit(candidates_[s], v, kind == CandidateKind::Start);
        seen = true;
        ++s;
      }
    }
    if (seen) return;
    while (eligibleEnd_ == s && windowsLeft_ != 0) advanceWindow(kInt32Min);
    if (eligibleEnd_ == s) return;
  }
}

template <typename Visit>
void SetTimes::readOnlyScan(Visit&& visit) {
  for (uint32_t s = firstActive_; s < eligibleEnd_; ++s) {
    IntervalVar* v = intervalAt(s);
    const CandidateKind kind = candidateKind(v);
    if (kind == CandidateKind::Start || kind == CandidateKind::End) {
      visit(candidates_[s], v, kind == CandidateKind::Start);
    }
  }
}

}  // namespace morvane::worker
