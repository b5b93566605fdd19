#include "propagators/interval/precedence_graph.h"

#include <cstring>

#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/interval/precedence.h"

namespace morvane::worker {

namespace {

// A depth-first step: the interval and the offset of its next record to look at.
struct PrecedenceGraphFrame {
  VarRef node;
  uint32_t nextRecord;
};

int32_t pointMin(const IntervalVar* v, bool atStart) { return atStart ? v->startMin : v->endMin; }
int32_t pointMax(const IntervalVar* v, bool atStart) { return atStart ? v->startMax : v->endMax; }

// y.q min >= x.p min + delay, as the precedence callback pushes it; false when y empties. The sum
// fits 32 bits: present bounds lie within ±715827882 and posted delays within ±1431655765.
bool raisePointMin(const IntervalVar* x, bool xStart, IntervalVar* y, bool yStart, int32_t delay) {
  const int32_t v = pointMin(x, xStart) + delay;
  if (pointMin(y, yStart) >= v) return true;
  if (pointMax(y, yStart) < v) return false;
  if (yStart) {
    y->assignStartMin(v);
  } else {
    y->assignEndMin(v);
  }
  return true;
}

// x.p max <= y.q max - delay; false when x empties.
bool lowerPointMax(IntervalVar* x, bool xStart, const IntervalVar* y, bool yStart, int32_t delay) {
  const int32_t v = pointMax(y, yStart) - delay;
  if (v >= pointMax(x, xStart)) return true;
  if (v < pointMin(x, xStart)) return false;
  if (xStart) {
    x->assignStartMax(v);
  } else {
    x->assignEndMax(v);
  }
  return true;
}

// The edge a record of `own` states towards another present interval, or null: `points` and
// `delay` describe own.p + delay <= other.q (see `precedenceEdgePoints`).
IntervalVar* edgeOf(const Worker& w, const IntervalVar* own, const VarCallback* record, int& points,
                    int32_t& delay) {
  if (!record->function) return nullptr;
  points = precedenceEdgePoints(record->function);
  if (points < 0) return nullptr;
  const auto* r = reinterpret_cast<const PrecedenceCallbackData*>(record);
  IntervalVar* other = w.intervalVarAt(r->other);
  if (other == own || !other->isPresent()) return nullptr;
  delay = r->delay;
  return other;
}

// The two pushes of an edge own.p + delay <= other.q.
bool raiseSuccessorMin(IntervalVar* own, IntervalVar* other, int points, int32_t delay) {
  return raisePointMin(own, points & 2, other, points & 1, delay);
}
bool lowerOwnMax(IntervalVar* own, IntervalVar* other, int points, int32_t delay) {
  return lowerPointMax(own, points & 2, other, points & 1, delay);
}

// Calls Push(own, other, points, delay) for every edge of `own`; false as soon as one fails.
template <bool (*Push)(IntervalVar*, IntervalVar*, int, int32_t)>
bool pushEdges(const Worker& w, IntervalVar* own) {
  for (uint32_t off = own->header.firstCallback; off != kNoCallback;) {
    const auto* record = w.callbackAllocator_.at<VarCallback>(off);
    off = record->next;
    int points;
    int32_t delay;
    IntervalVar* other = edgeOf(w, own, record, points, delay);
    if (other && !Push(own, other, points, delay)) return false;
  }
  return true;
}

}  // namespace

int propagatePrecedenceGraph() {
  Worker& w = thisWorker();
  const uint32_t n = w.intervalVars_.size;
  if (n == 0) return 0;
  TemporaryScope scope(w.temporaryAllocator_);
  auto* order = static_cast<VarRef*>(w.temporaryAllocator_.allocate(uint64_t(n) * sizeof(VarRef)));
  auto* stack = static_cast<PrecedenceGraphFrame*>(
      w.temporaryAllocator_.allocate(uint64_t(n) * sizeof(PrecedenceGraphFrame)));
  auto* seen = static_cast<uint8_t*>(w.temporaryAllocator_.allocate(n));
  std::memset(seen, 0, n);

  // Depth-first postorder over present intervals; every interval enters the stack once, so
  // neither array outgrows n. Reversed, the postorder is topological when the graph is acyclic.
  uint32_t nbOrdered = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const VarRef root = w.intervalVars_[i];
    if (root == kNoVar || seen[i] || !w.intervalVarAt(root)->isPresent()) continue;
    seen[i] = 1;
    uint32_t depth = 0;
    stack[depth++] = {root, w.intervalVarAt(root)->header.firstCallback};
    while (depth != 0) {
      PrecedenceGraphFrame& f = stack[depth - 1];
      if (f.nextRecord == kNoCallback) {
        order[nbOrdered++] = f.node;
        --depth;
        continue;
      }
      const auto* record = w.callbackAllocator_.at<VarCallback>(f.nextRecord);
      f.nextRecord = record->next;
      int points;
      int32_t delay;
      const IntervalVar* other = edgeOf(w, w.intervalVarAt(f.node), record, points, delay);
      if (!other || seen[other->header.index]) continue;
      seen[other->header.index] = 1;
      stack[depth++] = {w.refOf(other), other->header.firstCallback};
    }
  }

  // Earliest points, predecessors first; then latest points, successors first.
  for (uint32_t k = nbOrdered; k-- > 0;) {
    if (!pushEdges<raiseSuccessorMin>(w, w.intervalVarAt(order[k]))) return 1;
  }
  for (uint32_t k = 0; k < nbOrdered; ++k) {
    if (!pushEdges<lowerOwnMax>(w, w.intervalVarAt(order[k]))) return 1;
  }
  return 0;
}

}  // namespace morvane::worker
