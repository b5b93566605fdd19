// Every boolean-connective and range-test demon, root and constraint, against the brute-force
// oracle: nothing supported is pruned, and fixed assignments are decided exactly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "oracle.h"
#include "propagators/expr/bool_connectives.h"
#include "propagators/expr/range_tests.h"

namespace morvane::worker::oracle {
namespace {

using Args = std::vector<int64_t>;

// Builds every oracle case for the boolean connectives, the range tests and the fused range
// chains, and runs each one through checkOracle under a single parameterized gtest fixture. Each
// case pairs a post function with an operand list and a relation. Cases built with root put the
// rOpt operand first and pass a value function. Cases built with holds pass the same kind of value
// function, which holds wraps into a relation requiring the value 1 unless an optional operand is
// absent. The rangeTest combinator reuses the small arithmetic functions: it evaluates them on
// every argument but the last two and checks the result against those two bounds.
Operand rOpt() { return boolVar(true); }

// A constraint holds when one of its optional operands is absent, or when f gives 1.
OracleCase holds(std::string name, ExprPostFn post, std::vector<Operand> ops, ValueFn f,
                 std::vector<uint8_t> bytes = {}) {
  // The relation indexes ops by the same position as values, so the operand list given to holds
  // must line up one-for-one with the values the oracle enumerates. ops is captured by copy and f
  // by move, so the relation owns both after holds returns and can run once per enumerated
  // assignment. Example for Not_OB_Var_enforce with its single optional bool: absent gives true at
  // once, present 0 gives bnot 1 and so true, present 1 gives bnot 0 and so false.
  Relation rel = [ops, f = std::move(f)](const std::vector<Value>& values) {
    // Only values of present or non-optional operands are collected, and the loop stops at the
    // first absent optional one. So args stays index-aligned with ops whenever f is reached.
    Args args;
    for (size_t i = 0; i < values.size(); ++i) {
      // Any single absent optional operand satisfies the constraint, whatever the others hold. For
      // And_PB_OB_VarVar_enforce with the second operand absent, both values of the first operand
      // pass.
      if (ops[i].optional && !values[i].present) return true;
      // Only the v field is passed on, so f sees plain integers and never the presence flags.
      args.push_back(values[i].v);
    }
    // A nullopt from f counts as a violation, so an undefined value can never satisfy a
    // constraint.
    std::optional<int64_t> y = f(args);
    // Only exactly 1 is accepted. A function that returned 2 for a true result would be reported
    // as violating the constraint.
    return y && *y == 1;
  };
  // The five fields are moved into the case in the order name, post function, operands, bytes and
  // relation. Keep this order in step with how OracleCase is brace-initialized here.
  return {std::move(name), post, std::move(ops), std::move(bytes), std::move(rel)};
}

// The same value functions serve root lists, which start with rOpt, and holds lists, which do not.
// So a[0] is always the first operand after any result operand. The logical negation turns any
// nonzero input into 0 and 0 into 1.
std::optional<int64_t> bnot(const Args& a) { return !a[0]; }
// The bool result of && widens to 0 or 1 in int64_t, so every connective below yields only those
// two values.
std::optional<int64_t> band(const Args& a) { return a[0] && a[1]; }
// Gives 0 only when both inputs are 0.
std::optional<int64_t> bor(const Args& a) { return a[0] || a[1]; }
// Compares raw values, so equal nonzero values such as 2 and 2 give 1. Inputs other than 0 and 1
// would be compared as they stand and not as truth values.
std::optional<int64_t> beq(const Args& a) { return a[0] == a[1]; }
// Gives 1 exactly where beq gives 0.
std::optional<int64_t> bne(const Args& a) { return a[0] != a[1]; }
// Gives 0 only for the input pair (1, 1).
std::optional<int64_t> bnand(const Args& a) { return !(a[0] && a[1]); }
// Gives 0 only when a[0] is 1 and a[1] is 0. This is the plain implication with the antecedent
// first.
std::optional<int64_t> bimplies(const Args& a) { return !a[0] || a[1]; }
// Records of an implication with an optional antecedent hold the consequent first.
std::optional<int64_t> bimpliedBy(const Args& a) { return !a[1] || a[0]; }

// Value-form cases put rOpt first, followed by the connective's operands. Names follow the shape
// Op_X_Y_Form, where X and Y are the operand kinds of the function family. ConstVar cases are
// repeated with constant 0 and constant 1. Suffix _i uses presInt() and _t uses presItv(). Mixed
// PresPres cases appear in both orders. Only the OB_OB cases pass the bytes argument {0}.
// Implies_OB_PB is checked with bimpliedBy because its operands are listed consequent first, and
// Implies_OB_OB keeps bimplies.
std::vector<OracleCase> boolCases() {
  // A repeated name would break instantiation, because gtest rejects duplicate parameter names
  // within one suite.
  return {
      root("Not_PB_Var", Not_PB::postPropagateVar, {rOpt(), boolVar()}, bnot),
      root("Not_PB_Pres_i", Not_PB::postPropagatePres, {rOpt(), presInt()}, bnot),
      root("Not_PB_Pres_t", Not_PB::postPropagatePres, {rOpt(), presItv()}, bnot),
      root("Not_OB_Var", Not_OB::postPropagateVar, {rOpt(), boolVar(true)}, bnot),
      root("And_PB_PB_VarVar", And_PB_PB::postPropagateVarVar, {rOpt(), boolVar(), boolVar()},
           band),
      root("And_PB_PB_ConstVar_0", And_PB_PB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar()}, band),
      root("And_PB_PB_ConstVar_1", And_PB_PB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar()}, band),
      root("And_PB_PB_PresVar_i", And_PB_PB::postPropagatePresVar, {rOpt(), presInt(), boolVar()},
           band),
      root("And_PB_PB_PresVar_t", And_PB_PB::postPropagatePresVar, {rOpt(), presItv(), boolVar()},
           band),
      root("And_PB_PB_PresPres_it", And_PB_PB::postPropagatePresPres,
           {rOpt(), presInt(), presItv()}, band),
      root("And_PB_PB_PresPres_ti", And_PB_PB::postPropagatePresPres,
           {rOpt(), presItv(), presInt()}, band),
      root("And_PB_PB_PresPres_ii", And_PB_PB::postPropagatePresPres,
           {rOpt(), presInt(), presInt()}, band),
      root("And_PB_OB_VarVar", And_PB_OB::postPropagateVarVar, {rOpt(), boolVar(), boolVar(true)},
           band),
      root("And_PB_OB_ConstVar_0", And_PB_OB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar(true)}, band),
      root("And_PB_OB_ConstVar_1", And_PB_OB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar(true)}, band),
      root("And_PB_OB_PresVar_i", And_PB_OB::postPropagatePresVar,
           {rOpt(), presInt(), boolVar(true)}, band),
      root("And_PB_OB_PresVar_t", And_PB_OB::postPropagatePresVar,
           {rOpt(), presItv(), boolVar(true)}, band),
      root("And_OB_OB_VarVar", And_OB_OB::postPropagateVarVar,
           {rOpt(), boolVar(true), boolVar(true)}, band, {0}),
      root("Or_PB_PB_VarVar", Or_PB_PB::postPropagateVarVar, {rOpt(), boolVar(), boolVar()}, bor),
      root("Or_PB_PB_ConstVar_0", Or_PB_PB::postPropagateConstVar, {rOpt(), constant(0), boolVar()},
           bor),
      root("Or_PB_PB_ConstVar_1", Or_PB_PB::postPropagateConstVar, {rOpt(), constant(1), boolVar()},
           bor),
      root("Or_PB_PB_PresVar_i", Or_PB_PB::postPropagatePresVar, {rOpt(), presInt(), boolVar()},
           bor),
      root("Or_PB_PB_PresVar_t", Or_PB_PB::postPropagatePresVar, {rOpt(), presItv(), boolVar()},
           bor),
      root("Or_PB_PB_PresPres_it", Or_PB_PB::postPropagatePresPres, {rOpt(), presInt(), presItv()},
           bor),
      root("Or_PB_PB_PresPres_ti", Or_PB_PB::postPropagatePresPres, {rOpt(), presItv(), presInt()},
           bor),
      root("Or_PB_PB_PresPres_ii", Or_PB_PB::postPropagatePresPres, {rOpt(), presInt(), presInt()},
           bor),
      root("Or_PB_OB_VarVar", Or_PB_OB::postPropagateVarVar, {rOpt(), boolVar(), boolVar(true)},
           bor),
      root("Or_PB_OB_ConstVar_0", Or_PB_OB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar(true)}, bor),
      root("Or_PB_OB_ConstVar_1", Or_PB_OB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar(true)}, bor),
      root("Or_PB_OB_PresVar_i", Or_PB_OB::postPropagatePresVar, {rOpt(), presInt(), boolVar(true)},
           bor),
      root("Or_PB_OB_PresVar_t", Or_PB_OB::postPropagatePresVar, {rOpt(), presItv(), boolVar(true)},
           bor),
      root("Or_OB_OB_VarVar", Or_OB_OB::postPropagateVarVar, {rOpt(), boolVar(true), boolVar(true)},
           bor, {0}),
      root("Eq_PB_PB_VarVar", Eq_PB_PB::postPropagateVarVar, {rOpt(), boolVar(), boolVar()}, beq),
      root("Eq_PB_PB_ConstVar_0", Eq_PB_PB::postPropagateConstVar, {rOpt(), constant(0), boolVar()},
           beq),
      root("Eq_PB_PB_ConstVar_1", Eq_PB_PB::postPropagateConstVar, {rOpt(), constant(1), boolVar()},
           beq),
      root("Eq_PB_PB_PresVar_i", Eq_PB_PB::postPropagatePresVar, {rOpt(), presInt(), boolVar()},
           beq),
      root("Eq_PB_PB_PresVar_t", Eq_PB_PB::postPropagatePresVar, {rOpt(), presItv(), boolVar()},
           beq),
      root("Eq_PB_PB_PresPres_it", Eq_PB_PB::postPropagatePresPres, {rOpt(), presInt(), presItv()},
           beq),
      root("Eq_PB_PB_PresPres_ti", Eq_PB_PB::postPropagatePresPres, {rOpt(), presItv(), presInt()},
           beq),
      root("Eq_PB_PB_PresPres_ii", Eq_PB_PB::postPropagatePresPres, {rOpt(), presInt(), presInt()},
           beq),
      root("Eq_PB_OB_VarVar", Eq_PB_OB::postPropagateVarVar, {rOpt(), boolVar(), boolVar(true)},
           beq),
      root("Eq_PB_OB_ConstVar_0", Eq_PB_OB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar(true)}, beq),
      root("Eq_PB_OB_ConstVar_1", Eq_PB_OB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar(true)}, beq),
      root("Eq_PB_OB_PresVar_i", Eq_PB_OB::postPropagatePresVar, {rOpt(), presInt(), boolVar(true)},
           beq),
      root("Eq_PB_OB_PresVar_t", Eq_PB_OB::postPropagatePresVar, {rOpt(), presItv(), boolVar(true)},
           beq),
      root("Eq_OB_OB_VarVar", Eq_OB_OB::postPropagateVarVar, {rOpt(), boolVar(true), boolVar(true)},
           beq, {0}),
      root("Ne_PB_PB_VarVar", Ne_PB_PB::postPropagateVarVar, {rOpt(), boolVar(), boolVar()}, bne),
      root("Ne_PB_PB_ConstVar_0", Ne_PB_PB::postPropagateConstVar, {rOpt(), constant(0), boolVar()},
           bne),
      root("Ne_PB_PB_ConstVar_1", Ne_PB_PB::postPropagateConstVar, {rOpt(), constant(1), boolVar()},
           bne),
      root("Ne_PB_PB_PresVar_i", Ne_PB_PB::postPropagatePresVar, {rOpt(), presInt(), boolVar()},
           bne),
      root("Ne_PB_PB_PresVar_t", Ne_PB_PB::postPropagatePresVar, {rOpt(), presItv(), boolVar()},
           bne),
      root("Ne_PB_PB_PresPres_it", Ne_PB_PB::postPropagatePresPres, {rOpt(), presInt(), presItv()},
           bne),
      root("Ne_PB_PB_PresPres_ti", Ne_PB_PB::postPropagatePresPres, {rOpt(), presItv(), presInt()},
           bne),
      root("Ne_PB_PB_PresPres_ii", Ne_PB_PB::postPropagatePresPres, {rOpt(), presInt(), presInt()},
           bne),
      root("Ne_PB_OB_VarVar", Ne_PB_OB::postPropagateVarVar, {rOpt(), boolVar(), boolVar(true)},
           bne),
      root("Ne_PB_OB_ConstVar_0", Ne_PB_OB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar(true)}, bne),
      root("Ne_PB_OB_ConstVar_1", Ne_PB_OB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar(true)}, bne),
      root("Ne_PB_OB_PresVar_i", Ne_PB_OB::postPropagatePresVar, {rOpt(), presInt(), boolVar(true)},
           bne),
      root("Ne_PB_OB_PresVar_t", Ne_PB_OB::postPropagatePresVar, {rOpt(), presItv(), boolVar(true)},
           bne),
      root("Ne_OB_OB_VarVar", Ne_OB_OB::postPropagateVarVar, {rOpt(), boolVar(true), boolVar(true)},
           bne, {0}),
      root("Nand_PB_PB_VarVar", Nand_PB_PB::postPropagateVarVar, {rOpt(), boolVar(), boolVar()},
           bnand),
      root("Nand_PB_PB_ConstVar_0", Nand_PB_PB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar()}, bnand),
      root("Nand_PB_PB_ConstVar_1", Nand_PB_PB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar()}, bnand),
      root("Nand_PB_PB_PresVar_i", Nand_PB_PB::postPropagatePresVar, {rOpt(), presInt(), boolVar()},
           bnand),
      root("Nand_PB_PB_PresVar_t", Nand_PB_PB::postPropagatePresVar, {rOpt(), presItv(), boolVar()},
           bnand),
      root("Nand_PB_PB_PresPres_it", Nand_PB_PB::postPropagatePresPres,
           {rOpt(), presInt(), presItv()}, bnand),
      root("Nand_PB_PB_PresPres_ti", Nand_PB_PB::postPropagatePresPres,
           {rOpt(), presItv(), presInt()}, bnand),
      root("Nand_PB_PB_PresPres_ii", Nand_PB_PB::postPropagatePresPres,
           {rOpt(), presInt(), presInt()}, bnand),
      root("Nand_PB_OB_VarVar", Nand_PB_OB::postPropagateVarVar, {rOpt(), boolVar(), boolVar(true)},
           bnand),
      root("Nand_PB_OB_ConstVar_0", Nand_PB_OB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar(true)}, bnand),
      root("Nand_PB_OB_ConstVar_1", Nand_PB_OB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar(true)}, bnand),
      root("Nand_PB_OB_PresVar_i", Nand_PB_OB::postPropagatePresVar,
           {rOpt(), presInt(), boolVar(true)}, bnand),
      root("Nand_PB_OB_PresVar_t", Nand_PB_OB::postPropagatePresVar,
           {rOpt(), presItv(), boolVar(true)}, bnand),
      root("Nand_OB_OB_VarVar", Nand_OB_OB::postPropagateVarVar,
           {rOpt(), boolVar(true), boolVar(true)}, bnand, {0}),
      root("Implies_PB_PB_VarVar", Implies_PB_PB::postPropagateVarVar,
           {rOpt(), boolVar(), boolVar()}, bimplies),
      root("Implies_PB_PB_ConstVar_0", Implies_PB_PB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar()}, bimplies),
      root("Implies_PB_PB_ConstVar_1", Implies_PB_PB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar()}, bimplies),
      root("Implies_PB_PB_PresVar_i", Implies_PB_PB::postPropagatePresVar,
           {rOpt(), presInt(), boolVar()}, bimplies),
      root("Implies_PB_PB_PresVar_t", Implies_PB_PB::postPropagatePresVar,
           {rOpt(), presItv(), boolVar()}, bimplies),
      root("Implies_PB_PB_PresPres_it", Implies_PB_PB::postPropagatePresPres,
           {rOpt(), presInt(), presItv()}, bimplies),
      root("Implies_PB_PB_PresPres_ti", Implies_PB_PB::postPropagatePresPres,
           {rOpt(), presItv(), presInt()}, bimplies),
      root("Implies_PB_PB_PresPres_ii", Implies_PB_PB::postPropagatePresPres,
           {rOpt(), presInt(), presInt()}, bimplies),
      root("Implies_PB_OB_VarVar", Implies_PB_OB::postPropagateVarVar,
           {rOpt(), boolVar(), boolVar(true)}, bimplies),
      root("Implies_PB_OB_ConstVar_0", Implies_PB_OB::postPropagateConstVar,
           {rOpt(), constant(0), boolVar(true)}, bimplies),
      root("Implies_PB_OB_ConstVar_1", Implies_PB_OB::postPropagateConstVar,
           {rOpt(), constant(1), boolVar(true)}, bimplies),
      root("Implies_PB_OB_PresVar_i", Implies_PB_OB::postPropagatePresVar,
           {rOpt(), presInt(), boolVar(true)}, bimplies),
      root("Implies_PB_OB_PresVar_t", Implies_PB_OB::postPropagatePresVar,
           {rOpt(), presItv(), boolVar(true)}, bimplies),
      root("Implies_OB_PB_VarVar", Implies_OB_PB::postPropagateVarVar,
           {rOpt(), boolVar(), boolVar(true)}, bimpliedBy),
      root("Implies_OB_PB_VarConst_0", Implies_OB_PB::postPropagateVarConst,
           {rOpt(), constant(0), boolVar(true)}, bimpliedBy),
      root("Implies_OB_PB_VarConst_1", Implies_OB_PB::postPropagateVarConst,
           {rOpt(), constant(1), boolVar(true)}, bimpliedBy),
      root("Implies_OB_PB_VarPres_i", Implies_OB_PB::postPropagateVarPres,
           {rOpt(), presInt(), boolVar(true)}, bimpliedBy),
      root("Implies_OB_PB_VarPres_t", Implies_OB_PB::postPropagateVarPres,
           {rOpt(), presItv(), boolVar(true)}, bimpliedBy),
      root("Implies_OB_OB_VarVar", Implies_OB_OB::postPropagateVarVar,
           {rOpt(), boolVar(true), boolVar(true)}, bimplies, {0}),
  };
}

// Mirrors the matrix of boolCases for the enforce posts, without the leading rOpt operand, so
// every relation is checked through holds. An assignment is accepted when the connective evaluates
// to 1 or when an operand built with boolVar(true) is absent. For example,
// Implies_PB_PB_ConstVar_1_enforce accepts only the boolVar value 1, since bimplies(1, 0) is 0.
// Implies_OB_PB_VarConst_0_enforce puts constant(0) first, so bimpliedBy gives 1 for both values
// of the optional operand, and its absence is accepted too.
std::vector<OracleCase> boolConstraintCases() {
  // The names carry an _enforce suffix, which keeps them distinct from the value forms if both
  // lists are ever merged into one suite.
  return {
      holds("Not_PB_Var_enforce", Not_PB::postEnforceVar, {boolVar()}, bnot),
      holds("Not_PB_Pres_i_enforce", Not_PB::postEnforcePres, {presInt()}, bnot),
      holds("Not_PB_Pres_t_enforce", Not_PB::postEnforcePres, {presItv()}, bnot),
      holds("Not_OB_Var_enforce", Not_OB::postEnforceVar, {boolVar(true)}, bnot),
      holds("And_PB_PB_VarVar_enforce", And_PB_PB::postEnforceVarVar, {boolVar(), boolVar()}, band),
      holds("And_PB_PB_ConstVar_0_enforce", And_PB_PB::postEnforceConstVar,
            {constant(0), boolVar()}, band),
      holds("And_PB_PB_ConstVar_1_enforce", And_PB_PB::postEnforceConstVar,
            {constant(1), boolVar()}, band),
      holds("And_PB_PB_PresVar_i_enforce", And_PB_PB::postEnforcePresVar, {presInt(), boolVar()},
            band),
      holds("And_PB_PB_PresVar_t_enforce", And_PB_PB::postEnforcePresVar, {presItv(), boolVar()},
            band),
      holds("And_PB_PB_PresPres_it_enforce", And_PB_PB::postEnforcePresPres, {presInt(), presItv()},
            band),
      holds("And_PB_PB_PresPres_ti_enforce", And_PB_PB::postEnforcePresPres, {presItv(), presInt()},
            band),
      holds("And_PB_PB_PresPres_ii_enforce", And_PB_PB::postEnforcePresPres, {presInt(), presInt()},
            band),
      holds("And_PB_OB_VarVar_enforce", And_PB_OB::postEnforceVarVar, {boolVar(), boolVar(true)},
            band),
      holds("And_PB_OB_ConstVar_0_enforce", And_PB_OB::postEnforceConstVar,
            {constant(0), boolVar(true)}, band),
      holds("And_PB_OB_ConstVar_1_enforce", And_PB_OB::postEnforceConstVar,
            {constant(1), boolVar(true)}, band),
      holds("And_PB_OB_PresVar_i_enforce", And_PB_OB::postEnforcePresVar,
            {presInt(), boolVar(true)}, band),
      holds("And_PB_OB_PresVar_t_enforce", And_PB_OB::postEnforcePresVar,
            {presItv(), boolVar(true)}, band),
      holds("And_OB_OB_VarVar_enforce", And_OB_OB::postEnforceVarVar,
            {boolVar(true), boolVar(true)}, band, {0}),
      holds("Or_PB_PB_VarVar_enforce", Or_PB_PB::postEnforceVarVar, {boolVar(), boolVar()}, bor),
      holds("Or_PB_PB_ConstVar_0_enforce", Or_PB_PB::postEnforceConstVar, {constant(0), boolVar()},
            bor),
      holds("Or_PB_PB_ConstVar_1_enforce", Or_PB_PB::postEnforceConstVar, {constant(1), boolVar()},
            bor),
      holds("Or_PB_PB_PresVar_i_enforce", Or_PB_PB::postEnforcePresVar, {presInt(), boolVar()},
            bor),
      holds("Or_PB_PB_PresVar_t_enforce", Or_PB_PB::postEnforcePresVar, {presItv(), boolVar()},
            bor),
      holds("Or_PB_PB_PresPres_it_enforce", Or_PB_PB::postEnforcePresPres, {presInt(), presItv()},
            bor),
      holds("Or_PB_PB_PresPres_ti_enforce", Or_PB_PB::postEnforcePresPres, {presItv(), presInt()},
            bor),
      holds("Or_PB_PB_PresPres_ii_enforce", Or_PB_PB::postEnforcePresPres, {presInt(), presInt()},
            bor),
      holds("Or_PB_OB_VarVar_enforce", Or_PB_OB::postEnforceVarVar, {boolVar(), boolVar(true)},
            bor),
      holds("Or_PB_OB_ConstVar_0_enforce", Or_PB_OB::postEnforceConstVar,
            {constant(0), boolVar(true)}, bor),
      holds("Or_PB_OB_ConstVar_1_enforce", Or_PB_OB::postEnforceConstVar,
            {constant(1), boolVar(true)}, bor),
      holds("Or_PB_OB_PresVar_i_enforce", Or_PB_OB::postEnforcePresVar, {presInt(), boolVar(true)},
            bor),
      holds("Or_PB_OB_PresVar_t_enforce", Or_PB_OB::postEnforcePresVar, {presItv(), boolVar(true)},
            bor),
      holds("Or_OB_OB_VarVar_enforce", Or_OB_OB::postEnforceVarVar, {boolVar(true), boolVar(true)},
            bor, {0}),
      holds("Eq_PB_PB_VarVar_enforce", Eq_PB_PB::postEnforceVarVar, {boolVar(), boolVar()}, beq),
      holds("Eq_PB_PB_ConstVar_0_enforce", Eq_PB_PB::postEnforceConstVar, {constant(0), boolVar()},
            beq),
      holds("Eq_PB_PB_ConstVar_1_enforce", Eq_PB_PB::postEnforceConstVar, {constant(1), boolVar()},
            beq),
      holds("Eq_PB_PB_PresVar_i_enforce", Eq_PB_PB::postEnforcePresVar, {presInt(), boolVar()},
            beq),
      holds("Eq_PB_PB_PresVar_t_enforce", Eq_PB_PB::postEnforcePresVar, {presItv(), boolVar()},
            beq),
      holds("Eq_PB_PB_PresPres_it_enforce", Eq_PB_PB::postEnforcePresPres, {presInt(), presItv()},
            beq),
      holds("Eq_PB_PB_PresPres_ti_enforce", Eq_PB_PB::postEnforcePresPres, {presItv(), presInt()},
            beq),
      holds("Eq_PB_PB_PresPres_ii_enforce", Eq_PB_PB::postEnforcePresPres, {presInt(), presInt()},
            beq),
      holds("Eq_PB_OB_VarVar_enforce", Eq_PB_OB::postEnforceVarVar, {boolVar(), boolVar(true)},
            beq),
      holds("Eq_PB_OB_ConstVar_0_enforce", Eq_PB_OB::postEnforceConstVar,
            {constant(0), boolVar(true)}, beq),
      holds("Eq_PB_OB_ConstVar_1_enforce", Eq_PB_OB::postEnforceConstVar,
            {constant(1), boolVar(true)}, beq),
      holds("Eq_PB_OB_PresVar_i_enforce", Eq_PB_OB::postEnforcePresVar, {presInt(), boolVar(true)},
            beq),
      holds("Eq_PB_OB_PresVar_t_enforce", Eq_PB_OB::postEnforcePresVar, {presItv(), boolVar(true)},
            beq),
      holds("Eq_OB_OB_VarVar_enforce", Eq_OB_OB::postEnforceVarVar, {boolVar(true), boolVar(true)},
            beq, {0}),
      holds("Ne_PB_PB_VarVar_enforce", Ne_PB_PB::postEnforceVarVar, {boolVar(), boolVar()}, bne),
      holds("Ne_PB_PB_ConstVar_0_enforce", Ne_PB_PB::postEnforceConstVar, {constant(0), boolVar()},
            bne),
      holds("Ne_PB_PB_ConstVar_1_enforce", Ne_PB_PB::postEnforceConstVar, {constant(1), boolVar()},
            bne),
      holds("Ne_PB_PB_PresVar_i_enforce", Ne_PB_PB::postEnforcePresVar, {presInt(), boolVar()},
            bne),
      holds("Ne_PB_PB_PresVar_t_enforce", Ne_PB_PB::postEnforcePresVar, {presItv(), boolVar()},
            bne),
      holds("Ne_PB_PB_PresPres_it_enforce", Ne_PB_PB::postEnforcePresPres, {presInt(), presItv()},
            bne),
      holds("Ne_PB_PB_PresPres_ti_enforce", Ne_PB_PB::postEnforcePresPres, {presItv(), presInt()},
            bne),
      holds("Ne_PB_PB_PresPres_ii_enforce", Ne_PB_PB::postEnforcePresPres, {presInt(), presInt()},
            bne),
      holds("Ne_PB_OB_VarVar_enforce", Ne_PB_OB::postEnforceVarVar, {boolVar(), boolVar(true)},
            bne),
      holds("Ne_PB_OB_ConstVar_0_enforce", Ne_PB_OB::postEnforceConstVar,
            {constant(0), boolVar(true)}, bne),
      holds("Ne_PB_OB_ConstVar_1_enforce", Ne_PB_OB::postEnforceConstVar,
            {constant(1), boolVar(true)}, bne),
      holds("Ne_PB_OB_PresVar_i_enforce", Ne_PB_OB::postEnforcePresVar, {presInt(), boolVar(true)},
            bne),
      holds("Ne_PB_OB_PresVar_t_enforce", Ne_PB_OB::postEnforcePresVar, {presItv(), boolVar(true)},
            bne),
      holds("Ne_OB_OB_VarVar_enforce", Ne_OB_OB::postEnforceVarVar, {boolVar(true), boolVar(true)},
            bne, {0}),
      holds("Nand_PB_PB_VarVar_enforce", Nand_PB_PB::postEnforceVarVar, {boolVar(), boolVar()},
            bnand),
      holds("Nand_PB_PB_ConstVar_0_enforce", Nand_PB_PB::postEnforceConstVar,
            {constant(0), boolVar()}, bnand),
      holds("Nand_PB_PB_ConstVar_1_enforce", Nand_PB_PB::postEnforceConstVar,
            {constant(1), boolVar()}, bnand),
      holds("Nand_PB_PB_PresVar_i_enforce", Nand_PB_PB::postEnforcePresVar, {presInt(), boolVar()},
            bnand),
      holds("Nand_PB_PB_PresVar_t_enforce", Nand_PB_PB::postEnforcePresVar, {presItv(), boolVar()},
            bnand),
      holds("Nand_PB_PB_PresPres_it_enforce", Nand_PB_PB::postEnforcePresPres,
            {presInt(), presItv()}, bnand),
      holds("Nand_PB_PB_PresPres_ti_enforce", Nand_PB_PB::postEnforcePresPres,
            {presItv(), presInt()}, bnand),
      holds("Nand_PB_PB_PresPres_ii_enforce", Nand_PB_PB::postEnforcePresPres,
            {presInt(), presInt()}, bnand),
      holds("Nand_PB_OB_VarVar_enforce", Nand_PB_OB::postEnforceVarVar, {boolVar(), boolVar(true)},
            bnand),
      holds("Nand_PB_OB_ConstVar_0_enforce", Nand_PB_OB::postEnforceConstVar,
            {constant(0), boolVar(true)}, bnand),
      holds("Nand_PB_OB_ConstVar_1_enforce", Nand_PB_OB::postEnforceConstVar,
            {constant(1), boolVar(true)}, bnand),
      holds("Nand_PB_OB_PresVar_i_enforce", Nand_PB_OB::postEnforcePresVar,
            {presInt(), boolVar(true)}, bnand),
      holds("Nand_PB_OB_PresVar_t_enforce", Nand_PB_OB::postEnforcePresVar,
            {presItv(), boolVar(true)}, bnand),
      holds("Nand_OB_OB_VarVar_enforce", Nand_OB_OB::postEnforceVarVar,
            {boolVar(true), boolVar(true)}, bnand, {0}),
      holds("Implies_PB_PB_VarVar_enforce", Implies_PB_PB::postEnforceVarVar,
            {boolVar(), boolVar()}, bimplies),
      holds("Implies_PB_PB_ConstVar_0_enforce", Implies_PB_PB::postEnforceConstVar,
            {constant(0), boolVar()}, bimplies),
      holds("Implies_PB_PB_ConstVar_1_enforce", Implies_PB_PB::postEnforceConstVar,
            {constant(1), boolVar()}, bimplies),
      holds("Implies_PB_PB_PresVar_i_enforce", Implies_PB_PB::postEnforcePresVar,
            {presInt(), boolVar()}, bimplies),
      holds("Implies_PB_PB_PresVar_t_enforce", Implies_PB_PB::postEnforcePresVar,
            {presItv(), boolVar()}, bimplies),
      holds("Implies_PB_PB_PresPres_it_enforce", Implies_PB_PB::postEnforcePresPres,
            {presInt(), presItv()}, bimplies),
      holds("Implies_PB_PB_PresPres_ti_enforce", Implies_PB_PB::postEnforcePresPres,
            {presItv(), presInt()}, bimplies),
      holds("Implies_PB_PB_PresPres_ii_enforce", Implies_PB_PB::postEnforcePresPres,
            {presInt(), presInt()}, bimplies),
      holds("Implies_PB_OB_VarVar_enforce", Implies_PB_OB::postEnforceVarVar,
            {boolVar(), boolVar(true)}, bimplies),
      holds("Implies_PB_OB_ConstVar_0_enforce", Implies_PB_OB::postEnforceConstVar,
            {constant(0), boolVar(true)}, bimplies),
      holds("Implies_PB_OB_ConstVar_1_enforce", Implies_PB_OB::postEnforceConstVar,
            {constant(1), boolVar(true)}, bimplies),
      holds("Implies_PB_OB_PresVar_i_enforce", Implies_PB_OB::postEnforcePresVar,
            {presInt(), boolVar(true)}, bimplies),
      holds("Implies_PB_OB_PresVar_t_enforce", Implies_PB_OB::postEnforcePresVar,
            {presItv(), boolVar(true)}, bimplies),
      holds("Implies_OB_PB_VarVar_enforce", Implies_OB_PB::postEnforceVarVar,
            {boolVar(), boolVar(true)}, bimpliedBy),
      holds("Implies_OB_PB_VarConst_0_enforce", Implies_OB_PB::postEnforceVarConst,
            {constant(0), boolVar(true)}, bimpliedBy),
      holds("Implies_OB_PB_VarConst_1_enforce", Implies_OB_PB::postEnforceVarConst,
            {constant(1), boolVar(true)}, bimpliedBy),
      holds("Implies_OB_PB_VarPres_i_enforce", Implies_OB_PB::postEnforceVarPres,
            {presInt(), boolVar(true)}, bimpliedBy),
      holds("Implies_OB_PB_VarPres_t_enforce", Implies_OB_PB::postEnforceVarPres,
            {presItv(), boolVar(true)}, bimpliedBy),
      holds("Implies_OB_OB_VarVar_enforce", Implies_OB_OB::postEnforceVarVar,
            {boolVar(true), boolVar(true)}, bimplies, {0}),
  };
}

// The test of the last two arguments' range on the value before them; `inside` false negates it.
ValueFn rangeTest(bool inside, ValueFn y) {
  // Captures inside by value and moves y into the closure, so the returned function stays valid
  // after rangeTest's arguments go away.
  return [inside, y = std::move(y)](const Args& a) -> std::optional<int64_t> {
    // The argument list is expected to hold at least two entries, the lower and the upper bound,
    // after whatever the inner function reads.
    const size_t n = a.size();
    // The inner function sees only the leading arguments. For a list {x, y, lo, hi} with plus, it
    // gets {x, y}. For minusDiv it gets the first four entries.
    std::optional<int64_t> v = y(Args(a.begin(), a.end() - 2));
    // An undefined inner value makes the range test undefined too, which holds then treats as a
    // violation.
    if (!v) return std::nullopt;
    // The bounds are inclusive, and the comparison with inside flips the result for NotInRange.
    // Example with lo -1 and hi 1: v = 3 is outside, so inside true gives 0 and inside false gives
    // 1. v = 1 gives 1 and 0 respectively.
    return (a[n - 2] <= *v && *v <= a[n - 1]) == inside;
  };
}
// Identity on the first argument, used when the ranged expression is a single operand.
std::optional<int64_t> leaf(const Args& a) { return a[0]; }
// The sum is taken in int64_t, so two 32-bit-range values cannot wrap here.
std::optional<int64_t> plus(const Args& a) { return a[0] + a[1]; }
// (c1 - x1) + a1 / k1
std::optional<int64_t> minusDiv(const Args& a) { return (a[0] - a[1]) + a[2] / a[3]; }

// Used as the open end of a range. The comparison in rangeTest runs on int64_t, so these extreme
// bounds compare without overflow.
constexpr int32_t kMin32 = INT32_MIN;
constexpr int32_t kMax32 = INT32_MAX;

// Collects the range cases in three groups: single operands against four ranges in both
// polarities, presence literals against 0/1 ranges, and fused arithmetic chains checked only with
// InRange.
std::vector<OracleCase> rangeCases() {
  std::vector<OracleCase> cases;
  // Pairs a name suffix with inclusive bounds. Names are built only from letters, digits and
  // underscores, which gtest requires of parameter names.
  struct Bounds {
    const char* name;
    int32_t lo, hi;
  };
  // The ranges cover a symmetric interval, a single point, and intervals open on one side at the
  // 32-bit limits.
  const Bounds ranges[] = {
      {"m1_1", -1, 1}, {"2_2", 2, 2}, {"openLow_0", kMin32, 0}, {"1_openHigh", 1, kMax32}};
  // Every range and polarity adds five root and five holds cases, which gives 80 cases from this
  // loop.
  for (const Bounds& b : ranges) {
    // The suffix goes last, so for example in false with openLow_0 yields
    // NotInRange_PR_Var_openLow_0.
    const std::string s = std::string("_") + b.name;
    const Operand lo = constant(b.lo);
    const Operand hi = constant(b.hi);
    // The two polarities share operands and value function, and differ only in which post is
    // chosen and in the inside flag.
    for (bool in : {true, false}) {
      const std::string k = in ? "InRange" : "NotInRange";
      // Captures in by reference. That holds only because pr is called within the same iteration
      // that defines it.
      auto pr = [&](ExprPostFn inF, ExprPostFn outF) { return in ? inF : outF; };
      // The PR_Var case tests a plain var() operand against the range.
      cases.push_back(root(k + "_PR_Var" + s,
                           pr(InRange_PR::postPropagateVar, NotInRange_PR::postPropagateVar),
                           {rOpt(), var(), lo, hi}, rangeTest(in, leaf)));
      // Each attribute case picks a different attribute: AttrEnd here, AttrLength in the PR
      // enforce case, and AttrStart or AttrEnd with the true flag in the OR cases. Together they
      // exercise several attribute kinds with the same bounds.
      cases.push_back(root(k + "_PR_Attr" + s,
                           pr(InRange_PR::postPropagateAttr, NotInRange_PR::postPropagateAttr),
                           {rOpt(), attr(AttrEnd), lo, hi}, rangeTest(in, leaf)));
      // Propagation uses presItv(), while the PR enforce case below uses presInt(). This spreads
      // both presence kinds over the two forms.
      cases.push_back(root(k + "_PR_Pres" + s,
                           pr(InRange_PR::postPropagatePres, NotInRange_PR::postPropagatePres),
                           {rOpt(), presItv(), lo, hi}, rangeTest(in, leaf)));
      // The OR cases use optVar() or an attribute with the true flag. In the holds counterparts,
      // an absent operand satisfies the constraint whatever the range.
      cases.push_back(root(k + "_OR_Var" + s,
                           pr(InRange_OR::postPropagateVar, NotInRange_OR::postPropagateVar),
                           {rOpt(), optVar(), lo, hi}, rangeTest(in, leaf)));
      // Attribute operand built with the true flag, paired with the OR post.
      cases.push_back(root(k + "_OR_Attr" + s,
                           pr(InRange_OR::postPropagateAttr, NotInRange_OR::postPropagateAttr),
                           {rOpt(), attr(AttrStart, true), lo, hi}, rangeTest(in, leaf)));
      // The enforce forms drop rOpt, so the operand list is just the tested value and the two
      // bounds.
      cases.push_back(holds(k + "_PR_Var_enforce" + s,
                            pr(InRange_PR::postEnforceVar, NotInRange_PR::postEnforceVar),
                            {var(), lo, hi}, rangeTest(in, leaf)));
      // Same shape as the var enforce case, with an AttrLength attribute as the tested value.
      cases.push_back(holds(k + "_PR_Attr_enforce" + s,
                            pr(InRange_PR::postEnforceAttr, NotInRange_PR::postEnforceAttr),
                            {attr(AttrLength), lo, hi}, rangeTest(in, leaf)));
      // Same shape, with a presInt() literal as the tested value.
      cases.push_back(holds(k + "_PR_Pres_enforce" + s,
                            pr(InRange_PR::postEnforcePres, NotInRange_PR::postEnforcePres),
                            {presInt(), lo, hi}, rangeTest(in, leaf)));
      // With optVar(), holds accepts any assignment where this operand is absent.
      cases.push_back(holds(k + "_OR_Var_enforce" + s,
                            pr(InRange_OR::postEnforceVar, NotInRange_OR::postEnforceVar),
                            {optVar(), lo, hi}, rangeTest(in, leaf)));
      // Same acceptance of absence, through an attribute built with the true flag.
      cases.push_back(holds(k + "_OR_Attr_enforce" + s,
                            pr(InRange_OR::postEnforceAttr, NotInRange_OR::postEnforceAttr),
                            {attr(AttrEnd, true), lo, hi}, rangeTest(in, leaf)));
    }
  }
  // Presence literals against ranges holding 0 only, 1 only, both and neither.
  for (auto [name, lo, hi] :
       {std::tuple{"0_0", 0, 0}, {"1_1", 1, 1}, {"0_1", 0, 1}, {"2_5", 2, 5}}) {
    // Example: with 2_5 neither presence value 0 nor 1 lies in [2, 5]. InRange is then never
    // satisfied by a present literal, and NotInRange always is.
    const std::string s = std::string("_") + name;
    // The value forms here use presInt() and the enforce forms below use presItv(), the reverse of
    // the pairing in the first loop.
    cases.push_back(root("InRange_PR_PresInt" + s, InRange_PR::postPropagatePres,
                         {rOpt(), presInt(), constant(lo), constant(hi)}, rangeTest(true, leaf)));
    // Same operands as the InRange root case, with the inside flag false.
    cases.push_back(root("NotInRange_PR_PresInt" + s, NotInRange_PR::postPropagatePres,
                         {rOpt(), presInt(), constant(lo), constant(hi)}, rangeTest(false, leaf)));
    // Enforce form of the presence test, with presItv() as the literal.
    cases.push_back(holds("InRange_PR_PresItv_enforce" + s, InRange_PR::postEnforcePres,
                          {presItv(), constant(lo), constant(hi)}, rangeTest(true, leaf)));
    // Negated enforce form with the same operands.
    cases.push_back(holds("NotInRange_PR_PresItv_enforce" + s, NotInRange_PR::postEnforcePres,
                          {presItv(), constant(lo), constant(hi)}, rangeTest(false, leaf)));
  }
  // Fused chains.
  const auto in = [](ValueFn f) { return rangeTest(true, std::move(f)); };
  // Each chain is checked against a range holding 0, a single negative point and a positive
  // interval. All the fused cases use InRange only.
  for (auto [name, lo, hi] : {std::tuple{"0_2", 0, 2}, {"m2_m2", -2, -2}, {"3_9", 3, 9}}) {
    // Same suffix scheme as the first loop.
    const std::string s = std::string("_") + name;
    // The bound operands are built once and shared by every chain in this iteration.
    const Operand l = constant(lo);
    const Operand h = constant(hi);
    // The inner function sees {x, y} and the range is on x + y. For example, with 0_2 the pair (1,
    // 1) passes and (2, 1) fails.
    cases.push_back(root("InRange_PR_PlusVarVar" + s, InRange_PR::postPropagatePlusVarVar,
                         {rOpt(), var(), var(), l, h}, in(plus)));
    // Computes (1 - x) + start / 2 with C++ division truncating toward zero. For x = 4 and start =
    // 5 the value is -3 + 2 = -1, which lies inside m2_m2's [-2, -2]? No: it lies outside both 0_2
    // and 3_9, and also outside m2_m2.
    cases.push_back(root("InRange_PR_PlusMinusConstVarDivAttr_k2" + s,
                         InRange_PR::postPropagatePlusMinusConstVarDivAttr,
                         {rOpt(), constant(1), var(), attr(AttrStart), constant(2), l, h},
                         in(minusDiv)));
    // Negative divisor case: (-2 - x) + end / -3. With end = 7 the quotient truncates to -2, so x
    // = 0 gives -4.
    cases.push_back(root("InRange_PR_PlusMinusConstVarDivAttr_km3" + s,
                         InRange_PR::postPropagatePlusMinusConstVarDivAttr,
                         {rOpt(), constant(-2), var(), attr(AttrEnd), constant(-3), l, h},
                         in(minusDiv)));
    // Enforce form of the var-plus-var chain, without rOpt.
    cases.push_back(holds("InRange_PR_enforcePlusVarVar" + s, InRange_PR::postEnforcePlusVarVar,
                          {var(), var(), l, h}, in(plus)));
    // Checks x - y against the range. For example, with m2_m2 only pairs whose difference is
    // exactly -2 pass.
    cases.push_back(holds("InRange_PR_enforceMinusVarVar" + s, InRange_PR::postEnforceMinusVarVar,
                          {var(), var(), l, h},
                          in([](const Args& a) { return std::optional<int64_t>(a[0] - a[1]); })));
    // std::llabs applies to the second operand only. So x = 1 with y = -3 gives 1 - 3 = -2, which
    // satisfies m2_m2.
    cases.push_back(
        holds("InRange_PR_enforceMinusVarAbsVar" + s, InRange_PR::postEnforceMinusVarAbsVar,
              {var(), var(), l, h},
              in([](const Args& a) { return std::optional<int64_t>(a[0] - std::llabs(a[1])); })));
    // Sums the first two operands and subtracts the absolute value of the third.
    cases.push_back(holds(
        "InRange_PR_enforceMinusPlusVarVarAbsVar" + s, InRange_PR::postEnforceMinusPlusVarVarAbsVar,
        {var(), var(), var(), l, h},
        in([](const Args& a) { return std::optional<int64_t>(a[0] + a[1] - std::llabs(a[2])); })));
    // The product a[1] * a[2] is taken in int64_t. This case passes {0} as its bytes argument.
    cases.push_back(
        holds("InRange_PR_enforceMinusVarTimesVarVar" + s,
              InRange_PR::postEnforceMinusVarTimesVarVar, {var(), var(), var(), l, h},
              in([](const Args& a) { return std::optional<int64_t>(a[0] - a[1] * a[2]); }), {0}));
    // Same post and relation as the previous case. Here the two factor operands are spelled as raw
    // Operand aggregates instead of var(), and the bytes argument is {1}.
    cases.push_back(
        holds("InRange_PR_enforceMinusVarTimesVarVar_nonNeg" + s,
              InRange_PR::postEnforceMinusVarTimesVarVar,
              {var(), {OperandKind::Var, false, 0, 0, 3}, {OperandKind::Var, false, 0, 0, 3}, l, h},
              in([](const Args& a) { return std::optional<int64_t>(a[0] - a[1] * a[2]); }), {1}));
    // Enforce form of (1 - x) + start / 2, matching the propagation case above.
    cases.push_back(holds("InRange_PR_enforcePlusMinusConstVarDivAttr" + s,
                          InRange_PR::postEnforcePlusMinusConstVarDivAttr,
                          {constant(1), var(), attr(AttrStart), constant(2), l, h}, in(minusDiv)));
    // With constant 0 the expression is -x + length / -2. For example, length 5 truncates to -2,
    // so x = 0 gives -2 and satisfies m2_m2.
    cases.push_back(holds("InRange_PR_enforcePlusMinusConstVarDivAttr_km2" + s,
                          InRange_PR::postEnforcePlusMinusConstVarDivAttr,
                          {constant(0), var(), attr(AttrLength), constant(-2), l, h},
                          in(minusDiv)));
    // (c1 - (c2 + a1) / k1) + a2 / k2
    cases.push_back(holds("InRange_PR_enforcePlusMinusConstDivPlusConstAttrDivAttr" + s,
                          InRange_PR::postEnforcePlusMinusConstDivPlusConstAttrDivAttr,
                          {constant(2), constant(-1), attr(AttrStart), constant(2), attr(AttrEnd),
                           constant(-3), l, h},
                          in([](const Args& a) {
                            // Evaluates (2 - (-1 + start) / 2) + end / -3 with truncating
                            // division. For start = 5 and end = 4 this is (2 - 2) + (-1) = -1.
                            // Each divisor constant in this group is non-zero.
                            return std::optional<int64_t>((a[0] - (a[1] + a[2]) / a[3]) +
                                                          a[4] / a[5]);
                          })));
  }
  // Returned by value into ValuesIn, which copies the cases into the parameter generator.
  return cases;
}

// A single fixture serves all three instantiations, and each OracleCase is its parameter.
class BoolExprOracleTest : public ::testing::TestWithParam<OracleCase> {};

// The whole check happens in checkOracle with the case's post, operands, bytes and relation. The
// test body adds nothing per case.
TEST_P(BoolExprOracleTest, KeepsSupportsAndDecidesFixedAssignments) { checkOracle(GetParam()); }

// Uses the case name as the gtest parameter name. Names must therefore be unique within a suite
// and made only of letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; }

// Tests appear as BoolValues/BoolExprOracleTest.KeepsSupportsAndDecidesFixedAssignments/<case
// name>.
INSTANTIATE_TEST_SUITE_P(BoolValues, BoolExprOracleTest, ::testing::ValuesIn(boolCases()),
                         caseName);
// The BoolConstraints prefix keeps these names apart from the value forms, although each list
// already uses distinct names.
INSTANTIATE_TEST_SUITE_P(BoolConstraints, BoolExprOracleTest,
                         ::testing::ValuesIn(boolConstraintCases()), caseName);
// The range cases run under their own prefix, so the whole range group can be filtered separately.
INSTANTIATE_TEST_SUITE_P(RangeTests, BoolExprOracleTest, ::testing::ValuesIn(rangeCases()),
                         caseName);

}  // namespace
}  // namespace morvane::worker::oracle
