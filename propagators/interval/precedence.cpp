#include "propagators/interval/precedence.h"

#include "engine/interval_var.h"
#include "engine/worker_core.h"

namespace morvane::worker {

namespace {

enum class Side { Pred, Succ, At };

// x.p + delay <= y.p (or = y.p) seen from the callback's own interval.
template <unsigned K, Side S>
int32_t precedenceCallback(VarCallback* record, VarHeader* own) {
  constexpr unsigned xAttr = (K & 8) ? AttrStart : AttrEnd;
  constexpr bool xAlways = K & 4;
  constexpr unsigned yAttr = (K & 2) ? AttrStart : AttrEnd;
  constexpr bool yAlways = K & 1;
  auto* r = reinterpret_cast<PrecedenceCallbackData*>(record);
  if (own->isAbsent()) return 0;
  IntervalVar* other = thisCore().intervalVarAt(r->other);
  if (other->isAbsent()) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  auto* self = reinterpret_cast<IntervalVar*>(own);
  IntervalVar* x = S == Side::Succ ? other : self;
  IntervalVar* y = S == Side::Succ ? self : other;
  const int32_t d = r->delay;
  if (!x->isAbsent() && (xAlways || x->isPresent())) {
    int32_t lo = add32(x->attrMin(xAttr), d);
    int32_t hi = S == Side::At ? add32(x->attrMax(xAttr), d) : INT32_MAX;
    if (!y->setAttributeRange(yAttr, packRange(lo, hi), Optional, kReasonPrecedence)) return 1;
  }
  if (!y->isAbsent() && !x->isAbsent() && (yAlways || y->isPresent())) {
    int32_t hi = sub32(y->attrMax(yAttr), d);
    int32_t lo = S == Side::At ? sub32(y->attrMin(yAttr), d) : INT32_MIN;
    if (!x->setAttributeRange(xAttr, packRange(lo, hi), Optional, kReasonPrecedence)) return 1;
  }
  return 0;
}

}  // namespace

const CallbackFn precedencePredCallbacks[16] = {
#define MORVANE_ENTRY(k) precedenceCallback<k, Side::Pred>
    MORVANE_ENTRY(0),  MORVANE_ENTRY(1),  MORVANE_ENTRY(2),  MORVANE_ENTRY(3),
    MORVANE_ENTRY(4),  MORVANE_ENTRY(5),  MORVANE_ENTRY(6),  MORVANE_ENTRY(7),
    MORVANE_ENTRY(8),  MORVANE_ENTRY(9),  MORVANE_ENTRY(10), MORVANE_ENTRY(11),
    MORVANE_ENTRY(12), MORVANE_ENTRY(13), MORVANE_ENTRY(14), MORVANE_ENTRY(15)};
#undef MORVANE_ENTRY
const CallbackFn precedenceSuccCallbacks[16] = {
#define MORVANE_ENTRY(k) precedenceCallback<k, Side::Succ>
    MORVANE_ENTRY(0),  MORVANE_ENTRY(1),  MORVANE_ENTRY(2),  MORVANE_ENTRY(3),
    MORVANE_ENTRY(4),  MORVANE_ENTRY(5),  MORVANE_ENTRY(6),  MORVANE_ENTRY(7),
    MORVANE_ENTRY(8),  MORVANE_ENTRY(9),  MORVANE_ENTRY(10), MORVANE_ENTRY(11),
    MORVANE_ENTRY(12), MORVANE_ENTRY(13), MORVANE_ENTRY(14), MORVANE_ENTRY(15)};
#undef MORVANE_ENTRY
const CallbackFn precedenceAtCallbacks[16] = {
#define MORVANE_ENTRY(k) precedenceCallback<k, Side::At>
    MORVANE_ENTRY(0),  MORVANE_ENTRY(1),  MORVANE_ENTRY(2),  MORVANE_ENTRY(3),
    MORVANE_ENTRY(4),  MORVANE_ENTRY(5),  MORVANE_ENTRY(6),  MORVANE_ENTRY(7),
    MORVANE_ENTRY(8),  MORVANE_ENTRY(9),  MORVANE_ENTRY(10), MORVANE_ENTRY(11),
    MORVANE_ENTRY(12), MORVANE_ENTRY(13), MORVANE_ENTRY(14), MORVANE_ENTRY(15)};
#undef MORVANE_ENTRY

}  // namespace morvane::worker
