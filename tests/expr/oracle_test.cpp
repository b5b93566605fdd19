// Every demon of the leaf, product, absolute-value and quotient families against the brute-force
// oracle: nothing supported is pruned, and fixed assignments are decided exactly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "oracle.h"
#include "propagators/expr/abs.h"
#include "propagators/expr/div.h"
#include "propagators/expr/leaf_demons.h"
#include "propagators/expr/times.h"

namespace morvane::worker::oracle {
namespace {

using Args = std::vector<int64_t>;

// Same field values as the _nonNeg operands of the sums tests, with the optional flag left to the
// caller; the cases named nonNeg or innerNonNeg build their factors from it.
Operand natVar(bool optional = false) { return {OperandKind::Var, optional, 0, 0, 3}; }

// Values come after r in order: product multiplies the first two, and the three-factor cases use
// lambdas instead; in the constant cases a[0] is the constant, so Times_C_PR_ConstVar_m2 with x =
// 3 wants r = -6.
std::optional<int64_t> product(const Args& a) { return a[0] * a[1]; }
// r takes the single operand's value: IntAdaptor_m3 wants r = -3, and for the presence adaptors
// the value is the literal's 0 or 1.
std::optional<int64_t> first(const Args& a) { return a[0]; }
// A zero divisor has no quotient, so such an assignment gives r no value from this function;
// Div_PR_PR_ConstVar_0 has 0 as the dividend instead, where any nonzero divisor gives 0.
std::optional<int64_t> quotient(const Args& a) {
  // Checked before dividing, since integer division by zero is undefined behaviour in C++.
  if (a[1] == 0) return std::nullopt;
  // C++ division truncates toward zero: -7 / 2 is -3 and 7 / -3 is -2, matching quot in the sums
  // tests.
  return a[0] / a[1];
}

// Returns the leaf, product, absolute-value and quotient cases as one list for the suite below.
std::vector<OracleCase> exprCases() {
  // Every root case lists r first as optVar(). The two enforce cases hold only the presence
  // literal and accept just the value 1. TimesZero lambdas give 0 for every assignment, and
  // ConstMax with 2, -1, start s and 0 gives 2 * max(s - 1, 0). Div_OR_PR lists var() then
  // optVar() and calls quotient({a[1], a[0]}), so the optional operand is divided by the present
  // one. Div_PR_C_PlusConstAttr computes (1 + start) / -2 directly, with no zero check, as its
  // divisor is a constant.
  std::vector<OracleCase> cases = {
      // Leaves.
      root("IntAdaptor_2", IntAdaptor::postPropagate, {optVar(), constant(2)}, first),
      root("IntAdaptor_m3", IntAdaptor::postPropagate, {optVar(), constant(-3)}, first),
      root("IntVarAdaptor_OO", IntVarAdaptor::postPropagate, {optVar(), optVar()}, first),
      root("IntVarAdaptor_OP", IntVarAdaptor::postPropagate, {optVar(), var()}, first),
      root("AttrAdaptor_start", IntervalVarAttributeAdaptor::postPropagate, {optVar(), attr(0, true)}, first),
      root("AttrAdaptor_end", IntervalVarAttributeAdaptor::postPropagate, {optVar(), attr(1, true)}, first),
      root("AttrAdaptor_length", IntervalVarAttributeAdaptor::postPropagate, {optVar(), attr(2, true)}, first),
      root("PresenceAdaptor_int", PresenceAdaptor::postPropagate, {optVar(), presInt()}, first),
      root("PresenceAdaptor_itv", PresenceAdaptor::postPropagate, {optVar(), presItv()}, first),
      {"PresenceAdaptor_enforce_int", PresenceAdaptor::postEnforce, {presInt()}, {},
       [](const std::vector<Value>& v) { return v[0].v == 1; }},
      {"PresenceAdaptor_enforce_itv", PresenceAdaptor::postEnforce, {presItv()}, {},
       [](const std::vector<Value>& v) { return v[0].v == 1; }},
      // Products of two or three variables.
      root("Times_PR_PR_VarVar", Times_PR_PR::postPropagateVarVar, {optVar(), var(), var()}, product, {0}),
      root("Times_PR_PR_VarVar_nonNeg", Times_PR_PR::postPropagateVarVar, {optVar(), natVar(), natVar()},
           product, {1}),
      root("Times_PR_PR_TimesVarVarVar", Times_PR_PR::postPropagateTimesVarVarVar,
           {optVar(), var(), var(), var()}, [](const Args& a) { return a[0] * a[1] * a[2]; }, {0, 0}),
      root("Times_PR_PR_TimesVarVarVar_nonNeg", Times_PR_PR::postPropagateTimesVarVarVar,
           {optVar(), natVar(), natVar(), natVar()}, [](const Args& a) { return a[0] * a[1] * a[2]; },
           {1, 1}),
      root("Times_PR_PR_TimesVarVarVar_innerNonNeg", Times_PR_PR::postPropagateTimesVarVarVar,
           {optVar(), natVar(), natVar(), var()}, [](const Args& a) { return a[0] * a[1] * a[2]; },
           {0, 1}),
      root("Times_PR_OR_VarVar", Times_PR_OR::postPropagateVarVar, {optVar(), var(), optVar()}, product, {0}),
      root("Times_PR_OR_VarVar_nonNeg", Times_PR_OR::postPropagateVarVar, {optVar(), natVar(), natVar(true)},
           product, {1}),
      root("Times_OR_OR_VarVar", Times_OR_OR::postPropagateVarVar, {optVar(), optVar(), optVar()}, product,
           {0, 0}),
      root("Times_OR_OR_VarVar_nonNeg", Times_OR_OR::postPropagateVarVar,
           {optVar(), natVar(true), natVar(true)}, product, {0, 1}),
      // Products with a constant.
      root("Times_C_PR_ConstVar_3", Times_C_PR::postPropagateConstVar, {optVar(), constant(3), var()}, product),
      root("Times_C_PR_ConstVar_m2", Times_C_PR::postPropagateConstVar, {optVar(), constant(-2), var()}, product),
      root("Times_C_PR_ConstAttr_2", Times_C_PR::postPropagateConstAttr, {optVar(), constant(2), attr(0)}, product),
      root("Times_C_PR_ConstAttr_m1_end", Times_C_PR::postPropagateConstAttr, {optVar(), constant(-1), attr(1)},
           product),
      root("Times_C_PR_ConstPres_m3", Times_C_PR::postPropagateConstPres, {optVar(), constant(-3), presInt()},
           product),
      root("Times_C_PR_ConstPres_2", Times_C_PR::postPropagateConstPres, {optVar(), constant(2), presItv()},
           product),
      root("Times_C_OR_ConstVar_m2", Times_C_OR::postPropagateConstVar, {optVar(), constant(-2), optVar()}, product),
      root("Times_C_OR_ConstVar_3", Times_C_OR::postPropagateConstVar, {optVar(), constant(3), optVar()}, product),
      root("Times_C_OR_ConstAttr_3", Times_C_OR::postPropagateConstAttr, {optVar(), constant(3), attr(1, true)},
           product),
      root("Times_C_PR_ConstAbsVar_2", Times_C_PR::postPropagateConstAbsVar, {optVar(), constant(2), var()},
           [](const Args& a) { return a[0] * std::llabs(a[1]); }),
      root("Times_C_PR_ConstAbsVar_m1", Times_C_PR::postPropagateConstAbsVar, {optVar(), constant(-1), var()},
           [](const Args& a) { return a[0] * std::llabs(a[1]); }),
      root("Times_C_PR_ConstMax_2_m1_0", Times_C_PR::postPropagateConstMaxPlusConstAttrConst,
           {optVar(), constant(2), constant(-1), attr(0), constant(0)},
           [](const Args& a) { return a[0] * std::max(a[1] + a[2], a[3]); }),
      root("Times_C_PR_ConstMax_m1_1_m2", Times_C_PR::postPropagateConstMaxPlusConstAttrConst,
           {optVar(), constant(-1), constant(1), attr(1), constant(-2)},
           [](const Args& a) { return a[0] * std::max(a[1] + a[2], a[3]); }),
      root("TimesZero_OR_Var", TimesZero_OR::postPropagateVar, {optVar(), optVar()},
           [](const Args&) { return int64_t(0); }),
      root("TimesZero_OR_Attr", TimesZero_OR::postPropagateAttr, {optVar(), attr(0, true)},
           [](const Args&) { return int64_t(0); }),
      // Boolean products.
      root("Times_PB_PR_VarVar", Times_PB_PR::postPropagateVarVar, {optVar(), boolVar(), var()}, product),
      root("Times_PB_PR_PresVar", Times_PB_PR::postPropagatePresVar, {optVar(), presInt(), var()}, product),
      root("Times_PB_OR_VarVar", Times_PB_OR::postPropagateVarVar, {optVar(), boolVar(), optVar()}, product),
      root("Times_PB_OR_PresVar", Times_PB_OR::postPropagatePresVar, {optVar(), presItv(), optVar()}, product),
      root("Times_OB_PR_VarVar", Times_OB_PR::postPropagateVarVar, {optVar(), var(), boolVar(true)}, product),
      root("Times_OB_OR_VarVar", Times_OB_OR::postPropagateVarVar, {optVar(), boolVar(true), optVar()}, product,
           {0}),
      // Absolute values.
      root("Abs_PR_Var", Abs_PR::postPropagateVar, {optVar(), var()},
           [](const Args& a) { return std::llabs(a[0]); }),
      root("Abs_PR_Attr", Abs_PR::postPropagateAttr, {optVar(), attr(0)},
           [](const Args& a) { return std::llabs(a[0]); }),
      root("Abs_PR_MinusVarVar", Abs_PR::postPropagateMinusVarVar, {optVar(), var(), var()},
           [](const Args& a) { return std::llabs(a[0] - a[1]); }),
      root("Abs_PR_MinusAttrAttr", Abs_PR::postPropagateMinusAttrAttr, {optVar(), attr(0), attr(1)},
           [](const Args& a) { return std::llabs(a[0] - a[1]); }),
      root("Abs_OR_Var", Abs_OR::postPropagateVar, {optVar(), optVar()},
           [](const Args& a) { return std::llabs(a[0]); }),
      root("Abs_OR_Attr", Abs_OR::postPropagateAttr, {optVar(), attr(1, true)},
           [](const Args& a) { return std::llabs(a[0]); }),
      // Quotients.
      root("Div_PR_C_Var_2", Div_PR_C::postPropagateVar, {optVar(), var(), constant(2)}, quotient),
      root("Div_PR_C_Var_m3", Div_PR_C::postPropagateVar, {optVar(), var(), constant(-3)}, quotient),
      root("Div_PR_C_Var_1", Div_PR_C::postPropagateVar, {optVar(), var(), constant(1)}, quotient),
      root("Div_PR_C_Attr_2", Div_PR_C::postPropagateAttr, {optVar(), attr(1), constant(2)}, quotient),
      root("Div_PR_C_PlusConstAttr", Div_PR_C::postPropagatePlusConstAttr,
           {optVar(), constant(1), attr(0), constant(-2)}, [](const Args& a) { return (a[0] + a[1]) / a[2]; }),
      root("Div_OR_C_Var_3", Div_OR_C::postPropagateVar, {optVar(), optVar(), constant(3)}, quotient),
      root("Div_OR_C_Attr_m2", Div_OR_C::postPropagateAttr, {optVar(), attr(0, true), constant(-2)}, quotient),
      root("Div_PR_PR_VarVar", Div_PR_PR::postPropagateVarVar, {optVar(), var(), var()}, quotient),
      root("Div_PR_PR_ConstVar_3", Div_PR_PR::postPropagateConstVar, {optVar(), constant(3), var()}, quotient),
      root("Div_PR_PR_ConstVar_0", Div_PR_PR::postPropagateConstVar, {optVar(), constant(0), var()}, quotient),
      root("Div_PR_PR_ConstVar_m7", Div_PR_PR::postPropagateConstVar, {optVar(), constant(-7), var()}, quotient),
      root("Div_PR_OR_VarVar", Div_PR_OR::postPropagateVarVar, {optVar(), var(), optVar()}, quotient),
      root("Div_PR_OR_ConstVar_5", Div_PR_OR::postPropagateConstVar, {optVar(), constant(5), optVar()}, quotient),
      root("Div_OR_PR_VarVar", Div_OR_PR::postPropagateVarVar, {optVar(), var(), optVar()},
           [](const Args& a) { return quotient({a[1], a[0]}); }),
      root("Div_OR_OR_VarVar", Div_OR_OR::postPropagateVarVar, {optVar(), optVar(), optVar()}, quotient, {0}),
  };
  // The vector is built fresh on each call.
  return cases;
}

// An empty fixture: all the work lies in checkOracle.
class ExprOracleTest : public ::testing::TestWithParam<OracleCase> {};

// One test per case, each checked by checkOracle.
TEST_P(ExprOracleTest, KeepsSupportsAndDecidesFixedAssignments) { checkOracle(GetParam()); }

// Tests take each case's own name, which gtest requires to be unique and of letters, digits and
// underscores, so a new case needs a new name.
INSTANTIATE_TEST_SUITE_P(Families, ExprOracleTest, ::testing::ValuesIn(exprCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace morvane::worker::oracle
