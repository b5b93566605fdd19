#pragma once
// A translation between two numberings of a model's variables: the input model's, which the
// master, the client and the solution checker speak, and the presolved model's, in which workers
// search. Integer (and boolean) variables and interval variables are numbered apart, each with its
// own list of {from, to} pairs sorted by from, then to. The pair counts are also the sizes of the
// target numbering: a translation makes an object with one slot per pair, and a target slot
// without a pair keeps the absent value.
//
// Translations only read the mapping and their argument and return a new object owned by the
// caller, so workers share one mapping without a lock.
#include <cstdint>
#include <vector>

#include "base/limits.h"
#include "model/solution.h"

namespace morvane {

struct IdPair {
  uint32_t from;
  uint32_t to;
};

class VarIdMapping {
public:
  // The pairs are sorted here; callers may give them in any order.
  VarIdMapping() = default;
  VarIdMapping(std::vector<IdPair> intPairs, std::vector<IdPair> intervalPairs);
  // Every index of `nbInts` integer and `nbIntervals` interval variables to itself.
  static VarIdMapping identity(uint32_t nbInts, uint32_t nbIntervals);

  // The target of the first pair whose source is not below `key`; callers look up keys that
  // have a pair.
  static uint32_t lookup(const IdPair* pairs, uint32_t n, uint32_t key);

  // A new solution in the target numbering, with a copy of the objective value.
  Solution* mapSolution(const Solution& solution) const;
  // A new no-good block (count, then 12-byte literals; made with new[]) with each variable index
  // translated; literals on an objective level are copied as they are.
  uint32_t* mapNoGood(const uint32_t* block) const;
  // A new domain snapshot in the target numbering (made with Snapshot::create, freed by the
  // caller with Snapshot::destroy): every entry starts absent with empty ranges, then each pair
  // copies its source entry. Input variables merged into one presolved variable all receive its
  // domain. A template, so that this layer names no engine type.
  template <class Snapshot>
  Snapshot* mapDomains(const Snapshot& source) const;

  const std::vector<IdPair>& intPairs() const { return intPairs_; }
  const std::vector<IdPair>& intervalPairs() const { return intervalPairs_; }

private:
  std::vector<IdPair> intPairs_;
  std::vector<IdPair> intervalPairs_;
};

template <class Snapshot>
Snapshot* VarIdMapping::mapDomains(const Snapshot& source) const {
  constexpr int32_t emptyMin = kInt32Max;
  constexpr int32_t emptyMax = kInt32Min;
  constexpr uint8_t absent = 2;
  Snapshot* target = Snapshot::create(uint32_t(intPairs_.size()), uint32_t(intervalPairs_.size()));
  for (uint32_t i = 0; i < intPairs_.size(); ++i) {
    auto& entry = target->intEntry(i);
    entry.min = emptyMin;
    entry.max = emptyMax;
    entry.status = absent;
  }
  for (uint32_t j = 0; j < intervalPairs_.size(); ++j) {
    auto& entry = target->intervalEntry(j);
    entry.status = absent;
    entry.startMin = entry.endMin = entry.lengthMin = emptyMin;
    entry.startMax = entry.endMax = entry.lengthMax = emptyMax;
  }
  for (const IdPair& p : intPairs_) target->intEntry(p.to) = source.intEntry(p.from);
  for (const IdPair& p : intervalPairs_) target->intervalEntry(p.to) = source.intervalEntry(p.from);
  return target;
}

}  // namespace morvane
