#include "search/completion_index.h"

#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

// Makes `a` hold `n` elements, reallocated only when it must grow; the contents are the caller's.
template <class T>
void resize(AccountedArray<T>& a, AllocatorHeader& accounting, uint32_t n) {
  if (n > a.capacity) {
    a.release(accounting);
    a.reserveIndex(accounting, n - 1);
  }
  a.size = n;
}

uint64_t openWidth(bool present, int32_t lo, int32_t hi) {
  return present && lo < hi ? uint64_t(int64_t(hi) - int64_t(lo)) : CompletionIndex::kClosed;
}

uint64_t intKey(const IntVar* v) {
  return v->isOptional() ? 0 : openWidth(v->isPresent(), v->min, v->max);
}

}  // namespace

void CompletionIndex::release(AllocatorHeader& accounting) {
  keys_.release(accounting);
  winners_.release(accounting);
  sameVariable_.release(accounting);
  leafAt_.release(accounting);
  laidOut_ = false;
}

bool CompletionIndex::sameLayout(const Worker& w) const {
  return laidOut_ && nbInts_ == w.solutionIntCount() && nbIntervals_ == w.solutionIntervalCount() &&
         nbObjective_ == w.objective_.count && objectiveVars_ == w.objective_.vars;
}

void CompletionIndex::buildLayout(Worker& w) {
  AllocatorHeader& accounting = w.bigPageAllocator_;
  if (accounting_ && accounting_ != &accounting) release(*accounting_);
  accounting_ = &accounting;
  nbInts_ = w.solutionIntCount();
  nbIntervals_ = w.solutionIntervalCount();
  nbObjective_ = w.objective_.count;
  objectiveVars_ = w.objective_.vars;
  const uint64_t leaves = uint64_t(nbInts_) + 2 * uint64_t(nbIntervals_) + nbObjective_;
  uint64_t width = 1;
  while (width < leaves) width *= 2;
  if (width > UINT32_MAX / 2) throw mrv_bad_alloc(accounting.name);
  width_ = uint32_t(width);
  resize(keys_, accounting, width_);
  resize(winners_, accounting, width_);
  resize(sameVariable_, accounting, width_);
  resize(leafAt_, accounting, uint32_t(w.variableAllocator_.top / 8) + 1);
  std::memset(leafAt_.data, 0, leafAt_.size * sizeof(uint32_t));
  const auto place = [&](VarRef ref, uint32_t leaf) {
    sameVariable_.data[leaf] = kNoLeaf;
    if (ref == kNoVar) return;
    uint32_t& head = leafAt_.data[untagged(ref) / 8];
    if (head == 0) {
      head = leaf + 1;
    } else {
      sameVariable_.data[leaf] = sameVariable_.data[head - 1];
      sameVariable_.data[head - 1] = leaf;
    }
  };
  for (uint32_t i = 0; i < nbInts_; ++i) place(w.intVars_[i], i);
  // An interval is found by its start leaf, which stands for its end leaf too.
  for (uint32_t j = 0; j < nbIntervals_; ++j) {
    place(w.intervalVars_[j], intervalsFrom() + 2 * j);
    sameVariable_.data[intervalsFrom() + 2 * j + 1] = kNoLeaf;
  }
  for (uint32_t k = 0; k < nbObjective_; ++k) {
    place(w.refOf(objectiveVars_[k]), objectiveFrom() + k);
  }
  laidOut_ = true;
}

uint64_t CompletionIndex::readKey(const Worker& w, uint32_t leaf) const {
  if (leaf < intervalsFrom()) {
    const VarRef ref = w.intVars_[leaf];
    return ref == kNoVar ? kClosed : intKey(w.intVarAt(ref));
  }
  if (leaf < objectiveFrom()) {
    const uint32_t j = (leaf - intervalsFrom()) / 2;
    const VarRef ref = w.intervalVars_[j];
    if (ref == kNoVar) return kClosed;
    const IntervalVar* v = w.intervalVarAt(ref);
    if ((leaf - intervalsFrom()) % 2 == 1) return openWidth(v->isPresent(), v->endMin, v->endMax);
    return v->isOptional() ? 0 : openWidth(v->isPresent(), v->startMin, v->startMax);
  }
  return intKey(w.objective_.vars[leaf - objectiveFrom()]);
}

void CompletionIndex::readAllKeys(const Worker& w) {
  const uint32_t leaves = objectiveFrom() + nbObjective_;
  uint64_t* keys = keys_.data;
  for (uint32_t l = 0; l < leaves; ++l) keys[l] = readKey(w, l);
  for (uint32_t l = leaves; l < width_; ++l) keys[l] = kClosed;
  for (uint32_t node = width_ - 1; node >= 1; --node) {
    const uint32_t a = winnerOf(2 * node);
    const uint32_t b = winnerOf(2 * node + 1);
    winners_.data[node] = keys[b] < keys[a] ? b : a;
  }
}

void CompletionIndex::setKey(uint32_t leaf, uint64_t key) {
  if (keys_.data[leaf] == key) return;
  keys_.data[leaf] = key;
  // The left half holds the smaller leaves: it wins ties.
  for (uint32_t node = (width_ + leaf) / 2; node >= 1; node /= 2) {
    const uint32_t a = winnerOf(2 * node);
    const uint32_t b = winnerOf(2 * node + 1);
    winners_.data[node] = keys_.data[b] < keys_.data[a] ? b : a;
  }
}

void CompletionIndex::refreshVariable(const Worker& w, uint64_t offset) {
  uint32_t leaf = leafAt_.data[offset / 8] - 1;
  for (; leaf != kNoLeaf; leaf = sameVariable_.data[leaf]) {
    setKey(leaf, readKey(w, leaf));
    if (leaf >= intervalsFrom() && leaf < objectiveFrom()) setKey(leaf + 1, readKey(w, leaf + 1));
  }
}

uint32_t CompletionIndex::first(Worker& w) {
  Trail& trail = w.trail_;
  if (!sameLayout(w)) {
    buildLayout(w);
    readAllKeys(w);
  } else if (trail.rewinds != rewinds_ || (trail.mark() - syncedMark_) / 4 > width_) {
    // Past a rewind the saves since the last reading are gone; and where there are more of
    // them than leaves, reading every key costs less.
    readAllKeys(w);
  } else {
    // A variable record is saved with its header word (the stamp and flags) at byte 8 and its
    // bounds after it; an interval's second entry starts inside its own record, where no other
    // record starts.
    const uintptr_t base = reinterpret_cast<uintptr_t>(w.variableAllocator_.base);
    const uint64_t mapped = uint64_t(leafAt_.size) * 8;
    trail.forEachAbove(syncedMark_, [&](const void* address) {
      const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(address) - base) - 8;
      if (offset < mapped && offset % 8 == 0 && leafAt_.data[offset / 8] != 0) {
        refreshVariable(w, offset);
      }
    });
  }
  rewinds_ = trail.rewinds;
  syncedMark_ = trail.mark();
  // A record saved before this point under the same stamp would not be saved again.
  ++w.stamp_;
  const uint32_t leaf = winnerOf(1);
  return keys_.data[leaf] == kClosed ? kNoLeaf : leaf;
}

}  // namespace morvane::worker
