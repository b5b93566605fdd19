#pragma once
// Literals: the unit in which the search states decisions and learnt facts about one variable
// (this interval is present, this integer is at most 12, this interval ends at 30 or later), and
// the elements of no-good constraints.
//
// Kind k ^ 1 is the negation of kind k. Even kinds require presence; odd kinds are satisfied by
// absence. Kinds 0, 1 and 4 to 7 name an `IntVar`, the others an `IntervalVar`; the presence kinds
// (0 to 3) ignore the value. A literal's status on the current domains is TRUE, FALSE or
// undecided; with [lo, hi] the range the kind names, an even bound kind is FALSE when the bound
// lies beyond the opposite end of the range (or the variable is absent) and TRUE only when the
// variable is present and the bound holds on the whole range; its odd negation swaps the two.
//
// `applyLiteral` makes a literal hold: one switch on the kind, done inline with no allocation, as
// it sits on the branching path of the failure-directed search. The odd kinds tighten to v + 1 or
// v - 1 computed in 64 bits: a cut value of 2147483647 reaches literals, and a 32-bit wrap would
// make "absent or at least 2147483648" hold on every range. Engine integer domains are ranges,
// so tightening an integer is a plain bound write. A failure leaves the changes already made (a
// presence set before a bound test) for the caller's backtrack to undo.
//
// `SerializedLiteral` is the 12-byte little-endian form in which no-goods travel between workers:
// a no-good block is a 32-bit count followed by that many records, variables named by index in
// the worker's tables or, with `onObjective` set, by objective level.
#include <cstdint>
#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/update_reasons.h"
#include "engine/var_header.h"
#include "engine/worker_core.h"

namespace morvane::worker {

enum class LiteralKind : uint8_t {
  IntPresent = 0,
  IntAbsent = 1,
  IntervalPresent = 2,
  IntervalAbsent = 3,
  IntLe = 4,       // present and x <= v
  IntNotLe = 5,    // absent or x >= v + 1
  IntGe = 6,       // present and x >= v
  IntNotGe = 7,    // absent or x <= v - 1
  StartLe = 8,
  StartNotLe = 9,
  StartGe = 10,
  StartNotGe = 11,
  EndLe = 12,
  EndNotLe = 13,
  EndGe = 14,
  EndNotGe = 15,
};
inline constexpr uint32_t kLiteralKindCount = 16;

constexpr LiteralKind negation(LiteralKind k) { return LiteralKind(uint8_t(k) ^ 1); }
constexpr bool isIntLiteralKind(LiteralKind k) {
  const uint8_t v = uint8_t(k);
  return v <= 1 || (v >= 4 && v <= 7);
}

enum class LiteralStatus : uint8_t { Undecided = 0, True = 1, False = 2 };

struct SerializedLiteral {
  LiteralKind kind;
  uint8_t positive;     // nonzero: positive
  uint8_t onObjective;  // nonzero: `index` is an objective level
  uint8_t spare;
  int32_t value;
  uint32_t index;
};
static_assert(sizeof(SerializedLiteral) == 12);

struct Literal {
  LiteralKind kind;
  void* var;  // the `IntVar` or `IntervalVar` the kind names
  int32_t value;
  uint8_t flag;  // bit 0: positive (a condition); clear: refuted under the positive ones before it

  bool positive() const { return flag & 1; }
  // The variable named by index in the calling thread's worker, or the objective variable of level
  // `index` when `onObjective` is set, whatever the kind. Indices come from workers of the same
  // solve, mapped to this engine's numbering: they are asserted, not checked.
  static Literal decode(const SerializedLiteral& serialized);
  // The form sent to other workers: the variable by its index, `onObjective` clear.
  SerializedLiteral serialize() const;
};

// Record `i` of a no-good block (count, then 12-byte records).
inline SerializedLiteral serializedLiteralAt(const uint32_t* block, uint32_t i) {
  SerializedLiteral s;
  std::memcpy(&s, block + 1 + uint64_t(i) * 3, sizeof s);
  return s;
}

// A growable list of serialized literals in the worker's temporary memory, valid until the
// enclosing temporary mark is released. When full its capacity doubles (at least 4) and the
// records are copied; the old storage stays until the mark is released.
struct SerializedLiteralList {
  uint32_t capacity = 0;
  uint32_t count = 0;
  SerializedLiteral* records = nullptr;

  void reserve(uint32_t n);
  void push(const SerializedLiteral& literal) {
    if (count == capacity) reserve(capacity < 2 ? 4 : 2 * capacity);
    records[count++] = literal;
  }
};

namespace literal_detail {

// The presence bits and the range a bound kind names.
struct BoundRange {
  unsigned presence;
  int32_t lo;
  int32_t hi;
};

inline BoundRange spanOf(LiteralKind kind, const void* var) {
  const uint8_t k = uint8_t(kind);
  if (k < 8) {
    const auto* x = static_cast<const IntVar*>(var);
    return {x->header.presence(), x->min, x->max};
  }
  const auto* t = static_cast<const IntervalVar*>(var);
  if (k < 12) return {t->header.presence(), t->startMin, t->startMax};
  return {t->header.presence(), t->endMin, t->endMax};
}

// The status of the even kind `k & ~1`.
inline LiteralStatus evenStatus(LiteralKind kind, const void* var, int32_t v) {
  const uint8_t k = uint8_t(kind) & ~1u;
  const unsigned presence = static_cast<const VarHeader*>(var)->presence();
  if (presence == Absent) return LiteralStatus::False;
  if (k < 4) return presence == Present ? LiteralStatus::True : LiteralStatus::Undecided;
  const BoundRange s = spanOf(kind, var);
  const bool upper = (k & 2) == 0;  // 4, 8, 12: q <= v; 6, 10, 14: q >= v
  if (upper ? s.lo > v : s.hi < v) return LiteralStatus::False;
  if (presence == Present && (upper ? s.hi <= v : s.lo >= v)) return LiteralStatus::True;
  return LiteralStatus::Undecided;
}

// The change accounting of literals: only for reasons above a search decision; integer
// variables flagged auxiliary are never counted (their `countChange` skips them).
template <class Var>
inline void mark(Var* x, UpdateReason reason) {
  if (reason > kReasonSearch) x->countChange(reason);
}

// Absent -> true; present -> false; optional -> made absent.
template <class Var>
inline bool makeAbsent(Var* x, UpdateReason reason) {
  if (x->isAbsent()) return true;
  if (x->isPresent()) return false;
  x->assignAbsent();
  mark(x, reason);
  return true;
}

// Absent -> false; present -> true; optional -> made present.
template <class Var>
inline bool requirePresent(Var* x, UpdateReason reason) {
  if (x->isAbsent()) return false;
  if (x->isOptional()) {
    x->assignPresent();
    mark(x, reason);
  }
  return true;
}

// Writes the bound a bound kind names (4: max, 6: min, 8: startMax, ..., 14: endMin), for the
// kind's own value; the caller has checked that it lies within the range.
inline void writeBound(uint8_t evenKind, void* var, int32_t w) {
  switch (evenKind) {
    case 4:
      static_cast<IntVar*>(var)->saveAndEnqueue();
      static_cast<IntVar*>(var)->max = w;
      return;
    case 6:
      static_cast<IntVar*>(var)->saveAndEnqueue();
      static_cast<IntVar*>(var)->min = w;
      return;
    case 8:
      return static_cast<IntervalVar*>(var)->assignStartMax(w);
    case 10:
      return static_cast<IntervalVar*>(var)->assignStartMin(w);
    case 12:
      return static_cast<IntervalVar*>(var)->assignEndMax(w);
    default:
      return static_cast<IntervalVar*>(var)->assignEndMin(w);
  }
}

inline void markVar(bool isInt, void* var, UpdateReason reason) {
  if (isInt) {
    mark(static_cast<IntVar*>(var), reason);
  } else {
    mark(static_cast<IntervalVar*>(var), reason);
  }
}

}  // namespace literal_detail

inline LiteralStatus literalStatus(LiteralKind kind, const void* var, int32_t value) {
  const LiteralStatus s = literal_detail::evenStatus(kind, var, value);
  if (!(uint8_t(kind) & 1) || s == LiteralStatus::Undecided) return s;
  return s == LiteralStatus::True ? LiteralStatus::False : LiteralStatus::True;
}

// The engine variable a literal of `kind` names: an `IntVar` or an `IntervalVar`.
inline void* literalVariable(LiteralKind kind, VarRef var) {
  WorkerCore& w = thisCore();
  if (isIntLiteralKind(kind)) return w.intVarAt(var);
  return w.intervalVarAt(var);
}

// Makes the literal hold on its variable; false on failure. `reason` 1 (a search decision) marks
// nothing changed; above 1 each changed variable is marked and counted once.
[[nodiscard]] inline bool applyLiteral(LiteralKind kind, void* var, int32_t v, UpdateReason reason) {
  using namespace literal_detail;
  const uint8_t k = uint8_t(kind);
  switch (k) {
    case 0:
      return requirePresent(static_cast<IntVar*>(var), reason);
    case 1:
      return makeAbsent(static_cast<IntVar*>(var), reason);
    case 2:
      return requirePresent(static_cast<IntervalVar*>(var), reason);
    case 3:
      return makeAbsent(static_cast<IntervalVar*>(var), reason);
    default:
      break;
  }
  const bool isInt = k < 8;
  const bool upper = (k & 2) == 0;  // the even kind bounds from above (q <= v)
  if (!(k & 1)) {
    const bool present = isInt ? requirePresent(static_cast<IntVar*>(var), reason)
                               : requirePresent(static_cast<IntervalVar*>(var), reason);
    if (!present) return false;
    const BoundRange s = spanOf(kind, var);
    if (upper ? s.hi <= v : s.lo >= v) return true;
    if (upper ? v < s.lo : v > s.hi) return false;
    writeBound(k, var, v);
    markVar(isInt, var, reason);
    return true;
  }
  // Odd kinds: the negation of an upper bound asks q >= v + 1, of a lower bound q <= v - 1.
  const BoundRange s = spanOf(kind, var);
  if (s.presence == Absent) return true;
  const int64_t w = upper ? int64_t(v) + 1 : int64_t(v) - 1;
  if (upper ? s.lo >= w : s.hi <= w) return true;
  if (upper ? s.hi >= w : s.lo <= w) {
    writeBound(uint8_t(k ^ 3), var, int32_t(w));
    markVar(isInt, var, reason);
    return true;
  }
  return isInt ? makeAbsent(static_cast<IntVar*>(var), reason)
               : makeAbsent(static_cast<IntervalVar*>(var), reason);
}

}  // namespace morvane::worker
