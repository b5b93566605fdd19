/*
 * Builds the prefix-summed step table of a step function, runs the placement and length searches
 * on it, and implements the callbacks of the constraint low <= sum <= high. `placeEarliest` then
 * `placeLatest` narrow a's start and end and leave step hints in `firstStep` and `lastStep` for
 * the next run; `placeLatest` asserts that a placement exists, so it must follow a successful
 * `placeEarliest`. `minimalLength` and `maximalLength` return witness placements, which
 * `narrowLengths` turns into length bounds. At level 2 each witness is kept on the trail in the
 * record and recomputed only when it leaves a's bounds; at level 1 the start callback derives both
 * length bounds once.
 */
#include "propagators/interval/step_function_sum.h"

#include <cassert>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/ast_node.h"
#include "propagators/interval/step_function.h"
#include "propagators/interval/step_function_changes.h"
#include "propagators/interval/step_function_lines.h"
#include "propagators/interval/step_function_sum_internal.h"

namespace morvane::worker {

using step_lines::ForwardLine;
using step_lines::kFar;
using step_lines::MirrorLine;
using step_lines::PlacementBounds;

StepFunctionIntegral* makeStepFunctionIntegral(const model::StepPoint* points, uint32_t count) {
  // A leading step is added when there are no points or the first point is not at the unbounded x;
  // it has y 0 and prefix 0, so P is 0 before the first model point.
  const bool leading = count == 0 || points[0].x != kStepFunctionUnboundedX;
  const uint32_t n = count + (leading ? 1 : 0);
  auto* f = static_cast<StepFunctionIntegral*>(thisWorker().dataAllocator_.allocate(
      sizeof(StepFunctionIntegral) + sizeof(StepFunctionIntegralStep) * n));
  f->count = n;
  f->unused = 0;
  StepFunctionIntegralStep* s = f->steps();
  uint32_t k = 0;
  if (leading) s[k++] = {kStepFunctionFirstX, 0, 0};
  for (uint32_t i = 0; i < count; ++i, ++k) {
    // Each prefix is the previous prefix plus the previous height times the step's width, in 64
    // bits. Example with the leading step and points (10, 2) and (15, 5): prefix 0 at x 10, then 0
    // + 2 * 5 = 10 at x 15, so P(17) = 10 + 5 * 2 = 20.
    const int64_t prefix = k == 0 ? 0 : s[k - 1].prefix + int64_t(s[k - 1].y) * (int64_t(points[i].x) - s[k - 1].x);
    s[k] = {points[i].x, points[i].y, prefix};
  }
  return f;
}

namespace step_sum {

PlacementBounds boundsOf(const IntervalVar* a) {
  return {a->startMin, a->startMax, a->endMin, a->endMax, a->lengthMin, a->lengthMax};
}

bool witnessValid(const IntervalVar* a, int32_t s, int32_t e) {
  return inRangeUnsigned(s, a->startMin, a->startMax) && inRangeUnsigned(e, a->endMin, a->endMax);
}

// Only tightens: a witness length inside the current bounds raises the minimum or lowers the
// maximum, and the asserts hold that it never crosses the opposite bound.
void narrowLengths(IntervalVar* a, const StepFunctionIntegral::Witness* least,
                   const StepFunctionIntegral::Witness* greatest, UpdateReason reason) {
  if (least) {
    const int64_t len = int64_t(least->end) - least->start;
    if (len > a->lengthMin) {
      assert(len <= a->lengthMax);
      a->assignLengthMin(int32_t(len));
      a->countChange(reason);
    }
  }
  if (greatest) {
    const int64_t len = int64_t(greatest->end) - greatest->start;
    if (len < a->lengthMax) {
      assert(len >= a->lengthMin);
      a->assignLengthMax(int32_t(len));
      a->countChange(reason);
    }
  }
}

void storeWitness(int32_t* words, const StepFunctionIntegral::Witness& w) {
  // The two words are saved before they are overwritten, so a backtrack restores the previous
  // witness; callers pass the start field, whose end field follows it in the record.
  thisCore().trail_.save<2>(words);
  words[0] = w.start;
  words[1] = w.end;
}

}  // namespace step_sum

bool StepFunctionSumCallbackData::placeEarliest(IntervalVar* a, int64_t lo, int64_t hi) {
  // One line is read for starts and one for ends, both from the same table and the same step hint.
  ForwardLine sl(integral, firstStep), el(integral, firstStep);
  int64_t s, e;
  if (!step_lines::earliestPlacement(sl, el, step_sum::boundsOf(a), lo, hi, s, e)) return false;
  a->assignMins(int32_t(s), int32_t(e), kReasonStepFunction);
  // The step holding the new start minimum becomes the hint for the next run.
  step_changes::store(firstStep, sl.locate(s));
  return true;
}

void StepFunctionSumCallbackData::placeLatest(IntervalVar* a, int64_t lo, int64_t hi) {
  // The earliest placement on the mirrored line is the latest one: the largest end of all
  // placements belongs to the largest start.
  MirrorLine sl(integral, lastStep), el(integral, lastStep);
  const PlacementBounds b = step_sum::boundsOf(a);
  // Negating time swaps start with end and minimum with maximum. Example: start in [2, 5] and end
  // in [8, 12] become a start in [-12, -8] and an end in [-5, -2]; the lengths are unchanged.
  const PlacementBounds m{-b.eMax, -b.eMin, -b.sMax, -b.sMin, b.lMin, b.lMax};
  int64_t s, e;
  const bool found = step_lines::earliestPlacement(sl, el, m, lo, hi, s, e);
  assert(found);
  if (!found) return;
  // A mirrored placement (s, e) maps back to start -e and end -s.
  a->assignMaxs(int32_t(-e), int32_t(-s), kReasonStepFunction);
  ForwardLine f(integral, lastStep);
  // -s is the new end maximum, so its step becomes the `lastStep` hint.
  step_changes::store(lastStep, f.locate(-s));
}

StepFunctionIntegral::Witness StepFunctionIntegral::minimalLength(const StepFunctionIntegral* f,
                                                                  uint32_t firstStep,
                                                                  uint32_t lastStep,
                                                                  const IntervalVar* a,
                                                                  int64_t target) {
  const PlacementBounds b = step_sum::boundsOf(a);
  ForwardLine starts(f, lastStep), ends(f, firstStep);
  // [sMax, eMin) is the shortest window the bounds allow, and its sum is the smallest; if even
  // that reaches the target, it is the witness.
  if (ends.total(b.eMin) - starts.total(b.sMax) >= target) {
    return {int32_t(b.sMax), int32_t(b.eMin)};
  }
  // Starts from which an end within the bounds reaches the target.
  const int64_t sHi = step_lines::min64(b.sMax, ends.fall(ends.total(b.eMax) - target));
  int64_t best = kFar, bestStart = 0, bestEnd = 0;
  // The shortest window from s; true when it is no longer than the length minimum.
  auto tryStart = [&](int64_t s) {
    if (s < b.sMin || s > sHi) return false;
    // The first end whose total reaches P(s) + target, but never before eMin; keeping s at or
    // below sHi keeps this end within eMax.
    const int64_t e = step_lines::max64(b.eMin, ends.rise(starts.total(s) + target));
    if (e - s < best) {
      best = e - s;
      bestStart = s;
      bestEnd = e;
    }
    return best <= b.lMin;
  };
  // Between step starts the shortest length moves one way only: starts on step starts, and the
  // last start whose first reaching end is at or before each end on a step start, suffice.
  const StepFunctionIntegralStep* st = f->steps();
  // Candidates are tried from the latest start downward, and the search stops as soon as a window
  // no longer than lMin is found, since nothing shorter could raise the minimum.
  if (tryStart(sHi)) return {int32_t(bestStart), int32_t(bestEnd)};
  for (uint32_t k = starts.locate(sHi); k > 0 && st[k].x > b.sMin; --k) {
    if (tryStart(st[k].x)) return {int32_t(bestStart), int32_t(bestEnd)};
  }
  if (tryStart(b.sMin)) return {int32_t(bestStart), int32_t(bestEnd)};
  if (tryStart(starts.fall(ends.total(b.eMin) - target))) return {int32_t(bestStart), int32_t(bestEnd)};
  // For each step start above eMin and up to eMax, the latest start whose window ending there
  // still reaches the target.
  for (uint32_t k = ends.locate(b.eMin) + 1; k < f->count && st[k].x <= b.eMax; ++k) {
    if (tryStart(starts.fall(st[k].prefix - target))) return {int32_t(bestStart), int32_t(bestEnd)};
  }
  // Holds only when a has a placement reaching the target, which the callers ensure by running
  // `placeEarliest` first.
  assert(best < kFar);
  return {int32_t(bestStart), int32_t(bestEnd)};
}

StepFunctionIntegral::Witness StepFunctionIntegral::maximalLength(const StepFunctionIntegral* f,
                                                                  uint32_t firstStep,
                                                                  uint32_t lastStep,
                                                                  const IntervalVar* a,
                                                                  int64_t target) {
  const PlacementBounds b = step_sum::boundsOf(a);
  ForwardLine starts(f, firstStep), ends(f, lastStep);
  // [sMin, eMax) is the longest window the bounds allow; if its sum stays within the target, it is
  // the witness.
  if (ends.total(b.eMax) - starts.total(b.sMin) <= target) {
    return {int32_t(b.sMin), int32_t(b.eMax)};
  }
  // Starts from which an end within the bounds stays within the target.
  const int64_t sLo = step_lines::max64(b.sMin, starts.rise(ends.total(b.eMin) - target));
  int64_t best = -kFar, bestStart = 0, bestEnd = 0;
  auto tryStart = [&](int64_t s) {
    if (s < sLo || s > b.sMax) return false;
    // The latest end whose sum from s stays within the target, capped at eMax.
    const int64_t e = step_lines::min64(b.eMax, ends.fall(starts.total(s) + target));
    if (e - s > best) {
      best = e - s;
      bestStart = s;
      bestEnd = e;
    }
    // A window at least lMax long cannot lower the maximum, so the search stops there.
    return best >= b.lMax;
  };
  const StepFunctionIntegralStep* st = f->steps();
  if (tryStart(sLo)) return {int32_t(bestStart), int32_t(bestEnd)};
  for (uint32_t k = starts.locate(sLo) + 1; k < f->count && st[k].x <= b.sMax; ++k) {
    if (tryStart(st[k].x)) return {int32_t(bestStart), int32_t(bestEnd)};
  }
  if (tryStart(b.sMax)) return {int32_t(bestStart), int32_t(bestEnd)};
  if (tryStart(starts.rise(ends.total(b.eMax) - target))) return {int32_t(bestStart), int32_t(bestEnd)};
  // For each step start from eMax down to eMin, the earliest start whose window ending there stays
  // within the target.
  for (uint32_t k = ends.locate(b.eMax); k > 0 && st[k].x >= b.eMin; --k) {
    if (tryStart(starts.rise(st[k].prefix - target))) return {int32_t(bestStart), int32_t(bestEnd)};
  }
  assert(best > -kFar);
  return {int32_t(bestStart), int32_t(bestEnd)};
}

namespace {

// Placement; at level 2 also the length bounds, recomputed when their witness has left a's
// bounds.
int32_t propagateInRange(StepFunctionSumInRangeData* d, IntervalVar* a, bool lengths) {
  if (a->isAbsent()) return 0;
  // With no placement in [low, high], `loseAll` decides the outcome.
  if (!d->placeEarliest(a, d->low, d->high)) return step_changes::loseAll(a);
  d->placeLatest(a, d->low, d->high);
  // A fixed length leaves nothing for the length searches to narrow.
  if (!lengths || a->lengthMin == a->lengthMax) return 0;
  // The first level-2 run always recomputes, because the initial witnesses fail the unsigned range
  // test.
  if (!step_sum::witnessValid(a, d->minLengthStart, d->minLengthEnd)) {
    const auto w = StepFunctionIntegral::minimalLength(d->integral, d->firstStep, d->lastStep, a, d->low);
    step_sum::narrowLengths(a, &w, nullptr, kReasonNone);
    step_sum::storeWitness(&d->minLengthStart, w);
  }
  if (!step_sum::witnessValid(a, d->maxLengthStart, d->maxLengthEnd)) {
    const auto w = StepFunctionIntegral::maximalLength(d->integral, d->firstStep, d->lastStep, a, d->high);
    step_sum::narrowLengths(a, nullptr, &w, kReasonNone);
    step_sum::storeWitness(&d->maxLengthStart, w);
  }
  return 0;
}

}  // namespace

int32_t IntStepFunctionSumInRange::propagateLevel1(VarCallback* record, VarHeader* var) {
  return propagateInRange(reinterpret_cast<StepFunctionSumInRangeData*>(record),
                          reinterpret_cast<IntervalVar*>(var), false);
}

int32_t IntStepFunctionSumInRange::propagateLevel2(VarCallback* record, VarHeader* var) {
  return propagateInRange(reinterpret_cast<StepFunctionSumInRangeData*>(record),
                          reinterpret_cast<IntervalVar*>(var), true);
}

bool IntStepFunctionSumInRange::propagateStart(void* record, void* interval) {
  auto* d = static_cast<StepFunctionSumInRangeData*>(record);
  auto* a = static_cast<IntervalVar*>(interval);
  if (a->isAbsent()) return true;
  if (!d->placeEarliest(a, d->low, d->high)) {
    // A present interval with no placement is infeasible; an optional one becomes absent.
    if (a->isPresent()) return false;
    step_changes::makeAbsent(a);
    return true;
  }
  d->placeLatest(a, d->low, d->high);
  // The start callback runs once, so both lengths are computed here and no witness is stored.
  const auto least = StepFunctionIntegral::minimalLength(d->integral, d->firstStep, d->lastStep, a, d->low);
  const auto greatest = StepFunctionIntegral::maximalLength(d->integral, d->firstStep, d->lastStep, a, d->high);
  step_sum::narrowLengths(a, &least, &greatest, kReasonStepFunction);
  return true;
}

void IntStepFunctionSumInRange::post(const StepFunctionIntegral* f, IntervalVar* a, int32_t low,
                                     int32_t high) {
  const bool level1 = thisWorker().params_.stepFunctionSumPropagationLevel == 1;
  StepFunctionSumInRangeData d{};
  d.function = level1 ? &propagateLevel1 : &propagateLevel2;
  d.next = kNoCallback;
  d.integral = f;
  d.firstStep = 0;
  d.lastStep = f->count - 1;
  d.low = low;
  d.high = high;
  // These initial witnesses fail `witnessValid` through the unsigned wrap, so neither length bound
  // counts as known.
  d.minLengthStart = d.minLengthEnd = kInt32Min;
  d.maxLengthStart = d.maxLengthEnd = kInt32Max;
  VarCallback* stored = a->addCallback(&d, sizeof d);
  // The start callback gets the record returned by `addCallback`, not the local `d`.
  if (level1) addStartCallback(stored, a, &propagateStart);
}

}  // namespace morvane::worker
