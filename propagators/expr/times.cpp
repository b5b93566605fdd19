/*
 * Keeps product constraints r == x1 * x2, c * x, b * x, 0 * x and the fused forms by computing the
 * product's range forward from the operands, narrowing r to it, then narrowing the operands back
 * from what remains of r. productBounds and propagateTimesFactors are the forward and backward
 * steps for two factors. The constant, zero and abs forms instead give propagateOnePresent or
 * propagateOneOptional a forward functor and a backward quotient functor. The optional forms let
 * narrowOptionalResult2 settle r first, and narrow an operand only when its presence implies the
 * product's. Propagators return 0 on success and 1 on failure; each post function registers one
 * propagator with the leaf kinds of its record.
 */
#include "propagators/expr/times.h"

#include "propagators/expr/abs.h"

namespace morvane::worker {

// The corner products are taken in 64 bits, so 32-bit bounds cannot overflow. When both factors
// are non-negative, min*min and max*max are already the ends. Otherwise all four corners are
// needed: x=[-2,3] and y=[-4,5] give 8, -10, -12 and 15, so the range is [-12,15].
bool productBounds(bool nonNegative, IntRange x, IntRange y, IntRange& out) {
  if (x.empty() || y.empty()) return false;
  int64_t lo;
  int64_t hi;
  if (nonNegative) {
    lo = int64_t(x.min) * y.min;
    hi = int64_t(x.max) * y.max;
  } else {
    const int64_t a = int64_t(x.min) * y.min;
    const int64_t b = int64_t(x.min) * y.max;
    const int64_t c = int64_t(x.max) * y.min;
    const int64_t d = int64_t(x.max) * y.max;
    lo = min64(min64(a, b), min64(c, d));
    hi = max64(max64(a, b), max64(c, d));
  }
  return clampToValues(lo, hi, out);
}

bool propagateTimesFactors(bool nonNegative, IntRange& x, IntRange& y, IntRange z) {
  const int64_t zl = z.min;
  const int64_t zh = z.max;
  if (nonNegative) {
    // A positive product rules out a zero factor, so both minimums rise to 1. The emptiness check
    // that follows also guarantees y.max and y.min are at least 1 before they are used as
    // divisors. Example: z=[6,10], x=[0,10], y=[2,3]. x becomes [1,10], then is intersected with
    // [ceil(6/3), floor(10/2)] = [2,5]. y is then intersected with [ceil(6/5), floor(10/2)] =
    // [2,5] and stays [2,3].
    if (zl > 0) {
      if (x.min < 1) x.min = 1;
      if (y.min < 1) y.min = 1;
      if (x.empty() || y.empty()) return false;
      x.intersect(ceilDiv(zl, y.max), floorDiv(zh, y.min));
      if (x.empty()) return false;
      y.intersect(ceilDiv(zl, x.max), floorDiv(zh, x.min));
      return !y.empty();
    }
    // With zl <= 0 only upper bounds can be cut, and only by a factor known to be at least 1. If
    // either factor can be 0, the product can be 0 whatever the other factor is.
    if (x.min > 0) {
      y.intersect(y.min, floorDiv(zh, x.min));
    } else if (y.min > 0) {
      x.intersect(x.min, floorDiv(zh, y.min));
    }
    return !x.empty() && !y.empty();
  }
  // Signs first, from the bounds on entry: a positive product excludes the quadrants whose best
  // product stays below zl, a negative one those whose best stays above zh.
  const IntRange x0 = x;
  const IntRange y0 = y;
  if (zl > 0) {
    // The negative-negative corner x0.min*y0.min is the largest product on that side. Example:
    // x=[-2,5], y=[-3,4], z=[7,20]. The corner gives 6 < 7, so x becomes [1,5] and y becomes
    // [1,4].
    if (int64_t(x0.min) * y0.min < zl) {
      if (x.min <= 0) x.min = 1;
      if (x.max <= 0) return false;
      if (y.min <= 0) y.min = 1;
      if (y.max <= 0) return false;
    }
    if (int64_t(x0.max) * y0.max < zl) {
      if (x.max >= 0) x.max = -1;
      if (x.min >= 0) return false;
      if (y.max >= 0) y.max = -1;
      if (y.min >= 0) return false;
    }
  } else if (zh < 0) {
    // x0.max*y0.min is the most negative product with x positive and y negative. Example:
    // x=[-4,1], y=[-1,3], z=[-10,-2]. The corner gives -1 > -2, so x becomes [-4,-1] and y becomes
    // [1,3].
    if (int64_t(x0.max) * y0.min > zh) {
      if (x.max >= 0) x.max = -1;
      if (x.min >= 0) return false;
      if (y.min <= 0) y.min = 1;
      if (y.max <= 0) return false;
    }
    if (int64_t(x0.min) * y0.max > zh) {
      if (x.min <= 0) x.min = 1;
      if (x.max <= 0) return false;
      if (y.max >= 0) y.max = -1;
      if (y.min >= 0) return false;
    }
  }
  // x is restricted first, and y then uses the x it produced.
  if (!x.restrictToQuotient(y, z) || x.empty()) return false;
  return y.restrictToQuotient(x, z) && !y.empty();
}

namespace {

// ---- Products of two variables --------------------------------------------------------------

int32_t timesVarVar(const ExprCallback* rec, bool nonNegative) {
  IntVar* r = resultVar(rec);
  IntVar* v1 = thisCore().intVarAt(rec->words[1]);
  IntVar* v2 = thisCore().intVarAt(rec->words[2]);
  IntRange x1{v1->min, v1->max};
  IntRange x2{v2->min, v2->max};
  IntRange p{1, 0};
  // Forward: the product range. Then r is narrowed to it, and the factors are narrowed back from
  // r's remaining range rr.
  if (!productBounds(nonNegative, x1, x2, p)) return 1;
  IntRange rr;
  if (!narrowPresentResult(r, p, rr)) return 1;
  if (!propagateTimesFactors(nonNegative, x1, x2, rr)) return 1;
  if (!v1->setRange(x1.min, x1.max, Present)) return 1;
  return v2->setRange(x2.min, x2.max, Present) ? 0 : 1;
}

// r == x1 * x2 with x1 present (unless `firstOptional`) and x2 optional.
int32_t timesOptional(const ExprCallback* rec, bool firstOptional, bool nonNegative) {
  IntVar* r = resultVar(rec);
  IntVar* v1 = thisCore().intVarAt(rec->words[1]);
  IntVar* v2 = thisCore().intVarAt(rec->words[2]);
  // A non-optional first operand is treated as present.
  const unsigned s1 = firstOptional ? v1->header.presence() : unsigned(Present);
  const unsigned s2 = v2->header.presence();
  IntRange x1{v1->min, v1->max};
  IntRange x2{v2->min, v2->max};
  unsigned u;
  IntRange rr;
  // Any result other than kNarrowOperands is final and is returned as is. Otherwise u is the
  // presence used when narrowing the operands.
  const int32_t done = narrowOptionalResult2<VarLeaf, VarLeaf>(
      r, rec->words[1], s1, rec->words[2], s2,
      [&](IntRange& p) { return productBounds(nonNegative, x1, x2, p); }, u, rr);
  if (done != kNarrowOperands) return done;
  if (!propagateTimesFactors(nonNegative, x1, x2, rr)) {
    if (u == Present) return 1;
    // No value is left for the product: its operands cannot all be present. r follows at the next
    // run, when the operand's absence is seen.
    return absentPartner<VarLeaf, VarLeaf>(rec->words[1], s1, rec->words[2], s2) ? 0 : 1;
  }
  // While x2 may still be absent, r's range says nothing about x1, so x1 is left unchanged.
  if (u == Present || s2 == Present) {
    if (!v1->setRange(x1.min, x1.max, u)) return 1;
  }
  if (u == Present || s1 == Present) {
    if (!v2->setRange(x2.min, x2.max, u)) return 1;
  }
  return 0;
}

// r == (x1 * x2) * x3, all present.
int32_t timesVarVarVar(const ExprCallback* rec) {
  // After the four words come the outer flag, then the inner one.
  const uint8_t* bytes = rec->bytesAfter(4);
  const bool outer = bytes[0] != 0;
  const bool inner = bytes[1] != 0;
  WorkerCore& w = thisCore();
  IntVar* r = resultVar(rec);
  IntVar* v1 = w.intVarAt(rec->words[1]);
  IntVar* v2 = w.intVarAt(rec->words[2]);
  IntVar* v3 = w.intVarAt(rec->words[3]);
  IntRange x1{v1->min, v1->max};
  IntRange x2{v2->min, v2->max};
  IntRange x3{v3->min, v3->max};
  IntRange p{1, 0};
  IntRange q{1, 0};
  if (!productBounds(inner, x1, x2, p)) return 1;
  if (!productBounds(outer, p, x3, q)) return 1;
  IntRange rr;
  if (!narrowPresentResult(r, q, rr)) return 1;
  // The outer step runs first because it narrows p, and the inner step needs that narrowed p.
  // Example: x1=x2=[1,3], x3=[2,2], r=[2,4]. Forward gives p=[1,9] and q=[2,18]. The outer step
  // cuts p to [1,2], and the inner step then cuts x1 and x2 to [1,2].
  if (!propagateTimesFactors(outer, p, x3, rr)) return 1;
  if (!propagateTimesFactors(inner, x1, x2, p)) return 1;
  if (!v1->setRange(x1.min, x1.max, Present)) return 1;
  if (!v2->setRange(x2.min, x2.max, Present)) return 1;
  return v3->setRange(x3.min, x3.max, Present) ? 0 : 1;
}

// ---- Products with a constant ---------------------------------------------------------------

struct ConstProduct {
  int64_t c;
  // c may be negative, so the two end products are ordered with min/max. For c=-3 and x=[2,5]:
  // a=-6, b=-15, giving [-15,-6].
  bool operator()(const LeafState& x, IntRange& p) const {
    if (x.min > x.max) return false;
    const int64_t a = c * x.min;
    const int64_t b = c * x.max;
    return clampToValues(min64(a, b), max64(a, b), p);
  }
};

struct TimesConstQuotient {
  int64_t c;
  // Only r's range and c decide the operand's new bounds; the operand's own state is ignored here.
  void operator()(IntRange r, const LeafState&, int64_t& lo, int64_t& hi) const {
    divideRangeInward(r.min, r.max, c, lo, hi);
  }
};

template <class L>
int32_t timesConstPresent(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  // The int32_t cast sign-extends the record word, so negative constants come back negative.
  const int64_t c = int32_t(rec->words[1]);
  return propagateOnePresent<L>(rec, rec->words[2], ConstProduct{c}, TimesConstQuotient{c});
}

template <class L>
int32_t timesConstOptional(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  const int64_t c = int32_t(rec->words[1]);
  return propagateOneOptional<L>(rec, rec->words[2], ConstProduct{c}, TimesConstQuotient{c});
}

template <class L>
int32_t timesZero(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  // The product is always 0. The backward step returns x's own range, so r never narrows x and
  // only presence links the two.
  return propagateOneOptional<L>(
      rec, rec->words[1], [](const LeafState&, IntRange& p) { return p = {0, 0}, true; },
      [](IntRange, const LeafState& x, int64_t& lo, int64_t& hi) {
        lo = x.min;
        hi = x.max;
      });
}

// r == c * abs(x)
int32_t timesConstAbs(const ExprCallback* rec) {
  const int64_t c = int32_t(rec->words[1]);
  auto forward = [c](const LeafState& x, IntRange& p) {
    if (x.min > x.max) return false;
    int64_t alo;
    int64_t ahi;
    // Forward multiplies c by the range of |x|.
    absRange(x.min, x.max, alo, ahi);
    return clampToValues(min64(c * alo, c * ahi), max64(c * alo, c * ahi), p);
  };
  auto backward = [c](IntRange r, const LeafState& x, int64_t& lo, int64_t& hi) {
    int64_t alo;
    int64_t ahi;
    absRange(x.min, x.max, alo, ahi);
    int64_t qlo;
    int64_t qhi;
    divideRangeInward(r.min, r.max, c, qlo, qhi);
    // |x| must lie in [g,t], the intersection of abs's range with r/c. Example: c=2, x=[-5,5],
    // r=[4,6]. abs gives [0,5] and the quotient gives [2,3], so g=2, t=3. x becomes [-3,3], and
    // cutBand is passed g=2 as the lower limit on |x|.
    const int64_t g = max64(alo, qlo);
    const int64_t t = min64(ahi, qhi);
    // No |x| fits both ranges, so lo=1 and hi=0 hand back an empty range.
    if (t < g) {
      lo = 1;
      hi = 0;
      return;
    }
    lo = max64(x.min, -t);
    hi = min64(x.max, t);
    cutBand(lo, hi, g);
  };
  return propagateOnePresent<VarLeaf>(rec, rec->words[2], forward, backward);
}

// r == c1 * max(c2 + a, c3); record r, c1, c2, a, c3.
int32_t timesConstMax(const ExprCallback* rec) {
  IntVar* r = resultVar(rec);
  const int64_t c1 = int32_t(rec->words[1]);
  const int64_t c2 = int32_t(rec->words[2]);
  const uint32_t aw = rec->words[3];
  const int64_t c3 = int32_t(rec->words[4]);
  const LeafState a = AttrLeaf::read(aw);
  if (a.min > a.max) return 1;
  IntRange y{1, 0};
  // y = a + c2 and m = max(c3, y), so m's range is [max(c3, y.min), max(c3, y.max)].
  if (!clampToValues(a.min + c2, a.max + c2, y)) return 1;
  const int64_t mlo = max64(c3, y.min);
  const int64_t mhi = max64(c3, y.max);
  IntRange p{1, 0};
  if (!clampToValues(min64(c1 * mlo, c1 * mhi), max64(c1 * mlo, c1 * mhi), p)) return 1;
  IntRange rr;
  if (!narrowPresentResult(r, p, rr)) return 1;
  int64_t qlo;
  int64_t qhi;
  // Example: c1=2, c2=1, c3=4, a=[0,6]. Then y=[1,7], m=[4,7], p=[8,14]. With r=[10,12] the
  // quotient is [5,6] and m becomes [5,6]. Since 5 > 4, ylo=5; yhi=6; so a becomes [4,5].
  divideRangeInward(rr.min, rr.max, c1, qlo, qhi);
  const int64_t m2lo = max64(mlo, qlo);
  const int64_t m2hi = min64(mhi, qhi);
  if (m2lo > m2hi) return 1;
  // y is raised only when the maximum's lower bound was: the raised bound must then come from y.
  const int64_t ylo = m2lo > mlo ? m2lo : y.min;
  // y never exceeds m, so m's new upper bound also caps y.
  const int64_t yhi = min64(m2hi, y.max);
  return AttrLeaf::narrowPresent(aw, max64(a.min, ylo - c2), min64(a.max, yhi - c2)) ? 0 : 1;
}

// ---- Boolean products -----------------------------------------------------------------------

IntRange boolProductRange(const LeafState& b, const LeafState& x) {
  // b known 0 gives 0 and b known 1 gives x. An unknown b widens x's range to include 0; x=[3,7]
  // gives [0,7].
  if (b.max <= 0) return {0, 0};
  if (b.min >= 1) return x.range();
  return {min32(x.min, 0), max32(x.max, 0)};
}

// What r's range R leaves for b and x. False when x must meet R (b is 1) and cannot.
bool boolProductBack(const LeafState& b, const LeafState& x, IntRange rr, IntRange& nb,
                     IntRange& nx) {
  nb = b.range();
  nx = x.range();
  if (b.max <= 0) return true;
  // If b must be 1, or r excludes 0 so b cannot be 0, then x must meet rr and b is raised to 1.
  if (b.min >= 1 || rr.min > 0 || rr.max < 0) {
    nx.intersect(rr);
    if (nx.empty()) return false;
    nb.min = max32(nb.min, 1);
    return true;
  }
  // b is still open and 0 remains possible. If x cannot meet rr, b cannot be 1.
  IntRange meet = nx;
  meet.intersect(rr);
  if (meet.empty()) nb.max = min32(nb.max, 0);
  return true;
}

// r == b * x. `bWord` and `xWord` index the record; `bOpt` and `xOpt` tell which operands are
// optional. Operands are narrowed in record order.
template <class Lb, bool bOpt, bool xOpt>
int32_t timesBool(const ExprCallback* rec, unsigned bIndex, unsigned xIndex) {
  IntVar* r = resultVar(rec);
  const uint32_t bw = rec->words[bIndex];
  const uint32_t xw = rec->words[xIndex];
  const LeafState b = Lb::read(bw);
  const LeafState x = VarLeaf::read(xw);
  const unsigned sb = bOpt ? b.status : unsigned(Present);
  const unsigned sx = xOpt ? x.status : unsigned(Present);
  unsigned u;
  IntRange rr;
  const int32_t done = narrowOptionalResult2<Lb, VarLeaf>(
      r, bw, sb, xw, sx,
      [&](IntRange& p) {
        p = boolProductRange(b, x);
        return !p.empty();
      },
      u, rr);
  if (done != kNarrowOperands) return done;
  IntRange nb;
  IntRange nx;
  if (!boolProductBack(b, x, rr, nb, nx)) {
    if (u == Present) return 1;
    return absentPartner<Lb, VarLeaf>(bw, sb, xw, sx) ? 0 : 1;
  }
  // An operand is narrowed from r only when its presence implies the product's.
  const bool narrowB = u == Present || sx == Present;
  const bool narrowX = u == Present || sb == Present;
  auto doB = [&] { return !narrowB || Lb::narrow(bw, nb.min, nb.max, u); };
  auto doX = [&] { return !narrowX || VarLeaf::narrow(xw, nx.min, nx.max, u); };
  // Narrowing follows record order, so Times_OB_PR, whose x word comes first, narrows x before b.
  if (bIndex < xIndex) return doB() && doX() ? 0 : 1;
  return doX() && doB() ? 0 : 1;
}

}  // namespace

int32_t Times_PR_PR::propagateVarVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  // The byte after the three words is the nonNegative flag.
  return timesVarVar(rec, rec->bytesAfter(3)[0] != 0);
}
int32_t Times_PR_PR::propagateTimesVarVarVar(VarCallback* record, VarHeader*) {
  return timesVarVarVar(asExpr(record));
}
int32_t Times_PR_OR::propagateVarVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  return timesOptional(rec, false, rec->bytesAfter(3)[0] != 0);
}
int32_t Times_OR_OR::propagateVarVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  // Here nonNegative is the second byte; the first byte is not read.
  return timesOptional(rec, true, rec->bytesAfter(3)[1] != 0);
}

int32_t Times_C_PR::propagateConstVar(VarCallback* record, VarHeader*) {
  return timesConstPresent<VarLeaf>(record);
}
int32_t Times_C_PR::propagateConstAttr(VarCallback* record, VarHeader*) {
  return timesConstPresent<AttrLeaf>(record);
}
int32_t Times_C_PR::propagateConstPres(VarCallback* record, VarHeader*) {
  return timesConstPresent<PresLeaf>(record);
}
int32_t Times_C_PR::propagateConstAbsVar(VarCallback* record, VarHeader*) {
  return timesConstAbs(asExpr(record));
}
int32_t Times_C_PR::propagateConstMaxPlusConstAttrConst(VarCallback* record, VarHeader*) {
  return timesConstMax(asExpr(record));
}
int32_t Times_C_OR::propagateConstVar(VarCallback* record, VarHeader*) {
  return timesConstOptional<VarLeaf>(record);
}
int32_t Times_C_OR::propagateConstAttr(VarCallback* record, VarHeader*) {
  return timesConstOptional<AttrLeaf>(record);
}
int32_t TimesZero_OR::propagateVar(VarCallback* record, VarHeader*) { return timesZero<VarLeaf>(record); }
int32_t TimesZero_OR::propagateAttr(VarCallback* record, VarHeader*) {
  return timesZero<AttrLeaf>(record);
}

int32_t Times_PB_PR::propagateVarVar(VarCallback* record, VarHeader*) {
  return timesBool<VarLeaf, false, false>(asExpr(record), 1, 2);
}
int32_t Times_PB_PR::propagatePresVar(VarCallback* record, VarHeader*) {
  return timesBool<PresLeaf, false, false>(asExpr(record), 1, 2);
}
int32_t Times_PB_OR::propagateVarVar(VarCallback* record, VarHeader*) {
  return timesBool<VarLeaf, false, true>(asExpr(record), 1, 2);
}
int32_t Times_PB_OR::propagatePresVar(VarCallback* record, VarHeader*) {
  return timesBool<PresLeaf, false, true>(asExpr(record), 1, 2);
}
int32_t Times_OB_PR::propagateVarVar(VarCallback* record, VarHeader*) {
  // Times_OB_PR's record holds x before b, hence the indexes 2 and 1.
  return timesBool<VarLeaf, true, false>(asExpr(record), 2, 1);
}
int32_t Times_OB_OR::propagateVarVar(VarCallback* record, VarHeader*) {
  return timesBool<VarLeaf, true, true>(asExpr(record), 1, 2);
}

void Times_PR_PR::postPropagateVarVar(const ExprNode* n) {
  // The 3 and 1 match the record's three words and the one flag byte read after them.
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
void Times_PR_PR::postPropagateTimesVarVarVar(const ExprNode* n) {
  // The 4 and 2 match the four words and the two flag bytes timesVarVarVar reads.
  postExprNode(n, propagateTimesVarVarVar, kLeaves<kR, kV, kV, kV>, 4, 2);
}
void Times_PR_OR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
void Times_OR_OR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 2);
}
void Times_C_PR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Times_C_PR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Times_C_PR::postPropagateConstPres(const ExprNode* n) {
  postExprNode(n, propagateConstPres, kLeaves<kR, kC, kP>, 3, 0);
}
void Times_C_PR::postPropagateConstAbsVar(const ExprNode* n) {
  postExprNode(n, propagateConstAbsVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Times_C_PR::postPropagateConstMaxPlusConstAttrConst(const ExprNode* n) {
  // Five words: r, c1, c2, a and c3; no flag bytes.
  postExprNode(n, propagateConstMaxPlusConstAttrConst, kLeaves<kR, kC, kC, kA, kC>, 5, 0);
}
void Times_C_OR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Times_C_OR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void TimesZero_OR::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV>, 2, 0); }
void TimesZero_OR::postPropagateAttr(const ExprNode* n) { postExprNode(n, propagateAttr, kLeaves<kR, kA>, 2, 0); }
void Times_PB_PR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Times_PB_PR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
void Times_PB_OR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Times_PB_OR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
void Times_OB_PR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Times_OB_OR::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}

}  // namespace morvane::worker
