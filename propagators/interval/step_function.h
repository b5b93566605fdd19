#pragma once
// Step functions evaluated at one argument: y = f(x), f(x) in [low, high], f(x) not in [low, high],
// and forbidExtent (no point of an interval's extent [start, end) where f is 0; its start may not
// sit on such a point even when its length is 0, its end may touch one).
//
// A `StepFunction` is the table {x_k, y_k} of one model step function, in non-decreasing x: step k
// covers x_k <= t < x_(k+1), the last step has no end. The table starts with (-1073741823, 0) unless
// the model's first step begins at -2147483647, so every value the engine can hold lies in some
// step; the added step may share its x with the next one and then covers nothing, so every scan
// passes over it. Tables are built once per model function and worker, in the worker's data
// blocks, and shared by every constraint that uses the function.
//
// Every callback narrows only the ends of its argument, to the first and last step whose value
// passes the test: values of disallowed steps strictly inside stay. Each payload caches the steps
// holding the argument's bounds (`firstStep` <= min, max < x of `lastStep` + 1), written through
// the trail only when they change, so scans restart where the last one stopped. The y = f(x)
// payload also remembers the steps that gave y's bounds (`minStep`, `maxStep`) and skips the scan
// for y while both still lie in the window with values inside y's range. Callbacks return 0 ok,
// 1 failure; an optional variable that would lose every value is made absent instead.
#include <cstdint>

#include "base/limits.h"
#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::model {
struct StepPoint;
}  // namespace morvane::model

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

struct StepFunctionStep {
  int32_t x;
  int32_t y;
};

struct StepFunction {
  uint32_t count;
  StepFunctionStep* steps() { return reinterpret_cast<StepFunctionStep*>(this + 1); }
  const StepFunctionStep* steps() const { return reinterpret_cast<const StepFunctionStep*>(this + 1); }
};

// The x of the leading step added in front of a model function, and the model x that needs none.
inline constexpr int32_t kStepFunctionFirstX = kValueMin;
inline constexpr int32_t kStepFunctionUnboundedX = kInt32Min;
// The last point of the last step when an argument range is narrowed.
inline constexpr int32_t kStepFunctionLastPoint = kValueMax;
// The exclusive end of the last step, past every value (64-bit).
inline constexpr int64_t kStepFunctionEnd = int64_t(kValueMax) + 1;

// Builds the table of the model's `count` steps in the worker's data blocks.
StepFunction* makeStepFunction(const model::StepPoint* points, uint32_t count);

// The one unsigned comparison of lo <= v <= hi; lo <= hi is required.
inline bool inRangeUnsigned(int32_t v, int32_t lo, int32_t hi) {
  return uint32_t(v) - uint32_t(lo) <= uint32_t(hi) - uint32_t(lo);
}

// Payload of the y = f(x) callbacks, copied to the argument's chain and to y's.
struct StepFunctionEvalCallbackData {
  CallbackFn function;
  uint32_t next;
  const StepFunction* table;
  VarRef argument;  // the IntVar x, or the interval whose attribute is the argument
  VarRef result;
  uint32_t minStep;  // the step that gave y's minimum, 0xFFFFFFFF when none
  uint32_t maxStep;
  uint32_t firstStep;
  uint32_t lastStep;
};
static_assert(sizeof(StepFunctionEvalCallbackData) == 48);

// Payload of the in-range and not-in-range callbacks, in the argument's chain.
struct StepFunctionRangeCallbackData {
  CallbackFn function;
  uint32_t next;
  const StepFunction* table;
  VarRef argument;
  int32_t low;
  int32_t high;
  uint32_t firstStep;
  uint32_t lastStep;
};
static_assert(sizeof(StepFunctionRangeCallbackData) == 48);

struct ForbidExtentCallbackData {
  CallbackFn function;
  uint32_t next;
  const StepFunction* table;
  uint32_t firstStep;
  uint32_t lastStep;
};
static_assert(sizeof(ForbidExtentCallbackData) == 32);

inline constexpr uint32_t kNoStep = 0xFFFFFFFF;

// y = f(x); x and y are present together.
struct IntStepFunctionEval {
  static void post(const StepFunction* f, IntVar* x, IntVar* y);
  // `attribute` 1 end, 2 length, anything else start.
  static void postOnAttribute(const StepFunction* f, IntervalVar* a, uint32_t attribute, IntVar* y);
  static int32_t propagate(VarCallback* record, VarHeader* var);
  static int32_t propagateStart(VarCallback* record, VarHeader* var);
  static int32_t propagateEnd(VarCallback* record, VarHeader* var);
  static int32_t propagateLength(VarCallback* record, VarHeader* var);
};

// f(x) in [low, high] (kInside) or f(x) not in [low, high], when x is present; `range` packs low in
// its low 32 bits. forbidStart and forbidEnd arrive as f(x) not in [0, 0].
template <bool kInside>
struct IntStepFunctionEvalRange {
  static void post(const StepFunction* f, IntVar* x, uint64_t range);
  static void postOnAttribute(const StepFunction* f, IntervalVar* a, uint32_t attribute,
                              uint64_t range);
  static int32_t propagate(VarCallback* record, VarHeader* var);
  static int32_t propagateStart(VarCallback* record, VarHeader* var);
  static int32_t propagateEnd(VarCallback* record, VarHeader* var);
  static int32_t propagateLength(VarCallback* record, VarHeader* var);
};
using IntStepFunctionEvalInRange = IntStepFunctionEvalRange<true>;
using IntStepFunctionEvalNotInRange = IntStepFunctionEvalRange<false>;

// No point of [start, end) has f = 0, and the start is not on such a point.
struct ForbidExtent {
  static void post(IntervalVar* a, const StepFunction* f);
  static int32_t propagate(VarCallback* record, VarHeader* var);
};

}  // namespace morvane::worker
