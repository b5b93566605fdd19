#pragma once
// x <=lex y over two equally long arrays of integer operands: at the first position where x and y
// differ, x is smaller. An operand is a constant, an `IntVar`, or the start, end or length of an
// `IntervalVar`; a position with an absent operand takes no part in the comparison. The strict
// order appends the pair (1, 0), which makes equality of every earlier position a violation.
//
// A pair is dropped (an absent operand, or both sides the same single value), less, greater or
// open. Only two positions are watched: `watch_`, the first pair not dropped, and `nextWatch_`,
// the first pair behind it not dropped, which tells whether the watched pair must be strict.
// Every pair before `watch_` and between the two is dropped and never looked at again, so at most
// four callbacks are live per record. An optional operand is narrowed but never narrows the other
// side: it may still drop out of the comparison.
//
// The start callback runs once. Its first write of `nextWatch_` (0, which no real second watch
// takes) is not trailed; every other change of the watch words is. An undo below that first run
// leaves the record as posted, without callbacks: it never acts again, so the search must never
// undo below the first propagation.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

// One side of a lexicographic pair as the translation hands it over: a constant (kind 0, value in
// the low 32 bits), an `IntVar` (1) or the start, end or length of an `IntervalVar` (2, 3, 4: 2
// plus the `IntervalAttribute`), the variable given by its address.
enum LexOperandKind : uint32_t { LexConst = 0, LexVar = 1, LexStart = 2, LexEnd = 3, LexLength = 4 };

struct LexOperandPair {
  uint32_t kindX;
  uint64_t x;
  uint32_t kindY;
  uint64_t y;
};

// One position: the constant itself for kind 0, else the variable's `VarRef`.
struct LexPair {
  uint8_t xKind;
  int32_t xRef;
  uint8_t yKind;
  int32_t yRef;
};
static_assert(sizeof(LexPair) == 16);

inline constexpr uint32_t kNoLexCallback = 0xFFFFFFFF;

struct LexPairs {
  uint32_t count_;
  int32_t watch_;
  int32_t nextWatch_;
  // Offsets in the callback block of the callbacks on x and y of the watched pair, then of the
  // second watched pair; kNoLexCallback = none (a constant has no callback).
  uint32_t watchCallbacks_[2];
  uint32_t nextWatchCallbacks_[2];

  LexPair* pairs() { return reinterpret_cast<LexPair*>(this + 1); }
};
static_assert(sizeof(LexPairs) == 28);

// The callback record: the record it belongs to and its own copy of the pair it watches.
struct LexWatchData {
  CallbackFn function;
  uint32_t next;
  LexPairs* record;
  LexPair pair;
};
static_assert(sizeof(LexWatchData) <= kMaxCallbackRecordSize);

struct IntLex {
  // Builds the record of the n pairs, registers its four callback offsets with the compactor and
  // `propagateFull` as a start callback. No check, no propagation.
  static LexPairs* post(const LexOperandPair* pairs, uint32_t n);
  // The start callback: the first propagation and the placement of both watches; false when the
  // order cannot hold.
  static bool propagateFull(void* object, void* data);

  // Callbacks: 0 ok, 1 failure. `propagate` watches the first open pair, `propagateWatch` the
  // second watched pair, `propagatePair` the watched pair once it must be strict.
  static int32_t propagate(VarCallback* record, VarHeader* var);
  static int32_t propagateWatch(VarCallback* record, VarHeader* var);
  static int32_t propagatePair(VarCallback* record, VarHeader* var);
};

}  // namespace morvane::worker
