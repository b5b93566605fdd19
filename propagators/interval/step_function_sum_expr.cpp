// y = sum of f over a's extent: presence shared by a and y, a's start and end narrowed to the
// placements whose sum lies in y's range, y narrowed to the least and greatest sums a placement can
// have, and at level 2 a's length bounds from y's bounds.
#include <cassert>
#include <cstdint>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/interval/step_function.h"
#include "propagators/interval/step_function_changes.h"
#include "propagators/interval/step_function_lines.h"
#include "propagators/interval/step_function_sum.h"
#include "propagators/interval/step_function_sum_internal.h"

namespace morvane::worker {

namespace {

using step_changes::loseAll;
using step_lines::kFar;

constexpr int64_t kNoSum = INT64_MAX;
// The least sum no integer variable can hold.
constexpr int64_t kIntLimit = int64_t(kInt32Max) + 1;

// The best window sum found by a scan and the placement that has it.
struct WindowSum {
  int64_t sum;
  int64_t start;
  int64_t length;
};

// Least sum of the placements of a: for each start the shortest window (length lMin, or up to
// eMin); linear between breakpoints, so the ends of each piece suffice.
WindowSum leastSum(const StepFunctionSumExprData* d, const IntervalVar* a) {
  const int64_t lMin = a->lengthMin;
  const int64_t sLo = step_lines::max64(a->startMin, int64_t(a->endMin) - a->lengthMax);
  const int64_t sHi = step_lines::min64(a->startMax, int64_t(a->endMax) - lMin);
  WindowSum best{kNoSum, 0, 0};
  if (sLo > sHi) return best;
  auto consider = [&](int64_t s, int64_t w) {
    if (w < best.sum) best = {w, s, step_lines::max64(a->endMin, s + lMin) - s};
  };
  step_lines::forEachWindowPiece(d->integral, d->firstStep, sLo, sHi, lMin, a->endMin, kFar,
                                 [&](int64_t s, int64_t z, int64_t w, int64_t slope) {
                                   consider(s, w);
                                   consider(z, w + slope * (z - s));
                                 });
  return best;
}

// Greatest sum: for each start the longest window (length lMax, or down to eMax).
WindowSum greatestSum(const StepFunctionSumExprData* d, const IntervalVar* a) {
  const int64_t lMax = a->lengthMax;
  const int64_t sLo = step_lines::max64(a->startMin, int64_t(a->endMin) - lMax);
  const int64_t sHi = step_lines::min64(a->startMax, int64_t(a->endMax) - a->lengthMin);
  WindowSum best{-1, 0, 0};
  if (sLo > sHi) return best;
  auto consider = [&](int64_t s, int64_t w) {
    if (w > best.sum) best = {w, s, step_lines::min64(a->endMax, s + lMax) - s};
  };
  step_lines::forEachWindowPiece(d->integral, d->firstStep, sLo, sHi, lMax, -kFar, a->endMax,
                                 [&](int64_t s, int64_t z, int64_t w, int64_t slope) {
                                   consider(s, w);
                                   consider(z, w + slope * (z - s));
                                 });
  return best;
}

// Fixed length: the smallest window sum at least `floor` (kAtLeast) or the largest at most
// `ceiling`; inside a piece the sums form an arithmetic sequence, placed by one division.
template <bool kAtLeast>
WindowSum boundedSum(const StepFunctionSumExprData* d, const IntervalVar* a, int64_t bound) {
  const int64_t len = a->lengthMin;
  const int64_t sLo = step_lines::max64(a->startMin, int64_t(a->endMin) - len);
  const int64_t sHi = step_lines::min64(a->startMax, int64_t(a->endMax) - len);
  WindowSum best{kAtLeast ? kNoSum : -kNoSum, 0, len};
  if (sLo > sHi) return best;
  auto consider = [&](int64_t s, int64_t w) {
    if (kAtLeast ? w < best.sum : w > best.sum) best = {w, s, len};
  };
  step_lines::forEachWindowPiece(
      d->integral, d->firstStep, sLo, sHi, len, -kFar, kFar,
      [&](int64_t s, int64_t z, int64_t w, int64_t slope) {
        const int64_t span = z - s;
        // Make the sequence rise: walk it from the other end when it falls.
        const int64_t rise = kAtLeast ? slope : -slope;
        const int64_t gap = kAtLeast ? bound - w : w - bound;  // how far w is on the wrong side
        if (rise == 0) {
          if (gap <= 0) consider(s, w);
        } else if (rise > 0) {
          // Moving away from the bound: the first point on the right side.
          const int64_t t = gap <= 0 ? 0 : step_lines::ceilDiv(gap, rise);
          if (t <= span) consider(s + t, w + slope * t);
        } else if (gap <= 0) {
          // Moving toward the bound: the last point still on the right side.
          const int64_t t = step_lines::min64(span, step_lines::floorDiv(-gap, -rise));
          consider(s + t, w + slope * t);
        }
      });
  return best;
}

// A recorded placement (start s, length l) still within a's bounds.
bool placementValid(const IntervalVar* a, int32_t s, int32_t l) {
  if (!inRangeUnsigned(s, a->startMin, a->startMax)) return false;
  if (!inRangeUnsigned(l, a->lengthMin, a->lengthMax)) return false;
  const int64_t e = int64_t(s) + l;
  return e >= a->endMin && e <= a->endMax;
}

// Writes a recorded sum and its placement (`words` = sum, start[, length]); the words are saved
// on the trail only when the sum changes, since a placement of the same sum keeps the record
// valid after a backtrack.
template <unsigned kWords>
void storeSum(int32_t* words, int64_t sum, int64_t start, int64_t length) {
  if (words[0] != int32_t(sum)) thisCore().trail_.save<kWords>(words);
  words[0] = int32_t(sum);
  words[1] = int32_t(start);
  if constexpr (kWords == 3) words[2] = int32_t(length);
}

void setMin(IntVar* y, int64_t m) { step_changes::narrow(y, int32_t(m), y->max); }
void setMax(IntVar* y, int64_t m) { step_changes::narrow(y, y->min, int32_t(m)); }

enum class Variant { FixedLength, Level1, Level2, Start };

// One run of the expression; 0 ok, 1 failure. `record` is disabled where the constraint is
// settled for the branch (null in the start callback, which runs once).
int32_t run(StepFunctionSumExprData* d, VarCallback* record, Variant variant) {
  IntervalVar* a = thisCore().intervalVarAt(d->interval);
  IntVar* y = thisCore().intVarAt(d->result);
  auto disable = [&] {
    if (record) setCallbackFunction(record, nullptr);
  };

  // Presence: a and y together.
  if (a->isAbsent()) {
    disable();
    return loseAll(y);
  }
  if (y->isAbsent()) {
    disable();
    return loseAll(a);
  }
  // Neither is absent here, so neither make-present can fail.
  if (a->isPresent() && !setVarPresent(y, kReasonNone)) return 1;
  if (y->isPresent() && !setVarPresent(a, kReasonNone)) return 1;

  const int32_t m0 = d->minSum;
  const int32_t M0 = d->maxSum;
  if (!d->placeEarliest(a, y->min, y->max)) {
    disable();
    if (loseAll(a)) return 1;
    return loseAll(y);
  }
  d->placeLatest(a, y->min, y->max);
  if (y->isAbsent()) return 0;
  const bool fixedY = y->isPresent() && y->min == y->max;

  if (variant == Variant::FixedLength) {
    if (fixedY) return 0;
    if (!(d->minSum == y->min && inRangeUnsigned(d->minSumStart, a->startMin, a->startMax))) {
      const WindowSum m = boundedSum<true>(d, a, y->min);
      if (m.sum >= kIntLimit) {
        if (loseAll(y)) return 1;
        return loseAll(a);
      }
      if (m.sum > y->min) setMin(y, m.sum);
      storeSum<2>(&d->minSum, m.sum, m.start, 0);
    }
    if (!(d->maxSum == y->max && inRangeUnsigned(d->maxSumStart, a->startMin, a->startMax))) {
      const WindowSum m = boundedSum<false>(d, a, y->max);
      assert(m.sum >= 0);
      if (m.sum < y->max) setMax(y, m.sum);
      storeSum<2>(&d->maxSum, m.sum, m.start, 0);
    }
    return 0;
  }

  if (!(fixedY && variant == Variant::Level1)) {
    if (!fixedY && !placementValid(a, d->minSumStart, d->minSumLength)) {
      const WindowSum m = leastSum(d, a);
      if (m.sum >= kIntLimit) {
        if (loseAll(y)) return 1;
        return loseAll(a);
      }
      if (m.sum > y->min) {
        if (m.sum > y->max) return loseAll(y);
        setMin(y, m.sum);
      }
      storeSum<3>(&d->minSum, m.sum, m.start, m.length);
    }
    if (!fixedY && !placementValid(a, d->maxSumStart, d->maxSumLength)) {
      WindowSum m = greatestSum(d, a);
      if (m.sum >= kIntLimit) {
        m.sum = kInt32Max;
      } else if (m.sum < y->max) {
        if (m.sum < y->min) return loseAll(y);
        setMax(y, m.sum);
      }
      storeSum<3>(&d->maxSum, m.sum, m.start, m.length);
    }
  }

  if (a->isAbsent() || a->lengthMin == a->lengthMax) return 0;
  if (variant == Variant::Level2) {
    if (m0 < y->min || !step_sum::witnessValid(a, d->minLengthStart, d->minLengthEnd)) {
      const auto w = StepFunctionIntegral::minimalLength(d->integral, d->firstStep, d->lastStep, a, y->min);
      step_sum::narrowLengths(a, &w, nullptr, kReasonNone);
      step_sum::storeWitness(&d->minLengthStart, w);
    }
    if (y->max < M0 || !step_sum::witnessValid(a, d->maxLengthStart, d->maxLengthEnd)) {
      const auto w = StepFunctionIntegral::maximalLength(d->integral, d->firstStep, d->lastStep, a, y->max);
      step_sum::narrowLengths(a, nullptr, &w, kReasonNone);
      step_sum::storeWitness(&d->maxLengthStart, w);
    }
  } else if (variant == Variant::Start) {
    const auto least = StepFunctionIntegral::minimalLength(d->integral, d->firstStep, d->lastStep, a, y->min);
    const auto greatest = StepFunctionIntegral::maximalLength(d->integral, d->firstStep, d->lastStep, a, y->max);
    step_sum::narrowLengths(a, &least, &greatest, kReasonStepFunction);
  }
  return 0;
}

}  // namespace

int32_t IntStepFunctionSum::propagateFixedLength(VarCallback* record, VarHeader*) {
  return run(reinterpret_cast<StepFunctionSumExprData*>(record), record, Variant::FixedLength);
}
int32_t IntStepFunctionSum::propagateLevel1(VarCallback* record, VarHeader*) {
  return run(reinterpret_cast<StepFunctionSumExprData*>(record), record, Variant::Level1);
}
int32_t IntStepFunctionSum::propagateLevel2(VarCallback* record, VarHeader*) {
  return run(reinterpret_cast<StepFunctionSumExprData*>(record), record, Variant::Level2);
}

bool IntStepFunctionSum::propagateStart(void* record, void*) {
  // The start callback runs the level-1 callback's record once more, with the length bounds.
  auto* d = static_cast<StepFunctionSumExprData*>(record);
  return run(d, d->function ? reinterpret_cast<VarCallback*>(d) : nullptr, Variant::Start) == 0;
}

void IntStepFunctionSum::post(const StepFunctionIntegral* f, IntervalVar* a, IntVar* y) {
  const bool fixed = a->isAbsent() || a->lengthMin == a->lengthMax;
  const bool level1 = !fixed && thisWorker().params_.stepFunctionSumPropagationLevel == 1;
  StepFunctionSumExprData d{};
  d.function = fixed ? &propagateFixedLength : level1 ? &propagateLevel1 : &propagateLevel2;
  d.next = kNoCallback;
  d.integral = f;
  d.firstStep = 0;
  d.lastStep = f->count - 1;
  d.interval = thisCore().refOf(a);
  d.result = thisCore().refOf(y);
  d.minSum = 0;
  d.minSumStart = d.minSumLength = kInt32Max;
  d.maxSum = d.maxSumStart = d.maxSumLength = kInt32Max;
  d.minLengthStart = d.maxLengthStart = kInt32Max;
  d.minLengthEnd = d.maxLengthEnd = kInt32Min;
  VarCallback* stored = a->addCallback(&d, sizeof d);
  y->addCallback(&d, sizeof d);
  if (level1) addStartCallback(stored, a, &propagateStart);
}

}  // namespace morvane::worker
