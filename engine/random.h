#pragma once
// The search's random generator: xoshiro128++ with 32-bit outputs. Every generator of a run starts
// from the RandomSeed parameter; the strategies' generators are then moved apart by the xoshiro128
// jump (2^64 outputs) once per worker index, so workers sharing a seed draw from disjoint streams
// and a stream depends only on the seed and the index. A generator belongs to one owner on one
// thread, is seeded once and only advances: draws are never undone by backtracking.
//
// Seeding fills the even state words from two splitmix64 outputs and leaves the odd ones at zero;
// with no jump the first two outputs are therefore equal (the first step leaves s0 and s3 as they
// were). That is the intended stream, not a defect to repair.
#include <cstdint>
#include <utility>

#include "base/saturating.h"

namespace morvane::worker {

struct Random {
  uint32_t s0 = 0;
  uint32_t s1 = 0;
  uint32_t s2 = 0;
  uint32_t s3 = 0;

  void seed(uint32_t seed, uint64_t jumps);

  uint32_t next() {
    uint32_t result = rotl(s0 + s3, 7) + s0;
    advance();
    return result;
  }
  // A value in [0, n): the output with its bytes reversed, modulo n (n > 0).
  uint32_t uniformInt(uint32_t n) { return __builtin_bswap32(next()) % n; }
  // Draws are 32-bit: a draw r stands for the fraction r / kProbabilityScale.
  static constexpr double kProbabilityScale = 4294967295.0;
  // lo + next * (hi - lo) / (2^32 - 1): both ends can be drawn.
  double uniformReal(double lo, double hi) { return lo + double(next()) * (hi - lo) / kProbabilityScale; }
  // The threshold a draw is compared with for a probability p: trunc(p * (2^32 - 1)), so p = 1
  // accepts every draw; outside [0, 1] (and for NaN) it saturates.
  static uint32_t threshold(double p) { return saturateU32(p * kProbabilityScale); }
  // Swaps each position in turn with a uniformly drawn one: n draws, even for n = 1, so a caller's
  // stream stays the same whatever the items are.
  template <typename T>
  void shuffle(T* items, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) std::swap(items[i], items[uniformInt(n)]);
  }

  // One xoshiro128 jump, equivalent to 2^64 calls of `next`.
  void jump();

private:
  static uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
  void advance() {
    uint32_t t = s1 << 9;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = rotl(s3, 11);
  }
};

}  // namespace morvane::worker
