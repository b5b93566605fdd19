/*
 * Allocates, grows and frees the blocks of a partial-order schedule in the worker's big-page
 * allocator, with every block rounded up to 64 bytes, and computes the per-interval data the
 * neighbourhoods read. `impose` hands each non-empty part to the search worker's imposer.
 * `computeCriticalityWeights` runs a probe under a choice point and undoes it, while
 * `buildEventOrder` and `buildDifferenceWeights` only read solutions and the parts' arcs. Counted
 * lists and neighbour lists store their own sizes, so freeing them needs only the pointer.
 */
#include "search/pos/schedule.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/objective.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "search/pos/imposer.h"
#include "search/search_worker.h"

namespace morvane::worker {

namespace {

AllocatorHeader& accounting() { return thisWorker().bigPageAllocator_; }

uint64_t scheduleBytes(uint32_t partCount) {
  return sizeof(PartialOrderSchedule) + sizeof(PosPart*) * uint64_t(partCount);
}

uint64_t countedListBytes(uint32_t capacity) { return sizeof(PosCountedList) + 4 * uint64_t(capacity); }

bool presentInSolution(const Solution& solution, uint32_t j) {
  return j < solution.nbIntervalVars() && solution.isIntervalPresent(j);
}

// The counted list `list`, emptied, with room for at least `capacity` values.
void resetCountedList(PosCountedList*& list, uint32_t capacity) {
  if (list && list->capacity < capacity) {
    PosCountedList::destroy(list);
    list = nullptr;
  }
  if (!list) list = PosCountedList::create(capacity);
  list->count = 0;
}

}  // namespace

void* allocatePosBlock(uint64_t bytes) {
  // Block sizes are kept in 32-bit fields such as `totalSize`, so a request above 32 bits throws
  // instead of being truncated.
  if (bytes > UINT32_MAX) throw mrv_bad_alloc(accounting().name);
  return allocateBigPage(accounting(), roundUp(bytes, 64));
}
void freePosBlock(void* block, uint64_t bytes) {
  if (block) freeBigPage(accounting(), block, roundUp(bytes, 64));
}

PosCountedList* PosCountedList::create(uint32_t capacity) {
  auto* list = static_cast<PosCountedList*>(allocatePosBlock(countedListBytes(capacity)));
  list->capacity = capacity;
  list->count = 0;
  return list;
}

void PosCountedList::destroy(PosCountedList* list) {
  if (list) freePosBlock(list, countedListBytes(list->capacity));
}

void PosCountedList::push(PosCountedList*& list, uint32_t value) {
  if (list->count == list->capacity) {
    // Capacity grows to 4 from below 4, then doubles (0 to 4, 4 to 8, 8 to 16); the limit keeps 4
    // bytes per value within 32 bits.
    const uint64_t grown = list->capacity < 4 ? 4 : uint64_t(list->capacity) * 2;
    if (grown > UINT32_MAX / 4) throw mrv_bad_alloc(accounting().name);
    PosCountedList* fresh = create(uint32_t(grown));
    fresh->count = list->count;
    // The values are copied before the old block is freed, and the caller's pointer is replaced
    // because the list has moved.
    std::memcpy(fresh->values(), list->values(), 4 * uint64_t(list->count));
    destroy(list);
    list = fresh;
  }
  list->values()[list->count++] = value;
}

void NeighbourLists::destroy(NeighbourLists* lists) {
  if (lists) freePosBlock(lists, lists->totalSize);
}

NeighbourLists* buildNeighbourLists(uint32_t n, const uint32_t (*pairs)[2], uint32_t count) {
  // The layout is a 12-byte header, one offset word per j, then for each j a count word followed
  // by its values. For n = 2 and pairs (0,5), (0,7), (1,3), the size is 40. j = 0 starts at byte
  // 20 with count 2 and values 5, 7, and j = 1 starts at byte 32 with count 1 and value 3, so
  // usedSize ends at 40.
  const uint64_t size = 12 + 8 * uint64_t(n) + 4 * uint64_t(count);
  auto* lists = static_cast<NeighbourLists*>(allocatePosBlock(size));
  lists->totalSize = uint32_t(size);
  lists->usedSize = 12 + 4 * n;
  lists->n = n;
  auto* words = reinterpret_cast<uint32_t*>(lists);
  uint32_t p = 0;
  for (uint32_t j = 0; j < n; ++j) {
    // Pairs must arrive sorted by their first value; every pair whose first value is j is consumed
    // while j is current.
    assert(p == count || pairs[p][0] >= j);
    const uint32_t at = lists->usedSize;
    lists->offsets()[j] = at - 8;  // counted from the field n
    uint32_t m = 0;
    while (p < count && pairs[p][0] == j) words[at / 4 + 1 + m++] = pairs[p++][1];
    words[at / 4] = m;
    lists->usedSize = at + 4 + 4 * m;
  }
  assert(p == count && lists->usedSize == lists->totalSize);
  return lists;
}

PartialOrderSchedule* PartialOrderSchedule::create(uint32_t partCount) {
  auto* schedule = static_cast<PartialOrderSchedule*>(allocatePosBlock(scheduleBytes(partCount)));
  schedule->partCount = partCount;
  schedule->eventOrder = nullptr;
  schedule->criticalityWeights = nullptr;
  schedule->differenceWeights = nullptr;
  schedule->differenceSolution = nullptr;
  schedule->neighbourLists = nullptr;
  // Null parts let `destroy` free a schedule whose parts were only partly built.
  for (uint32_t i = 0; i < partCount; ++i) schedule->parts()[i] = nullptr;
  return schedule;
}

void PartialOrderSchedule::destroy(PartialOrderSchedule* schedule) {
  if (!schedule) return;
  for (uint32_t i = 0; i < schedule->partCount; ++i) {
    PosPart* part = schedule->parts()[i];
    if (part) freePosBlock(part, part->totalSize);
  }
  NeighbourLists::destroy(schedule->neighbourLists);
  PosCountedList::destroy(schedule->eventOrder);
  PosCountedList::destroy(schedule->criticalityWeights);
  PosCountedList::destroy(schedule->differenceWeights);
  freePosBlock(schedule, scheduleBytes(schedule->partCount));
}

bool PartialOrderSchedule::impose() {
  Worker& w = thisWorker();
  PosImposer& g = thisSearchWorker().posImposer_;
  TemporaryScope scope(w.temporaryAllocator_);
  // Runs before the scope gives the memory back, also when an allocation throws.
  struct Reset {
    PosImposer& g;
    PosPart* part = nullptr;
    // If `imposePart` throws, `part` still names the part being walked, so its reached marks are
    // cleared; `reset` then keeps the capacities reached as hints and forgets the arrays on every
    // path.
    ~Reset() {
      if (part) g.clearMarks(part);
      g.reset();
    }
  } reset{g};
  // Gives the stack and the visited list their hinted capacity once for the whole imposition.
  g.reserve();
  for (uint32_t i = 0; i < partCount; ++i) {
    PosPart* part = parts()[i];
    if (part->empty()) continue;
    reset.part = part;
    const bool accepted = g.imposePart(part);
    // Once `imposePart` returns, the part carries no marks, so only the throwing path clears them
    // here.
    reset.part = nullptr;
    // The first failing part stops the imposition, and the later parts are not posted.
    if (!accepted) return false;
  }
  return true;
}

namespace {

// Fixes one presence to `present`, counted; false when the engine has it fixed the other way.
template <typename Var>
bool fixPresence(Var* v, bool present) {
  // There are three cases: a presence already fixed as asked returns true, one fixed the other way
  // returns false, and otherwise the presence is assigned and counted as a neighbourhood change.
  if (present ? v->isPresent() : v->isAbsent()) return true;
  if (present ? v->isAbsent() : v->isPresent()) return false;
  if (present) {
    v->assignPresent();
  } else {
    v->assignAbsent();
  }
  v->countChange(kReasonNeighbourhood);
  return true;
}

// Fixes every presence to the solution's; false when the engine has one fixed the other way.
bool fixPresences(const Solution* solution) {
  Worker& w = thisWorker();
  // Only indices held by both the solution and the worker are fixed, and slots without a variable
  // are skipped.
  const uint32_t intervals = std::min(solution->nbIntervalVars(), w.intervalVars_.size);
  for (uint32_t j = 0; j < intervals; ++j) {
    if (w.intervalVars_[j] == kNoVar) continue;
    if (!fixPresence(w.intervalVarAt(w.intervalVars_[j]), solution->isIntervalPresent(j))) return false;
  }
  const uint32_t ints = std::min(solution->nbIntVars(), w.intVars_.size);
  for (uint32_t i = 0; i < ints; ++i) {
    if (w.intVars_[i] == kNoVar) continue;
    if (!fixPresence(w.intVarAt(w.intVars_[i]), !solution->isIntAbsent(i))) return false;
  }
  return true;
}

// The probe under the solution's presences, its schedule and a not-worse cut: true when the
// propagation reaches its fixpoint.
bool probe(PartialOrderSchedule* schedule, const Solution* solution) {
  Worker& w = thisWorker();
  // Presences are fixed before the arcs are posted, so arc posting reads the solution's absences;
  // `postBefore` returns early on an absent interval.
  if (!fixPresences(solution) || !schedule->impose()) return false;
  const ObjectiveCut cut = makeNotWorseCut(w.objective_, solution->objectiveValue());
  if (!cut.apply()) return false;
  return w.propagate() == 0;
}

}  // namespace

void PartialOrderSchedule::computeCriticalityWeights(const Solution* solution) {
  Worker& w = thisWorker();
  // With no relaxed mark set, the imposition relinks nothing and posts every arc between the
  // parts' nodes directly.
  assert(!anyRelaxedMark());
  const uint32_t n = w.intervalVars_.size;
  PosCountedList::destroy(criticalityWeights);
  criticalityWeights = nullptr;
  criticalityWeights = PosCountedList::create(n);
  if (n == 0) return;
  // Everything the probe changes is undone through this mark at the end, and on the exception path
  // as well.
  const TrailMark mark = w.pushChoice();
  bool ok;
  try {
    ok = probe(this, solution);
  } catch (...) {
    // The queue is emptied and the trail undone before rethrowing, so the engine is left as it was
    // before the probe.
    w.varEventQueue_.clear();
    w.undoTo(mark);
    throw;
  }
  uint32_t* weights = criticalityWeights->values();
  if (!ok) {
    // What a failed probe queued is dropped, as propagation drops it.
    w.varEventQueue_.clear();
    // A failed probe yields no slacks, so every interval gets the same weight 1.
    for (uint32_t j = 0; j < n; ++j) weights[j] = 1;
  } else {
    auto live = [&](uint32_t j) -> const IntervalVar* {
      if (w.intervalVars_[j] == kNoVar) return nullptr;
      const IntervalVar* v = w.intervalVarAt(w.intervalVars_[j]);
      return v->isAbsent() ? nullptr : v;
    };
    // Slack is the room between the earliest start and the latest end beyond the minimum length; e
    // becomes the largest slack over live intervals, never below 0.
    auto slackOf = [](const IntervalVar* v) { return int64_t(v->endMax) - v->startMin - v->lengthMin; };
    int64_t e = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (const IntervalVar* v = live(j); v && slackOf(v) > e) e = slackOf(v);
    }
    // n is nonzero here, so the division is defined. Capping each d keeps every square at most
    // (kInt32Max / n)^2, so the sum over n intervals fits in 64 bits.
    const uint64_t cap = uint32_t(kInt32Max) / n;
    auto square = [&](const IntervalVar* v) {
      // The interval with the largest slack gets d = 1 and tighter ones get more. With slacks 0
      // and 3, e = 3 and d is 4 and 1, the squares are 16 and 1, and the weights are 16/17 and
      // 1/17 of the constant.
      const uint64_t d = uint64_t(e - slackOf(v) + 1);
      const uint64_t c = d < cap ? d : cap;
      return c * c;
    };
    uint64_t sum = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (const IntervalVar* v = live(j)) sum += square(v);
    }
    for (uint32_t j = 0; j < n; ++j) {
      const IntervalVar* v = live(j);
      // Intervals without a variable slot, or absent after the probe, get weight 0.
      weights[j] = v ? uint32_t(double(square(v)) * 4080218930.25 / double(sum)) : 0;
    }
  }
  criticalityWeights->count = n;
  // Undoing restores the domains and presences the probe changed, while the weights stay.
  w.undoTo(mark);
}

void PartialOrderSchedule::buildEventOrder(const Solution& solution) {
  Worker& w = thisWorker();
  const uint32_t n = solution.nbIntervalVars();
  uint32_t present = 0;
  for (uint32_t j = 0; j < n; ++j) present += presentInSolution(solution, j);
  const TemporaryScope scope(w.temporaryAllocator_);
  // One key per event: the time made unsigned in the high word, the interval in the low one.
  auto* keys = static_cast<uint64_t*>(w.temporaryAllocator_.allocate(16 * uint64_t(present)));
  uint64_t k = 0;
  // Flipping the sign bit maps signed order onto unsigned order: -1 becomes 0x7FFFFFFF and 0
  // becomes 0x80000000, so sorting the keys sorts by time and then by interval index.
  auto key = [](int32_t time, uint32_t j) { return (uint64_t(uint32_t(time) ^ 0x80000000u) << 32) | j; };
  for (uint32_t j = 0; j < n; ++j) {
    if (!presentInSolution(solution, j)) continue;
    keys[k++] = key(solution.intervalStart(j), j);
    keys[k++] = key(solution.intervalEnd(j), j);
  }
  std::sort(keys, keys + k);
  resetCountedList(eventOrder, uint32_t(k));
  // Only the low word is kept, so each present interval's index appears twice, at its start's
  // position and at its end's.
  for (uint64_t i = 0; i < k; ++i) eventOrder->values()[i] = uint32_t(keys[i]);
  eventOrder->count = uint32_t(k);
}

void PartialOrderSchedule::buildDifferenceWeights(const Solution& other) {
  const uint32_t n = thisWorker().intervalVars_.size;
  resetCountedList(differenceWeights, n);
  uint32_t* weights = differenceWeights->values();
  std::memset(weights, 0, 4 * uint64_t(n));
  differenceWeights->count = n;
  // Only the address of `other` is stored.
  differenceSolution = &other;
  for (uint32_t p = 0; p < partCount; ++p) {
    PosPart* part = parts()[p];
    if (!part) continue;
    // Only arcs between two interval nodes are scored; arcs touching a constant node are skipped.
    for (PosEvent* a = part->firstNode(); a != part->endNode(); a = PosPart::nextNode(a)) {
      if (!a->isInterval) continue;
      const uint32_t ia = uint32_t(a->id);
      for (uint32_t k = 0; k < a->outCount; ++k) {
        const PosEvent* b = part->nodeAt(posArcTarget(a->arcs()[k]));
        if (!b->isInterval) continue;
        const uint32_t ib = uint32_t(b->id);
        // An interval the other solution does not hold reads as absent there.
        const bool kept = presentInSolution(other, ia) && presentInSolution(other, ib) &&
                          other.intervalStart(ib) >= other.intervalEnd(ia);
        // An arc the other solution does not keep, that is, the target does not start at or after
        // the source's end whatever the arc's points, adds 1 to both intervals' weights. Indices
        // at or beyond n are left out, so the writes stay within the n values.
        if (kept || ia >= n || ib >= n) continue;
        ++weights[ia];
        ++weights[ib];
      }
    }
  }
}

}  // namespace morvane::worker
