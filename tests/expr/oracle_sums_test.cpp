// Every demon of the sum, difference, guard, n-ary sum and binary minimum and maximum families
// against the brute-force oracle: nothing supported is pruned, and fixed assignments are decided
// exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/worker.h"
#include "oracle.h"
#include "propagators/expr/guard.h"
#include "propagators/expr/min_max.h"
#include "propagators/expr/optional_sum.h"
#include "propagators/expr/plus_minus.h"
#include "propagators/expr/sum_r.h"

namespace morvane::worker::oracle {
namespace {

using Args = std::vector<int64_t>;

// Each of these maps the operand values after r, in order, to r's value; none returns nullopt,
// unlike the quotient of the leaf tests, so every operand assignment gives r exactly one value.
std::optional<int64_t> sum(const Args& a) { return a[0] + a[1]; }
// Operand order matters here: values 2 and 5 give -3.
std::optional<int64_t> diff(const Args& a) { return a[0] - a[1]; }
// The record holds x2 before x1.
std::optional<int64_t> diffSwapped(const Args& a) { return a[1] - a[0]; }
// The binary minimum and maximum both read the first two values; for 3 and -1, min2 gives -1 and
// max2 gives 3.
std::optional<int64_t> min2(const Args& a) { return std::min(a[0], a[1]); }
std::optional<int64_t> max2(const Args& a) { return std::max(a[0], a[1]); }
// Truncated quotient, as the model's division.
int64_t quot(int64_t a, int64_t k) { return a / k; }

// r == (x present ? x : d), r always present.
Relation guardRelation(int64_t d) {
  // Operands are {r, x, constant d}: the relation reads d from the capture instead of v[2], so
  // each guard case passes the same d to both.
  return [d](const std::vector<Value>& v) {
    // r must be present in every case; with d = 5, x absent forces r = 5 and x present at 3 forces
    // r = 3, while an absent r is always rejected.
    return v[0].present && v[0].v == (v[1].present ? v[1].v : d);
  };
}

// The sum post functions over a node {r, term words...}; bit i of `Optional` marks term i as one
// that may be absent.
template <SumShape S, unsigned Optional = 0>
void postSum(const ExprNode* node) {
  // Word 0 is r; the term words follow it.
  const uint32_t* words = node->words();
  // extraOffset / 4 counts every word of the node, so one is taken off for r: SumR_Var_3 has four
  // words and three terms.
  const unsigned nWords = node->extraOffset / 4 - 1;
  // The TimesConstPres shape stores each term as a {constant, literal} pair of words, so its term
  // count is half the words: SumR_TimesConstPres_3 has six words after r and three terms.
  const unsigned n = S == SumShape::TimesConstPres ? nWords / 2 : nWords;
  // A fixed array of SumRCallback::kMaxTerms flags, so n must not exceed it; the cases here reach
  // at most four terms.
  uint8_t optional[SumRCallback::kMaxTerms];
  // Bit i of Optional becomes term i's flag: 0b101 over three terms marks terms 0 and 2, which are
  // the optVar() operands of SumR_Var_3_optional; bits at or past n are ignored.
  for (unsigned i = 0; i < n; ++i) optional[i] = (Optional >> i) & 1;
  // words + 1 skips r, and the term words are passed as they stand, so the pairs of the
  // TimesConstPres shape stay interleaved.
  postSumTree(S, thisWorker().intVarAt(words[0]), words + 1, optional, n);
}

// r (always present) == the sum of the other operands, an absent one counting 0; weighted
// literals come as pairs {constant, literal}.
Relation sumRelation(bool weightedPairs) {
  // v[0] is r and the rest are the operands after it, in order.
  return [weightedPairs](const std::vector<Value>& v) {
    int64_t s = 0;
    // The flag picks how the operands after r are read, as pairs or as single terms.
    if (weightedPairs) {
      // Pairs start at index 1, so constant and literal are v[i] and v[i + 1]; the loop stops
      // before a half pair, and each product uses the values only: {2, 1, -1, 0, 3, 1} gives 2 + 0
      // + 3 = 5.
      for (size_t i = 1; i + 1 < v.size(); i += 2) s += v[i].v * v[i + 1].v;
    } else {
      // An absent term counts 0 whatever its value: terms 2, absent and 4 give 6.
      for (size_t i = 1; i < v.size(); ++i) s += v[i].present ? v[i].v : 0;
    }
    // r must be present even when every term is absent, and then equals 0.
    return v[0].present && v[0].v == s;
  };
}

OracleCase sumCase(std::string name, ExprPostFn post, std::vector<Operand> ops, bool weighted = false) {
  // No presence bytes are passed; weighted must be true exactly for the TimesConstPres cases,
  // whose operands come in pairs.
  return {std::move(name), post, std::move(ops), {}, sumRelation(weighted)};
}

// r == k + the terms, absent when one is absent, over the operands {r, k, x1, ...}; the terms
// posted are the operands' variables at `listing` (indices into the operands), so that one may be
// listed twice.
OracleCase optionalSumCase(std::string name, std::vector<Operand> ops, std::vector<size_t> listing) {
  // root gets no post function here because build below does the posting. Its function sees the
  // operand values without r, so a[0] is k and operand i is a[i - 1]: listing {2, 3, 2} with k =
  // 0, x1 = 1 and x2 = 4 gives 0 + 1 + 4 + 1 = 6.
  OracleCase c = root(std::move(name), nullptr, std::move(ops), [listing](const Args& a) {
    int64_t s = a[0];
    // Indices in listing are operand positions counting r, hence the shift by one.
    for (size_t i : listing) s += a[i - 1];
    return std::optional<int64_t>(s);
  });
  // build receives the operand words in operand order, r at 0 and the constant k at 1, which is
  // read back as a signed 32-bit value.
  c.build = [listing](const std::vector<uint32_t>& words) {
    std::vector<VarRef> terms;
    // A repeated index pushes the same variable twice, which OptionalSum_repeat and
    // OptionalSum_wide_repeat rely on.
    for (size_t i : listing) terms.push_back(words[i]);
    // terms lives until the end of the lambda, so its data pointer stays valid for the whole call.
    OptionalSum::post(thisWorker().intVarAt(words[0]), int32_t(words[1]), terms.data(),
                      uint32_t(terms.size()));
  };
  return c;
}

std::vector<OracleCase> sumsCases() {
  // The one optional result shared by the root and guard cases; the n-ary sum cases give var() as
  // r instead.
  const Operand r = optVar();
  // The wide optional sums work near kEnd: in OptionalSum_wide, x1 + x2 lies in [2 * kEnd - 6, 2 *
  // kEnd], beyond kEnd, while adding x3 in [-kEnd, -kEnd + 3] brings the whole to [kEnd - 6, kEnd
  // + 3], which overlaps r's range [kEnd - 6, kEnd]. OptionalSum_wide_constant does the same with
  // k = -kEnd against x1 + x2, giving [kEnd - 6, kEnd].
  constexpr int32_t kEnd = 1073741823;
  // Each root case lists r first, then the operands in the order the post function takes them, and
  // its function gets their values in that order. In the Minus_OR_PR cases the optional operand is
  // listed second and diffSwapped computes a[1] - a[0], so it is the one subtracted from.
  // Constants in the middle apply as the lambdas show: -2, start s and 1 give -2 * s + 1, and
  // MinusConstVarDivAttr with -1, x, a and -3 gives (-1 - x) + a / -3, truncated.
  std::vector<OracleCase> cases = {
      // Sums, both present.
      root("Plus_PR_PR_VarVar", Plus_PR_PR::postPropagateVarVar, {r, var(), var()}, sum),
      root("Plus_PR_PR_ConstVar", Plus_PR_PR::postPropagateConstVar, {r, constant(2), var()}, sum),
      root("Plus_PR_PR_VarAttr", Plus_PR_PR::postPropagateVarAttr, {r, var(), attr(0)}, sum),
      root("Plus_PR_PR_ConstAttr", Plus_PR_PR::postPropagateConstAttr, {r, constant(-1), attr(1)}, sum),
      root("Plus_PR_PR_AttrAttr", Plus_PR_PR::postPropagateAttrAttr, {r, attr(0), attr(2)}, sum),
      root("Plus_PR_PR_VarPres", Plus_PR_PR::postPropagateVarPres, {r, var(), presInt()}, sum),
      root("Plus_PR_PR_ConstPres", Plus_PR_PR::postPropagateConstPres, {r, constant(-2), presItv()}, sum),
      root("Plus_PR_PR_AttrPres", Plus_PR_PR::postPropagateAttrPres, {r, attr(1), presInt()}, sum),
      root("Plus_PR_PR_PresPres", Plus_PR_PR::postPropagatePresPres, {r, presInt(), presItv()}, sum),
      root("Plus_PR_PR_TimesConstAttrConst", Plus_PR_PR::postPropagateTimesConstAttrConst,
           {r, constant(-2), attr(0), constant(1)}, [](const Args& a) { return a[0] * a[1] + a[2]; }),
      root("Plus_PR_PR_TimesConstAttrConst_3", Plus_PR_PR::postPropagateTimesConstAttrConst,
           {r, constant(3), attr(1), constant(-4)}, [](const Args& a) { return a[0] * a[1] + a[2]; }),
      root("Plus_PR_PR_MinusConstVarDivAttr", Plus_PR_PR::postPropagateMinusConstVarDivAttr,
           {r, constant(1), var(), attr(0), constant(2)},
           [](const Args& a) { return (a[0] - a[1]) + quot(a[2], a[3]); }),
      root("Plus_PR_PR_MinusConstVarDivAttr_m3", Plus_PR_PR::postPropagateMinusConstVarDivAttr,
           {r, constant(-1), var(), attr(1), constant(-3)},
           [](const Args& a) { return (a[0] - a[1]) + quot(a[2], a[3]); }),
      root("Plus_PR_PR_MinusConstDivPlusConstAttrDivAttr",
           Plus_PR_PR::postPropagateMinusConstDivPlusConstAttrDivAttr,
           {r, constant(1), constant(-1), attr(0), constant(2), attr(1), constant(-2)},
           [](const Args& a) { return (a[0] - quot(a[1] + a[2], a[3])) + quot(a[4], a[5]); }),
      // Sums with optional operands.
      root("Plus_PR_OR_VarVar", Plus_PR_OR::postPropagateVarVar, {r, var(), optVar()}, sum),
      root("Plus_PR_OR_ConstVar", Plus_PR_OR::postPropagateConstVar, {r, constant(1), optVar()}, sum),
      root("Plus_PR_OR_VarAttr", Plus_PR_OR::postPropagateVarAttr, {r, var(), attr(0, true)}, sum),
      root("Plus_PR_OR_ConstAttr", Plus_PR_OR::postPropagateConstAttr, {r, constant(-2), attr(2, true)}, sum),
      root("Plus_PR_OR_PresVar", Plus_PR_OR::postPropagatePresVar, {r, presInt(), optVar()}, sum),
      root("Plus_PR_OR_PresAttr", Plus_PR_OR::postPropagatePresAttr, {r, presItv(), attr(1, true)}, sum),
      root("Plus_OR_OR_VarVar", Plus_OR_OR::postPropagateVarVar, {r, optVar(), optVar()}, sum, {0}),
      root("Plus_OR_OR_VarAttr", Plus_OR_OR::postPropagateVarAttr, {r, optVar(), attr(0, true)}, sum, {0}),
      root("Plus_OR_OR_AttrAttr", Plus_OR_OR::postPropagateAttrAttr, {r, attr(1, true), attr(0, true)}, sum,
           {0}),
      // Differences, both present.
      root("Minus_PR_PR_VarVar", Minus_PR_PR::postPropagateVarVar, {r, var(), var()}, diff),
      root("Minus_PR_PR_ConstVar", Minus_PR_PR::postPropagateConstVar, {r, constant(1), var()}, diff),
      root("Minus_PR_PR_VarAttr", Minus_PR_PR::postPropagateVarAttr, {r, var(), attr(0)}, diff),
      root("Minus_PR_PR_AttrVar", Minus_PR_PR::postPropagateAttrVar, {r, attr(1), var()}, diff),
      root("Minus_PR_PR_ConstAttr", Minus_PR_PR::postPropagateConstAttr, {r, constant(-1), attr(2)}, diff),
      root("Minus_PR_PR_AttrAttr", Minus_PR_PR::postPropagateAttrAttr, {r, attr(1), attr(0)}, diff),
      root("Minus_PR_PR_VarPres", Minus_PR_PR::postPropagateVarPres, {r, var(), presInt()}, diff),
      root("Minus_PR_PR_PresVar", Minus_PR_PR::postPropagatePresVar, {r, presItv(), var()}, diff),
      root("Minus_PR_PR_ConstPres", Minus_PR_PR::postPropagateConstPres, {r, constant(2), presInt()}, diff),
      root("Minus_PR_PR_AttrPres", Minus_PR_PR::postPropagateAttrPres, {r, attr(0), presItv()}, diff),
      root("Minus_PR_PR_PresAttr", Minus_PR_PR::postPropagatePresAttr, {r, presInt(), attr(1)}, diff),
      root("Minus_PR_PR_PresPres", Minus_PR_PR::postPropagatePresPres, {r, presInt(), presItv()}, diff),
      root("Minus_PR_PR_ConstDivVar_2", Minus_PR_PR::postPropagateConstDivVar, {r, constant(1), var(), constant(2)},
           [](const Args& a) { return a[0] - quot(a[1], a[2]); }),
      root("Minus_PR_PR_ConstDivVar_m3", Minus_PR_PR::postPropagateConstDivVar,
           {r, constant(-1), var(), constant(-3)}, [](const Args& a) { return a[0] - quot(a[1], a[2]); }),
      root("Minus_PR_PR_ConstDivPlusConstAttr", Minus_PR_PR::postPropagateConstDivPlusConstAttr,
           {r, constant(1), constant(-2), attr(0), constant(2)},
           [](const Args& a) { return a[0] - quot(a[1] + a[2], a[3]); }),
      root("Minus_PR_PR_ConstDivPlusConstAttr_m2", Minus_PR_PR::postPropagateConstDivPlusConstAttr,
           {r, constant(-1), constant(1), attr(1), constant(-2)},
           [](const Args& a) { return a[0] - quot(a[1] + a[2], a[3]); }),
      root("Minus_PR_PR_VarTimesVarVar", Minus_PR_PR::postPropagateVarTimesVarVar, {r, var(), var(), var()},
           [](const Args& a) { return a[0] - a[1] * a[2]; }, {0}),
      root("Minus_PR_PR_VarTimesVarVar_nonNeg", Minus_PR_PR::postPropagateVarTimesVarVar,
           {r, var(), {OperandKind::Var, false, 0, 0, 3}, {OperandKind::Var, false, 0, 0, 3}},
           [](const Args& a) { return a[0] - a[1] * a[2]; }, {1}),
      root("Minus_PR_PR_VarAbsVar", Minus_PR_PR::postPropagateVarAbsVar, {r, var(), var()},
           [](const Args& a) { return a[0] - std::llabs(a[1]); }),
      root("Minus_PR_PR_PlusVarVarAbsVar", Minus_PR_PR::postPropagatePlusVarVarAbsVar, {r, var(), var(), var()},
           [](const Args& a) { return a[0] + a[1] - std::llabs(a[2]); }),
      // Differences with optional operands.
      root("Minus_PR_OR_VarVar", Minus_PR_OR::postPropagateVarVar, {r, var(), optVar()}, diff),
      root("Minus_PR_OR_ConstVar", Minus_PR_OR::postPropagateConstVar, {r, constant(-1), optVar()}, diff),
      root("Minus_PR_OR_ConstAttr", Minus_PR_OR::postPropagateConstAttr, {r, constant(2), attr(0, true)}, diff),
      root("Minus_PR_OR_PresVar", Minus_PR_OR::postPropagatePresVar, {r, presInt(), optVar()}, diff),
      root("Minus_PR_OR_PresAttr", Minus_PR_OR::postPropagatePresAttr, {r, presItv(), attr(1, true)}, diff),
      root("Minus_OR_PR_VarVar", Minus_OR_PR::postPropagateVarVar, {r, var(), optVar()}, diffSwapped),
      root("Minus_OR_PR_VarPres", Minus_OR_PR::postPropagateVarPres, {r, presInt(), optVar()}, diffSwapped),
      root("Minus_OR_PR_AttrPres", Minus_OR_PR::postPropagateAttrPres, {r, presItv(), attr(0, true)},
           diffSwapped),
      root("Minus_OR_OR_VarVar", Minus_OR_OR::postPropagateVarVar, {r, optVar(), optVar()}, diff, {0}),
      root("Minus_OR_OR_VarAttr", Minus_OR_OR::postPropagateVarAttr, {r, optVar(), attr(1, true)}, diff, {0}),
      root("Minus_OR_OR_AttrVar", Minus_OR_OR::postPropagateAttrVar, {r, attr(0, true), optVar()}, diff, {0}),
      root("Minus_OR_OR_AttrAttr", Minus_OR_OR::postPropagateAttrAttr, {r, attr(2, true), attr(0, true)}, diff,
           {0}),
      // Guards.
      {"Guard_OR_C_Var_0", Guard_OR_C::postPropagateVar, {r, optVar(), constant(0)}, {}, guardRelation(0)},
      {"Guard_OR_C_Var_5", Guard_OR_C::postPropagateVar, {r, optVar(), constant(5)}, {}, guardRelation(5)},
      {"Guard_OR_C_Attr_m2", Guard_OR_C::postPropagateAttr, {r, attr(1, true), constant(-2)}, {},
       guardRelation(-2)},
      // Binary minimum.
      root("Min_PR_PR_VarVar", Min_PR_PR::postPropagateVarVar, {r, var(), var()}, min2),
      root("Min_PR_PR_VarAttr", Min_PR_PR::postPropagateVarAttr, {r, var(), attr(0)}, min2),
      root("Min_PR_PR_AttrAttr", Min_PR_PR::postPropagateAttrAttr, {r, attr(1), attr(0)}, min2),
      root("Min_PR_PR_ConstVar", Min_PR_PR::postPropagateConstVar, {r, constant(1), var()}, min2),
      root("Min_PR_PR_ConstAttr", Min_PR_PR::postPropagateConstAttr, {r, constant(-1), attr(2)}, min2),
      root("Min_PR_PR_VarPres", Min_PR_PR::postPropagateVarPres, {r, var(), presInt()}, min2),
      root("Min_PR_PR_PresPres", Min_PR_PR::postPropagatePresPres, {r, presInt(), presItv()}, min2),
      root("Min_PR_OR_VarVar", Min_PR_OR::postPropagateVarVar, {r, var(), optVar()}, min2),
      root("Min_PR_OR_AttrAttr", Min_PR_OR::postPropagateAttrAttr, {r, attr(0), attr(1, true)}, min2),
      root("Min_PR_OR_ConstVar", Min_PR_OR::postPropagateConstVar, {r, constant(0), optVar()}, min2),
      root("Min_PR_OR_ConstAttr", Min_PR_OR::postPropagateConstAttr, {r, constant(2), attr(0, true)}, min2),
      root("Min_PR_OR_PresVar", Min_PR_OR::postPropagatePresVar, {r, presItv(), optVar()}, min2),
      root("Min_OR_OR_VarVar", Min_OR_OR::postPropagateVarVar, {r, optVar(), optVar()}, min2, {0}),
      root("Min_OR_OR_VarAttr", Min_OR_OR::postPropagateVarAttr, {r, optVar(), attr(1, true)}, min2, {0}),
      root("Min_OR_OR_AttrAttr", Min_OR_OR::postPropagateAttrAttr, {r, attr(0, true), attr(2, true)}, min2, {0}),
      // Binary maximum.
      root("Max_PR_PR_VarVar", Max_PR_PR::postPropagateVarVar, {r, var(), var()}, max2),
      root("Max_PR_PR_VarAttr", Max_PR_PR::postPropagateVarAttr, {r, var(), attr(1)}, max2),
      root("Max_PR_PR_AttrAttr", Max_PR_PR::postPropagateAttrAttr, {r, attr(0), attr(2)}, max2),
      root("Max_PR_PR_ConstVar", Max_PR_PR::postPropagateConstVar, {r, constant(-1), var()}, max2),
      root("Max_PR_PR_ConstAttr", Max_PR_PR::postPropagateConstAttr, {r, constant(1), attr(0)}, max2),
      root("Max_PR_PR_VarPres", Max_PR_PR::postPropagateVarPres, {r, var(), presItv()}, max2),
      root("Max_PR_PR_PresPres", Max_PR_PR::postPropagatePresPres, {r, presInt(), presInt()}, max2),
      root("Max_PR_OR_VarVar", Max_PR_OR::postPropagateVarVar, {r, var(), optVar()}, max2),
      root("Max_PR_OR_AttrAttr", Max_PR_OR::postPropagateAttrAttr, {r, attr(1), attr(0, true)}, max2),
      root("Max_PR_OR_ConstVar", Max_PR_OR::postPropagateConstVar, {r, constant(-2), optVar()}, max2),
      root("Max_PR_OR_ConstAttr", Max_PR_OR::postPropagateConstAttr, {r, constant(0), attr(2, true)}, max2),
      root("Max_PR_OR_PresVar", Max_PR_OR::postPropagatePresVar, {r, presInt(), optVar()}, max2),
      root("Max_OR_OR_VarVar", Max_OR_OR::postPropagateVarVar, {r, optVar(), optVar()}, max2, {0}),
      root("Max_OR_OR_VarAttr", Max_OR_OR::postPropagateVarAttr, {r, optVar(), attr(0, true)}, max2, {0}),
      root("Max_OR_OR_AttrAttr", Max_OR_OR::postPropagateAttrAttr, {r, attr(1, true), attr(0, true)}, max2, {0}),
      root("Max_PR_PR_PlusConstVarConst", Max_PR_PR::postPropagatePlusConstVarConst,
           {r, constant(1), var(), constant(0)}, [](const Args& a) { return std::max(a[0] + a[1], a[2]); }),
      root("Max_PR_PR_PlusConstAttrConst", Max_PR_PR::postPropagatePlusConstAttrConst,
           {r, constant(-2), attr(1), constant(-1)}, [](const Args& a) { return std::max(a[0] + a[1], a[2]); }),
      root("Max_PR_PR_ConstPlusTimesConstAttrConst", Max_PR_PR::postPropagateConstPlusTimesConstAttrConst,
           {r, constant(-1), constant(2), attr(0), constant(-1)},
           [](const Args& a) { return std::max(a[0], a[1] * a[2] + a[3]); }),
      root("Max_PR_PR_ConstPlusTimesConstAttrConst_m3", Max_PR_PR::postPropagateConstPlusTimesConstAttrConst,
           {r, constant(0), constant(-3), attr(1), constant(2)},
           [](const Args& a) { return std::max(a[0], a[1] * a[2] + a[3]); }),
      // A zero factor leaves the attribute free rather than dividing by zero.
      root("Max_PR_PR_ConstPlusTimesConstAttrConst_0", Max_PR_PR::postPropagateConstPlusTimesConstAttrConst,
           {r, constant(1), constant(0), attr(0), constant(-1)},
           [](const Args& a) { return std::max(a[0], a[1] * a[2] + a[3]); }),
      // N-ary sums; a group of two is a binary sum over guarded terms.
      sumCase("SumR_Var_3", postSum<SumShape::Var>, {var(), var(), var(), var()}),
      sumCase("SumR_Var_3_optional", postSum<SumShape::Var, 0b101>, {var(), optVar(), var(), optVar()}),
      sumCase("SumR_Var_1_optional", postSum<SumShape::Var, 0b1>, {var(), optVar()}),
      sumCase("SumR_Var_2_optional", postSum<SumShape::Var, 0b10>, {var(), var(), optVar()}),
      sumCase("SumR_Attr_3", postSum<SumShape::Attr, 0b110>, {var(), attr(0), attr(1, true), attr(2, true)}),
      sumCase("SumR_Attr_2_optional", postSum<SumShape::Attr, 0b1>, {var(), attr(0, true), attr(1)}),
      sumCase("SumR_Pres_4", postSum<SumShape::Pres>, {var(), presInt(), presItv(), presInt(), presItv()}),
      sumCase("SumR_Pres_2", postSum<SumShape::Pres>, {var(), presInt(), presItv()}),
      sumCase("SumR_TimesConstPres_3", postSum<SumShape::TimesConstPres>,
              {var(), constant(2), presInt(), constant(-1), presItv(), constant(3), presInt()}, true),
      sumCase("SumR_TimesConstPres_2", postSum<SumShape::TimesConstPres>,
              {var(), constant(-2), presInt(), constant(3), presItv()}, true),
      // Optional sums. The wide ones have partial sums beyond the value range that the whole
      // brings back: nothing but the whole is bounded, and only when present.
      optionalSumCase("OptionalSum_3", {r, constant(1), optVar(), var(), optVar()}, {2, 3, 4}),
      optionalSumCase("OptionalSum_1", {r, constant(-2), optVar()}, {2}),
      optionalSumCase("OptionalSum_repeat", {r, constant(0), optVar(), var()}, {2, 3, 2}),
      optionalSumCase("OptionalSum_wide",
                      {varIn(kEnd - 6, kEnd, true), constant(0), varIn(kEnd - 3, kEnd),
                       varIn(kEnd - 3, kEnd), varIn(-kEnd, -kEnd + 3, true)},
                      {2, 3, 4}),
      optionalSumCase("OptionalSum_wide_constant",
                      {varIn(kEnd - 6, kEnd, true), constant(-kEnd), varIn(kEnd - 3, kEnd, true),
                       varIn(kEnd - 3, kEnd, true)},
                      {2, 3}),
      optionalSumCase("OptionalSum_wide_repeat",
                      {varIn(kEnd - 6, kEnd, true), constant(0), varIn(kEnd - 3, kEnd, true),
                       varIn(-kEnd, -kEnd + 3)},
                      {2, 2, 3}),
  };
  // The vector is built fresh on each call.
  return cases;
}

// An empty fixture: all the work lies in checkOracle.
class SumsOracleTest : public ::testing::TestWithParam<OracleCase> {};

// One test per case, each checked by checkOracle.
TEST_P(SumsOracleTest, KeepsSupportsAndDecidesFixedAssignments) { checkOracle(GetParam()); }

// The generator returns each case's own name, which gtest requires to be unique and of letters,
// digits and underscores, so a new case needs a new name.
INSTANTIATE_TEST_SUITE_P(Families, SumsOracleTest, ::testing::ValuesIn(sumsCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace morvane::worker::oracle
