/*
 * Implements the IntervalVar operations that touch several attributes at once, plus the factor
 * limit on one attribute. intersectBounds narrows all three ranges against the given bounds in
 * 64-bit arithmetic; assignBounds writes without checking. assignMins and assignMaxs derive the
 * length bounds from the bounds as they were before the write. Each returns early on an absent
 * interval and saves and queues the variable before writing.
 */
#include "engine/interval_var.h"

#include <algorithm>

#include "engine/infeasibility_exception.h"
#include "engine/worker.h"

namespace morvane::worker {

int IntervalVar::intersectBounds(int32_t sLo, int32_t sHi, int32_t eLo, int32_t eHi, int32_t lLo,
                                 int32_t lHi, UpdateReason reason) {
  // An absent interval satisfies any bounds; its empty bounds must not enter the sums below.
  if (isAbsent()) return 1;
  saveAndEnqueue();
  // The first round intersects each range with its bounds and takes length limits from the ends
  // and starts; the second pushes the length back into the ends and starts. Example: start [0,10],
  // end [0,20], length [5,5] and sLo 8 give start [8,10], end [13,15].
  int64_t eMax1 = std::min<int64_t>(eHi, endMax);
  int64_t sMin1 = std::max<int64_t>(sLo, startMin);
  int64_t lMax1 = std::min({int64_t(lHi), int64_t(lengthMax), eMax1 - sMin1});
  int64_t eMin1 = std::max<int64_t>(eLo, endMin);
  int64_t sMax1 = std::min<int64_t>(sHi, startMax);
  int64_t lMin1 = std::max({int64_t(lLo), int64_t(lengthMin), eMin1 - sMax1});
  int64_t eMin2 = std::max(eMin1, sMin1 + lMin1);
  int64_t sMax2 = std::min(sMax1, eMax1 - lMin1);
  int64_t lMin2 = std::max(lMin1, eMin2 - sMax2);
  int64_t eMax2 = std::min(eMax1, lMax1 + sMax2);
  int64_t sMin2 = std::max(sMin1, eMin2 - lMax1);
  startMin = saturateI32(sMin2);
  startMax = saturateI32(sMax2);
  endMin = saturateI32(eMin2);
  endMax = saturateI32(eMax2);
  lengthMin = saturateI32(lMin2);
  // lengthMax keeps its first-round value.
  lengthMax = saturateI32(lMax1);
  // Emptiness is tested on the unclamped 64-bit values.
  if (sMin2 <= sMax2 && eMin2 <= eMax2 && lMin2 <= lMax1) {
    countChange(reason);
    return 1;
  }
  // The record was saved above, so undo restores the bounds already written.
  if (isPresent()) return 0;
  header.setPresence(FlagAbsent);
  writeAbsentBounds();
  countChange(reason);
  return 1;
}

void IntervalVar::assignBounds(int32_t sLo, int32_t sHi, int32_t eLo, int32_t eHi, int32_t lLo,
                               int32_t lHi, UpdateReason reason) {
  if (isAbsent()) return;
  // All six bounds are written only when some current bound lies outside the given ones.
  if (startMin >= sLo && startMax <= sHi && endMin >= eLo && endMax <= eHi && lengthMin >= lLo &&
      lengthMax <= lHi) {
    return;
  }
  saveAndEnqueue();
  startMin = sLo;
  startMax = sHi;
  endMin = eLo;
  endMax = eHi;
  lengthMin = lLo;
  lengthMax = lHi;
  countChange(reason);
}

void IntervalVar::assignMins(int32_t sMin, int32_t eMin, UpdateReason reason) {
  if (isAbsent() || (sMin == startMin && eMin == endMin)) return;
  saveAndEnqueue();
  // Example: lengthMin 2, startMax 9 and a new endMin 15 give lengthMin 6.
  int32_t lMin = max32(lengthMin, sub32(eMin, startMax));
  int32_t lMax = min32(lengthMax, sub32(endMax, sMin));
  startMin = sMin;
  endMin = eMin;
  lengthMin = lMin;
  lengthMax = lMax;
  countChange(reason);
}

void IntervalVar::assignMaxs(int32_t sMax, int32_t eMax, UpdateReason reason) {
  if (isAbsent() || (sMax == startMax && eMax == endMax)) return;
  saveAndEnqueue();
  int32_t lMax = min32(lengthMax, sub32(eMax, startMin));
  int32_t lMin = max32(lengthMin, sub32(endMin, sMax));
  startMax = sMax;
  endMax = eMax;
  lengthMin = lMin;
  lengthMax = lMax;
  countChange(reason);
}

void limitIntervalAttributeForFactor(int32_t c, const VarRef* ref) {
  IntervalVar* v = thisWorker().intervalVarAt(*ref);
  // The reference's tag bits choose start, end or length.
  unsigned a = *ref & kVarRefTagMask;
  if (v->isAbsent()) return;
  int32_t lo = v->attrMin(a);
  int32_t hi = v->attrMax(a);
  if (!limitRangeForFactor(c, lo, hi)) return;
  // Otherwise the range write derives the other two attributes from the new range.
  if (lo > hi) return makeAbsentOrThrow(v);
  if (a == AttrStart) {
    v->assignStartRange(lo, hi);
  } else if (a == AttrEnd) {
    v->assignEndRange(lo, hi);
  } else {
    v->assignLengthRange(lo, hi);
  }
  v->countChange(kReasonChecked);
}

}  // namespace morvane::worker
