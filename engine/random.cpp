/*
 * Seeds the generator from a 32-bit value through splitmix64 and moves it forward by whole jumps.
 */
#include "engine/random.h"

namespace morvane::worker {

namespace {

uint64_t splitmix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void Random::seed(uint32_t seedValue, uint64_t jumps) {
  uint64_t x = seedValue;
  s0 = uint32_t(splitmix64(x + 0x9E3779B97F4A7C15ull) >> 32);
  s2 = uint32_t(splitmix64(x + 0x3C6EF372FE94F82Aull) >> 32);
  s1 = 0;
  s3 = 0;
  for (uint64_t i = 0; i < jumps; ++i) jump();
}

void Random::jump() {
  static constexpr uint32_t kJump[4] = {0x8764000B, 0xF542D2D3, 0x6FA035C3, 0x77F2DB5B};
  uint32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  // Each set bit of the table folds the current state into the accumulator before one step; after
  // all 128 steps the accumulated state replaces the old one.
  for (uint32_t word : kJump) {
    for (int b = 0; b < 32; ++b) {
      if (word & (uint32_t(1) << b)) {
        t0 ^= s0;
        t1 ^= s1;
        t2 ^= s2;
        t3 ^= s3;
      }
      advance();
    }
  }
  s0 = t0;
  s1 = t1;
  s2 = t2;
  s3 = t3;
}

}  // namespace morvane::worker
