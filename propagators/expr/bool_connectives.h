/*
 * Declares, for each connective and each presence pattern of its operands, a struct of static
 * demons and the post functions that register them for an expression node. P marks a present
 * operand and O an optional one. The method suffix names the leaf kinds of x1 then x2: Var is an
 * IntVar, Const a constant, Pres a presence literal. An optional operand is always an IntVar, so
 * the structs with one have no PresPres form, and those with two have only VarVar. The enforce
 * demons and their posts are defined over boolConstraint in bool_constraints.cpp.
 */
#pragma once
// Boolean connectives over boolean operands (0/1 `IntVar`s, constants 0 or 1, presence literals):
// not, and, or, ==, !=, nand and implies, for every operand shape. Each kind has two families of
// demons:
//  - root demons (propagate...) keep a boolean result r equal to the connective in value and in
//    presence: r and an optional operand are absent together, and an operand is narrowed from r
//    only when its presence makes the expression present;
//  - constraint demons (enforce...) keep the connective true or absent (an absent operand makes it
//    hold), never make an optional operand present, and switch themselves off once entailed.
// Both remove exactly the values without support (bool_sets.h), reading every operand once at
// entry and narrowing in record order.
//
// Records: root demons hold r, then the operands; constraint demons the operands alone. A constant
// or a presence literal comes before an `IntVar`, a present operand before an optional one, so the
// records of `Implies_OB_PB` hold the consequent before the antecedent. Kinds with two optional
// operands end with the node's unread `presenceLinks` byte. Records are 16 to 24 bytes.
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

// not x, x present or a presence literal
struct Not_PB {
  // Root demon over the record r, x, with x an IntVar; propagatePres takes a presence literal as
  // x.
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePres(VarCallback* record, VarHeader* changed);
  // Runs boolConstraint with kConnNot over the single leaf x, read as never absent; enforcePres is
  // the same over a PresLeaf.
  static int32_t enforceVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePres(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  static void postPropagatePres(const ExprNode* node);
  // Posts enforceVar with kLeaves<kV>, one leaf; postEnforcePres uses kLeaves<kP>.
  static void postEnforceVar(const ExprNode* node);
  static void postEnforcePres(const ExprNode* node);
};

// not x, x optional
struct Not_OB {
  // Record r, then x, an IntVar that may be absent; there is no presence-literal form.
  static int32_t propagateVar(VarCallback* record, VarHeader* changed);
  // Reads x through possibilities<true>: an absent x offers only absence, an optional x offers its
  // values plus absence, and the kConnNot entry for that set decides.
  static int32_t enforceVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVar(const ExprNode* node);
  // Posts enforceVar with kLeaves<kV> and last argument 0, like Not_PB; only the demon differs.
  static void postEnforceVar(const ExprNode* node);
};

// x1 and x2, both present
struct And_PB_PB {
  // Record r, x1, x2, every leaf an IntVar.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Record r, the constant, then the IntVar.
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Both operands are presence literals: record r and the two literals.
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // Runs kConnAnd over two VarLeaf operands, neither optional; the four enforce forms pass the
  // same table and differ only in leaf types.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  // Posts with kLeaves<kV, kV>, two leaves, last argument 0; the Const and Pres posts put kC or kP
  // in the first leaf instead.
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
  static void postEnforcePresPres(const ExprNode* node);
};

// x1 and x2, x2 optional
struct And_PB_OB {
  // Record r, x1, then x2 last, because an optional operand follows a present one.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Same kConnAnd table as And_PB_PB, but the second leaf is read as optional, so its absence
  // enters the rule index.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
};

// x1 and x2, both optional
struct And_OB_OB {
  // Record r, x1, x2, then the presenceLinks byte, which the demon does not read.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Both leaves are read as optional. Its post passes 1 as postExprNode's last argument, where the
  // kinds with at most one optional operand pass 0.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
};

// x1 or x2, both present
struct Or_PB_PB {
  // Root demon r == x1 or x2, record r then the operands, in the same four shapes as And_PB_PB.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // Runs kConnOr over two present IntVars; which values survive comes from the table entry, not
  // from code here.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
  static void postEnforcePresPres(const ExprNode* node);
};

// x1 or x2, x2 optional
struct Or_PB_OB {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Runs kConnOr with x2 read as optional, in the same layout as And_PB_OB.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
};

// x1 or x2, both optional
struct Or_OB_OB {
  // Record r, x1, x2 and the presenceLinks byte.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Runs kConnOr with both leaves optional; posted with last argument 1.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
};

// x1 == x2, both present
struct Eq_PB_PB {
  // Root demon r == (x1 == x2) over r, x1, x2.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // Runs kConnEq over two present IntVars; ConstVar, PresVar and PresPres reuse the table with
  // other leaf types.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
  static void postEnforcePresPres(const ExprNode* node);
};

// x1 == x2, x2 optional
struct Eq_PB_OB {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Runs kConnEq with the second leaf optional; the first leaf is VarLeaf, ConstLeaf or PresLeaf
  // depending on the method.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
};

// x1 == x2, both optional
struct Eq_OB_OB {
  // Record r, x1, x2 and the presenceLinks byte.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Runs kConnEq with both leaves optional; last post argument 1.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
};

// x1 != x2, both present
struct Ne_PB_PB {
  // Root demon r == (x1 != x2) over r, x1, x2.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // Runs kConnNe over two present leaves, in the four shapes of Eq_PB_PB.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
  static void postEnforcePresPres(const ExprNode* node);
};

// x1 != x2, x2 optional
struct Ne_PB_OB {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Runs kConnNe with x2 optional.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
};

// x1 != x2, both optional
struct Ne_OB_OB {
  // Record r, x1, x2 and the presenceLinks byte.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Runs kConnNe with both leaves optional.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
};

// not (x1 and x2), both present
struct Nand_PB_PB {
  // Root demon r == not (x1 and x2) over r, x1, x2.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // Runs kConnNand over two present leaves; the table is its own, not the And table negated in
  // code.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
  static void postEnforcePresPres(const ExprNode* node);
};

// not (x1 and x2), x2 optional
struct Nand_PB_OB {
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Runs kConnNand with x2 optional.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
};

// not (x1 and x2), both optional
struct Nand_OB_OB {
  // Record r, x1, x2 and the presenceLinks byte.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Runs kConnNand with both leaves optional; last post argument 1.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
};

// x1 implies x2, both present
struct Implies_PB_PB {
  // Record r, x1, x2; unlike the symmetric kinds, the record order here is also antecedent then
  // consequent.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresPres(VarCallback* record, VarHeader* changed);
  // Runs kConnImplies with x1 as the first leaf and x2 as the second, both present.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  // The constant is the first leaf, and kConnImplies reads it as the antecedent x1.
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postPropagatePresPres(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
  static void postEnforcePresPres(const ExprNode* node);
};

// x1 implies x2, x2 optional
struct Implies_PB_OB {
  // Record r, x1, then the optional x2, which here is also the consequent.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  static int32_t propagateConstVar(VarCallback* record, VarHeader* changed);
  static int32_t propagatePresVar(VarCallback* record, VarHeader* changed);
  // Runs kConnImplies with x1 present first and x2 optional second.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceConstVar(VarCallback* record, VarHeader* changed);
  static int32_t enforcePresVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateConstVar(const ExprNode* node);
  static void postPropagatePresVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceConstVar(const ExprNode* node);
  static void postEnforcePresVar(const ExprNode* node);
};

// x1 implies x2, x1 optional; records hold x2 first
struct Implies_OB_PB {
  // Record r, x2, then x1: x1 is optional, so it comes after the present consequent.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Var names x1, the optional IntVar, and Const names x2; the record still puts the constant
  // first.
  static int32_t propagateVarConst(VarCallback* record, VarHeader* changed);
  static int32_t propagateVarPres(VarCallback* record, VarHeader* changed);
  // With the consequent first, the table is kConnImpliedBy: the first leaf is x2 (present), the
  // second is x1 (optional).
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static int32_t enforceVarConst(VarCallback* record, VarHeader* changed);
  // x2 is a presence literal, read first as a PresLeaf; x1 is the optional IntVar.
  static int32_t enforceVarPres(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postPropagateVarConst(const ExprNode* node);
  static void postPropagateVarPres(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
  static void postEnforceVarConst(const ExprNode* node);
  static void postEnforceVarPres(const ExprNode* node);
};

// x1 implies x2, both optional
struct Implies_OB_OB {
  // Record r, x1, x2, presenceLinks byte. With two optional IntVars, no ordering rule swaps them.
  static int32_t propagateVarVar(VarCallback* record, VarHeader* changed);
  // Plain kConnImplies with both leaves optional; the post passes 1 as the last argument.
  static int32_t enforceVarVar(VarCallback* record, VarHeader* changed);
  static void postPropagateVarVar(const ExprNode* node);
  static void postEnforceVarVar(const ExprNode* node);
};

}  // namespace morvane::worker
