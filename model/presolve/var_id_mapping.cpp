/*
 * Builds and applies the variable numbering translation: the pairs are sorted once at construction
 * so that lookup can search them by halving, and each translation walks the pairs, reading the
 * source slot and writing the target slot.
 */
#include "model/presolve/var_id_mapping.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {

void sortPairs(std::vector<IdPair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const IdPair& a, const IdPair& b) {
    // Ordering by from, then to, gives lookup a sorted key column, with pairs sharing a source
    // kept adjacent.
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
}

// Literal kinds 0, 1 and 4 to 7 name integer variables; the others interval variables.
bool isIntKind(uint8_t kind) { return kind <= 1 || (kind >= 4 && kind <= 7); }

}  // namespace

VarIdMapping::VarIdMapping(std::vector<IdPair> intPairs, std::vector<IdPair> intervalPairs)
    : intPairs_(std::move(intPairs)), intervalPairs_(std::move(intervalPairs)) {
  sortPairs(intPairs_);
  sortPairs(intervalPairs_);
}

VarIdMapping VarIdMapping::identity(uint32_t nbInts, uint32_t nbIntervals) {
  std::vector<IdPair> ints(nbInts);
  std::vector<IdPair> intervals(nbIntervals);
  for (uint32_t i = 0; i < nbInts; ++i) ints[i] = {i, i};
  for (uint32_t j = 0; j < nbIntervals; ++j) intervals[j] = {j, j};
  return VarIdMapping(std::move(ints), std::move(intervals));
}

// Halving keeps base on the last pair whose source is below key, or on the first pair; the answer
// is then base or its successor. Example: sources {2, 5, 9} and key 5 never move base off 2, and
// since 2 < 5 the pair for 5 is chosen.
uint32_t VarIdMapping::lookup(const IdPair* pairs, uint32_t n, uint32_t key) {
  const IdPair* base = pairs;
  while (n > 1) {
    const uint32_t half = n / 2;
    base = base[half].from < key ? base + half : base;
    n -= half;
  }
  return base->from < key ? base[1].to : base->to;
}

Solution* VarIdMapping::mapSolution(const Solution& s) const {
  Solution* target = Solution::create(uint32_t(intPairs_.size()), uint32_t(intervalPairs_.size()),
                                      s.objectiveValue());
  for (const IdPair& p : intPairs_) target->setIntValue(p.to, s.intValue(p.from));
  for (const IdPair& p : intervalPairs_) {
    target->setInterval(p.to, s.intervalStart(p.from), s.intervalEnd(p.from));
  }
  return target;
}

uint32_t* VarIdMapping::mapNoGood(const uint32_t* block) const {
  const uint32_t count = block[0];
  // The () zeroes every word; the count word comes first and each literal takes three 32-bit
  // words.
  auto* target = new uint32_t[1 + uint64_t(count) * 3]();
  target[0] = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t* literal = block + 1 + uint64_t(i) * 3;
    uint32_t* out = target + 1 + uint64_t(i) * 3;
    uint8_t head[4];
    std::memcpy(head, literal, 4);
    if (head[2]) {  // on an objective level: the index is the level
      std::memcpy(out, literal, 12);
      continue;
    }
    const std::vector<IdPair>& pairs = isIntKind(head[0]) ? intPairs_ : intervalPairs_;
    // The second head byte becomes 0 or 1 and the two high bytes are cleared; word 1 is copied as
    // it is and word 2, the variable index, is translated.
    const uint8_t mapped[4] = {head[0], uint8_t(head[1] ? 1 : 0), 0, 0};
    std::memcpy(out, mapped, 4);
    out[1] = literal[1];
    out[2] = lookup(pairs.data(), uint32_t(pairs.size()), literal[2]);
  }
  return target;
}

}  // namespace morvane
