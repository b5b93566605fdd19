#pragma once
// Precedences between interval end points: x.p + delay <= y.p, or x.p + delay = y.p in the "at"
// form, where x.p is x's start or end, and likewise y.p. One callback sits on each interval; both
// push the same two ways, first from x to y, then from y to x:
//   x -> y: y.p min >= x.p min + delay            (at form: y.p within x.p range + delay)
//   y -> x: x.p max <= y.p max - delay            (at form: x.p within y.p range - delay)
// A push starts from a present interval, or from an optional one whose flag "always" says that
// the other interval's presence implies its own. A callback does nothing once its own interval is
// absent and disables itself once the other one is. An emptied optional interval becomes absent;
// an emptied present one fails the callback.
//
// The tables are indexed by k = xAtStart * 8 + xAlways * 4 + yAtStart * 2 + yAlways. In the at form
// the record on y comes from the same table with the roles swapped and the delay negated.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

inline constexpr UpdateReason kReasonPrecedence = 3;

// The record of one precedence callback (24 bytes).
struct PrecedenceCallbackData {
  CallbackFn function;
  uint32_t next;
  VarRef other;
  int32_t delay;
};
static_assert(sizeof(PrecedenceCallbackData) == 24);

extern const CallbackFn precedencePredCallbacks[16];
extern const CallbackFn precedenceSuccCallbacks[16];
extern const CallbackFn precedenceAtCallbacks[16];

}  // namespace morvane::worker
