#pragma once
// The record every expression demon runs on and what all demons share: reading and narrowing the
// four kinds of leaves, the presence union, the make-present step and self-disabling.
//
// An `ExprCallback` is a `VarCallback` whose payload holds the words of a compiled pattern node:
// for a root demon (r == X) the result's `VarRef`, then the leaves of X in the order of the
// demon's name, then the node's extra bytes (`presenceLinks`, `nonNegative`). One copy sits on the
// chain of every variable the demon reads (twice on a variable read twice); a demon reads only the
// copy it was called with and recomputes from all its leaves, ignoring which variable changed.
//
// Values lie within ±1073741823. A demon does one pass per call and returns 0, or 1 at the first
// failing narrowing; it never throws. Presence statuses are those of `PresenceStatus` (0 optional,
// 1 present, 2 absent); the union of two statuses is their bitwise or, 3 being a contradiction.
// Constraint demons switch themselves off by a trailed write of 0 over their function word once
// their constraint is entailed; root demons stay on for the worker's life.
#include <cstddef>
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/expr/expr_node.h"
#include "propagators/expr/int_range.h"

namespace morvane::worker {

// A record of at most 48 bytes: the 12-byte header, then up to 36 bytes of words and extra bytes.
struct ExprCallback {
  static constexpr unsigned kMaxWords = 9;

  CallbackFn function;
  uint32_t next;
  uint32_t words[kMaxWords];

  const uint8_t* bytesAfter(unsigned nWords) const {
    return reinterpret_cast<const uint8_t*>(words + nWords);
  }
};
static_assert(offsetof(ExprCallback, words) == VarCallback::kHeaderSize);

inline ExprCallback* asExpr(VarCallback* record) { return reinterpret_cast<ExprCallback*>(record); }

// How a post function attaches the copy of a record for one word.
enum class LeafKind : uint8_t { Result, Const, Var, Attr, Pres };

// Short names for the leaf kinds, and the table of a record's kinds spelled in word order:
// `kLeaves<kR, kV, kV>` for a root demon over two variables.
inline constexpr LeafKind kR = LeafKind::Result;
inline constexpr LeafKind kC = LeafKind::Const;
inline constexpr LeafKind kV = LeafKind::Var;
inline constexpr LeafKind kA = LeafKind::Attr;
inline constexpr LeafKind kP = LeafKind::Pres;
template <LeafKind... Kinds>
inline constexpr LeafKind kLeaves[] = {Kinds...};

// The bytes a record of `nWords` words and `nBytes` extra bytes occupies.
constexpr uint32_t exprRecordSize(unsigned nWords, unsigned nBytes) {
  return (VarCallback::kHeaderSize + 4 * nWords + nBytes + 7) / 8 * 8;
}

// Writes the record {demon, -1, words, bytes} and attaches a copy to the variable of every
// non-constant word, in word order. Never fails.
void attachExprCallback(CallbackFn demon, const LeafKind* kinds, const uint32_t* words,
                        unsigned nWords, const uint8_t* bytes, unsigned nBytes);
// The same with the words and the extra bytes of a pattern node.
void postExprNode(const ExprNode* node, CallbackFn demon, const LeafKind* kinds, unsigned nWords,
                  unsigned nBytes);

// The post function of a variable leaf posted as a constraint: the boolean must be true. An
// optional variable that cannot be 1 is made absent; a present one throws
// `InfeasibilityException`. No demon is attached.
void postMustBeTrue(const ExprNode* node);
void mustBeTrue(VarRef ref);

// Switches the calling copy off until a backtrack restores it.
inline void disableSelf(VarCallback* record) { setCallbackFunction(record, nullptr); }

// The header of the variable a presence literal names (an `IntVar` when bit 0 is set).
inline VarHeader* literalVar(uint32_t literal) {
  return thisCore().variableAllocator_.at<VarHeader>(untagged(literal));
}
[[nodiscard]] inline bool makeLiteralPresent(uint32_t literal) {
  WorkerCore& w = thisCore();
  return (literal & 1) ? setVarPresent(w.intVarAt(literal), kReasonChecked)
                        : setVarPresent(w.intervalVarAt(literal), kReasonChecked);
}
[[nodiscard]] inline bool makeLiteralAbsent(uint32_t literal) {
  WorkerCore& w = thisCore();
  return (literal & 1) ? w.intVarAt(literal)->setAbsent() : w.intervalVarAt(literal)->setAbsent();
}

// A leaf as read at the entry of a demon.
struct LeafState {
  int32_t min;
  int32_t max;
  unsigned status;

  IntRange range() const { return {min, max}; }
};

// The four leaf kinds share one interface, so that a demon is written once over its leaf shapes:
// `read` gives range and status; `narrow` intersects with [lo, hi] under a presence requirement
// (an optional operand); `narrowPresent` is the narrowing of an operand known present (an
// attribute then keeps its interval's status); `makeAbsent` makes an optional operand absent.
struct ConstLeaf {
  static LeafState read(uint32_t word) { return {int32_t(word), int32_t(word), Present}; }
  static bool narrow(uint32_t, int64_t, int64_t, unsigned) { return true; }
  static bool narrowPresent(uint32_t, int64_t, int64_t) { return true; }
  static bool makeAbsent(uint32_t) { return false; }
};

// Clamps a 64-bit bound pair into 32 bits, keeping an empty pair empty.
inline void toRange32(int64_t& lo, int64_t& hi) {
  if (lo > hi) {
    lo = 1;
    hi = 0;
    return;
  }
  if (lo < INT32_MIN) lo = INT32_MIN;
  if (hi > INT32_MAX) hi = INT32_MAX;
}

struct VarLeaf {
  static LeafState read(uint32_t word) {
    const IntVar* v = thisCore().intVarAt(word);
    return {v->min, v->max, v->header.presence()};
  }
  static bool narrow(uint32_t word, int64_t lo, int64_t hi, unsigned status) {
    toRange32(lo, hi);
    return thisCore().intVarAt(word)->setRange(int32_t(lo), int32_t(hi), status);
  }
  static bool narrowPresent(uint32_t word, int64_t lo, int64_t hi) {
    return narrow(word, lo, hi, Present);
  }
  static bool makeAbsent(uint32_t word) { return thisCore().intVarAt(word)->setAbsent(); }
};

struct AttrLeaf {
  static LeafState read(uint32_t word) {
    const IntervalVar* v = thisCore().intervalVarAt(word);
    unsigned a = word & kVarRefTagMask;
    return {v->attrMin(a), v->attrMax(a), v->header.presence()};
  }
  static bool narrow(uint32_t word, int64_t lo, int64_t hi, unsigned status) {
    toRange32(lo, hi);
    return thisCore().intervalVarAt(word)->setAttributeRange(
        word & kVarRefTagMask, packRange(int32_t(lo), int32_t(hi)), status, kReasonChecked);
  }
  static bool narrowPresent(uint32_t word, int64_t lo, int64_t hi) {
    const IntervalVar* v = thisCore().intervalVarAt(word);
    return narrow(word, lo, hi, v->header.presence() == Present ? Present : Optional);
  }
  static bool makeAbsent(uint32_t word) { return thisCore().intervalVarAt(word)->setAbsent(); }
};

// A presence literal is a present boolean: its value is 1 when its variable is present, 0 when
// absent, either while optional. Narrowing it to 1 makes the variable present, to 0 absent.
struct PresLeaf {
  static LeafState read(uint32_t word) {
    unsigned p = literalVar(word)->presence();
    return {p == Present ? 1 : 0, p == Absent ? 0 : 1, Present};
  }
  static bool narrow(uint32_t word, int64_t lo, int64_t hi, unsigned) {
    LeafState s = read(word);
    int64_t nlo = max64(lo, s.min);
    int64_t nhi = min64(hi, s.max);
    if (nlo > nhi) return false;
    if (nlo >= 1) return makeLiteralPresent(word);
    if (nhi <= 0) return makeLiteralAbsent(word);
    return true;
  }
  static bool narrowPresent(uint32_t word, int64_t lo, int64_t hi) { return narrow(word, lo, hi, Present); }
  static bool makeAbsent(uint32_t) { return false; }
};

// The result variable of a root demon.
inline IntVar* resultVar(const ExprCallback* rec) { return thisCore().intVarAt(rec->words[0]); }

}  // namespace morvane::worker

namespace morvane::worker {

// The forward step of a root demon over present operands whose expression bounds are [lo, hi]
// (beyond 32 bits allowed): r must be present and is narrowed to rr = r ∩ [lo, hi]. False on
// failure.
[[nodiscard]] inline bool narrowPresentResult(IntVar* r, int64_t lo, int64_t hi, IntRange& rr) {
  if (r->isAbsent()) return false;
  rr = {r->min, r->max};
  rr.intersect(lo, hi);
  if (rr.empty()) return false;
  return r->setRange(rr.min, rr.max, Present);
}
[[nodiscard]] inline bool narrowPresentResult(IntVar* r, IntRange p, IntRange& rr) {
  return narrowPresentResult(r, p.min, p.max, rr);
}

// The course of a root demon r == f(x) whose only variable operand x is present (the others are
// constants): `forward(x, P)` bounds f and returns false when the range is empty; `backward(R, x,
// lo, hi)` gives what r's narrowed range R leaves for x. r is narrowed first, then x.
template <class L, class Forward, class Backward>
int32_t propagateOnePresent(const ExprCallback* rec, uint32_t xWord, Forward forward,
                            Backward backward) {
  IntVar* r = resultVar(rec);
  const LeafState x = L::read(xWord);
  IntRange p{1, 0};
  if (!forward(x, p)) return 1;
  IntRange rr;
  if (!narrowPresentResult(r, p, rr)) return 1;
  int64_t lo;
  int64_t hi;
  backward(rr, x, lo, hi);
  return L::narrowPresent(xWord, lo, hi) ? 0 : 1;
}

// A result of `narrowOptionalResult` that lets the demon go on to its operands.
inline constexpr int32_t kNarrowOperands = -1;

// The forward step of a root demon r == f(...) over optional operands. `s` is the expression's
// status from its operands; `forward(p)` bounds f into p and returns false when the range is
// empty, which counts as absent unless the expression is present. r takes the union `u` of s and
// its own status and is narrowed to rr = r ∩ p; when u comes out absent, r is made absent and
// `onAbsent()` settles the operands. Returns 0 or 1 when the demon is done, else
// `kNarrowOperands` with r narrowed under status u (never absent).
template <class Forward, class OnAbsent>
inline int32_t narrowOptionalResult(IntVar* r, unsigned s, Forward forward, OnAbsent onAbsent,
                                    unsigned& u, IntRange& rr) {
  IntRange p{1, 0};
  if (s != Absent && !forward(p)) {
    if (s == Present) return 1;
    s = Absent;
  }
  u = s | r->header.presence();
  if (u == 3) return 1;
  rr = {r->min, r->max};
  if (u != Absent) {
    rr.intersect(p);
    if (rr.empty()) {
      if (u == Present) return 1;
      u = Absent;
    }
  }
  if (u == Absent) return r->setAbsent() && onAbsent() ? 0 : 1;
  return r->setRange(rr.min, rr.max, u) ? kNarrowOperands : 1;
}

// The same with x optional, under the presence rules: the expression is absent with x; an empty
// expression range counts as absent unless x is present; r and x end up both present or both
// absent, and x is narrowed from r only with the status their union asks for.
template <class L, class Forward, class Backward>
int32_t propagateOneOptional(const ExprCallback* rec, uint32_t xWord, Forward forward,
                             Backward backward) {
  IntVar* r = resultVar(rec);
  const LeafState x = L::read(xWord);
  unsigned u;
  IntRange rr;
  const int32_t done = narrowOptionalResult(
      r, x.status, [&](IntRange& p) { return forward(x, p); },
      [&] { return L::makeAbsent(xWord); }, u, rr);
  if (done != kNarrowOperands) return done;
  int64_t lo;
  int64_t hi;
  backward(rr, x, lo, hi);
  return L::narrow(xWord, lo, hi, u) ? 0 : 1;
}

// The status of an expression over two optional operands: absent with either, present with both.
inline unsigned bothStatus(unsigned s1, unsigned s2) {
  if ((s1 | s2) & Absent) return Absent;
  return s1 & s2 & Present;
}

// With the expression absent, an operand whose partner is present must be absent itself.
template <class L1, class L2>
bool absentPartner(uint32_t w1, unsigned s1, uint32_t w2, unsigned s2) {
  if (s1 == Absent || s2 == Absent) return true;
  if (s1 == Present) return L2::makeAbsent(w2);
  if (s2 == Present) return L1::makeAbsent(w1);
  return true;
}

// The forward step of r == f(x1, x2) over two operands of statuses s1 and s2 (Present for an
// operand that cannot be optional): the expression is absent with either operand, present with
// both; when it comes out absent, r is made absent and so is an operand whose partner is present.
// An operand is narrowed from r only when its presence implies the expression's (u present or its
// partner present): when neither is, the demon is done after r.
template <class L1, class L2, class Forward>
inline int32_t narrowOptionalResult2(IntVar* r, uint32_t w1, unsigned s1, uint32_t w2, unsigned s2,
                                     Forward forward, unsigned& u, IntRange& rr) {
  const int32_t done = narrowOptionalResult(
      r, bothStatus(s1, s2), forward, [&] { return absentPartner<L1, L2>(w1, s1, w2, s2); }, u, rr);
  if (done != kNarrowOperands) return done;
  return u == Optional && s1 != Present && s2 != Present ? 0 : kNarrowOperands;
}

}  // namespace morvane::worker
