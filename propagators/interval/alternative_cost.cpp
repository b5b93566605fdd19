/*
 * Keeps an integer cost in step with the presences of a list of weighted interval options. `post`
 * picks one of four callback families by main's presence at posting and by list length, and stores
 * the list either inline in every callback record or once in a shared array. Every entry point
 * unpacks its record and runs `recompute`, which rescans the whole list and writes the cost
 * bounds, option absences and main's presence directly. Option callbacks first pass through
 * `onPresence`, which drops changes that are not presence decisions.
 */
#include "propagators/interval/alternative_cost.h"

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"

namespace morvane::worker {

namespace {

// The callbacks change variables by raw writes and pass no reason: the auxiliary cost is never
// counted, and neither is an interval.
constexpr UpdateReason kAlternativeCostReason = kReasonNone;

// cost := cost ∩ [lo, hi]; false when that is empty.
[[nodiscard]] bool narrowCost(IntVar* cost, int32_t lo, int32_t hi) {
  const int32_t nlo = max32(cost->min, lo);
  const int32_t nhi = min32(cost->max, hi);
  if (nlo > nhi) return false;
  // An unchanged range returns before `saveAndEnqueue`, so a run that learns nothing touches
  // nothing.
  if (nlo == cost->min && nhi == cost->max) return true;
  cost->saveAndEnqueue();
  cost->min = nlo;
  cost->max = nhi;
  cost->countChange(kAlternativeCostReason);
  return true;
}

// The recomputation over options[0, n); `main` is null in the present-main family. 0 ok, 1 failure.
template <bool OptionalMain>
int32_t recompute(IntVar* cost, IntervalVar* main, const AlternativeCostOption* options, uint32_t n) {
  if constexpr (OptionalMain) {
    if (main->isAbsent()) return narrowCost(cost, 0, 0) ? 0 : 1;
  }
  WorkerCore& w = thisCore();
  // The cost range is read once, at entry, and options are pruned against it rather than against
  // the range being built: cost [3, 5] and an undecided option of weight 7 make that option
  // absent.
  const int32_t lo0 = cost->min;
  const int32_t hi0 = cost->max;
  // Empty start: when no option is left to bound the cost, wmin > wmax and the final narrowing
  // fails, unless an undecided main adds 0 below.
  int32_t wmin = INT32_MAX;
  int32_t wmax = -INT32_MAX;
  for (uint32_t i = 0; i < n; ++i) {
    IntervalVar* o = w.intervalVarAt(options[i].option);
    if (o->isAbsent()) continue;
    const int32_t weight = options[i].weight;
    if (o->isPresent()) {
      if constexpr (OptionalMain) {
        // Main is undecided or present here, since the absent case returned before the scan.
        if (!setVarPresent(main, kAlternativeCostReason)) return 1;
      }
      return narrowCost(cost, weight, weight) ? 0 : 1;
    }
    if (weight < lo0 || weight > hi0) {
      o->assignAbsent();
      o->countChange(kAlternativeCostReason);
      continue;
    }
    wmin = min32(wmin, weight);
    wmax = max32(wmax, weight);
  }
  if constexpr (OptionalMain) {
    // A cost other than 0 needs a present main.
    if ((lo0 > 0 || hi0 < 0) && !setVarPresent(main, kAlternativeCostReason)) return 1;
    // Example: main undecided, cost [0, 4], undecided options of weights 2 and 3 give the cost [0,
    // 3].
    if (!main->isPresent()) {
      wmin = min32(wmin, 0);
      wmax = max32(wmax, 0);
    }
  }
  return narrowCost(cost, wmin, wmax) ? 0 : 1;
}

template <bool OptionalMain>
int32_t fromInline(VarCallback* record) {
  auto* r = reinterpret_cast<AlternativeCostData*>(record);
  WorkerCore& w = thisCore();
  IntervalVar* main = OptionalMain ? w.intervalVarAt(r->main) : nullptr;
  return recompute<OptionalMain>(w.intVarAt(r->cost), main, r->options, r->count);
}

template <bool OptionalMain>
int32_t fromArray(VarCallback* record) {
  AlternativeCostArray* a = reinterpret_cast<AlternativeCostArrayData*>(record)->array;
  WorkerCore& w = thisCore();
  IntervalVar* main = OptionalMain ? w.intervalVarAt(a->main) : nullptr;
  return recompute<OptionalMain>(w.intVarAt(a->cost), main, a->options(), a->count);
}

// An option (or main) callback: bound changes of an undecided interval say nothing about the cost,
// and a present interval changes its presence no more.
template <int32_t (*Recompute)(VarCallback*)>
int32_t onPresence(VarCallback* record, VarHeader* var) {
  // An undecided interval returns here without rescanning.
  if (var->isOptional()) return 0;
  // A present interval cannot change presence again; an absent one keeps its callback, but every
  // later scan skips it.
  if (var->isPresent()) setCallbackFunction(record, nullptr);
  return Recompute(record);
}

}  // namespace

void IntAlternativeCost::post(IntVar* cost, IntervalVar* main, IntervalVar* const* options, uint32_t n,
                              const int32_t* weights) {
  // A cost that cannot be made present aborts the post with an exception rather than a failure
  // code.
  if (!setVarPresent(cost, kReasonAlternative)) throwInfeasible();
  WorkerCore& w = thisCore();
  // An absent main also lands in the optional family, and its first recompute then fixes the cost
  // to 0.
  const bool optionalMain = !main->isPresent();
  const VarRef mainRef = optionalMain ? w.refOf(main) : kNoVar;
  if (n <= kMaxInlineCostOptions) {
    AlternativeCostData d{};
    d.next = kNoCallback;
    d.count = n;
    d.cost = w.refOf(cost);
    d.main = mainRef;
    for (uint32_t i = 0; i < n; ++i) d.options[i] = {w.refOf(options[i]), weights[i]};
    // Only the n used option slots are copied: n = 3 gives 24 + 24 = 48 bytes.
    const uint32_t size = alternativeCostRecordSize(n);
    // The same local record is attached repeatedly, with only `function` changed in between: the
    // cost gets the cost entry point, and each option and main get the option one.
    d.function = optionalMain ? propagateFromCost_OI : propagateFromCost_PI;
    cost->addCallback(&d, size);
    d.function = optionalMain ? propagateFromOption_OI : propagateFromOption_PI;
    for (uint32_t i = 0; i < n; ++i) options[i]->addCallback(&d, size);
    if (optionalMain) main->addCallback(&d, size);
    return;
  }
  // The size is computed in 64 bits, so n times the option size cannot wrap.
  const uint32_t offset =
      w.constraintAllocator_.allocate(sizeof(AlternativeCostArray) + uint64_t(n) * sizeof(AlternativeCostOption));
  auto* a = w.constraintAllocator_.at<AlternativeCostArray>(offset);
  a->count = n;
  a->cost = w.refOf(cost);
  a->main = mainRef;
  for (uint32_t i = 0; i < n; ++i) a->options()[i] = {w.refOf(options[i]), weights[i]};
  AlternativeCostArrayData d{optionalMain ? propagateFromCost_OA : propagateFromCost_PA, kNoCallback, a};
  cost->addCallback(&d, sizeof d);
  d.function = optionalMain ? propagateFromOption_OA : propagateFromOption_PA;
  for (uint32_t i = 0; i < n; ++i) options[i]->addCallback(&d, sizeof d);
  if (optionalMain) main->addCallback(&d, sizeof d);
}

// The eight entry points differ only in template arguments.
int32_t IntAlternativeCost::propagateFromCost_PI(VarCallback* record, VarHeader*) {
  return fromInline<false>(record);
}
int32_t IntAlternativeCost::propagateFromOption_PI(VarCallback* record, VarHeader* var) {
  return onPresence<fromInline<false>>(record, var);
}
int32_t IntAlternativeCost::propagateFromCost_PA(VarCallback* record, VarHeader*) {
  return fromArray<false>(record);
}
int32_t IntAlternativeCost::propagateFromOption_PA(VarCallback* record, VarHeader* var) {
  return onPresence<fromArray<false>>(record, var);
}
int32_t IntAlternativeCost::propagateFromCost_OI(VarCallback* record, VarHeader*) {
  return fromInline<true>(record);
}
int32_t IntAlternativeCost::propagateFromOption_OI(VarCallback* record, VarHeader* var) {
  return onPresence<fromInline<true>>(record, var);
}
int32_t IntAlternativeCost::propagateFromCost_OA(VarCallback* record, VarHeader*) {
  return fromArray<true>(record);
}
int32_t IntAlternativeCost::propagateFromOption_OA(VarCallback* record, VarHeader* var) {
  return onPresence<fromArray<true>>(record, var);
}

}  // namespace morvane::worker
