/*
 * Implements the absolute-value root demons. For r == abs(x), a forward step (x to r) and a
 * backward step (r to x) are handed to propagateOnePresent or propagateOneOptional. For r ==
 * abs(x1 - x2), one function reasons through the difference d. VarLeaf or AttrLeaf picks how each
 * record word is read and narrowed.
 */
#include "propagators/expr/abs.h"

namespace morvane::worker {

namespace {

// An empty x fails. Otherwise absRange bounds |x|: x in [2, 7] gives [2, 7] and x in [-3, 5] gives
// [0, 5], which is then clamped into p.
bool absForward(const LeafState& x, IntRange& p) {
  if (x.min > x.max) return false;
  int64_t lo;
  int64_t hi;
  absRange(x.min, x.max, lo, hi);
  return clampToValues(lo, hi, p);
}

// Worked example: x in [-1, 9] with r in [2, 4]. The bounds give [-1, 4], then the band rule lifts
// -1 to 2, leaving [2, 4].
void absBackward(IntRange r, const LeafState& x, int64_t& lo, int64_t& hi) {
  lo = max64(x.min, -int64_t(r.max));
  hi = min64(x.max, r.max);
  cutBand(lo, hi, r.min);
}

template <class L>
int32_t absPresent(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  return propagateOnePresent<L>(rec, rec->words[1], absForward, absBackward);
}

template <class L>
int32_t absOptional(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  return propagateOneOptional<L>(rec, rec->words[1], absForward, absBackward);
}

// r == abs(x1 - x2)
template <class L>
int32_t absMinus(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  IntVar* r = resultVar(rec);
  const LeafState x1 = L::read(rec->words[1]);
  const LeafState x2 = L::read(rec->words[2]);
  if (x1.min > x1.max || x2.min > x2.max) return 1;
  // d starts empty and is filled from x1 - x2 formed in int64_t; an empty d fails.
  IntRange d{1, 0};
  if (!clampToValues(int64_t(x1.min) - x2.max, int64_t(x1.max) - x2.min, d)) return 1;
  int64_t alo;
  int64_t ahi;
  absRange(d.min, d.max, alo, ahi);
  IntRange rr;
  if (!narrowPresentResult(r, alo, ahi, rr)) return 1;
  int64_t dlo = max64(d.min, -int64_t(rr.max));
  int64_t dhi = min64(d.max, rr.max);
  cutBand(dlo, dhi, rr.min);
  // Uses x1 = x2 + d and x2 = x1 - d over the bounds read at entry. Example: x1 in [0, 10] and x2
  // in [3, 5] give d = [-5, 7]. With rr = [6, 7] the band cut leaves d = [6, 7], so x1 becomes [9,
  // 10] and x2 becomes [3, 4].
  if (!L::narrowPresent(rec->words[1], max64(x1.min, x2.min + dlo), min64(x1.max, x2.max + dhi))) {
    return 1;
  }
  return L::narrowPresent(rec->words[2], max64(x2.min, x1.min - dhi), min64(x2.max, x1.max - dlo))
             ? 0
             : 1;
}

}  // namespace

int32_t Abs_PR::propagateVar(VarCallback* record, VarHeader*) { return absPresent<VarLeaf>(record); }
int32_t Abs_PR::propagateAttr(VarCallback* record, VarHeader*) { return absPresent<AttrLeaf>(record); }
int32_t Abs_PR::propagateMinusVarVar(VarCallback* record, VarHeader*) {
  return absMinus<VarLeaf>(record);
}
int32_t Abs_PR::propagateMinusAttrAttr(VarCallback* record, VarHeader*) {
  return absMinus<AttrLeaf>(record);
}
int32_t Abs_OR::propagateVar(VarCallback* record, VarHeader*) { return absOptional<VarLeaf>(record); }
int32_t Abs_OR::propagateAttr(VarCallback* record, VarHeader*) {
  return absOptional<AttrLeaf>(record);
}

void Abs_PR::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV>, 2, 0); }
void Abs_PR::postPropagateAttr(const ExprNode* n) { postExprNode(n, propagateAttr, kLeaves<kR, kA>, 2, 0); }
void Abs_PR::postPropagateMinusVarVar(const ExprNode* n) {
  postExprNode(n, propagateMinusVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
void Abs_PR::postPropagateMinusAttrAttr(const ExprNode* n) {
  postExprNode(n, propagateMinusAttrAttr, kLeaves<kR, kA, kA>, 3, 0);
}
void Abs_OR::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV>, 2, 0); }
void Abs_OR::postPropagateAttr(const ExprNode* n) { postExprNode(n, propagateAttr, kLeaves<kR, kA>, 2, 0); }

}  // namespace morvane::worker
