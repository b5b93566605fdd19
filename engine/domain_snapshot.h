#pragma once
// The domains of a model's variables after a root propagation, in one heap block laid out like a
// `Solution`: the integer entries stored backwards in front of the header (variable 0 right before
// it), the header {integer count, interval count, an objective without value}, then the interval
// entries in index order. The snapshot is referred to by the address of its header; whoever
// receives it frees it with `destroy`. An index no engine variable has taken reads as absent.
#include <cstdint>

#include "model/objective_value.h"

namespace morvane::worker {

struct IntDomainEntry {
  int32_t min;
  int32_t max;
  uint8_t status;  // PresenceStatus: 0 optional, 1 present, 2 absent
};
static_assert(sizeof(IntDomainEntry) == 12);

struct IntervalDomainEntry {
  uint8_t status;
  int32_t startMin;
  int32_t startMax;
  int32_t endMin;
  int32_t endMax;
  int32_t lengthMin;
  int32_t lengthMax;
};
static_assert(sizeof(IntervalDomainEntry) == 28);

class DomainSnapshot {
public:
  // Every entry zeroed; the entries are written by the worker.
  static DomainSnapshot* create(uint32_t nbIntVars, uint32_t nbIntervalVars);
  static void destroy(DomainSnapshot* snapshot);

  uint32_t nbIntVars() const { return nbIntVars_; }
  uint32_t nbIntervalVars() const { return nbIntervalVars_; }
  const ObjectiveValue& objectiveValue() const { return objectiveValue_; }

  IntDomainEntry& intEntry(uint32_t i) { return reinterpret_cast<IntDomainEntry*>(this)[-1 - int64_t(i)]; }
  const IntDomainEntry& intEntry(uint32_t i) const {
    return reinterpret_cast<const IntDomainEntry*>(this)[-1 - int64_t(i)];
  }
  IntervalDomainEntry& intervalEntry(uint32_t j) { return reinterpret_cast<IntervalDomainEntry*>(this + 1)[j]; }
  const IntervalDomainEntry& intervalEntry(uint32_t j) const {
    return reinterpret_cast<const IntervalDomainEntry*>(this + 1)[j];
  }

  // Bytes in front of the header, rounded up to keep the header 8-aligned.
  static uint64_t prefixBytes(uint32_t nbIntVars) { return (uint64_t(nbIntVars) * 12 + 7) & ~7ull; }

private:
  DomainSnapshot(uint32_t n, uint32_t m) : nbIntVars_(n), nbIntervalVars_(m) {}
  ~DomainSnapshot() = default;

  uint32_t nbIntVars_;
  uint32_t nbIntervalVars_;
  ObjectiveValue objectiveValue_ = ObjectiveValue::none(true);
};

}  // namespace morvane::worker
