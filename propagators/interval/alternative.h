#pragma once
// An alternative: the main interval is present exactly when one of its options is, and then equals
// it; at most one option is present and absent options are free.
//
// Up to five options every interval carries its own inline record: main the options, each option
// main and the other options. Beyond five, one `AlternativeArray` in the constraint block is shared
// by a record on main and on every option, and every one of those callbacks runs the main-side
// procedure. In every list the first `count` entries are the options not known absent; an option
// found absent is swapped behind them and only `count` is trailed (inline: at each write; array:
// once per stamp), so an undo restores the set but not the order.
//
// Once a single option is left, the callbacks of main and of that option are replaced by a pairing
// callback (main and option kept equal). Replacements, disabling and counts are trailed writes.
// Callbacks return 0 ok and 1 failure; an optional interval that would be emptied is made absent.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntervalVar;

inline constexpr uint32_t kMaxInlineAlternativeOptions = 5;

// The size of an inline record for n options: 20 + 4n bytes rounded up to 8 (24 for n = 0), i.e.
// the record without its empty pairs of option slots.
constexpr uint32_t alternativeRecordSize(uint32_t n) { return (20 + 4 * n + 7) / 8 * 8; }

// The inline records: on the main interval `count` = n and the options; on option j, `main` and
// `count` = n - 1 with the other options in order. Unused slots hold 0xFFFFFFFF.
struct AlternativeMainData {
  CallbackFn function;
  uint32_t next;
  uint32_t count;
  VarRef options[5];
};
struct AlternativeOptionData {
  CallbackFn function;
  uint32_t next;
  VarRef main;
  uint32_t count;
  VarRef others[4];
};

// The options of a large alternative; `count` was last saved at `stamp` (the posting stamp at
// first, so that changes made then are not trailed).
struct AlternativeArray {
  uint64_t stamp;
  uint32_t count;
  VarRef main;
  VarRef* options() { return reinterpret_cast<VarRef*>(this + 1); }
};
static_assert(sizeof(AlternativeArray) == 16);

// The array-form record; after the hand-over to `propagateSingleArray` the same words hold the
// other interval of the pair.
struct AlternativeArrayData {
  CallbackFn function;
  uint32_t next;
  union {
    AlternativeArray* array;
    IntervalVar* other;
  };
};
static_assert(sizeof(AlternativeArrayData) == 24);

struct Alternative {
  static int32_t propagateFromMain(VarCallback* record, VarHeader* var);
  static int32_t propagateFromOption(VarCallback* record, VarHeader* var);
  static int32_t propagateArray(VarCallback* record, VarHeader* var);
  static int32_t propagateSingleFromMain(VarCallback* record, VarHeader* var);
  static int32_t propagateSingleFromOption(VarCallback* record, VarHeader* var);
  static int32_t propagateSingleArray(VarCallback* record, VarHeader* var);
};

// `main` is present exactly when one of the `count` options is, and then equals it; posted on the
// calling thread's worker.
void postAlternative(IntervalVar* main, IntervalVar* const* options, uint32_t count);

}  // namespace morvane::worker
