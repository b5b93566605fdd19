#pragma once
// r == k + x0 + ... + x(n-1) over `IntVar` terms, absent when any term is absent and present when
// all are: the sum of an optional linear expression, and of a present sum whose grouping would
// bound a partial sum on its own (its terms then all present, each one that may be absent guarded
// to count 0). Its value is held to the value range only as a whole and only when present (r's
// own range lies within ±1073741823); no partial sum of the terms is ever bounded, so wide terms
// pushing both ways refuse nothing the whole accepts. A term that is itself a product c * x is a
// variable tied to its product node, which keeps c * x within the range on its own.
//
// Presence follows the rule of the optional expression demons: r absent, or a sum whose bounds
// miss r's range, makes the sum absent, and makes the one variable among the terms that is not
// present absent when there is only one such (a variable listed twice counts once). r present, or
// every term present, makes r and every term present. A term is narrowed from r only when its
// presence implies the sum's: always once the sum is present, else only the one open variable.
// Bounds are summed in 64 bits, never clamped. A term narrowed while its variable is listed again
// is read again at its next listing: the bound left for that listing is then looser, never wrong,
// and the change wakes the demon once more.
//
// Layout: one `OptionalSumRecord` {constant, result, count, term references} in the worker's
// constraint block; a 16-byte `OptionalSumCallback` naming it sits on every term's variable (once
// per listing) and on r. The demon is a root demon (never disabled); it reads every term once per
// run, returns 0, or 1 at the first failing narrowing, allocates nothing and never throws.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/int_var.h"

namespace morvane::worker {

struct OptionalSumRecord {
  int32_t constant;
  VarRef result;
  uint32_t count;

  // `count` term references follow the header.
  VarRef* terms() { return reinterpret_cast<VarRef*>(this + 1); }
  const VarRef* terms() const { return reinterpret_cast<const VarRef*>(this + 1); }
};
static_assert(sizeof(OptionalSumRecord) == 12);

struct OptionalSumCallback {
  CallbackFn function;
  uint32_t next;
  uint32_t record;  // offset of the `OptionalSumRecord` in `constraintAllocator_`
};
static_assert(sizeof(OptionalSumCallback) == 16);

// r == k + x0 + ... + x(n-1), absent when any xi is absent
struct OptionalSum {
  static int32_t propagate(VarCallback* record, VarHeader* changed);
  // r: a variable within the value range (an optional auxiliary one as a rule); `terms`: n >= 1
  // references of `IntVar`s. Narrows nothing: the first propagation runs the demon.
  static void post(IntVar* r, int32_t constant, const VarRef* terms, uint32_t n);
};

}  // namespace morvane::worker
