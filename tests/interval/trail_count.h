#pragma once
// Counts the trail entries that saved a given address since a mark, to check that a word is
// saved at most once per stamp. The tests that use it stay within the trail's first chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/trail.h"

namespace morvane::worker {

inline uint32_t timesSaved(const Trail& trail, TrailMark since, const void* address) {
  EXPECT_EQ(trail.base, 0u);
  uint32_t count = 0;
  uint64_t p = trail.length;
  while (p > since) {
    uint64_t tagged;
    std::memcpy(&tagged, trail.words + p - 2, 8);
    const uint64_t words = (tagged & 3) + 1;
    if ((tagged & ~uint64_t(3)) == uint64_t(reinterpret_cast<uintptr_t>(address))) ++count;
    p -= words <= 2 ? 4 : 6;
  }
  return count;
}

}  // namespace morvane::worker
