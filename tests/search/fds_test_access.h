/*
 * Exposes a private `FDS` object to tests through a wrapper that holds only a reference to it. The
 * accessors hand back references into the live search, so a test can read or overwrite that state
 * in place. The forwarding methods call the matching private steps directly, with no checks of
 * their own.
 */
#pragma once
// The FDS state a test pins between steps: the heap, the parked choices, the path and the
// pieces of a step, reached through one friend of `FDS`.
#include "search/fds.h"

namespace morvane::worker {

struct FdsTestAccess {
  // Not owned: the `FDS` must outlive this wrapper, and every accessor and call below goes to that
  // one object.
  FDS& fds;

  using StrongBranchResult = FDS::StrongBranchResult;

  // Mutable reference: changes made through it are the search's own state, not a copy.
  FdsChoiceHeap& choices() { return fds.choices_; }
  AccountedArray<FdsChoice>& closedChoices() { return fds.closedChoices_; }
  AccountedArray<FdsHistoryEntry>& history() { return fds.history_; }
  FdsChoiceGenerator& generator() { return fds.generator_; }
  // Const, unlike the other accessors, so tests can read the cutoff but not change it.
  const RestartCutoff& cutoff() { return fds.cutoff_; }
  Random& random() { return fds.random_; }
  uint32_t& depth() { return fds.depth_; }
  uint32_t& epsilonThreshold() { return fds.epsilonThreshold_; }
  FDSLBStrategy& lbStrategy() { return fds.lbStrategy_; }
  bool& hasPendingChoice() { return fds.hasPendingChoice_; }
  FdsChoice& pendingChoice() { return fds.pendingChoice_; }
  int32_t& pendingIndex() { return fds.pendingIndex_; }
  double& ratingCount() { return fds.ratingCount_; }
  uint32_t& choiceBudget() { return fds.choiceBudget_; }

  void backtrackTo(uint32_t a) { fds.backtrackTo(a); }
  StepResult branchOn(const FdsChoice& c) { return fds.branchOn(c); }
  void closeChoice() { fds.closeChoice(); }
  void forgetChoicesOverBudget() { fds.forgetChoicesOverBudget(); }
  // Static, so it runs without touching the wrapped `fds`.
  static void normalise(FdsChoice& c) { FDS::normalise(c); }
  bool popBestCandidate(FdsChoice& out) { return fds.popBestCandidate(out); }
  void returnAllChoices() { fds.returnAllChoices(); }
  StrongBranchResult strongBranch(FdsChoice& c) { return fds.strongBranch(c); }
  void updateRating(const FdsChoice& c) { fds.updateRating(c); }
  void updateRatingAfterBranch(uint32_t reduction, const FdsChoice& c) { fds.updateRatingAfterBranch(reduction, c); }
  void updateRatingAfterOpposite(uint32_t reduction) { fds.updateRatingAfterOpposite(reduction); }
};

}  // namespace morvane::worker
