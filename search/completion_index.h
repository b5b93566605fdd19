#pragma once
// Where the completion stage (search/completion.h) finds its next decision without reading every
// variable. Each thing the stage decides is a leaf, in the stage's order: the model integers,
// then each model interval's start and end, then the objective's variables. A leaf's key is 0 for
// an open presence (an optional integer, or an optional interval on its start leaf), the width
// max - min of an open range of a present variable, and `kClosed` for what is fixed or absent. The
// stage decides the leaf of the smallest key, the first one on ties; a tournament tree over the
// leaves holds it at its root, each inner node holding the winner of its two halves.
//
// The keys follow the variables through the trail. A variable record is saved there before it
// changes, once per stamp, so the records saved above the mark of the last synchronisation are
// the only ones that may have changed since, provided that the stamp moved on right after it (the
// synchronisation advances it itself) and that nothing was undone in between (`Trail::rewinds`).
// After a rewind the keys are all read again: a backtracking search pays after each backtrack
// what a scan of every variable costs, while a dive pays for each variable its decisions touch the
// logarithm of the number of leaves. The map from variable records to leaves is built again only
// when the variable tables or the objective change.
//
// Owned by the worker's search layer (`SearchWorker::completion_`), which releases it with the
// strategies; its arrays are counted in the worker's big-page allocator and allocated when the
// leaves outgrow them, never while the keys follow a dive.
#include <cstdint>

#include "engine/allocators.h"

namespace morvane::worker {

class Worker;
struct IntVar;

class CompletionIndex {
public:
  static constexpr uint64_t kClosed = ~uint64_t(0);
  static constexpr uint32_t kNoLeaf = 0xFFFFFFFF;

  // Brings the keys up to the current node and returns the leaf of the smallest key, the first
  // on ties; `kNoLeaf` when every key is `kClosed`. Advances the worker's stamp.
  uint32_t first(Worker& w);
  uint64_t key(uint32_t leaf) const { return keys_.data[leaf]; }
  // The leaf ranges of the last synchronisation: integers [0, intervalsFrom), starts and ends
  // alternating up to objectiveFrom, then the objective's variables.
  uint32_t intervalsFrom() const { return nbInts_; }
  uint32_t objectiveFrom() const { return nbInts_ + 2 * nbIntervals_; }

  void release(AllocatorHeader& accounting);

private:
  // The leaf layout of the worker's current tables and objective; false when it is not the one
  // the map was built for.
  bool sameLayout(const Worker& w) const;
  void buildLayout(Worker& w);
  void readAllKeys(const Worker& w);
  // Reads again the keys of every leaf of the variable whose record starts `offset` bytes into
  // the variable block.
  void refreshVariable(const Worker& w, uint64_t offset);
  void setKey(uint32_t leaf, uint64_t key);
  uint64_t readKey(const Worker& w, uint32_t leaf) const;
  uint32_t winnerOf(uint32_t node) const {
    return node >= width_ ? node - width_ : winners_.data[node];
  }

  // Per leaf, padded to `width_`, a power of two.
  AccountedArray<uint64_t> keys_;
  // Per inner node 1 .. width_ - 1 (node i has children 2i and 2i + 1, leaf l is node width_ + l):
  // the leaf that wins its half.
  AccountedArray<uint32_t> winners_;
  // Per leaf: the next leaf of the same variable, or kNoLeaf.
  AccountedArray<uint32_t> sameVariable_;
  // Per 8 bytes of the variable block up to its top at the last layout: 1 + the first leaf of the
  // variable whose record starts there, or 0.
  AccountedArray<uint32_t> leafAt_;
  AllocatorHeader* accounting_ = nullptr;
  uint32_t width_ = 0;
  uint32_t nbInts_ = 0;
  uint32_t nbIntervals_ = 0;
  uint32_t nbObjective_ = 0;
  IntVar** objectiveVars_ = nullptr;
  bool laidOut_ = false;
  uint64_t rewinds_ = 0;
  uint64_t syncedMark_ = 0;
};

}  // namespace morvane::worker
