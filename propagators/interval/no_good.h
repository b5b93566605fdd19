#pragma once
// The no-good constraint: an ordered sequence of literals, each positive (a condition, such as a
// decision taken on a search branch) or refuted. Every refuted literal at position k states one
// no-good: it never holds together with all positive literals before it. Positive literals after
// the last refuted one, and a record without refuted literals, forbid nothing.
//
// The record lives in the worker's constraint block; only its watch state follows backtracking.
// A record entailed where the trail will never be undone again (below a committed trail, see
// `Trail::commit`) can never act again: `reclaimSettledNoGoods` gives the newest such records
// back, so that a search posting a no-good at every restart, each soon entailed by the next (a
// bound proven probe by probe), does not grow the block. Posting copies the literals, registers `nextWatchCallback_`
// with the callback compactor and schedules the start callback `propagate`, which settles the
// prefix and places the watches once, before the next propagation. From then on three one-shot
// callbacks act, each disabling itself once its literal is decided:
// - `propagateWatch` on the literal at `watch_`, the first positive literal not known true;
// - `propagateAdvance` on the literal at `nextWatch_`, the next undecided positive literal;
// - `propagateUnit` on each undecided refuted literal between the two.
// Between events: every literal before `watch_` is settled (positive true, refuted false), the
// positive literals strictly between the watches are true, and each no-good beyond `nextWatch_`
// contains both watched literals, so literals past it need no watch.
//
// `watch_` = 2147483647 means entailed (nothing more to do); `nextWatch_` = 2147483647 and
// `nextWatchCallback_` = 0xFFFFFFFF mean no second watch; both are -1 after posting. Every change
// of the three fields, of a callback's function word and every attachment is trailed. The start
// callback runs once: an undo below the point where it ran leaves the record in its posted state
// without callbacks, inert for good, so no-goods are posted above every mark the poster later
// undoes to. Enforcements apply the negation of a stored literal with update reason 18; the
// callbacks return 0 ok and 1 failure, the start callback true and false.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/literal.h"
#include "engine/var_header.h"

namespace morvane::worker {

// A literal as a record stores it: bit 0 of `flags` is the positive bit.
struct NoGoodLiteral {
  LiteralKind kind;
  uint8_t flags;
  uint8_t zero[2];
  VarRef var;
  int32_t value;

  bool positive() const { return flags & 1; }
};
static_assert(sizeof(NoGoodLiteral) == 12);

// The record of every callback of a no-good: the watched literal and the record's offset in the
// constraint block.
struct NoGoodWatchData {
  CallbackFn function;
  uint32_t next;
  LiteralKind kind;
  int32_t value;
  uint32_t noGood;
};
static_assert(sizeof(NoGoodWatchData) == 24);

struct NoGood {
  static constexpr int32_t kEntailed = 2147483647;
  static constexpr int32_t kNone = 2147483647;

  uint32_t count_;
  uint32_t nextWatchCallback_;
  int32_t watch_;
  int32_t nextWatch_;

  NoGoodLiteral* literals() { return reinterpret_cast<NoGoodLiteral*>(this + 1); }

  // Copies the `count` literals into a new record (the caller keeps its array) and schedules the
  // start callback; propagates nothing. Exhausted memory throws `mrv_bad_alloc`.
  static NoGood* post(const Literal* literals, uint32_t count);
  // The start callback on a record; false when an enforcement fails.
  static bool propagate(void* record, void* data);
  // Entails the record and disables its second-watch callback (trailed).
  static void disable(NoGood* record);

  static int32_t propagateWatch(VarCallback* record, VarHeader* var);
  static int32_t propagateAdvance(VarCallback* record, VarHeader* var);
  static int32_t propagateUnit(VarCallback* record, VarHeader* var);
};
static_assert(sizeof(NoGood) == 16);

// Gives back the bytes of the newest no-good records that are entailed, newest first, up to the
// first one that is not (or that something was allocated after): their callbacks are disabled
// and their callback references dropped. Only where nothing will ever be undone below the current
// trail position (right after `Trail::commit`) and no start callback is pending: an entailment
// that an undo could take back would otherwise come back in reused memory.
void reclaimSettledNoGoods();

// Posts a received no-good block (count, then serialized literals in engine numbering): decodes
// it into temporary memory and calls `NoGood::post`. The worker's hook for no-goods from other
// workers; the caller releases the temporary memory.
void postNoGoodBlock(const uint32_t* block);

}  // namespace morvane::worker
