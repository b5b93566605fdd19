#pragma once
// A reservoir: a level built of steps. Each step adds a height (a constant, an integer variable,
// or minus one) at one time (a constant, or the start or end of an interval) and keeps it from
// then on; the level at time t is the sum of the heights of the present steps whose time is at
// most t, and it must lie within [levelMin_, levelMax_] at every time. A step counts only while
// its interval and its height variable may be present.
//
// Every step owns two items: the opening item is keyed by the step's earliest time, the closing
// item by its latest. A refresh (the first phase of both passes) drops the items of absent and
// zero-height steps behind the trailed `liveCount_`, caches their bounds and sorts
// [0, liveCount_) by key with a stable insertion sort. Item order, cached fields and
// `maxAbsHeight_` are not trailed: every refresh recomputes them, and items that come back behind
// a restored `liveCount_` are sorted into place by the next one. The two items of a step read the
// same variables, so they are always dropped together.
//
// The settled prefix [0, settledCount_) holds whole groups of equal key whose items are present
// and fixed (key = otherTime, heightMin = heightMax); every live item after it has a larger key,
// and `settledLevel_` is the level once all of them happened. Prefix items are never dropped nor
// moved, so a restored `settledCount_` still names a sorted prefix. The passes skip it.
//
// Posting builds the record with the whole level range and attaches nothing. The first level
// restriction attaches `onEvent` to every step variable; the callback only queues the level pass
// in queue 0 and, at ReservoirPropagationLevel 2, the strong level pass in queue 2, once each
// (both ring slots are reserved at posting). A reservoir never restricted never runs. The level
// range changes only while the model is loaded and is not trailed.
//
// Heights reach ±1073741823, so sums of heights are taken in 64 bits; every result written back
// (a bound, a level) lies within the 32-bit ranges. Everything lives in the worker's constraint
// block, taken once at posting.
#include <cstdint>

#include "base/limits.h"
#include "engine/callbacks.h"
#include "engine/propagator_queue.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

enum ReservoirTimeKind : uint8_t { StepAtStart = 0, StepAtEnd = 1, StepAtConstant = 2 };
enum ReservoirHeightKind : uint8_t { HeightConstant = 0, HeightVariable = 1, HeightNegated = 2 };

// The level range of a reservoir no cumulLe or cumulGe has narrowed yet.
inline constexpr int32_t kReservoirLevelMin = kTimeMin;
inline constexpr int32_t kReservoirLevelMax = kTimeMax;

struct ReservoirStep {
  // Written at posting, never changed.
  uint32_t stepIndex;
  // The interval's `VarRef` (Start, End) or the time itself (Constant).
  int32_t time;
  // The height variable's `VarRef` (Variable, Negated) or the height itself (Constant).
  int32_t height;
  uint8_t timeKind;
  // 0 the opening item (earliest time), 1 the closing item (latest time).
  uint8_t orientation;
  uint8_t heightKind;
  // Written by every refresh: bit 0 set while the interval or the height variable is undecided.
  uint8_t optional;
  // The earliest time for an opening item, the latest for a closing item.
  int32_t key;
  int32_t otherTime;
  // The height's bounds (minus the variable's max and min when Negated).
  int32_t heightMin;
  int32_t heightMax;

  bool opening() const { return orientation == 0; }
  int32_t earliest() const { return opening() ? key : otherTime; }
  int32_t latest() const { return opening() ? otherTime : key; }
};
static_assert(sizeof(ReservoirStep) == 32);

// One step as the translation hands it over. Input time kinds: 0 the interval's start, 1 its end
// (any other value but 2 counts as the start), 2 a constant; input height kinds: 0 the variable,
// 1 minus the variable, 2 a constant.
struct ReservoirStepInput {
  // The `IntervalVar` address, or the constant time.
  uint64_t time;
  // The height `IntVar` address, or the constant height.
  uint64_t height;
  uint8_t timeKind;
  uint8_t heightKind;

  static constexpr uint8_t kInputVariable = 0;
  static constexpr uint8_t kInputNegated = 1;
  static constexpr uint8_t kInputConstant = 2;
};

// The record `onEvent` is attached with: the reservoir's address with the worker's
// ReservoirPropagationLevel (1 or 2) in its three low bits.
struct ReservoirEventData {
  CallbackFn function;
  uint32_t next;
  uint64_t data;
};

// Data-word bits that queue the strong level pass (level 2).
inline constexpr uint64_t kReservoirStrongBits = 6;

struct Reservoir {
  // Constant data and the level range (set while the model is loaded).
  Propagator header;
  int32_t levelMin_;
  int32_t levelMax_;
  ReservoirStep* steps_;
  // Trailed state.
  uint32_t liveCount_;
  uint32_t stepCount_;
  uint32_t settledCount_;
  int32_t settledLevel_;
  // Rebuilt by every refresh: the largest heightMax and -heightMin over the live items.
  int32_t maxAbsHeight_;

  // Takes the record from the constraint block and initialises it. Attaches no callback.
  static Reservoir* post(const ReservoirStepInput* steps, uint32_t count);
  void init(const ReservoirStepInput* steps, uint32_t count);
  // Narrows the level range to `range` (min in the low 32 bits, max in the high ones); the range
  // [kInt32Min, kInt32Max] changes nothing. The first narrowing attaches `onEvent` to every step
  // variable. Throws `InfeasibilityException` when the range becomes empty.
  void subscribe(uint64_t range);
  void restrictLevel(uint64_t range) { subscribe(range); }
  bool subscribed() const { return levelMin_ != kReservoirLevelMin || levelMax_ != kReservoirLevelMax; }

  // Drops absent and zero-height items, caches bounds, recomputes `maxAbsHeight_` and sorts the
  // live items by key (stable).
  void refreshSteps();
  // Absorbs the whole groups of present fixed items that follow the settled prefix, except the
  // group where the scan stops (so the last group always stays out).
  void advanceSettled();

  // Queues the passes; never fails, ignores which variable changed.
  static int32_t onEvent(VarCallback* record, VarHeader* var);
  // The level pass (queue 0, reservoir_level.cpp).
  static PassResult levelPass(Propagator* reservoir);
  // The strong level pass (queue 2, reservoir_strong.cpp), queued at ReservoirPropagationLevel 2.
  static PassResult strongLevelPass(Propagator* reservoir);
};

inline int32_t posPart(int32_t x) { return x > 0 ? x : 0; }
inline int32_t negPart(int32_t x) { return x < 0 ? x : 0; }

}  // namespace morvane::worker
