#pragma once
// The engine's interval variable: start, end and length ranges and a presence status. Every
// operation keeps the ranges loosely consistent with end = start + length by deriving, in one
// step and from the bounds as they were before it, what a changed bound implies on the other two
// attributes.
//
//        startMin     startMax
//   start   [============]
//                 <-- length [lengthMin, lengthMax] -->
//   end                          [=============]
//                              endMin         endMax
//
// Starts and ends lie within ±715827882 and lengths within 0..1431655764, so a start plus a length
// can reach 2147483646 and the empty bounds of an absent interval (start 715827883, length
// 1431655765) overflow 32 bits when added: every derivation adds and subtracts in 64 bits and
// clamps to the 32-bit range, and operations test absence before any arithmetic on bounds.
//
// Checked operations return 1 (ok) or 0 (failure) with the presence rules of `IntVar`. The
// single-bound and range `assign` operations are the raw writes of propagators that have already
// compared the new bound with the opposite one: they neither check nor count.
#include <cstddef>
#include <cstdint>

#include "base/limits.h"
#include "base/saturating.h"
#include "engine/int_var.h"
#include "engine/worker_core.h"

namespace morvane::worker {

inline int32_t add32(int32_t a, int32_t b) { return saturateI32(int64_t(a) + b); }
inline int32_t sub32(int32_t a, int32_t b) { return saturateI32(int64_t(a) - b); }
inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// A range packed in 64 bits as the checked interval operations take it.
inline uint64_t packRange(int32_t lo, int32_t hi) {
  return uint64_t(uint32_t(lo)) | (uint64_t(uint32_t(hi)) << 32);
}

struct IntervalVar {
  VarHeader header;
  int32_t startMin;
  int32_t startMax;
  int32_t endMin;
  int32_t endMax;
  int32_t lengthMin;
  int32_t lengthMax;

  void init(uint32_t index, uint8_t presence, int32_t sMin, int32_t sMax, int32_t eMin, int32_t eMax,
            int32_t lMin, int32_t lMax) {
    header.firstCallback = kNoCallback;
    header.index = index;
    header.stampFlags =
        uint64_t(presence | FlagInterval | FlagStartNotImplied | FlagEndNotImplied) << 48;
    startMin = sMin;
    startMax = sMax;
    endMin = eMin;
    endMax = eMax;
    lengthMin = lMin;
    lengthMax = lMax;
  }
  // An interval created absent: start and end [715827882, -715827882], length [715827882, 0].
  void initAbsent(uint32_t index) {
    header.firstCallback = kNoCallback;
    header.index = index;
    header.stampFlags = uint64_t(FlagInterval | FlagAbsent) << 48;
    startMin = endMin = lengthMin = kTimeMax;
    startMax = endMax = -kTimeMax;
    lengthMax = 0;
  }

  bool isAbsent() const { return header.isAbsent(); }
  bool isPresent() const { return header.isPresent(); }
  bool isOptional() const { return header.isOptional(); }

  int32_t attrMin(unsigned a) const { return a == AttrStart ? startMin : (a == AttrEnd ? endMin : lengthMin); }
  int32_t attrMax(unsigned a) const { return a == AttrStart ? startMax : (a == AttrEnd ? endMax : lengthMax); }

  // Saves the record (two trail entries) once per stamp; false when it was saved already.
  bool saveOnce() { return saveRecordOnce<2>(header); }
  // Saves the record once per stamp and queues the variable once.
  void saveAndEnqueue() { worker::saveAndEnqueue<2>(header); }

  // Reason 0 and search decisions (1) are not counted for intervals.
  void countChange(UpdateReason reason) {
    if (reason < 2 || header.has(FlagChanged)) return;
    header.setFlags(FlagChanged);
    ++thisCore().nbChangedVars_;
  }

  // Makes the interval absent with start and end [715827883, -715827883], length [1431655765, 0].
  void assignAbsent() {
    saveAndEnqueue();
    header.setPresence(FlagAbsent);
    writeAbsentBounds();
  }
  // Makes the interval present, bounds unchanged; uncounted, like `assignAbsent`.
  void assignPresent() {
    saveAndEnqueue();
    header.setPresence(FlagPresent);
  }
  void writeAbsentBounds() {
    startMin = endMin = kTimeMax + 1;
    startMax = endMax = -(kTimeMax + 1);
    lengthMin = kLengthMax + 1;
    lengthMax = 0;
  }

  // Raw single-bound writes with their derivations.
  void assignStartMin(int32_t v) { saveAndEnqueue(); deriveStartMin(v); }
  void assignStartMax(int32_t v) { saveAndEnqueue(); deriveStartMax(v); }
  void assignEndMin(int32_t v) { saveAndEnqueue(); deriveEndMin(v); }
  void assignEndMax(int32_t v) { saveAndEnqueue(); deriveEndMax(v); }
  void assignLengthMin(int32_t v) { saveAndEnqueue(); deriveLengthMin(v); }
  void assignLengthMax(int32_t v) { saveAndEnqueue(); deriveLengthMax(v); }
  void assignStartRange(int32_t lo, int32_t hi) { saveAndEnqueue(); deriveStartRange(lo, hi); }
  void assignEndRange(int32_t lo, int32_t hi) { saveAndEnqueue(); deriveEndRange(lo, hi); }
  void assignLengthRange(int32_t lo, int32_t hi) { saveAndEnqueue(); deriveLengthRange(lo, hi); }

  // The writes and derivations without the save, for callers that saved already.
  void deriveStartMin(int32_t v) {
    int32_t eMin = max32(endMin, add32(v, lengthMin));
    int32_t lMax = min32(lengthMax, sub32(endMax, v));
    startMin = v;
    endMin = eMin;
    lengthMax = lMax;
  }
  void deriveStartMax(int32_t v) {
    int32_t eMax = min32(endMax, add32(v, lengthMax));
    int32_t lMin = max32(lengthMin, sub32(endMin, v));
    startMax = v;
    endMax = eMax;
    lengthMin = lMin;
  }
  void deriveEndMin(int32_t v) {
    int32_t sMin = max32(startMin, sub32(v, lengthMax));
    int32_t lMin = max32(lengthMin, sub32(v, startMax));
    endMin = v;
    startMin = sMin;
    lengthMin = lMin;
  }
  void deriveEndMax(int32_t v) {
    int32_t sMax = min32(startMax, sub32(v, lengthMin));
    int32_t lMax = min32(lengthMax, sub32(v, startMin));
    endMax = v;
    startMax = sMax;
    lengthMax = lMax;
  }
  void deriveLengthMin(int32_t v) {
    int32_t eMin = max32(endMin, add32(startMin, v));
    int32_t sMax = min32(startMax, sub32(endMax, v));
    lengthMin = v;
    endMin = eMin;
    startMax = sMax;
  }
  void deriveLengthMax(int32_t v) {
    int32_t sMin = max32(startMin, sub32(endMin, v));
    int32_t eMax = min32(endMax, add32(startMax, v));
    lengthMax = v;
    startMin = sMin;
    endMax = eMax;
  }
  void deriveStartRange(int32_t lo, int32_t hi) {
    int32_t lMin = max32(lengthMin, sub32(endMin, hi));
    int32_t lMax = min32(lengthMax, sub32(endMax, lo));
    int32_t eMin = max32(endMin, add32(lo, lengthMin));
    int32_t eMax = min32(endMax, add32(hi, lengthMax));
    startMin = lo;
    startMax = hi;
    lengthMin = lMin;
    lengthMax = lMax;
    endMin = eMin;
    endMax = eMax;
  }
  void deriveEndRange(int32_t lo, int32_t hi) {
    int32_t lMin = max32(lengthMin, sub32(lo, startMax));
    int32_t lMax = min32(lengthMax, sub32(hi, startMin));
    int32_t sMin = max32(startMin, sub32(lo, lengthMax));
    int32_t sMax = min32(startMax, sub32(hi, lengthMin));
    endMin = lo;
    endMax = hi;
    lengthMin = lMin;
    lengthMax = lMax;
    startMin = sMin;
    startMax = sMax;
  }
  void deriveLengthRange(int32_t lo, int32_t hi) {
    int32_t sMin = max32(startMin, sub32(endMin, hi));
    int32_t sMax = min32(startMax, sub32(endMax, lo));
    int32_t eMin = max32(endMin, add32(lo, startMin));
    int32_t eMax = min32(endMax, add32(hi, startMax));
    lengthMin = lo;
    lengthMax = hi;
    startMin = sMin;
    startMax = sMax;
    endMin = eMin;
    endMax = eMax;
  }

  // The checked narrowing of attribute `a` to the packed range under the presence requirement
  // (0 keep, 1 require present, 2 make absent); counted when the reason is 2 or more.
  [[nodiscard]] int setAttributeRange(unsigned a, uint64_t range, unsigned requirement,
                                      UpdateReason reason) {
    unsigned presence = header.presence();
    unsigned q = requirement | presence;
    if (q == 3) return 0;
    if (q != 2) {
      int32_t lo = int32_t(uint32_t(range));
      int32_t hi = int32_t(uint32_t(range >> 32));
      int32_t curMin = attrMin(a);
      int32_t curMax = attrMax(a);
      int32_t newMin = max32(lo, curMin);
      int32_t newMax = min32(hi, curMax);
      if (newMax >= newMin) {
        bool tightens = newMin != curMin || newMax != curMax;
        bool becomesPresent = requirement == Present && presence == Optional;
        if (!tightens && !becomesPresent) return 1;
        saveAndEnqueue();
        if (tightens) {
          if (a == AttrStart) deriveStartRange(newMin, newMax);
          else if (a == AttrEnd) deriveEndRange(newMin, newMax);
          else deriveLengthRange(newMin, newMax);
        }
        if (becomesPresent) header.setPresence(FlagPresent);
        countChange(reason);
        return 1;
      }
      if ((q | 2) == 3) return 0;
    }
    if (presence == Absent) return 1;
    saveAndEnqueue();
    header.setPresence(FlagAbsent);
    writeAbsentBounds();
    countChange(reason);
    return 1;
  }

  // Absent stays absent (true), present stays present (false); optional is made absent, marked
  // Changed and counted (true).
  [[nodiscard]] bool trySetAbsent() { return setVarAbsent(this); }
  [[nodiscard]] int setAbsent() { return setVarAbsent(this); }

  [[nodiscard]] int intersectBounds(int32_t sLo, int32_t sHi, int32_t eLo, int32_t eHi, int32_t lLo,
                                    int32_t lHi, UpdateReason reason);
  void assignBounds(int32_t sLo, int32_t sHi, int32_t eLo, int32_t eHi, int32_t lLo, int32_t lHi,
                    UpdateReason reason);
  void assignMins(int32_t sMin, int32_t eMin, UpdateReason reason);
  void assignMaxs(int32_t sMax, int32_t eMax, UpdateReason reason);

  void clearNotImpliedFlags() { header.clearFlags(FlagStartNotImplied | FlagEndNotImplied); }
  void markStartImplied() { header.clearFlags(FlagStartNotImplied); }
  void markEndImplied() { header.clearFlags(FlagEndNotImplied); }

  // Attaches a copy of the `n`-byte record at the end of the chain; returns the copy.
  VarCallback* addCallback(const void* record, uint32_t n);
};
static_assert(sizeof(IntervalVar) == 40);
static_assert(offsetof(IntervalVar, lengthMax) == offsetof(IntervalVar, header.stampFlags) + 28,
              "two trail entries save the header word and the six bounds");

// Restricts the referenced attribute so that c times it stays within ±1073741823; throws
// `InfeasibilityException` when a present interval cannot. With c = 1 it holds a length read as
// a value to the value range, which lengths pass (up to 1431655764).
void limitIntervalAttributeForFactor(int32_t c, const VarRef* ref);

}  // namespace morvane::worker
