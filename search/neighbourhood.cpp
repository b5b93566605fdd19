/*
 * Builds and applies LNS neighbourhoods at the search root. `apply` dispatches to the kind's
 * `selectRelaxed`, which marks chosen intervals through `relaxInterval` and may narrow their
 * windows. `finishApply` then fixes every unmarked interval to its presence in the solution and
 * imposes the schedule, and the marks are cleared afterwards. The structural kind grows connected
 * regions over neighbour lists that `buildStructureGraph` derives once per schedule from presolve
 * structures and schedule arcs.
 */
#include "search/neighbourhood.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <ostream>

#include "base/saturating.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "search/pos/imposer.h"
#include "search/pos/schedule.h"

namespace morvane::worker {

namespace {

// round(x) halves away from zero, saturated to 64 bits; NaN rounds to 0 (no narrowing).
int64_t roundSaturated(double x) {
  // x == x is false only for NaN, so NaN takes this branch and gives 0.
  if (!(x == x)) return 0;
  const double r = std::round(x);
  if (r >= 9.2e18) return int64_t(9.2e18);
  if (r <= -9.2e18) return -int64_t(9.2e18);
  return int64_t(r);
}

// The variable of interval index j, or null for a slot no variable took.
IntervalVar* intervalAtIndex(Worker& w, uint32_t j) {
  if (j >= w.intervalVars_.size || w.intervalVars_[j] == kNoVar) return nullptr;
  return w.intervalVarAt(w.intervalVars_[j]);
}

void neighbourhoodMakeAbsent(IntervalVar* v) {
  v->assignAbsent();
  v->countChange(kReasonNeighbourhood);
}

}  // namespace

void clearRelaxedMarks() {
  AccountedArray<uint32_t>& pages = thisWorker().intervalCallbackPages_;
  for (uint32_t j = 0; j < pages.size; ++j) pages[j] &= ~kRelaxedMark;
}

bool relaxInterval(uint32_t index, const Solution& solution, double freedom) {
  Worker& w = thisWorker();
  uint32_t& word = w.intervalCallbackPages_[index];
  // Relaxing an interval twice is a no-op: the first call already narrowed it, and a second
  // narrowing would shrink the window again.
  if (word & kRelaxedMark) return true;
  word |= kRelaxedMark;
  // At freedom 1 both bounds keep their current values, so the interval is only marked.
  if (freedom == 1) return true;
  if (index >= solution.nbIntervalVars() || !solution.isIntervalPresent(index)) return true;
  IntervalVar* v = intervalAtIndex(w, index);
  if (!v) return true;
  const int64_t s = solution.intervalStart(index);
  const int64_t e = solution.intervalEnd(index);
  const int64_t startMin = v->startMin;
  const int64_t endMax = v->endMax;
  // E.g. s = 100, startMin = 40, freedom 0.5: newStart = 100 - 30 = 70, raising startMin to 70.
  // Freedom 0 pins the start to s.
  const int64_t newStart = s - roundSaturated(double(s - startMin) * freedom);
  if (newStart > startMin) {
    // Checked before startMax, because an absent interval's bounds are not read.
    if (v->isAbsent()) return true;
    if (newStart > v->startMax) {
      if (v->isPresent()) return false;
      neighbourhoodMakeAbsent(v);
    } else {
      v->assignStartMin(int32_t(newStart));
      v->countChange(kReasonNeighbourhood);
    }
  }
  const int64_t newEnd = e + roundSaturated(double(endMax - e) * freedom);
  // The start step may just have made the interval absent, so absence is checked again before the
  // end is narrowed.
  if (newEnd < v->endMax && !v->isAbsent()) {
    if (newEnd < v->endMin) {
      if (v->isPresent()) return false;
      neighbourhoodMakeAbsent(v);
    } else {
      v->assignEndMax(int32_t(newEnd));
      v->countChange(kReasonNeighbourhood);
    }
  }
  return true;
}

int selectRelaxed(const StructuralNH& nh, const Solution& solution, PartialOrderSchedule* schedule,
                  Random& random) {
  Worker& w = thisWorker();
  const uint32_t n = solution.nbIntervalVars();
  uint32_t e = 0;
  for (uint32_t j = 0; j < n; ++j) {
    // A present interval counts toward the portion only when its start is not the smallest int32
    // value.
    if (solution.isIntervalPresent(j) && solution.intervalStart(j) != -2147483647 - 1) ++e;
  }
  // With nothing countable, nothing is relaxed: `finishApply` then keeps every interval as it is
  // in the solution.
  if (n == 0 || e == 0) return 0;
  const NeighbourLists* lists = nullptr;
  if (schedule) {
    if (!schedule->neighbourLists) buildStructureGraph(*schedule);
    lists = schedule->neighbourLists;
  }
  double t = std::trunc(double(e) * nh.portion);
  // E.g. e = 10, portion 0.3: target 3. seedCount 5 with n = 20 is then clamped to min(5, 10, 3) =
  // 3.
  const uint32_t target = t >= 1 ? saturateU32(t) : 1;  // NaN: 1
  uint32_t seeds = nh.seedCount;
  // For n = 1 this gives 0 seeds, but the do-while still makes one seed attempt.
  if (seeds > n / 2) seeds = n / 2;
  if (seeds > target) seeds = target;

  const TemporaryScope scope(w.temporaryAllocator_);
  // Neighbours may be auxiliary intervals beyond the solution's: room for every list entry.
  const uint32_t span = lists && lists->n > n ? lists->n : n;
  const uint32_t words = (span + 63) / 64;
  auto* visited = static_cast<uint64_t*>(w.temporaryAllocator_.allocate(8 * uint64_t(words)));
  std::memset(visited, 0, 8 * uint64_t(words));
  // Every interval enters the frontier at most once.
  auto* frontier = static_cast<uint32_t*>(w.temporaryAllocator_.allocate(4 * uint64_t(span)));
  uint32_t frontierSize = 0;
  // An interval is marked visited when it is pushed, so it can enter the frontier at most once and
  // the buffer of `span` entries never overflows.
  auto isVisited = [&](uint32_t i) { return (visited[i / 64] >> (i % 64)) & 1; };
  auto visit = [&](uint32_t i) { visited[i / 64] |= uint64_t(1) << (i % 64); };
  auto relax = [&](uint32_t i) {
    if (!relaxInterval(i, solution, nh.freedom)) return false;
    if (!lists || i >= lists->n) return true;
    const uint32_t m = lists->count(i);
    const uint32_t* next = lists->neighbours(i);
    for (uint32_t k = 0; k < m; ++k) {
      if (isVisited(next[k])) continue;
      visit(next[k]);
      frontier[frontierSize++] = next[k];
    }
    return true;
  };

  // This one draw budget covers both the seeding loop and the growth loop, so the selection ends
  // even when few intervals can be relaxed.
  const uint64_t maxDraws = 3 * uint64_t(n);
  uint32_t relaxed = 0;
  uint64_t draws = 0;
  do {
    ++draws;
    const uint32_t i = random.uniformInt(n);
    // Intervals absent in the solution are never seeds. They can still be reached later as
    // frontier neighbours or by a random draw in the growth loop.
    if (isVisited(i) || !solution.isIntervalPresent(i)) continue;
    visit(i);
    if (!relax(i)) return 1;
    ++relaxed;
  } while (relaxed < seeds && draws < maxDraws);

  while (relaxed < target && draws < maxDraws) {
    ++draws;
    // The growth draw byte-swaps the generator output before taking it modulo the frontier size or
    // n.
    const uint32_t r = __builtin_bswap32(random.next());
    uint32_t i;
    if (frontierSize) {
      const uint32_t pos = r % frontierSize;
      i = frontier[pos];
      // Swap-remove: the last entry fills the popped slot, so a removal costs O(1).
      frontier[pos] = frontier[--frontierSize];
    } else {
      // When the frontier is empty, a random interval starts a new region, so several disconnected
      // regions can be relaxed.
      i = r % n;
      if (isVisited(i)) continue;
      visit(i);
    }
    if (!relax(i)) return 1;
    ++relaxed;
  }
  return 0;
}

int Neighbourhood::finishApply(const Solution& solution, PartialOrderSchedule* schedule, Random& random) const {
  const int selected =
      std::visit([&](const auto& nh) { return selectRelaxed(nh, solution, schedule, random); }, kind);
  if (selected) return 1;
  Worker& w = thisWorker();
  const uint32_t n = solution.nbIntervalVars();
  for (uint32_t j = 0; j < n; ++j) {
    // `relaxInterval` sets the mark even when it returns without narrowing, so every selected
    // interval is skipped here.
    if (isRelaxed(j)) continue;
    IntervalVar* v = intervalAtIndex(w, j);
    if (!v) continue;
    if (!solution.isIntervalPresent(j)) {
      if (v->isAbsent()) continue;
      if (v->isPresent()) return 1;
      neighbourhoodMakeAbsent(v);
    } else {
      if (!setVarPresent(v, kReasonNeighbourhood)) return 1;
    }
  }
  // The schedule is imposed only after every presence is fixed.
  if (schedule && !schedule->impose()) return 1;
  return 0;
}

void buildStructureGraph(PartialOrderSchedule& schedule) {
  Worker& w = thisWorker();
  const uint32_t n = w.intervalVars_.size;
  const TemporaryScope scope(w.temporaryAllocator_);
  uint64_t capacity = w.nbStructures_;
  auto forEachIntervalArc = [&](auto&& onArc) {
    for (uint32_t p = 0; p < schedule.partCount; ++p) {
      PosPart* part = schedule.parts()[p];
      if (!part || part->empty()) continue;
      for (PosEvent* node = part->firstNode(); node != part->endNode(); node = PosPart::nextNode(node)) {
        if (!node->isInterval) continue;
        for (uint32_t k = 0; k < node->outCount; ++k) {
          const PosEvent* target = part->nodeAt(posArcTarget(node->arcs()[k]));
          if (target->isInterval) onArc(uint32_t(node->id), uint32_t(target->id));
        }
      }
    }
  };
  // First pass: only counts the arcs, so the key buffer can be sized before the second pass fills
  // it.
  forEachIntervalArc([&](uint32_t, uint32_t) { capacity += 2; });
  // Pairs sorted as one key each: a in the high word, b in the low one.
  auto* keys = static_cast<uint64_t*>(w.temporaryAllocator_.allocate(8 * capacity));
  uint32_t count = 0;
  auto add = [&](uint32_t a, uint32_t b) {
    // Pairs with an endpoint at or beyond the worker's interval count are dropped.
    if (a < n && b < n) keys[count++] = (uint64_t(a) << 32) | b;
  };
  // Structure pairs enter in one direction only, with the low word first. Arcs are added both
  // ways.
  for (uint32_t i = 0; i < w.nbStructures_; ++i) add(uint32_t(w.structures_[i]), uint32_t(w.structures_[i] >> 32));
  forEachIntervalArc([&](uint32_t a, uint32_t b) {
    add(a, b);
    add(b, a);
  });
  std::sort(keys, keys + count);
  // Sorting and removing duplicate keys merges a pair found both as a structure and as an arc into
  // one list entry.
  count = uint32_t(std::unique(keys, keys + count) - keys);
  auto* pairs = static_cast<uint32_t(*)[2]>(w.temporaryAllocator_.allocate(8 * uint64_t(count)));
  for (uint32_t i = 0; i < count; ++i) {
    pairs[i][0] = uint32_t(keys[i] >> 32);
    pairs[i][1] = uint32_t(keys[i]);
  }
  schedule.neighbourLists = buildNeighbourLists(n, pairs, count);
}

int Neighbourhood::apply(const Solution& solution, PartialOrderSchedule* schedule, Random& random) const {
  // The whole problem selects and fixes nothing, so no mark is set and none needs clearing.
  if (relaxesAll()) return 0;
  const int r = finishApply(solution, schedule, random);
  // Marks are cleared even when `finishApply` failed, because the caller's undo does not reset
  // them.
  clearRelaxedMarks();
  return r;
}

void Neighbourhood::print(std::ostream& out) const {
  std::visit([&out](const auto& nh) { out << nh; }, kind);
}

// Never reached through `apply`, which returns before any selection for this kind; the overload
// exists so that `std::visit` covers every kind.
int selectRelaxed(const RelaxAllNH&, const Solution&, PartialOrderSchedule*, Random&) { return 0; }

std::ostream& operator<<(std::ostream& out, const RandomNH& nh) {
  return out << "RandomNH(" << nh.probability << ", " << nh.freedom << ")";
}
std::ostream& operator<<(std::ostream& out, const WindowNH& nh) {
  return out << "WindowNH(" << nh.probability << ", " << nh.freedom << ")";
}
std::ostream& operator<<(std::ostream& out, const CriticalNH& nh) {
  return out << "CriticalNH(" << nh.portion << ", " << nh.freedom << ")";
}
std::ostream& operator<<(std::ostream& out, const ResourceNH& nh) {
  return out << "ResourceNH(" << nh.resourceCount << ", " << nh.probability << ", " << nh.freedom << ")";
}
std::ostream& operator<<(std::ostream& out, const SolutionDiffNH& nh) {
  return out << "SolutionDiffNH(" << nh.portion << ", " << nh.freedom << ")";
}
std::ostream& operator<<(std::ostream& out, const StructuralNH& nh) {
  return out << "StructuralNH(" << nh.portion << ", " << nh.freedom << ", " << nh.seedCount << ")";
}
std::ostream& operator<<(std::ostream& out, const RelaxAllNH&) { return out << "RelaxAllNH()"; }

}  // namespace morvane::worker
