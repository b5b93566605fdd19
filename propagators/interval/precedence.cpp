#include "propagators/interval/precedence.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/interval_var.h"
#include "engine/worker_core.h"

namespace morvane::worker {

namespace {

// One end point of an interval: its bounds and the raw writes on them.
template <bool IsStart>
struct Point {
  static int32_t min(const IntervalVar* v) { return IsStart ? v->startMin : v->endMin; }
  static int32_t max(const IntervalVar* v) { return IsStart ? v->startMax : v->endMax; }
  static void setMin(IntervalVar* v, int32_t b) {
    if constexpr (IsStart) v->assignStartMin(b); else v->assignEndMin(b);
  }
  static void setMax(IntervalVar* v, int32_t b) {
    if constexpr (IsStart) v->assignStartMax(b); else v->assignEndMax(b);
  }
  static void setRange(IntervalVar* v, int32_t lo, int32_t hi) {
    if constexpr (IsStart) v->assignStartRange(lo, hi); else v->assignEndRange(lo, hi);
  }
};

// Empties `v`: fails when it is present, else makes it absent. Returns the callback result.
inline bool emptyFails(IntervalVar* v) {
  if (v->isPresent()) return true;
  v->assignAbsent();
  return false;
}

// x.P + delay <= y.Q, attached to x (OwnIsX) or to y. The sums stay within 32 bits: bounds,
// the empty bounds of an absent interval included, lie within ±715827883 and `postPrecedence`
// posts no delay beyond ±1431655765 (nor beyond ±1431655764 in the at form).
template <unsigned K, bool OwnIsX>
int32_t beforeCallback(VarCallback* record, VarHeader* ownHeader) {
  using P = Point<(K & 8) != 0>;
  using Q = Point<(K & 2) != 0>;
  constexpr bool xAlways = K & 4;
  constexpr bool yAlways = K & 1;
  auto* own = reinterpret_cast<IntervalVar*>(ownHeader);
  if (own->isAbsent()) return 0;
  auto* r = reinterpret_cast<PrecedenceCallbackData*>(record);
  IntervalVar* other = thisCore().intervalVarAt(r->other);
  if (other->isAbsent()) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  IntervalVar* x = OwnIsX ? own : other;
  IntervalVar* y = OwnIsX ? other : own;
  const int32_t d = r->delay;
  if (xAlways || x->isPresent()) {
    const int32_t v = P::min(x) + d;
    if (Q::min(y) < v) {
      if (Q::max(y) < v) {
        if (emptyFails(y)) return 1;
      } else {
        Q::setMin(y, v);
      }
    }
  }
  // With yAlways an x present requires y present: a y just made absent still pushes, from its
  // empty bounds, and so empties x.
  if (!yAlways && !y->isPresent()) return 0;
  const int32_t w = Q::max(y) - d;
  if (w >= P::max(x) || x->isAbsent()) return 0;
  if (w < P::min(x)) return emptyFails(x);
  P::setMax(x, w);
  return 0;
}

// s.P + e == t.Q, where s is the own interval; K is read from the own side.
template <unsigned K>
int32_t atCallback(VarCallback* record, VarHeader* ownHeader) {
  using S = Point<(K & 8) != 0>;
  using T = Point<(K & 2) != 0>;
  constexpr bool sAlways = K & 4;
  constexpr bool tAlways = K & 1;
  auto* s = reinterpret_cast<IntervalVar*>(ownHeader);
  if (s->isAbsent()) return 0;
  auto* r = reinterpret_cast<PrecedenceCallbackData*>(record);
  IntervalVar* t = thisCore().intervalVarAt(r->other);
  if (t->isAbsent()) {
    setCallbackFunction(record, nullptr);
    return 0;
  }
  const int32_t e = r->delay;
  if (sAlways || s->isPresent()) {
    const int32_t lo = S::min(s) + e;
    const int32_t hi = S::max(s) + e;
    if (T::min(t) < lo || hi < T::max(t)) {
      const int32_t nlo = max32(lo, T::min(t));
      const int32_t nhi = min32(hi, T::max(t));
      if (nhi < nlo) {
        if (emptyFails(t)) return 1;
      } else {
        T::setRange(t, nlo, nhi);
      }
    }
  }
  if (!tAlways && !t->isPresent()) return 0;
  const int32_t lo = T::min(t) - e;
  const int32_t hi = T::max(t) - e;
  if ((S::min(s) >= lo && hi >= S::max(s)) || s->isAbsent()) return 0;
  const int32_t nlo = max32(lo, S::min(s));
  const int32_t nhi = min32(hi, S::max(s));
  if (nhi < nlo) return emptyFails(s);
  S::setRange(s, nlo, nhi);
  return 0;
}

}  // namespace

#define MORVANE_TABLE(F)                                                                         \
  {F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12), F(13), F(14), \
   F(15)}
#define MORVANE_PRED(k) beforeCallback<k, true>
#define MORVANE_SUCC(k) beforeCallback<k, false>
#define MORVANE_AT(k) atCallback<k>
const CallbackFn precedencePredCallbacks[16] = MORVANE_TABLE(MORVANE_PRED);
const CallbackFn precedenceSuccCallbacks[16] = MORVANE_TABLE(MORVANE_SUCC);
const CallbackFn precedenceAtCallbacks[16] = MORVANE_TABLE(MORVANE_AT);
#undef MORVANE_AT
#undef MORVANE_SUCC
#undef MORVANE_PRED
#undef MORVANE_TABLE

namespace {

struct PrecedenceEdgeEntry {
  uintptr_t function;
  int points;
};

// The 32 functions whose records state an inequality, sorted by address for a binary search.
std::array<PrecedenceEdgeEntry, 32> sortedEdgeFunctions() {
  std::array<PrecedenceEdgeEntry, 32> table{};
  for (unsigned k = 0; k < 16; ++k) {
    const int points = ((k & 8) ? 2 : 0) | ((k & 2) ? 1 : 0);
    table[k] = {reinterpret_cast<uintptr_t>(precedencePredCallbacks[k]), points};
    table[16 + k] = {reinterpret_cast<uintptr_t>(precedenceAtCallbacks[k]), points};
  }
  std::sort(table.begin(), table.end(), [](const PrecedenceEdgeEntry& a, const PrecedenceEdgeEntry& b) {
    return a.function < b.function;
  });
  return table;
}

}  // namespace

int precedenceEdgePoints(CallbackFn function) {
  static const std::array<PrecedenceEdgeEntry, 32> table = sortedEdgeFunctions();
  const uintptr_t f = reinterpret_cast<uintptr_t>(function);
  const auto it = std::lower_bound(table.begin(), table.end(), f,
                                   [](const PrecedenceEdgeEntry& e, uintptr_t v) { return e.function < v; });
  return it != table.end() && it->function == f ? it->points : -1;
}

void postPrecedence(IntervalVar* x, bool xAtStart, bool xAlways, bool atForm, IntervalVar* y,
                    bool yAtStart, bool yAlways, int32_t delay) {
  // A delay beyond the span of all times decides the precedence whatever the times are: below
  // -1431655764, x.p + delay <= y.p always holds; above 1431655764 it never does, and the at form
  // holds for neither. The callbacks add delays to times in 32 bits, so such a delay is not posted
  // as given: an always-true precedence is dropped, a never-true one becomes the before form with
  // the delay just beyond the span, taken from the side where it is positive (at most 2147483647
  // in every sum, empty bounds included).
  constexpr int32_t kBeyondTimes = kTimeMax - kTimeMin + 1;
  if (delay >= kBeyondTimes || delay <= -kBeyondTimes) {
    if (!atForm && delay < 0) return;
    if (delay < 0) return postPrecedence(y, yAtStart, yAlways, false, x, xAtStart, xAlways, kBeyondTimes);
    atForm = false;
    delay = kBeyondTimes;
  }
  WorkerCore& w = thisCore();
  const unsigned k = unsigned(xAtStart) * 8 + unsigned(xAlways) * 4 + unsigned(yAtStart) * 2 + unsigned(yAlways);
  if (!atForm) {
    PrecedenceCallbackData onX{precedencePredCallbacks[k], kNoCallback, w.refOf(y), delay};
    x->addCallback(&onX, sizeof onX);
    PrecedenceCallbackData onY{precedenceSuccCallbacks[k], kNoCallback, w.refOf(x), delay};
    y->addCallback(&onY, sizeof onY);
    return;
  }
  const unsigned swapped = unsigned(yAtStart) * 8 + unsigned(yAlways) * 4 + unsigned(xAtStart) * 2 + unsigned(xAlways);
  PrecedenceCallbackData onX{precedenceAtCallbacks[k], kNoCallback, w.refOf(y), delay};
  x->addCallback(&onX, sizeof onX);
  // -delay cannot overflow: the delay lies within the span of all times here.
  PrecedenceCallbackData onY{precedenceAtCallbacks[swapped], kNoCallback, w.refOf(x), -delay};
  y->addCallback(&onY, sizeof onY);
}

}  // namespace morvane::worker
