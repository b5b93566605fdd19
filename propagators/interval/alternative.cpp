#include "propagators/interval/alternative.h"

#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/interval/pairing.h"

namespace morvane::worker {

namespace {

constexpr UpdateReason kAlternativeReason = kReasonAlternative;
constexpr uint32_t kScanFailed = UINT32_MAX;
constexpr uint32_t kNonePresent = UINT32_MAX - 1;

IntervalVar* alternativeInterval(VarHeader* var) { return reinterpret_cast<IntervalVar*>(var); }

// Scans options[0, n): an absent option is swapped behind the others (n - 1), an optional one is
// narrowed to main's bounds `mb` and, if still possible, added to `hull`. Stops at a present
// option and returns its position; kNonePresent after a full scan, kScanFailed on failure.
[[nodiscard]] uint32_t scanOptions(const Bounds6& mb, VarRef* options, uint32_t& n, Bounds6& hull) {
  WorkerCore& w = thisCore();
  uint32_t i = 0;
  while (i < n) {
    IntervalVar* o = w.intervalVarAt(options[i]);
    if (o->isPresent()) return i;
    if (!o->isAbsent() && !narrowTo(o, mb, kAlternativeReason)) return kScanFailed;
    if (o->isAbsent()) {
      swapRefs(options, i, --n);
      continue;
    }
    addToHull(hull, o);
    ++i;
  }
  return kNonePresent;
}

enum class MainOutcome { Failed, MainAbsent, Chosen, Emptied, Narrowed };

// The main-side procedure on options[0, n) up to the point where the two forms differ. Chosen:
// the present option is in position 0 and n is 1; Emptied: no option left (n is 0) and main made
// absent; Narrowed: main within the hull of the n options left, the last one present if main is.
[[nodiscard]] MainOutcome mainSide(IntervalVar* main, VarRef* options, uint32_t& n) {
  if (main->isAbsent()) return makeAllAbsent(options, n) ? MainOutcome::MainAbsent : MainOutcome::Failed;
  const Bounds6 mb = readBounds(main);
  Bounds6 hull = emptyHull();
  const uint32_t p = scanOptions(mb, options, n, hull);
  if (p == kScanFailed) return MainOutcome::Failed;
  WorkerCore& w = thisCore();
  if (p != kNonePresent) {
    if (!pair(main, w.intervalVarAt(options[p]), kAlternativeReason) || !makeAllAbsent(options, n, p)) {
      return MainOutcome::Failed;
    }
    swapRefs(options, 0, p);
    n = 1;
    return MainOutcome::Chosen;
  }
  if (n == 0) return main->trySetAbsent() ? MainOutcome::Emptied : MainOutcome::Failed;
  if (!narrowTo(main, hull, kAlternativeReason)) return MainOutcome::Failed;
  if (n == 1 && main->isPresent() && !setVarPresent(w.intervalVarAt(options[0]), kAlternativeReason)) {
    return MainOutcome::Failed;
  }
  return MainOutcome::Narrowed;
}

}  // namespace

int32_t Alternative::propagateFromMain(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeMainData*>(record);
  uint32_t n = r->count;
  switch (mainSide(alternativeInterval(var), r->options, n)) {
    case MainOutcome::Failed:
      return 1;
    case MainOutcome::MainAbsent:
    case MainOutcome::Emptied:
      return 0;
    case MainOutcome::Chosen:
    case MainOutcome::Narrowed:
      break;
  }
  if (n == 1) setCallbackFunction(record, propagateSingleFromMain);
  writeTrailed(r->count, n);
  return 0;
}

int32_t Alternative::propagateFromOption(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeOptionData*>(record);
  WorkerCore& w = thisCore();
  IntervalVar* o = alternativeInterval(var);
  IntervalVar* main = w.intervalVarAt(r->main);
  if (o->isPresent()) {
    if (!makeAllAbsent(r->others, r->count) || !pair(o, main, kAlternativeReason)) return 1;
    writeTrailed(r->count, 0);
    setCallbackFunction(record, propagateSingleFromOption);
    return 0;
  }
  if (main->isAbsent()) {
    if (!o->trySetAbsent()) return 1;
    setCallbackFunction(record, nullptr);
    return makeAllAbsent(r->others, r->count) ? 0 : 1;
  }
  const Bounds6 mb = readBounds(main);
  Bounds6 hull = emptyHull();
  if (!o->isAbsent()) {
    // o is optional here: the intersection can only make it absent.
    if (!liesWithin(o, mb)) {
      (void)o->intersectBounds(mb.b[0], mb.b[1], mb.b[2], mb.b[3], mb.b[4], mb.b[5], kAlternativeReason);
    }
    if (!o->isAbsent()) hull = readBounds(o);
  }
  uint32_t n = r->count;
  const uint32_t p = scanOptions(mb, r->others, n, hull);
  if (p == kScanFailed) return 1;
  if (p != kNonePresent) {
    if (!o->trySetAbsent() || !makeAllAbsent(r->others, n, p)) return 1;
    if (!pair(main, w.intervalVarAt(r->others[p]), kAlternativeReason)) return 1;
    setCallbackFunction(record, nullptr);
    return 0;
  }
  if (n > 0) {
    if (!narrowTo(main, hull, kAlternativeReason)) return 1;
    writeTrailed(r->count, n);
    return 0;
  }
  if (o->isAbsent()) return main->trySetAbsent() ? 0 : 1;
  // o is the last possible option.
  if (!pair(o, main, kAlternativeReason)) return 1;
  writeTrailed(r->count, 0);
  setCallbackFunction(record, propagateSingleFromOption);
  return 0;
}

int32_t Alternative::propagateArray(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeArrayData*>(record);
  AlternativeArray* a = r->array;
  if (a->count == 0) return 0;
  WorkerCore& w = thisCore();
  IntervalVar* main = w.intervalVarAt(a->main);
  uint32_t n = a->count;
  if (mainSide(main, a->options(), n) == MainOutcome::Failed) return 1;
  writeOncePerStamp(a->stamp, a->count, n);
  if (n != 1) return 0;
  IntervalVar* first = w.intervalVarAt(a->options()[0]);
  IntervalVar* changed = alternativeInterval(var);
  if (changed != main && changed != first) return 0;
  // Hand over to the pairing callback: the function and the payload, both trailed.
  setCallbackFunction(record, propagateSingleArray);
  w.trail_.save<2>(&r->other);
  r->other = changed == main ? first : main;
  return 0;
}

int32_t Alternative::propagateSingleFromMain(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeMainData*>(record);
  return pair(alternativeInterval(var), thisCore().intervalVarAt(r->options[0]), kAlternativeReason) ? 0 : 1;
}

int32_t Alternative::propagateSingleFromOption(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeOptionData*>(record);
  return pair(alternativeInterval(var), thisCore().intervalVarAt(r->main), kAlternativeReason) ? 0 : 1;
}

int32_t Alternative::propagateSingleArray(VarCallback* record, VarHeader* var) {
  auto* data = reinterpret_cast<AlternativeArrayData*>(record);
  return pair(alternativeInterval(var), data->other, kAlternativeReason) ? 0 : 1;
}

}  // namespace morvane::worker
