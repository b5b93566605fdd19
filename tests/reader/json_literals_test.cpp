// Array, matrix and step-function literals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "read_helpers.h"

namespace morvane::model {
namespace {

using testing::lastNode;
using testing::readObjective;

// An array shared through "refs" and passed to intLexLe, whose converter names the array's type
// when it refuses it.
testing::ReadResult readArray(const std::string& array, const std::string& moreRefs = "") {
  // The array is ref 0, and moreRefs, which starts with a comma, adds refs 1 onward so the array
  // can point to them; intLexLe's second argument is an empty array.
  return testing::readText(R"({"model":[{"func":"intLexLe","args":[{"ref":0},[]]}],"refs":[)" +
                           array + moreRefs + "]}");
}

// Copies count values out of the node, which must be an AstIntArray, so vectors can be compared
// directly.
std::vector<int32_t> intValues(AstNode* node) {
  auto* array = node->as<AstIntArray>();
  return {array->values(), array->values() + array->count};
}

// Same copy for an AstFloatArray, giving doubles.
std::vector<double> floatValues(AstNode* node) {
  auto* array = node->as<AstFloatArray>();
  return {array->values(), array->values() + array->count};
}

TEST(JsonLiteralsTest, ConstantArraysTakeTheTypeOfTheirElements) {
  // intElement keeps an IntArray argument as it is, floatElement a FloatArray.
  auto ints = readObjective(R"({"func":"intElement","args":[[1,2,3],0]})");
  ASSERT_EQ(ints.error, "");
  AstNode* array = lastNode(*ints.model)->arg(0);
  EXPECT_EQ(array->kind, AstKind::IntArray);
  EXPECT_EQ(array->type, AstType::IntArray);
  EXPECT_EQ(intValues(array), (std::vector<int32_t>{1, 2, 3}));

  // Bools inside an integer literal array become 1 and 0.
  auto withBool = readObjective(R"({"func":"intElement","args":[[1,true,false],0]})");
  EXPECT_EQ(intValues(lastNode(*withBool.model)->arg(0)), (std::vector<int32_t>{1, 1, 0}));

  // As floatElement's argument, each of these ends as a FloatArray of doubles: integers and true
  // widen, and 3000000000, beyond the integer constant range, is kept as 3e9 rather than refused.
  struct FloatCase {
    const char* array;
    std::vector<double> values;
  } floats[] = {
      {"[1,2.5]", {1.0, 2.5}},
      {"[3000000000]", {3e9}},
      {"[true,0.5]", {1.0, 0.5}},
  };
  for (const FloatCase& c : floats) {
    auto r = readObjective(std::string(R"({"func":"floatElement","args":[)") + c.array + ",0]}");
    ASSERT_EQ(r.error, "") << c.array;
    AstNode* node = lastNode(*r.model)->arg(0);
    EXPECT_EQ(node->kind, AstKind::FloatArray) << c.array;
    EXPECT_EQ(floatValues(node), c.values) << c.array;
  }
}

TEST(JsonLiteralsTest, ExpressionArrays) {
  const std::string x = R"({"func":"intAbs","args":[1]})";
  const std::string f = R"({"func":"floatAbs","args":[1.5]})";
  // With only integer or bool items the array is IntExprArray; one float expression makes it
  // FloatExprArray, yet int items keep their kinds (IntAbs, IntConst, BoolConst) in order.
  struct Case {
    std::string array;
    AstKind kind;
    std::vector<AstKind> elements;
  } cases[] = {
      {"[" + x + ",1]", AstKind::IntExprArray, {AstKind::IntAbs, AstKind::IntConst}},
      {"[true," + x + "]", AstKind::IntExprArray, {AstKind::BoolConst, AstKind::IntAbs}},
      {"[" + x + "," + f + "]", AstKind::FloatExprArray, {AstKind::IntAbs, AstKind::FloatAbs}},
      {"[" + f + ",2.5,true,3]", AstKind::FloatExprArray,
       {AstKind::FloatAbs, AstKind::FloatConst, AstKind::BoolConst, AstKind::IntConst}},
  };
  for (const Case& c : cases) {
    auto r = readObjective(R"({"func":"floatSum","args":[)" + c.array + "]}");
    ASSERT_EQ(r.error, "") << c.array;
    AstNode* array = lastNode(*r.model)->arg(0);
    EXPECT_EQ(array->kind, c.kind) << c.array;
    ASSERT_EQ(array->argCount, c.elements.size()) << c.array;
    for (uint32_t i = 0; i < array->argCount; ++i) {
      EXPECT_EQ(array->arg(i)->kind, c.elements[i]) << c.array << " element " << i;
    }
  }
}

TEST(JsonLiteralsTest, IntervalArrays) {
  // Refs 1 and 2 are the two interval variables listed by the shared array.
  auto r = readArray(R"([{"ref":1},{"ref":2}])",
                     R"(,{"func":"intervalVar","args":[]},{"func":"_intervalVar","args":[]})");
  // Two interval variables make an interval array, which intLexLe refuses by its type.
  EXPECT_EQ(r.error, "intLexLe: parameter 1: Expected IntExprArray, got IntervalVarArray.");
}

// Each mixed or nested array must be refused with an Array-prefixed message; item numbers count
// from 0, so [1,[]] blames item 1.
TEST(JsonLiteralsTest, ArrayErrors) {
  const std::string interval = R"({"func":"_intervalVar","args":[]})";
  const std::string x = R"({"func":"intAbs","args":[1]})";
  struct Case {
    std::string array;
    const char* message;
  } cases[] = {
      {"[" + interval + ",1]", "Array: Incompatible types in an array."},
      {"[" + interval + "," + x + "]", "Array: Incompatible types in an array."},
      {"[" + x + R"(,{"func":"intIdentity","args":[1,1]}])",
       "Array: Wrong type in an array (item 1): Constraint"},
      {"[1,[]]", "Array: Wrong type in an array (item 1): an empty array []"},
      {"[1,[2]]", "Array: Wrong type in an array (item 1): IntArray"},
      {R"([{"func":"minimize","args":[1]},[]])",
       "Array: Wrong type in an array (item 0): Objective"},
      // No element could hold the double: refused rather than dropped.
      {"[" + x + ",2.5]",
       "Array: Incompatible types in an array: integer expressions with floating-point values."},
  };
  for (const Case& c : cases) {
    auto r = readObjective(R"({"func":"floatSum","args":[)" + c.array + "]}");
    EXPECT_EQ(r.error, c.message) << c.array;
  }
}

// Matrix values may use the full 32-bit range, unlike integer constants, and any non-integer entry
// such as 4.0 or a reference refuses the whole matrix.
TEST(JsonLiteralsTest, Matrices) {
  struct Case {
    const char* matrix;
    const char* error;
    uint32_t n;
    std::vector<int32_t> values;
  } cases[] = {
      {"[[1,2],[3,4]]", "", 2, {1, 2, 3, 4}},
      {"[[7]]", "", 1, {7}},
      {"[[1,2],3]", "Matrix: JSON format error: not a matrix.", 0, {}},
      {"[[1,2],[3]]", "Matrix: JSON format error: not a square matrix.", 0, {}},
      {"[[1,2],[3,4,5]]", "Matrix: JSON format error: not a square matrix.", 0, {}},
      {"[[1,2],[3,4.0]]", "Matrix: JSON format error: not an integer matrix.", 0, {}},
      {"[[1,2.5],[3]]", "Matrix: JSON format error: not an integer matrix.", 0, {}},
      {"[[],1]", "Matrix: JSON format error: not a square matrix.", 0, {}},
      {R"([[{"ref":0}]])", "Matrix: JSON format error: not an integer matrix.", 0, {}},
      {"[[3000000000]]",
       "Matrix: Value 3000000000 of an integer matrix is out of range -2147483648..2147483647.", 0,
       {}},
      {"[[-2147483648]]", "", 1, {-2147483647 - 1}},
  };
  for (const Case& c : cases) {
    // Read as a shared reference used at the top level, with no function around it (noOverlap's
    // would check more than the literal): the reference builds it, then its type is refused.
    auto r = testing::readText(std::string(R"({"model":[{"ref":0}],"refs":[)") + c.matrix + "]}");
    // A non-empty expected error means reading the matrix itself must fail with that text.
    if (*c.error != '\0') {
      EXPECT_EQ(r.error, c.error) << c.matrix;
      continue;
    }
    // A valid matrix is built before the top level refuses its type, so its node can still be
    // inspected.
    EXPECT_EQ(r.error, "Invalid expression on the top level: IntMatrix.") << c.matrix;
    AstNode* node = lastNode(*r.model);
    ASSERT_EQ(node->kind, AstKind::IntMatrix);
    auto* matrix = node->as<AstIntMatrix>();
    EXPECT_EQ(matrix->n, c.n);
    // Values are compared in row order, so [[1,2],[3,4]] stores 1, 2, 3, 4.
    EXPECT_EQ(std::vector<int32_t>(matrix->values(), matrix->values() + c.n * c.n), c.values);
  }
}

// 65536 empty rows is one more than the 65535 allowed; empty rows would otherwise fail as not
// square, so this message shows the row count is checked before any row is read.
TEST(JsonLiteralsTest, OversizedMatrixIsRefusedBeforeItsRowsAreRead) {
  std::string text = R"({"model":[{"ref":0}],"refs":[[)";
  for (int i = 0; i < 65536; ++i) text += i == 0 ? "[]" : ",[]";
  text += "]]}";
  auto r = testing::readText(text);
  EXPECT_EQ(r.error, "Matrix: JSON format error: matrix has 65536 rows, more than the 65535 allowed.");
}

// Points come from the "values" field, not args; they are kept in the given order without sorting,
// and an empty list is accepted.
TEST(JsonLiteralsTest, StepFunctions) {
  struct Case {
    const char* call;
    const char* error;
    std::vector<StepPoint> points;
  } cases[] = {
      {R"({"func":"intStepFunction","args":[],"values":[[0,0],[10,5]]})", "", {{0, 0}, {10, 5}}},
      {R"({"func":"intStepFunction","args":[],"values":[[10,5],[0,0]]})", "", {{10, 5}, {0, 0}}},
      {R"({"func":"intStepFunction","args":[],"values":[]})", "", {}},
      {R"({"func":"intStepFunction","args":[],"values":[[0,0,1]]})",
       "intStepFunction: values format error: step function item don't have 2 values.", {}},
      {R"({"func":"intStepFunction","args":[],"values":[[0,1.5]]})",
       "intStepFunction: values format error: not an integer step function.", {}},
      {R"({"func":"intStepFunction","args":[],"values":{}})",
       "intStepFunction: values format error: step function 'values' field is not an array.", {}},
      {R"({"func":"intStepFunction","args":[],"values":[0]})",
       "intStepFunction: values format error: step is not an array.", {}},
      {R"({"func":"intStepFunction","args":[]})",
       "intStepFunction: JSON format error: step function doesn't have 'values' field.", {}},
      {R"({"func":"intStepFunction","args":[1],"values":[]})",
       "intStepFunction: Invalid number of arguments. Expected 0, received 1.", {}},
  };
  for (const Case& c : cases) {
    auto r = testing::readText(std::string(R"({"model":[)") + c.call + R"(],"refs":[]})");
    if (*c.error != '\0') {
      EXPECT_EQ(r.error, c.error) << c.call;
      continue;
    }
    // A valid step function is built and then refused at the top level, leaving its node to
    // inspect.
    EXPECT_EQ(r.error, "Invalid expression on the top level: IntStepFunction.") << c.call;
    auto* function = lastNode(*r.model)->as<AstStepFunction>();
    ASSERT_EQ(function->kind, AstKind::StepFunction);
    ASSERT_EQ(function->count, c.points.size());
    for (uint32_t i = 0; i < function->count; ++i) {
      EXPECT_EQ(function->points()[i].x, c.points[i].x);
      EXPECT_EQ(function->points()[i].y, c.points[i].y);
    }
  }
}

}  // namespace
}  // namespace morvane::model
