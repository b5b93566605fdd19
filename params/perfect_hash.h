#pragma once
// A perfect hash over a fixed set of names, built at compile time: a seed is searched for under
// which every name lands in a slot of its own, so a lookup hashes the key once, reads one slot
// and confirms the hit by comparing length and characters. Nothing is allocated.
//
// With N keys in S slots a random seed succeeds with probability about exp(-N*N/(2*S)); S is
// chosen so that a handful of seeds suffice. If no seed works the build fails (a constant
// expression throws).
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace morvane {

template <std::size_t Slots>
struct PerfectHash {
  static_assert((Slots & (Slots - 1)) == 0, "slot count must be a power of two");
  static constexpr uint16_t kEmpty = 0xFFFF;

  uint64_t seed = 0;
  std::array<uint16_t, Slots> slot{};  // key index, or kEmpty

  static constexpr std::size_t slotOf(std::string_view key, uint64_t seed) {
    uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
    for (char c : key) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h & (Slots - 1));
  }

  // The index of `key` in `keys`, or -1.
  template <std::size_t N>
  constexpr int find(std::string_view key, const std::array<std::string_view, N>& keys) const {
    const uint16_t index = slot[slotOf(key, seed)];
    if (index == kEmpty || keys[index] != key) return -1;
    return index;
  }
};

template <std::size_t Slots, std::size_t N>
constexpr PerfectHash<Slots> buildPerfectHash(const std::array<std::string_view, N>& keys) {
  static_assert(N < PerfectHash<Slots>::kEmpty);
  for (uint64_t seed = 0; seed < 100000; ++seed) {
    PerfectHash<Slots> table;
    table.seed = seed;
    for (auto& s : table.slot) s = PerfectHash<Slots>::kEmpty;
    bool collision = false;
    for (std::size_t i = 0; i < N && !collision; ++i) {
      auto& cell = table.slot[PerfectHash<Slots>::slotOf(keys[i], seed)];
      if (cell != PerfectHash<Slots>::kEmpty) collision = true;
      cell = static_cast<uint16_t>(i);
    }
    if (!collision) return table;
  }
  throw std::logic_error("no perfect hash seed found");
}

}  // namespace morvane
