// Node evaluation: the overflow rules, the division and sum rules, and the kinds whose flags the
// solution check relies on; a seeded comparison of arithmetic and comparisons on fixed operands
// against direct 64-bit results.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "presolve_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// An optional node that overflows is not made absent on its own: folded away as absent, it would
// leave its operand free to be present with the value that overflows.
TEST(NodeEvaluationTest, PlusOverflowIsInfeasibleWhenPresentAndStaysOptionalWhenOptional) {
  struct Case {
    PresenceStatus second;
    uint32_t warningLevel;
    bool infeasible;
    PresenceStatus result;
    size_t warnings;
  };
  const Case cases[] = {
      {Present, 1, true, Present, 1},
      {Present, 0, true, Present, 0},  // silent, still infeasible
      {Optional, 1, false, Optional, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    // The warning level is set before evaluation, so with level 0 the overflow still makes the
    // pass infeasible but the reporter records nothing.
    h.parameters.warningLevel = c.warningLevel;
    AstNode* plus =
        expr(h.model, AstKind::IntPlus,
             {intVar(h.model, 1073741823, 1073741823), intVar(h.model, 1, 1, c.second)});
    // The node is marked present before evaluation, yet the optional case expects Optional
    // afterwards: the evaluation takes the node's presence from its operands rather than keeping
    // what was set here.
    plus->setPresenceStatus(Present);
    h.probe.evaluateNode(plus);
    EXPECT_EQ(h.probe.infeasible(), c.infeasible);
    EXPECT_EQ(plus->presenceStatus(), c.result);
    // ASSERT rather than EXPECT, so that warnings[0] is read only when the count matched.
    ASSERT_EQ(h.reporter.warnings.size(), c.warnings);
    if (c.warnings != 0) {
      EXPECT_EQ(h.reporter.warnings[0], "Arithmetic overflow in operator plus.");
    }
    // The node keeps its old value.
    EXPECT_EQ(rangeOf(plus).max, kValueMax);
  }
}

// Only the sum of the two largest values, 2147483646, overflows; because smaller sums fit, the
// range is cut at 1073741823 with no warning, and the pass stays feasible.
TEST(NodeEvaluationTest, PlusOfWideRangesIsClampedWithoutWarning) {
  Harness h;
  AstNode* plus = expr(h.model, AstKind::IntPlus,
                       {intVar(h.model, 0, 1073741823), intVar(h.model, 0, 1073741823)});
  h.probe.evaluateNode(plus);
  EXPECT_EQ(rangeOf(plus).min, 0);
  EXPECT_EQ(rangeOf(plus).max, 1073741823);
  EXPECT_EQ(plus->presenceStatus(), Present);
  EXPECT_TRUE(h.reporter.warnings.empty());
  EXPECT_FALSE(h.probe.infeasible());
}

TEST(NodeEvaluationTest, DivisionByRanges) {
  struct Case {
    int32_t aLo, aHi, bLo, bHi;
    int32_t lo, hi;
    bool divisionByZero;
  };
  // Worked: 7 / 1..2 gives 3 (truncated) to 7, so a divisor range of 0..2 divides only by its
  // nonzero values; 9 / -1 = -9 and -7 / -1 = 7; across 0, 9 / 1 = 9 and 9 / -1 = -9; a divisor
  // fixed at 0 leaves no quotient at all.
  const Case cases[] = {
      {7, 7, 0, 2, 3, 7, false},      // divides by 1..2
      {-7, 9, -3, -1, -9, 7, false},  // negative divisors
      {-7, 9, -2, 3, -9, 9, false},   // divisor range across 0
      {7, 7, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    Harness h;
    AstNode* div = expr(h.model, AstKind::IntDiv,
                        {intVar(h.model, c.aLo, c.aHi), intVar(h.model, c.bLo, c.bHi)});
    h.probe.evaluateNode(div);
    // A divisor that can only be 0 is the one case with no value, so it reports and sets
    // infeasibility, and the range is not checked.
    if (c.divisionByZero) {
      EXPECT_TRUE(h.probe.infeasible());
      ASSERT_EQ(h.reporter.warnings.size(), 1u);
      EXPECT_EQ(h.reporter.warnings[0], "Division by zero.");
      continue;
    }
    EXPECT_EQ(rangeOf(div).min, c.lo) << c.aLo << ".." << c.aHi << " / " << c.bLo << ".." << c.bHi;
    EXPECT_EQ(rangeOf(div).max, c.hi) << c.aLo << ".." << c.aHi << " / " << c.bLo << ".." << c.bHi;
  }
}

// The sum's maximum is 8 + 2 = 10 when the optional element is present at its largest value.
TEST(NodeEvaluationTest, SumMinAndMaxOverOptionalElements) {
  Harness h;
  AstNode* sum = expr(h.model, AstKind::IntSum,
                      {array(h.model, AstKind::IntExprArray,
                             {intVar(h.model, 5, 8, Optional), intVar(h.model, 1, 2)})});
  h.probe.evaluateNode(sum);
  EXPECT_EQ(rangeOf(sum).min, 1);  // the optional element may count 0
  EXPECT_EQ(rangeOf(sum).max, 10);
  EXPECT_EQ(sum->presenceStatus(), Present);

  // An IntMin whose only element is absent has no element to supply a value, so the whole
  // expression is absent.
  AstNode* onlyAbsent =
      expr(h.model, AstKind::IntMin,
           {array(h.model, AstKind::IntExprArray, {intVar(h.model, 1, 2, Absent)})});
  h.probe.evaluateNode(onlyAbsent);
  EXPECT_EQ(onlyAbsent->presenceStatus(), Absent);

  // The present element 1..4 keeps the maximum present; its minimum 1 comes from the optional
  // element being absent, and its maximum 9 from that element being present.
  AstNode* max = expr(h.model, AstKind::IntMax,
                      {array(h.model, AstKind::IntExprArray,
                             {intVar(h.model, 3, 9, Optional), intVar(h.model, 1, 4)})});
  h.probe.evaluateNode(max);
  EXPECT_EQ(max->presenceStatus(), Present);
  EXPECT_EQ(rangeOf(max).min, 1);
  EXPECT_EQ(rangeOf(max).max, 9);
}

// The total, 3 × 1073741823 = 3221225469, is past what an int32_t holds; the pass must report the
// sum overflow and become infeasible.
TEST(NodeEvaluationTest, SumOverflowInSixtyFourBits) {
  Harness h;
  std::vector<AstNode*> elements;
  for (int k = 0; k < 3; ++k) elements.push_back(intVar(h.model, 1073741823, 1073741823));
  AstNode* sum = expr(h.model, AstKind::IntSum, {array(h.model, AstKind::IntExprArray, elements)});
  h.probe.evaluateNode(sum);
  EXPECT_TRUE(h.probe.infeasible());
  ASSERT_EQ(h.reporter.warnings.size(), 1u);
  EXPECT_EQ(h.reporter.warnings[0], "Numerical overflow in sum expression.");
}

// No square lies between 32767^2 and the value range's end, so a range passing 32767 ends there.
// Was: clamped to 1073741823, so that x^2 + 5 over x in 32765..32770 seemed to pass the range.
TEST(NodeEvaluationTest, ASquarePastTheRangeEndsAtTheLargestSquareInIt) {
  // Worked: 32765² = 1073545225 and 32767² = 1073676289, while 32768² = 1073741824 is one past
  // 1073741823. For -40000..-32760, the smallest magnitude is 32760, and 32760² = 1073217600.
  struct Case {
    int32_t lo, hi;
    int32_t min, max;
  };
  const Case cases[] = {
      {32765, 32770, 1073545225, 1073676289},
      {-40000, -32760, 1073217600, 1073676289},
  };
  for (const Case& c : cases) {
    Harness h;
    AstNode* square = expr(h.model, AstKind::IntSquare, {intVar(h.model, c.lo, c.hi)});
    h.probe.evaluateNode(square);
    EXPECT_EQ(rangeOf(square).min, c.min) << c.lo << ".." << c.hi;
    EXPECT_EQ(rangeOf(square).max, c.max) << c.lo << ".." << c.hi;
    // Values of magnitude up to 32767 still square into the range, so the pass must not become
    // infeasible.
    EXPECT_FALSE(h.probe.infeasible());
  }
}

// With attribute 0 the range joins the default 0 with the optional interval's start range 10..20,
// giving 0..20, and the node is present even though the interval is optional.
TEST(NodeEvaluationTest, GuardAndAttributeOrWidenToTheDefault) {
  Harness h;
  AstIntervalVar* interval = intervalVar(h.model, 10, 30, Optional);
  interval->startMax = 20;
  interval->lengthMin = 10;
  AstNode* const args[] = {interval};
  AstAttributeOr* startOr =
      h.model.createNode<AstAttributeOr>(AstKind::AttributeOr, AstType::IntExpr, args);
  startOr->attribute = 0;
  startOr->defaultValue = 0;
  h.probe.evaluateNode(startOr);
  EXPECT_EQ(startOr->presenceStatus(), Present);
  EXPECT_EQ(rangeOf(startOr).min, 0);
  EXPECT_EQ(rangeOf(startOr).max, 20);

  // The guarded variable is absent, so the guard can only take its absentValue: the range is
  // exactly -3..-3.
  AstNode* const guarded[] = {intVar(h.model, 4, 6, Absent)};
  AstIntGuard* guard =
      h.model.createNode<AstIntGuard>(AstKind::IntGuard, AstType::IntExpr, guarded);
  guard->absentValue = -3;
  h.probe.evaluateNode(guard);
  EXPECT_EQ(rangeOf(guard).min, -3);
  EXPECT_EQ(rangeOf(guard).max, -3);
}

// A length reaches 1431655764; read as a value it must fit the value range like every value: the
// range is cut at 1073741823, and a length wholly beyond is an overflow (a value beyond the range
// is no solution). lengthOr of an optional interval whose lengths cannot fit is its default only.
// Was: the length's own range, up to 1431655764, which the checker accepted as a value.
TEST(NodeEvaluationTest, LengthsReadAsValuesAreHeldToTheValueRange) {
  struct Case {
    const char* label;
    bool lengthOr;  // lengthOr with the default -5, else lengthOf
    PresenceStatus interval;
    int32_t lengthMin;
    int32_t lengthMax;
    bool infeasible;
    PresenceStatus presence;
    int32_t min;
    int32_t max;
    size_t warnings;
  };
  // L is the largest length, 1431655764, which is past kValueMax.
  constexpr int32_t L = kLengthMax;
  // The node's range before the evaluation, which an overflow leaves as it was (an optional node
  // keeps the value it had until the engine makes it absent): none of the ranges computed here.
  constexpr int32_t H0 = 11;
  constexpr int32_t H1 = 13;
  // Lengths L-1..L all lie beyond kValueMax. When the interval is present this is an overflow and
  // the pass is infeasible. When it is optional, the node stays optional with its range H0..H1
  // untouched. A range that is only partly beyond is cut at kValueMax without a warning. lengthOr
  // of such an optional interval is its default -5 alone, with no warning.
  const Case cases[] = {
      {"lengthOf, any length", false, Present, 0, L, false, Present, 0, kValueMax, 0},
      {"lengthOf, longest lengths", false, Present, L - 1, L, true, Present, H0, H1, 1},
      {"lengthOf, longest lengths, optional", false, Optional, L - 1, L, false, Optional, H0, H1, 1},
      {"lengthOf, optional, lengths partly beyond", false, Optional, 3, L, false, Optional, 3,
       kValueMax, 0},
      {"lengthOr, any length", true, Optional, 0, L, false, Present, -5, kValueMax, 0},
      {"lengthOr, longest lengths", true, Present, L - 1, L, true, Present, H0, H1, 1},
      {"lengthOr, longest lengths, optional", true, Optional, L - 1, L, false, Present, -5, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h;
    h.parameters.warningLevel = 1;
    // The start and end span -715827882..715827882, so the longest possible length is 2 ×
    // 715827882 = 1431655764 = L.
    AstIntervalVar* interval = intervalVar(h.model, -715827882, 715827882, c.interval);
    // startMax and endMin are tightened by lengthMin, so that every start still leaves room for
    // the shortest length inside the span.
    interval->startMax = 715827882 - c.lengthMin;
    interval->endMin = -715827882 + c.lengthMin;
    interval->lengthMin = c.lengthMin;
    interval->lengthMax = c.lengthMax;
    AstNode* const args[] = {interval};
    AstNode* node = nullptr;
    if (c.lengthOr) {
      AstAttributeOr* lengthOr =
          h.model.createNode<AstAttributeOr>(AstKind::AttributeOr, AstType::IntExpr, args);
      lengthOr->attribute = 2;
      lengthOr->defaultValue = -5;
      node = lengthOr;
    } else {
      AstAttributeOf* lengthOf =
          h.model.createNode<AstAttributeOf>(AstKind::AttributeOf, AstType::IntExpr, args);
      lengthOf->attribute = 2;
      node = lengthOf;
    }
    // The H0..H1 range is set before evaluation, so a case that leaves the range alone shows up as
    // exactly 11..13.
    node->as<AstExprNode>()->setIntRange(H0, H1);
    h.probe.evaluateNode(node);
    EXPECT_EQ(h.probe.infeasible(), c.infeasible);
    EXPECT_EQ(node->presenceStatus(), c.presence);
    EXPECT_EQ(rangeOf(node).min, c.min);
    EXPECT_EQ(rangeOf(node).max, c.max);
    ASSERT_EQ(h.reporter.warnings.size(), c.warnings);
    if (c.warnings != 0) {
      EXPECT_EQ(h.reporter.warnings[0], "Numerical overflow in interval length.");
    }
  }
}

TEST(NodeEvaluationTest, LexicographicFlags) {
  struct Case {
    AstKind kind;
    std::vector<int32_t> x, y;
    int32_t certainly, possibly;
  };
  // Comparison is decided at the first differing position: {2, 0} > {1, 9} at position 0. Two
  // equal sequences satisfy <= but not <, and two empty sequences count as equal.
  const Case cases[] = {
      {AstKind::IntLexLt, {1, 2}, {1, 3}, 1, 1}, {AstKind::IntLexLt, {1, 3}, {1, 3}, 0, 0},
      {AstKind::IntLexLe, {1, 3}, {1, 3}, 1, 1}, {AstKind::IntLexGt, {2, 0}, {1, 9}, 1, 1},
      {AstKind::IntLexGe, {1, 2}, {1, 3}, 0, 0}, {AstKind::IntLexLe, {}, {}, 1, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    std::vector<AstNode*> xs, ys;
    for (int32_t v : c.x) xs.push_back(intVar(h.model, v, v));
    for (int32_t v : c.y) ys.push_back(intVar(h.model, v, v));
    AstNode* lex = constraint(
        h.model, c.kind,
        {array(h.model, AstKind::IntExprArray, xs), array(h.model, AstKind::IntExprArray, ys)});
    h.probe.evaluateNode(lex);
    EXPECT_EQ(flagsOf(lex), std::make_pair(c.certainly, c.possibly)) << astKindName(c.kind);
  }
}

// The first interval ends at 5 and the second starts at 7. A delay of 2 holds (5 + 2 <= 7), and a
// delay of 3 fails (5 + 3 = 8 > 7).
TEST(NodeEvaluationTest, PrecedenceWithDelay) {
  struct Case {
    int32_t delay;
    int32_t certainly, possibly;
  };
  for (const Case& c : {Case{2, 1, 1}, Case{3, 0, 0}}) {
    Harness h;
    AstNode* p = constraint(h.model, AstKind::Precedence,
                            {intervalVar(h.model, 0, 5), intervalVar(h.model, 7, 9),
                             intVar(h.model, c.delay, c.delay)});
    p->as<AstPrecedence>()->precedenceType = 1;  // endBeforeStart
    h.probe.evaluateNode(p);
    EXPECT_EQ(flagsOf(p), std::make_pair(c.certainly, c.possibly)) << "delay " << c.delay;
    EXPECT_EQ(p->presenceStatus(), Present);
  }
}

// The intervals [0, 5) and [5, 8) just touch, which holds with no matrix. With a transition time
// of 1, the second would have to start at 5 + 1 = 6 or later, so the constraint fails.
TEST(NodeEvaluationTest, NoOverlapWithAndWithoutTransitionTimes) {
  for (const bool withMatrix : {false, true}) {
    Harness h;
    AstNode* intervals = array(h.model, AstKind::IntervalVarArray,
                               {intervalVar(h.model, 0, 5), intervalVar(h.model, 5, 8)});
    AstNode* const sequenceArgs[] = {intervals, nullptr};
    AstNode* sequence = h.model.createNode<AstSequenceVar>(AstKind::SequenceVar,
                                                           AstType::SequenceVar, sequenceArgs);
    const int32_t matrix[] = {0, 1, 0, 0};  // 1 from the first type to the second
    AstNode* transitions = withMatrix ? h.model.createIntMatrix(2, matrix) : nullptr;
    AstNode* noOverlap = constraint(h.model, AstKind::NoOverlap, {sequence, transitions});
    h.probe.evaluateNode(noOverlap);
    EXPECT_EQ(flagsOf(noOverlap), withMatrix ? std::make_pair(0, 0) : std::make_pair(1, 1));
  }
}

// The main interval is absent and both options are optional: the constraint itself is expected to
// become optional, with both flags at 0.
TEST(NodeEvaluationTest, AlternativeWithAbsentMainAndOptionalOptions) {
  Harness h;
  AstNode* alt = constraint(
      h.model, AstKind::Alternative,
      {intervalVar(h.model, 0, 5, Absent),
       array(h.model, AstKind::IntervalVarArray,
             {intervalVar(h.model, 0, 5, Optional), intervalVar(h.model, 1, 6, Optional)})});
  h.probe.evaluateNode(alt);
  EXPECT_EQ(alt->presenceStatus(), Optional);
  EXPECT_EQ(flagsOf(alt), std::make_pair(0, 0));
}

TEST(NodeEvaluationTest, BoundDecisionsAndTheNoGoodOverThem) {
  // Variable 3..7 against 5: kinds <=, >, >=, <; kinds 1 and 3 also hold when it is absent.
  struct Case {
    PresenceStatus presence;
    int32_t variant;
    int32_t value;
    std::pair<int32_t, int32_t> flags;
  };
  // Worked against the range 3..7: x <= 5 is undecided (0/1), x <= 7 always holds, x > 7 never
  // holds, x >= 3 always holds, x < 3 never holds. When the variable is optional, >= 3 fails only
  // when it is absent and < 3 holds only when it is absent, so both give 0/1.
  const Case cases[] = {
      {Present, 0, 5, {0, 1}}, {Present, 0, 7, {1, 1}}, {Present, 1, 7, {0, 0}},
      {Present, 2, 3, {1, 1}}, {Present, 3, 3, {0, 0}}, {Optional, 2, 3, {0, 1}},
      {Optional, 3, 3, {0, 1}}, {Absent, 1, 9, {1, 1}}, {Absent, 0, 9, {0, 0}},
  };
  for (const Case& c : cases) {
    Harness h;
    AstNode* const args[] = {intVar(h.model, 3, 7, c.presence)};
    AstDecisionNode* d = h.model.createNode<AstDecisionNode>(AstKind::DecisionIntVarBound,
                                                             AstType::SearchDecision, args);
    d->variant = c.variant;
    d->decisionValue = c.value;
    h.probe.evaluateNode(d);
    EXPECT_EQ(flagsOf(d), c.flags) << "variant " << c.variant << " value " << c.value;
  }
  // A no-good: undecided gives 0 / 1; a decided decision against its flag gives flag / flag.
  Harness h;
  // Every decision below refers to this one variable, fixed at 4, so with <= the values 5 and 6
  // are true and 3 is false.
  AstNode* const args[] = {intVar(h.model, 4, 4)};
  auto decision = [&](int32_t value, bool flag) {
    AstDecisionNode* d = h.model.createNode<AstDecisionNode>(AstKind::DecisionIntVarBound,
                                                             AstType::SearchDecision, args);
    d->variant = 0;  // <=
    d->decisionValue = value;
    // The decision flag is the value that the no-good cases compare the decision's own truth
    // against.
    d->decisionFlag = flag ? 1 : 0;
    h.probe.evaluateNode(d);
    return d;
  };
  struct NoGoodCase {
    std::vector<std::pair<int32_t, bool>> decisions;
    std::pair<int32_t, int32_t> flags;
  };
  const NoGoodCase noGoods[] = {
      {{{5, true}, {6, true}}, {1, 1}},  // every decision holds and equals its flag
      {{{5, true}, {3, true}}, {1, 1}},  // the second is false against flag 1
      {{{5, false}, {6, true}}, {0, 0}}, // the first is true against flag 0
  };
  for (const NoGoodCase& c : noGoods) {
    std::vector<AstNode*> list;
    for (auto [value, flag] : c.decisions) list.push_back(decision(value, flag));
    // The decisions are gathered into an array node, which is the only operand of the no-good.
    AstNode* array = h.model.createNode<AstNode>(AstKind::SearchDecisionArray,
                                                 AstType::SearchDecisionArray, list);
    AstNode* noGood = constraint(h.model, AstKind::NoGood, {array});
    h.probe.evaluateNode(noGood);
    EXPECT_EQ(flagsOf(noGood), c.flags);
  }
}

// Arithmetic and comparisons on fixed present operands, lengths up to 1431655764 among them,
// against the same operation computed directly in 64 bits.
TEST(NodeEvaluationTest, FixedOperandsMatchSixtyFourBitResults) {
  const AstKind kinds[] = {AstKind::IntPlus, AstKind::IntMinus, AstKind::IntTimes,
                           AstKind::IntDiv,  AstKind::IntLt,    AstKind::IntLe,
                           AstKind::IntGt,   AstKind::IntGe,    AstKind::IntEq,
                           AstKind::IntNe,   AstKind::IntMin2,  AstKind::IntMax2};
  // Edge values include both ends of the value range, the largest length 1431655764, and
  // ±715827882, whose sum or product reaches that length; all of them fit an int32_t for the casts
  // below.
  const int64_t edges[] = {0, 1, -1, 1073741823, -1073741823, 1431655764, 715827882, -715827882};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    // One draw in three picks an edge value, so boundary pairs come up often among the uniform
    // ones.
    auto operand = [&]() -> int64_t {
      if (random() % 3 == 0) return edges[random() % std::size(edges)];
      return std::uniform_int_distribution<int64_t>(-1431655764, 1431655764)(random);
    };
    for (int round = 0; round < 50; ++round) {
      const AstKind kind = kinds[random() % std::size(kinds)];
      const int64_t a = operand();
      const int64_t b = operand();
      Harness h;
      AstNode* node = expr(
          h.model, kind,
          {intVar(h.model, int32_t(a), int32_t(a)), intVar(h.model, int32_t(b), int32_t(b))},
          kind >= AstKind::IntEq && kind <= AstKind::IntGe ? AstType::BoolExpr : AstType::IntExpr);
      h.probe.evaluateNode(node);
      int64_t expected = 0;
      bool overflow = false;
      switch (kind) {
        case AstKind::IntPlus:
          expected = a + b;
          break;
        case AstKind::IntMinus:
          expected = a - b;
          break;
        case AstKind::IntTimes:
          expected = a * b;
          break;
        case AstKind::IntDiv:
          // A zero divisor is counted as an overflow: the node has no value and the pass is
          // expected to become infeasible.
          overflow = b == 0;
          expected = b == 0 ? 0 : a / b;
          break;
        case AstKind::IntLt:
          expected = a < b;
          break;
        case AstKind::IntLe:
          expected = a <= b;
          break;
        case AstKind::IntGt:
          expected = a > b;
          break;
        case AstKind::IntGe:
          expected = a >= b;
          break;
        case AstKind::IntEq:
          expected = a == b;
          break;
        case AstKind::IntNe:
          expected = a != b;
          break;
        case AstKind::IntMin2:
          expected = std::min(a, b);
          break;
        default:
          expected = std::max(a, b);
          break;
      }
      // Only plus, minus and times are held to ±1073741823 here. The other kinds are compared with
      // their direct 64-bit result unchanged.
      const bool clampedKind =
          kind == AstKind::IntPlus || kind == AstKind::IntMinus || kind == AstKind::IntTimes;
      // For example, 1073741823 + 1 = 1073741824 overflows, and 715827882 × 2 = 1431655764
      // overflows.
      if (clampedKind) overflow = expected > 1073741823 || expected < -1073741823;
      std::ostringstream where;
      where << "seed " << seed << ": " << astKindName(kind) << "(" << a << ", " << b << ")";
      // The pass must be infeasible exactly when the direct result overflows. Otherwise the node
      // must be present, with its range pinned to that one value.
      EXPECT_EQ(h.probe.infeasible(), overflow) << where.str();
      if (overflow) continue;
      EXPECT_EQ(rangeOf(node).min, expected) << where.str();
      EXPECT_EQ(rangeOf(node).max, expected) << where.str();
      EXPECT_EQ(node->presenceStatus(), Present) << where.str();
    }
  }
}

}  // namespace
}  // namespace morvane::model
