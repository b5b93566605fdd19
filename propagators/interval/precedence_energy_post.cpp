// The posting rules of precedence energy: which tasks to keep and which variant to post for
// them (see precedence_energy.h).
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/interval/precedence_energy.h"

namespace morvane::worker {

PrecedenceEnergyPlan planPrecedenceEnergy(const int32_t* heights, uint32_t n, int32_t capacity, uint32_t* kept) {
  // A task of height <= 0 takes no capacity and runs beside any other: it bounds nothing, and
  // counted as exclusive or light it would make a bound that ignores it wrong.
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (heights[i] > 0) kept[count++] = i;
  }
  if (count < 2) return {PrecedenceEnergyShape::None, 0};
  const int64_t cap = capacity;
  // Exclusive from H on (2h > cap). With cap <= 0, H <= 1 and every task is exclusive.
  int64_t exclusiveFrom = cap / 2 + 1;
  int64_t sum = 0;
  uint32_t exclusive = 0;
  int64_t smallestExclusive = INT32_MAX;
  int64_t light = 0;
  int64_t tallestLight = 0;
  uint32_t tallestLightCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t h = heights[kept[i]];
    sum += h;
    if (h >= exclusiveFrom) {
      ++exclusive;
      if (h < smallestExclusive) smallestExclusive = h;
      continue;
    }
    light += h;
    if (h > tallestLight) {
      tallestLight = h;
      tallestLightCount = 1;
    } else if (h == tallestLight) {
      ++tallestLightCount;
    }
  }
  if (cap >= sum) return {PrecedenceEnergyShape::None, 0};
  // The one tallest light task fits beside no exclusive task: it counts as exclusive.
  if (tallestLightCount == 1 && exclusive >= 1 && smallestExclusive + tallestLight > cap) {
    exclusiveFrom = tallestLight;
    ++exclusive;
    smallestExclusive = tallestLight;
    light -= tallestLight;
  }
  // Light tasks that all fit beside any exclusive one add nothing to the exclusive chain.
  if (exclusive >= 2 && light > 0 && smallestExclusive + light <= cap) {
    uint32_t i = 0;
    while (i < count) {
      if (heights[kept[i]] < exclusiveFrom) {
        kept[i] = kept[--count];
      } else {
        ++i;
      }
    }
  }
  if (count == exclusive) return {PrecedenceEnergyShape::Disjunctive, count};
  if (count == 3) {
    const int64_t h0 = heights[kept[0]], h1 = heights[kept[1]], h2 = heights[kept[2]];
    if (h0 + h1 > cap || h0 + h2 > cap || h1 + h2 > cap) {
      // The tallest first (the first of equal heights), then the other two in list order.
      uint32_t f = 0;
      if (h1 > h0) f = 1;
      if (h2 > (f == 0 ? h0 : h1)) f = 2;
      const uint32_t tallest = kept[f];
      for (uint32_t i = f; i > 0; --i) kept[i] = kept[i - 1];
      kept[0] = tallest;
      return {PrecedenceEnergyShape::TripleConflict, 3};
    }
    return {PrecedenceEnergyShape::Triple, 3};
  }
  return {PrecedenceEnergyShape::General, count};
}

namespace {

constexpr CallbackFn kDisjunctiveInline[2][4] = {
    {PrecedenceEnergyAfter::propagateDisjunctive2, PrecedenceEnergyAfter::propagateDisjunctive3,
     PrecedenceEnergyAfter::propagateDisjunctive4, PrecedenceEnergyAfter::propagateDisjunctive5},
    {PrecedenceEnergyBefore::propagateDisjunctive2, PrecedenceEnergyBefore::propagateDisjunctive3,
     PrecedenceEnergyBefore::propagateDisjunctive4, PrecedenceEnergyBefore::propagateDisjunctive5}};

void attachInline(IntervalVar* task, CallbackFn fn, VarRef target, const VarRef* others, uint32_t slots) {
  PrecedenceEnergyData d{};
  d.function = fn;
  d.next = kNoCallback;
  d.target = target;
  for (uint32_t i = 0; i < slots; ++i) d.tasks[i] = others[i];
  task->addCallback(&d, precedenceEnergyRecordSize(slots));
}

}  // namespace

void postPrecedenceEnergy(bool before, IntervalVar* target, IntervalVar* const* tasks, uint32_t n,
                          const int32_t* heights, int32_t capacity) {
  WorkerCore& w = thisCore();
  TemporaryScope scope(w.temporaryAllocator_);
  auto* kept = static_cast<uint32_t*>(w.temporaryAllocator_.allocate(sizeof(uint32_t) * (uint64_t(n) + 1)));
  const PrecedenceEnergyPlan plan = planPrecedenceEnergy(heights, n, capacity, kept);
  const uint32_t k = plan.count;
  const VarRef targetRef = w.refOf(target);
  auto refAt = [&](uint32_t i) { return w.refOf(tasks[kept[i]]); };
  switch (plan.shape) {
    case PrecedenceEnergyShape::None:
      return;
    case PrecedenceEnergyShape::Disjunctive:
      if (k <= kMaxInlineEnergyTasks) {
        const CallbackFn fn = kDisjunctiveInline[before][k - 2];
        for (uint32_t p = 0; p < k; ++p) {
          // The others: the list with the last task moved into p's place.
          VarRef others[kMaxInlineEnergyTasks - 1];
          for (uint32_t i = 0; i + 1 < k; ++i) others[i] = refAt(i == p ? k - 1 : i);
          attachInline(tasks[kept[p]], fn, targetRef, others, k - 1);
        }
        return;
      } else {
        const uint32_t offset = w.constraintAllocator_.allocate(sizeof(DisjunctiveTaskArray) + uint64_t(k) * 4);
        auto* a = w.constraintAllocator_.at<DisjunctiveTaskArray>(offset);
        a->count = k;
        a->target = targetRef;
        for (uint32_t i = 0; i < k; ++i) a->tasks()[i] = refAt(i);
        const PrecedenceEnergyArrayData d{
            before ? PrecedenceEnergyBefore::propagateDisjunctive : PrecedenceEnergyAfter::propagateDisjunctive,
            kNoCallback, a};
        for (uint32_t i = 0; i < k; ++i) tasks[kept[i]]->addCallback(&d, sizeof d);
        return;
      }
    case PrecedenceEnergyShape::Triple: {
      const CallbackFn fn = before ? PrecedenceEnergyBefore::propagateTriple : PrecedenceEnergyAfter::propagateTriple;
      const VarRef others[3][2] = {{refAt(1), refAt(2)}, {refAt(0), refAt(2)}, {refAt(0), refAt(1)}};
      for (uint32_t p = 0; p < 3; ++p) attachInline(tasks[kept[p]], fn, targetRef, others[p], 2);
      return;
    }
    case PrecedenceEnergyShape::TripleConflict: {
      const CallbackFn fn =
          before ? PrecedenceEnergyBefore::propagateTripleConflict : PrecedenceEnergyAfter::propagateTripleConflict;
      const VarRef all[3] = {refAt(0), refAt(1), refAt(2)};
      for (uint32_t p = 0; p < 3; ++p) attachInline(tasks[kept[p]], fn, targetRef, all, 3);
      return;
    }
    case PrecedenceEnergyShape::General: {
      const uint32_t offset =
          w.constraintAllocator_.allocate(sizeof(PrecedenceEnergyArray) + uint64_t(k) * sizeof(PrecedenceEnergyTask));
      auto* a = w.constraintAllocator_.at<PrecedenceEnergyArray>(offset);
      a->count = k;
      a->target = targetRef;
      a->capacity = capacity;
      for (uint32_t i = 0; i < k; ++i) a->tasks()[i] = {refAt(i), heights[kept[i]]};
      const PrecedenceEnergyArrayData d{before ? PrecedenceEnergyBefore::propagate : PrecedenceEnergyAfter::propagate,
                                        kNoCallback, a};
      for (uint32_t i = 0; i < k; ++i) tasks[kept[i]]->addCallback(&d, sizeof d);
      return;
    }
  }
}

}  // namespace morvane::worker
