#pragma once
// The engine's integer or boolean variable: a range [min, max] and a presence status. Its domain is
// always a range. Propagators narrow it through the checked operations, which return 1 (ok) or 0
// (failure): an emptied optional variable becomes absent and the operation succeeds, an emptied
// present one fails. An absent variable holds the empty range [1073741823, -1073741823] when made
// absent by `assignAbsent`; its bounds carry no meaning otherwise.
//
// Every change starts with `saveAndEnqueue`: the record is saved on the trail once per stamp and
// put on the event queue once. Operations that find nothing to change return before any save.
// A change made by propagation (reason other than 1) marks the variable `Changed` and counts it
// once per stamp in the worker's `nbChangedVars_`, except for auxiliary variables.
#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "base/limits.h"
#include "engine/worker_core.h"

namespace morvane::worker {

inline constexpr int32_t kIntAbsentMin = kValueMax;
inline constexpr int32_t kIntAbsentMax = kValueMin;

struct IntVar {
  VarHeader header;
  int32_t min;
  int32_t max;

  void init(uint32_t index, uint8_t presence, int32_t lo, int32_t hi) {
    header.firstCallback = kNoCallback;
    header.index = index;
    header.stampFlags = uint64_t(presence) << 48;
    min = lo;
    max = hi;
  }
  void initAbsent(uint32_t index) { init(index, FlagAbsent, kIntAbsentMin, kIntAbsentMax); }

  bool isAbsent() const { return header.isAbsent(); }
  bool isPresent() const { return header.isPresent(); }
  bool isOptional() const { return header.isOptional(); }
  bool isFixed() const { return min == max; }

  // Saves the record (one trail entry) once per stamp and queues the variable once.
  void saveAndEnqueue() { worker::saveAndEnqueue<1>(header); }

  // The change accounting of propagation: not for search decisions, auxiliary variables or a
  // variable already counted under this stamp.
  void countChange(UpdateReason reason) {
    if (reason == kReasonSearch || header.has(FlagAuxiliary | FlagChanged)) return;
    header.setFlags(FlagChanged);
    ++thisCore().nbChangedVars_;
  }

  void assignAbsent() {
    saveAndEnqueue();
    header.setPresence(FlagAbsent);
    min = kIntAbsentMin;
    max = kIntAbsentMax;
  }
  // Makes the variable present, bounds unchanged; uncounted, like `assignAbsent`.
  void assignPresent() {
    saveAndEnqueue();
    header.setPresence(FlagPresent);
  }

  // Unchecked except for emptiness: requirement 1 makes the variable present first.
  [[nodiscard]] int assignRange(unsigned requirement, int32_t lo, int32_t hi) {
    saveAndEnqueue();
    if (requirement == Present) header.setPresence(FlagPresent);
    if (hi < lo) {
      if (header.isPresent()) return 0;
      header.setPresence(FlagAbsent);
      min = kIntAbsentMin;
      max = kIntAbsentMax;
      return 1;
    }
    min = lo;
    max = hi;
    return 1;
  }

  // The checked narrowing of propagators: intersect with [lo, hi] under the presence requirement
  // (0 keep, 1 require present, 2 make absent).
  [[nodiscard]] int setRange(int32_t lo, int32_t hi, unsigned requirement) {
    if (requirement == Absent) return setAbsent();
    if (header.isAbsent()) return requirement == Present ? 0 : 1;
    if (min >= lo && max <= hi && header.presence() >= requirement) return 1;
    int ok = assignRange(requirement, lo > min ? lo : min, hi < max ? hi : max);
    if (ok) countChange(kReasonChecked);
    return ok;
  }

  [[nodiscard]] int setMin(int32_t lo) { return setRange(lo, max, Optional); }
  [[nodiscard]] int setMax(int32_t hi) { return setRange(min, hi, Optional); }
  [[nodiscard]] int setValue(int32_t v) { return setRange(v, v, Optional); }

  [[nodiscard]] int setAbsent() { return setVarAbsent(this); }

  // Attaches a copy of the `n`-byte record at the end of the chain; returns the copy.
  VarCallback* addCallback(const void* record, uint32_t n);

  // Writes the name (or "Var#" and the index) and the domain, bounds near the ends of the 32-bit
  // and interval ranges written symbolically.
  static std::ostream& print(std::ostream& out, const IntVar* var);
};
static_assert(sizeof(IntVar) == 24);
static_assert(offsetof(IntVar, max) == offsetof(IntVar, header.stampFlags) + 12,
              "one trail entry saves the header word and both bounds");

// `IntVar::setRange` on the variable `*ref` refers to (used without clearing tag bits).
[[nodiscard]] int setIntVarRange(const VarRef* ref, int32_t lo, int32_t hi, unsigned requirement);

// Narrows [lo, hi] so that c times any value in it stays within ±1073741823 (the result may be
// empty); false when nothing changes, as for a factor of 0, or of ±1 over a range of values.
bool limitRangeForFactor(int32_t c, int32_t& lo, int32_t& hi);
// The empty range of a limit while posting: an optional variable is made absent (counted), a
// present one throws `InfeasibilityException`.
void makeAbsentOrThrow(IntVar* v);
void makeAbsentOrThrow(IntervalVar* v);

// Restricts the variable so that c times it stays within ±1073741823; throws
// `InfeasibilityException` when a present variable cannot.
void limitIntVarForFactor(int32_t c, const VarRef* ref);
// Makes a literal's variable absent when c times a true literal leaves the value range.
void limitLiteralForFactor(int64_t c, const VarRef* literal);

// Writes a bound as print does.
void printBound(std::ostream& out, int32_t v);

}  // namespace morvane::worker
