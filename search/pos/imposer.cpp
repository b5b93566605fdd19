/*
 * Keeps a relaxed mark per interval in a bit of the worker's interval callback slots, and imposes
 * a packed part's arcs between unrelaxed nodes. An arc into a relaxed interval is replaced, unless
 * relinking is off, by arcs from the same source to each unrelaxed point reached through relaxed
 * intervals. The search uses two offset stacks in temporary memory; reset keeps their largest
 * capacities as hints, which reserve then allocates at once.
 */
#include "search/pos/imposer.h"

#include <cstring>

#include "engine/worker.h"

namespace morvane::worker {

namespace {

// Gives `s` room for `capacity` entries in temporary memory, keeping its entries.
void growStack(PosNodeStack& s, uint32_t capacity) {
  if (s.capacity >= capacity) return;
  auto* fresh = static_cast<uint32_t*>(thisWorker().temporaryAllocator_.allocate(4 * uint64_t(capacity)));
  if (s.count) std::memcpy(fresh, s.entries, 4 * uint64_t(s.count));
  s.entries = fresh;
  s.capacity = capacity;
}

void pushNode(PosNodeStack& s, uint32_t offset) {
  if (s.count == s.capacity) {
    const uint64_t grown = s.capacity < 4 ? 4 : uint64_t(s.capacity) * 2;
    // This cap keeps the byte size 4 × capacity within 32 bits.
    if (grown > UINT32_MAX / 4) throw mrv_bad_alloc(thisWorker().temporaryAllocator_.header.name);
    growStack(s, uint32_t(grown));
  }
  s.entries[s.count++] = offset;
}

}  // namespace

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

bool PosImposer::isRelaxed(const PosEvent* node) {
  // Only interval nodes carry a mark; constant-time nodes never count as relaxed.
  return (node->isInterval & 1) &&
         (thisWorker().intervalCallbackPages_[uint32_t(node->id)] & kRelaxedMark) != 0;
}

void PosImposer::reserve() {
  growStack(stack_, stackHint_);
  growStack(visited_, visitedHint_);
}

void PosImposer::reset() {
  if (stack_.capacity > stackHint_) stackHint_ = stack_.capacity;
  if (visited_.capacity > visitedHint_) visitedHint_ = visited_.capacity;
  // Only the capacities survive, as hints; both stacks start empty and unallocated.
  stack_ = PosNodeStack{};
  visited_ = PosNodeStack{};
}

void PosImposer::clearMarks(PosPart* part) {
  for (uint32_t k = 0; k < visited_.count; ++k) {
    PosEvent* node = part->nodeAt(visited_.entries[k]);
    node->startReached = 0;
    node->endReached = 0;
  }
  visited_.count = 0;
}

bool PosImposer::addArcs(PosPart* part, PosEvent* n, const uint32_t* w) {
  PosEvent* b = part->nodeAt(posArcTarget(*w));
  // Marks persist until clearMarks runs after the source node's last arc, so a relaxed region that
  // several arcs of one source reach is walked once.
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
      if (posArcTargetPoint(v) == kPosStart) {
        if (l->startReached) continue;
        l->startReached = l->endReached = 1;
      } else {
        if (l->endReached) continue;
        l->endReached = 1;
      }
      pushNode(visited_, posArcTarget(v));
      if (isRelaxed(l)) {
        pushNode(stack_, posArcTarget(v));
      } else if (!part->relinked(part->resource, n, sourcePoint, l, posArcTargetPoint(v))) {
        // Emptying the stack readies it for the next call, while visited keeps its entries so that
        // clearMarks still resets every mark.
        stack_.count = 0;
        return false;
      }
    }
  }
  return true;
}

bool PosImposer::imposePart(PosPart* part) {
  bool accepted = true;
  for (PosEvent* n = part->firstNode(); n != part->endNode(); n = PosPart::nextNode(n)) {
    if (isRelaxed(n)) continue;
    uint32_t* words = n->arcs();
    for (uint32_t k = 0; k < n->outCount; ++k) {
      PosEvent* t = part->nodeAt(posArcTarget(words[k]));
      if (!isRelaxed(t)) {
        // A failed post does not stop the loop: every remaining arc is still posted and the part
        // reports false.
        if (!part->direct(part->resource, n, &words[k], t)) accepted = false;
      } else if (!dontRelink_) {
        if (!addArcs(part, n, &words[k])) accepted = false;
      }
    }
    clearMarks(part);
  }
  return accepted;
}

}  // namespace morvane::worker
