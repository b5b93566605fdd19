#pragma once
// Arithmetic that stops at the ends of its type instead of wrapping: counts and fail limits held
// as doubles (they may be +infinity, or the product of a factor with a count), and sums of 64-bit
// counters that may already be at their maximum ("no limit"), and 64-bit bounds stored in 32 bits.
//
// A double converts to its value truncated toward zero; NaN, negatives and zero give 0, and
// values at or past the type's maximum give the maximum. The maximum of 64 bits is 2^64 as a
// double, so the test below is exact.
#include <cstdint>

namespace morvane {

inline uint32_t saturateU32(double x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return 4294967295u;
  return uint32_t(x);
}

inline uint64_t saturateU64(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551615.0) return ~uint64_t(0);
  return uint64_t(x);
}

// v clamped to the 32-bit range.
inline int32_t saturateI32(int64_t v) { return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v)); }

// a + b, or the maximum when that overflows.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a + b < a ? ~uint64_t(0) : a + b; }
// a * b, or the maximum when that overflows.
inline uint64_t saturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > ~uint64_t(0) / b ? ~uint64_t(0) : a * b; }

}  // namespace morvane
