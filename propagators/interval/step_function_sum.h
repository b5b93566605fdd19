#pragma once
// Sums of a step function f >= 0 over an interval's extent: the expression y = sum of f(t) for
// start <= t < end, and the constraint low <= that sum <= high (binding only when the interval is
// present).
//
// A `StepFunctionIntegral` is the step table of `StepFunction` with the exact 64-bit running total
// at each step start: P(t) = prefix_k + y_k * (t - x_k) for t in step k, and the sum over [s, e)
// is P(e) - P(s). Since f >= 0, P never decreases: a sum grows with e and shrinks with s. Values
// reach 2^31 * 2^31, so every sum, target and product here is 64-bit, and the divisions that
// place a target inside a step are exact ceilings and floors (C++ `/` truncates toward zero).
//
// The four searches shared by every variant:
//  - `placeEarliest`: the smallest start of any placement (start, end and length within the
//    bounds, sum within [lo, hi]) and, for it, the smallest end; both become the minimums. The
//    smallest end of all placements belongs to the smallest start, since both the first end that
//    reaches lo and the bounds' first end never decrease with the start.
//  - `placeLatest`: the mirror image (largest start, then largest end), run on the time line
//    negated; both become the maximums.
//  - `minimalLength` / `maximalLength`: the least length with a sum >= a target, the greatest
//    with a sum <= a target, over starts and ends within their bounds; the answer is a witness
//    placement. Between step boundaries the best length moves monotonically, so only starts on
//    boundaries and the starts where the first reaching end crosses a boundary are tried.
// The searches jump from breakpoint to breakpoint and place a target inside a linear stretch by
// one division; the only walk point by point is when the values an end can reach step over
// [lo, hi] altogether, and it stops after one period of the two slopes.
//
// Level 1 narrows start and end at every event and derives the length bounds once, in a start
// callback; level 2 also derives lengths at every event, recomputing a bound only when its witness
// placement has left the interval's bounds. Callbacks return 0 ok, 1 failure; start callbacks true
// ok, false infeasible.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/update_reasons.h"
#include "engine/var_header.h"

namespace morvane::model {
struct StepPoint;
}  // namespace morvane::model

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

struct StepFunctionIntegralStep {
  int32_t x;
  int32_t y;
  int64_t prefix;
};
static_assert(sizeof(StepFunctionIntegralStep) == 16);

struct StepFunctionIntegral {
  uint32_t count;
  uint32_t unused;
  StepFunctionIntegralStep* steps() { return reinterpret_cast<StepFunctionIntegralStep*>(this + 1); }
  const StepFunctionIntegralStep* steps() const {
    return reinterpret_cast<const StepFunctionIntegralStep*>(this + 1);
  }
  // P(t) for t in step k.
  int64_t total(uint32_t k, int64_t t) const { return steps()[k].prefix + steps()[k].y * (t - steps()[k].x); }

  // A placement (s, e) found by a length search.
  struct Witness {
    int32_t start;
    int32_t end;
  };
  // The least length e - s of s, e within a's start and end bounds with a sum >= target, or a
  // placement no longer than a's length minimum when nothing longer is needed. a has a placement
  // with such a sum; `firstStep` and `lastStep` are hints.
  static Witness minimalLength(const StepFunctionIntegral* f, uint32_t firstStep, uint32_t lastStep,
                               const IntervalVar* a, int64_t target);
  // The greatest length with a sum <= target, or a placement at least as long as a's length
  // maximum when nothing shorter is needed.
  static Witness maximalLength(const StepFunctionIntegral* f, uint32_t firstStep, uint32_t lastStep,
                               const IntervalVar* a, int64_t target);
};

// Builds the integral of the model's `count` steps (leading step as `makeStepFunction`) in the
// worker's data blocks.
StepFunctionIntegral* makeStepFunctionIntegral(const model::StepPoint* points, uint32_t count);

// The head every sum payload starts with.
struct StepFunctionSumCallbackData {
  CallbackFn function;
  uint32_t next;
  const StepFunctionIntegral* integral;
  uint32_t firstStep;  // after a run, the step of a's start minimum
  uint32_t lastStep;   // after a run, the step of a's end maximum

  // Raises a's start and end minimums to the earliest placement with a sum in [lo, hi]; false
  // when there is none (nothing changed).
  [[nodiscard]] bool placeEarliest(IntervalVar* a, int64_t lo, int64_t hi);
  // Lowers a's start and end maximums to the latest placement; after `placeEarliest` succeeded.
  void placeLatest(IntervalVar* a, int64_t lo, int64_t hi);
};

// low <= sum <= high.
struct StepFunctionSumInRangeData : StepFunctionSumCallbackData {
  int32_t low;
  int32_t high;
  int32_t minLengthStart;  // witness of the last least length (level 2)
  int32_t minLengthEnd;
  int32_t maxLengthStart;  // witness of the last greatest length (level 2)
  int32_t maxLengthEnd;
};
static_assert(sizeof(StepFunctionSumInRangeData) == 56);

// y = sum. The recorded least and greatest sums hold while their placement fits a's bounds.
struct StepFunctionSumExprData : StepFunctionSumCallbackData {
  VarRef interval;
  VarRef result;
  int32_t minSum;
  int32_t minSumStart;
  int32_t minSumLength;
  int32_t maxSum;  // capped at kInt32Max
  int32_t maxSumStart;
  int32_t maxSumLength;
  int32_t minLengthStart;
  int32_t minLengthEnd;
  int32_t maxLengthStart;
  int32_t maxLengthEnd;
};
static_assert(sizeof(StepFunctionSumExprData) == kMaxCallbackRecordSize);

struct IntStepFunctionSumInRange {
  // Level 1 (StepFunctionSumPropagationLevel) also registers the start callback.
  static void post(const StepFunctionIntegral* f, IntervalVar* a, int32_t low, int32_t high);
  static int32_t propagateLevel1(VarCallback* record, VarHeader* var);
  static int32_t propagateLevel2(VarCallback* record, VarHeader* var);
  static bool propagateStart(void* record, void* interval);
};

struct IntStepFunctionSum {
  // The fixed-length variant when a is absent or of fixed length, whatever the level.
  static void post(const StepFunctionIntegral* f, IntervalVar* a, IntVar* y);
  static int32_t propagateFixedLength(VarCallback* record, VarHeader* var);
  static int32_t propagateLevel1(VarCallback* record, VarHeader* var);
  static int32_t propagateLevel2(VarCallback* record, VarHeader* var);
  static bool propagateStart(void* record, void* interval);
};

}  // namespace morvane::worker
