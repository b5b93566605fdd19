/*
 * Runs the guard demon over a variable or an interval attribute: it reads x and the default d,
 * narrows r as a present result to every value the guard could take, then cuts x to the part of r
 * it can still supply. The demon returns 0 when every update holds and 1 when one fails.
 */
#include "propagators/expr/guard.h"

namespace morvane::worker {

namespace {

template <class L>
int32_t guard(const ExprCallback* rec) {
  IntVar* r = resultVar(rec);
  const uint32_t xw = rec->words[1];
  const int32_t d = int32_t(rec->words[2]);
  const LeafState x = L::read(xw);
  // The guard's values: x's when present, d when absent, either while optional.
  IntRange g{d, d};
  if (x.status == Present) {
    g = x.range();
  } else if (x.status == Optional) {
    g = {min32(x.min, d), max32(x.max, d)};
  }
  IntRange rr;
  if (!narrowPresentResult(r, g, rr)) return 1;
  // An absent x leaves g at {d, d}, so r is already fixed to d.
  if (x.status == Absent) return 0;
  IntRange nx = x.range();
  nx.intersect(rr);
  // If d lies outside r's new range, x must be present. If no value of x is left, only absence can
  // hold, and that needs d inside r. Example: x optional in [5, 9], d = 0, r cut to [3, 9] makes x
  // present in [5, 9]; with r cut to [1, 4] the demon fails.
  const bool fits = rr.contains(d);
  if (!nx.empty()) return L::narrow(xw, nx.min, nx.max, fits ? Optional : Present) ? 0 : 1;
  return fits && L::makeAbsent(xw) ? 0 : 1;
}

}  // namespace

int32_t Guard_OR_C::propagateVar(VarCallback* record, VarHeader*) { return guard<VarLeaf>(asExpr(record)); }
int32_t Guard_OR_C::propagateAttr(VarCallback* record, VarHeader*) {
  return guard<AttrLeaf>(asExpr(record));
}

void Guard_OR_C::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV, kC>, 3, 0); }
void Guard_OR_C::postPropagateAttr(const ExprNode* n) { postExprNode(n, propagateAttr, kLeaves<kR, kA, kC>, 3, 0); }

}  // namespace morvane::worker
