// The nine selection functions of SetTimes. Each returns a candidate from the eligible region (or
// null when none is left and the window cannot advance) and tidies the regions on the way.
//
// Window-minimum family: the lexicographic minimum of a key tuple over the eligible candidates.
// The decision time key is 2 * start minimum + 1 for a start candidate and 2 * end minimum for an
// end candidate, so an end decision at time t comes before a start decision at t (times lie
// within ±715827882: the key fits 32 bits). `EndMin` also raises the window until its answer's
// end minimum lies inside it: anything beyond the window ends later, so the answer is the
// smallest end minimum of all live candidates.
//
// Conflict-set family: a limit (the earliest time by which some candidate must have started or
// ended) is computed, the window raised until it reaches the limit, and the heuristic's keys are
// compared over the candidates that can be decided before it only.
//
// Ties on the first key are settled by a coin with probability `violationThreshold_` / 2^32;
// otherwise the second key, then `key`, then the earlier slot decide. Draws are never undone.
#include <cstdint>

#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/set_times.h"
#include "search/set_times_scan.h"

namespace morvane::worker {

namespace {

constexpr int32_t kMaxTime = kInt32Max;

struct Best {
  int32_t primary = kMaxTime;
  int32_t secondary = kMaxTime;
  uint32_t key = 0xFFFFFFFF;
  IntervalVar* interval = nullptr;
};

// The comparison rule of every heuristic but `Priority`.
void offer(SetTimes& st, Best& best, int32_t primary, int32_t secondary, uint32_t key,
           IntervalVar* v) {
  if (primary > best.primary) return;
  if (primary == best.primary) {
    if (st.violationThreshold_ != 0 && st.random_.next() < st.violationThreshold_) {
      if (st.random_.next() < 0x7FFFFFFF) best = {primary, secondary, key, v};
      return;
    }
    if (secondary > best.secondary) return;
    if (secondary == best.secondary && key >= best.key) return;
  }
  best = {primary, secondary, key, v};
}

int32_t decisionTimeKey(const IntervalVar* v, bool isStart) {
  return isStart ? 2 * v->startMin + 1 : 2 * v->endMin;
}

using MakeKeys = void (*)(CandidateKeys& k, const IntervalVar* v, bool isStart, uint32_t key);

void makeStartMinEndMaxKeys(CandidateKeys& k, const IntervalVar* v, bool isStart, uint32_t key) {
  k = {key, v->endMax, decisionTimeKey(v, isStart)};
}
void makeStartMinStartMaxKeys(CandidateKeys& k, const IntervalVar* v, bool isStart, uint32_t key) {
  k = {key, isStart ? v->startMax : v->endMax, decisionTimeKey(v, isStart)};
}
void makeStartMinLengthMinKeys(CandidateKeys& k, const IntervalVar* v, bool isStart, uint32_t key) {
  k = {key, -v->lengthMin, decisionTimeKey(v, isStart)};
}
void makeStartMinOnlyKeys(CandidateKeys& k, const IntervalVar* v, bool isStart, uint32_t key) {
  k = {key, 0, decisionTimeKey(v, isStart)};
}
void makeEndMinKeys(CandidateKeys& k, const IntervalVar* v, bool isStart, uint32_t key) {
  k = {key, decisionTimeKey(v, isStart), v->endMin};
}

// One pass of a window-minimum rule over the eligible candidates.
template <MakeKeys makeKeys>
void windowPass(SetTimes& st, Best& best, bool maintain) {
  auto visit = [&](const SetTimesCandidate& c, IntervalVar* v, bool isStart) {
    CandidateKeys k;
    makeKeys(k, v, isStart, c.key);
    offer(st, best, k.primary, k.secondary, k.key, v);
  };
  if (maintain) {
    st.maintainingScan(visit);
  } else {
    st.readOnlyScan(visit);
  }
}

template <MakeKeys makeKeys>
IntervalVar* selectWindowMinimum(SetTimes& st, bool maintain) {
  Best best;
  windowPass<makeKeys>(st, best, maintain);
  return best.interval;
}

// The earliest time by which one of the candidates must have started or ended.
void lowerLimit(int32_t& limit, const IntervalVar* v, bool isStart) {
  if (isStart) {
    limit = min32(limit, v->startMax + 1);
    if (v->lengthMin > 0) limit = min32(limit, v->endMin);
  } else {
    limit = min32(limit, v->endMin);
  }
}

enum class ConflictRule { StartMaxEndMin, MinSlack, Priority };

template <ConflictRule rule>
IntervalVar* selectConflictSet(SetTimes& st, bool maintain) {
  int32_t limit = kMaxTime;
  auto visit = [&](const SetTimesCandidate&, IntervalVar* v, bool isStart) { lowerLimit(limit, v, isStart); };
  if (maintain) {
    st.maintainingScan(visit);
  } else {
    st.readOnlyScan(visit);
  }
  while (limit > st.windowBound_ && st.advanceWindow(limit)) {
    limit = kMaxTime;
    st.maintainingScan(visit);
  }
  Best best;
  st.readOnlyScan([&](const SetTimesCandidate& c, IntervalVar* v, bool isStart) {
    if (isStart ? v->startMin >= limit : v->endMin > limit) return;
    if constexpr (rule == ConflictRule::Priority) {
      if (c.key < best.key || !best.interval) best = {0, 0, c.key, v};
    } else if constexpr (rule == ConflictRule::MinSlack) {
      const int32_t slack = isStart ? v->startMax - v->startMin : v->endMax - v->endMin;
      offer(st, best, slack, 0, c.key, v);
    } else {
      offer(st, best, isStart ? v->startMax : v->endMax, v->endMin, c.key, v);
    }
  });
  return best.interval;
}

}  // namespace

IntervalVar* SetTimes::selectStartMinEndMax(SetTimes& st, bool maintain) {
  return selectWindowMinimum<makeStartMinEndMaxKeys>(st, maintain);
}

IntervalVar* SetTimes::selectStartMinStartMax(SetTimes& st, bool maintain) {
  return selectWindowMinimum<makeStartMinStartMaxKeys>(st, maintain);
}

IntervalVar* SetTimes::selectStartMinLengthMin(SetTimes& st, bool maintain) {
  return selectWindowMinimum<makeStartMinLengthMinKeys>(st, maintain);
}

// One draw per call, whatever `maintain` is: bit 24 picks the StartMinStartMax keys.
IntervalVar* SetTimes::selectStartMinCombined(SetTimes& st, bool maintain) {
  if (st.random_.next() & 0x1000000) return selectWindowMinimum<makeStartMinStartMaxKeys>(st, maintain);
  return selectWindowMinimum<makeStartMinEndMaxKeys>(st, maintain);
}

IntervalVar* SetTimes::selectStartMinOnly(SetTimes& st, bool maintain) {
  return selectWindowMinimum<makeStartMinOnlyKeys>(st, maintain);
}

IntervalVar* SetTimes::selectEndMin(SetTimes& st, bool maintain) {
  Best best;
  windowPass<makeEndMinKeys>(st, best, maintain);
  while (best.primary > st.windowBound_ && st.advanceWindow(best.primary)) {
    windowPass<makeEndMinKeys>(st, best, true);
  }
  return best.interval;
}

IntervalVar* SetTimes::selectStartMaxEndMin(SetTimes& st, bool maintain) {
  return selectConflictSet<ConflictRule::StartMaxEndMin>(st, maintain);
}

IntervalVar* SetTimes::selectMinSlack(SetTimes& st, bool maintain) {
  return selectConflictSet<ConflictRule::MinSlack>(st, maintain);
}

IntervalVar* SetTimes::selectPriority(SetTimes& st, bool maintain) {
  return selectConflictSet<ConflictRule::Priority>(st, maintain);
}

}  // namespace morvane::worker
