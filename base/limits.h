#pragma once
// The ranges every layer shares, named once. Times (starts and ends) lie within ±kTimeMax and
// lengths within 0..kLengthMax = 2 × kTimeMax, so a time plus a length stays below 2^31 - 1 and a
// time negated is still a time: mirrored passes and derivations rely on both. Integer values lie
// within ±kValueMax = ±(2^30 - 1), so the sum or difference of two values fits 32 bits; a length
// exceeds the value range, so expressions over interval attributes compute in 64 bits.
//
// kInt32Max and kInt32Min (±(2^31 - 1), symmetric so that negating one gives the other) lie beyond
// every range above: they are the markers for "no bound", "never", an absent integer value and
// the empty starting points of minimum and maximum scans.
#include <cstdint>

namespace morvane {

inline constexpr int32_t kTimeMax = 715827882;
inline constexpr int32_t kTimeMin = -kTimeMax;
inline constexpr int32_t kLengthMax = 2 * kTimeMax;
inline constexpr int32_t kValueMax = 1073741823;
inline constexpr int32_t kValueMin = -kValueMax;
inline constexpr int32_t kInt32Max = 2147483647;
inline constexpr int32_t kInt32Min = -kInt32Max;

static_assert(kLengthMax == 1431655764);
static_assert(int64_t(kTimeMax) + kLengthMax <= kInt32Max);

}  // namespace morvane
