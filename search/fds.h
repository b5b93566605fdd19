#pragma once
// Failure-directed search. It branches on two-way choices, one literal and its negation on one
// decision variable (an interval starts at or before v, an integer is at most v, an interval is
// present), always taking the open choice whose two branch ratings sum lowest. A branch that
// fails pulls its rating towards 0, one that succeeds without shrinking the domains much keeps it
// near 1, so the search is drawn to the decisions that fail most and proves (infeasibility, or
// the bound of the current objective cut) with small trees. Runs are cut off by a fail limit
// that grows by the restart strategy; between runs the abandoned path becomes a no-good shared
// with the other workers.
//
// Every choice is in exactly one place: the heap `choices_` (a min-heap on rating0 + rating1,
// single precision, all comparisons strict, a NaN sum counting as +infinity), a history slot
// below `depth_` (taken on the current path), `closedChoices_` (found closed on the current path)
// or `pendingChoice_` (a choice that just closed a subtree, kept for reuse). Choices and history
// slots are plain records naming their variable by `VarRef`; the three arrays are the worker's
// accounted arrays, freed by `release` (the destructor, or the worker's teardown). A failure is a
// `StepResult`, never an exception; exhausted memory throws `mrv_bad_alloc`.
//
// Each refill of a dry heap splits the domains at hand anew, so on wide domains the choices would
// grow with the run, every one of them still open at the root. Once the heap and the parked
// choices together reach `choiceBudget_` (four times what the root built, and never fewer than
// 65,536), the next refill first forgets the choices of the highest rating sums (those the search
// would take last: any fresh split ranks before them) down to half the budget, then adds its own.
// Choices on the path and the pending one are never forgotten, the others keep their ratings, and
// the search stays complete: a refill splits again whatever is open.
//
// A run ends at the fail that reaches its budget. A run whose budget is larger than the last
// one's goes further whatever the last kept. One whose budget is no larger (a factor of 1, or
// one just above it, whose budget stays the same integer for millions of runs; a nested sequence
// starting over; a Luby term) could retrace the last run and end where it did: so a run that the
// next will not outgrow (`RestartCutoff::nextIsNoLarger`) keeps the refutation it ended on for
// its no-good. A literal that strong branching refuted goes on the path as refuted (as a branch
// refuted at once does), and a choice closed on both sides counts as refuted; either is a
// refutation by propagation, true whatever the budget. A budget put back to the first after a
// solution does not count: that run searches under the cut the solution tightened.
//
// A solution is a fail too, and a run may end on one. On a model without objective its solutions
// tighten no cut, so the no-good alone keeps a later run from reporting them again. A solution of
// the run lies under a choice refuted since (FDS's own, or one of the completion's decisions below
// FDS's path, which the no-good takes too), or under the node of the path when the run ended on
// the fail that closed that node: the solution itself, the refutation of a completion decision's
// alternative, or the second side of FDS's deepest choice. Then the no-good takes the whole path as
// searched (`PathEnd::Searched`), down to that node.
//
// Entry points: `run` is the whole search with restarts, no-goods and the proof, for a model with
// or without objective. The pieces a caller with its own loop needs are public: `prepare` (once,
// at the root), `runTree` (one run under the current restart limit), `onRestart`,
// `nextRestartLimit`, `truncateCounters`, `resetRatings`, `parkEntailedChoices`. The rest is
// private: the heap, ratings and path are the step's own. The pieces FDS is made of live apart:
// the heap (`FdsChoiceHeap`), choice generation (`FdsChoiceGenerator`), the restart cutoff
// (`RestartCutoff`) and the no-good of an abandoned path (`postPathNoGood`).
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "engine/search_engine.h"
#include "engine/search_strategy.h"
#include "params/parameters.h"
#include "search/fds_choice.h"
#include "search/fds_choice_generation.h"
#include "search/fds_choice_heap.h"
#include "search/fds_no_goods.h"
#include "search/restart_cutoff.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;
class NestedRun;


class FDS : public SearchStrategy {
public:
  FDS(const WorkerParameters& params, uint32_t workerId, AllocatorHeader& accounting);
  ~FDS() override { release(); }
  FDS(const FDS&) = delete;
  FDS& operator=(const FDS&) = delete;

  // One node: picks an open choice and tries its first literal (with a choice point) or, when
  // that fails at once, its negation in place; a leaf is completed or reported.
  StepResult step() override;
  // Frees the three arrays; a second call does nothing.
  void release();

  // The whole search: restarts until a run exhausts its tree (the proof of the current cut's
  // bound is sent), a stop, or a worker limit.
  void run();
  // The search of `run` from the root `prepare` has just set up.
  void runPrepared();
  // FDSLB: probes cuts between the proven bound and the best solution (`chooseLowerBoundCut`),
  // each by FDS under the restart limit; a refuted probe is sent as a bound and posted as a
  // cut-only no-good; the proof once the bound meets the best. Without objective, `run`.
  void runLowerBound();
  // The next probe by FDSLBStrategy; `NoObjectiveCut` when there is nothing left to prove.
  ObjectiveCut chooseLowerBoundCut();
  // Once per search, at the root: sizes the arrays, copies the parameters, builds and shuffles
  // the choices, prepares SetTimes for the completion dives and sets the first restart limit.
  void prepare();
  // One run at the root under the restart cutoff's fails, with this strategy under the engine
  // and the trail undone afterwards; true when the tree under the current cut was exhausted.
  bool runTree();
  // The upkeep between two runs, at the root, with the no-good `kind` names: 0 go on, 1 the root
  // is infeasible, 2 stop.
  StepResult onRestart(RestartNoGood kind);
  // Back to the root of `run` (the trail at `base`) under the engine's current cut, after a
  // partial proof: choices rebuilt, received no-goods posted again, the cut applied. 0 go on,
  // 1 the root is infeasible under the cut, 2 stop.
  StepResult reopenRoot(TrailMark base);
  // Sends and posts the no-good of the abandoned path (`postPathNoGood`).
  StepResult extractNoGoods(RestartNoGood kind);
  void nextRestartLimit(bool afterSolution);
  // Caps the counters after a restart (higher after a restart that tightened the cut), so that
  // the next updates weigh more.
  void truncateAfterRestart(bool afterSolution);
  // At a restart's root: sends what its domains prove of the optimum (`Worker::boundUnderCut`:
  // on a lexicographic objective, at most the level the cut asks to improve).
  void reportObjectiveBound();
  // Between runs: choices that are no longer open move to the parked ones; counters are capped
  // at `m`; ratings go back to their initial value and the heap is shuffled.
  void parkEntailedChoices();
  void truncateCounters(uint32_t m);
  void resetRatings();
  // The choices in the heap (what memory the choices hold, for measurements).
  uint32_t heapSize() const { return choices_.size(); }

private:
  // Tests that pin the state between steps reach it through this accessor.
  friend struct FdsTestAccess;

  // The open choice of the lowest key, the closed ones met on the way parked; new splits are
  // added when the heap runs dry. False when nothing is left open.
  bool popBestCandidate(FdsChoice& out);

  // Open and closed choices on the current domains.
  bool isOpenByRange(const FdsChoice& c) const;
  bool isClosedPresenceAware(const FdsChoice& c) const;

  // Ratings.
  void updateRatingAfterBranch(uint32_t reduction, const FdsChoice& c);
  void updateRating(const FdsChoice& c);
  void updateRatingAfterOpposite(uint32_t reduction);
  void closeChoice();
  static void normalise(FdsChoice& c);
  // The local rating of a branch (0 when it failed) rated against history slot `slot`.
  float localRating(bool succeeded, uint32_t reduction, uint32_t slot);
  // Averages a local rating into rating0 (`second` false) or rating1.
  void averageInto(FdsChoice& c, bool second, float rho) const;

  // The heap and the parked choices hold `choiceBudget_` choices or more: forgets those of the
  // highest keys down to half the budget (ties: the oldest parked ones first), keeping the parked
  // choices in order under the closed marks of the path.
  void forgetChoicesOverBudget();

  // Path bookkeeping.
  void backtrackTo(uint32_t a);
  void returnAllChoices();
  void dropEntailedChoices();

  // Search step pieces.
  struct StrongBranchResult {
    bool propagated;    // both literals propagated: `left` and `right` hold their reductions
    StepResult status;  // otherwise: 0 a literal was committed here, 1 both failed, 2 stop
    uint32_t left;
    uint32_t right;
  };
  StrongBranchResult strongBranch(FdsChoice& c);
  // Strong branching near the root: tries both literals of up to FDSStrongBranchingSize
  // candidates and keeps in `out` the one that reduces the most by the criterion (`chosen` set);
  // the others go back to the heap. StepProgress, or the status the step returns.
  StepResult chooseByStrongBranching(FdsChoice& out, bool& chosen);
  StepResult pickRandomChoice();
  StepResult onNoChoiceLeft();
  // Nothing of FDS's own is open: the completion stage decides what is left with choice points
  // of this tree, so the node ends solved or refuted.
  StepResult completeNode();
  StepResult branchOn(const FdsChoice& c);
  static StepResult tryOpposite(ChoicePoint* record);
  // Applies the negation of `c`, the choice of the top slot: rated as succeeded, or the choice
  // closed and a fail counted.
  StepResult takeSecondBranch(const FdsChoice& c);
  // Runs `strategy` under the engine from this node, within the limits of `nested`, unable to
  // backtrack above it, then undoes the trail to this node; true when its tree was exhausted.
  // `completionSteps`, when given, receives the number of the completion's decisions on the path
  // where the run ended (the undo pops them; the array still holds them).
  bool runNested(NestedRun& nested, SearchStrategy* strategy, SolutionTag tag,
                 uint32_t* completionSteps = nullptr);

  uint32_t origin_ = OriginFds;
  uint64_t originData_ = 0;
  FdsChoiceHeap choices_;
  AccountedArray<FdsChoice> closedChoices_;
  AccountedArray<FdsHistoryEntry> history_;
  FdsChoice pendingChoice_{};
  bool hasPendingChoice_ = false;
  int32_t pendingIndex_ = -1;
  Random random_;
  FdsChoiceGenerator generator_;
  RestartCutoff cutoff_;
  // The next run's budget (without a solution) is no larger than this run's: this run keeps the
  // refutation it ended on.
  bool keepsEndingRefutation_ = false;
  // The completion's decisions below the path where the last run ended.
  uint32_t completionEnd_ = 0;
  double ratingSum_ = 0;
  double ratingCount_ = 0;
  uint32_t epsilonThreshold_ = 0;
  float fixedAlpha_ = 0;
  uint32_t depth_ = 0;
  // The least budget, and the budget as a multiple of the choices built at the root.
  static constexpr uint32_t kMinChoiceBudget = 65536;
  static constexpr uint32_t kChoiceBudgetFactor = 4;
  uint32_t choiceBudget_ = kMinChoiceBudget;
  float initialRating_ = 0.5f;
  uint8_t ratingAverageLength_ = 25;
  float reductionWeight_ = 1;
  float bothFailRewardFactor_ = 1;
  bool reuseClosing_ = false;
  FDSLBStrategy lbStrategy_ = FDSLBStrategy::Minimum;
  uint32_t strongBranchingDepth_ = 0;
  uint32_t strongBranchingSize_ = 0;
  FDSRatingAverageComparison ratingAverageComparison_ = FDSRatingAverageComparison::Off;
  FDSReductionFactor reductionFactor_ = FDSReductionFactor::Normal;

  // The history slot at index d, created when the depth first reaches it.
  uint32_t ensureSlot(uint32_t d);
  float randomFraction() { return float(random_.next()) * 0x1p-32f; }

  AllocatorHeader* accounting_;
};

}  // namespace morvane::worker
