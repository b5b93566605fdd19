#pragma once
// An alternative: the main interval is present exactly when one of its options is, and then equals
// it. Up to five options the records are inline on every interval; beyond, one record pointing to
// an `AlternativeArray` in the constraint block is attached to the main interval and every option.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

inline constexpr UpdateReason kReasonAlternative = 4;
inline constexpr uint32_t kMaxInlineAlternativeOptions = 5;

// The size of an inline record for n options: 20 + 4n bytes rounded up to 8 (24 for n = 0).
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

// The options of a large alternative; `count` shrinks (trailed once per `stamp`) as options become
// impossible, which are moved past it.
struct AlternativeArray {
  uint64_t stamp;
  uint32_t count;
  VarRef main;
  VarRef* options() { return reinterpret_cast<VarRef*>(this + 1); }
};
static_assert(sizeof(AlternativeArray) == 16);

struct AlternativeArrayData {
  CallbackFn function;
  uint32_t next;
  AlternativeArray* array;
};
static_assert(sizeof(AlternativeArrayData) == 24);

struct Alternative {
  static int32_t propagateFromMain(VarCallback* record, VarHeader* var);
  static int32_t propagateFromOption(VarCallback* record, VarHeader* var);
  static int32_t propagateArray(VarCallback* record, VarHeader* var);
};

}  // namespace morvane::worker
