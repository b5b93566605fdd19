/*
 * Checks Random against an independent reference that seeds xoshiro128++ from splitmix64. Fixed
 * seeds must give the reference sequence. Worker streams are separated by jumps: worker k's stream
 * equals worker 0's after k jumps. Bounded draws must be derived from the raw outputs.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/random.h"

namespace morvane::worker {
namespace {

// A plain reference of splitmix64 and xoshiro128++, written from the published algorithms
// independently of engine/random.cpp.
struct Reference {
  uint32_t s[4];

  static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

  // Only s0 and s2 take splitmix outputs, each the upper half of a 64-bit value; s1 and s3 start
  // at zero.
  explicit Reference(uint32_t seed) {
    uint64_t x = seed;
    s[0] = uint32_t(splitmix(x) >> 32);
    s[1] = 0;
    s[2] = uint32_t(splitmix(x) >> 32);
    s[3] = 0;
  }
  uint32_t next() {
    const uint32_t result = rotl(s[0] + s[3], 7) + s[0];
    const uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 11);
    return result;
  }
};

TEST(RandomTest, FixedSeedGivesTheReferenceSequence) {
  for (uint32_t seed : {0u, 1u, 42u, 0xFFFFFFFFu}) {
    Random r;
    r.seed(seed, 0);
    Reference ref(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(r.next(), ref.next()) << "seed " << seed << " output " << i;
  }
}

TEST(RandomTest, SeedOneStartsWithTwoEqualOutputs) {
  // s1 = s3 = 0 leave s0 and s3 unchanged by the first step.
  Random r;
  r.seed(1, 0);
  uint32_t first = r.next();
  EXPECT_EQ(r.next(), first);
  Reference ref(1);
  EXPECT_EQ(first, ref.next());
}

TEST(RandomTest, WorkerOneEqualsWorkerZeroAfterOneJump) {
  Random zero, one;
  zero.seed(7, 0);
  zero.jump();
  // The second seed argument picks the worker. Worker 1 must match worker 0 after one jump.
  one.seed(7, 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zero.next(), one.next());
  Random two;
  two.seed(7, 2);
  Random again;
  again.seed(7, 0);
  again.jump();
  again.jump();
  // Two jumps from worker 0 give worker 2's seeding, compared here through s0 and s2.
  EXPECT_EQ(two.s0, again.s0);
  EXPECT_EQ(two.s2, again.s2);
  // Jumped streams differ from the unjumped one.
  Random plain;
  plain.seed(7, 0);
  Random jumped;
  jumped.seed(7, 1);
  EXPECT_NE(plain.next() ^ plain.next(), jumped.next() ^ jumped.next());
}

TEST(RandomTest, BoundedDraws) {
  Random r;
  r.seed(3, 0);
  Reference ref(3);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(r.uniformInt(1), 0u);
    // uniformInt(1) still consumes one output, so the reference is stepped along with it.
    ref.next();
  }
  for (int i = 0; i < 200; ++i) {
    uint32_t v = ref.next();
    // The expected draw is the byte-reversed raw output taken modulo 10.
    uint32_t reversed = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
    EXPECT_EQ(r.uniformInt(10), reversed % 10);
  }
  for (int i = 0; i < 100; ++i) {
    // A degenerate range gives its single value, and every draw stays within the bounds.
    EXPECT_EQ(r.uniformReal(2.5, 2.5), 2.5);
    double x = r.uniformReal(-1.0, 1.0);
    EXPECT_GE(x, -1.0);
    EXPECT_LE(x, 1.0);
  }
}

}  // namespace
}  // namespace morvane::worker
