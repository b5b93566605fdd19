// Posting of precedence energy: the variant and the tasks the plan keeps (see precedence_energy.h).
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/interval/precedence_energy.h"

namespace morvane::worker {

namespace {

// Indexed as [before][k - 2]: `before` converts to 0 or 1, so row 0 holds the After callbacks and
// row 1 the Before ones, and the columns run from two tasks to five.
constexpr CallbackFn kDisjunctiveInline[2][4] = {
    {PrecedenceEnergyAfter::propagateDisjunctive2, PrecedenceEnergyAfter::propagateDisjunctive3,
     PrecedenceEnergyAfter::propagateDisjunctive4, PrecedenceEnergyAfter::propagateDisjunctive5},
    {PrecedenceEnergyBefore::propagateDisjunctive2, PrecedenceEnergyBefore::propagateDisjunctive3,
     PrecedenceEnergyBefore::propagateDisjunctive4, PrecedenceEnergyBefore::propagateDisjunctive5}};

// The record is built whole and zero-initialized, but only its header and `slots` references are
// copied onto the task. precedenceEnergyRecordSize rounds 16 + 4·slots up to a multiple of 8: 2
// slots give 24 bytes, 3 slots give 28 rounded to 32, 4 slots give 32.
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
  // The plan writes the indices of the tasks it keeps here, with room for n + 1 entries. The
  // scratch is released when `scope` ends, which is safe because `kept` is read only during
  // posting.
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
        // Column k - 2 picks the callback written for exactly k tasks; for example, k = 4 selects
        // propagateDisjunctive4.
        const CallbackFn fn = kDisjunctiveInline[before][k - 2];
        for (uint32_t p = 0; p < k; ++p) {
          // The others: the list with the last task moved into p's place.
          VarRef others[kMaxInlineEnergyTasks - 1];
          // Example with k = 4 and p = 1: i = 0 takes kept[0], i = 1 equals p and takes kept[3],
          // and i = 2 takes kept[2]. For p = k - 1, the list is simply the first k - 1 tasks.
          for (uint32_t i = 0; i + 1 < k; ++i) others[i] = refAt(i == p ? k - 1 : i);
          attachInline(tasks[kept[p]], fn, targetRef, others, k - 1);
        }
        return;
      } else {
        // From six tasks on, one list in the constraint allocator is shared. Each task's record
        // holds only a pointer to it, so a single copy of the references serves every task's
        // callback.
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
      // Each of the three tasks gets the other two, in kept order.
      const VarRef others[3][2] = {{refAt(1), refAt(2)}, {refAt(0), refAt(2)}, {refAt(0), refAt(1)}};
      for (uint32_t p = 0; p < 3; ++p) attachInline(tasks[kept[p]], fn, targetRef, others[p], 2);
      return;
    }
    case PrecedenceEnergyShape::TripleConflict: {
      const CallbackFn fn =
          before ? PrecedenceEnergyBefore::propagateTripleConflict : PrecedenceEnergyAfter::propagateTripleConflict;
      // Unlike the Triple variant, every record holds the same three references in the plan's
      // order, including the task's own.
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
      // Each kept task's height is stored beside its reference, while the capacity is stored once
      // in the header.
      for (uint32_t i = 0; i < k; ++i) a->tasks()[i] = {refAt(i), heights[kept[i]]};
      const PrecedenceEnergyArrayData d{before ? PrecedenceEnergyBefore::propagate : PrecedenceEnergyAfter::propagate,
                                        kNoCallback, a};
      for (uint32_t i = 0; i < k; ++i) tasks[kept[i]]->addCallback(&d, sizeof d);
      return;
    }
  }
}

}  // namespace morvane::worker
