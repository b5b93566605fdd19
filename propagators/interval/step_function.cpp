/*
 * Builds step-function tables and runs their callbacks: y = f(x) on an integer variable or on one
 * interval attribute, f(x) inside or outside a fixed range, and forbidExtent. Each post makes a
 * payload with evalRecord, whose step window starts as the whole table, and adds it to the watched
 * variables. On each call, narrowToAllowedSteps moves the cached window from firstStep and
 * lastStep to the argument's current bounds and drops disallowed steps at both ends. It then
 * narrows the argument, and the caller stores the new window with store. evaluate also narrows y
 * to the extreme allowed values in the window, while ForbidExtent walks the zero steps forward
 * from the start and backward from the end.
 */
#include "propagators/interval/step_function.h"

#include <cassert>
#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/ast_node.h"
#include "propagators/interval/step_function_changes.h"

namespace morvane::worker {

StepFunction* makeStepFunction(const model::StepPoint* points, uint32_t count) {
  // A leading step is added unless the first model point starts at kStepFunctionUnboundedX; with
  // no points the table is that one step. For example, points {(0, 5)} give n = 2 and steps
  // (kStepFunctionFirstX, 0), (0, 5).
  const bool leading = count == 0 || points[0].x != kStepFunctionUnboundedX;
  const uint32_t n = count + (leading ? 1 : 0);
  auto* f = static_cast<StepFunction*>(
      thisWorker().dataAllocator_.allocate(sizeof(StepFunction) + sizeof(StepFunctionStep) * n));
  f->count = n;
  StepFunctionStep* s = f->steps();
  if (leading) *s++ = {kStepFunctionFirstX, 0};
  for (uint32_t k = 0; k < count; ++k) s[k] = {points[k].x, points[k].y};
  return f;
}

namespace {

using step_changes::narrow;
using step_changes::store;

// The last point of step k when a range is narrowed to it.
inline int32_t stepLastPoint(const StepFunction* f, uint32_t k) {
  // Steps at x = 0 and x = 10 give step 0 the last point 9; the final step runs to
  // kStepFunctionLastPoint.
  return k + 1 < f->count ? f->steps()[k + 1].x - 1 : kStepFunctionLastPoint;
}

// The argument of an evaluation: an integer variable or one attribute of an interval.
struct IntArgument {
  IntVar* v;
  explicit IntArgument(VarRef ref) : v(thisCore().intVarAt(ref)) {}
  int32_t min() const { return v->min; }
  int32_t max() const { return v->max; }
  bool isAbsent() const { return v->isAbsent(); }
  bool isPresent() const { return v->isPresent(); }
  [[nodiscard]] bool makePresent() const { return setVarPresent(v, kReasonNone); }
  void makeAbsent() const { step_changes::makeAbsent(v); }
  void narrow(int32_t lo, int32_t hi) const { step_changes::narrow(v, lo, hi); }
};

template <unsigned kAttr>
struct AttrArgument {
  IntervalVar* v;
  explicit AttrArgument(VarRef ref) : v(thisCore().intervalVarAt(ref)) {}
  int32_t min() const { return v->attrMin(kAttr); }
  int32_t max() const { return v->attrMax(kAttr); }
  bool isAbsent() const { return v->isAbsent(); }
  bool isPresent() const { return v->isPresent(); }
  [[nodiscard]] bool makePresent() const { return setVarPresent(v, kReasonNone); }
  void makeAbsent() const { step_changes::makeAbsent(v); }
  void narrow(int32_t lo, int32_t hi) const {
    // An unchanged range writes nothing and counts no change, so no further events fire.
    if (lo == min() && hi == max()) return;
    if constexpr (kAttr == AttrStart) v->assignStartRange(lo, hi);
    else if constexpr (kAttr == AttrEnd) v->assignEndRange(lo, hi);
    else v->assignLengthRange(lo, hi);
    v->countChange(kReasonNone);
  }
};

// The steps the argument's range meets, narrowed to the first and last allowed one. On success
// the argument is narrowed, `i` and `j` hold the window and the caller stores them; false when no
// step is allowed (nothing changed).
template <class Arg, class Allowed>
bool narrowToAllowedSteps(const StepFunction* f, const Arg& arg, uint32_t firstStep,
                          uint32_t lastStep, Allowed allowed, uint32_t& i, uint32_t& j) {
  const StepFunctionStep* s = f->steps();
  const int32_t a = arg.min();
  const int32_t b = arg.max();
  i = firstStep;
  while (i + 1 < f->count && s[i + 1].x <= a) ++i;
  j = lastStep;
  while (s[j].x > b) --j;
  // Bounds only narrow between backtracks, which restore the cached steps with them; a range
  // written wider without an undo (as a test harness does) still finds its steps.
  while (s[i].x > a) --i;
  while (j + 1 < f->count && s[j + 1].x <= b) ++j;
  assert(i <= j);
  // Disallowed steps at the low end are skipped; if i reaches j while still disallowed, no step
  // passes.
  while (!allowed(s[i].y)) {
    if (i == j) return false;
    ++i;
  }
  while (!allowed(s[j].y)) --j;
  // For example, steps (0, 0), (10, 3), (20, 0) with argument [5, 25] and only 3 allowed give i =
  // j = 1 and the range [10, 19].
  const int32_t lo = s[i].x > a ? s[i].x : a;
  const int32_t last = stepLastPoint(f, j);
  const int32_t hi = last < b ? last : b;
  assert(lo <= hi);
  arg.narrow(lo, hi);
  return true;
}

// y = f(argument).
template <class Arg>
int32_t evaluate(VarCallback* record) {
  auto* d = reinterpret_cast<StepFunctionEvalCallbackData*>(record);
  const Arg arg(d->argument);
  IntVar* y = thisCore().intVarAt(d->result);

  // The argument and y are present together.
  if (arg.isAbsent()) {
    if (y->isAbsent()) return 0;
    if (y->isPresent()) return 1;
    step_changes::makeAbsent(y);
    return 0;
  }
  if (y->isAbsent()) {
    if (arg.isPresent()) return 1;
    arg.makeAbsent();
    return 0;
  }
  // Neither is absent here, so neither make-present can fail.
  if (arg.isPresent() && !setVarPresent(y, kReasonNone)) return 1;
  if (y->isPresent() && !arg.makePresent()) return 1;

  const StepFunction* f = d->table;
  const StepFunctionStep* s = f->steps();
  const int32_t yMin = y->min;
  const int32_t yMax = y->max;
  // The unsigned test needs yMin <= yMax, which holds for a non-empty range.
  auto allowed = [&](int32_t v) { return inRangeUnsigned(v, yMin, yMax); };
  uint32_t i, j;
  // No step's value fits y's range, so the argument can only be absent, and y must then be absent
  // too.
  if (!narrowToAllowedSteps(f, arg, d->firstStep, d->lastStep, allowed, i, j)) {
    if (arg.isPresent()) return 1;
    arg.makeAbsent();
    if (y->isAbsent()) return 0;
    if (y->isPresent()) return 1;
    step_changes::makeAbsent(y);
    return 0;
  }

  // Because the subtraction is unsigned, minStep - i <= j - i checks i <= minStep <= j in one
  // compare; kNoStep always fails it, so the first call scans.
  const bool cached = d->minStep - i <= j - i && d->maxStep - i <= j - i &&
                      s[d->minStep].y >= yMin && s[d->maxStep].y <= yMax;
  if (!cached) {
    // Both indices start at i, which is allowed after the narrowing, so they always name allowed
    // steps.
    uint32_t kMin = i, kMax = i;
    for (uint32_t k = i + 1; k <= j; ++k) {
      const int32_t v = s[k].y;
      if (!allowed(v)) continue;
      if (v < s[kMin].y) kMin = k;
      if (v > s[kMax].y) kMax = k;
    }
    const int32_t m = s[kMin].y;
    const int32_t mx = s[kMax].y;
    // y is narrowed to the overlap of its range with [m, mx].
    if (!y->isAbsent()) narrow(y, m > yMin ? m : yMin, mx < yMax ? mx : yMax);
    // An index that moves to a step of the same value needs no trail entry: restoring either
    // describes the same bound.
    const int32_t oldMin = d->minStep == kNoStep ? kInt32Min : s[d->minStep].y;
    if (m != oldMin) thisCore().trail_.save<1>(&d->minStep);
    d->minStep = kMin;
    const int32_t oldMax = d->maxStep == kNoStep ? kInt32Max : s[d->maxStep].y;
    if (mx != oldMax) thisCore().trail_.save<1>(&d->maxStep);
    d->maxStep = kMax;
  }
  store(d->firstStep, i);
  store(d->lastStep, j);
  return 0;
}

// f(argument) in [low, high] (kInside) or outside it.
template <class Arg, bool kInside>
int32_t testRange(VarCallback* record) {
  auto* d = reinterpret_cast<StepFunctionRangeCallbackData*>(record);
  const Arg arg(d->argument);
  // Only the argument is constrained; an absent argument leaves nothing to do.
  if (arg.isAbsent()) return 0;
  const int32_t lo = d->low;
  const int32_t hi = d->high;
  // With kInside false the test is inverted. For forbidStart, posted as f not in [0, 0], only
  // steps with a non-zero value pass.
  auto allowed = [&](int32_t v) { return inRangeUnsigned(v, lo, hi) == kInside; };
  uint32_t i, j;
  if (!narrowToAllowedSteps(d->table, arg, d->firstStep, d->lastStep, allowed, i, j)) {
    if (arg.isPresent()) return 1;
    arg.makeAbsent();
    return 0;
  }
  store(d->firstStep, i);
  store(d->lastStep, j);
  return 0;
}

template <class Data>
Data evalRecord(const StepFunction* f, CallbackFn fn) {
  Data d{};
  d.function = fn;
  d.next = kNoCallback;
  d.table = f;
  d.firstStep = 0;
  // A fresh window covers every step, 0 to count - 1, so the first scan only moves inward.
  d.lastStep = f->count - 1;
  return d;
}

CallbackFn attributeFn(uint32_t attribute, CallbackFn start, CallbackFn end, CallbackFn length) {
  // AttrEnd selects end and AttrLength selects length; any other value falls back to start.
  return attribute == AttrEnd ? end : attribute == AttrLength ? length : start;
}

StepFunctionRangeCallbackData rangeRecord(const StepFunction* f, CallbackFn fn, VarRef argument,
                                          uint64_t range) {
  auto d = evalRecord<StepFunctionRangeCallbackData>(f, fn);
  d.argument = argument;
  // The low 32 bits hold low and the high 32 bits hold high, each read back as signed.
  d.low = int32_t(uint32_t(range));
  d.high = int32_t(uint32_t(range >> 32));
  // Presolve folds an empty range away; the unsigned test relies on low <= high.
  assert(d.low <= d.high);
  return d;
}

}  // namespace

void IntStepFunctionEval::post(const StepFunction* f, IntVar* x, IntVar* y) {
  auto d = evalRecord<StepFunctionEvalCallbackData>(f, &propagate);
  d.argument = thisCore().refOf(x);
  d.result = thisCore().refOf(y);
  d.minStep = d.maxStep = kNoStep;
  x->addCallback(&d, sizeof d);
  y->addCallback(&d, sizeof d);
}

void IntStepFunctionEval::postOnAttribute(const StepFunction* f, IntervalVar* a, uint32_t attribute,
                                          IntVar* y) {
  auto d = evalRecord<StepFunctionEvalCallbackData>(
      f, attributeFn(attribute, &propagateStart, &propagateEnd, &propagateLength));
  d.argument = thisCore().refOf(a);
  d.result = thisCore().refOf(y);
  d.minStep = d.maxStep = kNoStep;
  a->addCallback(&d, sizeof d);
  y->addCallback(&d, sizeof d);
}

int32_t IntStepFunctionEval::propagate(VarCallback* r, VarHeader*) { return evaluate<IntArgument>(r); }
int32_t IntStepFunctionEval::propagateStart(VarCallback* r, VarHeader*) {
  return evaluate<AttrArgument<AttrStart>>(r);
}
int32_t IntStepFunctionEval::propagateEnd(VarCallback* r, VarHeader*) {
  return evaluate<AttrArgument<AttrEnd>>(r);
}
int32_t IntStepFunctionEval::propagateLength(VarCallback* r, VarHeader*) {
  return evaluate<AttrArgument<AttrLength>>(r);
}

template <bool kInside>
void IntStepFunctionEvalRange<kInside>::post(const StepFunction* f, IntVar* x, uint64_t range) {
  auto d = rangeRecord(f, &propagate, thisCore().refOf(x), range);
  x->addCallback(&d, sizeof d);
}
template <bool kInside>
void IntStepFunctionEvalRange<kInside>::postOnAttribute(const StepFunction* f, IntervalVar* a,
                                                        uint32_t attribute, uint64_t range) {
  auto d = rangeRecord(f, attributeFn(attribute, &propagateStart, &propagateEnd, &propagateLength),
                       thisCore().refOf(a), range);
  a->addCallback(&d, sizeof d);
}
template <bool kInside>
int32_t IntStepFunctionEvalRange<kInside>::propagate(VarCallback* r, VarHeader*) {
  return testRange<IntArgument, kInside>(r);
}
template <bool kInside>
int32_t IntStepFunctionEvalRange<kInside>::propagateStart(VarCallback* r, VarHeader*) {
  return testRange<AttrArgument<AttrStart>, kInside>(r);
}
template <bool kInside>
int32_t IntStepFunctionEvalRange<kInside>::propagateEnd(VarCallback* r, VarHeader*) {
  return testRange<AttrArgument<AttrEnd>, kInside>(r);
}
template <bool kInside>
int32_t IntStepFunctionEvalRange<kInside>::propagateLength(VarCallback* r, VarHeader*) {
  return testRange<AttrArgument<AttrLength>, kInside>(r);
}
// The member templates are defined in this file, so both variants are instantiated here.
template struct IntStepFunctionEvalRange<true>;
template struct IntStepFunctionEvalRange<false>;

void ForbidExtent::post(IntervalVar* a, const StepFunction* f) {
  auto d = evalRecord<ForbidExtentCallbackData>(f, &propagate);
  a->addCallback(&d, sizeof d);
}

int32_t ForbidExtent::propagate(VarCallback* record, VarHeader* var) {
  auto* d = reinterpret_cast<ForbidExtentCallbackData*>(record);
  auto* a = reinterpret_cast<IntervalVar*>(var);
  // An absent interval is left alone.
  if (a->isAbsent()) return 0;
  const StepFunction* f = d->table;
  const StepFunctionStep* st = f->steps();
  const uint32_t n = f->count;
  // Exclusive end of step k; E + lMin reaches 2505397588, so all of this is 64-bit.
  auto stepEnd = [&](uint32_t k) -> int64_t { return k + 1 < n ? st[k + 1].x : kStepFunctionEnd; };
  const int64_t sMin = a->startMin, sMax = a->startMax, eMin = a->endMin, lMin = a->lengthMin;
  int64_t eMax = a->endMax;

  // Earliest start from which the interval can reach past every zero step it meets.
  uint32_t i = d->firstStep;
  while (i + 1 < n && st[i + 1].x <= sMin) ++i;
  while (st[i].x > sMin) --i;
  // s is the earliest start found so far and g the earliest end it needs. Each zero step met
  // pushes s to that step's end e and g to at least e + lMin. The walk stops at a non-zero step
  // that ends at or after g. For example, with sMin 0, eMin 3, lMin 2 and steps (0, 0), (5, 1):
  // the zero step raises g to 7 and s to 5, then step 1 has no end, so the start minimum becomes
  // 5.
  int64_t s = sMin;
  uint32_t m = i;
  int64_t g = eMin;
  for (;;) {
    const int64_t e = stepEnd(i);
    if (st[i].y != 0) {
      if (e >= g) break;
      ++i;
      continue;
    }
    g = g > e + lMin ? g : e + lMin;
    // If the start cannot get past the zero step, or the end cannot reach g, the interval is
    // emptied: it fails when present and is made absent otherwise.
    if (sMax < e || eMax < g) {
      if (a->isPresent()) return 1;
      step_changes::makeAbsent(a);
      return 0;
    }
    s = e;
    // m becomes the first step after the last zero step crossed, and is stored as the new
    // firstStep.
    m = i + 1;
    ++i;
  }
  if (s > sMin) {
    a->assignStartMin(int32_t(s));
    a->countChange(kReasonNone);
  }

  // Latest end: an end past a zero step needs a start past it, above the start bound.
  eMax = a->endMax;
  int64_t h = eMax;
  uint32_t j = d->lastStep;
  while (st[j].x > h) --j;
  while (j + 1 < n && st[j + 1].x <= h) ++j;
  int64_t startBound = a->startMax;
  // Walking down from the step holding endMax, each zero step lowers the end limit h to that
  // step's x, since the end may touch it. It also lowers startBound to x - lMin. The walk stops at
  // a non-zero step that starts at or before startBound, because a start there needs no further
  // cut.
  for (uint32_t k = j;; --k) {
    if (st[k].y != 0) {
      if (st[k].x <= startBound) break;
    } else {
      startBound = startBound < st[k].x - lMin ? startBound : st[k].x - lMin;
      h = st[k].x;
      j = k;
    }
    assert(k > m);
  }
  if (h < eMax) {
    a->assignEndMax(int32_t(h));
    a->countChange(kReasonNone);
  }
  // The window kept for the next call runs from the step after the last zero step crossed forward
  // to the step holding the new end bound.
  store(d->firstStep, m);
  store(d->lastStep, j);
  return 0;
}

}  // namespace morvane::worker
