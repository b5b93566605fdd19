// The partial-order schedule of a cumulative function of pulses by capacity splitting
// (LNSDiscretePOSAlgorithm 1): a group of tasks that overloads its capacity, though some two of its
// tasks fit together, is split into two halves of half the capacity; every task shares its height
// between the halves, the half with more free capacity first; each half is resolved again, until
// every group either fits or has no two tasks that fit together, and is then chained. Capacities
// halve, so splitting ends (a group of capacity 1 is always chained). Every arc holds in the
// solution. `buildCumulPos` (cumul_flow_builder.cpp) chooses the method and packs the part.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/worker.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"

namespace morvane::worker {

namespace {

void pushGroup(CumulPosState& state, CumulPosGroup* group) {
  if (state.groupCount == state.groupCapacity) {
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

void CumulPosState::init(CumulPosState& state, PosPacker* packer, Resource* resource,
                         const Solution* solution) {
  state.resource = resource;
  state.packer = packer;
  state.weakerPos = packer->weakerPos_;
  state.groups = nullptr;
  state.groupCount = state.groupCapacity = 0;
  uint32_t n = 0;
  state.tasks = collectPosTasks(resource, solution, n);
  n = uint32_t(std::remove_if(state.tasks, state.tasks + n, [](const PosTask& t) { return t.height == 0; }) - state.tasks);
  auto* ends = static_cast<int32_t*>(thisWorker().temporaryAllocator_.allocate(sizeof(int32_t) * uint64_t(n)));
  for (uint32_t i = 0; i < n; ++i) ends[i] = state.tasks[i].end;
  state.taskCount = n;
  std::sort(state.tasks, state.tasks + n, [](const PosTask& a, const PosTask& b) {
    return a.start != b.start ? a.start < b.start : a.index < b.index;
  });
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
  if (capacity < h1 + h2) {
    // No two tasks fit together: they run one after the other in list order.
    for (uint32_t q = 1; q < count; ++q) {
      if (state.weakerPos && !(tasks[q].index & kStartsAtEnd)) continue;
      const PosTask& p = tasks[q - 1];
      state.packer->addArc(PosArc{p.start, p.interval(), tasks[q].start, tasks[q].interval(), 0, 0,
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

namespace {

// One half of a group being split.
struct PosCumulHalf {
  int32_t capacity;
  int64_t free;
  PosTask* tasks;
  uint32_t count;
  // Min-heap by end of {end, share} of the tasks still running.
  std::pair<int32_t, int64_t>* heap;
  uint32_t heapCount;

  void release(int32_t time) {
    auto later = [](const std::pair<int32_t, int64_t>& a, const std::pair<int32_t, int64_t>& b) {
      return a.first > b.first;
    };
    while (heapCount && heap[0].first <= time) {
      free += heap[0].second;
      std::pop_heap(heap, heap + heapCount--, later);
    }
  }
  void add(const PosTask& t, int64_t share) {
    auto later = [](const std::pair<int32_t, int64_t>& a, const std::pair<int32_t, int64_t>& b) {
      return a.first > b.first;
    };
    tasks[count++] = PosTask{t.index, t.start, t.end, int32_t(share)};
    heap[heapCount++] = {t.end, share};
    std::push_heap(heap, heap + heapCount, later);
    free -= share;
  }
};

}  // namespace

void appendCumulSplittingArcs(PosPacker* packer, Resource* r, const Solution* solution) {
  TemporaryAllocator& temporary = thisWorker().temporaryAllocator_;
  CumulPosState state;
  CumulPosState::init(state, packer, r, solution);
  while (CumulPosGroup* group = state.popGroup()) {
    const uint32_t n = group->count;
    const int32_t c = group->capacity;
    PosCumulHalf halves[2];
    for (PosCumulHalf& half : halves) {
      half.free = 0;
      half.count = half.heapCount = 0;
      half.tasks = static_cast<PosTask*>(temporary.allocate(sizeof(PosTask) * uint64_t(n)));
      half.heap = static_cast<std::pair<int32_t, int64_t>*>(temporary.allocate(sizeof(std::pair<int32_t, int64_t>) * uint64_t(n)));
    }
    PosCumulHalf& left = halves[0];
    PosCumulHalf& right = halves[1];
    left.capacity = c / 2;
    right.capacity = c - c / 2;
    left.free = left.capacity;
    right.free = right.capacity;
    for (uint32_t i = 0; i < n; ++i) {
      const PosTask& t = group->tasks()[i];
      left.release(t.start);
      right.release(t.start);
      const int64_t h = t.height;
      // A consistent solution never leaves the halves short; should it, no share goes negative.
      int64_t leftShare;
      int64_t rightShare;
      if (left.free > right.free) {
        leftShare = std::clamp<int64_t>(left.free, 0, h);
        rightShare = h - leftShare;
      } else {
        rightShare = std::clamp<int64_t>(right.free, 0, h);
        leftShare = h - rightShare;
      }
      if (leftShare > 0) left.add(t, leftShare);
      if (rightShare > 0) right.add(t, rightShare);
    }
    CumulPosState::resolveOverload(state, left.capacity, left.tasks, left.count);
    CumulPosState::resolveOverload(state, right.capacity, right.tasks, right.count);
  }
}

}  // namespace morvane::worker
