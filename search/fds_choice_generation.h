#pragma once
// The choices FDS branches on, made from the domains at hand.
//
// At the root, `buildChoices` gives each optional decision variable a presence choice (when
// FDSPresenceStatusChoices) and splits every undecided range: an interval's start (and its end
// when its length is free) at points spaced by the common length step (or a step of the
// interval's own length), at most FDSMaxInitialChoicesPerVariable of them; an integer at points
// spaced between 1 and FDSMaxInitialIntVarChoiceStep, wider where that would make more than
// FDSMaxInitialChoicesPerVariable of them, so that the choices' memory never follows the width
// of a domain. Building ends early, with what it has, once the worker is asked to stop. When
// every choice is closed while the node is not decided, `refreshChoices` adds finer splits (the
// range over FDSAdditionalStepRatio) of what is left. The first literal of a split is the
// smaller side of the domain; a tie, and every integer or presence choice, draws a coin. New
// choices are appended to the heap, which is then shuffled: the draws come from FDS's own
// generator, in this order.
//
// Auxiliary integer variables receive choices only when they are objective variables and
// FDSBranchOnObjective is set. On such a level the wide-domain splits are not spread: they are
// the first FDSMaxInitialChoicesPerVariable points of the capped step from the end the objective
// improves towards (the minimum when minimising, the maximum when maximising). A level's domain is
// as wide as its expression allows (a sum of starts without a horizon reaches billions), and a
// split far from that end, taken first, has the completion dive schedule everything around it;
// a later split of another level then closes against it a few units per propagation round, for
// seconds and hundreds of MB per literal. The refresh splits the narrowed domains further. Times
// are added in double precision: no overflow of int32.
#include <cstdint>

#include "engine/random.h"
#include "engine/var_header.h"
#include "params/parameters.h"
#include "search/fds_choice_heap.h"

namespace morvane::worker {

struct IntVar;

class FdsChoiceGenerator {
public:
  FdsChoiceGenerator(FdsChoiceHeap& heap, Random& random) : heap_(heap), random_(random) {}

  // Copies the parameters and, for a uniform step, computes it from the intervals at hand.
  void prepare(const WorkerParameters& p);
  // The presence choices and the initial splits, at the root.
  void buildChoices();
  // The initial splits of what is undecided; false when nothing was added.
  bool addSplitChoices();
  // Adds finer splits of what is left undecided; false when nothing was added.
  bool refreshChoices();
  // No variable that could receive a choice is left undecided (auxiliary ones do not count).
  bool nodeDecided() const;
  bool isBranchingIntVar(const IntVar* var) const;

private:
  void computeLengthStep();
  void addChoice(uint8_t kind, VarRef var, int32_t value, int32_t eventTime);
  void addPresenceChoice(bool isInt, VarRef var, int32_t eventTime);
  // The split points of [lo, hi] for an initial start or end choice.
  void addInitialSplits(VarRef var, int32_t lo, int32_t hi, int32_t lengthMin, uint8_t leKind);
  void addRefreshSplits(VarRef var, int32_t lo, int32_t hi, uint8_t leKind);
  // The initial splits of an integer range [lo, hi] (lo < hi); `objectiveLevel` for a level that
  // receives choices only through FDSBranchOnObjective.
  void addInitialIntSplits(VarRef var, int32_t lo, int32_t hi, bool objectiveLevel);
  // The worker was asked to stop (a time limit, say): building ends early, with what it has.
  bool stopSeen() const;
  uint32_t randomBit() { return random_.next() < 2147483647u ? 1 : 0; }

  FdsChoiceHeap& heap_;
  Random& random_;
  double commonLengthStep_ = -1;
  double lengthStepRatio_ = 0;
  float initialRating_ = 0.5f;
  uint32_t maxInitialChoicesPerVariable_ = 90;
  uint32_t maxInitialIntVarChoiceStep_ = 10;
  float additionalStepRatio_ = 7;
  float eventTimeInfluence_ = 0;
  bool presenceStatusChoices_ = true;
  bool uniformChoiceStep_ = true;
  bool branchOnObjective_ = false;
};

}  // namespace morvane::worker
