/*
 * Root demons keeping r == x1 + x2 or r == x1 - x2, and fused chains of constant divisors, a
 * constant factor, a product or an absolute value inside one sum or difference. Plain shapes go
 * through `inOrder` to `linear2`: both leaves are read once, `narrowOptionalResult2` settles
 * presence and narrows r from the span `combine` gives, and `backward` then derives each operand's
 * span from r's range and the entry bounds. Each fused chain computes a clamped span per inner
 * operation, narrows r as present, then walks the same operations back inward. Every demon returns
 * 0, or 1 at the first failing step, and each `post*` function registers one demon with its record
 * layout.
 */
#include "propagators/expr/plus_minus.h"

#include "propagators/expr/abs.h"
#include "propagators/expr/div.h"
#include "propagators/expr/times.h"

namespace morvane::worker {

namespace {

// The clamp bound for every inner span; it is symmetric, so a span is cut to [-kValueMax,
// kValueMax].
constexpr int64_t kPlusMinusLimit = kValueMax;

// A bound pair of an inner operation of a fused chain, exact in 64 bits until clamped.
struct PlusMinusSpan {
  // Held in 64 bits so that the sum or difference of two 32-bit bounds is exact before clamping.
  int64_t lo;
  int64_t hi;

  // A span such as {1, 0} is empty; the fused chains test this after intersecting, and `clamp`
  // reports it directly.
  bool empty() const { return lo > hi; }
  // Clamps to the value range; false when nothing is left.
  [[nodiscard]] bool clamp() {
    // Example: {-2000000000, 5} becomes {-1073741823, 5}; {1200000000, 1500000000} becomes
    // {1200000000, 1073741823}, which is empty, so the sum lies wholly beyond the value range.
    lo = max64(lo, -kPlusMinusLimit);
    hi = min64(hi, kPlusMinusLimit);
    return lo <= hi;
  }
};

// Widens a leaf's bounds to 64 bits so that later arithmetic on them cannot overflow.
PlusMinusSpan leafSpan(const LeafState& x) { return {x.min, x.max}; }

// The truncated quotients of y by k (not 0): division toward zero is monotone in y.
PlusMinusSpan quotientOf(PlusMinusSpan y, int64_t k) {
  // A negative k reverses the order, so the ends swap. Example: y = [-7, 9], k = -2 gives {9 / -2,
  // -7 / -2} = {-4, 3}; with k = 2 it gives {-3, 4}.
  return k > 0 ? PlusMinusSpan{y.lo / k, y.hi / k} : PlusMinusSpan{y.hi / k, y.lo / k};
}

// The dividends whose truncated quotient by k lies in q.
PlusMinusSpan dividendsOfSpan(PlusMinusSpan q, int64_t k) {
  // `dividendsOf` writes the dividend bounds into d.lo and d.hi; the result is not intersected
  // with any operand's bounds here, so callers do that where they need it.
  PlusMinusSpan d;
  dividendsOf(q.lo, q.hi, k, d.lo, d.hi);
  return d;
}

// [lo, hi] of x1 + x2 or x1 - x2, clamped.
PlusMinusSpan combine(bool diff, const LeafState& x1, const LeafState& x2) {
  // Example: x1 = [1, 5], x2 = [2, 3] gives [3, 8] for the sum and [1 - 3, 5 - 2] = [-2, 3] for
  // the difference.
  PlusMinusSpan s = diff ? PlusMinusSpan{int64_t(x1.min) - x2.max, int64_t(x1.max) - x2.min}
                : PlusMinusSpan{int64_t(x1.min) + x2.min, int64_t(x1.max) + x2.max};
  // The span may come out empty after clamping; `combine` does not check, and the caller in
  // `linear2` tests `empty()`.
  s.lo = max64(s.lo, -kPlusMinusLimit);
  s.hi = min64(s.hi, kPlusMinusLimit);
  return s;
}

// What r's range leaves for each operand of x1 + x2 or x1 - x2, from the entry bounds.
void backward(bool diff, const LeafState& x1, const LeafState& x2, IntRange r, PlusMinusSpan& n1, PlusMinusSpan& n2) {
  // For r = x1 - x2: x1 = r + x2 and x2 = x1 - r. Both use the bounds read at entry, not n1, so
  // one run does not reach a fixpoint; a narrowing wakes the demon again.
  if (diff) {
    n1 = {max64(x1.min, int64_t(r.min) + x2.min), min64(x1.max, int64_t(r.max) + x2.max)};
    n2 = {max64(x2.min, int64_t(x1.min) - r.max), min64(x2.max, int64_t(x1.max) - r.min)};
  } else {
    // For r = x1 + x2: each operand is r minus the other. Example: r = [4, 6], x1 = [0, 10], x2 =
    // [1, 3] gives n1 = [max(0, 1), min(10, 5)] = [1, 5] and n2 = [max(1, -6), min(3, 6)] = [1,
    // 3].
    n1 = {max64(x1.min, int64_t(r.min) - x2.max), min64(x1.max, int64_t(r.max) - x2.min)};
    n2 = {max64(x2.min, int64_t(r.min) - x1.max), min64(x2.max, int64_t(r.max) - x1.min)};
  }
}

// r == x1 + x2 (or x1 - x2) under the presence rules. `i1` and `i2` are the record positions of
// x1 and x2; operands are narrowed in record order. A present operand is narrowed only when the
// expression is present; an optional one when its partner is present or the expression is.
template <class L1, class L2, bool Diff, bool Opt1, bool Opt2>
int32_t linear2(const ExprCallback* rec, unsigned i1, unsigned i2) {
  IntVar* r = resultVar(rec);
  const uint32_t w1 = rec->words[i1];
  const uint32_t w2 = rec->words[i2];
  const LeafState x1 = L1::read(w1);
  const LeafState x2 = L2::read(w2);
  // A non-optional operand counts as present whatever the leaf reports, so the presence rules
  // never treat it as open.
  const unsigned s1 = Opt1 ? x1.status : unsigned(Present);
  const unsigned s2 = Opt2 ? x2.status : unsigned(Present);
  unsigned u;
  IntRange rr;
  // Whatever `narrowOptionalResult2` returns other than `kNarrowOperands` is returned as the
  // demon's result; otherwise u holds the expression's status and rr holds r's range for the
  // backward step.
  const int32_t done = narrowOptionalResult2<L1, L2>(
      r, w1, s1, w2, s2,
      [&](IntRange& p) {
        // The forward span is computed from the entry bounds. An empty span is reported as false,
        // and the helper then decides between failure and absence; a span that is not empty fits
        // int32 because it is clamped.
        const PlusMinusSpan x = combine(Diff, x1, x2);
        if (x.empty()) return false;
        p = {int32_t(x.lo), int32_t(x.hi)};
        return true;
      },
      u, rr);
  if (done != kNarrowOperands) return done;
  // An operand is narrowed from r only when its presence implies the expression's: always once the
  // expression is present, otherwise only when its partner is present. Example: in `Plus_PR_OR`
  // with u and x2 still open, x2 is narrowed (x1 is present) but x1 is not.
  const bool take1 = u == Present || s2 == Present;
  const bool take2 = u == Present || s1 == Present;
  PlusMinusSpan n1;
  PlusMinusSpan n2;
  // This is computed even when neither operand is taken; the results are used only through
  // `narrow1` and `narrow2`.
  backward(Diff, x1, x2, rr, n1, n2);
  auto narrow1 = [&] {
    if (!take1) return true;
    // An optional leaf also receives u, the expression's status; a present leaf is narrowed as
    // present.
    return Opt1 ? L1::narrow(w1, n1.lo, n1.hi, u) : L1::narrowPresent(w1, n1.lo, n1.hi);
  };
  auto narrow2 = [&] {
    if (!take2) return true;
    return Opt2 ? L2::narrow(w2, n2.lo, n2.hi, u) : L2::narrowPresent(w2, n2.lo, n2.hi);
  };
  // Operands are narrowed in record order, and `&&` stops at the first failure. For `Minus_OR_PR`,
  // with i1 = 2 and i2 = 1, the present x2 is narrowed first.
  if (i1 < i2) return narrow1() && narrow2() ? 0 : 1;
  return narrow2() && narrow1() ? 0 : 1;
}

template <class L1, class L2, bool Diff, bool Opt1 = false, bool Opt2 = false>
int32_t inOrder(VarCallback* record) {
  // The record holds r first and the two operands at positions 1 and 2; both default to present.
  return linear2<L1, L2, Diff, Opt1, Opt2>(asExpr(record), 1, 2);
}

// r == c1 * a1 + c2; record r, c1, a1, c2.
int32_t timesConstAttrConst(const ExprCallback* rec) {
  // Each constant word is read as int32 and then widened, so a negative constant keeps its sign.
  const int64_t c1 = int32_t(rec->words[1]);
  const uint32_t aw = rec->words[2];
  const int64_t c2 = int32_t(rec->words[3]);
  const LeafState a = AttrLeaf::read(aw);
  // The range p starts empty; `clampToValues` fills it with the product bounds, or returns false.
  IntRange p{1, 0};
  // The min and max of both end products cover either sign of c1. Example: c1 = -3, a = [2, 5]
  // gives -6 and -15, so the range is [-15, -6].
  if (!clampToValues(min64(c1 * a.min, c1 * a.max), max64(c1 * a.min, c1 * a.max), p)) return 1;
  PlusMinusSpan x{c2 + p.min, c2 + p.max};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // These are the product values that r's narrowed range still allows: p ∩ (rr - c2).
  const PlusMinusSpan pp{max64(p.min, rr.min - c2), min64(p.max, rr.max - c2)};
  PlusMinusSpan na;
  // The allowed products are turned back into values of a by division by c1; the result is then
  // intersected with a's entry bounds.
  divideRangeInward(pp.lo, pp.hi, c1, na.lo, na.hi);
  na = {max64(na.lo, a.min), min64(na.hi, a.max)};
  if (pp.empty() || na.empty()) return 1;
  return AttrLeaf::narrowPresent(aw, na.lo, na.hi) ? 0 : 1;
}

// r == c1 - y / k1 with y = c2 + x1 (c2 = 0 for a plain variable); record r, c1, [c2,] x1, k1.
template <class Lx>
int32_t constDiv(const ExprCallback* rec, bool withOffset) {
  // The record is r, c1, [c2,] x1, k1. The flag shifts the positions of x1 and k1 by one.
  const int64_t c1 = int32_t(rec->words[1]);
  const int64_t c2 = withOffset ? int32_t(rec->words[2]) : 0;
  const unsigned xi = withOffset ? 3 : 2;
  const uint32_t xw = rec->words[xi];
  const int64_t k1 = int32_t(rec->words[xi + 1]);
  const LeafState xs = Lx::read(xw);
  PlusMinusSpan y{c2 + xs.min, c2 + xs.max};
  if (!y.clamp()) return 1;
  const PlusMinusSpan q = quotientOf(y, k1);
  // Subtracting the quotients reverses their order. Example: c1 = 10, y = [3, 9], k1 = 2 gives q =
  // [1, 4] and x = [6, 9].
  PlusMinusSpan x{c1 - q.hi, c1 - q.lo};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // Continuing the example with r narrowed to [8, 9]: qq = [max(1, 10 - 9), min(4, 10 - 8)] = [1,
  // 2].
  const PlusMinusSpan qq{max64(q.lo, c1 - rr.max), min64(q.hi, c1 - rr.min)};
  if (qq.empty()) return 1;
  // Continuing the example: the dividends with a truncated quotient by 2 in [1, 2] are [2, 5];
  // intersected with y = [3, 9] this gives [3, 5].
  PlusMinusSpan d = dividendsOfSpan(qq, k1);
  d = {max64(d.lo, y.lo), min64(d.hi, y.hi)};
  if (d.empty()) return 1;
  // Subtracting c2 turns the dividend range of y = c2 + x1 back into a range for the leaf.
  return Lx::narrowPresent(xw, d.lo - c2, d.hi - c2) ? 0 : 1;
}

// r == (c1 - x1) + a1 / k1; record r, c1, x1, a1, k1.
int32_t minusConstVarDivAttr(const ExprCallback* rec) {
  const int64_t c1 = int32_t(rec->words[1]);
  const uint32_t xw = rec->words[2];
  const uint32_t aw = rec->words[3];
  const int64_t k1 = int32_t(rec->words[4]);
  const LeafState x1 = VarLeaf::read(xw);
  const LeafState a1 = AttrLeaf::read(aw);
  // z = c1 - x1; negating x1 swaps its ends.
  PlusMinusSpan z{c1 - x1.max, c1 - x1.min};
  if (!z.clamp()) return 1;
  const PlusMinusSpan q = quotientOf(leafSpan(a1), k1);
  PlusMinusSpan x{z.lo + q.lo, z.hi + q.hi};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // These are the z values that r's range leaves given the quotient span: z ∩ (rr - q).
  const PlusMinusSpan zz{max64(z.lo, rr.min - q.hi), min64(z.hi, rr.max - q.lo)};
  if (zz.empty()) return 1;
  // x1 is recovered from zz as c1 - zz, again with the ends swapped, and intersected with x1's
  // entry bounds.
  if (!VarLeaf::narrowPresent(xw, max64(x1.min, c1 - zz.hi), min64(x1.max, c1 - zz.lo))) return 1;
  // This uses z from entry, not zz, in the same way as `backward`.
  const PlusMinusSpan qq{max64(q.lo, rr.min - z.hi), min64(q.hi, rr.max - z.lo)};
  if (qq.empty()) return 1;
  const PlusMinusSpan d = dividendsOfSpan(qq, k1);
  return AttrLeaf::narrowPresent(aw, d.lo, d.hi) ? 0 : 1;
}

// r == (c1 - (c2 + a1) / k1) + a2 / k2; record r, c1, c2, a1, k1, a2, k2.
int32_t minusConstDivPlusConstAttrDivAttr(const ExprCallback* rec) {
  const int64_t c1 = int32_t(rec->words[1]);
  const int64_t c2 = int32_t(rec->words[2]);
  const uint32_t aw1 = rec->words[3];
  const int64_t k1 = int32_t(rec->words[4]);
  const uint32_t aw2 = rec->words[5];
  const int64_t k2 = int32_t(rec->words[6]);
  const LeafState a1 = AttrLeaf::read(aw1);
  const LeafState a2 = AttrLeaf::read(aw2);
  // This is the inner chain y1 = c2 + a1, then q1 = y1 / k1, then z = c1 - q1; each step is
  // clamped.
  PlusMinusSpan y1{c2 + a1.min, c2 + a1.max};
  if (!y1.clamp()) return 1;
  const PlusMinusSpan q1 = quotientOf(y1, k1);
  PlusMinusSpan z{c1 - q1.hi, c1 - q1.lo};
  if (!z.clamp()) return 1;
  const PlusMinusSpan q2 = quotientOf(leafSpan(a2), k2);
  PlusMinusSpan x{z.lo + q2.lo, z.hi + q2.hi};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // zz is narrowed first, then q1 is derived from it through c1 - zz, so the bound reaches a1 in
  // the same run.
  const PlusMinusSpan zz{max64(z.lo, rr.min - q2.hi), min64(z.hi, rr.max - q2.lo)};
  const PlusMinusSpan qq1{max64(q1.lo, c1 - zz.hi), min64(q1.hi, c1 - zz.lo)};
  if (zz.empty() || qq1.empty()) return 1;
  PlusMinusSpan d1 = dividendsOfSpan(qq1, k1);
  d1 = {max64(d1.lo, y1.lo), min64(d1.hi, y1.hi)};
  if (d1.empty()) return 1;
  // The dividends are in terms of y1, so c2 is subtracted to get a1's range.
  if (!AttrLeaf::narrowPresent(aw1, d1.lo - c2, d1.hi - c2)) return 1;
  // The second quotient is narrowed from the entry z, not from zz.
  const PlusMinusSpan qq2{max64(q2.lo, rr.min - z.hi), min64(q2.hi, rr.max - z.lo)};
  if (qq2.empty()) return 1;
  const PlusMinusSpan d2 = dividendsOfSpan(qq2, k2);
  return AttrLeaf::narrowPresent(aw2, d2.lo, d2.hi) ? 0 : 1;
}

// r == x1 - x2 * x3; record r, x1, x2, x3, `nonNegative`.
int32_t varTimesVarVar(const ExprCallback* rec) {
  // The byte after the four record words (r, x1, x2, x3) holds the product's `nonNegative`; the
  // post function reserves it with its final argument of 1.
  const bool nonNegative = rec->bytesAfter(4)[0] != 0;
  const LeafState x1 = VarLeaf::read(rec->words[1]);
  // The factors are read as `IntVar`s directly, not through a leaf, because
  // `propagateTimesFactors` narrows their ranges in place.
  IntVar* v2 = thisCore().intVarAt(rec->words[2]);
  IntVar* v3 = thisCore().intVarAt(rec->words[3]);
  IntRange f2{v2->min, v2->max};
  IntRange f3{v3->min, v3->max};
  // The range p starts empty; `productBounds` fills it with the bounds of x2 * x3, or returns
  // false.
  IntRange p{1, 0};
  if (!productBounds(nonNegative, f2, f3, p)) return 1;
  PlusMinusSpan x{int64_t(x1.min) - p.max, int64_t(x1.max) - p.min};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // The products that r's range still allows: p ∩ (x1 - rr).
  const PlusMinusSpan pp{max64(p.min, int64_t(x1.min) - rr.max), min64(p.max, int64_t(x1.max) - rr.min)};
  if (pp.empty()) return 1;
  // x1 = r + x2 * x3, taken from r's narrowed range and the entry product bounds.
  if (!VarLeaf::narrowPresent(rec->words[1], max64(x1.min, int64_t(rr.min) + p.min),
                              min64(x1.max, int64_t(rr.max) + p.max))) {
    return 1;
  }
  // pp lies inside p, so the int32 casts hold. The factor ranges f2 and f3 are narrowed in place
  // and then written back as present.
  if (!propagateTimesFactors(nonNegative, f2, f3, {int32_t(pp.lo), int32_t(pp.hi)})) return 1;
  if (!v2->setRange(f2.min, f2.max, Present)) return 1;
  return v3->setRange(f3.min, f3.max, Present) ? 0 : 1;
}

// The absolute values of x: [amin, amax].
PlusMinusSpan absSpan(const LeafState& x) {
  PlusMinusSpan a;
  absRange(x.min, x.max, a.lo, a.hi);
  return a;
}

// Narrows x to the values whose absolute value lies in aa (not empty).
bool narrowAbsInverse(uint32_t xw, const LeafState& x, PlusMinusSpan aa) {
  // Only values whose magnitude is at most aa.hi remain; `cutBand` then trims the ends using
  // aa.lo, the smallest absolute value still allowed.
  int64_t lo = max64(x.min, -aa.hi);
  int64_t hi = min64(x.max, aa.hi);
  cutBand(lo, hi, aa.lo);
  return VarLeaf::narrowPresent(xw, lo, hi);
}

// r == x1 - abs(x2); record r, x1, x2.
int32_t varAbsVar(const ExprCallback* rec) {
  const LeafState x1 = VarLeaf::read(rec->words[1]);
  const LeafState x2 = VarLeaf::read(rec->words[2]);
  // `absSpan` gives the absolute values of x2. Example: x2 = [-3, 5] gives [0, 5], and [-7, -2]
  // gives [2, 7]; r's forward span is then x1 - a.
  const PlusMinusSpan a = absSpan(x2);
  PlusMinusSpan x{x1.min - a.hi, x1.max - a.lo};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // x1 = r + abs(x2), bounded by rr and the entry span of absolute values.
  if (!VarLeaf::narrowPresent(rec->words[1], max64(x1.min, a.lo + rr.min),
                              min64(x1.max, a.hi + rr.max))) {
    return 1;
  }
  // The absolute values still allowed are x1 - r, taken from the entry bounds of x1.
  const PlusMinusSpan aa{max64(a.lo, x1.min - int64_t(rr.max)), min64(a.hi, x1.max - int64_t(rr.min))};
  if (aa.empty()) return 1;
  return narrowAbsInverse(rec->words[2], x2, aa) ? 0 : 1;
}

// r == (x1 + x2) - abs(x3); record r, x1, x2, x3.
int32_t plusVarVarAbsVar(const ExprCallback* rec) {
  const LeafState x1 = VarLeaf::read(rec->words[1]);
  const LeafState x2 = VarLeaf::read(rec->words[2]);
  const LeafState x3 = VarLeaf::read(rec->words[3]);
  // s = x1 + x2 is clamped before abs(x3) is subtracted, as the header's rule of one clamp per
  // operation requires.
  PlusMinusSpan s{int64_t(x1.min) + x2.min, int64_t(x1.max) + x2.max};
  if (!s.clamp()) return 1;
  const PlusMinusSpan a = absSpan(x3);
  PlusMinusSpan x{s.lo - a.hi, s.hi - a.lo};
  if (!x.clamp()) return 1;
  IntRange rr;
  if (!narrowPresentResult(resultVar(rec), x.lo, x.hi, rr)) return 1;
  // These are the sums left by r: s ∩ (rr + a).
  const PlusMinusSpan ss{max64(s.lo, rr.min + a.lo), min64(s.hi, rr.max + a.hi)};
  if (ss.empty()) return 1;
  // Each addend is ss minus the other's entry bounds, so narrowing x1 here does not tighten x2
  // within this run.
  if (!VarLeaf::narrowPresent(rec->words[1], max64(x1.min, ss.lo - x2.max),
                              min64(x1.max, ss.hi - x2.min))) {
    return 1;
  }
  if (!VarLeaf::narrowPresent(rec->words[2], max64(x2.min, ss.lo - x1.max),
                              min64(x2.max, ss.hi - x1.min))) {
    return 1;
  }
  // The absolute values of x3 still allowed are s - rr.
  const PlusMinusSpan aa{max64(a.lo, s.lo - rr.max), min64(a.hi, s.hi - rr.min)};
  if (aa.empty()) return 1;
  return narrowAbsInverse(rec->words[3], x3, aa) ? 0 : 1;
}

using V = VarLeaf;
using A = AttrLeaf;
using C = ConstLeaf;
using P = PresLeaf;

}  // namespace

// ---- Plus_PR_PR ---------------------------------------------------------------------------------

int32_t Plus_PR_PR::propagateVarVar(VarCallback* rc, VarHeader*) { return inOrder<V, V, false>(rc); }
int32_t Plus_PR_PR::propagateConstVar(VarCallback* rc, VarHeader*) { return inOrder<C, V, false>(rc); }
int32_t Plus_PR_PR::propagateVarAttr(VarCallback* rc, VarHeader*) { return inOrder<V, A, false>(rc); }
int32_t Plus_PR_PR::propagateConstAttr(VarCallback* rc, VarHeader*) { return inOrder<C, A, false>(rc); }
int32_t Plus_PR_PR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return inOrder<A, A, false>(rc); }
int32_t Plus_PR_PR::propagateVarPres(VarCallback* rc, VarHeader*) { return inOrder<V, P, false>(rc); }
int32_t Plus_PR_PR::propagateConstPres(VarCallback* rc, VarHeader*) { return inOrder<C, P, false>(rc); }
int32_t Plus_PR_PR::propagateAttrPres(VarCallback* rc, VarHeader*) { return inOrder<A, P, false>(rc); }
int32_t Plus_PR_PR::propagatePresPres(VarCallback* rc, VarHeader*) { return inOrder<P, P, false>(rc); }
// The fused chains read their records directly through `asExpr`; the changed variable is not used.
int32_t Plus_PR_PR::propagateTimesConstAttrConst(VarCallback* rc, VarHeader*) {
  return timesConstAttrConst(asExpr(rc));
}
int32_t Plus_PR_PR::propagateMinusConstVarDivAttr(VarCallback* rc, VarHeader*) {
  return minusConstVarDivAttr(asExpr(rc));
}
int32_t Plus_PR_PR::propagateMinusConstDivPlusConstAttrDivAttr(VarCallback* rc, VarHeader*) {
  return minusConstDivPlusConstAttrDivAttr(asExpr(rc));
}

// The arguments are the demon, the leaf kinds in record order (r first), the record word count,
// and a final 1 only for the records that end with a byte.
void Plus_PR_PR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Plus_PR_PR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Plus_PR_PR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 0);
}
void Plus_PR_PR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Plus_PR_PR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Plus_PR_PR::postPropagateVarPres(const ExprNode* n) {
  postExprNode(n, propagateVarPres, kLeaves<kR, kV, kP>, 3, 0);
}
void Plus_PR_PR::postPropagateConstPres(const ExprNode* n) {
  postExprNode(n, propagateConstPres, kLeaves<kR, kC, kP>, 3, 0);
}
void Plus_PR_PR::postPropagateAttrPres(const ExprNode* n) {
  postExprNode(n, propagateAttrPres, kLeaves<kR, kA, kP>, 3, 0);
}
void Plus_PR_PR::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
void Plus_PR_PR::postPropagateTimesConstAttrConst(const ExprNode* n) {
  // Four words: r, c1, a1, c2, the layout `timesConstAttrConst` reads.
  postExprNode(n, propagateTimesConstAttrConst, kLeaves<kR, kC, kA, kC>, 4, 0);
}
void Plus_PR_PR::postPropagateMinusConstVarDivAttr(const ExprNode* n) {
  postExprNode(n, propagateMinusConstVarDivAttr, kLeaves<kR, kC, kV, kA, kC>, 5, 0);
}
void Plus_PR_PR::postPropagateMinusConstDivPlusConstAttrDivAttr(const ExprNode* n) {
  // Seven words: r, c1, c2, a1, k1, a2, k2, matching the indices read at 235 to 240.
  postExprNode(n, propagateMinusConstDivPlusConstAttrDivAttr, kLeaves<kR, kC, kC, kA, kC, kA, kC>, 7, 0);
}

// ---- Plus_PR_OR, Plus_OR_OR -------------------------------------------------------------------

int32_t Plus_PR_OR::propagateVarVar(VarCallback* rc, VarHeader*) {
  // Opt2 is set, so x2's status comes from its leaf and x1 is narrowed only when x2 or the
  // expression is present.
  return inOrder<V, V, false, false, true>(rc);
}
int32_t Plus_PR_OR::propagateConstVar(VarCallback* rc, VarHeader*) {
  return inOrder<C, V, false, false, true>(rc);
}
int32_t Plus_PR_OR::propagateVarAttr(VarCallback* rc, VarHeader*) {
  return inOrder<V, A, false, false, true>(rc);
}
int32_t Plus_PR_OR::propagateConstAttr(VarCallback* rc, VarHeader*) {
  return inOrder<C, A, false, false, true>(rc);
}
int32_t Plus_PR_OR::propagatePresVar(VarCallback* rc, VarHeader*) {
  return inOrder<P, V, false, false, true>(rc);
}
int32_t Plus_PR_OR::propagatePresAttr(VarCallback* rc, VarHeader*) {
  return inOrder<P, A, false, false, true>(rc);
}

void Plus_PR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Plus_PR_OR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Plus_PR_OR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 0);
}
void Plus_PR_OR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Plus_PR_OR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
void Plus_PR_OR::postPropagatePresAttr(const ExprNode* n) {
  postExprNode(n, propagatePresAttr, kLeaves<kR, kP, kA>, 3, 0);
}

int32_t Plus_OR_OR::propagateVarVar(VarCallback* rc, VarHeader*) {
  return inOrder<V, V, false, true, true>(rc);
}
int32_t Plus_OR_OR::propagateVarAttr(VarCallback* rc, VarHeader*) {
  return inOrder<V, A, false, true, true>(rc);
}
int32_t Plus_OR_OR::propagateAttrAttr(VarCallback* rc, VarHeader*) {
  return inOrder<A, A, false, true, true>(rc);
}

// The final 1 reserves the `presenceLinks` byte, which `linear2` never reads.
void Plus_OR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1); }
void Plus_OR_OR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 1);
}
void Plus_OR_OR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 1);
}

// ---- Minus_PR_PR ------------------------------------------------------------------------------

int32_t Minus_PR_PR::propagateVarVar(VarCallback* rc, VarHeader*) { return inOrder<V, V, true>(rc); }
int32_t Minus_PR_PR::propagateConstVar(VarCallback* rc, VarHeader*) { return inOrder<C, V, true>(rc); }
int32_t Minus_PR_PR::propagateVarAttr(VarCallback* rc, VarHeader*) { return inOrder<V, A, true>(rc); }
int32_t Minus_PR_PR::propagateAttrVar(VarCallback* rc, VarHeader*) { return inOrder<A, V, true>(rc); }
int32_t Minus_PR_PR::propagateConstAttr(VarCallback* rc, VarHeader*) { return inOrder<C, A, true>(rc); }
int32_t Minus_PR_PR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return inOrder<A, A, true>(rc); }
int32_t Minus_PR_PR::propagateVarPres(VarCallback* rc, VarHeader*) { return inOrder<V, P, true>(rc); }
int32_t Minus_PR_PR::propagatePresVar(VarCallback* rc, VarHeader*) { return inOrder<P, V, true>(rc); }
int32_t Minus_PR_PR::propagateConstPres(VarCallback* rc, VarHeader*) { return inOrder<C, P, true>(rc); }
int32_t Minus_PR_PR::propagateAttrPres(VarCallback* rc, VarHeader*) { return inOrder<A, P, true>(rc); }
int32_t Minus_PR_PR::propagatePresAttr(VarCallback* rc, VarHeader*) { return inOrder<P, A, true>(rc); }
int32_t Minus_PR_PR::propagatePresPres(VarCallback* rc, VarHeader*) { return inOrder<P, P, true>(rc); }
int32_t Minus_PR_PR::propagateConstDivVar(VarCallback* rc, VarHeader*) {
  // No offset: the record is r, c1, x1, k1, and c2 is 0.
  return constDiv<VarLeaf>(asExpr(rc), false);
}
int32_t Minus_PR_PR::propagateConstDivPlusConstAttr(VarCallback* rc, VarHeader*) {
  return constDiv<AttrLeaf>(asExpr(rc), true);
}
int32_t Minus_PR_PR::propagateVarTimesVarVar(VarCallback* rc, VarHeader*) {
  return varTimesVarVar(asExpr(rc));
}
int32_t Minus_PR_PR::propagateVarAbsVar(VarCallback* rc, VarHeader*) { return varAbsVar(asExpr(rc)); }
int32_t Minus_PR_PR::propagatePlusVarVarAbsVar(VarCallback* rc, VarHeader*) {
  return plusVarVarAbsVar(asExpr(rc));
}

void Minus_PR_PR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Minus_PR_PR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Minus_PR_PR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 0);
}
void Minus_PR_PR::postPropagateAttrVar(const ExprNode* n) {
  postExprNode(n, propagateAttrVar, kLeaves<kR, kA, kV>, 3, 0);
}
void Minus_PR_PR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Minus_PR_PR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Minus_PR_PR::postPropagateVarPres(const ExprNode* n) {
  postExprNode(n, propagateVarPres, kLeaves<kR, kV, kP>, 3, 0);
}
void Minus_PR_PR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
void Minus_PR_PR::postPropagateConstPres(const ExprNode* n) {
  postExprNode(n, propagateConstPres, kLeaves<kR, kC, kP>, 3, 0);
}
void Minus_PR_PR::postPropagateAttrPres(const ExprNode* n) {
  postExprNode(n, propagateAttrPres, kLeaves<kR, kA, kP>, 3, 0);
}
void Minus_PR_PR::postPropagatePresAttr(const ExprNode* n) {
  postExprNode(n, propagatePresAttr, kLeaves<kR, kP, kA>, 3, 0);
}
void Minus_PR_PR::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
void Minus_PR_PR::postPropagateConstDivVar(const ExprNode* n) {
  postExprNode(n, propagateConstDivVar, kLeaves<kR, kC, kV, kC>, 4, 0);
}
void Minus_PR_PR::postPropagateConstDivPlusConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstDivPlusConstAttr, kLeaves<kR, kC, kC, kA, kC>, 5, 0);
}
void Minus_PR_PR::postPropagateVarTimesVarVar(const ExprNode* n) {
  // The final 1 reserves the `nonNegative` byte that `varTimesVarVar` reads after the four words.
  postExprNode(n, propagateVarTimesVarVar, kLeaves<kR, kV, kV, kV>, 4, 1);
}
void Minus_PR_PR::postPropagateVarAbsVar(const ExprNode* n) {
  postExprNode(n, propagateVarAbsVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Minus_PR_PR::postPropagatePlusVarVarAbsVar(const ExprNode* n) {
  postExprNode(n, propagatePlusVarVarAbsVar, kLeaves<kR, kV, kV, kV>, 4, 0);
}

// ---- Minus_PR_OR, Minus_OR_PR, Minus_OR_OR ----------------------------------------------------

int32_t Minus_PR_OR::propagateVarVar(VarCallback* rc, VarHeader*) {
  return inOrder<V, V, true, false, true>(rc);
}
int32_t Minus_PR_OR::propagateConstVar(VarCallback* rc, VarHeader*) {
  return inOrder<C, V, true, false, true>(rc);
}
int32_t Minus_PR_OR::propagateConstAttr(VarCallback* rc, VarHeader*) {
  return inOrder<C, A, true, false, true>(rc);
}
int32_t Minus_PR_OR::propagatePresVar(VarCallback* rc, VarHeader*) {
  return inOrder<P, V, true, false, true>(rc);
}
int32_t Minus_PR_OR::propagatePresAttr(VarCallback* rc, VarHeader*) {
  return inOrder<P, A, true, false, true>(rc);
}

void Minus_PR_OR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Minus_PR_OR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Minus_PR_OR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Minus_PR_OR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
void Minus_PR_OR::postPropagatePresAttr(const ExprNode* n) {
  postExprNode(n, propagatePresAttr, kLeaves<kR, kP, kA>, 3, 0);
}

// The record holds the present x2 at position 1 and the optional x1 at position 2.
int32_t Minus_OR_PR::propagateVarVar(VarCallback* rc, VarHeader*) {
  // i1 = 2 names the optional x1 and i2 = 1 the present x2, so L1 is x1's leaf kind even though x1
  // sits later in the record.
  return linear2<V, V, true, true, false>(asExpr(rc), 2, 1);
}
int32_t Minus_OR_PR::propagateVarPres(VarCallback* rc, VarHeader*) {
  return linear2<V, P, true, true, false>(asExpr(rc), 2, 1);
}
int32_t Minus_OR_PR::propagateAttrPres(VarCallback* rc, VarHeader*) {
  return linear2<A, P, true, true, false>(asExpr(rc), 2, 1);
}

void Minus_OR_PR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Minus_OR_PR::postPropagateVarPres(const ExprNode* n) {
  // The leaf kinds follow the record, not the expression: the present x2 (`kP`) comes before the
  // optional x1 (`kV`).
  postExprNode(n, propagateVarPres, kLeaves<kR, kP, kV>, 3, 0);
}
void Minus_OR_PR::postPropagateAttrPres(const ExprNode* n) {
  postExprNode(n, propagateAttrPres, kLeaves<kR, kP, kA>, 3, 0);
}

int32_t Minus_OR_OR::propagateVarVar(VarCallback* rc, VarHeader*) {
  // When both operands are optional, each is narrowed from r only once its partner or the
  // expression is present.
  return inOrder<V, V, true, true, true>(rc);
}
int32_t Minus_OR_OR::propagateVarAttr(VarCallback* rc, VarHeader*) {
  return inOrder<V, A, true, true, true>(rc);
}
int32_t Minus_OR_OR::propagateAttrVar(VarCallback* rc, VarHeader*) {
  return inOrder<A, V, true, true, true>(rc);
}
int32_t Minus_OR_OR::propagateAttrAttr(VarCallback* rc, VarHeader*) {
  return inOrder<A, A, true, true, true>(rc);
}

void Minus_OR_OR::postPropagateVarVar(const ExprNode* n) {
  // Both-optional records end with the `presenceLinks` byte, hence the final 1.
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
void Minus_OR_OR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 1);
}
void Minus_OR_OR::postPropagateAttrVar(const ExprNode* n) {
  postExprNode(n, propagateAttrVar, kLeaves<kR, kA, kV>, 3, 1);
}
void Minus_OR_OR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 1);
}

}  // namespace morvane::worker
