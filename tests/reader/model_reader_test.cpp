/*
 * Checks the reader that turns a JSON model document into the nodes of a Model, working only
 * through helpers that build a document from its model and refs elements and return the model with
 * its VariableIds, or just the error text. The document has a "model" array, a "refs" array of
 * shared elements, and optional "name", "parameters" and "objective" members. Most cases pin an
 * exact error message, whose prefix names the call where the error arose and whose quoted range
 * depends on where a number stands. The other tests trace how evaluation order fixes node ids and
 * variable numbering, which top-level values become roots, how a reference is built once and
 * shared, how names are kept, and that very deep nesting still reads.
 */
#include "model/reader/model_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "model/model.h"
#include "read_helpers.h"

namespace morvane::model {
namespace {

using testing::document;
using testing::lastNode;
using testing::nameText;
using testing::readError;
using testing::readObjective;
using testing::readText;

// Each case pairs a whole document text with the exact message readError returns for it;
// document(model) and document(model, refs) supply the outer object, so a case can also be a raw
// text that breaks that outer structure.
TEST(ModelReaderTest, ErrorMessagesAndTheirPrefixes) {
  // A valid boolean variable to put in refs, for cases that need ref 0 to exist; a boolVar needs
  // both its min and max members.
  const std::string boolVarRef = R"({"func":"boolVar","args":[],"min":false,"max":true})";
  // Integers too long for a double: valid JSON, but they used to fail the parse.
  const std::string nines(400, '9');
  // A negative integer of 310 digits made from this string lies beyond every double, because the
  // largest double has 309 integer digits.
  const std::string ones(310, '1');
  // The shared end of floating-point range messages; its bounds are the largest finite double
  // printed with 17 significant digits.
  const std::string beyondDouble =
      " is out of range -1.7976931348623157e+308..1.7976931348623157e+308.";
  // 10^399, written out; the floatGt case builds its partner 2×10^399 by putting "2" in front of
  // tenTo399.substr(1), so the two texts differ only in the first digit.
  const std::string tenTo399 = "1" + std::string(399, '0');
  // 17 digits followed by 292 zeros gives 309 digits, that is 1.7976931348623159e308, which lies
  // above the largest double 1.7976931348623157e308 quoted in beyondDouble.
  const std::string pastLargest = "17976931348623159" + std::string(292, '0');
  // A document prefix that leaves "parameters" open: each case appends its object and then the
  // closing brace of the whole document.
  const std::string parameter = R"({"model":[],"refs":[],"parameters":)";
  struct Case {
    // Kept as std::string, since several cases are built by concatenation at run time.
    std::string text;
    std::string message;
  } cases[] = {
      // The document and its members.
      {"{}", "Missing field 'model'."},
      {R"({"model":{},"refs":[]})", "Field 'model' is not an array."},
      {R"({"model":[]})", "Missing field 'refs'."},
      {R"({"model":[],"refs":{}})", "Field 'refs' is not an array."},
      {R"({"name":null,"model":[],"refs":[]})", "Invalid type of field name (expecting string)."},
      {R"({"model":[],"refs":[1]})", "Invalid type of a reference."},
      {R"({"model":[],"refs":["x"]})", "Invalid type of a reference."},
      {"[]", "Invalid type of the model document (expecting object)."},
      {"3", "Invalid type of the model document (expecting object)."},
      // Top-level values.
      {document("1"), "Wrong type of top level object."},
      {document("[true]"), "Wrong type of top level object."},
      {document("null"), "Wrong type of top level object."},
      {document(R"({"func":"intPlus","args":[1,2]})"),
       "Invalid expression on the top level: IntExpr."},
      {document(R"({"func":"minimize","args":[1]})"),
       "Invalid expression on the top level: Objective."},
      {document(R"({"func":"floatConst","args":[1]})"),
       "Invalid expression on the top level: FloatExpr."},
      // Errors of the top-level call itself carry no prefix.
      {document(R"({"func":"nope","args":[]})"), "Unknown function 'nope'."},
      // A name is quoted whole, an embedded NUL written as an escape: the server used to end the
      // text at the NUL.
      {document(R"({"func":"ab\u0000cd","args":[]})"), "Unknown function 'ab\\u0000cd'."},
      {R"({"model":[],"refs":[],"parameters":{"time\u0000Limit":1}})",
       "Unknown parameter 'time\\u0000Limit'."},
      {document(R"({"func":"BoolNot","args":[true]})"), "Unknown function 'BoolNot'."},
      {document(R"({"func":"","args":[]})"), "Unknown function ''."},
      {document(R"({"args":[]})"), "Missing field 'func'."},
      {document(R"({"func":3,"args":[]})"), "Field 'func' is not a string."},
      {document(R"({"ref":-1})", boolVarRef), "Invalid type of field ref."},
      {document(R"({"ref":0.0})", boolVarRef), "Invalid type of field ref."},
      {document(R"({"ref":4294967296})", boolVarRef), "Invalid type of field ref."},
      {document(R"({"ref":1})", boolVarRef), "Invalid reference id 1."},
      {document(R"({"ref":4294967295})"), "Invalid reference id 4294967295."},
      // A reference leads to a call: its element is not followed as a reference again.
      {document(R"({"ref":0})", R"({"ref":0})"), "Missing field 'func'."},
      {document(R"({"arg":5})"), "Field 'arg' is not an object."},
      // One level deeper the parent's name comes first.
      {document(R"({"func":"boolNot","args":[{"func":"nope","args":[]}]})"),
       "boolNot: Unknown function 'nope'."},
      {document(R"({"func":"boolNot","args":[{"ref":7}]})", boolVarRef),
       "boolNot: Invalid reference id 7."},
      {document(R"({"func":"boolNot","args":[{"arg":[1]}]})"),
       "boolNot: Field 'arg' is not an object."},
      // Errors of a call's own expansion and build carry its own name, once, however deep.
      {document(R"({"func":"boolNot"})"), "boolNot: Missing field 'args'."},
      {document(R"({"func":"boolNot","args":{}})"), "boolNot: Field 'args' is not an array."},
      {document(R"({"func":"boolNot","args":["x"]})"),
       "boolNot: Unexpected argument of type string"},
      {document(R"({"func":"boolNot","args":[null]})"),
       "boolNot: Unexpected argument of type null"},
      {document(R"({"func":"boolNot","args":[{"func":"boolNot","args":[
                     {"func":"intEq","args":[1.5,{"func":"nope","args":[]}]}]}]})"),
       "intEq: Unknown function 'nope'."},
      {document(R"({"func":"boolNot","args":[{"func":"intEq","args":[1.5,2]}]})"),
       "intEq: parameter 1: Expected IntExpr, got floating-point value 1.5."},
      {document(R"({"func":"boolConst","args":[true],"name":3})"),
       "boolConst: Field 'name' is not a string."},
      {document(R"({"func":"intMax2","args":[1.5,2]})"),
       "intMax2: parameter 1: Expected IntExpr, got floating-point value 1.5."},
      {document(R"({"func":"intMax2","args":[1.5,2,3]})"),
       "intMax2: Invalid number of arguments. Expected 2, received 3."},
      {document(R"({"func":"intEq","args":[{"func":"intVar","args":[]},1]})"),
       "intVar: Error parsing IntVar: JSON format error: variable not passed as a reference."},
      // Cycles: the message names the call of the reference reached again.
      {document(R"({"ref":0})", R"({"func":"boolNot","args":[{"ref":0}]})"),
       "boolNot: Circular reference."},
      {document(R"({"ref":0})", R"({"func":"boolNot","args":[{"ref":1}]},
                                   {"func":"boolAnd","args":[true,{"ref":0}]})"),
       "boolNot: Circular reference."},
      // A shared empty array has no first element to read and no type.
      {document(R"({"func":"intLe","args":[{"func":"intSum","args":[{"ref":0}]},1]})", "[]"),
       "intSum: Invalid type of reference 0 (empty array)."},
      // Numbers the engine cannot hold: bounds and constants beyond their range, whether they fit
      // 32 bits or not; the ends of each range are read (ValuesAtTheEndsOfTheirRanges). An integer
      // beyond 32 bits gets the range message wherever an integer is expected.
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"max":2000000000})"),
       "intVar: Error parsing IntVar: Value 2000000000 of field max is out of range "
       "-1073741823..1073741823."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"min":-2147483648})"),
       "intVar: Error parsing IntVar: Value -2147483648 of field min is out of range "
       "-1073741823..1073741823."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"min":-5,"max":3000000000})"),
       "intVar: Error parsing IntVar: Value 3000000000 of field max is out of range "
       "-1073741823..1073741823."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"max":18446744073709551615})"),
       "intVar: Error parsing IntVar: Value 18446744073709551615 of field max is out of range "
       "-1073741823..1073741823."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"max":1e9})"),
       "intVar: Error parsing IntVar: Invalid type of field max."},
      {document(R"({"ref":0})", R"({"func":"intervalVar","args":[],"endMax":3000000000})"),
       "intervalVar: Error parsing IntervalVar: Value 3000000000 of field endMax is out of range "
       "-2147483648..2147483647."},
      {document(R"({"func":"intLe","args":[{"func":"intPlus","args":[1,1073741824]},0]})"),
       "intPlus: parameter 2: Value 1073741824 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intSum","args":[[true,-1073741824,
                     {"func":"intConst","args":[1]}]]},0]})"),
       "Array: Value -1073741824 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intGuard","args":[1,2000000000]},0]})"),
       "intGuard: parameter 2: Value 2000000000 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intPresentLinearExpr",
                     "args":[[1],[1],-2000000000]},0]})"),
       "intPresentLinearExpr: parameter 3: Value -2000000000 of an integer constant is out of "
       "range -1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intSum","args":[{"ref":0}]},0]})",
                "[1,2000000000]"),
       "intSum: parameter 1: Value 2000000000 of an integer constant is out of range "
       "-1073741823..1073741823."},
      // Integers beyond 32 bits used to be described as floats ("got floating-point value
      // 2.14748e+09", "got FloatArray").
      {document(R"({"func":"intLe","args":[{"func":"intPlus","args":[{"ref":0},2147483648]},5]})",
                boolVarRef),
       "intPlus: parameter 2: Value 2147483648 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(
           R"({"func":"intLe","args":[{"func":"intSum","args":[[1,-9223372036854775808]]},0]})"),
       "intSum: parameter 1: Value -9223372036854775808 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intSum","args":[[{"ref":0},2147483648]]},0]})",
                boolVarRef),
       "Array: Value 2147483648 of an integer constant is out of range -1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intPresentLinearExpr",
                     "args":[[18446744073709551615],[{"ref":0}]]},0]})", boolVarRef),
       "intPresentLinearExpr: parameter 1: Value 18446744073709551615 of an integer array is out "
       "of range -2147483648..2147483647."},
      {document(R"({"func":"intInRange","args":[{"ref":0},0,3000000000]})", boolVarRef),
       "intInRange: parameter 3: Value 3000000000 of an integer is out of range "
       "-2147483648..2147483647."},
      // A compared constant may be any 32-bit value, and only compared.
      {document(R"({"func":"intLe","args":[{"ref":0},3000000000]})", boolVarRef),
       "intLe: parameter 2: Value 3000000000 of an integer constant is out of range "
       "-2147483648..2147483647."},
      {document(R"({"func":"intEq","args":[{"func":"intPlus","args":[{"ref":0},{"ref":1}]},0]})",
                boolVarRef + R"(,{"func":"intConst","args":[2000000000]})"),
       "intPlus: parameter 2: Value 2000000000 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intMax","args":[[{"ref":0},{"ref":1}]]},0]})",
                boolVarRef + R"(,{"func":"intConst","args":[-2000000000]})"),
       "Array: Value -2000000000 of an integer constant is out of range -1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intStepFunctionEval","args":[
                     {"func":"intStepFunction","args":[],"values":[[0,1],[5,1073741824]]},1]},0]})"),
       "intStepFunction: Value 1073741824 of a step function is out of range "
       "-1073741823..1073741823."},
      // Integers beyond 64 bits, whose text the parse keeps, and integers beyond 32 bits in step
      // functions and matrices, which are read straight from the JSON, get the range message of
      // their place too. They were described as floating-point values ("got floating-point value
      // 1e+23"), or refused as "Invalid type of field max.", "not an integer step function." and
      // "not an integer matrix.".
      {document(R"({"func":"intLe","args":[{"func":"intPlus","args":[{"ref":0},1]},)"
                R"(100000000000000000000000]})", boolVarRef),
       "intLe: parameter 2: Value 100000000000000000000000 of an integer constant is out of "
       "range -2147483648..2147483647."},
      {document(R"({"func":"intLe","args":[{"func":"intSum","args":[[{"ref":0},)"
                R"(100000000000000000000000]]},0]})", boolVarRef),
       "Array: Value 100000000000000000000000 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intSum","args":[[1,)"
                R"(100000000000000000000000]]},0]})"),
       "intSum: parameter 1: Value 100000000000000000000000 of an integer constant is out of "
       "range -1073741823..1073741823."},
      {document(R"({"func":"intInRange","args":[{"ref":0},0,100000000000000000000000]})",
                boolVarRef),
       "intInRange: parameter 3: Value 100000000000000000000000 of an integer is out of range "
       "-2147483648..2147483647."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"max":100000000000000000000000})"),
       "intVar: Error parsing IntVar: Value 100000000000000000000000 of field max is out of range "
       "-1073741823..1073741823."},
      {document(R"({"ref":0})",
                R"({"func":"intervalVar","args":[],"startMin":-100000000000000000000000})"),
       "intervalVar: Error parsing IntervalVar: Value -100000000000000000000000 of field startMin "
       "is out of range -2147483648..2147483647."},
      {document(R"({"func":"intLe","args":[{"func":"intStepFunctionEval","args":[
                     {"func":"intStepFunction","args":[],"values":[[0,1],[3000000000,1]]},
                     1]},0]})"),
       "intStepFunction: Value 3000000000 of a step function is out of range "
       "-2147483648..2147483647."},
      {document(R"({"func":"intLe","args":[{"func":"intStepFunctionEval","args":[
                     {"func":"intStepFunction","args":[],"values":[[0,100000000000000000000000]]},
                     1]},0]})"),
       "intStepFunction: Value 100000000000000000000000 of a step function is out of range "
       "-1073741823..1073741823."},
      {document(R"({"ref":0})", "[[0,2147483648],[1,0]]"),
       "Matrix: Value 2147483648 of an integer matrix is out of range -2147483648..2147483647."},
      {document(R"({"ref":0})", "[[0,1],[-100000000000000000000000,0]]"),
       "Matrix: Value -100000000000000000000000 of an integer matrix is out of range "
       "-2147483648..2147483647."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"max":)" + nines + "}"),
       "intVar: Error parsing IntVar: Value " + nines + " of field max is out of range "
       "-1073741823..1073741823."},
      {document(R"({"func":"intLe","args":[{"func":"intPlus","args":[{"ref":0},1]},-)" + ones +
                    "]}",
                boolVarRef),
       "intLe: parameter 2: Value -" + ones + " of an integer constant is out of range "
       "-2147483648..2147483647."},
      {document(R"({"ref":0})", "[[0,1],[" + nines + ",0]]"),
       "Matrix: Value " + nines + " of an integer matrix is out of range "
       "-2147483648..2147483647."},
      // No double holds these: each read as 1.797e308, so that two different numbers compared
      // equal ("The problem is infeasible.").
      {document(R"({"func":"floatGt","args":[2)" + tenTo399.substr(1) + "," + tenTo399 + "]}"),
       "floatGt: parameter 2: Value " + tenTo399 + " of a floating-point constant" +
           beyondDouble},
      // Just beyond the largest double, where RapidJSON alone reads 1.7976931348623145e308.
      {document(R"({"func":"floatGe","args":[{"ref":0},)" + pastLargest + "]}",
                R"({"func":"intVar","args":[]})"),
       "floatGe: parameter 2: Value " + pastLargest + " of a floating-point constant" +
           beyondDouble},
      {document(R"({"func":"floatLe","args":[{"func":"floatElement","args":[[1,-)" + nines +
                "]," + R"({"ref":0}]},0]})",
                R"({"func":"intVar","args":[]})"),
       "floatElement: parameter 1: Value -" + nines + " of a floating-point array" + beyondDouble},
      {document(R"({"func":"floatLe","args":[{"func":"floatElement","args":[[1.5,)" + nines +
                "]," + R"({"ref":0}]},0]})",
                R"({"func":"intVar","args":[]})"),
       "Array: Value " + nines + " of a floating-point constant" + beyondDouble},
      // "parameters" quote an integer with all its digits: the first was "1.84467e+19"; the
      // time limit was 1.797e308.
      {parameter + R"({"solutionLimit":18446744073709551616}})",
       "Invalid value for parameter SolutionLimit: expected integer in range "
       "0..18446744073709551615, got integer value 18446744073709551616."},
      {parameter + R"({"timeLimit":)" + nines + "}}",
       "Invalid value for parameter TimeLimit: expected floating-point number , got integer "
       "value " + nines + "."},
      // With a fraction or an exponent a number is a double, however large.
      {document(R"({"func":"intLe","args":[{"func":"intPlus","args":[{"ref":0},1]},1e23]})",
                boolVarRef),
       "intLe: parameter 2: Expected IntExpr, got floating-point value 1e+23."},
      {document(R"({"ref":0})", R"({"func":"intVar","args":[],"max":100000000000000000000000.0})"),
       "intVar: Error parsing IntVar: Invalid type of field max."},
      {document(R"({"ref":0})", "[[0,1],[1e23,0]]"),
       "Matrix: JSON format error: not an integer matrix."},
      // Errors inside "objective".
      {R"({"model":[],"refs":[],"objective":{"func":"minimize","args":[2.5]}})",
       "minimize: parameter 1: Expected IntExpr, got floating-point value 2.5."},
      {R"({"model":[],"refs":[],"objective":3})", "Wrong type of top level object."},
  };
  // readError yields only the error text; streaming the document after the assertion shows which
  // case failed.
  for (const Case& c : cases) {
    EXPECT_EQ(readError(c.text), c.message) << c.text;
  }
}

TEST(ModelReaderTest, EmptyModelAndName) {
  // The smallest document: both arrays present and empty, so no nodes are built.
  auto unnamed = readText(R"({"model":[],"refs":[]})");
  ASSERT_EQ(unnamed.error, "");
  EXPECT_TRUE(unnamed.model->nodes().empty());
  // Without a "name" member the model's name is a null pointer, not an empty name.
  EXPECT_EQ(unnamed.model->name(), nullptr);

  // A member the reader does not know, here "other", is ignored, and a bare true is accepted as a
  // model element.
  auto named = readText(R"({"name":"jobs","model":[true],"refs":[],"other":1})");
  ASSERT_EQ(named.error, "");
  EXPECT_EQ(nameText(named.model->name()), "jobs");

  // A NUL is part of a name, the model's and a node's (the model's name ended at it: "my").
  auto withNul = readText(R"({"name":"my\u0000model","model":[{"ref":0}],)"
                          R"("refs":[{"func":"intVar","args":[],"name":"x\u0000y"}]})");
  ASSERT_EQ(withNul.error, "");
  // The lengths 8 and 3 are given explicitly because building a std::string from a literal stops
  // at the first NUL, so the expected values keep the bytes after it.
  EXPECT_EQ(nameText(withNul.model->name()), std::string("my\0model", 8));
  // Node 0 is the intVar of ref 0, the only thing the model reaches, and nodeName gives the name
  // its element carried.
  EXPECT_EQ(nameText(withNul.model->nodeName(withNul.model->node(0))), std::string("x\0y", 3));
}

// Arguments are evaluated from the last to the first, depth first, and each reference where it
// is first reached: ids, variable indices and VariableIds all follow that order.
TEST(ModelReaderTest, EvaluationOrderFixesIdsAndNumbering) {
  // intLe's second argument is read first: inside intPlus, ref 1 is reached and built as node 0,
  // the constant 3 becomes node 1 and intPlus node 2; only then is ref 0 built as node 3, and
  // intLe, built after all its arguments, becomes node 4.
  auto result = readText(R"({
    "model": [{"func":"intLe","args":[{"ref":0},{"func":"intPlus","args":[{"ref":1},3]}]}],
    "refs": [{"func":"intVar","args":[],"max":10},
             {"func":"boolVar","args":[],"min":false,"max":true}]})");
  ASSERT_EQ(result.error, "");
  const auto& nodes = result.model->nodes();
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0]->kind, AstKind::BoolVar);
  EXPECT_EQ(nodes[1]->kind, AstKind::IntConst);
  EXPECT_EQ(nodes[2]->kind, AstKind::IntPlus);
  EXPECT_EQ(nodes[3]->kind, AstKind::IntVar);
  EXPECT_EQ(nodes[4]->kind, AstKind::IntLe);
  // Variable indices follow the same order, and int and bool share one counter, so the boolVar of
  // ref 1 gets index 0 and the intVar of ref 0 gets index 1.
  EXPECT_EQ(nodes[0]->as<AstVarNode>()->varIndex, 0);
  EXPECT_EQ(nodes[3]->as<AstVarNode>()->varIndex, 1);
  // arg(i) still follows the position in the JSON, not the build order: argument 0 of intLe is the
  // intVar built as node 3.
  EXPECT_EQ(nodes[4]->arg(0), nodes[3]);
  EXPECT_EQ(nodes[4]->arg(1), nodes[2]);
  EXPECT_EQ(nodes[2]->arg(0), nodes[0]);
  EXPECT_EQ(nodes[2]->arg(1), nodes[1]);
  EXPECT_TRUE(nodes[4]->hasFlag(AstNode::RootFlag));
  // Element i of ids.intVars is the reference id of variable index i: index 0 belongs to ref 1,
  // index 1 to ref 0.
  EXPECT_EQ(result.ids.intVars, (std::vector<uint32_t>{1, 0}));
  EXPECT_TRUE(result.ids.intervalVars.empty());

  // The lookup pairs each refId with its varIndex; here entry 0 is ref 0 with index 1 and entry 1
  // is ref 1 with index 0, the reverse of ids.intVars.
  VariableIdLookup lookup(result.ids);
  ASSERT_EQ(lookup.intVars.size(), 2u);
  EXPECT_EQ(lookup.intVars[0].refId, 0u);
  EXPECT_EQ(lookup.intVars[0].varIndex, 1u);
  EXPECT_EQ(lookup.intVars[1].refId, 1u);
  EXPECT_EQ(lookup.intVars[1].varIndex, 0u);
}

TEST(ModelReaderTest, TopLevelRule) {
  // Top-level elements are built from first to last: true and false are nodes 0 and 1, refs 0 to 2
  // nodes 2 to 4, the two arguments of intIdentity take nodes 5 and 6, and intIdentity is node 7.
  auto result = readText(document(R"(true, false, {"ref":0}, {"ref":1}, {"ref":2},
                                     {"func":"intIdentity","args":[1,1]})",
                                  R"({"func":"intVar","args":[]},
                                     {"func":"boolVar","args":[],"min":false,"max":true},
                                     {"func":"intervalVar","args":[]})"));
  ASSERT_EQ(result.error, "");
  const auto& nodes = result.model->nodes();
  ASSERT_EQ(nodes.size(), 8u);
  EXPECT_EQ(nodes[0]->kind, AstKind::BoolConst);
  // A boolean constant stores its value as integer bounds: true has min 1, false has max 0.
  EXPECT_EQ(nodes[0]->as<AstExprNode>()->intMin(), 1);
  EXPECT_TRUE(nodes[0]->hasFlag(AstNode::RootFlag));
  EXPECT_EQ(nodes[1]->as<AstExprNode>()->intMax(), 0);
  EXPECT_TRUE(nodes[1]->hasFlag(AstNode::RootFlag)) << "false is a constraint too";
  EXPECT_EQ(nodes[2]->kind, AstKind::IntVar);
  EXPECT_FALSE(nodes[2]->hasFlag(AstNode::RootFlag)) << "an integer variable is only declared";
  EXPECT_EQ(nodes[3]->kind, AstKind::BoolVar);
  EXPECT_TRUE(nodes[3]->hasFlag(AstNode::RootFlag)) << "a boolean variable must be true";
  // An interval variable at the top level, like an integer one, is only declared and is not marked
  // as a root.
  EXPECT_EQ(nodes[4]->kind, AstKind::IntervalVar);
  EXPECT_FALSE(nodes[4]->hasFlag(AstNode::RootFlag));
  EXPECT_EQ(nodes[7]->kind, AstKind::IntIdentity);
  EXPECT_TRUE(nodes[7]->hasFlag(AstNode::RootFlag));
}

TEST(ModelReaderTest, ReferencesAreBuiltOnceAndOnlyWhenReached) {
  // Reading intEq's second argument reaches ref 0, whose intAbs reaches ref 2: IntVar is node 0,
  // IntAbs node 1 and its ReusableIntExpr wrapper node 2; the first argument finds ref 0 already
  // built, so IntEq is node 3, and intLe, finding both refs built, adds only itself as node 4.
  auto result = readText(document(
      R"({"func":"intEq","args":[{"ref":0},{"ref":0}]}, {"func":"intLe","args":[{"ref":0},{"ref":2}]})",
      R"({"func":"intAbs","args":[{"ref":2}],"name":"shared"},
         {"func":"nope","args":["anything"]},
         {"func":"intVar","args":[]},
         {"func":"intVar","args":[]})"));
  ASSERT_EQ(result.error, "");
  // Ref 1 names an unknown function, yet no error arises because nothing reaches it; ref 3 is
  // never reached either and gets no variable index.
  EXPECT_EQ(result.ids.intVars, (std::vector<uint32_t>{2})) << "refs 1 and 3 are never built";
  AstNode* eq = result.model->node(3);
  ASSERT_EQ(eq->kind, AstKind::IntEq);
  AstNode* wrapper = eq->arg(0);
  EXPECT_EQ(eq->arg(1), wrapper);
  // A shared computed expression is wrapped once, and every use, whether in the same call or
  // another one, points at that wrapper and raises its useCount.
  EXPECT_EQ(wrapper->kind, AstKind::ReusableIntExpr);
  EXPECT_EQ(wrapper->useCount, 3u) << "two uses in intEq, one in intLe";
  AstNode* abs = wrapper->arg(0);
  EXPECT_EQ(abs->kind, AstKind::IntAbs);
  EXPECT_EQ(nameText(result.model->nodeName(abs)), "shared") << "the name goes to the node built";
  AstNode* le = lastNode(*result.model);
  EXPECT_EQ(le->arg(0), wrapper);
  EXPECT_EQ(le->arg(1), abs->arg(0)) << "the variable needs no wrapper and is shared as is";
  EXPECT_EQ(result.model->nodes().size(), 5u);
}

TEST(ModelReaderTest, ArgWrapperAndNames) {
  // The "arg" member wraps a call object where a value is expected, at the top level or as an
  // argument; the "name" inside the wrapped call goes to the node built from it.
  auto result = readText(document(
      R"({"arg":{"func":"boolNot","args":[{"arg":{"func":"boolConst","args":[true],"name":"c"}}],
                 "name":"n"}})"));
  ASSERT_EQ(result.error, "");
  // boolNot is built after its argument, so it is the last node.
  AstNode* root = lastNode(*result.model);
  EXPECT_EQ(root->kind, AstKind::BoolNot);
  EXPECT_EQ(nameText(result.model->nodeName(root)), "n");
  EXPECT_EQ(nameText(result.model->nodeName(root->arg(0))), "c");
}

// A number as the operand of a comparison (x <= N) and of an operation (N + 0 <= 0).
TEST(ModelReaderTest, NumbersBecomeIntegersOnlyWithin32Bits) {
  struct Case {
    const char* number;
    const char* compared;  // the error, or empty when the number is read
    // The error when the number is an operand of intPlus, where the narrower value range applies,
    // or empty when it is read.
    const char* computed;
  } cases[] = {
      {"3", "", ""},
      {"-1073741823", "", ""},
      {"1073741823", "", ""},
      // Integers of 32 bits beyond the value range: compared only.
      {"-2147483648", "",
       "intPlus: parameter 1: Value -2147483648 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {"1073741824", "",
       "intPlus: parameter 1: Value 1073741824 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {"3.0", "intLe: parameter 2: Expected IntExpr, got floating-point value 3.",
       "intPlus: parameter 1: Expected IntExpr, got floating-point value 3."},
      {"1e3", "intLe: parameter 2: Expected IntExpr, got floating-point value 1000.",
       "intPlus: parameter 1: Expected IntExpr, got floating-point value 1000."},
      // Integers beyond 32 bits: the range message, as far as 64 bits.
      {"2147483648",
       "intLe: parameter 2: Value 2147483648 of an integer constant is out of range "
       "-2147483648..2147483647.",
       "intPlus: parameter 1: Value 2147483648 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {"-2147483649",
       "intLe: parameter 2: Value -2147483649 of an integer constant is out of range "
       "-2147483648..2147483647.",
       "intPlus: parameter 1: Value -2147483649 of an integer constant is out of range "
       "-1073741823..1073741823."},
      // And beyond 64 bits, where RapidJSON holds a double: quoted as written.
      {"-18446744073709551616",
       "intLe: parameter 2: Value -18446744073709551616 of an integer constant is out of range "
       "-2147483648..2147483647.",
       "intPlus: parameter 1: Value -18446744073709551616 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {"100000000000000000000001",
       "intLe: parameter 2: Value 100000000000000000000001 of an integer constant is out of range "
       "-2147483648..2147483647.",
       "intPlus: parameter 1: Value 100000000000000000000001 of an integer constant is out of "
       "range -1073741823..1073741823."},
      {"1e23", "intLe: parameter 2: Expected IntExpr, got floating-point value 1e+23.",
       "intPlus: parameter 1: Expected IntExpr, got floating-point value 1e+23."},
  };
  // The element of ref 0 for the comparison cases: an integer variable to compare the number
  // against.
  const std::string x = R"({"func":"intVar","args":[]})";
  for (const Case& c : cases) {
    const std::string n = c.number;
    // The number as intLe's second operand, x standing as ref 0; a compared constant accepts any
    // 32-bit integer.
    EXPECT_EQ(readText(document(R"({"func":"intLe","args":[{"ref":0},)" + n + "]}", x)).error,
              c.compared)
        << n;
    // The number as intPlus's first operand inside intLe, with no refs at all.
    EXPECT_EQ(readText(document(R"({"func":"intLe","args":[{"func":"intPlus","args":[)" + n +
                                ",0]},0]}"))
                  .error,
              c.computed)
        << n;
  }
  // The compared constant is kept exact, on either side, in the integer comparisons and the
  // float ones; intConst makes one too. Beyond 32 bits a float comparison takes the number as a
  // float. Each row's constant differs from the others', so that one read for another shows.
  // Integers of 309 digits that a double holds, up to the largest double written out: each was
  // read as 1.797e308, so that the first two compared equal ("The problem is infeasible."). Every
  // constant reads as the nearest double: decimals of 17 significant digits and integers beyond 64
  // bits were read a unit or two off, so that two neighbouring doubles compared equal.
  const std::string above = "17975" + std::string(304, '0');
  // above and below are 309-digit integers near 1.7975e308 and 1.7972e308, both under the largest
  // double, so both read as finite doubles; below is negated in its floatLt case.
  const std::string below = "17972" + std::string(304, '0');
  std::ostringstream largestDouble;
  // std::fixed with precision 0 prints the largest double with every integer digit, 309 of them,
  // giving its exact decimal text.
  largestDouble << std::fixed << std::setprecision(0) << std::numeric_limits<double>::max();
  const std::string largest = largestDouble.str();
  // strtod rounds the text to the nearest double, which is the value the reader must hold for the
  // same text.
  auto nearest = [](const std::string& number) { return std::strtod(number.c_str(), nullptr); };
  // Each row gives a comparison, the kind of node its constant must become and its exact value.
  // For 22007621696699967246, doubles near 2.2e19 lie 4096 apart; the text is 1806 above
  // 5372954515795890 × 4096, less than half the spacing, so that product is the nearest double.
  struct Compared {
    std::string comparison;
    AstKind kind;
    double value;
  } compared[] = {
      {R"({"func":"intLe","args":[{"ref":0},2000000000]})", AstKind::IntConst, 2000000000},
      {R"({"func":"intGt","args":[-2147483648,{"ref":0}]})", AstKind::IntConst, -2147483648.0},
      {R"({"func":"intEq","args":[{"ref":0},{"func":"intConst","args":[2147483647]}]})",
       AstKind::IntConst, 2147483647},
      // Float comparisons refused these with the range message of a value of the model.
      {R"({"func":"floatLe","args":[{"ref":0},1073741824]})", AstKind::IntConst, 1073741824},
      {R"({"func":"floatGt","args":[-1999999999,{"ref":0}]})", AstKind::IntConst, -1999999999},
      {R"({"func":"floatNe","args":[{"ref":0},{"func":"intConst","args":[-1073741824]}]})",
       AstKind::IntConst, -1073741824},
      {R"({"func":"floatGe","args":[{"ref":0},2147483648]})", AstKind::FloatConst, 2147483648.0},
      {R"({"func":"floatEq","args":[100000000000000000000000,{"ref":0}]})", AstKind::FloatConst,
       1e23},
      {R"({"func":"floatGt","args":[)" + above + R"(,{"ref":0}]})", AstKind::FloatConst,
       nearest(above)},
      {R"({"func":"floatLt","args":[{"ref":0},-)" + below + "]}", AstKind::FloatConst,
       -nearest(below)},
      {R"({"func":"floatGe","args":[{"ref":0},)" + largest + "]}", AstKind::FloatConst,
       std::numeric_limits<double>::max()},
      {R"({"func":"floatLt","args":[{"ref":0},113.03550000000001]})", AstKind::FloatConst,
       std::nextafter(113.0355, 200.0)},
      {R"({"func":"floatLt","args":[1076.5963999999999,{"ref":0}]})", AstKind::FloatConst,
       1076.5964},
      {R"({"func":"floatGt","args":[{"ref":0},1076.5964000000001]})", AstKind::FloatConst,
       std::nextafter(1076.5964, 2000.0)},
      {R"({"func":"floatEq","args":[22007621696699967246,{"ref":0}]})", AstKind::FloatConst,
       5372954515795890.0 * 4096},
  };
  for (const Compared& c : compared) {
    const testing::ReadResult r = readText(document(c.comparison, x));
    ASSERT_EQ(r.error, "") << c.comparison;
    AstNode* root = lastNode(*r.model);
    // The constant is whichever argument is not the intVar, since some rows put it first.
    const AstNode* constant = root->arg(root->arg(0)->kind == AstKind::IntVar ? 1 : 0);
    ASSERT_EQ(constant->kind, c.kind) << c.comparison;
    const AstExprNode* e = constant->as<AstExprNode>();
    // An IntConst holds its value as equal integer bounds and a FloatConst as equal float bounds,
    // so both bounds must equal the exact value.
    if (c.kind == AstKind::IntConst) {
      EXPECT_EQ(e->intMin(), c.value) << c.comparison;
      EXPECT_EQ(e->intMax(), c.value) << c.comparison;
    } else {
      EXPECT_EQ(e->floatMin(), c.value) << c.comparison;
      EXPECT_EQ(e->floatMax(), c.value) << c.comparison;
    }
  }
}

// Interval bounds are read as written, within 32 bits; presolve and the checker clamp them.
TEST(ModelReaderTest, IntervalBoundsAreReadAsWritten) {
  // Bounds outside the defaults are accepted as long as each fits 32 bits, including a negative
  // lengthMin and a startMin below every end bound.
  const testing::ReadResult r = readText(document(
      R"({"ref":0})", R"({"func":"intervalVar","args":[],"startMin":-2147483648,)"
                      R"("startMax":1000000000,"endMax":2147483647,"lengthMin":-5,)"
                      R"("lengthMax":2000000000})"));
  ASSERT_EQ(r.error, "");
  const auto* v = lastNode(*r.model)->as<AstIntervalVar>();
  // Written as -2147483647 - 1 because 2147483648 does not fit an int, so the literal -2147483648
  // would not have type int.
  EXPECT_EQ(v->startMin, -2147483647 - 1);
  EXPECT_EQ(v->startMax, 1000000000);
  // endMin is absent from the element, so it keeps its default.
  EXPECT_EQ(v->endMin, -715827882);
  EXPECT_EQ(v->endMax, 2147483647);
  EXPECT_EQ(v->lengthMin, -5);
  EXPECT_EQ(v->lengthMax, 2000000000);
}

TEST(ModelReaderTest, ValuesAtTheEndsOfTheirRanges) {
  // The refs use the end values each declaration accepts: an intVar at -1073741823..1073741823,
  // and an interval at its start and end default limits with length min and max both 1431655764.
  const std::string refs =
      R"({"func":"intVar","args":[],"min":-1073741823,"max":1073741823},)"
      R"({"func":"intervalVar","args":[],"startMin":-715827882,"endMax":715827882,)"
      R"("lengthMin":1431655764,"lengthMax":1431655764})";
  // The model adds -1073741823 as an intPlus constant and a step function whose point and values
  // sit at the ends of their ranges; an empty error shows each of these ends is accepted.
  const testing::ReadResult r = readText(document(
      R"({"func":"intLe","args":[{"func":"intPlus","args":[{"ref":0},-1073741823]},)"
      R"({"func":"intStepFunctionEval","args":[{"func":"intStepFunction","args":[],)"
      R"("values":[[-715827882,1073741823],[0,-1073741823]]},{"func":"startOf","args":[{"ref":1}]}]}]})",
      refs));
  ASSERT_EQ(r.error, "");
  // Only the variables' stored bounds are checked here; the constants' acceptance is shown by the
  // read succeeding.
  for (const AstNode* node : r.model->nodes()) {
    if (node->kind == AstKind::IntVar) {
      EXPECT_EQ(node->as<AstVarNode>()->intMin(), -1073741823);
      EXPECT_EQ(node->as<AstVarNode>()->intMax(), 1073741823);
    } else if (node->kind == AstKind::IntervalVar) {
      EXPECT_EQ(node->as<AstIntervalVar>()->startMin, -715827882);
      EXPECT_EQ(node->as<AstIntervalVar>()->lengthMax, 1431655764);
    }
  }
}

TEST(ModelReaderTest, DeepNestingReadsWithoutRecursion) {
  constexpr int depth = 100000;
  std::string text;
  // Each level adds 26 characters when opened and 2 when closed, 28 in all, so depth * 32 reserves
  // enough room that the string never grows again.
  text.reserve(depth * 32);
  for (int i = 0; i < depth; ++i) text += R"({"func":"boolNot","args":[)";
  text += "true";
  for (int i = 0; i < depth; ++i) text += "]}";
  auto result = readText(document(text));
  ASSERT_EQ(result.error, "");
  // One node for each boolNot plus one for the constant true.
  EXPECT_EQ(result.model->nodes().size(), static_cast<size_t>(depth) + 1);
  // The outermost boolNot is built after everything inside it, so it is the last node.
  EXPECT_EQ(lastNode(*result.model)->kind, AstKind::BoolNot);

  // An error at the bottom is reported with the innermost call's name only.
  std::string failing;
  for (int i = 0; i < depth; ++i) failing += R"({"func":"boolNot","args":[)";
  // The integer 7 at the bottom is refused by the innermost boolNot as its parameter 1, and none
  // of the enclosing calls adds its name to the message.
  failing += "7";
  for (int i = 0; i < depth; ++i) failing += "]}";
  EXPECT_EQ(readError(document(failing)),
            "boolNot: parameter 1: Expected BoolExpr, got integer value 7.");
}

TEST(ModelReaderTest, ObjectiveIsReadAfterTheModel) {
  // The objective member stands beside model and refs and may use the same references.
  auto result = readText(R"({"model":[{"ref":0}],
                              "refs":[{"func":"intVar","args":[]}],
                              "objective":{"func":"maximize","args":[{"ref":0}]}})");
  ASSERT_EQ(result.error, "");
  AstNode* objective = lastNode(*result.model);
  // The objective is read after every model element, so the maximize call is the last node, an
  // Optimize node with sense 1.
  EXPECT_EQ(objective->kind, AstKind::Optimize);
  EXPECT_EQ(objective->as<AstObjectiveNode>()->sense, 1);
  EXPECT_TRUE(objective->hasFlag(AstNode::RootFlag));
  // The model also records the sense of its objective.
  EXPECT_EQ(result.model->objectiveSense(), 1);
}

}  // namespace
}  // namespace morvane::model
