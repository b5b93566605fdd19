/*
 * Imposes a partial-order schedule on the engine and, through a probe, turns it into criticality
 * weights. Each part's nodes are walked in order: an arc between two unrelaxed nodes goes to the
 * part's direct callback, while an arc into a relaxed interval starts a depth-first walk through
 * relaxed nodes that relinks the source to every unrelaxed point it reaches. The walk's stack and
 * visited list live in temporary memory for one impose call; reset keeps their largest capacities
 * as hints for the next reserve. Reached marks are cleared after each source node, so none outlive
 * it.
 */
#include "search/pos_graph.h"

#include <cassert>
#include <cstring>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/objective.h"

namespace morvane::worker {

namespace {

// Gives `s` room for `capacity` entries in temporary memory, keeping its entries.
void growStack(PosNodeStack& s, uint32_t capacity) {
  // The buffer only grows; the old one stays in the temporary scope and is abandoned, so the live
  // entries are copied over.
  if (s.capacity >= capacity) return;
  auto* fresh = static_cast<uint32_t*>(thisWorker().temporaryAllocator_.allocate(4 * uint64_t(capacity)));
  if (s.count) std::memcpy(fresh, s.entries, 4 * uint64_t(s.count));
  s.entries = fresh;
  s.capacity = capacity;
}

void pushNode(PosNodeStack& s, uint32_t offset) {
  if (s.count == s.capacity) {
    // Capacities run 4, 8, 16 and so on; the limit keeps the byte size, 4 * capacity, within 32
    // bits.
    const uint64_t grown = s.capacity < 4 ? 4 : uint64_t(s.capacity) * 2;
    if (grown > UINT32_MAX / 4) throw mrv_bad_alloc(thisWorker().temporaryAllocator_.header.name);
    growStack(s, uint32_t(grown));
  }
  s.entries[s.count++] = offset;
}

}  // namespace

// The relaxed mark is one bit of the interval's callback slot, so setting and clearing it keep the
// slot's other bits.
void setRelaxed(uint32_t index) { thisWorker().intervalCallbackPages_[index] |= kRelaxedMark; }
void clearRelaxed(uint32_t index) { thisWorker().intervalCallbackPages_[index] &= ~kRelaxedMark; }
bool isRelaxed(uint32_t index) { return (thisWorker().intervalCallbackPages_[index] & kRelaxedMark) != 0; }

bool anyRelaxedMark() {
  const AccountedArray<uint32_t>& slots = thisWorker().intervalCallbackPages_;
  for (uint32_t i = 0; i < slots.size; ++i) {
    if (slots[i] & kRelaxedMark) return true;
  }
  return false;
}

// Constant nodes are never relaxed; for an interval node the id indexes the callback slots.
bool PosGraph::isRelaxed(const PosEvent* node) {
  return (node->isInterval & 1) &&
         (thisWorker().intervalCallbackPages_[uint32_t(node->id)] & kRelaxedMark) != 0;
}

void PosGraph::reserve() {
  growStack(stack_, stackHint_);
  growStack(visited_, visitedHint_);
}

// The entries go back with the temporary scope, so the stacks are emptied, while the next reserve
// starts from the largest capacities seen.
void PosGraph::reset() {
  if (stack_.capacity > stackHint_) stackHint_ = stack_.capacity;
  if (visited_.capacity > visitedHint_) visitedHint_ = visited_.capacity;
  stack_ = PosNodeStack{};
  visited_ = PosNodeStack{};
}

// Only nodes recorded in visited were marked, so this restores all-zero marks without walking the
// whole part.
void PosGraph::clearMarks(PosPart* part) {
  for (uint32_t k = 0; k < visited_.count; ++k) {
    PosEvent* node = part->nodeAt(visited_.entries[k]);
    node->startReached = 0;
    node->endReached = 0;
  }
  visited_.count = 0;
}

// Example: n's end reaches relaxed r's start, and r's start has an arc to kept k's end, so the
// walk calls relinked(n, end, k, end).
bool PosGraph::addArcs(PosPart* part, PosEvent* n, const uint32_t* w) {
  PosEvent* b = part->nodeAt(posArcTarget(*w));
  // A relaxed interval whose start was already reached from this source has had all its followers
  // handled.
  if (b->startReached) return true;
  // The relaxed interval the arc enters counts as reached at both points.
  b->startReached = b->endReached = 1;
  pushNode(stack_, posArcTarget(*w));
  pushNode(visited_, posArcTarget(*w));
  const uint8_t sourcePoint = posArcSourcePoint(*w);
  while (stack_.count) {
    PosEvent* g = part->nodeAt(stack_.entries[--stack_.count]);
    const uint32_t* words = g->arcs();
    for (uint32_t k = 0; k < g->outCount; ++k) {
      const uint32_t v = words[k];
      // Reaching only the end of g does not reach what follows its start.
      if (!g->startReached && posArcSourcePoint(v) == kPosStart) continue;
      PosEvent* l = part->nodeAt(posArcTarget(v));
      // A start comes no later than its end, so reaching a start marks both points, while reaching
      // an end marks only the end.
      if (posArcTargetPoint(v) == kPosStart) {
        if (l->startReached) continue;
        l->startReached = l->endReached = 1;
      } else {
        if (l->endReached) continue;
        l->endReached = 1;
      }
      pushNode(visited_, posArcTarget(v));
      // The walk passes through relaxed nodes; a kept node ends that branch and receives the
      // relinked arc from the original source point.
      if (isRelaxed(l)) {
        pushNode(stack_, posArcTarget(v));
      } else if (!part->relinked(part->resource, n, sourcePoint, l, posArcTargetPoint(v))) {
        // Emptying the stack leaves visited intact, so the later clearMarks still resets every
        // mark set.
        stack_.count = 0;
        return false;
      }
    }
  }
  return true;
}

bool PosGraph::imposePart(PosPart* part) {
  bool accepted = true;
  // Relaxed sources are skipped; their arcs count only when a walk from a kept source reaches
  // them. A failure does not stop the loop, so the part is posted whole.
  for (PosEvent* n = part->firstNode(); n != part->endNode(); n = PosPart::nextNode(n)) {
    if (isRelaxed(n)) continue;
    uint32_t* words = n->arcs();
    for (uint32_t k = 0; k < n->outCount; ++k) {
      PosEvent* t = part->nodeAt(posArcTarget(words[k]));
      if (!isRelaxed(t)) {
        if (!part->direct(part->resource, n, &words[k], t)) accepted = false;
      } else if (!dontRelink_) {
        if (!addArcs(part, n, &words[k])) accepted = false;
      }
    }
    // A node reached from one source must be reachable again from the next, hence the clearing per
    // source.
    clearMarks(part);
  }
  return accepted;
}

bool PartialOrderSchedule::impose() {
  Worker& w = thisWorker();
  PosGraph& g = w.posGraph_;
  TemporaryScope scope(w.temporaryAllocator_);
  // Runs before the scope gives the memory back, also when an allocation throws.
  struct Reset {
    PosGraph& g;
    PosPart* part = nullptr;
    // part is non-null only while imposePart runs, so an exception thrown mid-part still clears
    // that part's marks.
    ~Reset() {
      if (part) g.clearMarks(part);
      g.reset();
    }
  } reset{g};
  g.reserve();
  for (uint32_t i = 0; i < partCount; ++i) {
    PosPart* part = parts()[i];
    if (part->empty()) continue;
    reset.part = part;
    const bool accepted = g.imposePart(part);
    reset.part = nullptr;
    // A failed part stops the loop; the later parts are not posted.
    if (!accepted) return false;
  }
  return true;
}

namespace {

// Fixes every presence to the solution's; false when the engine has one fixed the other way.
bool fixPresences(const Solution* solution) {
  Worker& w = thisWorker();
  const uint32_t intervals = solution->nbIntervalVars() < w.intervalVars_.size ? solution->nbIntervalVars()
                                                                               : w.intervalVars_.size;
  for (uint32_t j = 0; j < intervals; ++j) {
    if (w.intervalVars_[j] == kNoVar) continue;
    IntervalVar* v = w.intervalVarAt(w.intervalVars_[j]);
    // The solution marks an absent interval by an end below its start.
    if (solution->intervalEnd(j) >= solution->intervalStart(j)) {
      if (v->isPresent()) continue;
      if (v->isAbsent()) return false;
      v->saveAndEnqueue();
      v->header.setPresence(FlagPresent);
    } else {
      if (v->isAbsent()) continue;
      if (v->isPresent()) return false;
      v->assignAbsent();
    }
    v->countChange(kReasonNeighbourhood);
  }
  const uint32_t ints = solution->nbIntVars() < w.intVars_.size ? solution->nbIntVars() : w.intVars_.size;
  for (uint32_t i = 0; i < ints; ++i) {
    if (w.intVars_[i] == kNoVar) continue;
    IntVar* v = w.intVarAt(w.intVars_[i]);
    if (solution->isIntAbsent(i)) {
      if (v->isAbsent()) continue;
      if (v->isPresent()) return false;
      v->assignAbsent();
    } else {
      if (v->isPresent()) continue;
      if (v->isAbsent()) return false;
      v->saveAndEnqueue();
      v->header.setPresence(FlagPresent);
    }
    v->countChange(kReasonNeighbourhood);
  }
  return true;
}

// The probe under the solution's presences, its schedule and a not-worse cut: true when the
// propagation reaches its fixpoint.
bool probe(PartialOrderSchedule* schedule, const Solution* solution) {
  Worker& w = thisWorker();
  // Presences are fixed before the arcs are posted and the cut applied; the first failure skips
  // the rest.
  if (!fixPresences(solution) || !schedule->impose()) return false;
  const ObjectiveCut cut = makeNotWorseCut(w.objective_, solution->objectiveValue());
  if (!cut.apply()) return false;
  return w.propagate() == 0;
}

}  // namespace

void PartialOrderSchedule::relaxCritical(const Solution* solution) {
  Worker& w = thisWorker();
  assert(!anyRelaxedMark());
  const uint32_t n = w.intervalVars_.size;
  PosCountedList::destroy(criticalityWeights);
  criticalityWeights = nullptr;
  criticalityWeights = PosCountedList::create(n);
  if (n == 0) return;
  // The choice point lets every change made by the probe be undone afterwards.
  const TrailMark mark = w.pushChoice();
  bool ok;
  try {
    ok = probe(this, solution);
  } catch (...) {
    // On an exception the engine is rolled back before rethrowing, leaving it as it was before the
    // probe.
    w.varEventQueue_.clear();
    w.undoTo(mark);
    throw;
  }
  uint32_t* weights = criticalityWeights->values();
  if (!ok) {
    // What a failed probe queued is dropped, as propagation drops it.
    w.varEventQueue_.clear();
    // When the probe fails, every interval gets the same weight, 1.
    for (uint32_t j = 0; j < n; ++j) weights[j] = 1;
  } else {
    auto live = [&](uint32_t j) -> const IntervalVar* {
      if (w.intervalVars_[j] == kNoVar) return nullptr;
      const IntervalVar* v = w.intervalVarAt(w.intervalVars_[j]);
      return v->isAbsent() ? nullptr : v;
    };
    // Slack is the room an interval keeps after propagation; e is the largest slack among live
    // intervals.
    auto slackOf = [](const IntervalVar* v) { return int64_t(v->endMax) - v->startMin - v->lengthMin; };
    int64_t e = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (const IntervalVar* v = live(j); v && slackOf(v) > e) e = slackOf(v);
    }
    // Clamping d to cap bounds each square by cap squared, so the sum over n intervals stays below
    // 2^62 / n.
    const uint64_t cap = uint32_t(kInt32Max) / n;
    auto square = [&](const IntervalVar* v) {
      // The least slack gives the largest d; an interval with slack e gets 1. Example: slacks 0
      // and 3 give e = 3, d = 4 and 1, squares 16 and 1, sum 17.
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
      // Continuing the example: 4080218930.25 / 17 is 240012878.25, so the weights are 3840206052
      // and 240012878. Absent or unnumbered intervals get 0.
      weights[j] = v ? uint32_t(double(square(v)) * 4080218930.25 / double(sum)) : 0;
    }
  }
  criticalityWeights->count = n;
  // The probe is undone even after success: only the weights remain.
  w.undoTo(mark);
}

}  // namespace morvane::worker
