#include "base/limits.h"
#include "propagators/expr/abs.h"
#include "propagators/expr/div.h"
#include "propagators/expr/range_tests.h"
#include "propagators/expr/times.h"

namespace morvane::worker {

namespace {

// Narrows a single leaf: an optional operand keeps its status, a present one is required present
// (an attribute keeps its interval's status).
template <class L, bool Opt>
bool narrowLeaf(uint32_t w, const LeafState& y, int64_t lo, int64_t hi) {
  if constexpr (Opt) {
    return L::narrow(w, lo, hi, y.status);
  } else {
    return L::narrowPresent(w, lo, hi);
  }
}

// With no value of y left where the test holds: an optional y not yet present becomes absent.
template <class L, bool Opt>
int32_t noValueLeft(uint32_t w, const LeafState& y) {
  if (Opt && y.status == Optional) return L::makeAbsent(w) ? 0 : 1;
  return 1;
}

// y in [lo, hi] on a variable or an attribute.
template <class L, bool Opt>
int32_t enforceInside(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t w = rec->words[0];
  const Bounds b = boundsAt(rec, 1);
  const LeafState y = L::read(w);
  // An absent operand makes the test absent, and an absent constraint holds.
  if (y.status == Absent || (b.lo <= y.min && y.max <= b.hi)) {
    disableSelf(record);
    return 0;
  }
  if (y.max < b.lo || y.min > b.hi) return noValueLeft<L, Opt>(w, y);
  return narrowLeaf<L, Opt>(w, y, max64(y.min, b.lo), min64(y.max, b.hi)) ? 0 : 1;
}

// y outside [lo, hi] on a variable or an attribute: only a bound of y inside [lo, hi] moves.
template <class L, bool Opt>
int32_t enforceOutside(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t w = rec->words[0];
  const Bounds b = boundsAt(rec, 1);
  const LeafState y = L::read(w);
  if (y.status == Absent || y.max < b.lo || y.min > b.hi) {
    disableSelf(record);
    return 0;
  }
  const bool minInside = b.lo <= y.min;  // y.min <= hi here
  const bool maxInside = y.max <= b.hi;  // y.max >= lo here
  if (minInside && maxInside) return noValueLeft<L, Opt>(w, y);
  if (maxInside) return narrowLeaf<L, Opt>(w, y, y.min, int64_t(b.lo) - 1) ? 0 : 1;
  if (minInside) return narrowLeaf<L, Opt>(w, y, int64_t(b.hi) + 1, y.max) ? 0 : 1;
  return 0;
}

// A presence literal tested against [lo, hi]: its possible values 0 (absent) and 1 (present).
template <bool Inside>
int32_t enforcePresTest(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t w = rec->words[0];
  const Bounds b = boundsAt(rec, 1);
  const LeafState p = PresLeaf::read(w);
  auto kept = [&](int32_t v) { return (b.lo <= v && v <= b.hi) == Inside; };
  const bool keep0 = p.min == 0 && kept(0);
  const bool keep1 = p.max == 1 && kept(1);
  const bool all = (p.min == 1 || keep0) && (p.max == 0 || keep1);
  if (all) {
    disableSelf(record);
    return 0;
  }
  if (keep1) return makeLiteralPresent(w) ? 0 : 1;
  if (keep0) return makeLiteralAbsent(w) ? 0 : 1;
  return 1;
}

// The common end of the fused chains: from the forward range x of the expression, switch off when
// it lies inside [lo, hi], fail when it misses it, else give the target t = x ∩ [lo, hi]. The
// forward range is clamped to the value range, so a bound at either end of it may stand for
// values beyond, which the expression cannot take: such a range is never entailed, and the
// narrowing to t keeps the operands' values within reach of the range.
enum class ChainVerdict { Entailed, Failed, Narrow };
ChainVerdict chainTarget(IntRange x, Bounds b, IntRange& t) {
  const bool clampedAway = x.min == kValueMin || x.max == kValueMax;
  if (b.lo <= x.min && x.max <= b.hi && !clampedAway) return ChainVerdict::Entailed;
  if (x.max < b.lo || x.min > b.hi) return ChainVerdict::Failed;
  t = {max32(x.min, b.lo), min32(x.max, b.hi)};
  return ChainVerdict::Narrow;
}

// The end of a run that narrows nothing: switched off when entailed, else a failure.
int32_t settle(VarCallback* record, ChainVerdict verdict) {
  if (verdict == ChainVerdict::Failed) return 1;
  disableSelf(record);
  return 0;
}

// chain in [lo, hi], for a chain shared with a root demon.
template <class Chain>
int32_t enforceChain(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  Chain chain;
  if (!chain.read(rec, 0)) return 1;
  IntRange t;
  const ChainVerdict verdict = chainTarget(chain.s, boundsAt(rec, Chain::kWords), t);
  if (verdict != ChainVerdict::Narrow) return settle(record, verdict);
  return chain.narrow(t) ? 0 : 1;
}

// The values of y whose absolute value lies in a (non-empty) range [g, h], by bounds.
void absInverse(IntRange y, int64_t g, int64_t h, int64_t& lo, int64_t& hi) {
  lo = max64(y.min, -h);
  hi = min64(y.max, h);
  cutBand(lo, hi, g);
}

IntRange absOf(IntRange y) {
  int64_t lo;
  int64_t hi;
  absRange(y.min, y.max, lo, hi);
  return {int32_t(lo), int32_t(hi)};
}

}  // namespace

int32_t InRange_PR::enforceVar(VarCallback* r, VarHeader*) {
  return enforceInside<VarLeaf, false>(r);
}
int32_t InRange_OR::enforceVar(VarCallback* r, VarHeader*) {
  return enforceInside<VarLeaf, true>(r);
}
int32_t InRange_PR::enforceAttr(VarCallback* r, VarHeader*) {
  return enforceInside<AttrLeaf, false>(r);
}
int32_t InRange_OR::enforceAttr(VarCallback* r, VarHeader*) {
  return enforceInside<AttrLeaf, true>(r);
}
int32_t InRange_PR::enforcePres(VarCallback* r, VarHeader*) { return enforcePresTest<true>(r); }
int32_t NotInRange_PR::enforceVar(VarCallback* r, VarHeader*) {
  return enforceOutside<VarLeaf, false>(r);
}
int32_t NotInRange_OR::enforceVar(VarCallback* r, VarHeader*) {
  return enforceOutside<VarLeaf, true>(r);
}
int32_t NotInRange_PR::enforceAttr(VarCallback* r, VarHeader*) {
  return enforceOutside<AttrLeaf, false>(r);
}
int32_t NotInRange_OR::enforceAttr(VarCallback* r, VarHeader*) {
  return enforceOutside<AttrLeaf, true>(r);
}
int32_t NotInRange_PR::enforcePres(VarCallback* r, VarHeader*) {
  return enforcePresTest<false>(r);
}

// x1 + x2 in [lo, hi]
int32_t InRange_PR::enforcePlusVarVar(VarCallback* r, VarHeader*) {
  return enforceChain<PlusVarVarChain>(r);
}

// x1 - x2 in [lo, hi]
int32_t InRange_PR::enforceMinusVarVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t w1 = rec->words[0];
  const uint32_t w2 = rec->words[1];
  const IntRange x1 = VarLeaf::read(w1).range();
  const IntRange x2 = VarLeaf::read(w2).range();
  IntRange x;
  if (x1.empty() || x2.empty()) return 1;
  if (!clampToValues(int64_t(x1.min) - x2.max, int64_t(x1.max) - x2.min, x)) return 1;
  IntRange t;
  const ChainVerdict verdict = chainTarget(x, boundsAt(rec, 2), t);
  if (verdict != ChainVerdict::Narrow) return settle(record, verdict);
  if (!VarLeaf::narrowPresent(w1, max64(x1.min, int64_t(t.min) + x2.min),
                              min64(x1.max, int64_t(t.max) + x2.max))) {
    return 1;
  }
  return VarLeaf::narrowPresent(w2, max64(x2.min, int64_t(x1.min) - t.max),
                                min64(x2.max, int64_t(x1.max) - t.min))
             ? 0
             : 1;
}

// x1 - abs(x2) in [lo, hi]
int32_t InRange_PR::enforceMinusVarAbsVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t w1 = rec->words[0];
  const uint32_t w2 = rec->words[1];
  const IntRange x1 = VarLeaf::read(w1).range();
  const IntRange x2 = VarLeaf::read(w2).range();
  if (x1.empty() || x2.empty()) return 1;
  const IntRange a = absOf(x2);
  IntRange x;
  if (!clampToValues(int64_t(x1.min) - a.max, int64_t(x1.max) - a.min, x)) return 1;
  IntRange t;
  const ChainVerdict verdict = chainTarget(x, boundsAt(rec, 2), t);
  if (verdict != ChainVerdict::Narrow) return settle(record, verdict);
  if (!VarLeaf::narrowPresent(w1, max64(x1.min, int64_t(a.min) + t.min),
                              min64(x1.max, int64_t(a.max) + t.max))) {
    return 1;
  }
  int64_t lo;
  int64_t hi;
  absInverse(x2, max64(a.min, int64_t(x1.min) - t.max), min64(a.max, int64_t(x1.max) - t.min), lo,
             hi);
  return VarLeaf::narrowPresent(w2, lo, hi) ? 0 : 1;
}

// (x1 + x2) - abs(x3) in [lo, hi]
int32_t InRange_PR::enforceMinusPlusVarVarAbsVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t w1 = rec->words[0];
  const uint32_t w2 = rec->words[1];
  const uint32_t w3 = rec->words[2];
  const IntRange x1 = VarLeaf::read(w1).range();
  const IntRange x2 = VarLeaf::read(w2).range();
  const IntRange x3 = VarLeaf::read(w3).range();
  if (x1.empty() || x2.empty() || x3.empty()) return 1;
  IntRange s;
  if (!clampToValues(int64_t(x1.min) + x2.min, int64_t(x1.max) + x2.max, s)) return 1;
  const IntRange a = absOf(x3);
  IntRange x;
  if (!clampToValues(int64_t(s.min) - a.max, int64_t(s.max) - a.min, x)) return 1;
  IntRange t;
  const ChainVerdict verdict = chainTarget(x, boundsAt(rec, 3), t);
  if (verdict != ChainVerdict::Narrow) return settle(record, verdict);
  const int64_t slo = max64(s.min, int64_t(t.min) + a.min);
  const int64_t shi = min64(s.max, int64_t(t.max) + a.max);
  if (!VarLeaf::narrowPresent(w1, max64(x1.min, slo - x2.max), min64(x1.max, shi - x2.min))) {
    return 1;
  }
  if (!VarLeaf::narrowPresent(w2, max64(x2.min, slo - x1.max), min64(x2.max, shi - x1.min))) {
    return 1;
  }
  int64_t lo;
  int64_t hi;
  absInverse(x3, max64(a.min, int64_t(s.min) - t.max), min64(a.max, int64_t(s.max) - t.min), lo,
             hi);
  return VarLeaf::narrowPresent(w3, lo, hi) ? 0 : 1;
}

// x1 - x2 * x3 in [lo, hi]
int32_t InRange_PR::enforceMinusVarTimesVarVar(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  const bool nonNegative = rec->bytesAfter(5)[0] != 0;
  const uint32_t w1 = rec->words[0];
  const uint32_t w2 = rec->words[1];
  const uint32_t w3 = rec->words[2];
  const IntRange x1 = VarLeaf::read(w1).range();
  IntRange x2 = VarLeaf::read(w2).range();
  IntRange x3 = VarLeaf::read(w3).range();
  if (x1.empty()) return 1;
  IntRange p;
  if (!productBounds(nonNegative, x2, x3, p)) return 1;
  IntRange x;
  if (!clampToValues(int64_t(x1.min) - p.max, int64_t(x1.max) - p.min, x)) return 1;
  IntRange t;
  const ChainVerdict verdict = chainTarget(x, boundsAt(rec, 3), t);
  if (verdict != ChainVerdict::Narrow) return settle(record, verdict);
  if (!VarLeaf::narrowPresent(w1, max64(x1.min, int64_t(t.min) + p.min),
                              min64(x1.max, int64_t(t.max) + p.max))) {
    return 1;
  }
  const IntRange pt{int32_t(max64(p.min, int64_t(x1.min) - t.max)),
                    int32_t(min64(p.max, int64_t(x1.max) - t.min))};
  if (!propagateTimesFactors(nonNegative, x2, x3, pt)) return 1;
  if (!VarLeaf::narrowPresent(w2, x2.min, x2.max)) return 1;
  return VarLeaf::narrowPresent(w3, x3.min, x3.max) ? 0 : 1;
}

// (c1 - x1) + a1 / k1 in [lo, hi]
int32_t InRange_PR::enforcePlusMinusConstVarDivAttr(VarCallback* r, VarHeader*) {
  return enforceChain<MinusConstVarDivAttrChain>(r);
}

// (c1 - (c2 + a1) / k1) + a2 / k2 in [lo, hi]
int32_t InRange_PR::enforcePlusMinusConstDivPlusConstAttrDivAttr(VarCallback* record,
                                                                 VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  const int32_t c1 = int32_t(rec->words[0]);
  const int32_t c2 = int32_t(rec->words[1]);
  const uint32_t wa1 = rec->words[2];
  const int32_t k1 = int32_t(rec->words[3]);
  const uint32_t wa2 = rec->words[4];
  const int32_t k2 = int32_t(rec->words[5]);
  const IntRange a1 = AttrLeaf::read(wa1).range();
  const IntRange a2 = AttrLeaf::read(wa2).range();
  if (a1.empty() || a2.empty()) return 1;
  IntRange y;
  if (!clampToValues(int64_t(c2) + a1.min, int64_t(c2) + a1.max, y)) return 1;
  const IntRange q1 = quotientRange(y, k1);
  IntRange z;
  if (!clampToValues(int64_t(c1) - q1.max, int64_t(c1) - q1.min, z)) return 1;
  const IntRange q2 = quotientRange(a2, k2);
  IntRange x;
  if (!clampToValues(int64_t(z.min) + q2.min, int64_t(z.max) + q2.max, x)) return 1;
  IntRange t;
  const ChainVerdict verdict = chainTarget(x, boundsAt(rec, 6), t);
  if (verdict != ChainVerdict::Narrow) return settle(record, verdict);
  // a1 through z' = t - q2, q1' = c1 - z', then the dividends of q1' within y, less c2.
  const int64_t zlo = max64(z.min, int64_t(t.min) - q2.max);
  const int64_t zhi = min64(z.max, int64_t(t.max) - q2.min);
  const int64_t q1lo = max64(q1.min, c1 - zhi);
  const int64_t q1hi = min64(q1.max, c1 - zlo);
  int64_t lo = 1;
  int64_t hi = 0;
  if (q1lo <= q1hi) {
    dividendsOf(q1lo, q1hi, k1, lo, hi);
    lo = max64(lo, y.min) - c2;
    hi = min64(hi, y.max) - c2;
  }
  if (!AttrLeaf::narrowPresent(wa1, max64(lo, a1.min), min64(hi, a1.max))) return 1;
  const int64_t q2lo = max64(q2.min, int64_t(t.min) - z.max);
  const int64_t q2hi = min64(q2.max, int64_t(t.max) - z.min);
  lo = 1;
  hi = 0;
  if (q2lo <= q2hi) dividendsOf(q2lo, q2hi, k2, lo, hi);
  return AttrLeaf::narrowPresent(wa2, max64(lo, a2.min), min64(hi, a2.max)) ? 0 : 1;
}

void InRange_PR::postEnforceVar(const ExprNode* n) { postExprNode(n, enforceVar, kLeaves<kV, kC, kC>, 3, 0); }
void InRange_OR::postEnforceVar(const ExprNode* n) { postExprNode(n, enforceVar, kLeaves<kV, kC, kC>, 3, 0); }
void InRange_PR::postEnforceAttr(const ExprNode* n) {
  postExprNode(n, enforceAttr, kLeaves<kA, kC, kC>, 3, 0);
}
void InRange_OR::postEnforceAttr(const ExprNode* n) {
  postExprNode(n, enforceAttr, kLeaves<kA, kC, kC>, 3, 0);
}
void InRange_PR::postEnforcePres(const ExprNode* n) {
  postExprNode(n, enforcePres, kLeaves<kP, kC, kC>, 3, 0);
}
void NotInRange_PR::postEnforceVar(const ExprNode* n) {
  postExprNode(n, enforceVar, kLeaves<kV, kC, kC>, 3, 0);
}
void NotInRange_OR::postEnforceVar(const ExprNode* n) {
  postExprNode(n, enforceVar, kLeaves<kV, kC, kC>, 3, 0);
}
void NotInRange_PR::postEnforceAttr(const ExprNode* n) {
  postExprNode(n, enforceAttr, kLeaves<kA, kC, kC>, 3, 0);
}
void NotInRange_OR::postEnforceAttr(const ExprNode* n) {
  postExprNode(n, enforceAttr, kLeaves<kA, kC, kC>, 3, 0);
}
void NotInRange_PR::postEnforcePres(const ExprNode* n) {
  postExprNode(n, enforcePres, kLeaves<kP, kC, kC>, 3, 0);
}
void InRange_PR::postEnforcePlusVarVar(const ExprNode* n) {
  postExprNode(n, enforcePlusVarVar, kLeaves<kV, kV, kC, kC>, 4, 0);
}
void InRange_PR::postEnforceMinusVarVar(const ExprNode* n) {
  postExprNode(n, enforceMinusVarVar, kLeaves<kV, kV, kC, kC>, 4, 0);
}
void InRange_PR::postEnforceMinusVarAbsVar(const ExprNode* n) {
  postExprNode(n, enforceMinusVarAbsVar, kLeaves<kV, kV, kC, kC>, 4, 0);
}
void InRange_PR::postEnforceMinusPlusVarVarAbsVar(const ExprNode* n) {
  postExprNode(n, enforceMinusPlusVarVarAbsVar, kLeaves<kV, kV, kV, kC, kC>, 5, 0);
}
void InRange_PR::postEnforceMinusVarTimesVarVar(const ExprNode* n) {
  postExprNode(n, enforceMinusVarTimesVarVar, kLeaves<kV, kV, kV, kC, kC>, 5, 1);
}
void InRange_PR::postEnforcePlusMinusConstVarDivAttr(const ExprNode* n) {
  postExprNode(n, enforcePlusMinusConstVarDivAttr, kLeaves<kC, kV, kA, kC, kC, kC>, 6, 0);
}
void InRange_PR::postEnforcePlusMinusConstDivPlusConstAttrDivAttr(const ExprNode* n) {
  postExprNode(n, enforcePlusMinusConstDivPlusConstAttrDivAttr, kLeaves<kC, kC, kA, kC, kA, kC, kC, kC>, 8, 0);
}

}  // namespace morvane::worker
