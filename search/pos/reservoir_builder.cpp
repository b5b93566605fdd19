// The partial-order schedule of a reservoir: arcs between the events of its steps (interval
// starts, interval ends and constant times) in the order in which the solution builds the level
// up and draws it down. LNSReservoirPOSAlgorithm 0 matches every consumption with the productions
// (or the initial stock) that supply it and every production with the consumptions (or the
// initial room) that make room for it; 1 keeps two chains, the productions in time order and the
// consumptions in time order. Events of equal time come in an order drawn from the packer's
// generator.
#include <algorithm>
#include <utility>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/resource/reservoir.h"
#include "search/pos/builders.h"

namespace morvane::worker {

void ReservoirPosState::collectEvents(ReservoirPosState& state) {
  Worker& w = thisWorker();
  const Reservoir* r = state.reservoir;
  const Solution* solution = state.solution;
  if (state.capacity < r->liveCount_) {
    auto* fresh = static_cast<ReservoirEvent*>(
        w.temporaryAllocator_.allocate(sizeof(ReservoirEvent) * uint64_t(r->liveCount_)));
    if (state.count) std::memcpy(fresh, state.events, sizeof(ReservoirEvent) * state.count);
    state.events = fresh;
    state.capacity = r->liveCount_;
  }
  for (uint32_t i = 0; i < r->liveCount_; ++i) {
    const ReservoirStep& s = r->steps_[i];
    if (!s.opening()) continue;
    ReservoirEvent e{s.time, s.timeKind, uint32_t(s.time), s.height};
    if (s.timeKind != StepAtConstant) {
      const uint32_t index = w.intervalVarAt(VarRef(s.time))->header.index;
      // An interval the solution does not number (an auxiliary copy) has no value there.
      if (index >= solution->nbIntervalVars()) continue;
      if (!solution->isIntervalPresent(index)) continue;
      e.time = s.timeKind == StepAtEnd ? solution->intervalEnd(index) : solution->intervalStart(index);
      e.interval = index;
    }
    if (s.heightKind != HeightConstant) {
      const uint32_t index = w.intVarAt(VarRef(s.height))->header.index;
      if (index >= solution->nbIntVars()) continue;
      const int32_t value = solution->intValue(index);
      if (value == kInt32Max) continue;
      e.height = s.heightKind == HeightNegated ? -value : value;
    }
    if (e.height != 0) state.events[state.count++] = e;
  }
  shuffleAndSortEvents(state.packer->random_, state.events, state.count);
}

void shuffleAndSortEvents(Random& random, ReservoirEvent* events, uint32_t count) {
  if (count < 2) return;
  random.shuffle(events, count);
  std::sort(events, events + count, posEventTimeLess);
}

namespace {

// The arc q -> p, unless it starts at a constant time and ends at one, or starts at the smallest time.
void appendEventArc(PosPacker* packer, const ReservoirEvent& q, const ReservoirEvent& p) {
  const bool qConstant = q.kind == EventAtConstant;
  const bool pConstant = p.kind == EventAtConstant;
  if (qConstant && (pConstant || q.time == kTimeMin)) return;
  packer->addArc(PosArc{q.time, qConstant ? kPosConstantNode : q.interval, p.time,
                          pConstant ? kPosConstantNode : p.interval, 0, 0,
                          q.kind == EventAtStart ? kPosStart : kPosEnd, p.kind == EventAtStart ? kPosStart : kPosEnd});
}

// A room or stock entry with what it still holds.
struct MatchEntry {
  uint32_t event;  // index into the events, or kInitialEntry
  int64_t remaining;
};
constexpr uint32_t kInitialEntry = 0xFFFFFFFF;

struct MatchList {
  MatchEntry* entries;
  uint32_t count = 0;
  uint32_t cursor = 0;
};

}  // namespace

void appendReservoirChainArcs(PosPacker* packer, const ReservoirEvent* events, uint32_t count) {
  const ReservoirEvent* lastProduction = nullptr;
  const ReservoirEvent* lastConsumption = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const ReservoirEvent*& last = events[i].height > 0 ? lastProduction : lastConsumption;
    if (last) appendEventArc(packer, *last, events[i]);
    last = &events[i];
  }
}

void appendReservoirMatchingArcs(PosPacker* packer, const ReservoirEvent* events, uint32_t count,
                                 int32_t levelMin, int32_t levelMax) {
  TemporaryAllocator& temporary = thisWorker().temporaryAllocator_;
  MatchList room{static_cast<MatchEntry*>(temporary.allocate(sizeof(MatchEntry) * (uint64_t(count) + 1)))};
  MatchList stock{static_cast<MatchEntry*>(temporary.allocate(sizeof(MatchEntry) * (uint64_t(count) + 1)))};
  const ReservoirEvent initial{kTimeMin, EventAtConstant, uint32_t(kTimeMin), 0};
  if (levelMax != levelMin) room.entries[room.count++] = {kInitialEntry, int64_t(levelMax) - levelMin};
  if (levelMin < 0) stock.entries[stock.count++] = {kInitialEntry, -int64_t(levelMin)};
  auto eventOf = [&](uint32_t e) -> const ReservoirEvent& { return e == kInitialEntry ? initial : events[e]; };

  for (uint32_t first = 0; first < count;) {
    uint32_t last = first;
    while (last < count && events[last].time == events[first].time) ++last;
    for (uint32_t i = first; i < last; ++i) {
      MatchList& list = events[i].height > 0 ? stock : room;
      list.entries[list.count++] = {i, events[i].height > 0 ? int64_t(events[i].height) : -int64_t(events[i].height)};
    }
    for (uint32_t i = first; i < last; ++i) {
      const ReservoirEvent& p = events[i];
      // A production needs room, a consumption needs stock.
      MatchList& list = p.height > 0 ? room : stock;
      int64_t need = p.height > 0 ? int64_t(p.height) : -int64_t(p.height);
      uint32_t k = list.cursor;
      uint32_t used = k;
      for (; k < list.count && need > 0; ++k) {
        MatchEntry& entry = list.entries[k];
        if (entry.remaining == 0) continue;
        const int64_t take = need < entry.remaining ? need : entry.remaining;
        entry.remaining -= take;
        need -= take;
        used = k;
        appendEventArc(packer, eventOf(entry.event), p);
      }
      if (used < list.count) list.cursor = list.entries[used].remaining == 0 ? used + 1 : used;
    }
    first = last;
  }
}

PosPart* buildReservoirPos(PosPacker* packer, void* reservoir, const Solution* solution) {
  Worker& w = thisWorker();
  auto* r = static_cast<Reservoir*>(reservoir);
  {
    TemporaryScope scope(w.temporaryAllocator_);
    ReservoirPosState state;
    state.packer = packer;
    state.reservoir = r;
    state.solution = solution;
    ReservoirPosState::collectEvents(state);
    if (w.params_.lnsReservoirPOSAlgorithm == 0) {
      appendReservoirMatchingArcs(packer, state.events, state.count, r->levelMin_, r->levelMax_);
    } else {
      appendReservoirChainArcs(packer, state.events, state.count);
    }
  }
  packer->sortArcs();
  return packer->packPart(r, postEventArcPacked, postEventArc);
}

}  // namespace morvane::worker
