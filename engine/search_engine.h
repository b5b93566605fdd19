#pragma once
// The depth-first search engine every strategy runs under (the worker's `search_`).
//
// A strategy decides: it takes a trail mark, advances the stamp, makes a decision, propagates and,
// when that succeeds, pushes a `ChoicePoint` whose continuation will try the alternative. The
// engine does the rest: on failure it pops the newest choice point, undoes the trail to its mark,
// reads the worker's inbox (when `pollMaster_` is set), re-applies the objective cut when a better
// one was found since the point was made, and calls the continuation. An exhausted stack is a
// proof: no solution satisfies the cut.
//
// Choice points lie end to end in a flat byte buffer that only grows: {continuation, payload
// (a multiple of 8 bytes)} then {size of those two, trail words kept above the mark, trail mark};
// the engine finds the newest record from the 16 bytes below the top. A popped record's bytes
// stay until overwritten, so its continuation may read its payload. Pushing and popping allocate
// nothing once the stack is big enough.
//
// Each time the search comes back to a record (the one above it popped, its last alternative
// about to be taken), what the alternative and the next steps change is saved again at a new
// stamp above that record's mark, though the same words were saved there before: a long climb
// that takes one solution per alternative under the same choice point would grow the trail by
// every solution. So a record notes the trail words above its mark at its first return (saved
// once, on the way down) and after each compaction; on a return that finds them doubled (and
// `kCompactWords` at least), the repeats go (`Trail::compactAbove`): nothing can undo to a mark
// above the record's then. Each compaction walks at most twice the words saved since the one
// before, so a search pays a bounded share of its saves for it, and nothing where its returns
// add little.
//
// The four live counters are read by the master from its own thread for its statistics: they are
// relaxed atomics written only by this worker (a slightly stale value is fine, a torn one is not).
// The limits are plain: only the worker reads them. Every limit reached is a stop.
#include <atomic>
#include <cassert>
#include <cstdint>

#include "engine/allocators.h"
#include "engine/objective.h"
#include "engine/step_result.h"
#include "engine/trail.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane::worker {

class SearchStrategy;

struct SearchStatistics {
  std::atomic<uint64_t> nbBranches{0};
  std::atomic<uint64_t> nbFails{0};
  std::atomic<uint64_t> nbLNSSteps{0};
  std::atomic<uint64_t> nbRestarts{0};

  static uint64_t read(const std::atomic<uint64_t>& c) { return c.load(std::memory_order_relaxed); }
  // One writer: a plain increment, published without a read-modify-write.
  static uint64_t bump(std::atomic<uint64_t>& c) {
    uint64_t v = c.load(std::memory_order_relaxed) + 1;
    c.store(v, std::memory_order_relaxed);
    return v;
  }
};

struct ChoicePoint;
using Continuation = StepResult (*)(ChoicePoint* record);

struct ChoicePoint {
  Continuation continuation;

  template <typename T = uint64_t>
  T* payload() {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + sizeof(Continuation));
  }
};

// The 16 bytes closing every record on the choice stack.
struct ChoicePointTail {
  static constexpr uint32_t kNotReturned = 0xFFFFFFFF;

  uint32_t size;
  // Trail words above `mark` when the search last came back to this record (saturated below
  // kNotReturned), or kNotReturned before its first return.
  uint32_t kept;
  TrailMark mark;
};
static_assert(sizeof(ChoicePointTail) == 16);

class SearchEngine {
public:
  static constexpr uint64_t kNoLimit = ~uint64_t(0);
  // The stack never starts smaller than this, whatever the number of variables.
  static constexpr uint64_t kMinStackBytes = 4096;
  // Trail words above the newest record's mark below which a return never compacts.
  static constexpr uint64_t kCompactWords = uint64_t(1) << 14;

  // Sizes the stack for `nbVariables` engine variables (counted in `accounting`), drops any cut
  // and loads the limits.
  void init(const WorkerParameters& params, uint32_t nbVariables, AllocatorHeader& accounting);
  // Frees the stack, the best solution and the cut's list.
  void destroy();

  // Runs `strategy_` until the tree under the stack bottom is exhausted (true) or a stop (false).
  bool run();
  // Called by a strategy at a leaf whose propagation succeeded.
  [[nodiscard]] StepResult onSolution();
  // Called by a restarting strategy after it has undone the trail to the root.
  [[nodiscard]] StepResult restart();
  // Reads the worker's inbox; false when a received bound shows the cut cannot be reached.
  bool pollMaster();
  // Applies `cut_` (trailing the applied generation) and propagates.
  [[nodiscard]] StepResult applyObjectiveCut();
  // Tightens `cut_` to demand a strictly better objective than `value`, when that is tighter.
  void updateObjectiveCut(const ObjectiveValue& value);
  // After the levels `cut_` restricts were proven: replaces it by the improving cut of `best_`
  // built on the merged bound, which holds those levels and restricts the next one. It is not
  // tighter by `isTighterThan` (its last level is held, not improved), so it is taken whenever
  // it restricts more levels; false, and nothing changed, when it does not.
  bool narrowCutToNextLevel();

  // Doubles the stack until `bytes` more fit above the top. A continuation reads its payload
  // before it pushes: growing moves the buffer.
  void growChoiceStack(uint64_t bytes);
  // Pushes a record with `payloadBytes` (a multiple of 8) of payload and returns it; the caller
  // fills the payload.
  ChoicePoint* pushChoicePoint(Continuation continuation, uint64_t payloadBytes, TrailMark mark) {
    const uint64_t size = sizeof(Continuation) + payloadBytes;
    assert(size < UINT32_MAX && "a choice point of 4 GiB");
    if (stackTop_ + size + sizeof(ChoicePointTail) > stackCapacity_) {
      growChoiceStack(size + sizeof(ChoicePointTail));
    }
    auto* record = reinterpret_cast<ChoicePoint*>(stack_ + stackTop_);
    record->continuation = continuation;
    auto* tail = reinterpret_cast<ChoicePointTail*>(stack_ + stackTop_ + size);
    tail->size = uint32_t(size);
    tail->kept = ChoicePointTail::kNotReturned;
    tail->mark = mark;
    stackTop_ += size + sizeof(ChoicePointTail);
    return record;
  }

  // A branch taken or a failure found by a strategy; true when its limit is reached. A branch
  // also stops once the solution limit is reached: a nested run that found the last solution
  // stops only itself, and its caller must not go on to find more.
  bool countBranch() {
    return SearchStatistics::bump(statistics.nbBranches) >= branchLimit_ ||
           nbSolutions_ >= solutionLimit_;
  }
  StepResult countFail() {
    return SearchStatistics::bump(statistics.nbFails) >= failLimit_ ? StepStop : StepFailure;
  }
  uint64_t nbBranches() const { return SearchStatistics::read(statistics.nbBranches); }
  uint64_t nbFails() const { return SearchStatistics::read(statistics.nbFails); }
  uint64_t nbRestarts() const { return SearchStatistics::read(statistics.nbRestarts); }
  uint64_t nbLNSSteps() const { return SearchStatistics::read(statistics.nbLNSSteps); }
  // Whether the worker's limit on fails, branches or solutions is reached: read from the
  // parameters, since a nested run lowers the engine's own limits for a while.
  bool workerLimitReached(const WorkerParameters& p) const {
    return nbFails() >= p.workerFailLimit || nbBranches() >= p.workerBranchLimit ||
           nbSolutions_ >= p.workerSolutionLimit;
  }

  SearchStatistics statistics;
  uint64_t branchLimit_ = kNoLimit;
  uint64_t failLimit_ = kNoLimit;
  uint64_t nbSolutions_ = 0;
  uint64_t solutionLimit_ = kNoLimit;
  uint64_t lnsStepLimit_ = kNoLimit;
  uint64_t restartLimit_ = kNoLimit;

  char* stack_ = nullptr;
  uint64_t stackCapacity_ = 0;
  uint64_t stackTop_ = 0;
  // Where the records of the current run begin: a nested run never pops below it.
  uint64_t stackBottom_ = 0;

  SearchStrategy* strategy_ = nullptr;
  SolutionTag tag_;
  ObjectiveCut cut_;
  // Times `cut_` was tightened, and the generation in force in the current state (trailed).
  uint32_t cutGeneration_ = 0;
  uint32_t appliedGeneration_ = 0;
  Solution* best_ = nullptr;
  SolutionTag bestTag_;
  // The objective a new solution must also beat to be sent (LNS points it at the solution it
  // improves); null when every improvement is sent. A solution of a model without objective beats
  // it always.
  const ObjectiveValue* referenceObjective_ = nullptr;
  uint8_t pollMaster_ = 1;

private:
  AllocatorHeader* accounting_ = nullptr;
  void takeIncoming(Solution* incoming, SolutionTag tag);
  // After a pop that left a record of this run on top: drops the repeated saves above its mark
  // when they have doubled since its last return (see the header).
  void compactAboveTop();
};

// Strict comparison of two objective values of the same number of levels, with the sense of `a`:
// the first differing level decides; an absent (NaN) level loses against any number and two
// absent levels are equal. Values of different level counts are not comparable: the caller
// checks `sameLevelCount` first.
bool isStrictlyBetter(const ObjectiveValue& a, const ObjectiveValue& b);
// The same with the sense given: a received solution is judged by the sense of the best one.
bool isStrictlyBetter(const ObjectiveValue& a, const ObjectiveValue& b, bool minimize);
inline bool sameLevelCount(const ObjectiveValue& a, const ObjectiveValue& b) {
  return a.count() == b.count();
}

}  // namespace morvane::worker
