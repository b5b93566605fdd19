#pragma once
// The imposer: the walk state with which `PartialOrderSchedule::impose` (search/pos/schedule.h)
// posts a schedule on the engine after a neighbourhood has relaxed some intervals. Every arc
// between kept nodes is posted through its part's direct-arc callback; an arc that ends in a
// relaxed interval is relinked: replaced by arcs from its source to the first kept nodes reached
// through relaxed intervals, so the kept intervals keep their transitive order. A relinked arc
// carries the source's point from the first arc and the target's point from the last one.
//
// An interval is relaxed while its relaxed mark is set: bit 0 of its word in the worker's
// `intervalCallbackPages_` (the engine's callback slots keep their two low bits through every page
// change). The neighbourhoods set the marks, imposing reads them, and the neighbourhood
// application clears them before anything else runs: callback compaction rewrites the slots
// without their mark bits, so no mark may be live across it. A constant node is never relaxed.
//
// The walk's marks live in the part's nodes (startReached, endReached) and are cleared through the
// visited list after each source node, so a part carries no mark between impositions. The stack
// and the visited list live in temporary memory for one imposition only; the hints remember the
// largest capacities reached so that later impositions allocate once.
#include <cstdint>

#include "params/parameters.h"
#include "search/pos/schedule.h"

namespace morvane::worker {

// The relaxed mark in an interval's callback slot.
inline constexpr uint32_t kRelaxedMark = 1;

// The relaxed mark of interval `index` of the calling thread's worker.
void setRelaxed(uint32_t index);
void clearRelaxed(uint32_t index);
bool isRelaxed(uint32_t index);
// Whether any interval of the calling thread's worker carries the relaxed mark.
bool anyRelaxedMark();

struct PosNodeStack {
  uint32_t capacity = 0;
  uint32_t count = 0;
  uint32_t* entries = nullptr;
};

struct PosImposer {
  explicit PosImposer(const WorkerParameters& params) : dontRelink_(params.lnsDontRelinkPOS) {}

  // Gives both arrays at least their hinted capacity in temporary memory, keeping their entries.
  void reserve();
  // Imposes one part; false when a callback failed (the rest of the part is still processed).
  [[nodiscard]] bool imposePart(PosPart* part);
  // Relinks the arc word `w` of source node `n`, whose target is a relaxed interval.
  [[nodiscard]] bool addArcs(PosPart* part, PosEvent* n, const uint32_t* w);
  // Clears both marks of every visited node and empties the list.
  void clearMarks(PosPart* part);
  // Keeps the capacities reached as the hints and forgets both arrays.
  void reset();
  // An interval node whose interval carries the relaxed mark.
  static bool isRelaxed(const PosEvent* node);

  PosNodeStack stack_;
  PosNodeStack visited_;
  uint32_t stackHint_ = 64;
  uint32_t visitedHint_ = 64;
  bool dontRelink_;
};

}  // namespace morvane::worker
