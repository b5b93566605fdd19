/*
 * Implements the constraint demons of the boolean connectives with one template, boolConstraint,
 * driven by a rule table per connective. A run turns each operand's state into a small possibility
 * set (its values, plus absence for an optional operand) and looks up the pair in
 * ConstraintRuleTable<Table>. The entry either switches the demon off, fails, or narrows each
 * operand to the possibilities it keeps. Each public enforce method is a one-line instantiation
 * fixing the table, the leaf types, which operands may be absent and the operand count. Each post
 * method registers that demon with postExprNode and the matching kLeaves list.
 */
#include "propagators/expr/bool_connectives.h"
#include "propagators/expr/bool_sets.h"

namespace morvane::worker {

namespace {

// What an operand may still be: its values and, for an optional operand that is not yet present,
// absence.
template <bool Opt>
unsigned possibilities(const LeafState& s) {
  // With Opt false the status is not looked at, so a present operand or a presence literal
  // contributes its values alone.
  if constexpr (Opt) {
    // An absent operand has no values to offer: only the absence possibility.
    if (s.status == Absent) return kPossibleAbsent;
    // An operand not yet present offers each remaining value, and still absence.
    if (s.status == Optional) return valueSet(s) | kPossibleAbsent;
  }
  return valueSet(s);
}

// Narrows an operand that lost a possibility to those kept: absence alone makes it absent; a value
// keeps the status of an operand that may still be absent.
template <class L>
bool narrowToKept(uint32_t word, unsigned kept, unsigned status) {
  // Called only when the kept set differs from the one read; absence alone makes the operand
  // absent.
  if (kept == kPossibleAbsent) return L::makeAbsent(word);
  // kept & 3 drops the absence bit; the status passed in is the one read, whether absence was kept
  // or not.
  const unsigned values = kept & 3;
  // The kept values become one range from boolSetMin to boolSetMax.
  return L::narrow(word, boolSetMin(values), boolSetMax(values), status);
}

// The connective a ∘ b posted as a constraint, over the record a[, b]. Opt tells an operand that
// may be absent (always an `IntVar` leaf); N is the number of operands. A run that narrows does
// not switch off: the change wakes the copies again and the next run finds the entailment.
template <unsigned Table, class LA, bool OptA, class LB, bool OptB, unsigned N>
int32_t boolConstraint(VarCallback* record) {
  const ExprCallback* rec = asExpr(record);
  // The first operand sits in word 0; with N == 1 (not) there is no second word, so wb stays 0 and
  // LB is NoLeaf.
  const uint32_t wa = rec->words[0];
  uint32_t wb = 0;
  if constexpr (N == 2) wb = rec->words[1];
  // Both states are taken before any narrowing; the table entry is chosen for the pair, so
  // narrowing a does not send b through a second lookup in this run.
  const LeafState a = LA::read(wa);
  const LeafState b = LB::read(wb);
  const unsigned pa = possibilities<OptA>(a);
  const unsigned pb = possibilities<OptB>(b);
  // The index packs pa into bits 0-2 and pb from bit 3 up: pa 3 and pb 5 give 3 | 40 = 43.
  const unsigned k = ConstraintRuleTable<Table>::rule[pa | pb << 3];
  // An entry holds the verdict in bits 0-1, what a keeps in bits 2-4 and what b keeps in bits 5-7:
  // an entry of 110 gives verdict 2, ka 3, kb 3.
  const unsigned verdict = k & 3;
  // On entailment, decided by the table entry alone, the demon disables its own record and returns
  // success without narrowing anything.
  if (verdict == kEntailed) {
    disableSelf(record);
    return 0;
  }
  // 1 reports failure; 0 means the run succeeded, whether or not it narrowed.
  if (verdict == kFailed) return 1;
  const unsigned ka = k >> 2 & 7;
  const unsigned kb = k >> 5 & 7;
  // Only an operand that loses a possibility is touched, a before b. If narrowing a fails, the run
  // returns at once and b is left as it was. A present operand is narrowed with status Present.
  if (ka != pa && !narrowToKept<LA>(wa, ka, OptA ? a.status : unsigned(Present))) return 1;
  if (kb != pb && !narrowToKept<LB>(wb, kb, OptB ? b.status : unsigned(Present))) return 1;
  return 0;
}

}  // namespace

// Each enforce wrapper only picks the table, the leaf types, which leaves may be absent and the
// operand count; the changed-variable argument is not read.
int32_t Not_PB::enforceVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNot, VarLeaf, false, NoLeaf, false, 1>(r);
}
// postExprNode gets the node, the demon, the leaf kinds in record order, their count and a last
// argument, which is 0 for every kind with at most one optional operand.
void Not_PB::postEnforceVar(const ExprNode* n) {
  postExprNode(n, enforceVar, kLeaves<kV>, 1, 0);
}
// The same not constraint, with x a presence literal read through PresLeaf.
int32_t Not_PB::enforcePres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNot, PresLeaf, false, NoLeaf, false, 1>(r);
}
void Not_PB::postEnforcePres(const ExprNode* n) {
  postExprNode(n, enforcePres, kLeaves<kP>, 1, 0);
}
// Differs from Not_PB::enforceVar only in OptA: x may be absent.
int32_t Not_OB::enforceVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNot, VarLeaf, true, NoLeaf, false, 1>(r);
}
void Not_OB::postEnforceVar(const ExprNode* n) {
  postExprNode(n, enforceVar, kLeaves<kV>, 1, 0);
}
// Both operands are present IntVars; a and b follow the record order x1, x2.
int32_t And_PB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, VarLeaf, false, VarLeaf, false, 2>(r);
}
void And_PB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
// The constant is the record's first leaf, so ConstLeaf is LA and the IntVar is LB.
int32_t And_PB_PB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void And_PB_PB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
// A presence literal is the first leaf; it is read with Opt false like any present operand.
int32_t And_PB_PB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, PresLeaf, false, VarLeaf, false, 2>(r);
}
void And_PB_PB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
// Two presence literals, so the record holds only PresLeaf words.
int32_t And_PB_PB::enforcePresPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, PresLeaf, false, PresLeaf, false, 2>(r);
}
void And_PB_PB::postEnforcePresPres(const ExprNode* n) {
  postExprNode(n, enforcePresPres, kLeaves<kP, kP>, 2, 0);
}
// OptB marks the second leaf, x2, as possibly absent; OptA stays false because x1 is present.
int32_t And_PB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, VarLeaf, false, VarLeaf, true, 2>(r);
}
void And_PB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t And_PB_OB::enforceConstVar(VarCallback* r, VarHeader*) {
  // The constant stays first; only the optional IntVar may be absent.
  return boolConstraint<kConnAnd, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void And_PB_OB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t And_PB_OB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, PresLeaf, false, VarLeaf, true, 2>(r);
}
void And_PB_OB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
// Both flags are set: each operand's possibilities may include absence.
int32_t And_OB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnAnd, VarLeaf, true, VarLeaf, true, 2>(r);
}
void And_OB_OB::postEnforceVarVar(const ExprNode* n) {
  // Last argument 1, as in every OB_OB post.
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 1);
}
// Or reuses the And layout with kConnOr; only the table changes.
int32_t Or_PB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Or_PB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Or_PB_PB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Or_PB_PB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Or_PB_PB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Or_PB_PB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Or_PB_PB::enforcePresPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Or_PB_PB::postEnforcePresPres(const ExprNode* n) {
  postExprNode(n, enforcePresPres, kLeaves<kP, kP>, 2, 0);
}
// x2 is optional and read with possibilities<true>.
int32_t Or_PB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Or_PB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Or_PB_OB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Or_PB_OB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Or_PB_OB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Or_PB_OB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Or_OB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnOr, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Or_OB_OB::postEnforceVarVar(const ExprNode* n) {
  // Last argument 1 for the two optional operands.
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 1);
}
// Runs kConnEq over x1 and x2, both present.
int32_t Eq_PB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Eq_PB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Eq_PB_PB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Eq_PB_PB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Eq_PB_PB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Eq_PB_PB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Eq_PB_PB::enforcePresPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Eq_PB_PB::postEnforcePresPres(const ExprNode* n) {
  postExprNode(n, enforcePresPres, kLeaves<kP, kP>, 2, 0);
}
// x2 is optional: its absence is one more possibility in the rule index.
int32_t Eq_PB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Eq_PB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Eq_PB_OB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Eq_PB_OB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Eq_PB_OB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Eq_PB_OB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Eq_OB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnEq, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Eq_OB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 1);
}
// kConnNe has its own rule table; nothing here derives it from kConnEq.
int32_t Ne_PB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Ne_PB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Ne_PB_PB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Ne_PB_PB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Ne_PB_PB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Ne_PB_PB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Ne_PB_PB::enforcePresPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Ne_PB_PB::postEnforcePresPres(const ExprNode* n) {
  postExprNode(n, enforcePresPres, kLeaves<kP, kP>, 2, 0);
}
int32_t Ne_PB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Ne_PB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Ne_PB_OB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Ne_PB_OB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Ne_PB_OB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Ne_PB_OB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Ne_OB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNe, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Ne_OB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 1);
}
// Nand likewise has its own table rather than And's entry negated.
int32_t Nand_PB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Nand_PB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Nand_PB_PB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Nand_PB_PB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Nand_PB_PB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Nand_PB_PB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Nand_PB_PB::enforcePresPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Nand_PB_PB::postEnforcePresPres(const ExprNode* n) {
  postExprNode(n, enforcePresPres, kLeaves<kP, kP>, 2, 0);
}
int32_t Nand_PB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Nand_PB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Nand_PB_OB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Nand_PB_OB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Nand_PB_OB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Nand_PB_OB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Nand_OB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnNand, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Nand_OB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 1);
}
// Record order is x1 then x2, so the plain kConnImplies table reads a as the antecedent.
int32_t Implies_PB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Implies_PB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
// The constant is the first leaf and, for kConnImplies, the antecedent x1.
int32_t Implies_PB_PB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Implies_PB_PB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Implies_PB_PB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Implies_PB_PB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
int32_t Implies_PB_PB::enforcePresPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Implies_PB_PB::postEnforcePresPres(const ExprNode* n) {
  postExprNode(n, enforcePresPres, kLeaves<kP, kP>, 2, 0);
}
// x2 is optional and second, both in the record and in the table.
int32_t Implies_PB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_PB_OB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
int32_t Implies_PB_OB::enforceConstVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_PB_OB::postEnforceConstVar(const ExprNode* n) {
  postExprNode(n, enforceConstVar, kLeaves<kC, kV>, 2, 0);
}
int32_t Implies_PB_OB::enforcePresVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_PB_OB::postEnforcePresVar(const ExprNode* n) {
  postExprNode(n, enforcePresVar, kLeaves<kP, kV>, 2, 0);
}
// The record holds x2 first, so the table is kConnImpliedBy, with the present x2 as a and the
// optional x1 as b.
int32_t Implies_OB_PB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImpliedBy, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_OB_PB::postEnforceVarVar(const ExprNode* n) {
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 0);
}
// Named after x1 (Var) then x2 (Const), but the constant x2 is the first leaf, kC before kV.
int32_t Implies_OB_PB::enforceVarConst(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImpliedBy, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_OB_PB::postEnforceVarConst(const ExprNode* n) {
  postExprNode(n, enforceVarConst, kLeaves<kC, kV>, 2, 0);
}
// x2 is a presence literal and the first leaf; x1 is the optional IntVar, second.
int32_t Implies_OB_PB::enforceVarPres(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImpliedBy, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_OB_PB::postEnforceVarPres(const ExprNode* n) {
  postExprNode(n, enforceVarPres, kLeaves<kP, kV>, 2, 0);
}
// Two optional IntVars keep the order x1, x2, so the plain kConnImplies table applies.
int32_t Implies_OB_OB::enforceVarVar(VarCallback* r, VarHeader*) {
  return boolConstraint<kConnImplies, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Implies_OB_OB::postEnforceVarVar(const ExprNode* n) {
  // Last argument 1, as for every kind with two optional operands.
  postExprNode(n, enforceVarVar, kLeaves<kV, kV>, 2, 1);
}

}  // namespace morvane::worker
