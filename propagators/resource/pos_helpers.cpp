/*
 * Builds precedence arcs between a resource's tasks or events from a solution's values, and posts
 * each arc onto interval bounds. postIntervalArc, PosEvent::postBefore and the arc callbacks turn
 * an arc into a precedence between two intervals, or into a bound on one interval against a
 * constant time. The collecting side reads starts, ends and heights from a Solution. Cumulative
 * tasks are sorted by start, then either chained when no two fit under the capacity or kept as a
 * group. Reservoir events are sorted by time, then linked by chain or by matching productions
 * against room and consumptions against stock. Every scratch array comes from the worker's
 * temporary allocator and is not released here.
 */
#include "propagators/resource/pos_helpers.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/resource/reservoir.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {

namespace {

int32_t pointMax(const IntervalVar* v, uint8_t point) { return point == kPosStart ? v->startMax : v->endMax; }
int32_t pointMin(const IntervalVar* v, uint8_t point) { return point == kPosStart ? v->startMin : v->endMin; }

// x.point + delay <= y.point by a precedence, unless it holds already; both queued.
void postIntervalArc(IntervalVar* x, uint8_t xPoint, IntervalVar* y, uint8_t yPoint, int32_t delay) {
  // The sum is taken in 64 bits so max plus delay cannot overflow. An arc the current bounds
  // already imply posts nothing, e.g. a point max of 4 with delay 3 against a point min of 8.
  if (int64_t(pointMax(x, xPoint)) + delay <= int64_t(pointMin(y, yPoint))) return;
  // Each point is passed as a flag that is true for a start point and false for an end point.
  postPrecedence(x, xPoint == kPosStart, true, false, y, yPoint == kPosStart, true, delay);
  x->saveAndEnqueue();
  y->saveAndEnqueue();
}

// An optional interval that cannot comply becomes absent; a present one fails.
bool absentOrFail(IntervalVar* v) {
  // A present interval returns false so the caller reports failure; an optional one is made
  // absent, and the arc then counts as met.
  if (v->isPresent()) return false;
  v->assignAbsent();
  v->countChange(kReasonChecked);
  return true;
}

void pushGroup(CumulPosState& state, CumulPosGroup* group) {
  if (state.groupCount == state.groupCapacity) {
    // Capacity doubles from a floor of 4: the first push allocates 4, the 5th grows to 8, the 9th
    // to 16. Old arrays stay in temporary memory until its mark is released.
    const uint32_t grown = state.groupCapacity < 4 ? 4 : state.groupCapacity * 2;
    auto* fresh = static_cast<CumulPosGroup**>(
        thisWorker().temporaryAllocator_.allocate(sizeof(CumulPosGroup*) * uint64_t(grown)));
    if (state.groupCount) std::memcpy(fresh, state.groups, sizeof(CumulPosGroup*) * state.groupCount);
    state.groups = fresh;
    state.groupCapacity = grown;
  }
  state.groups[state.groupCount++] = group;
}

}  // namespace

bool postTransitionArc(void* resource, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                       uint8_t targetPoint) {
  const auto* r = static_cast<const Resource*>(resource);
  assert((source->isInterval & 1) && (target->isInterval & 1));
  int32_t delay = 0;
  // Without a transition matrix the arc has no delay. With one, the delay is after() for the
  // source's type then the target's type, both read from the events' data fields.
  if (r->transitions_) {
    assert(source->data >= 0 && source->data < r->transitions_->types);
    assert(target->data >= 0 && target->data < r->transitions_->types);
    delay = r->transitions_->after(source->data, target->data);
  }
  postIntervalArc(intervalVarByIndex(uint32_t(source->id)), sourcePoint,
                  intervalVarByIndex(uint32_t(target->id)), targetPoint, delay);
  return true;
}

bool postTransitionArcPacked(void* resource, PosEvent* source, const uint32_t* arcWord, PosEvent* target) {
  return postTransitionArc(resource, source, posArcSourcePoint(*arcWord), target, posArcTargetPoint(*arcWord));
}

// An event is either an interval, addressed by its id, or a constant time carried in its id field.
// Two intervals get a zero-delay precedence. An interval against a constant gets a direct bound
// change. Two constants need nothing and succeed.
bool PosEvent::postBefore(PosEvent* source, uint8_t sourcePoint, PosEvent* target, uint8_t targetPoint) {
  const bool sourceInterval = source->isInterval & 1;
  const bool targetInterval = target->isInterval & 1;
  if (sourceInterval && targetInterval) {
    postIntervalArc(intervalVarByIndex(uint32_t(source->id)), sourcePoint,
                    intervalVarByIndex(uint32_t(target->id)), targetPoint, 0);
    return true;
  }
  if (sourceInterval) {
    // x.point <= f: lower the point's maximum to f.
    IntervalVar* x = intervalVarByIndex(uint32_t(source->id));
    const int32_t f = target->id;
    // Nothing to do when the interval is absent or the bound already holds, e.g. f 10 against a
    // point max of 8.
    if (x->isAbsent() || f >= pointMax(x, sourcePoint)) return true;
    // An f below the point's minimum leaves no value, e.g. startMin 5 with f 3.
    if (f < pointMin(x, sourcePoint)) return absentOrFail(x);
    if (sourcePoint == kPosStart) {
      x->assignStartMax(f);
    } else {
      x->assignEndMax(f);
    }
    x->countChange(kReasonChecked);
    return true;
  }
  if (targetInterval) {
    // e <= y.point: raise the point's minimum to e.
    IntervalVar* y = intervalVarByIndex(uint32_t(target->id));
    const int32_t e = source->id;
    // Nothing to do when the interval is absent or e is already at or below the point's minimum.
    if (y->isAbsent() || e <= pointMin(y, targetPoint)) return true;
    if (e > pointMax(y, targetPoint)) return absentOrFail(y);
    if (targetPoint == kPosStart) {
      y->assignStartMin(e);
    } else {
      y->assignEndMin(e);
    }
    y->countChange(kReasonChecked);
    return true;
  }
  return true;
}

bool postEventArc(void* /*resource*/, PosEvent* source, uint8_t sourcePoint, PosEvent* target,
                  uint8_t targetPoint) {
  return PosEvent::postBefore(source, sourcePoint, target, targetPoint);
}

bool postEventArcPacked(void* /*resource*/, PosEvent* source, const uint32_t* arcWord, PosEvent* target) {
  return PosEvent::postBefore(source, posArcSourcePoint(*arcWord), target, posArcTargetPoint(*arcWord));
}

// Tasks are refreshed first when the start-min order is dirty. The array has room for every live
// task, and count says how many were kept. A task whose solution end is before its start is
// dropped.
PosTask* collectPosTasks(Resource* resource, const Solution* solution, uint32_t& count) {
  Worker& w = thisWorker();
  if (resource->dirty_ & DirtyStartMinRefresh) resource->refreshTasks();
  const uint32_t live = resource->liveCounts_[Resource::ByStartMin];
  auto* tasks = static_cast<PosTask*>(w.temporaryAllocator_.allocate(sizeof(PosTask) * uint64_t(live)));
  count = 0;
  for (uint32_t p = 0; p < live; ++p) {
    const ResourceTask& t = resource->tasksByStartMin_[p];
    const uint32_t index = w.intervalVarAt(t.intervalWord)->header.index;
    // An interval the solution does not number has no value there.
    if (index >= solution->nbIntervalVars()) continue;
    const int32_t s = solution->intervalStart(index);
    const int32_t e = solution->intervalEnd(index);
    if (e >= s) tasks[count++] = PosTask{index, s, e, t.heightOrType};
  }
  return tasks;
}

void CumulPosState::init(CumulPosState& state, PosRelinker* relinker, Resource* resource,
                         const Solution* solution) {
  state.resource = resource;
  state.relinker = relinker;
  state.weakerPos = relinker->weakerPos_;
  state.groups = nullptr;
  state.groupCount = state.groupCapacity = 0;
  uint32_t n = 0;
  state.tasks = collectPosTasks(resource, solution, n);
  // Zero-height tasks are removed first, so they take no part in the height sums, the flags or the
  // arcs below.
  n = uint32_t(std::remove_if(state.tasks, state.tasks + n, [](const PosTask& t) { return t.height == 0; }) - state.tasks);
  auto* ends = static_cast<int32_t*>(thisWorker().temporaryAllocator_.allocate(sizeof(int32_t) * uint64_t(n)));
  for (uint32_t i = 0; i < n; ++i) ends[i] = state.tasks[i].end;
  state.taskCount = n;
  std::sort(state.tasks, state.tasks + n, [](const PosTask& a, const PosTask& b) {
    return a.start != b.start ? a.start < b.start : a.index < b.index;
  });
  // Tasks go by increasing start, so k never moves back. A task whose start equals any kept task's
  // end gets kStartsAtEnd, even its own end when it has zero length. The flag is set after the
  // sort, so ties were broken on the plain index. Example: ends {3,5,9} and starts {0,3,4} flag
  // only the task starting at 3.
  if (n >= 2) {
    std::sort(ends, ends + n);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
      while (k < n && ends[k] < state.tasks[i].start) ++k;
      if (k < n && ends[k] == state.tasks[i].start) state.tasks[i].index |= kStartsAtEnd;
    }
  }
  resolveOverload(state, resource->capacity_, state.tasks, n);
}

void CumulPosState::resolveOverload(CumulPosState& state, int32_t capacity, const PosTask* tasks,
                                    uint32_t count) {
  if (count <= 1) return;
  int64_t sum = 0;
  // h1 and h2 end as the two smallest heights; with count at least 2 both are real heights.
  int64_t h1 = INT64_MAX;
  int64_t h2 = INT64_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t h = tasks[i].height;
    sum += h;
    if (h < h1) {
      h2 = h1;
      h1 = h;
    } else if (h < h2) {
      h2 = h;
    }
  }
  if (capacity >= sum) return;
  // Example with capacity 5: heights {3,4,4} give a smallest pair of 7 > 5, so the tasks are
  // chained; heights {2,3,4} give 2 + 3 = 5, so a group is stored instead.
  if (capacity < h1 + h2) {
    // No two tasks fit together: they run one after the other in list order.
    for (uint32_t q = 1; q < count; ++q) {
      // In weakerPos mode, only the arcs into tasks flagged kStartsAtEnd are added.
      if (state.weakerPos && !(tasks[q].index & kStartsAtEnd)) continue;
      const PosTask& p = tasks[q - 1];
      // Zero-delay arc from the end of the previous task in start order to the start of this one.
      state.relinker->addArc(PosArc{p.start, p.interval(), tasks[q].start, tasks[q].interval(), 0, 0,
                                    kPosEnd, kPosStart});
    }
    return;
  }
  auto* group = static_cast<CumulPosGroup*>(
      thisWorker().temporaryAllocator_.allocate(sizeof(CumulPosGroup) + sizeof(PosTask) * uint64_t(count)));
  group->count = count;
  group->capacity = capacity;
  std::memcpy(group->tasks(), tasks, sizeof(PosTask) * count);
  pushGroup(state, group);
}

// Events are appended after the state's current count, and the array grows to liveCount_ entries
// when smaller. Each item for which opening() holds gives at most one event, with the time and
// height it has in the solution.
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
    // For a constant time, the interval field carries the time itself.
    ReservoirEvent e{s.time, s.timeKind, uint32_t(s.time), s.height};
    if (s.timeKind != StepAtConstant) {
      const uint32_t index = w.intervalVarAt(VarRef(s.time))->header.index;
      // An interval the solution does not number (an auxiliary copy) has no value there.
      if (index >= solution->nbIntervalVars()) continue;
      const int32_t start = solution->intervalStart(index);
      const int32_t end = solution->intervalEnd(index);
      // A solution end before its start gives no time, so the item is skipped.
      if (end < start) continue;
      e.time = s.timeKind == StepAtEnd ? end : start;
      e.interval = index;
    }
    if (s.heightKind != HeightConstant) {
      const uint32_t index = w.intVarAt(VarRef(s.height))->header.index;
      if (index >= solution->nbIntVars()) continue;
      const int32_t value = solution->intValue(index);
      // A height value of kInt32Max is skipped, as is a variable the solution does not number.
      if (value == kInt32Max) continue;
      e.height = s.heightKind == HeightNegated ? -value : value;
    }
    // Zero heights are dropped, so every kept event is either a production (> 0) or a consumption
    // (< 0).
    if (e.height != 0) state.events[state.count++] = e;
  }
  shuffleAndSortEvents(state.relinker->random_, state.events, state.count);
}

void shuffleAndSortEvents(Random& random, ReservoirEvent* events, uint32_t count) {
  if (count < 2) return;
  // Each position is swapped with a uniformly drawn one, so the sort starts from a random order
  // and events the comparator ties can come out in varying order.
  for (uint32_t i = 0; i < count; ++i) std::swap(events[i], events[random.uniformInt(count)]);
  std::sort(events, events + count, posEventTimeLess);
}

namespace {

// The arc q -> p, unless it starts at a constant time and ends at one, or starts at the smallest time.
void appendEventArc(PosRelinker* relinker, const ReservoirEvent& q, const ReservoirEvent& p) {
  const bool qConstant = q.kind == EventAtConstant;
  const bool pConstant = p.kind == EventAtConstant;
  // The initial entry of the matching is a constant at kTimeMin, so arcs from it are never added.
  if (qConstant && (pConstant || q.time == kTimeMin)) return;
  relinker->addArc(PosArc{q.time, qConstant ? kPosConstantNode : q.interval, p.time,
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

// Productions in time order are chained to each other, and so are consumptions. Each event gets
// one arc from the previous event of the same sign.
void appendReservoirChainArcs(PosRelinker* relinker, const ReservoirEvent* events, uint32_t count) {
  const ReservoirEvent* lastProduction = nullptr;
  const ReservoirEvent* lastConsumption = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const ReservoirEvent*& last = events[i].height > 0 ? lastProduction : lastConsumption;
    if (last) appendEventArc(relinker, *last, events[i]);
    last = &events[i];
  }
}

// Greedy matching in time order. room holds what consumptions free for productions, plus the
// initial slack levelMax - levelMin. stock holds what productions offer to consumptions, plus
// -levelMin when levelMin < 0. Example with levels [0,10] and events +4 at 1, -3 at 2, +8 at 3: +4
// takes 4 of the initial room. -3 takes 3 of +4's stock (arc). +8 takes the remaining 6 of initial
// room, then 2 of -3's room (arc).
void appendReservoirMatchingArcs(PosRelinker* relinker, const ReservoirEvent* events, uint32_t count,
                                 int32_t levelMin, int32_t levelMax) {
  TemporaryAllocator& temporary = thisWorker().temporaryAllocator_;
  // count + 1 entries: one per event plus the initial entry.
  MatchList room{static_cast<MatchEntry*>(temporary.allocate(sizeof(MatchEntry) * (uint64_t(count) + 1)))};
  MatchList stock{static_cast<MatchEntry*>(temporary.allocate(sizeof(MatchEntry) * (uint64_t(count) + 1)))};
  const ReservoirEvent initial{kTimeMin, EventAtConstant, uint32_t(kTimeMin), 0};
  if (levelMax != levelMin) room.entries[room.count++] = {kInitialEntry, int64_t(levelMax) - levelMin};
  if (levelMin < 0) stock.entries[stock.count++] = {kInitialEntry, -int64_t(levelMin)};
  auto eventOf = [&](uint32_t e) -> const ReservoirEvent& { return e == kInitialEntry ? initial : events[e]; };

  // All events of one time enter the lists before any of them draws, so an event can draw on
  // another event at the same time.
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
      // Need still left when the list runs out is dropped, with no arc.
      for (; k < list.count && need > 0; ++k) {
        MatchEntry& entry = list.entries[k];
        if (entry.remaining == 0) continue;
        const int64_t take = need < entry.remaining ? need : entry.remaining;
        entry.remaining -= take;
        need -= take;
        used = k;
        appendEventArc(relinker, eventOf(entry.event), p);
      }
      // used is the last entry drawn from. Entries are emptied one after another, so every entry
      // before the new cursor holds nothing.
      if (used < list.count) list.cursor = list.entries[used].remaining == 0 ? used + 1 : used;
    }
    first = last;
  }
}

}  // namespace morvane::worker
