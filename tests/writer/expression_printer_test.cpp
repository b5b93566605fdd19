/*
 * Tests the expression printer in its two forms: printText writes names with an underscore and id
 * ("a_0") and infix operators, while printScript writes a dollar and id ("a$0") and method calls
 * such as "m.plus". The cases cover operator levels and parentheses, shared nodes written as typed
 * references, user names and their escaping, number formatting, constants and arrays, variable
 * definitions, nodes that carry stored fields, and forwarding after a node is replaced. Most tests
 * build a fresh Model for each print, so node ids start at 0 and the suffixes in the expected
 * strings can be fixed in advance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string_view>

#include "writer_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Three named integer variables a_0, b_1, c_2 for the operator cases.
struct Vars {
  // The model is declared before the variables because members are initialised in declaration
  // order, and each intVar initialiser already uses it; a, b and c then receive ids 0, 1 and 2.
  Model model;
  AstNode* a = intVar(model, 0, 10, "a");
  AstNode* b = intVar(model, 0, 10, "b");
  AstNode* c = intVar(model, 0, 10, "c");
};

// One operator case: a label shown on failure, a builder that makes the tree inside the given
// Vars, and the expected text and script output for that tree.
struct OperatorCase {
  const char* label;
  std::function<AstNode*(Vars&)> build;
  const char* text;
  const char* script;
};

TEST(ExpressionPrinterTest, OperatorPrecedenceAndParentheses) {
  using K = AstKind;
  const OperatorCase cases[] = {
      {"left-nested minus",
       [](Vars& v) {
         auto& m = v.model;
         // Minus of the same level as its left operand needs no parentheses, so a left-nested
         // chain reads as plain "a_0 - b_1 - c_2".
         return expr(m, K::IntMinus, {expr(m, K::IntMinus, {v.a, v.b}), v.c});
       },
       "a_0 - b_1 - c_2", "m.minus(m.minus(a$0, b$1), c$2)"},
      {"right-nested minus",
       [](Vars& v) {
         auto& m = v.model;
         // The same operator as the right operand is parenthesised, because dropping the
         // parentheses would read as (a - b) - c.
         return expr(m, K::IntMinus, {v.a, expr(m, K::IntMinus, {v.b, v.c})});
       },
       "a_0 - (b_1 - c_2)", "m.minus(a$0, m.minus(b$1, c$2))"},
      {"negated sum",
       [](Vars& v) {
         auto& m = v.model;
         // A prefix negation over a sum wraps the sum, since the sum's level is looser than the
         // prefix level.
         return expr(m, K::IntNeg, {expr(m, K::IntPlus, {v.a, v.b})});
       },
       "-(a_0 + b_1)", "m.neg(m.plus(a$0, b$1))"},
      {"double negation",
       [](Vars& v) {
         auto& m = v.model;
         // Nested negations are written back to back with no space or parentheses, giving "--a_0".
         return expr(m, K::IntNeg, {expr(m, K::IntNeg, {v.a})});
       },
       "--a_0", "m.neg(m.neg(a$0))"},
      {"times",
       [](Vars& v) {
         return expr(v.model, K::IntTimes, {v.a, v.b});
       },
       "a_0*b_1", "m.times(a$0, b$1)"},
      {"div",
       [](Vars& v) {
         return expr(v.model, K::IntDiv, {v.a, v.b});
       },
       "a_0 div b_1", "m.div(a$0, b$1)"},
      {"modulo",
       [](Vars& v) {
         return expr(v.model, K::Modulo, {v.a, v.b});
       },
       "a_0%b_1", "m._modulo(a$0, b$1)"},
      {"sum times c",
       [](Vars& v) {
         auto& m = v.model;
         // The sum binds looser than the product, so as the left operand of times it is
         // parenthesised; the product is written without spaces.
         return expr(m, K::IntTimes, {expr(m, K::IntPlus, {v.a, v.b}), v.c});
       },
       "(a_0 + b_1)*c_2", "m.times(m.plus(a$0, b$1), c$2)"},
      {"a plus product",
       [](Vars& v) {
         auto& m = v.model;
         // A product inside a sum needs no parentheses because it binds tighter than plus.
         return expr(m, K::IntPlus, {v.a, expr(m, K::IntTimes, {v.b, v.c})});
       },
       "a_0 + b_1*c_2", "m.plus(a$0, m.times(b$1, c$2))"},
      {"comparison left of equality",
       [](Vars& v) {
         auto& m = v.model;
         // A comparison as the left operand of IntEq is parenthesised, while on the right (next
         // case) it is not, so the two sides are treated differently.
         return boolExpr(m, K::IntEq, {boolExpr(m, K::IntLt, {v.a, v.b}), v.c});
       },
       "(a_0 < b_1) == c_2", "m.eq(m.lt(a$0, b$1), c$2)"},
      {"comparison right of equality",
       [](Vars& v) {
         auto& m = v.model;
         return boolExpr(m, K::IntEq, {v.c, boolExpr(m, K::IntLt, {v.a, v.b})});
       },
       "c_2 == a_0 < b_1", "m.eq(c$2, m.lt(a$0, b$1))"},
      {"call operand never parenthesised",
       [](Vars& v) {
         auto& m = v.model;
         // Operands of a call-form kind such as abs are always enclosed by the call's own
         // parentheses, so no extra pair is added.
         return expr(m, K::IntAbs, {expr(m, K::IntPlus, {v.a, v.b})});
       },
       "abs(a_0 + b_1)", "m.abs(m.plus(a$0, b$1))"},
      {"or of comparisons",
       [](Vars& v) {
         auto& m = v.model;
         // Comparisons bind tighter than "||", so neither side of the or is parenthesised.
         return boolExpr(m, K::BoolOr,
                         {boolExpr(m, K::IntLt, {v.a, v.b}), boolExpr(m, K::IntGe, {v.b, v.c})});
       },
       "a_0 < b_1 || b_1 >= c_2", "m.or(m.lt(a$0, b$1), m.ge(b$1, c$2))"},
      {"or inside and",
       [](Vars& v) {
         auto& m = v.model;
         // The or sits inside an and, which binds tighter than or, so the or is parenthesised as
         // the left operand.
         AstNode* either = boolExpr(
             m, K::BoolOr, {boolExpr(m, K::IntLt, {v.a, v.b}), boolExpr(m, K::IntNe, {v.b, v.c})});
         return boolExpr(m, K::BoolAnd, {either, boolExpr(m, K::IntLe, {v.a, v.c})});
       },
       // A comparison as the right operand of && sits in context 5, as if under ==.
       "(a_0 < b_1 || b_1 != c_2) && (a_0 <= c_2)",
       "m.and(m.or(m.lt(a$0, b$1), m.ne(b$1, c$2)), m.le(a$0, c$2))"},
      {"not of and",
       [](Vars& v) {
         auto& m = v.model;
         // A prefix not over an and wraps the whole and, together with both of its comparisons.
         return boolExpr(
             m, K::BoolNot,
             {boolExpr(m, K::BoolAnd,
                       {boolExpr(m, K::IntGt, {v.a, v.b}), boolExpr(m, K::IntEq, {v.b, v.c})})});
       },
       "!(a_0 > b_1 && b_1 == c_2)", "m.not(m.and(m.gt(a$0, b$1), m.eq(b$1, c$2)))"},
      {"equality level on the right of an implication",
       [](Vars& v) {
         auto& m = v.model;
         // The right operand is a BoolEq, printed "==" in the text form but "m._eq" in the script
         // form, unlike IntEq's "m.eq"; on the right of "=>" it is parenthesised.
         return boolExpr(m, K::BoolImplies,
                         {boolExpr(m, K::IntEq, {v.a, v.b}), boolExpr(m, K::BoolEq, {v.b, v.c})});
       },
       "a_0 == b_1 => (b_1 == c_2)", "m.implies(m.eq(a$0, b$1), m._eq(b$1, c$2))"},
      {"float operators",
       [](Vars& v) {
         auto& m = v.model;
         // The float kinds follow the integer levels: "/" is written without spaces, its right
         // operand (a difference) is parenthesised, and the negation wraps the whole quotient.
         AstNode* q = node(m, K::FloatDiv, AstType::FloatExpr,
                           {v.a, node(m, K::FloatMinus, AstType::FloatExpr, {v.b, v.c})});
         return node(m, K::FloatNeg, AstType::FloatExpr, {q});
       },
       "-(a_0/(b_1 - c_2))", "m._floatNeg(m._floatDiv(a$0, m._floatMinus(b$1, c$2)))"},
  };
  // Each form gets its own Vars and builds its own tree, so both prints see the same ids 0, 1 and
  // 2 and no state is carried from one print to the next.
  for (const OperatorCase& c : cases) {
    Vars text;
    EXPECT_EQ(printText(c.build(text)), c.text) << c.label;
    Vars script;
    EXPECT_EQ(printScript(c.build(script)), c.script) << c.label;
  }
}

// The levels read as: 1 for prefix kinds, 2 for multiplication and division, 3 for additive kinds,
// 4 for comparisons, 5 for equality, 6 for and, 7 for or. Kinds printed as calls or leaves get 0,
// and the cumul and float kinds share the integer levels.
TEST(ExpressionPrinterTest, OperatorLevelsCoverTheInfixAndPrefixKinds) {
  EXPECT_EQ(operatorPrecedence(AstKind::BoolNot), 1);
  EXPECT_EQ(operatorPrecedence(AstKind::CumulNeg), 1);
  EXPECT_EQ(operatorPrecedence(AstKind::FloatDiv), 2);
  EXPECT_EQ(operatorPrecedence(AstKind::CumulMinus), 3);
  EXPECT_EQ(operatorPrecedence(AstKind::CumulGe), 4);
  EXPECT_EQ(operatorPrecedence(AstKind::FloatNe), 5);
  EXPECT_EQ(operatorPrecedence(AstKind::BoolAnd), 6);
  EXPECT_EQ(operatorPrecedence(AstKind::BoolOr), 7);
  EXPECT_EQ(operatorPrecedence(AstKind::BoolNand), 0);
  EXPECT_EQ(operatorPrecedence(AstKind::IntAbs), 0);
  EXPECT_EQ(operatorPrecedence(AstKind::IntConst), 0);
  EXPECT_EQ(operatorPrecedence(AstKind::PrecedenceEnergy), 0);
  EXPECT_EQ(operatorPrecedence(AstKind::NoGood), 0);
}

// Ten constants to move the ids of the nodes that follow.
void addFiller(Model& model, int count) {
  // Each constant takes the next node id, so count fillers shift the ids of every node created
  // after them by count.
  for (int i = 0; i < count; ++i) intConst(model, i);
}

// The ids here are a = 0, b = 1, then ten fillers (2 to 11), so the sum gets id 12, which the
// ASSERT confirms before the expected strings depend on it.
TEST(ExpressionPrinterTest, SharedNodesAreWrittenAsTypedReferences) {
  Model model;
  AstNode* a = intVar(model, 0, 5);
  AstNode* b = intVar(model, 0, 5);
  addFiller(model, 10);
  AstNode* shared = expr(model, AstKind::IntPlus, {a, b});
  ASSERT_EQ(shared->id, 12u);
  // The sum is used by two parents, so printing either parent writes it as a reference made of its
  // type word and id ("IntExpr_12", "IntExpr$12") instead of expanding it; the unnamed a likewise
  // appears as IntExpr_0.
  AstNode* first = expr(model, AstKind::IntNeg, {shared});
  AstNode* second = boolExpr(model, AstKind::IntLe, {shared, a});
  EXPECT_EQ(printText(first), "-IntExpr_12");
  EXPECT_EQ(printScript(first), "m.neg(IntExpr$12)");
  EXPECT_EQ(printText(second), "IntExpr_12 <= IntExpr_0");
  EXPECT_EQ(printScript(second), "m.le(IntExpr$12, IntExpr$0)");
  // The node itself is always written in full.
  EXPECT_EQ(printText(shared), "IntExpr_0 + IntExpr_1");

  // A shared constant is written as its value.
  AstNode* seven = intConst(model, 7);
  // The same constant node used twice is still written twice as its value, not as a reference.
  AstNode* p = expr(model, AstKind::IntPlus, {seven, seven});
  EXPECT_EQ(printText(p), "7 + 7");
}

TEST(ExpressionPrinterTest, LinkedSharedNodeWithoutSharedSlotIsInlined) {
  // After linking, a node used twice by the same parent keeps no shared slot and is expanded.
  Model model;
  AstNode* a = intVar(model, 0, 5, "a");
  AstNode* neg = expr(model, AstKind::IntNeg, {a});
  AstNode* twice = expr(model, AstKind::IntPlus, {neg, neg});
  // Clearing the unlinked-arguments flag on both nodes puts them in the linked state. While
  // NoSharedSlotFlag is set on neg, the printer expands both uses in full.
  neg->clearFlag(AstNode::UnlinkedArgsFlag);
  twice->clearFlag(AstNode::UnlinkedArgsFlag);
  ASSERT_TRUE(neg->hasFlag(AstNode::NoSharedSlotFlag));
  EXPECT_EQ(printText(twice), "-a_0 + -a_0");
  // Without NoSharedSlotFlag, the same tree prints neg (id 1, after a at id 0) as a shared
  // reference on both sides of the plus.
  neg->clearFlag(AstNode::NoSharedSlotFlag);
  EXPECT_EQ(printText(twice), "IntExpr_1 + IntExpr_1");
}

// One naming case: the name to set, how many fillers come before the variable (and so its id), and
// the expected reference in each form.
struct NameCase {
  std::string_view name;
  uint32_t fillerBefore;  // ids before the named node
  const char* text;
  const char* script;
};

// In the text form a name that is not a plain identifier is quoted, with the id inside the quotes
// and control characters escaped. In the script form such characters are dropped: for example, "my
// var" at id 3 becomes "\"my var_3\"" and "myvar$3".
TEST(ExpressionPrinterTest, UserNamesInReferences) {
  const NameCase cases[] = {
      {"x", 3, "x_3", "x$3"},
      {"x_3", 3, "x_3", "x_3$3"},
      {"x$3", 3, "\"x$3_3\"", "x3"},
      {"my var", 3, "\"my var_3\"", "myvar$3"},
      {"", 5, "_5", "$5"},
      {"caf\xc3\xa9", 1, "\"caf\xc3\xa9_1\"", "caf$1"},
      // Nothing can leave the quotes or start a new line of a log or a dump.
      {"a\"b\\c", 0, "\"a\\\"b\\\\c_0\"", "abc$0"},
      {"x\nok = 1;", 0, "\"x\\nok = 1;_0\"", "xok1$0"},
      {"t\x01\x7f", 0, "\"t\\x01\\x7f_0\"", "t$0"},
      // A NUL is part of the name, not its end (was written "x_1" and "x$1").
      {std::string_view("x\0y", 3), 1, "\"x\\u0000y_1\"", "xy$1"},
  };
  for (const NameCase& c : cases) {
    Model model;
    addFiller(model, static_cast<int>(c.fillerBefore));
    AstNode* v = intVar(model, 0, 10);
    // The name is passed as a string_view with an explicit length, so the NUL case keeps all three
    // bytes.
    model.setNodeName(v, c.name);
    AstNode* use = expr(model, AstKind::IntNeg, {v});
    EXPECT_EQ(printText(use), std::string("-") + c.text) << c.name;
    EXPECT_EQ(printScript(use), std::string("m.neg(") + c.script + ")") << c.name;
  }
}

// Printing a variable or a named node directly writes its definition ("name_id = body"), while
// printing it as an operand writes only its reference.
TEST(ExpressionPrinterTest, NamedExpressionIsReferencedAndDefinedWithItsName) {
  Model model;
  AstNode* x = intVar(model, 0, 10, "x");
  EXPECT_EQ(printText(x), "x_0 = intVar(0..10)");
  AstNode* sum = expr(model, AstKind::IntPlus, {x, x});
  model.setNodeName(sum, "total");
  // The sum gets id 1, after x at id 0, so its definition reads "total_1 = x_0 + x_0".
  EXPECT_EQ(printText(sum), "total_1 = x_0 + x_0");
  EXPECT_EQ(printText(expr(model, AstKind::IntNeg, {sum})), "-total_1");
}

// The 0.1 values written straight to the stream before and after use the stream's default
// precision ("0.1"). Seeing "0.1" again at the end shows that printExpression, which writes 17
// significant digits, leaves the stream's format as it found it. The value 3.0 is written "3".
TEST(ExpressionPrinterTest, DoublesUseSeventeenDigitsAndTheStreamKeepsThem) {
  Model model;
  std::ostringstream out;
  out << 0.1 << ' ';
  printExpression(out, floatConst(model, 0.1));
  out << ' ';
  printExpression(out, floatConst(model, 3.0));
  out << ' ' << 0.1;
  EXPECT_EQ(out.str(), "0.1 0.10000000000000001 3 0.10000000000000001");

  // A FloatConst that holds an integer is written as that integer converted.
  AstExprNode* whole = model.createNode<AstFloatConst>(AstKind::FloatConst, AstType::FloatExpr);
  // This FloatConst's value is set only through the integer range 4..4, and the printer writes
  // that integer.
  whole->setIntRange(4, 4);
  EXPECT_EQ(printText(whole), "4");
  EXPECT_EQ(printScript(floatConst(model, -1.0 / 3.0)), "-0.33333333333333331");
  // Large values keep the stream's exponent form ("1e+21"), and infinity is written "inf".
  EXPECT_EQ(printText(floatConst(model, 1e21)), "1e+21");
  EXPECT_EQ(printText(floatConst(model, std::numeric_limits<double>::infinity())), "inf");
  const double values[] = {0.5, 0.1};
  EXPECT_EQ(printText(model.createFloatArray(values)), "[0.5, 0.10000000000000001]");
}

TEST(ExpressionPrinterTest, ConstantsAndLiterals) {
  Model model;
  // Boolean constants are written true/false in the text form and True/False in the script form;
  // an absent one is written "absent" in both forms, whatever its range holds.
  AstExprNode* t = model.createNode<AstBoolConst>(AstKind::BoolConst, AstType::BoolExpr);
  t->setIntRange(1, 1);
  AstExprNode* f = model.createNode<AstBoolConst>(AstKind::BoolConst, AstType::BoolExpr);
  f->setIntRange(0, 0);
  AstExprNode* absent = model.createNode<AstBoolConst>(AstKind::BoolConst, AstType::BoolExpr);
  absent->setIntRange(0, 0);
  absent->setPresenceStatus(PresenceStatus::Absent);
  EXPECT_EQ(printText(t), "true");
  EXPECT_EQ(printScript(t), "True");
  EXPECT_EQ(printText(f), "false");
  EXPECT_EQ(printScript(f), "False");
  EXPECT_EQ(printText(absent), "absent");
  EXPECT_EQ(printScript(absent), "absent");
  EXPECT_EQ(printScript(intConst(model, -42)), "-42");

  const int32_t ints[] = {3, -1, 7};
  EXPECT_EQ(printScript(model.createIntArray(ints)), "[3, -1, 7]");
  // Empty int and float arrays print as a bare "[]" in the text form, unlike the empty typed
  // arrays in the array test below.
  EXPECT_EQ(printText(model.createIntArray({})), "[]");
  EXPECT_EQ(printText(model.createFloatArray({})), "[]");
  const int32_t matrix[] = {0, 1, 2, 3};
  // With 2 as the first argument, the four values are written as two rows separated by ",\n", in
  // the same way in both forms.
  EXPECT_EQ(printText(model.createIntMatrix(2, matrix)), "transitionMatrix(0, 1,\n2, 3)");
  EXPECT_EQ(printScript(model.createIntMatrix(2, matrix)), "transitionMatrix(0, 1,\n2, 3)");
  const StepPoint points[] = {{0, 1}, {5, -2}};
  // Each step point is written as an "[x, y]" pair inside the stepFunction call.
  EXPECT_EQ(printScript(model.createStepFunction(points)), "stepFunction([0, 1], [5, -2])");
}

// Arrays with elements print their elements as references. Empty typed arrays carry their type
// word in the text form but become a plain "[]" in the script form.
TEST(ExpressionPrinterTest, ArraysWithAndWithoutArguments) {
  Model model;
  AstNode* a = intVar(model, 0, 1, "a");
  AstNode* b = intVar(model, 0, 1, "b");
  EXPECT_EQ(
      printText(node<AstIntExprArray>(model, AstKind::IntExprArray, AstType::IntExprArray, {a, b})),
      "[a_0, b_1]");
  EXPECT_EQ(printScript(
                node<AstIntExprArray>(model, AstKind::IntExprArray, AstType::IntExprArray, {a, b})),
            "[a$0, b$1]");
  const std::pair<AstKind, AstType> empties[] = {
      {AstKind::IntExprArray, AstType::IntExprArray},
      {AstKind::FloatExprArray, AstType::FloatExprArray},
      {AstKind::IntervalVarArray, AstType::IntervalVarArray},
      {AstKind::CumulExprArray, AstType::CumulExprArray},
      {AstKind::SearchDecisionArray, AstType::SearchDecisionArray},
  };
  const char* expected[] = {"intExprArray[]", "floatExprArray[]", "intervalVarArray[]",
                            "cumulExprArray[]", "searchDecisionArray[]"};
  // The script form writes a plain array literal: a type word before "[]" did not parse.
  for (size_t i = 0; i < std::size(empties); ++i) {
    // Each array node is created without any arguments, which makes it empty.
    AstNode* empty = node<AstNode>(model, empties[i].first, empties[i].second);
    EXPECT_EQ(printText(empty), expected[i]);
    EXPECT_EQ(printScript(empty), "[]");
  }
}

// The boolean variables take ids 0 to 2, so x is id 3, aux id 4, plain id 5 and shaped id 6, as
// the expected strings show.
TEST(ExpressionPrinterTest, VariableDefinitions) {
  Model model;
  AstVarNode* optionalBool = boolVar(model);
  optionalBool->setPresenceStatus(PresenceStatus::Optional);
  EXPECT_EQ(printText(optionalBool), "boolVar(optional: false..true)");
  // The script form is that of an integer variable with boolean bounds: the text form's
  // "false..true" did not parse as a script.
  EXPECT_EQ(printScript(optionalBool), "m.boolVar({optional: true, range: [false, true]})");
  AstVarNode* fixedTrue = boolVar(model);
  fixedTrue->setIntRange(1, 1);
  EXPECT_EQ(printText(fixedTrue), "boolVar(true)");
  EXPECT_EQ(printScript(fixedTrue), "m.boolVar({range: [true, true]})");
  AstVarNode* auxFalse = boolVar(model);
  // A varIndex of -1 gives the text form a leading underscore and the script form an "auxiliary"
  // constructor; once the variable is absent, both forms write only its absence.
  auxFalse->varIndex = -1;
  auxFalse->setIntRange(0, 0);
  EXPECT_EQ(printText(auxFalse), "_boolVar(false)");
  EXPECT_EQ(printScript(auxFalse), "m.auxiliaryBoolVar({range: [false, false]})");
  auxFalse->setPresenceStatus(PresenceStatus::Absent);
  EXPECT_EQ(printText(auxFalse), "_boolVar(absent)");
  EXPECT_EQ(printScript(auxFalse), "m.auxiliaryBoolVar.setAbsent()");
  // In the script form a name comes first among the options, before optional and range.
  model.setNodeName(fixedTrue, "b");
  EXPECT_EQ(printScript(fixedTrue), "m.boolVar({name: \"b\", range: [true, true]})");

  AstVarNode* x = intVar(model, -3, 8, "x");
  x->setPresenceStatus(PresenceStatus::Optional);
  EXPECT_EQ(printText(x), "x_3 = intVar(optional, -3..8)");
  EXPECT_EQ(printScript(x), "m.intVar({name: \"x\", optional: true, range: [-3, 8]})");
  AstVarNode* aux = intVar(model, 1, 2);
  aux->varIndex = -1;
  EXPECT_EQ(printText(aux), "_intVar(1..2)");
  EXPECT_EQ(printScript(aux), "m.auxiliaryIntVar({range: [1, 2]})");
  aux->setPresenceStatus(PresenceStatus::Absent);
  EXPECT_EQ(printText(aux), "_intVar(absent)");
  EXPECT_EQ(printScript(aux), "m.auxiliaryIntVar.setAbsent()");

  // For an unchanged interval the text form writes no fields, while the script form writes its end
  // range explicitly.
  AstIntervalVar* plain = intervalVar(model);
  EXPECT_EQ(printText(plain), "intervalVar()");
  EXPECT_EQ(printScript(plain), "m.intervalVar().setEnd(-715827882, 715827882)");
  AstIntervalVar* shaped = intervalVar(model, "op");
  shaped->setPresenceStatus(PresenceStatus::Optional);
  // Equal length bounds are written as a single value ("length=5"), and an unchanged endMax still
  // appears in the text form's end range; the script form writes the name last, through setName.
  shaped->lengthMin = shaped->lengthMax = 5;
  shaped->startMin = 0;
  shaped->startMax = 10;
  shaped->endMin = 0;
  EXPECT_EQ(printText(shaped),
            "op_6 = intervalVar(optional, length=5, start=0..10, end=0..715827882)");
  EXPECT_EQ(printScript(shaped),
            "m.intervalVar().makeOptional().setLength(5).setStart(0, 10).setName(\"op\")");
  shaped->setPresenceStatus(PresenceStatus::Present);
  shaped->lengthMin = 0;
  // Length bounds of 0..kLengthMax are left out of the text form, and a fixed start is written as
  // a single value ("start=2").
  shaped->lengthMax = kLengthMax;
  shaped->startMin = shaped->startMax = 2;
  shaped->endMin = 3;
  shaped->endMax = 9;
  EXPECT_EQ(printText(shaped), "op_6 = intervalVar(start=2, end=3..9)");
  shaped->varIndex = -1;
  shaped->setPresenceStatus(PresenceStatus::Absent);
  EXPECT_EQ(printText(shaped), "op_6 = _intervalVar(absent)");
  EXPECT_EQ(printScript(shaped), "m._intervalVar().makeAbsent()");
}

// A quote inside the name is escaped, so the literal cannot be closed early and the rest of the
// name stays text.
TEST(ExpressionPrinterTest, ScriptNamesAreEscapedStringLiterals) {
  // A client's name must not end the string literal and run as code, nor break the line.
  Model model;
  AstVarNode* x = intVar(model, 0, 1, "x\"}); evil(); m.intVar({name: \"");
  EXPECT_EQ(printScript(x),
            "m.intVar({name: \"x\\\"}); evil(); m.intVar({name: \\\"\", range: [0, 1]})");
  AstIntervalVar* i = intervalVar(model,
                                  "a\\\nb\r\t\xe2\x80\xa8"
                                  "c\xe2\x80\xa9\xc2\x85");
  EXPECT_EQ(printScript(i),
            "m.intervalVar().setEnd(-715827882, 715827882)"
            ".setName(\"a\\\\\\nb\\r\\t\\u2028c\\u2029\\u0085\")");
  // Other multi-byte characters pass unchanged.
  AstVarNode* plain = intVar(model, 0, 1, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(printScript(plain),
            "m.intVar({name: \"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\", range: [0, 1]})");
  // A NUL neither ends the name (was name: "x") nor stands in the program as a raw byte.
  AstVarNode* nul = intVar(model, 0, 1);
  model.setNodeName(nul, std::string_view("x\0y", 3));
  EXPECT_EQ(printScript(nul), "m.intVar({name: \"x\\u0000y\", range: [0, 1]})");
}

TEST(ExpressionPrinterTest, WriteEscapedStringLeavesPlainTextAlone) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"job shop 3x3", "job shop 3x3"},
      {"\"", "\\\""},
      {std::string("a\0b", 3), "a\\u0000b"},  // as every message writes a NUL
      {"\b\f\v", "\\b\\f\\v"},
      {"\xe2\x80", "\xe2\x80"},          // truncated sequence: left as is
      {"\xe2\x80\xa7", "\xe2\x80\xa7"},  // U+2027 is not a line separator
      {"\xc2\xa0", "\xc2\xa0"},          // no-break space is not a control
  };
  for (const auto& [input, expected] : cases) {
    std::ostringstream out;
    writeEscapedString(out, input);
    EXPECT_EQ(out.str(), expected);
  }
}

// One node-form case: the builder receives the integer variables x and y (ids 0 and 1) and the
// intervals i and j (ids 2 and 3) of a fresh model, and the case gives the expected output in each
// form.
struct FormCase {
  const char* label;
  std::function<AstNode*(Model&, AstNode* x, AstNode* y, AstNode* i, AstNode* j)> build;
  const char* text;
  const char* script;
};

TEST(ExpressionPrinterTest, NodeFormsWithStoredValues) {
  using K = AstKind;
  using T = AstType;
  const FormCase cases[] = {
      {"guard without value",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         return node<AstIntGuard>(m, K::IntGuard, T::IntExpr, {x});
       },
       "intGuard(x_0)", "m.guard(x$0)"},
      {"guard with value",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* g = node<AstIntGuard>(m, K::IntGuard, T::IntExpr, {x});
         // A stored absentValue is written as a second argument; without it the guard has only
         // one.
         g->absentValue = -7;
         return g;
       },
       "intGuard(x_0, -7)", "m.guard(x$0, -7)"},
      {"in range",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* r = node<AstIntInRange>(m, K::IntInRange, T::BoolExpr, {x});
         r->lo = 1;
         r->hi = 4;
         return r;
       },
       "inRange(x_0, 1, 4)", "m.inRange(x$0, 1, 4)"},
      {"not in range",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* r = node<AstIntNotInRange>(m, K::IntNotInRange, T::BoolExpr, {x});
         r->lo = -2;
         r->hi = 2;
         return r;
       },
       "notRange(x_0, -2, 2)", "m._notInRange(x$0, -2, 2)"},
      {"linear expression without constant",
       [](Model& m, AstNode* x, AstNode* y, AstNode*, AstNode*) {
         return node<AstLinearExpr>(m, K::LinearExpr, T::IntExpr, {x, y});
       },
       "intPresentLinearExpr(x_0, y_1)", "m._intPresentLinearExpr(x$0, y$1)"},
      {"optional linear expression with constant",
       [](Model& m, AstNode* x, AstNode* y, AstNode*, AstNode*) {
         auto* l = node<AstLinearExpr>(m, K::LinearExpr, T::IntExpr, {x, y});
         // isOptional switches the call name from Present to Optional, and a constant of 3 is
         // written as a last argument, while the integer case above without a constant writes
         // none.
         l->isOptional = 1;
         l->constant = 3;
         return l;
       },
       "intOptionalLinearExpr(x_0, y_1, 3)", "m._intOptionalLinearExpr(x$0, y$1, 3)"},
      {"float linear expression always writes its constant",
       [](Model& m, AstNode* x, AstNode* y, AstNode*, AstNode*) {
         return node<AstFloatLinearExpr>(m, K::FloatLinearExpr, T::FloatExpr, {x, y});
       },
       "floatPresentLinearExpr(x_0, y_1, 0)", "m._floatPresentLinearExpr(x$0, y$1, 0)"},
      {"count",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* c = node<AstIntCount>(m, K::IntCount, T::IntExpr, {x});
         c->countedValue = 2;
         return c;
       },
       "count(x_0, 2)", "m._count(x$0, 2)"},
      {"maximize",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* o = node<AstOptimize>(m, K::Optimize, T::Objective, {x});
         // A sense of 1 prints as maximize in both forms.
         o->sense = 1;
         return o;
       },
       "maximize(x_0)", "m.maximize(x$0)"},
      {"minimize consecutively",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         return node<AstOptimizeConsecutively>(m, K::OptimizeConsecutively, T::Objective, {x});
       },
       "minimizeConsecutively(x_0)", "m._minimizeConsecutively(x$0)"},
      {"length of",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode*) {
         auto* a = node<AstAttributeOf>(m, K::AttributeOf, T::IntExpr, {i});
         // An attribute value of 2 prints as lengthOf; in the next case the value 1 with a default
         // prints as endOf in the text form but endOr in the script form.
         a->attribute = 2;
         return a;
       },
       "lengthOf(i_2)", "m.lengthOf(i$2)"},
      {"end or",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode*) {
         auto* a = node<AstAttributeOr>(m, K::AttributeOr, T::IntExpr, {i});
         a->attribute = 1;
         a->defaultValue = -1;
         return a;
       },
       "endOf(i_2, -1)", "m.endOr(i$2, -1)"},
      {"precedence without delay",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode* j) {
         // A null third argument means there is no delay, so only the two intervals are written;
         // the precedenceType value selects the call name.
         auto* p = node<AstPrecedence>(m, K::Precedence, T::Constraint, {i, j, nullptr});
         p->precedenceType = 1;
         return p;
       },
       "endBeforeStart(i_2, j_3)", "m.endBeforeStart(i$2, j$3)"},
      {"precedence with delay",
       [](Model& m, AstNode* x, AstNode*, AstNode* i, AstNode* j) {
         auto* p = node<AstPrecedence>(m, K::Precedence, T::Constraint, {i, j, x});
         p->precedenceType = 6;
         return p;
       },
       "startAtEnd(i_2, j_3, x_0)", "m.startAtEnd(i$2, j$3, x$0)"},
      {"sequence without types",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode* j) {
         AstNode* arr = node<AstNode>(m, K::IntervalVarArray, T::IntervalVarArray, {i, j});
         // A null types argument is left out, so only the interval array is written.
         return node<AstNode>(m, K::SequenceVar, T::SequenceVar, {arr, nullptr});
       },
       "sequenceVar([i_2, j_3])", "m.sequenceVar([i$2, j$3])"},
      {"noOverlap with transition matrix",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode* j) {
         AstNode* arr = node<AstNode>(m, K::IntervalVarArray, T::IntervalVarArray, {i, j});
         const int32_t values[] = {0, 2, 3, 0};
         return node<AstNoOverlap>(m, K::NoOverlap, T::Constraint,
                                   {arr, m.createIntMatrix(2, values)});
       },
       "noOverlap([i_2, j_3], transitionMatrix(0, 2,\n3, 0))",
       "m._noOverlap([i$2, j$3], transitionMatrix(0, 2,\n3, 0))"},
      {"cumul bound over a sum of pulses",
       [](Model& m, AstNode* x, AstNode*, AstNode* i, AstNode* j) {
         AstNode* p1 = node<AstPulse>(m, K::Pulse, T::CumulExpr, {i, x});
         AstNode* p2 = node<AstPulse>(m, K::Pulse, T::CumulExpr, {j, x});
         AstNode* sum = node<AstCumulPlus>(m, K::CumulPlus, T::CumulExpr, {p1, p2});
         auto* le = node<AstCumulLe>(m, K::CumulLe, T::Constraint, {sum});
         le->limit = 5;
         return le;
       },
       "pulse(i_2, x_0) + pulse(j_3, x_0) <= 5",
       "m.cumulLe(m.cumulPlus(m.pulse(i$2, x$0), m.pulse(j$3, x$0)), 5)"},
      {"cumul bound over a comparison-level operand",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode*) {
         // The step uses the interval i in both argument slots, and with atEnd set to 1 it prints
         // as stepAtEnd.
         auto* step = node<AstStepAtStartOrEnd>(m, K::StepAtStartOrEnd, T::CumulExpr, {i, i});
         step->atEnd = 1;
         auto* inner = node<AstCumulGe>(m, K::CumulGe, T::Constraint, {step});
         inner->limit = 1;
         auto* outer = node<AstCumulLe>(m, K::CumulLe, T::Constraint, {inner});
         // A cumulGe nested inside a cumulLe is written without parentheses, giving "... >= 1 <=
         // 2".
         outer->limit = 2;
         return outer;
       },
       "stepAtEnd(i_2, i_2) >= 1 <= 2", "m.cumulLe(m.cumulGe(m.stepAtEnd(i$2, i$2), 1), 2)"},
      {"step at and cumul negation",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* s = node<AstStepAt>(m, K::StepAt, T::CumulExpr, {x});
         s->time = 4;
         return node<AstCumulNeg>(m, K::CumulNeg, T::CumulExpr, {s});
       },
       "-stepAt(4, x_0)", "m.cumulNeg(m.stepAt(4, x$0))"},
      {"precedence energy",
       [](Model& m, AstNode* x, AstNode* y, AstNode* i, AstNode*) {
         auto* e = node<AstPrecedenceEnergy>(m, K::PrecedenceEnergy, T::Constraint, {i, x, y});
         e->isAfter = 1;
         e->capacity = 3;
         return e;
       },
       "precedenceEnergyAfter(i_2, x_0, y_1, 3)", "m._precedenceEnergyAfter(i$2, x$0, y$1, 3)"},
      {"step function eval not in range",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         const StepPoint points[] = {{0, 1}};
         auto* r = node<AstStepFunctionEvalNotInRange>(
             m, K::StepFunctionEvalNotInRange, T::Constraint, {m.createStepFunction(points), x});
         r->lo = 1;
         r->hi = 2;
         return r;
       },
       "intStepFunctionEvalNotInRange(stepFunction([0, 1]), x_0, 1, 2)",
       "m._stepFunctionEvalNotInRange(stepFunction([0, 1]), x$0, 1, 2)"},
      {"reusable wrapper",
       [](Model& m, AstNode* x, AstNode* y, AstNode*, AstNode*) {
         // The reusable wrapper writes its operand between triple parentheses with inner spaces,
         // in both forms.
         return expr(m, K::ReusableIntExpr, {expr(m, K::IntPlus, {x, y})});
       },
       "((( x_0 + y_1 )))", "((( m.plus(x$0, y$1) )))"},
      {"decision on an interval",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode*) {
         auto* d = node<AstDecisionIntervalVar>(m, K::DecisionIntervalVar, T::SearchDecision, {i});
         // The variant and the flag choose the decision name and its last boolean: variant 1 with
         // flag 1 prints as decisionAbsentIntervalVar(i_2, true).
         d->variant = 1;
         d->decisionFlag = 1;
         return d;
       },
       "decisionAbsentIntervalVar(i_2, true)", "m._decisionAbsentIntervalVar(i$2, True)"},
      {"decision bound on an integer",
       [](Model& m, AstNode* x, AstNode*, AstNode*, AstNode*) {
         auto* d = node<AstDecisionIntVarBound>(m, K::DecisionIntVarBound, T::SearchDecision, {x});
         // With the flag left unset the last argument is false, and the stored value 9 comes
         // before it.
         d->variant = 2;
         d->decisionValue = 9;
         return d;
       },
       "decisionPresentGE(x_0, 9, false)", "m._decisionPresentGE(x$0, 9, False)"},
      {"decision bound on an interval end",
       [](Model& m, AstNode*, AstNode*, AstNode* i, AstNode*) {
         auto* d = node<AstDecisionIntervalVarBound>(m, K::DecisionIntervalVarBound,
                                                     T::SearchDecision, {i});
         d->variant = 7;
         d->decisionValue = -3;
         return d;
       },
       "decisionOptionalEndLT(i_2, -3, false)", "m._decisionOptionalEndLT(i$2, -3, False)"},
      {"call names that differ by form",
       [](Model& m, AstNode* x, AstNode* y, AstNode* i, AstNode* j) {
         // These kinds have one call name in the text form and another in the script form, for
         // example intLexGt as against m.lexGt.
         AstNode* cost = expr(m, K::AlternativeCost, {i, j, x});
         AstNode* nand = boolExpr(m, K::BoolNand, {x, y});
         AstNode* lex = node<AstIntLexGt>(m, K::IntLexGt, T::Constraint, {cost, nand});
         return node<AstNoGood>(m, K::NoGood, T::Constraint, {lex});
       },
       "noGood(intLexGt(intAlternativeCost(i_2, j_3, x_0), boolNand(x_0, y_1)))",
       "m._noGood(m.lexGt(m._alternativeCost(i$2, j$3, x$0), m._nand(x$0, y$1)))"},
  };
  for (const FormCase& c : cases) {
    for (PrintMode mode : {PrintMode::Text, PrintMode::Script}) {
      // The model is rebuilt for each form so that the case's nodes have the same ids in both
      // prints.
      Model model;
      AstNode* x = intVar(model, 0, 9, "x");
      AstNode* y = intVar(model, 0, 9, "y");
      AstNode* i = intervalVar(model, "i");
      AstNode* j = intervalVar(model, "j");
      AstNode* built = c.build(model, x, y, i, j);
      if (mode == PrintMode::Text) {
        EXPECT_EQ(printText(built), c.text) << c.label;
      } else {
        EXPECT_EQ(printScript(built), c.script) << c.label;
      }
    }
  }
}

TEST(ExpressionPrinterTest, ForwardedArgumentsPrintTheCurrentNode) {
  Model model;
  AstNode* x = intVar(model, 0, 9, "x");
  AstNode* y = intVar(model, 0, 9, "y");
  AstNode* neg = expr(model, AstKind::IntNeg, {x});
  AstNode* root = boolExpr(model, AstKind::IntLe, {neg, y});
  root->setFlag(AstNode::RootFlag);
  // Parent links are set up before neg is replaced; printing root afterwards shows the replacement
  // abs(x_0) where neg stood.
  model.initializeParentLinks();
  AstNode* replacement = expr(model, AstKind::IntAbs, {x});
  model.replaceNode(neg, replacement);
  EXPECT_EQ(printText(root), "abs(x_0) <= y_1");
}

}  // namespace
}  // namespace morvane::model
