#pragma once
// What alternatives and spans share: the six bounds of an interval as one block, hulls, the
// containment test, presence steps and pair(a, b), which makes two intervals one.
//
// The six bounds are read in the variable's own order (startMin, startMax, endMin, endMax,
// lengthMin, lengthMax): even positions are minimums, odd ones maximums. A hull takes the smallest
// minimum and the largest maximum of each pair; an empty hull holds INT32_MAX minimums and
// INT32_MIN maximums so that the first interval added replaces it.
//
// pair(a, b) writes a before b wherever both change. Its sums are done in 64 bits: with the
// bounds of optional intervals whose common part is empty, eMin - lMax can leave the 32-bit
// range; the values written are those of a non-empty common part and lie within the time range.
// It returns 1 on success and 0 on failure (a present interval that would have to be absent, or
// two present intervals without common bounds); an optional interval that cannot be paired is
// made absent instead.
#include <algorithm>
#include <cstdint>

#include "engine/interval_var.h"

namespace morvane::worker {

struct Bounds6 {
  int32_t b[6];
};

inline const int32_t* boundsOf(const IntervalVar* v) { return &v->startMin; }

inline Bounds6 readBounds(const IntervalVar* v) {
  const int32_t* p = boundsOf(v);
  return {{p[0], p[1], p[2], p[3], p[4], p[5]}};
}

inline Bounds6 emptyHull() { return {{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}}; }

inline void addToHull(Bounds6& hull, const IntervalVar* v) {
  const int32_t* p = boundsOf(v);
  for (int i = 0; i < 6; i += 2) {
    hull.b[i] = min32(hull.b[i], p[i]);
    hull.b[i + 1] = max32(hull.b[i + 1], p[i + 1]);
  }
}

// Each of u's bounds inside the corresponding one of `v`.
inline bool liesWithin(const IntervalVar* u, const Bounds6& v) {
  const int32_t* p = boundsOf(u);
  bool inside = true;
  for (int i = 0; i < 6; i += 2) inside &= (p[i] >= v.b[i]) & (p[i + 1] <= v.b[i + 1]);
  return inside;
}

// Intersects u with `v` unless it already lies within; 1 ok, 0 when a present u would be emptied.
[[nodiscard]] inline int narrowTo(IntervalVar* u, const Bounds6& v, UpdateReason r) {
  if (liesWithin(u, v)) return 1;
  return u->intersectBounds(v.b[0], v.b[1], v.b[2], v.b[3], v.b[4], v.b[5], r);
}

// Makes absent every non-absent interval of refs[0, n) other than position `skip`; false when one
// is present.
[[nodiscard]] inline bool makeAllAbsent(const VarRef* refs, uint32_t n, uint32_t skip = UINT32_MAX) {
  WorkerCore& w = thisCore();
  for (uint32_t i = 0; i < n; ++i) {
    if (i != skip && !w.intervalVarAt(refs[i])->trySetAbsent()) return false;
  }
  return true;
}

inline void swapRefs(VarRef* refs, uint32_t i, uint32_t j) {
  VarRef t = refs[i];
  refs[i] = refs[j];
  refs[j] = t;
}

[[nodiscard]] inline int pair(IntervalVar* a, IntervalVar* b, UpdateReason r) {
  if (a->isAbsent()) return b->trySetAbsent();
  if (b->isAbsent()) return a->trySetAbsent();
  if (a->isPresent()) {
    if (!setVarPresent(b, r)) return 0;
  } else if (b->isPresent()) {
    if (!setVarPresent(a, r)) return 0;
  }
  const int64_t sMin = max32(a->startMin, b->startMin);
  const int64_t sMax = min32(a->startMax, b->startMax);
  const int64_t eMin = max32(a->endMin, b->endMin);
  const int64_t eMax = min32(a->endMax, b->endMax);
  const int64_t lMin = std::max<int64_t>(max32(a->lengthMin, b->lengthMin), eMin - sMax);
  const int64_t lMax = std::min<int64_t>(min32(a->lengthMax, b->lengthMax), eMax - sMin);
  const int64_t eMin1 = std::max(eMin, sMin + lMin);
  const int64_t sMax1 = std::min(sMax, eMax - lMin);
  const int64_t sMin1 = std::max(sMin, eMin1 - lMax);
  const int64_t eMax1 = std::min(eMax, sMax1 + lMax);
  const int64_t lMin1 = std::max(lMin, eMin1 - sMax1);
  if (sMin1 <= sMax1 && eMin1 <= eMax1 && lMin1 <= lMax) {
    const int32_t s0 = int32_t(sMin1), s1 = int32_t(sMax1), e0 = int32_t(eMin1), e1 = int32_t(eMax1);
    const int32_t l0 = int32_t(lMin1), l1 = int32_t(lMax);
    a->assignBounds(s0, s1, e0, e1, l0, l1, r);
    b->assignBounds(s0, s1, e0, e1, l0, l1, r);
    return 1;
  }
  // Both present, or both optional after the presence step.
  if (!a->trySetAbsent()) return 0;
  return b->trySetAbsent();
}

}  // namespace morvane::worker
