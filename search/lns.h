#pragma once
// The large-neighbourhood-search driver of a worker whose SearchType is LNS. It is no strategy
// itself: each step runs the worker's search engine with SetTimes as the strategy.
//
// Three phases, never revisited: first solutions (every SetTimes heuristic over the whole
// problem, first as greedy dives, then under fail limits growing pass by pass until solutions
// exist), diving (a fixed number of searches over the whole problem under an improving cut), then
// regular steps: a start solution from the tiered pool, a structural neighbourhood whose size a
// bandit picks, a SetTimes repair whose heuristic another bandit picks, under a small fail limit
// from a menu; both bandits learn from whether the step found a new solution.
//
// Every step starts at the root state at `rootMark_` and is undone to it, so a step costs only
// what it changed; the root moves only when received no-goods are posted. The engine does not
// read the inbox during repairs: the driver reads it between steps. Only a step over the whole
// problem (`RelaxAllNH`) proves anything: its root failing under the cut, or its repair exhausted
// without a solution. Such a step runs without the aggressive dominance rule unless the model
// allows it (the rule prunes solutions), so its exhaustion can be trusted.
//
// A regular step whose portion frees every interval is a step over the whole problem. When every
// portion does (no interval, or very few), every regular step is, under a fail limit that grows
// from step to step, so that small models end in a proof. Otherwise such a step grows its fail
// limit only while the steps over the whole problem have spent no more fails than the others, and
// is an ordinary structural step when they have.
//
// A model without objective has nothing to improve: its first solution ends the LNS (the worker
// returns without claiming a proof).
//
// Draws come from `random_` (RandomSeed jumped once per worker index), which also feeds the
// neighbourhoods; a draw is never undone. Every double-to-count conversion saturates (NaN gives
// 0), and so does every fail count plus budget.
#include <cstdint>
#include <iosfwd>

#include "engine/random.h"
#include "engine/trail.h"
#include "params/parameters.h"
#include "search/lns_bandit.h"
#include "search/lns_step.h"
#include "search/solution_pool.h"

namespace morvane::worker {

struct PartialOrderSchedule;

enum class LnsOutcome : uint8_t { NoSolution = 0, SameSolution = 1, OtherSolution = 2, Improved = 3 };

class LNS {
public:
  static constexpr uint32_t kHeuristicArms = 9;
  static constexpr uint32_t kPortionArms = 6;

  LNS(const WorkerParameters& params, uint32_t workerId);
  ~LNS() = default;
  LNS(const LNS&) = delete;
  LNS& operator=(const LNS&) = delete;
  // Frees the start schedule, every pooled solution and the pool; the worker calls it while it
  // still owns its allocators.
  void release(AllocatorHeader& accounting);

  // The whole search; returns when the worker stops, a worker limit is reached or it proved.
  void run();
  void prepare();
  [[nodiscard]] bool findFirstSolution();
  [[nodiscard]] bool dive();
  // One step as `step_` describes it; false ends the LNS.
  [[nodiscard]] bool doStep();
  // The stages of a step, in order; each returning bool is false when the LNS ends there.
  // The cut from the start solution, at an empty search stack.
  void setStepCut();
  // The root failed under the neighbourhood: counts the step and undoes it.
  [[nodiscard]] bool closeFailedRoot();
  // The SetTimes repair under the step's fail limit; returns its solution, if any (owned by the
  // caller), and tells whether the repair exhausted its subtree.
  [[nodiscard]] Solution* runRepair(bool& exhausted);
  // Counts the step and undoes it to the root; frees `found` when the step limit ends the LNS.
  [[nodiscard]] bool closeStep(Solution* found);
  // Pools, accepts or frees the repair's solution and sets `lastOutcome_`.
  [[nodiscard]] bool judgeRepair(Solution* found, bool exhausted);
  // Bandits learn, the inbox is read and received no-goods are posted at the root.
  [[nodiscard]] bool prepareNextStep();
  // The neighbourhood, the cut and propagation at the root: 0 fixpoint, 1 failure, 2 stopped.
  [[nodiscard]] int applyStepNeighbourhood();
  // A step that relaxed everything found nothing under its cut: proves what that cut proves
  // against the best pooled solution; true when that is the whole objective (the proof is sent).
  [[nodiscard]] bool proveWholeProblem();
  void pollMaster();

  void chooseStep();
  // A step over the whole problem (nothing relaxed, nothing kept) under the improving cut of the
  // best pooled solution, with the fail limit `lastFailLimit_` and a heuristic from the bandit.
  void setWholeProblemStep();
  // `lastFailLimit_` grown by LNSFailLimitGrowthFactor: the limit of the next regular step over
  // the whole problem.
  uint64_t nextWholeProblemLimit() const;
  // Adds the fails of the regular step just done, begun at `failsBefore`, to its kind's total.
  void countStepFails(uint64_t failsBefore);
  void chooseStartSolution();
  void setStartSolution(uint32_t k);
  void setStartSolutionWithoutPos(uint32_t k);
  void updateBandits();
  // The per-run portion arms for m model intervals, and the pool tiers with the accept threshold.
  void setPortionArms(uint32_t m);
  void setPoolTiers();
  // The fail-limit menu for m model intervals.
  void failLimitMenu(uint32_t m, uint32_t menu[7]) const;
  // Pools a solution with its origin; the next step draws its start again.
  void insertSolution(Solution* solution, SolutionTag origin);
  PoolOrder poolOrder() const;

  static std::ostream& printStep(std::ostream& out, const LnsStep& step);

  Random random_;
  const Solution* startSolution_ = nullptr;
  PartialOrderSchedule* startPos_ = nullptr;
  SolutionPool pool_;
  uint32_t startEntry_ = 0;
  uint32_t tierEnd_[3] = {};
  uint32_t tierThreshold_[2] = {};
  uint32_t sameStartLeft_ = 0;
  uint32_t sameStartPeriod_ = 0;
  uint32_t acceptThreshold_ = 0;
  TrailMark rootMark_ = 0;
  LnsStep step_;
  int32_t portionArm_ = -1;
  LnsBandit<kHeuristicArms> heuristicBandit_;
  double portionBounds_[kPortionArms + 1] = {};
  LnsBandit<kPortionArms> portionBandit_;
  uint64_t lastFailLimit_ = 0;
  // Fails of the regular steps that kept part of their start solution and of those that searched
  // the whole problem: the latter may spend at most as many as the former.
  uint64_t partialStepFails_ = 0;
  uint64_t wholeProblemFails_ = 0;
  LnsOutcome lastOutcome_ = LnsOutcome::NoSolution;
  bool trustExhaustion_ = true;
};

}  // namespace morvane::worker
