#pragma once
// How many random instances a randomized test runs. The sanitizer builds run the code at -O0
// under shadow memory, ten to fifty times slower than the Release build: there (CMake defines
// CORVALA_SANITIZED_TESTS) a randomized suite runs a fraction of its instances, enough to take
// every path under the sanitizers' checks, while the Release build runs them all and keeps the
// breadth of the search for wrong answers. Every assertion runs in both builds.
#include <algorithm>
#include <cstdint>

namespace morvane::test_scale {

#if defined(CORVALA_SANITIZED_TESTS)
inline constexpr bool kSanitizedTests = true;
#else
inline constexpr bool kSanitizedTests = false;
#endif

// The share of the instances a sanitizer build runs.
inline constexpr uint64_t kSanitizedShare = 10;

// `full` in the Release build; under the sanitizers a tenth of it, and at least `least` (never
// more than `full`).
constexpr uint64_t scaledCount(uint64_t full, uint64_t least = 1) {
  if (!kSanitizedTests) return full;
  return std::min(full, std::max(full / kSanitizedShare, least));
}

}  // namespace morvane::test_scale
