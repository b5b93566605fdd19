/*
 * Bounds reasoning for integer division truncated toward zero. quotientBounds runs forward to a
 * quotient range, and dividendsOf and divideBack run backward to the dividends and divisors that a
 * quotient range allows. divideByVar applies this to variable divisors under the optional-result
 * rules. The constant-divisor demons pass a forward and backward functor pair to
 * propagateOnePresent or propagateOneOptional. The public members choose only the leaf kinds and
 * word positions.
 */
#include "propagators/expr/div.h"

#include <initializer_list>

namespace morvane::worker {

// Reduces the divisor to its positive part [max(f,1), c] or its negative part [f, min(c,-1)], then
// divides each dividend end by the divisor end that pushes it furthest. A divisor spanning 0 gives
// ±max(|e|,|d|), which is reached at divisor ±1. Example: [7, 20] / [0, 3] uses divisor [1, 3] and
// gives [7/3, 20/1] = [2, 20].
IntRange quotientBounds(int64_t e, int64_t d, int64_t f, int64_t c) {
  int64_t dl;
  int64_t dh;
  bool positive;
  if (f == 0 && c == 0) {
    // No divisor value at all: any bounds do, the divisor narrowing fails.
    dl = 1;
    dh = -1;
    positive = true;
  } else if (f >= 0) {
    dl = max64(f, 1);
    dh = c;
    positive = true;
  } else if (c <= 0) {
    dl = f;
    dh = min64(c, -1);
    positive = false;
  } else {
    const int64_t m = max64(abs64(e), abs64(d));
    return {int32_t(-m), int32_t(m)};
  }
  if (positive) return {int32_t(e / (e > 0 ? dh : dl)), int32_t(d / (d >= 0 ? dl : dh))};
  return {int32_t(d / (d < 0 ? dl : dh)), int32_t(e / (e > 0 ? dl : dh))};
}

// Truncation sends |k| dividends to each nonzero quotient and 2|k|-1 dividends to zero, so the
// extreme products widen by |k|-1 only away from zero. Examples: [2, 3] with k = 4 gives [8, 15],
// and [0, 0] with k = 4 gives [-3, 3].
void dividendsOf(int64_t qlo, int64_t qhi, int64_t k, int64_t& lo, int64_t& hi) {
  const int64_t p1 = qlo * k;
  const int64_t p2 = qhi * k;
  const int64_t l = min64(p1, p2);
  const int64_t h = max64(p1, p2);
  const int64_t s = abs64(k) - 1;
  lo = l <= 0 ? l - s : l;
  hi = h >= 0 ? h + s : h;
}

namespace {

// From the quotient range [b, a], narrows the divisor [f, c] to [t, o] and the dividend [e, d]
// to [lo, hi]. False when either has no value left.
bool divideBack(int64_t e, int64_t d, int64_t f, int64_t c, int64_t b, int64_t a, int64_t& t,
                int64_t& o, int64_t& lo, int64_t& hi) {
  // Divisor ends equal to 0 step to 1 and -1, so a divisor of exactly [0, 0] gives t = 1, o = -1
  // and fails at the o < t test.
  t = f == 0 ? 1 : f;
  o = c == 0 ? -1 : c;
  // t only rises and o only falls; each division is by a value whose sign the test beside it fixes.
  if (e > 0) {
    // A quotient at most a needs a divisor above e/(a+1). For e = 10, a = 2 this gives t ≥ 4,
    // since 10/3 = 3 but 10/4 = 2.
    if (b > 0 || (b == 0 && t >= -e)) {
      t = max64(t, e / (a + 1) + 1);
    } else if ((b - 1) * t <= e && t <= 0) {
      t = 1;
    }
    if (a < 0 || (a == 0 && e >= o)) {
      o = min64(o, e / (b - 1) - 1);
    } else if ((a + 1) * o <= e && o >= 0) {
      o = -1;
    }
  } else {
    if (b > 0) t = max64(t, e / b);
    if (a < 0) o = min64(o, e / a);
  }
  if (d >= 0) {
    if (b > 0) o = min64(o, d / b);
    if (a < 0) t = max64(t, d / a);
  } else {
    if (b > 0 || (b == 0 && -d >= o)) {
      o = min64(o, d / (a + 1) - 1);
    } else if ((b - 1) * o >= d && o >= 0) {
      o = -1;
    }
    if (a < 0 || (a == 0 && d <= t)) {
      t = max64(t, d / (b - 1) + 1);
    } else if ((a + 1) * t >= d && t <= 0) {
      t = 1;
    }
  }
  if (o < t) return false;
  int64_t low = INT64_MAX;
  int64_t high = INT64_MIN;
  // Takes the widest dividend range over the four corners of quotient end and divisor end, each
  // widened by |v|-1 as in dividendsOf. For b = 2, a = 3, t = o = 4 this gives [8, 15].
  for (int64_t q : {b, a}) {
    for (int64_t v : {t, o}) {
      const int64_t p = q * v;
      const int64_t s = abs64(v) - 1;
      low = min64(low, p <= 0 ? p - s : p);
      high = max64(high, p >= 0 ? p + s : p);
    }
  }
  lo = max64(e, low);
  hi = min64(d, high);
  return lo <= hi;
}

// r == x1 / x2 over a dividend leaf L1 (a variable or a constant) and a variable divisor, at
// record positions i1 and i2; the flags tell which operands are optional.
template <class L1, bool dividendOpt, bool divisorOpt>
int32_t divideByVar(const ExprCallback* rec, unsigned i1, unsigned i2) {
  IntVar* r = resultVar(rec);
  const uint32_t w1 = rec->words[i1];
  const uint32_t w2 = rec->words[i2];
  const LeafState x1 = L1::read(w1);
  const LeafState x2 = VarLeaf::read(w2);
  const unsigned s1 = dividendOpt ? x1.status : unsigned(Present);
  const unsigned s2 = divisorOpt ? x2.status : unsigned(Present);
  unsigned u;
  IntRange rr;
  const int32_t done = narrowOptionalResult2<L1, VarLeaf>(
      r, w1, s1, w2, s2,
      [&](IntRange& q) {
        // With either operand empty, q keeps the empty range that narrowOptionalResult gave it, so
        // the forward step reports no value.
        if (x1.min <= x1.max && x2.min <= x2.max) q = quotientBounds(x1.min, x1.max, x2.min, x2.max);
        return !q.empty();
      },
      u, rr);
  if (done != kNarrowOperands) return done;
  int64_t t;
  int64_t o;
  int64_t lo;
  int64_t hi;
  if (!divideBack(x1.min, x1.max, x2.min, x2.max, rr.min, rr.max, t, o, lo, hi)) {
    if (u == Present) return 1;
    // Dividend and divisor cannot both be present: the optional one goes, r at the next run.
    return absentPartner<L1, VarLeaf>(w1, s1, w2, s2) ? 0 : 1;
  }
  // An operand is narrowed only when the result or its partner is present. t, o, lo and hi are all
  // computed before either narrowing, so the order below changes no bound.
  auto narrowDividend = [&] { return !(u == Present || s2 == Present) || L1::narrow(w1, lo, hi, u); };
  auto narrowDivisor = [&] { return !(u == Present || s1 == Present) || VarLeaf::narrow(w2, t, o, u); };
  // Operands are narrowed in record order, so Div_OR_PR (i1 = 2) narrows its divisor first. A
  // failure returns 1 and skips the second narrowing.
  if (i1 < i2) return narrowDividend() && narrowDivisor() ? 0 : 1;
  return narrowDivisor() && narrowDividend() ? 0 : 1;
}

// ---- Constant divisors ----------------------------------------------------------------------

struct DivConstQuotient {
  int64_t k;
  // For k < 0 the ends swap: x in [-7, 9] with k = -2 gives [9/-2, -7/-2] = [-4, 3].
  bool operator()(const LeafState& x, IntRange& q) const {
    if (x.min > x.max) return false;
    q = k > 0 ? IntRange{int32_t(x.min / k), int32_t(x.max / k)}
              : IntRange{int32_t(x.max / k), int32_t(x.min / k)};
    return true;
  }
};
struct ConstDividends {
  int64_t k;
  void operator()(IntRange r, const LeafState&, int64_t& lo, int64_t& hi) const {
    dividendsOf(r.min, r.max, k, lo, hi);
  }
};

template <class L>
int32_t divConstPresent(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  // The constant word is sign-extended, so a negative divisor keeps its sign.
  const int64_t k = int32_t(rec->words[2]);
  return propagateOnePresent<L>(rec, rec->words[1], DivConstQuotient{k}, ConstDividends{k});
}

template <class L>
int32_t divConstOptional(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  const int64_t k = int32_t(rec->words[2]);
  return propagateOneOptional<L>(rec, rec->words[1], DivConstQuotient{k}, ConstDividends{k});
}

// r == (c + a) / k; record r, c, a, k.
int32_t divPlusConstAttr(const ExprCallback* rec) {
  IntVar* r = resultVar(rec);
  const int64_t c = int32_t(rec->words[1]);
  const uint32_t aw = rec->words[2];
  const int64_t k = int32_t(rec->words[3]);
  const LeafState a = AttrLeaf::read(aw);
  if (a.min > a.max) return 1;
  IntRange y{1, 0};
  if (!clampToValues(a.min + c, a.max + c, y)) return 1;
  IntRange q{1, 0};
  DivConstQuotient{k}({y.min, y.max, Present}, q);
  IntRange rr;
  if (!narrowPresentResult(r, q, rr)) return 1;
  int64_t lo;
  int64_t hi;
  // Example: c = 3, a in [2, 10], k = 4 give y = [5, 13] and q = [1, 3]. If r narrows to [2, 2],
  // the dividends are [8, 11], and shifting back by c leaves a in [5, 8].
  dividendsOf(rr.min, rr.max, k, lo, hi);
  lo = max64(lo, y.min);
  hi = min64(hi, y.max);
  return AttrLeaf::narrowPresent(aw, max64(a.min, lo - c), min64(a.max, hi - c)) ? 0 : 1;
}

}  // namespace

int32_t Div_PR_C::propagateVar(VarCallback* record, VarHeader*) { return divConstPresent<VarLeaf>(record); }
int32_t Div_PR_C::propagateAttr(VarCallback* record, VarHeader*) {
  return divConstPresent<AttrLeaf>(record);
}
int32_t Div_PR_C::propagatePlusConstAttr(VarCallback* record, VarHeader*) {
  return divPlusConstAttr(asExpr(record));
}
int32_t Div_OR_C::propagateVar(VarCallback* record, VarHeader*) {
  return divConstOptional<VarLeaf>(record);
}
int32_t Div_OR_C::propagateAttr(VarCallback* record, VarHeader*) {
  return divConstOptional<AttrLeaf>(record);
}
int32_t Div_PR_PR::propagateVarVar(VarCallback* record, VarHeader*) {
  return divideByVar<VarLeaf, false, false>(asExpr(record), 1, 2);
}
int32_t Div_PR_PR::propagateConstVar(VarCallback* record, VarHeader*) {
  return divideByVar<ConstLeaf, false, false>(asExpr(record), 1, 2);
}
int32_t Div_PR_OR::propagateVarVar(VarCallback* record, VarHeader*) {
  return divideByVar<VarLeaf, false, true>(asExpr(record), 1, 2);
}
int32_t Div_PR_OR::propagateConstVar(VarCallback* record, VarHeader*) {
  return divideByVar<ConstLeaf, false, true>(asExpr(record), 1, 2);
}
int32_t Div_OR_PR::propagateVarVar(VarCallback* record, VarHeader*) {
  // This record holds the divisor at word 1 and the dividend at word 2, so the positions are
  // passed swapped.
  return divideByVar<VarLeaf, true, false>(asExpr(record), 2, 1);
}
int32_t Div_OR_OR::propagateVarVar(VarCallback* record, VarHeader*) {
  return divideByVar<VarLeaf, true, true>(asExpr(record), 1, 2);
}

void Div_PR_C::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV, kC>, 3, 0); }
void Div_PR_C::postPropagateAttr(const ExprNode* n) { postExprNode(n, propagateAttr, kLeaves<kR, kA, kC>, 3, 0); }
void Div_PR_C::postPropagatePlusConstAttr(const ExprNode* n) {
  postExprNode(n, propagatePlusConstAttr, kLeaves<kR, kC, kA, kC>, 4, 0);
}
void Div_OR_C::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV, kC>, 3, 0); }
void Div_OR_C::postPropagateAttr(const ExprNode* n) { postExprNode(n, propagateAttr, kLeaves<kR, kA, kC>, 3, 0); }
void Div_PR_PR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Div_PR_PR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Div_PR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Div_PR_OR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Div_OR_PR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
// One extra byte follows the three words; divideByVar never reads it.
void Div_OR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1); }

}  // namespace morvane::worker
