#pragma once
// span(s, members): s is present exactly when some member is, and then starts at the earliest
// start and ends at the latest end of the present members; absent members do not count.
//
// Terms, against s as read at a callback's entry: a starter can start by s.startMax (e), an ender
// can end at or after s.endMin (o); clipping a member bounds it by s.startMin, s.endMax and
// s.lengthMax. A member strictly inside the fixed part (s.startMax < startMin, endMax < s.endMin)
// is covered by a present s whatever its exact bounds, so it can no longer move s.
//
// Up to five members the same `SpanData` record is copied to s and every member, and each copy
// evolves on its own (it is read only when its own interval changes); its count is trailed at each
// write. Beyond five, one `SpanArray` is shared: its count is trailed once per stamp and seven
// trailed watch words name the members a full scan depends on (best and second starter and ender,
// the optional members giving s's startMax, endMin and lengthMin), so a member change that none of
// them names ends after its own clip and its push onto s. In both forms the first `count` entries
// are the members still taken into account; a member dropped is swapped behind them.
//
// s's length is capped at the largest length (1431655764), not at the largest time: two members
// near both ends of the time range make a span longer than any time value. Callbacks return 0 ok
// and 1 failure; an optional interval that would be emptied is made absent.
#include <cstddef>
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"
#include "propagators/interval/alternative.h"

namespace morvane::worker {

struct IntervalVar;

inline constexpr uint32_t kMaxInlineSpanMembers = 5;

// The size of an inline record for n members: laid out as an alternative's, it drops the same
// empty pairs of slots.
constexpr uint32_t spanRecordSize(uint32_t n) { return alternativeRecordSize(n); }

struct SpanData {
  CallbackFn function;
  uint32_t next;
  VarRef span;
  uint32_t count;
  VarRef members[5];
};
static_assert(sizeof(SpanData) == 40);

// A watch word holding no member.
inline constexpr VarRef kNoWatch = 0xFFFFFFFF;

// The shared list of a large span: 44 header bytes, then the members. `count` was last saved at
// `stamp` (the posting stamp at first, so that changes made then are not trailed).
struct SpanArray {
  static constexpr uint32_t kHeaderBytes = 44;

  uint64_t stamp;
  uint32_t count;
  VarRef span;
  VarRef startWatch;      // smallest startMin among the starters; bounds s.startMin
  VarRef secondStarter;   // another starter
  VarRef secondEnder;     // another ender
  VarRef endWatch;        // largest endMax among the enders; bounds s.endMax
  VarRef endMinWatch;     // optional ender with the smallest endMin
  VarRef startMaxWatch;   // optional starter with the largest startMax
  VarRef lengthMinWatch;  // optional member with the smallest lengthMin
  VarRef* members() { return reinterpret_cast<VarRef*>(reinterpret_cast<char*>(this) + kHeaderBytes); }
};
static_assert(offsetof(SpanArray, lengthMinWatch) + 4 == SpanArray::kHeaderBytes);
// The seven watch words are read as one array.
static_assert(offsetof(SpanArray, lengthMinWatch) - offsetof(SpanArray, startWatch) == 6 * 4);

// The record on s (array form).
struct SpanArrayData {
  CallbackFn function;
  uint32_t next;
  SpanArray* array;
};
static_assert(sizeof(SpanArrayData) == 24);

// The record on each member (array form): the array's offset in the constraint block, and s.
struct SpanMemberData {
  CallbackFn function;
  uint32_t next;
  uint32_t arrayOffset;
  VarRef span;
};
static_assert(sizeof(SpanMemberData) == 24);

struct Span {
  // Attaches the records to s, then to each member in order; no check, no propagation. The
  // callers pass at least two members.
  static void post(IntervalVar* span, IntervalVar* const* members, uint32_t n);

  static int32_t propagate(VarCallback* record, VarHeader* var);
  static int32_t propagateSingle(VarCallback* record, VarHeader* var);
  static int32_t propagateArrayFromSpan(VarCallback* record, VarHeader* var);
  static int32_t propagateArrayFromMember(VarCallback* record, VarHeader* var);
};

}  // namespace morvane::worker
