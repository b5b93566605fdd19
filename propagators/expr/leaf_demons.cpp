/*
 * Runs the leaf demons, each returning 0 on success and 1 on failure. The equality demon
 * intersects r with the leaf and writes the same range and presence to both. The constant and
 * presence-literal demons force r present. The enforcing demon only acts on the literal's
 * variable.
 */
#include "propagators/expr/leaf_demons.h"

namespace morvane::worker {

namespace {

// r == leaf, presence carried both ways.
template <class L>
int32_t propagateEquality(const ExprCallback* rec) {
  IntVar* r = resultVar(rec);
  const uint32_t x = rec->words[1];
  const LeafState s = L::read(x);
  // u merges both presence states bitwise; 3 marks one side present and the other absent, which
  // fails.
  unsigned u = r->header.presence() | s.status;
  if (u == 3) return 1;
  int32_t lo = 0;
  int32_t hi = 0;
  if (u != Absent) {
    lo = max32(r->min, s.min);
    hi = min32(r->max, s.max);
    // Disjoint ranges are allowed only while both sides are optional, and then both become absent.
    if (lo > hi) {
      if (u & Present) return 1;
      u = Absent;
    }
  }
  if (u == Absent) return r->setAbsent() && L::makeAbsent(x) ? 0 : 1;
  // Passing u to both updates makes the leaf present whenever r is present, and the other way
  // round.
  if (!r->setRange(lo, hi, u)) return 1;
  return L::narrow(x, lo, hi, u) ? 0 : 1;
}

}  // namespace

int32_t IntAdaptor::propagate(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  IntVar* r = resultVar(rec);
  const int32_t c = int32_t(rec->words[1]);
  // A constant is never absent, so an absent r fails.
  if (r->isAbsent()) return 1;
  return r->setRange(c, c, Present) ? 0 : 1;
}

int32_t IntVarAdaptor::propagate(VarCallback* record, VarHeader*) {
  return propagateEquality<VarLeaf>(asExpr(record));
}

int32_t IntervalVarAttributeAdaptor::propagate(VarCallback* record, VarHeader*) {
  return propagateEquality<AttrLeaf>(asExpr(record));
}

int32_t PresenceAdaptor::propagate(VarCallback* record, VarHeader*) {
  const ExprCallback* rec = asExpr(record);
  IntVar* r = resultVar(rec);
  if (r->isAbsent()) return 1;
  const uint32_t p = rec->words[1];
  const LeafState s = PresLeaf::read(p);
  // The literal reads as a 0..1 range. Example: r in [1, 5] gives lo = 1, so the literal's
  // variable is made present.
  const int32_t lo = max32(r->min, s.min);
  const int32_t hi = min32(r->max, s.max);
  if (lo > hi) return 1;
  if (!r->setRange(lo, hi, Present)) return 1;
  if (lo >= 1) return makeLiteralPresent(p) ? 0 : 1;
  if (hi <= 0) return makeLiteralAbsent(p) ? 0 : 1;
  return 0;
}

int32_t PresenceAdaptor::enforce(VarCallback* record, VarHeader*) {
  const uint32_t p = asExpr(record)->words[0];
  // The constraint record holds only the literal, at word 0. Once its variable is present the
  // demon has nothing left to do and is disabled.
  const unsigned status = literalVar(p)->presence();
  if (status == Absent) return 1;
  if (status == Present) {
    disableSelf(record);
    return 0;
  }
  return makeLiteralPresent(p) ? 0 : 1;
}

// The word count passed with each post matches the number of kLeaves entries.
void IntAdaptor::postPropagate(const ExprNode* n) { postExprNode(n, propagate, kLeaves<kR, kC>, 2, 0); }
void IntVarAdaptor::postPropagate(const ExprNode* n) { postExprNode(n, propagate, kLeaves<kR, kV>, 2, 0); }
void IntervalVarAttributeAdaptor::postPropagate(const ExprNode* n) {
  postExprNode(n, propagate, kLeaves<kR, kA>, 2, 0);
}
void PresenceAdaptor::postPropagate(const ExprNode* n) { postExprNode(n, propagate, kLeaves<kR, kP>, 2, 0); }
void PresenceAdaptor::postEnforce(const ExprNode* n) { postExprNode(n, enforce, kLeaves<kP>, 1, 0); }

}  // namespace morvane::worker
