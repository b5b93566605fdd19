#pragma once
// Precedences between interval end points: x.p + delay <= y.p, or x.p + delay = y.p in the "at"
// form, where x.p is x's start or end, and likewise y.p. One callback sits on each interval; both
// push the same two ways, first from x to y, then from y to x:
//   x -> y: y.p min >= x.p min + delay            (at form: y.p within x.p range + delay)
//   y -> x: x.p max <= y.p max - delay            (at form: x.p within y.p range - delay)
// A push starts from a present interval, or from an optional one whose flag "always" asserts
// that its own presence follows from the other's: with yAlways, x can be present only
// if y is, so a y that the first push has just made absent still pushes back from its empty
// bounds and makes x absent (or fails when x is present). A callback does nothing once its own
// interval is absent and disables itself (trailed) once the other one is. An emptied optional
// interval becomes absent; an emptied present one fails the callback (1).
//
// Pushes are the raw interval writes: the callback compares with the opposite bound first, and
// passes no update reason, so a precedence never marks a variable Changed. The callbacks allocate
// nothing; their only other write is the trailed disabling.
//
// The tables are indexed by k = xAtStart * 8 + xAlways * 4 + yAtStart * 2 + yAlways. In the at form
// the record on y comes from the same table with the roles swapped and the delay negated.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntervalVar;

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

// The inequality own.p + delay <= other.p that a record states from its own side, for the root
// pass over the precedence graph (propagators/interval/precedence_graph.h): a predecessor's record
// and either record of the at form state one (the at form's two records make its two halves); the
// successor's record restates its predecessor's and states none. Returns -1 for any record that
// states none, else bit 1 set when the own point is the start and bit 0 when the other's is.
int precedenceEdgePoints(CallbackFn function);

// x.p + delay <= y.p (or = y.p when `atForm`), on the calling thread's worker. A delay beyond
// the span of all times, which decides the precedence, is posted in a form whose sums fit 32 bits.
void postPrecedence(IntervalVar* x, bool xAtStart, bool xAlways, bool atForm, IntervalVar* y,
                    bool yAtStart, bool yAlways, int32_t delay);

}  // namespace morvane::worker
