#pragma once
// The schedule-or-postpone search. At each node it takes one candidate interval from a time
// window, by the current selection heuristic, and either fixes its start (or, once the start is
// settled, its end) to the minimum or makes it present; the alternative postpones the interval
// until propagation moves the bound it was postponed at. A dominance upkeep removes postponed
// intervals that can no longer be scheduled without a useless gap: an optional one is made
// absent, a present one fails the node.
//
// `candidates_` holds one entry per decision interval in four regions, in slot order:
//   [0, firstActive_)             retired: absent or nothing left to decide (contents not kept)
//   [firstActive_, eligibleEnd_)  eligible: start minimum was within `windowBound_` when examined
//   [eligibleEnd_, liveEnd_)      live: outside the window (not yet admitted, or dropped from it)
//   [liveEnd_, candidateCount_)   dropped: found absent or fixed while the window was advanced
// Below `orderedEnd_` (the furthest `eligibleEnd_` ever reached) a slot is saved on the trail
// before it is overwritten; at and above it the slots are an unordered set, swapped unsaved,
// because backtracking must restore the set there, not the order. The cursors and the postponed
// count are saved at most once per worker stamp; `orderedEnd_`, `windowBound_` and
// `windowsLeft_` at every change. Undoing the trail therefore restores the regions, the window,
// the postponed list and the postponement bits exactly. Draws from `random_` are never undone.
//
// Nothing is allocated after `prepare`; a failed node is a result (1 failure, 2 stop), never an
// exception. The strategy belongs to the worker (`SearchWorker::setTimes_`) and runs on its thread.
#include <cstdint>

#include "base/limits.h"
#include "engine/allocators.h"
#include "engine/random.h"
#include "engine/search_engine.h"
#include "engine/search_strategy.h"
#include "engine/step_result.h"
#include "engine/var_header.h"
#include "params/parameters.h"

namespace morvane::worker {

struct IntervalVar;

// A decision interval and its tie-break key: a random draw or a priority, never 0xFFFFFFFF.
struct SetTimesCandidate {
  VarRef interval;
  uint32_t key;
};
static_assert(sizeof(SetTimesCandidate) == 8);

// A postponed interval and the bound it waits on: its start minimum when postponed at its start,
// its end minimum when postponed at its end.
struct PostponedInterval {
  VarRef interval;
  int32_t recordedValue;
};
static_assert(sizeof(PostponedInterval) == 8);

enum SetTimesHeuristic : uint32_t {
  StartMinEndMaxHeuristics = 0,
  StartMinStartMaxHeuristics = 1,
  StartMinLengthMinHeuristics = 2,
  StartMinCombinedHeuristics = 3,
  StartMinOnlyHeuristics = 4,
  StartMaxEndMinHeuristics = 5,
  MinSlackHeuristics = 6,
  PriorityHeuristics = 7,
  EndMinHeuristics = 8,
};
inline constexpr uint32_t kSetTimesHeuristicCount = 9;

// The keys of one candidate under a window-minimum rule; smaller is better, `key` unsigned.
struct CandidateKeys {
  uint32_t key;
  int32_t secondary;
  int32_t primary;
};

// What an interval still offers the search. A start candidate is optional (presence undecided),
// or present with a decision start not yet fixed; an end candidate is present with a decision end
// not yet fixed; nothing is left to decide otherwise.
// (`candidateKind` in set_times_scan.h.)
enum class CandidateKind : uint8_t { Absent, Postponed, Start, End, Decided };

// A cursor or count restored by the trail, saved at most once per worker stamp.
struct ReversibleU32 {
  uint64_t stamp = 0;
  uint32_t value = 0;

  operator uint32_t() const { return value; }
  void set(uint32_t v);
};

class SetTimes : public SearchStrategy {
public:
  using SelectFn = IntervalVar* (*)(SetTimes& st, bool maintain);
  static constexpr uint8_t kDominanceAllowed = 1;
  static constexpr uint32_t kNoSlot = 0xFFFFFFFF;

  SetTimes(const WorkerParameters& params, uint32_t workerId, AllocatorHeader& accounting);
  ~SetTimes() override { release(); }
  SetTimes(const SetTimes&) = delete;
  SetTimes& operator=(const SetTimes&) = delete;

  // Builds the candidates of the current model and opens the first window; once per search,
  // before anything else, at the node the search starts from. The cursors take the stamp in
  // force, so a caller that will undo to this node advances the stamp first (`pushChoice`).
  void prepare();
  void setHeuristic(SetTimesHeuristic h);
  StepResult step() override;
  // Completes the current node greedily without backtracking, then undoes it; a solution met on
  // the way stays recorded by the engine.
  void dive();
  // New random keys (or keys ordered by the solution's starts) for the live entries; not trailed.
  void useDefaultPriorities();
  void usePrioritiesFromSolution(const Solution& solution);
  // Frees both arrays; a second call does nothing.
  void release();

  // The number of windows for n decision intervals: coef * sqrt(n) toward zero, saturated to
  // 1..4294967295 (a NaN coefficient gives 1).
  static uint32_t windowCount(double coef, uint32_t n);

  // Region moves and the window, all recorded on the trail.
  bool advanceWindow(int32_t lowerBound);
  void retireCandidate(uint32_t slot);
  void dropFromWindow(uint32_t slot, uint32_t& lastSavedSlot);
  void dropLive(uint32_t slot);

  void postpone(IntervalVar* r, int32_t value, uint16_t flag);
  void postponeAtStart(IntervalVar* r, int32_t value);
  void postponeAtEnd(IntervalVar* r, int32_t value);
  void releasePostponed();

  // Dominance upkeep.
  struct Earliest {
    IntervalVar* interval;
    int32_t time;
  };
  struct Dominance {
    bool changed;
    StepResult result;
  };
  // A step result to return at once (`finished`), or the `maintain` argument of the selection.
  struct Upkeep {
    bool finished;
    StepResult result;
    bool maintain;
  };
  Earliest findEarliest();
  Dominance applyDominance(int32_t earliest);
  Upkeep runAggressiveDominance();
  Upkeep runBasicDominance();

  // The nine selection functions (see set_times_heuristics.cpp for their rules).
  static IntervalVar* selectStartMinEndMax(SetTimes& st, bool maintain);
  static IntervalVar* selectStartMinStartMax(SetTimes& st, bool maintain);
  static IntervalVar* selectStartMinLengthMin(SetTimes& st, bool maintain);
  static IntervalVar* selectStartMinCombined(SetTimes& st, bool maintain);
  static IntervalVar* selectStartMinOnly(SetTimes& st, bool maintain);
  static IntervalVar* selectStartMaxEndMin(SetTimes& st, bool maintain);
  static IntervalVar* selectMinSlack(SetTimes& st, bool maintain);
  static IntervalVar* selectPriority(SetTimes& st, bool maintain);
  static IntervalVar* selectEndMin(SetTimes& st, bool maintain);

  // Continuations of the choice points; the engine has undone the trail to their mark.
  static StepResult tryAbsent(ChoicePoint* record);
  static StepResult postponeStart(ChoicePoint* record);
  static StepResult postponeEnd(ChoicePoint* record);

  // The maintaining scan shared by the selection functions and `findEarliest`: from
  // `firstActive_`, retires absent and decided entries, moves entries beyond the window out of
  // the eligible region, skips postponed ones and calls `visit(entry, interval, isStart)` on every
  // candidate; when it meets none it advances the window while that adds nothing and goes on.
  template <typename Visit>
  void maintainingScan(Visit&& visit);
  // The same over the eligible region without changing anything, postponed entries skipped.
  template <typename Visit>
  void readOnlyScan(Visit&& visit);
  // Both scans are defined in set_times_scan.h.

  IntervalVar* intervalAt(uint32_t slot) const;

  // The origin pair stamped on every solution the strategy completes: OriginSetTimes + the
  // heuristic, 0.
  SolutionTag tag_;
  Random random_;
  AccountedArray<SetTimesCandidate> candidates_;
  ReversibleU32 firstActive_;
  ReversibleU32 eligibleEnd_;
  ReversibleU32 liveEnd_;
  uint32_t orderedEnd_ = 0;
  int32_t windowBound_ = kTimeMin;
  uint32_t windowsLeft_ = 0;
  uint32_t candidateCount_ = 0;
  // Bit 0 (`kDominanceAllowed`) selects the aggressive dominance rule: from
  // SetTimesAggressiveDominance, or set while the model is loaded when presolve proved it safe.
  uint8_t dominanceFlags_ = 0;
  // Probability, scaled by 4294967295, that a tie on the first key is settled by a coin.
  uint32_t violationThreshold_ = 0;
  SelectFn select_ = nullptr;
  AccountedArray<PostponedInterval> postponed_;
  ReversibleU32 postponedCount_;
  uint32_t postponedCapacity_ = 0;

private:
  StepResult timeBranch(IntervalVar* r, int32_t value, uint64_t mark, bool atStart);
  StepResult presenceBranch(IntervalVar* r, int32_t value, uint64_t mark);
  StepResult branchOnPostponed();
  void removePostponed(uint32_t i);
  void saveSlot(uint32_t slot);

  AllocatorHeader* accounting_;
};

}  // namespace morvane::worker
