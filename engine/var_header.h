#pragma once
// What integer and interval engine variables share: the record header (first callback, index,
// a 64-bit word with the 48-bit stamp of the last save and 16 flag bits), the flags, references
// and the codes passed with every change.
//
// The stamp and the flags share one word so that a save writes the stamp, clears the bit that is
// only valid for one stamp (`Changed`) and pushes the word with the bounds in one trail entry: undo
// then restores bounds, presence and a clear `Changed` together. `InEventQueue` follows the event
// ring alone: it survives a new stamp, the saved word never carries it and the worker sets it
// again on the variables still queued after an undo.
#include <cstdint>

#include "engine/update_reasons.h"

namespace morvane::worker {

inline constexpr uint32_t kNoCallback = 0xFFFFFFFF;
// A slot of the worker's variable tables that no variable has taken.
inline constexpr uint32_t kNoVar = 0xFFFFFFFF;
inline constexpr uint64_t kStampMask = (uint64_t(1) << 48) - 1;

// Presence of a variable and the presence argument of bound updates (keep, require present,
// make absent).
enum PresenceStatus : uint8_t { Optional = 0, Present = 1, Absent = 2 };

enum VarFlags : uint16_t {
  FlagPresent = 0x1,
  FlagAbsent = 0x2,
  FlagInEventQueue = 0x4,
  FlagChanged = 0x8,
  FlagInterval = 0x80,
  FlagAuxiliary = 0x200,
  FlagStartNotImplied = 0x400,
  FlagEndNotImplied = 0x800,
  FlagStartPostponed = 0x1000,
  FlagEndPostponed = 0x2000,
  // Integer variables the objective reads monotonically: raising the variable (Up) or lowering
  // it (Down) never worsens the objective, all else kept. Set once while the model is loaded;
  // both set means the objective reads it both ways. Only the order of search decisions uses them.
  FlagObjectiveUp = 0x4000,
  FlagObjectiveDown = 0x8000,
};
inline constexpr uint16_t kPresenceBits = FlagPresent | FlagAbsent;
inline constexpr uint16_t kPerStampFlags = FlagChanged;

// Byte offset of a variable record in the variable block. Records are 8-aligned: the three low
// bits carry the attribute of an interval reference or, in a presence literal, 1 for an `IntVar`.
using VarRef = uint32_t;
inline constexpr VarRef kVarRefTagMask = 7;
inline constexpr VarRef untagged(VarRef ref) { return ref & ~kVarRefTagMask; }

enum IntervalAttribute : uint32_t { AttrStart = 0, AttrEnd = 1, AttrLength = 2 };

struct VarHeader {
  uint32_t firstCallback;
  uint32_t index;
  uint64_t stampFlags;

  uint16_t flags() const { return uint16_t(stampFlags >> 48); }
  bool has(uint16_t flag) const { return (stampFlags >> 48) & flag; }
  void setFlags(uint16_t flag) { stampFlags |= uint64_t(flag) << 48; }
  void clearFlags(uint16_t flag) { stampFlags &= ~(uint64_t(flag) << 48); }
  uint64_t stamp() const { return stampFlags & kStampMask; }
  unsigned presence() const { return unsigned(stampFlags >> 48) & kPresenceBits; }
  bool isAbsent() const { return has(FlagAbsent); }
  bool isPresent() const { return has(FlagPresent); }
  bool isOptional() const { return presence() == Optional; }
  bool isInterval() const { return has(FlagInterval); }
  void setPresence(unsigned p) {
    stampFlags = (stampFlags & ~(uint64_t(kPresenceBits) << 48)) | (uint64_t(p) << 48);
  }
};
static_assert(sizeof(VarHeader) == 16);

// The checked make-absent of either variable kind (`IntVar`, `IntervalVar`): 1 when absent already
// or made absent (counted), 0 when present.
template <class Var>
[[nodiscard]] int setVarAbsent(Var* v) {
  if (v->header.isAbsent()) return 1;
  if (v->header.isPresent()) return 0;
  v->assignAbsent();
  v->countChange(kReasonChecked);
  return 1;
}

// The checked make-present of either variable kind: true when present already or made present
// (counted under `reason`), false when absent.
template <class Var>
[[nodiscard]] bool setVarPresent(Var* v, UpdateReason reason) {
  if (v->header.isPresent()) return true;
  if (v->header.isAbsent()) return false;
  v->assignPresent();
  v->countChange(reason);
  return true;
}

}  // namespace morvane::worker
