/*
 * Runs the root demons of the range tests, and reads and narrows the (c1 - x1) + a1 / k1 chain.
 * Each demon re-reads its record whichever variable changed. It works out whether the test can and
 * must hold on y's current range, narrows the boolean r to that, then narrows y, or the chain's
 * leaves, by r's remaining values. Demons return 0 on success and 1 on any failure. The post
 * functions attach each demon with a leaf-kind list that spells out its record words.
 */
#include "propagators/expr/div.h"
#include "propagators/expr/range_tests.h"

namespace morvane::worker {

// Words i to i + 3 hold c1, x1, a1 and k1, so a demon reading from word 1 finds lo and hi at words
// 5 and 6. z is x1's range mirrored around c1, and the read fails when z or s has no value.
bool MinusConstVarDivAttrChain::read(const ExprCallback* rec, unsigned i) {
  c1 = int32_t(rec->words[i]);
  wx = rec->words[i + 1];
  wa = rec->words[i + 2];
  k1 = int32_t(rec->words[i + 3]);
  x1 = VarLeaf::read(wx).range();
  a1 = AttrLeaf::read(wa).range();
  if (x1.empty() || a1.empty()) return false;
  if (!clampToValues(int64_t(c1) - x1.max, int64_t(c1) - x1.min, z)) return false;
  q = quotientRange(a1, k1);
  return clampToValues(int64_t(z.min) + q.min, int64_t(z.max) + q.max, s);
}

// Each half uses the entry ranges of z and q, not the other's narrowed range. Example: t = [5, 5],
// z = [0, 10] and q = [2, 3] keep z within [2, 3], so with c1 = 10, x1 is narrowed to [7, 8],
// while q stays [2, 3].
bool MinusConstVarDivAttrChain::narrow(IntRange t) const {
  const int64_t zlo = max64(z.min, int64_t(t.min) - q.max);
  const int64_t zhi = min64(z.max, int64_t(t.max) - q.min);
  if (!VarLeaf::narrowPresent(wx, max64(x1.min, c1 - zhi), min64(x1.max, c1 - zlo))) return false;
  const int64_t qlo = max64(q.min, int64_t(t.min) - z.max);
  const int64_t qhi = min64(q.max, int64_t(t.max) - z.min);
  // [1, 0] stands for no dividend, so when q's share of t is empty, a1 is handed an empty range.
  int64_t alo = 1;
  int64_t ahi = 0;
  if (qlo <= qhi) {
    dividendsOf(qlo, qhi, k1, alo, ahi);
    alo = max64(alo, a1.min);
    ahi = min64(ahi, a1.max);
  }
  return AttrLeaf::narrowPresent(wa, alo, ahi);
}

namespace {

// r, present, takes the test's value on y's non-empty range [ymin, ymax]; then [ymin, ymax] is
// narrowed by r's value. False on failure.
template <bool Inside>
bool narrowByPresentTest(IntVar* r, Bounds b, int64_t& ymin, int64_t& ymax) {
  if (r->isAbsent()) return false;
  int32_t must;
  int32_t can;
  // Example: y = [0, 10] against [3, 5] gives can = 1 and must = 0. Then r = [1, 1] narrows y to
  // [3, 5], while r = [0, 0] leaves y alone, because neither bound of y lies inside [3, 5].
  rangeTest<Inside>(ymin, ymax, b.lo, b.hi, must, can);
  const int32_t rlo = max32(r->min, must);
  const int32_t rhi = min32(r->max, can);
  if (rlo > rhi) return false;
  if (!r->setRange(rlo, rhi, Present)) return false;
  narrowByTest<Inside>(rlo, rhi, b.lo, b.hi, ymin, ymax);
  return true;
}

// r == (y test [lo, hi]), y present: r is present, then y follows r's value.
template <bool Inside, class L>
int32_t testPresent(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  const uint32_t wy = rec->words[1];
  const LeafState y = L::read(wy);
  // A y with no value fails before r is touched.
  if (y.min > y.max) return 1;
  int64_t ymin = y.min;
  int64_t ymax = y.max;
  if (!narrowByPresentTest<Inside>(resultVar(rec), boundsAt(rec, 2), ymin, ymax)) return 1;
  return L::narrowPresent(wy, ymin, ymax) ? 0 : 1;
}

// r == (y test [lo, hi]), y optional: r and y are present together or absent together.
template <bool Inside, class L>
int32_t testOptional(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  IntVar* r = resultVar(rec);
  const uint32_t wy = rec->words[1];
  const Bounds b = boundsAt(rec, 2);
  const LeafState y = L::read(wy);
  // Merges the presences of r and y. The value 3 fails, Absent makes both absent, and any other
  // value is the presence both are given.
  const unsigned u = r->header.presence() | y.status;
  if (u == 3) return 1;
  if (u != Absent) {
    int32_t must;
    int32_t can;
    rangeTest<Inside>(y.min, y.max, b.lo, b.hi, must, can);
    const int32_t rlo = max32(r->min, must);
    const int32_t rhi = min32(r->max, can);
    if (rlo <= rhi) {
      if (!r->setRange(rlo, rhi, u)) return 1;
      int64_t ymin = y.min;
      int64_t ymax = y.max;
      narrowByTest<Inside>(rlo, rhi, b.lo, b.hi, ymin, ymax);
      return L::narrow(wy, ymin, ymax, u) ? 0 : 1;
    }
    // The test has no value on y's range, so a present pair fails and otherwise both are made
    // absent.
    if (u == Present) return 1;
  }
  if (!r->setAbsent()) return 1;
  return L::makeAbsent(wy) ? 0 : 1;
}

// r == (chain in [lo, hi]): r is present and takes the test's value on the chain's range, then
// the chain's leaves follow r's value.
template <class Chain>
int32_t testChain(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  Chain chain;
  // A chain is always tested for lying inside the range, and r is made present. [lo, hi] only
  // shrinks within s, so the 32-bit casts below keep their values.
  if (!chain.read(rec, 1)) return 1;
  int64_t lo = chain.s.min;
  int64_t hi = chain.s.max;
  if (!narrowByPresentTest<true>(resultVar(rec), boundsAt(rec, 1 + Chain::kWords), lo, hi)) {
    return 1;
  }
  return chain.narrow({int32_t(lo), int32_t(hi)}) ? 0 : 1;
}

}  // namespace

int32_t InRange_PR::propagateVar(VarCallback* r, VarHeader*) {
  return testPresent<true, VarLeaf>(r);
}
int32_t InRange_PR::propagateAttr(VarCallback* r, VarHeader*) {
  return testPresent<true, AttrLeaf>(r);
}
int32_t InRange_PR::propagatePres(VarCallback* r, VarHeader*) {
  return testPresent<true, PresLeaf>(r);
}
int32_t InRange_OR::propagateVar(VarCallback* r, VarHeader*) {
  return testOptional<true, VarLeaf>(r);
}
int32_t InRange_OR::propagateAttr(VarCallback* r, VarHeader*) {
  return testOptional<true, AttrLeaf>(r);
}
int32_t NotInRange_PR::propagateVar(VarCallback* r, VarHeader*) {
  return testPresent<false, VarLeaf>(r);
}
int32_t NotInRange_PR::propagateAttr(VarCallback* r, VarHeader*) {
  return testPresent<false, AttrLeaf>(r);
}
int32_t NotInRange_PR::propagatePres(VarCallback* r, VarHeader*) {
  return testPresent<false, PresLeaf>(r);
}
int32_t NotInRange_OR::propagateVar(VarCallback* r, VarHeader*) {
  return testOptional<false, VarLeaf>(r);
}
int32_t NotInRange_OR::propagateAttr(VarCallback* r, VarHeader*) {
  return testOptional<false, AttrLeaf>(r);
}

// r == (x1 + x2) in [lo, hi]
int32_t InRange_PR::propagatePlusVarVar(VarCallback* r, VarHeader*) {
  return testChain<PlusVarVarChain>(r);
}

// r == ((c1 - x1) + a1 / k1) in [lo, hi]
int32_t InRange_PR::propagatePlusMinusConstVarDivAttr(VarCallback* r, VarHeader*) {
  return testChain<MinusConstVarDivAttrChain>(r);
}

void InRange_PR::postPropagateVar(const ExprNode* n) {
  // The leaf kinds give the record layout: r, y, lo, hi.
  postExprNode(n, propagateVar, kLeaves<kR, kV, kC, kC>, 4, 0);
}
void InRange_PR::postPropagateAttr(const ExprNode* n) {
  postExprNode(n, propagateAttr, kLeaves<kR, kA, kC, kC>, 4, 0);
}
void InRange_PR::postPropagatePres(const ExprNode* n) {
  postExprNode(n, propagatePres, kLeaves<kR, kP, kC, kC>, 4, 0);
}
void InRange_PR::postPropagatePlusVarVar(const ExprNode* n) {
  postExprNode(n, propagatePlusVarVar, kLeaves<kR, kV, kV, kC, kC>, 5, 0);
}
void InRange_PR::postPropagatePlusMinusConstVarDivAttr(const ExprNode* n) {
  // Seven words: r, c1, x1, a1, k1, lo, hi. This matches a chain read from word 1 with the bounds
  // at word 1 + kWords.
  postExprNode(n, propagatePlusMinusConstVarDivAttr, kLeaves<kR, kC, kV, kA, kC, kC, kC>, 7, 0);
}
void InRange_OR::postPropagateVar(const ExprNode* n) {
  postExprNode(n, propagateVar, kLeaves<kR, kV, kC, kC>, 4, 0);
}
void InRange_OR::postPropagateAttr(const ExprNode* n) {
  postExprNode(n, propagateAttr, kLeaves<kR, kA, kC, kC>, 4, 0);
}
void NotInRange_PR::postPropagateVar(const ExprNode* n) {
  postExprNode(n, propagateVar, kLeaves<kR, kV, kC, kC>, 4, 0);
}
void NotInRange_PR::postPropagateAttr(const ExprNode* n) {
  postExprNode(n, propagateAttr, kLeaves<kR, kA, kC, kC>, 4, 0);
}
void NotInRange_PR::postPropagatePres(const ExprNode* n) {
  postExprNode(n, propagatePres, kLeaves<kR, kP, kC, kC>, 4, 0);
}
void NotInRange_OR::postPropagateVar(const ExprNode* n) {
  postExprNode(n, propagateVar, kLeaves<kR, kV, kC, kC>, 4, 0);
}
void NotInRange_OR::postPropagateAttr(const ExprNode* n) {
  postExprNode(n, propagateAttr, kLeaves<kR, kA, kC, kC>, 4, 0);
}

}  // namespace morvane::worker
