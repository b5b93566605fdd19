#pragma once
// The records of failure-directed search: a rated two-way choice and the history slot of one
// search depth. Both are plain 20- and 40-byte records naming their variable by `VarRef`, kept in
// the worker's accounted arrays and copied by value between the heap, the path and the parked
// choices.
#include <cstdint>

#include "engine/literal.h"
#include "engine/var_header.h"

namespace morvane::worker {

// A choice's `kind` as stored: the code of its first `LiteralKind`.
constexpr uint8_t kindCode(LiteralKind k) { return uint8_t(k); }
// A presence choice (present or absent) names no value.
constexpr bool isPresenceKind(uint8_t kind) { return kind <= kindCode(LiteralKind::IntervalAbsent); }
// A split whose first literal is x <= v or its negation, as opposed to x >= v or its negation.
constexpr bool isLeSplitKind(uint8_t kind) {
  const LiteralKind first = LiteralKind(kind & ~1);
  return first == LiteralKind::IntLe || first == LiteralKind::StartLe || first == LiteralKind::EndLe;
}
// The choice with its two literals swapped.
constexpr uint8_t negatedKind(uint8_t kind) { return kindCode(negation(LiteralKind(kind))); }

// Branch state of a choice on the path (bits 0-1 of `flags`), and the mark that its first literal
// failed at the node itself (bit 3).
enum FdsBranchState : uint8_t { FirstOpen = 0, FirstRefuted = 1, BothRefuted = 2 };
inline constexpr uint8_t kFdsStateMask = 3;
inline constexpr uint8_t kFdsFailedAtOnce = 8;

// A rated two-way choice: `kind` (a `LiteralKind`) is tried first, `kind` ^ 1 second.
struct FdsChoice {
  uint8_t kind;
  uint8_t flags;
  uint8_t count0;  // updates averaged into rating0, capped by FDSRatingAverageLength
  uint8_t count1;
  VarRef var;  // an `IntVar` for the integer kinds, an `IntervalVar` otherwise
  int32_t value;
  float rating0;
  float rating1;

  FdsBranchState state() const { return FdsBranchState(flags & kFdsStateMask); }
  // The heap key. A NaN sum (an infinite reduction weight times a factor of 0) orders as
  // +infinity, so that the heap order stays a total preorder.
  float key() const {
    const float k = rating0 + rating1;
    return k == k ? k : __builtin_inff();
  }
};

// Slot d of the history belongs to search depth d. A new slot has kind 255, var 0xFFFFFFFF and
// ratings 1.0; its depth statistics are kept when the slot is reused.
struct FdsHistoryEntry {
  FdsChoice choice;
  // Size of `closedChoices_` when the choice was taken: those closed later were closed under it.
  uint32_t closedMark;
  double depthRatingSum;
  double depthRatingCount;
};
static_assert(sizeof(FdsHistoryEntry) == 40 && sizeof(FdsChoice) == 20);

}  // namespace morvane::worker
