#pragma once
// The range of one quantity while an expression demon runs: a pair {min, max} on the demon's
// stack, empty when min > max. Demons compute with these in 64 bits where bounds are multiplied
// and clamp the results back to the value range ±1073741823, so a range never holds a value a
// variable could not take.
//
// The integer helpers below round exactly: `floorDiv` and `ceilDiv` are the floor and ceiling of
// the rational quotient, while the operator `/` of C++ truncates toward zero as the model's integer
// division does.
#include <cstdint>

#include "base/limits.h"

namespace morvane::worker {

inline constexpr int64_t floorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}
inline constexpr int64_t ceilDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  return (n % d != 0 && ((n < 0) == (d < 0))) ? q + 1 : q;
}
inline constexpr int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline constexpr int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline constexpr int64_t abs64(int64_t a) { return a < 0 ? -a : a; }

struct IntRange {
  int32_t min;
  int32_t max;

  bool empty() const { return min > max; }
  bool contains(int64_t v) const { return v >= min && v <= max; }
  // Intersects with [lo, hi], which may lie beyond 32 bits. An empty result keeps min > max with
  // both bounds within one step of the old range (values are far from the 32-bit limits).
  void intersect(int64_t lo, int64_t hi) {
    int64_t nlo = max64(min, min64(lo, int64_t(max) + 1));
    int64_t nhi = min64(max, max64(hi, int64_t(min) - 1));
    min = int32_t(nlo);
    max = int32_t(nhi);
  }
  void intersect(IntRange o) { intersect(o.min, o.max); }

  // Narrows this towards the quotients dividend / divisor: the values v for which some d of the
  // non-empty divisor range gives v * d within the dividend range, bounds rounded inward. A divisor
  // containing 0 moves a bound at most one step per call, and may return true with this left
  // empty; callers apply the range through a checked update, which then fails.
  [[nodiscard]] bool restrictToQuotient(IntRange divisor, IntRange dividend);
};

// A 64-bit range made from exact bounds: empty when it lies wholly outside the value range,
// otherwise clamped to it.
[[nodiscard]] inline bool clampToValues(int64_t lo, int64_t hi, IntRange& out) {
  if (hi < kValueMin || lo > kValueMax || lo > hi) return false;
  out.min = int32_t(max64(lo, kValueMin));
  out.max = int32_t(min64(hi, kValueMax));
  return true;
}

// The values v with c * v in [lo, hi] (c not 0), bounds rounded inward (outLo > outHi: none).
inline constexpr void divideRangeInward(int64_t lo, int64_t hi, int64_t c, int64_t& outLo,
                                        int64_t& outHi) {
  if (c > 0) {
    outLo = ceilDiv(lo, c);
    outHi = floorDiv(hi, c);
  } else {
    outLo = ceilDiv(hi, c);
    outHi = floorDiv(lo, c);
  }
}

}  // namespace morvane::worker
