#include "propagators/interval/alternative.h"

#include "engine/interval_var.h"
#include "engine/worker_core.h"

namespace morvane::worker {

namespace {

// Intersects v with the bounds, touching it only when one of them tightens (a touched variable is
// queued again). 1 ok, 0 failure.
int narrow(IntervalVar* v, int32_t sLo, int32_t sHi, int32_t eLo, int32_t eHi, int32_t lLo, int32_t lHi) {
  if (v->isAbsent()) return 1;
  if (sLo <= v->startMin && sHi >= v->startMax && eLo <= v->endMin && eHi >= v->endMax &&
      lLo <= v->lengthMin && lHi >= v->lengthMax) {
    return 1;
  }
  return v->intersectBounds(sLo, sHi, eLo, eHi, lLo, lHi, kReasonAlternative);
}

int makePresent(IntervalVar* v) {
  if (v->isPresent()) return 1;
  return v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMax), Present, kReasonAlternative);
}

int makeAbsent(IntervalVar* v) {
  if (v->isAbsent()) return 1;
  if (v->isPresent()) return 0;
  v->assignAbsent();
  v->countChange(kReasonAlternative);
  return 1;
}

// Main is present exactly when one option is, and then equals it. Returns 0 ok, 1 failure.
int32_t propagateAlternative(VarRef mainRef, const VarRef* options, uint32_t n) {
  WorkerCore& w = thisCore();
  IntervalVar* main = w.intervalVarAt(mainRef);
  if (main->isAbsent()) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!makeAbsent(w.intervalVarAt(options[i]))) return 1;
    }
    return 0;
  }
  IntervalVar* chosen = nullptr;
  uint32_t possible = 0;
  IntervalVar* lastPossible = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    IntervalVar* o = w.intervalVarAt(options[i]);
    if (o->isAbsent()) continue;
    if (o->isPresent()) {
      if (chosen) return 1;
      chosen = o;
    }
    ++possible;
    lastPossible = o;
  }
  if (possible == 0) return makeAbsent(main) ? 0 : 1;
  if (chosen) {
    if (!makePresent(main)) return 1;
    for (uint32_t i = 0; i < n; ++i) {
      IntervalVar* o = w.intervalVarAt(options[i]);
      if (o != chosen && !makeAbsent(o)) return 1;
    }
  } else if (possible == 1 && main->isPresent()) {
    if (!makePresent(lastPossible)) return 1;
  }
  // Main lies within the union of the possible options; each option within main.
  int32_t sLo = INT32_MAX, sHi = INT32_MIN, eLo = INT32_MAX, eHi = INT32_MIN, lLo = INT32_MAX, lHi = INT32_MIN;
  for (uint32_t i = 0; i < n; ++i) {
    IntervalVar* o = w.intervalVarAt(options[i]);
    if (o->isAbsent()) continue;
    if (!narrow(o, main->startMin, main->startMax, main->endMin, main->endMax, main->lengthMin,
                main->lengthMax)) {
      return 1;
    }
    if (o->isAbsent()) continue;
    sLo = min32(sLo, o->startMin);
    sHi = max32(sHi, o->startMax);
    eLo = min32(eLo, o->endMin);
    eHi = max32(eHi, o->endMax);
    lLo = min32(lLo, o->lengthMin);
    lHi = max32(lHi, o->lengthMax);
  }
  if (sLo > sHi) return makeAbsent(main) ? 0 : 1;
  return narrow(main, sLo, sHi, eLo, eHi, lLo, lHi) ? 0 : 1;
}

}  // namespace

int32_t Alternative::propagateFromMain(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeMainData*>(record);
  return propagateAlternative(thisCore().refOf(var), r->options, r->count);
}

int32_t Alternative::propagateFromOption(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<AlternativeOptionData*>(record);
  VarRef all[kMaxInlineAlternativeOptions];
  all[0] = thisCore().refOf(var);
  for (uint32_t i = 0; i < r->count; ++i) all[i + 1] = r->others[i];
  return propagateAlternative(r->main, all, r->count + 1);
}

int32_t Alternative::propagateArray(VarCallback* record, VarHeader*) {
  AlternativeArray* a = reinterpret_cast<AlternativeArrayData*>(record)->array;
  return propagateAlternative(a->main, a->options(), a->count);
}

}  // namespace morvane::worker
