#include "propagators/interval/precedence_energy.h"

#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"

namespace morvane::worker {

namespace {

// The target is marked Changed when the bound moves it.
constexpr UpdateReason kPrecedenceEnergyReason = kReasonChecked;
IntervalVar* energyInterval(VarHeader* var) { return reinterpret_cast<IntervalVar*>(var); }

// The direction as a view of times: Before reads startMins and raises the target's startMin;
// After reads endMaxs negated, so that the same code computes the mirrored bound, and lowers the
// target's endMax to the bound negated back.
template <bool After>
struct EnergyView {
  static int32_t key(const IntervalVar* t) { return After ? -t->endMax : t->startMin; }

  // Pushes bound e (in the view's times) on the target: 0 ok, 1 failure of a present target.
  static int32_t push(IntervalVar* target, int64_t e) {
    if (target->isAbsent()) return 0;
    if constexpr (!After) {
      if (e <= target->startMin) return 0;
      if (e > target->startMax) {
        if (target->isPresent()) return 1;
        target->assignAbsent();
      } else {
        target->assignStartMin(int32_t(e));
      }
    } else {
      const int64_t b = -e;
      if (b >= target->endMax) return 0;
      if (b < target->endMin) {
        if (target->isPresent()) return 1;
        target->assignAbsent();
      } else {
        target->assignEndMax(int32_t(b));
      }
    }
    target->countChange(kPrecedenceEnergyReason);
    return 0;
  }
};

// The disjunctive variants for K = 2 to 5 tasks: the changed task and the others present.
template <bool After, uint32_t K>
int32_t disjunctiveInline(VarCallback* record, VarHeader* var) {
  const IntervalVar* own = energyInterval(var);
  if (!own->isPresent()) return 0;
  auto* r = reinterpret_cast<PrecedenceEnergyData*>(record);
  WorkerCore& w = thisCore();
  int32_t keys[K];
  int32_t lengths[K];
  keys[0] = EnergyView<After>::key(own);
  lengths[0] = own->lengthMin;
  uint32_t k = 1;
  for (uint32_t i = 0; i + 1 < K; ++i) {
    const IntervalVar* t = w.intervalVarAt(r->tasks[i]);
    if (!t->isPresent()) continue;
    keys[k] = EnergyView<After>::key(t);
    lengths[k] = t->lengthMin;
    ++k;
  }
  if (k < 2) return 0;
  return EnergyView<After>::push(w.intervalVarAt(r->target), model::disjunctiveEnergyBound(keys, lengths, k));
}

// Every two of the three tasks fit together, the three do not.
template <bool After>
int32_t triple(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<PrecedenceEnergyData*>(record);
  WorkerCore& w = thisCore();
  IntervalVar* target = w.intervalVarAt(r->target);
  const IntervalVar* a = w.intervalVarAt(r->tasks[0]);
  const IntervalVar* b = w.intervalVarAt(r->tasks[1]);
  if (target->isAbsent() || a->isAbsent() || b->isAbsent()) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  const IntervalVar* own = energyInterval(var);
  if (!own->isPresent() || !a->isPresent() || !b->isPresent()) return 0;
  using V = EnergyView<After>;
  const int32_t keys[3] = {V::key(own), V::key(a), V::key(b)};
  const int32_t lengths[3] = {own->lengthMin, a->lengthMin, b->lengthMin};
  return V::push(target, model::tripleEnergyBound(keys, lengths));
}

// F fits with neither X nor Y: F runs alone, X and Y at least one after the other or beside
// each other, but never beside F.
template <bool After>
int32_t tripleConflict(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<PrecedenceEnergyData*>(record);
  WorkerCore& w = thisCore();
  IntervalVar* target = w.intervalVarAt(r->target);
  const IntervalVar* f = w.intervalVarAt(r->tasks[0]);
  const IntervalVar* x = w.intervalVarAt(r->tasks[1]);
  const IntervalVar* y = w.intervalVarAt(r->tasks[2]);
  if (target->isAbsent() || f->isAbsent() || x->isAbsent() || y->isAbsent()) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  if (!f->isPresent() || !x->isPresent() || !y->isPresent()) return 0;
  using V = EnergyView<After>;
  const int32_t keys[3] = {V::key(f), V::key(x), V::key(y)};
  const int32_t lengths[3] = {f->lengthMin, x->lengthMin, y->lengthMin};
  return V::push(target, model::tripleConflictEnergyBound(keys, lengths));
}

// One entry of the work list of the array variants. Present entries sort first by key, then the
// optional ones, then the absent ones, each group in the array's order.
struct EnergyWork {
  int64_t order;
  VarRef task;
  int32_t height;
  int32_t key;
  int32_t length;
};

enum : int64_t { kRankPresent = 0, kRankOptional = 1, kRankAbsent = 2 };

struct EnergyCounts {
  uint32_t present = 0;
  uint32_t absent = 0;
};

VarRef taskOf(const VarRef& entry) { return entry; }
VarRef taskOf(const PrecedenceEnergyTask& entry) { return entry.task; }
int32_t heightOf(const VarRef&) { return 0; }
int32_t heightOf(const PrecedenceEnergyTask& entry) { return entry.height; }

// Fills the work list from the first n entries of an array.
template <bool After, class Entry>
EnergyCounts fillWork(EnergyWork* work, const Entry* entries, uint32_t n) {
  WorkerCore& w = thisCore();
  EnergyCounts c;
  for (uint32_t i = 0; i < n; ++i) {
    const IntervalVar* t = w.intervalVarAt(taskOf(entries[i]));
    EnergyWork& e = work[i];
    e.task = taskOf(entries[i]);
    e.height = heightOf(entries[i]);
    if (t->isPresent()) {
      e.key = EnergyView<After>::key(t);
      e.length = t->lengthMin;
      e.order = (kRankPresent << 33) + e.key;
      ++c.present;
    } else {
      e.key = 0;
      e.length = 0;
      e.order = (t->isAbsent() ? kRankAbsent : kRankOptional) << 33;
      c.absent += t->isAbsent();
    }
  }
  return c;
}

// Stable insertion sort on `order`: the list is the last run's order, so nearly sorted.
void sortWork(EnergyWork* work, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    if (work[i - 1].order <= work[i].order) continue;
    const EnergyWork e = work[i];
    uint32_t j = i;
    while (j > 0 && work[j - 1].order > e.order) {
      work[j] = work[j - 1];
      --j;
    }
    work[j] = e;
  }
}

// Lowers the trailed count by the absent tasks found; they sit at the end of the sorted list.
void dropAbsent(uint32_t& count, uint32_t absent) {
  if (absent) writeTrailed(count, count - absent);
}

void writeBack(VarRef* entries, const EnergyWork* work, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) entries[i] = work[i].task;
}
void writeBack(PrecedenceEnergyTask* entries, const EnergyWork* work, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) entries[i] = {work[i].task, work[i].height};
}

// The disjunctive bound over the present entries, sorted by key: each starts once the one before
// it ends.
int64_t boundOf(const DisjunctiveTaskArray*, const EnergyWork* work, uint32_t present) {
  int64_t end = -kTimeMax;
  for (uint32_t i = 0; i < present; ++i) end = (end > work[i].key ? end : work[i].key) + work[i].length;
  return end;
}

// The energy bound and the disjunctive part (the rule the checker reads too).
int64_t boundOf(const PrecedenceEnergyArray* a, const EnergyWork* work, uint32_t present) {
  return model::generalEnergyBound(work, present, a->capacity);
}

// The array variants: sort a work list of the tasks counted, push the bound over the present
// ones, then keep the sorted order and drop the absent tasks. Nothing is kept after a failure.
template <bool After, class Array>
int32_t runArray(VarCallback* record) {
  auto* a = static_cast<Array*>(reinterpret_cast<PrecedenceEnergyArrayData*>(record)->array);
  WorkerCore& w = thisCore();
  IntervalVar* target = w.intervalVarAt(a->target);
  if (target->isAbsent()) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  const uint32_t n = a->count;
  TemporaryScope scope(w.temporaryAllocator_);
  auto* work = static_cast<EnergyWork*>(w.temporaryAllocator_.allocate(sizeof(EnergyWork) * uint64_t(n)));
  const EnergyCounts c = fillWork<After>(work, a->tasks(), n);
  if (c.present < 2) return 0;
  sortWork(work, n);
  if (EnergyView<After>::push(target, boundOf(a, work, c.present))) return 1;
  writeBack(a->tasks(), work, n);
  dropAbsent(a->count, c.absent);
  return 0;
}

}  // namespace

template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateDisjunctive2(VarCallback* r, VarHeader* v) {
  return disjunctiveInline<After, 2>(r, v);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateDisjunctive3(VarCallback* r, VarHeader* v) {
  return disjunctiveInline<After, 3>(r, v);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateDisjunctive4(VarCallback* r, VarHeader* v) {
  return disjunctiveInline<After, 4>(r, v);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateDisjunctive5(VarCallback* r, VarHeader* v) {
  return disjunctiveInline<After, 5>(r, v);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateDisjunctive(VarCallback* r, VarHeader*) {
  return runArray<After, DisjunctiveTaskArray>(r);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateTriple(VarCallback* r, VarHeader* v) {
  return triple<After>(r, v);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagateTripleConflict(VarCallback* r, VarHeader* v) {
  return tripleConflict<After>(r, v);
}
template <bool After>
int32_t PrecedenceEnergyCallbacks<After>::propagate(VarCallback* r, VarHeader*) {
  return runArray<After, PrecedenceEnergyArray>(r);
}

template struct PrecedenceEnergyCallbacks<false>;
template struct PrecedenceEnergyCallbacks<true>;

}  // namespace morvane::worker
