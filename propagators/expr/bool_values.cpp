/*
 * Defines the root demons of the boolean connectives. Each demon keeps a result variable r equal
 * to a ∘ b (or to not a) over the record's operand leaves, and each post function registers that
 * demon for one record layout. Every demon is one instantiation of boolRoot, which reads r and the
 * operand leaves once, looks up the precomputed root rule for its truth table, and writes the
 * narrowed ranges back. The template's presence flags pick one of three shapes, and the leaf
 * classes (VarLeaf, ConstLeaf, PresLeaf, NoLeaf) fix how an operand word is read and narrowed.
 * Demons return 0 on success and 1 on failure, and stop at the first narrowing that fails.
 */
#include "propagators/expr/bool_connectives.h"
#include "propagators/expr/bool_sets.h"

namespace morvane::worker {

namespace {

// Narrows a leaf to a non-empty value set.
template <class L>
bool narrowToSet(uint32_t word, unsigned set, unsigned status) {
  // Callers only pass non-empty sets. A value of r survives in rp only through some pair of entry
  // values, and that pair also marks its a in ka and its b in kb, so ka and kb are empty only when
  // rp is. For the set {1} (2) this narrows to [1, 1]; for {0, 1} (3) it narrows to [0, 1].
  return L::narrow(word, boolSetMin(set), boolSetMax(set), status);
}

// r == a ∘ b over the record r, a[, b]. Opt tells an operand that may be absent (always an `IntVar`
// leaf); N is the number of operands. The three shapes differ only in presence: all present, one
// optional operand, two optional operands.
template <unsigned Table, class LA, bool OptA, class LB, bool OptB, unsigned N>
int32_t boolRoot(VarCallback* record) {
  // The entry state of r, a and b is read once here, so the rule works from the values as they
  // were on entry and does not see its own narrowings.
  const ExprCallback* rec = asExpr(record);
  IntVar* r = resultVar(rec);
  const uint32_t wa = rec->words[1];
  // For a negation wb stays 0. NoLeaf ignores the word and always reads a present 0, whose value
  // set {0} selects the "not a" column of the table.
  uint32_t wb = 0;
  if constexpr (N == 2) wb = rec->words[2];
  const LeafState a = LA::read(wa);
  const LeafState b = LB::read(wb);
  const unsigned sr = r->header.presence();
  // solve indexes the 64-entry table with r's value set in bits 0–1, a's in bits 2–3 and b's in
  // bits 4–5. For and, with r in [1, 1] (set 2) and a, b both in [0, 1] (set 3), the index is 2 |
  // 3 << 2 | 3 << 4 = 62. The entry is 2 | 2 << 2 | 2 << 4 = 42: r keeps {1} and both operands
  // narrow to {1}.
  auto solve = [&] {
    return unsigned(RootRuleTable<Table>::rule[boolSetOf(r->min, r->max) | valueSet(a) << 2 |
                                               valueSet(b) << 4]);
  };
  // All operands are present, so the expression is present too: r may not be absent, and r, a and
  // b are narrowed in that order to rp, ka and kb.
  if constexpr (!OptA && !OptB) {
    // r absent with every operand present cannot hold.
    if (sr == Absent) return 1;
    const unsigned k = solve();
    const unsigned rp = k & 3;
    // rp is empty when no value left in r is produced by any pair of entry values. An absent
    // operand has value set 0, which also empties rp.
    if (rp == 0) return 1;
    if (!r->setRange(boolSetMin(rp), boolSetMax(rp), Present)) return 1;
    if (!narrowToSet<LA>(wa, k >> 2 & 3, Present)) return 1;
    return narrowToSet<LB>(wb, k >> 4 & 3, Present) ? 0 : 1;
  } else if constexpr (OptA != OptB) {
    // The optional operand o is narrowed whenever r may be present; the present one only once r
    // is, since it alone does not make the expression present.
    const unsigned so = OptA ? a.status : b.status;
    // r must share the optional operand's presence, so the two statuses are merged. The merged
    // value 3 fails the demon at once, and when the merge is Absent no values are computed.
    const unsigned u = so | sr;
    if (u == 3) return 1;
    if (u != Absent) {
      const unsigned k = solve();
      const unsigned rp = k & 3;
      if (rp != 0) {
        // r is given the merged status u along with its range, so its presence is tied to the
        // optional operand's in the same call.
        if (!r->setRange(boolSetMin(rp), boolSetMax(rp), u)) return 1;
        if (OptA || u == Present) {
          if (!narrowToSet<LA>(wa, k >> 2 & 3, OptA ? u : unsigned(Present))) return 1;
        }
        if (OptB || u == Present) {
          if (!narrowToSet<LB>(wb, k >> 4 & 3, OptB ? u : unsigned(Present))) return 1;
        }
        return 0;
      }
      // No value of r fits. A decided-present expression fails, while an undecided one can only be
      // absent, so it falls through to make r and the optional operand absent.
      if (u == Present) return 1;
    }
    // Reached when the merge is Absent, or when no value of r fits an expression not yet present.
    if (!r->setAbsent()) return 1;
    // The optional operand is already absent, so only r needed changing.
    if (so == Absent) return 0;
    // Otherwise the optional operand is made absent through its own leaf class, keeping its
    // presence equal to r's.
    return (OptA ? LA::makeAbsent(wa) : LB::makeAbsent(wb)) ? 0 : 1;
  } else {
    // Both operands are optional. bothStatus turns the two operand statuses into one, which is
    // merged with r's presence as in the single-optional shape; a result of 3 fails at once.
    const unsigned u = bothStatus(a.status, b.status) | sr;
    if (u == 3) return 1;
    if (u != Absent) {
      const unsigned k = solve();
      const unsigned rp = k & 3;
      if (rp != 0) {
        if (!r->setRange(boolSetMin(rp), boolSetMax(rp), u)) return 1;
        // Once u is Present the expression is present, so both operands are narrowed as present,
        // as in the all-present shape.
        if (u == Present) {
          if (!narrowToSet<LA>(wa, k >> 2 & 3, Present)) return 1;
          return narrowToSet<LB>(wb, k >> 4 & 3, Present) ? 0 : 1;
        }
        // Each operand follows r only when its partner is present: then its own presence makes
        // the expression present.
        if (b.status == Present && !narrowToSet<LA>(wa, k >> 2 & 3, a.status)) return 1;
        if (a.status == Present && !narrowToSet<LB>(wb, k >> 4 & 3, b.status)) return 1;
        return 0;
      }
      // As in the single-optional shape, a fitting value is required only of a present expression;
      // an undecided one without one is made absent.
      if (u == Present) return 1;
    }
    if (!r->setAbsent()) return 1;
    // With r absent, absentPartner receives both operand words and statuses, and its result
    // decides success.
    return absentPartner<LA, LB>(wa, a.status, wb, b.status) ? 0 : 1;
  }
}

}  // namespace

// Negation over a variable operand. NoLeaf fills the second operand, so N is 1 and only words[1]
// is read.
int32_t Not_PB::propagateVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNot, VarLeaf, false, NoLeaf, false, 1>(r);
}
// The record has two words, r and the negated operand, matching the two leaf kinds listed.
void Not_PB::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV>, 2, 0); }
// Same negation, but the operand is read as a PresLeaf and posted with the kP leaf kind.
int32_t Not_PB::propagatePres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNot, PresLeaf, false, NoLeaf, false, 1>(r);
}
void Not_PB::postPropagatePres(const ExprNode* n) {
  postExprNode(n, propagatePres, kLeaves<kR, kP>, 2, 0);
}
// Negation of an optional operand. OptA with a present NoLeaf selects the single-optional shape,
// so r follows the operand's presence.
int32_t Not_OB::propagateVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNot, VarLeaf, true, NoLeaf, false, 1>(r);
}
void Not_OB::postPropagateVar(const ExprNode* n) { postExprNode(n, propagateVar, kLeaves<kR, kV>, 2, 0); }
// Conjunction with both operands present. The variants below differ only in the leaf class read
// for the first operand (ConstLeaf, PresLeaf) or for both (PresLeaf twice), and each post lists
// the matching leaf kinds after kR.
int32_t And_PB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, VarLeaf, false, VarLeaf, false, 2>(r);
}
void And_PB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t And_PB_PB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void And_PB_PB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t And_PB_PB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, PresLeaf, false, VarLeaf, false, 2>(r);
}
void And_PB_PB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t And_PB_PB::propagatePresPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, PresLeaf, false, PresLeaf, false, 2>(r);
}
void And_PB_PB::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
// Here the second operand is optional, so only the first can be a constant or a presence leaf;
// OptB selects the single-optional shape.
int32_t And_PB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, VarLeaf, false, VarLeaf, true, 2>(r);
}
void And_PB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t And_PB_OB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void And_PB_OB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t And_PB_OB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, PresLeaf, false, VarLeaf, true, 2>(r);
}
void And_PB_OB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
// Both operands are optional, always as VarLeaf. The posts for two optional operands pass 1 as the
// last argument, where all other posts pass 0.
int32_t And_OB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnAnd, VarLeaf, true, VarLeaf, true, 2>(r);
}
void And_OB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
// Disjunction follows the same set of variants as the conjunction, using the kConnOr table.
int32_t Or_PB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Or_PB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Or_PB_PB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Or_PB_PB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Or_PB_PB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Or_PB_PB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Or_PB_PB::propagatePresPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Or_PB_PB::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
int32_t Or_PB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Or_PB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Or_PB_OB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Or_PB_OB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Or_PB_OB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Or_PB_OB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Or_OB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnOr, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Or_OB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
// Equality: table 1001 accepts only equal pairs when r is 1, so with r in [1, 1] and a fixed at 1,
// b narrows to [1, 1].
int32_t Eq_PB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Eq_PB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Eq_PB_PB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Eq_PB_PB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Eq_PB_PB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Eq_PB_PB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Eq_PB_PB::propagatePresPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Eq_PB_PB::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
int32_t Eq_PB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Eq_PB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Eq_PB_OB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Eq_PB_OB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Eq_PB_OB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Eq_PB_OB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Eq_OB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnEq, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Eq_OB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
// Disequality: with r in [0, 0], table 0110 gives 0 only for equal pairs, so a fixed a narrows b
// to the same value.
int32_t Ne_PB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Ne_PB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Ne_PB_PB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Ne_PB_PB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Ne_PB_PB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Ne_PB_PB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Ne_PB_PB::propagatePresPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Ne_PB_PB::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
int32_t Ne_PB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Ne_PB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Ne_PB_OB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Ne_PB_OB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Ne_PB_OB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Ne_PB_OB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Ne_OB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNe, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Ne_OB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
// Nand: r in [0, 0] is reached only by the pair (1, 1), so both operands narrow to [1, 1].
int32_t Nand_PB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Nand_PB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Nand_PB_PB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Nand_PB_PB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Nand_PB_PB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Nand_PB_PB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Nand_PB_PB::propagatePresPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Nand_PB_PB::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
int32_t Nand_PB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Nand_PB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Nand_PB_OB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Nand_PB_OB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Nand_PB_OB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Nand_PB_OB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Nand_OB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnNand, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Nand_OB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}
// Implication with the antecedent first in the record. r in [0, 0] is reached only by a = 1, b =
// 0, which narrows both operands.
int32_t Implies_PB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, VarLeaf, false, VarLeaf, false, 2>(r);
}
void Implies_PB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Implies_PB_PB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, ConstLeaf, false, VarLeaf, false, 2>(r);
}
void Implies_PB_PB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Implies_PB_PB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, PresLeaf, false, VarLeaf, false, 2>(r);
}
void Implies_PB_PB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
int32_t Implies_PB_PB::propagatePresPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, PresLeaf, false, PresLeaf, false, 2>(r);
}
void Implies_PB_PB::postPropagatePresPres(const ExprNode* n) {
  postExprNode(n, propagatePresPres, kLeaves<kR, kP, kP>, 3, 0);
}
int32_t Implies_PB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_PB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
int32_t Implies_PB_OB::propagateConstVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_PB_OB::postPropagateConstVar(const ExprNode* n) {
  postExprNode(n, propagateConstVar, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Implies_PB_OB::propagatePresVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_PB_OB::postPropagatePresVar(const ExprNode* n) {
  postExprNode(n, propagatePresVar, kLeaves<kR, kP, kV>, 3, 0);
}
// The optional operand is the antecedent, held second in the record with the present consequent
// first. The kConnImpliedBy table (b implies a) is therefore used, and OptB marks the second
// operand.
int32_t Implies_OB_PB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImpliedBy, VarLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_OB_PB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 0);
}
// Here the constant is the consequent, first in the record, so ConstLeaf is LA and kC comes before
// kV in the leaf kinds.
int32_t Implies_OB_PB::propagateVarConst(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImpliedBy, ConstLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_OB_PB::postPropagateVarConst(const ExprNode* n) {
  postExprNode(n, propagateVarConst, kLeaves<kR, kC, kV>, 3, 0);
}
int32_t Implies_OB_PB::propagateVarPres(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImpliedBy, PresLeaf, false, VarLeaf, true, 2>(r);
}
void Implies_OB_PB::postPropagateVarPres(const ExprNode* n) {
  postExprNode(n, propagateVarPres, kLeaves<kR, kP, kV>, 3, 0);
}
// With both operands optional the record keeps the antecedent first, so it is read with the plain
// kConnImplies table.
int32_t Implies_OB_OB::propagateVarVar(VarCallback* r, VarHeader*) {
  return boolRoot<kConnImplies, VarLeaf, true, VarLeaf, true, 2>(r);
}
void Implies_OB_OB::postPropagateVarVar(const ExprNode* n) {
  postExprNode(n, propagateVarVar, kLeaves<kR, kV, kV>, 3, 1);
}

}  // namespace morvane::worker
