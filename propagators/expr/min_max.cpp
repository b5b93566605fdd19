/*
 * Runs the binary min and max demons and the three fused maxima. extreme reads both operands,
 * merges their presence with r's, and computes new bounds with minBack. The max cases reuse
 * minBack by negating every range, going through extremeBack. The demon then writes r first and
 * each operand after it, so r's update may fail before any operand is touched. The fused maxima
 * are always present. They narrow r, then the single operand term, and map the term's range back
 * to the variable or attribute. Every demon returns 0 on success and 1 on failure.
 */
#include "propagators/expr/min_max.h"

namespace morvane::worker {

namespace {

// The fused maxima clamp the offset operand to this bound in both directions, keeping y within the
// value range.
constexpr int64_t kMinMaxLimit = kValueMax;

// 64-bit bounds let negation, offsets and products of 32-bit values be formed without overflow
// before they are clamped.
struct MinMaxBounds {
  int64_t lo;
  int64_t hi;
};

MinMaxBounds boundsOf(const LeafState& x) { return {x.min, x.max}; }
// Negating swaps the ends, so [2, 4] becomes [-4, -2].
MinMaxBounds negated(MinMaxBounds b) { return {-b.hi, -b.lo}; }

// r == min(x1, x2) from the bounds at entry: R, r's new range, and each operand's new range.
// False when R is empty.
bool minBack(MinMaxBounds r, MinMaxBounds x1, MinMaxBounds x2, MinMaxBounds& rr, MinMaxBounds& n1, MinMaxBounds& n2) {
  // r lies between the smaller lower bound and the smaller upper bound. Example: r = [0, 6], x1 =
  // [3, 8], x2 = [9, 12] give rr = [3, 6].
  rr = {max64(r.lo, min64(x1.lo, x2.lo)), min64(r.hi, min64(x1.hi, x2.hi))};
  if (rr.lo > rr.hi) return false;
  // Both operands are at least the minimum. In the example, x2.lo = 9 > 6, so x1 must carry the
  // minimum and n1 becomes [3, 6] while n2 stays [9, 12].
  n1 = {max64(x1.lo, rr.lo), x1.hi};
  n2 = {max64(x2.lo, rr.lo), x2.hi};
  // The operand that must carry the minimum is bounded by r's maximum.
  if (x2.lo > rr.hi) {
    n1.hi = min64(x1.hi, rr.hi);
  } else if (x1.lo > rr.hi) {
    n2.hi = min64(x2.hi, rr.hi);
  }
  return true;
}

// The maximum is the minimum of the negated ranges.
template <bool IsMax>
bool extremeBack(MinMaxBounds r, MinMaxBounds x1, MinMaxBounds x2, MinMaxBounds& rr, MinMaxBounds& n1,
                 MinMaxBounds& n2) {
  // max(x1, x2) = -min(-x1, -x2). Example: r = [0, 10], x1 = [2, 4], x2 = [1, 3] negate to [-10,
  // 0], [-4, -2], [-3, -1]; minBack gives rr = [-4, -2], which negates back to [2, 4].
  if (!IsMax) return minBack(r, x1, x2, rr, n1, n2);
  if (!minBack(negated(r), negated(x1), negated(x2), rr, n1, n2)) return false;
  rr = negated(rr);
  n1 = negated(n1);
  n2 = negated(n2);
  return true;
}

// r == min(x1, x2) or max(x1, x2) under the presence rules; record r, x1, x2.
template <class L1, class L2, bool IsMax, bool Opt1, bool Opt2>
int32_t extreme(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  IntVar* r = resultVar(rec);
  const uint32_t w1 = rec->words[1];
  const uint32_t w2 = rec->words[2];
  const LeafState x1 = L1::read(w1);
  const LeafState x2 = L2::read(w2);
  // An operand that is not optional counts as present whatever its leaf reports, so only optional
  // operands affect the expression's presence.
  const unsigned s1 = Opt1 ? x1.status : unsigned(Present);
  const unsigned s2 = Opt2 ? x2.status : unsigned(Present);
  // u merges the operands' combined status from bothStatus with r's presence; 3 is a conflict and
  // fails.
  unsigned u = bothStatus(s1, s2) | r->header.presence();
  if (u == 3) return 1;
  // These start empty and are read only after extremeBack has filled them, which happens only when
  // u is not Absent.
  MinMaxBounds rr{1, 0};
  MinMaxBounds n1{1, 0};
  MinMaxBounds n2{1, 0};
  if (u != Absent &&
      !extremeBack<IsMax>({r->min, r->max}, boundsOf(x1), boundsOf(x2), rr, n1, n2)) {
    // Empty bounds fail a present expression; an optional one must become absent instead.
    if (u == Present) return 1;
    u = Absent;
  }
  // With r absent, the operands and their statuses are passed to absentPartner for their side of
  // the absence.
  if (u == Absent) {
    if (!r->setAbsent()) return 1;
    return absentPartner<L1, L2>(w1, s1, w2, s2) ? 0 : 1;
  }
  // u carries the expression's presence into r: present when known present, otherwise left
  // optional.
  if (!r->setRange(int32_t(rr.lo), int32_t(rr.hi), u)) return 1;
  // An operand is narrowed from r only when its presence implies the expression's.
  if (u == Present || s2 == Present) {
    // When the other operand is present, this operand's presence makes the expression present, so
    // r's bounds hold whenever the operand exists. An optional operand is narrowed with u as its
    // presence; one that is always present uses narrowPresent.
    if (!(Opt1 ? L1::narrow(w1, n1.lo, n1.hi, u) : L1::narrowPresent(w1, n1.lo, n1.hi))) return 1;
  }
  if (u == Present || s1 == Present) {
    if (!(Opt2 ? L2::narrow(w2, n2.lo, n2.hi, u) : L2::narrowPresent(w2, n2.lo, n2.hi))) return 1;
  }
  return 0;
}

// r == max(c1 + x, c2); record r, c1, x, c2.
template <class Lx>
int32_t maxPlusConst(const ExprCallback* rec) {
  IntVar* r = resultVar(rec);
  // The constants are stored as raw words and are read back as signed 32-bit values.
  const int64_t c1 = int32_t(rec->words[1]);
  const uint32_t xw = rec->words[2];
  const int64_t c2 = int32_t(rec->words[3]);
  const LeafState x = Lx::read(xw);
  // y = c1 + x, clamped to ±kMinMaxLimit. An x that lies wholly beyond the limit leaves y empty,
  // and the demon fails.
  const MinMaxBounds y{max64(x.min + c1, -kMinMaxLimit), min64(x.max + c1, kMinMaxLimit)};
  if (y.lo > y.hi) return 1;
  // The fused maximum is never absent, so an absent r fails.
  if (r->isAbsent()) return 1;
  // r lies between max(c2, y.lo) and max(c2, y.hi).
  const MinMaxBounds rr{max64(r->min, max64(c2, y.lo)), min64(r->max, max64(c2, y.hi))};
  if (rr.lo > rr.hi) return 1;
  if (!r->setRange(int32_t(rr.lo), int32_t(rr.hi), Present)) return 1;
  // y must reach r's minimum only when the constant cannot.
  const int64_t ylo = max64(c2, y.lo) < rr.lo ? rr.lo : y.lo;
  // y can never exceed the maximum, so r's upper bound caps it.
  const int64_t yhi = min64(y.hi, rr.hi);
  // Example: c1 = 2, c2 = 5, x = [0, 10], r = [7, 20]: y = [2, 12] and rr = [7, 12]. Since 5 < 7,
  // y must reach 7, so x becomes [5, 10].
  return Lx::narrowPresent(xw, max64(x.min, ylo - c1), min64(x.max, yhi - c1)) ? 0 : 1;
}

// r == max(c1, c2 * a + c3); record r, c1, c2, a, c3.
int32_t maxConstPlusTimes(const ExprCallback* rec) {
  IntVar* r = resultVar(rec);
  const int64_t c1 = int32_t(rec->words[1]);
  const int64_t c2 = int32_t(rec->words[2]);
  const uint32_t aw = rec->words[3];
  const int64_t c3 = int32_t(rec->words[4]);
  const LeafState a = AttrLeaf::read(aw);
  IntRange t{1, 0};
  // t = c2 * a, with both products formed in 64 bits. The demon fails if the range lies wholly
  // outside the value range.
  if (!clampToValues(min64(c2 * a.min, c2 * a.max), max64(c2 * a.min, c2 * a.max), t)) return 1;
  const MinMaxBounds y{max64(t.min + c3, -kMinMaxLimit), min64(t.max + c3, kMinMaxLimit)};
  if (y.lo > y.hi) return 1;
  if (r->isAbsent()) return 1;
  // r lies between max(c1, y.lo) and max(c1, y.hi).
  const MinMaxBounds rr{max64(r->min, max64(c1, y.lo)), min64(r->max, max64(y.hi, c1))};
  if (rr.lo > rr.hi) return 1;
  if (!r->setRange(int32_t(rr.lo), int32_t(rr.hi), Present)) return 1;
  // If r's minimum is above both c1 and y's lower bound, the term must reach r's minimum;
  // otherwise y's lower bound stands.
  const int64_t ylo = y.hi >= rr.lo && max64(c1, y.lo) < rr.lo ? rr.lo : y.lo;
  const int64_t yhi = min64(rr.hi, y.hi);
  // tt is the range left for c2 * a once c3 is removed.
  const MinMaxBounds tt{max64(t.min, ylo - c3), min64(t.max, yhi - c3)};
  if (tt.lo > tt.hi) return 1;
  // A zero factor leaves the attribute free; the constant term alone meets r.
  if (c2 == 0) return 0;
  MinMaxBounds na;
  // divideRangeInward keeps the values of a with c2 * a in tt, rounded inward. Example: c1 = 0, c2
  // = 3, c3 = 1, a = [0, 10], r = [10, 40]: t = [0, 30], y = [1, 31], rr = [10, 31], tt = [9, 30],
  // and a becomes [3, 10].
  divideRangeInward(tt.lo, tt.hi, c2, na.lo, na.hi);
  na = {max64(na.lo, a.min), min64(na.hi, a.max)};
  if (na.lo > na.hi) return 1;
  return AttrLeaf::narrowPresent(aw, na.lo, na.hi) ? 0 : 1;
}

using V = VarLeaf;
using A = AttrLeaf;
using C = ConstLeaf;
using P = PresLeaf;

}  // namespace

// ---- Minimum ----------------------------------------------------------------------------------

int32_t Min_PR_PR::propagateVarVar(VarCallback* rc, VarHeader*) { return extreme<V, V, false, false, false>(rc); }
// The template arguments give the leaf kinds in record order, whether the demon is a max, and
// whether each operand is optional. Only the *_OR_OR wrappers mark the first operand optional.
int32_t Min_PR_PR::propagateVarAttr(VarCallback* rc, VarHeader*) { return extreme<V, A, false, false, false>(rc); }
int32_t Min_PR_PR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return extreme<A, A, false, false, false>(rc); }
int32_t Min_PR_PR::propagateConstVar(VarCallback* rc, VarHeader*) { return extreme<C, V, false, false, false>(rc); }
int32_t Min_PR_PR::propagateConstAttr(VarCallback* rc, VarHeader*) { return extreme<C, A, false, false, false>(rc); }
int32_t Min_PR_PR::propagateVarPres(VarCallback* rc, VarHeader*) { return extreme<V, P, false, false, false>(rc); }
int32_t Min_PR_PR::propagatePresPres(VarCallback* rc, VarHeader*) { return extreme<P, P, false, false, false>(rc); }
int32_t Min_PR_OR::propagateVarVar(VarCallback* rc, VarHeader*) { return extreme<V, V, false, false, true>(rc); }
int32_t Min_PR_OR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return extreme<A, A, false, false, true>(rc); }
int32_t Min_PR_OR::propagateConstVar(VarCallback* rc, VarHeader*) { return extreme<C, V, false, false, true>(rc); }
int32_t Min_PR_OR::propagateConstAttr(VarCallback* rc, VarHeader*) { return extreme<C, A, false, false, true>(rc); }
int32_t Min_PR_OR::propagatePresVar(VarCallback* rc, VarHeader*) { return extreme<P, V, false, false, true>(rc); }
int32_t Min_OR_OR::propagateVarVar(VarCallback* rc, VarHeader*) { return extreme<V, V, false, true, true>(rc); }
int32_t Min_OR_OR::propagateVarAttr(VarCallback* rc, VarHeader*) { return extreme<V, A, false, true, true>(rc); }
int32_t Min_OR_OR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return extreme<A, A, false, true, true>(rc); }

// The word count passed with each post matches its kLeaves entries: r plus one word per operand.
void Min_PR_PR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Min_PR_PR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 0);
}
void Min_PR_PR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Min_PR_PR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Min_PR_PR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Min_PR_PR::postPropagateVarPres(const ExprNode* n) {
  postExprNode(n, propagateVarPres, kLeaves<kR, kV, kP>, 3, 0);
}
void Min_PR_PR::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
void Min_PR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Min_PR_OR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Min_PR_OR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Min_PR_OR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Min_PR_OR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
// Only the *_OR_OR posts in this file pass 1 as the last argument, matching the presenceLinks byte
// those records end with.
void Min_OR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1); }
void Min_OR_OR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 1);
}
void Min_OR_OR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 1);
}

// ---- Maximum ----------------------------------------------------------------------------------

int32_t Max_PR_PR::propagateVarVar(VarCallback* rc, VarHeader*) { return extreme<V, V, true, false, false>(rc); }
int32_t Max_PR_PR::propagateVarAttr(VarCallback* rc, VarHeader*) { return extreme<V, A, true, false, false>(rc); }
int32_t Max_PR_PR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return extreme<A, A, true, false, false>(rc); }
int32_t Max_PR_PR::propagateConstVar(VarCallback* rc, VarHeader*) { return extreme<C, V, true, false, false>(rc); }
int32_t Max_PR_PR::propagateConstAttr(VarCallback* rc, VarHeader*) { return extreme<C, A, true, false, false>(rc); }
int32_t Max_PR_PR::propagateVarPres(VarCallback* rc, VarHeader*) { return extreme<V, P, true, false, false>(rc); }
int32_t Max_PR_PR::propagatePresPres(VarCallback* rc, VarHeader*) { return extreme<P, P, true, false, false>(rc); }
// The fused maxima use their own demons, which treat r and the operand as always present.
int32_t Max_PR_PR::propagatePlusConstVarConst(VarCallback* rc, VarHeader*) {
  return maxPlusConst<VarLeaf>(asExpr(rc));
}
int32_t Max_PR_PR::propagatePlusConstAttrConst(VarCallback* rc, VarHeader*) {
  return maxPlusConst<AttrLeaf>(asExpr(rc));
}
int32_t Max_PR_PR::propagateConstPlusTimesConstAttrConst(VarCallback* rc, VarHeader*) {
  return maxConstPlusTimes(asExpr(rc));
}
int32_t Max_PR_OR::propagateVarVar(VarCallback* rc, VarHeader*) { return extreme<V, V, true, false, true>(rc); }
int32_t Max_PR_OR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return extreme<A, A, true, false, true>(rc); }
int32_t Max_PR_OR::propagateConstVar(VarCallback* rc, VarHeader*) { return extreme<C, V, true, false, true>(rc); }
int32_t Max_PR_OR::propagateConstAttr(VarCallback* rc, VarHeader*) { return extreme<C, A, true, false, true>(rc); }
int32_t Max_PR_OR::propagatePresVar(VarCallback* rc, VarHeader*) { return extreme<P, V, true, false, true>(rc); }
int32_t Max_OR_OR::propagateVarVar(VarCallback* rc, VarHeader*) { return extreme<V, V, true, true, true>(rc); }
int32_t Max_OR_OR::propagateVarAttr(VarCallback* rc, VarHeader*) { return extreme<V, A, true, true, true>(rc); }
int32_t Max_OR_OR::propagateAttrAttr(VarCallback* rc, VarHeader*) { return extreme<A, A, true, true, true>(rc); }

void Max_PR_PR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Max_PR_PR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 0);
}
void Max_PR_PR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Max_PR_PR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Max_PR_PR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Max_PR_PR::postPropagateVarPres(const ExprNode* n) {
  postExprNode(n, propagateVarPres, kLeaves<kR, kV, kP>, 3, 0);
}
void Max_PR_PR::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
void Max_PR_PR::postPropagatePlusConstVarConst(const ExprNode* n) {
  postExprNode(n, propagatePlusConstVarConst, kLeaves<kR, kC, kV, kC>, 4, 0);
}
void Max_PR_PR::postPropagatePlusConstAttrConst(const ExprNode* n) {
  postExprNode(n, propagatePlusConstAttrConst, kLeaves<kR, kC, kA, kC>, 4, 0);
}
void Max_PR_PR::postPropagateConstPlusTimesConstAttrConst(const ExprNode* n) {
  // This record holds r, c1, c2, a and c3, so it takes five words.
  postExprNode(n, propagateConstPlusTimesConstAttrConst, kLeaves<kR, kC, kC, kA, kC>, 5, 0);
}
void Max_PR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0); }
void Max_PR_OR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Max_PR_OR::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
void Max_PR_OR::postPropagateConstAttr(const ExprNode* n) {
  postExprNode(n, propagateConstAttr, kLeaves<kR, kC, kA>, 3, 0);
}
void Max_PR_OR::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
void Max_OR_OR::postPropagateVarVar(const ExprNode* n) { postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1); }
void Max_OR_OR::postPropagateVarAttr(const ExprNode* n) {
  postExprNode(n, propagateVarAttr, kLeaves<kR, kV, kA>, 3, 1);
}
void Max_OR_OR::postPropagateAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateAttrAttr, kLeaves<kR, kA, kA>, 3, 1);
}

}  // namespace morvane::worker
