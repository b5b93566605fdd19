/*
 * Exercises the model reader's JSON helpers: how arguments and raw JSON values are described in
 * messages, member lookup and typed member checks, argument-count checks, and how an MrvException
 * message is composed. Failure cases are run through messageOf, which turns the thrown exception
 * into its message text, so each expectation is a plain string comparison.
 */
#include "model/reader/json_argument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/model.h"

namespace morvane::model {
namespace {

// Any exception other than MrvException escapes and fails the calling test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const MrvException& error) {
    return error.message();
  }
  return "(no error)";
}

TEST(JsonArgumentTest, DescribesEveryAlternative) {
  Model model;
  AstNode* interval = model.createNode<AstIntervalVar>(AstKind::IntervalVar,
                                                       AstType::IntervalVar);
  AstNode* floatExpr = model.createNode<AstExprNode>(AstKind::FloatConst, AstType::FloatExpr);
  // 3000000000 is beyond int32, so it is held as an unsigned 64-bit value.
  const rapidjson::Value unsigned64(uint64_t{3000000000u});
  // Written as -max-1 because the literal 9223372036854775808 does not fit in int64.
  const rapidjson::Value signed64(int64_t{-9223372036854775807 - 1});
  // As a double, 1e23 is not exactly ten to the 23rd power. The case built from it also passes the
  // written text, and the expected description shows that text rather than the double.
  const rapidjson::Value big(1e23);
  const std::string written = "100000000000000000000000";
  struct Case {
    Argument argument;
    const char* text;
  } cases[] = {
      {true, "boolean value true"},
      {false, "boolean value false"},
      {int32_t{-7}, "integer value -7"},
      {1.5, "floating-point value 1.5"},
      {0.1, "floating-point value 0.1"},
      {1e20, "floating-point value 1e+20"},
      {3e9, "floating-point value 3e+09"},
      {WideInteger{&unsigned64}, "integer value 3000000000"},
      {WideInteger{&signed64}, "integer value -9223372036854775808"},
      {WideInteger{&big, &written}, "integer value 100000000000000000000000"},
      {interval, "IntervalVar"},
      {floatExpr, "FloatExpr"},
      {EmptyArray{}, "an empty array []"},
  };
  // The expected floating-point texts use the default six-significant-digit stream form, so 3e9
  // reads 3e+09, while the int32 -7 stays plain.
  for (const Case& c : cases) {
    EXPECT_EQ(describeArgument(c.argument), c.text);
  }
}

// Unlike Argument, raw booleans are described as 1 and 0. 9223372036854775808 exceeds int64 but
// still counts as an integer. Arrays and null fall to the unknown case.
TEST(JsonArgumentTest, DescribesRawJsonValues) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"true", "boolean value 1"},
      {"false", "boolean value 0"},
      {"-12", "integer value -12"},
      {"9223372036854775807", "integer value 9223372036854775807"},
      {"9223372036854775808", "integer value 9223372036854775808"},
      {"2.5", "double value 2.5"},
      {"1e3", "double value 1000"},
      {"\"abc\"", "string value \"abc\""},
      {"\"a\\u0000b\"", "string value \"a\\u0000b\""},
      {"{}", "an object"},
      {"[1]", "unknown type of value"},
      {"null", "unknown type of value"},
  };
  for (const Case& c : cases) {
    rapidjson::Document value;
    value.Parse(c.json);
    ASSERT_FALSE(value.HasParseError()) << c.json;
    EXPECT_EQ(describeJsonValue(value), c.text) << c.json;
  }
}

// The key "a" appears twice, and the first value is taken. An int member refuses a double written
// 5.0, a value beyond int32, a boolean and a numeric string. A missing field and a wrongly typed
// field give differently worded messages.
TEST(JsonArgumentTest, MemberChecksAndTheirMessages) {
  rapidjson::Document object;
  object.Parse(R"({"a": 5, "a": 6, "f": 5.0, "big": 3000000000, "t": true, "s": "5",
                   "n": null, "arr": [], "b": false})");
  ASSERT_FALSE(object.HasParseError());

  EXPECT_EQ(optionalIntMember(object, "missing", 17), 17);
  EXPECT_EQ(optionalIntMember(object, "a", 0), 5) << "the first of duplicate names is taken";
  EXPECT_EQ(requireArrayMember(object, "arr").Size(), 0u);
  EXPECT_FALSE(requireBoolMember(object, "b"));
  EXPECT_EQ(requireMember(object, "s").GetStringLength(), 1u);

  struct Case {
    std::function<void()> action;
    const char* message;
  } cases[] = {
      {[&] { optionalIntMember(object, "f", 0); }, "Invalid type of field f."},
      {[&] { optionalIntMember(object, "big", 0); }, "Invalid type of field big."},
      {[&] { optionalIntMember(object, "t", 0); }, "Invalid type of field t."},
      {[&] { optionalIntMember(object, "s", 0); }, "Invalid type of field s."},
      {[&] { requireBoolMember(object, "n"); }, "Invalid type of field n."},
      {[&] { requireBoolMember(object, "x"); }, "Missing field 'x'."},
      {[&] { requireMember(object, "x"); }, "Missing field 'x'."},
      {[&] { requireArrayMember(object, "a"); }, "Field 'a' is not an array."},
      {[&] { requireArrayMember(object, "x"); }, "Missing field 'x'."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageOf(c.action), c.message);
  }
}

TEST(JsonArgumentTest, MemberNamesCompareWholeBytes) {
  rapidjson::Document object;
  object.Parse(R"({"minimum": 1, "min\u0000x": 2})");
  ASSERT_FALSE(object.HasParseError());
  // Neither the longer name "minimum" nor the name with an embedded NUL matches "min", so names
  // are compared over their whole length.
  EXPECT_EQ(findMember(object, "min"), nullptr) << "neither a prefix nor an embedded NUL matches";
  // The string_view carries an explicit length of 5 because a C string would stop at the NUL.
  EXPECT_EQ(findMember(object, std::string_view("min\0x", 5))->GetInt(), 2);
}

TEST(JsonArgumentTest, ArgumentCountChecks) {
  EXPECT_EQ(messageOf([] { checkArgumentCountRange(0, 1, 3); }),
            "Invalid number of arguments. Expected 1 to 3, received 0.");
  EXPECT_EQ(messageOf([] { checkArgumentCountRange(4, 1, 3); }),
            "Invalid number of arguments. Expected 1 to 3, received 4.");
  // Both bounds of the range are inclusive.
  for (uint64_t n : {1, 2, 3}) {
    EXPECT_EQ(messageOf([n] { checkArgumentCountRange(n, 1, 3); }), "(no error)");
  }
  EXPECT_EQ(messageOf([] { checkOneArgument(0); }),
            "Invalid number of arguments. Expected 1, received 0.");
  EXPECT_EQ(messageOf([] { checkTwoArguments(3); }),
            "Invalid number of arguments. Expected 2, received 3.");
  // The count is 64-bit, so 5000000000 appears in the message untruncated.
  EXPECT_EQ(messageOf([] { checkArgumentCount(5000000000ull, 0); }),
            "Invalid number of arguments. Expected 0, received 5000000000.");
}

TEST(JsonArgumentTest, TypeMismatchAndPrependCompose) {
  MrvException error("");
  try {
    // Each prepend puts its text in front, so the last one added appears first. Assigning to error
    // copies the exception out of the handler.
    throwTypeMismatch("IntExpr", Argument{2.5});
  } catch (MrvException& caught) {
    caught.prepend("parameter 2: ");
    caught.prepend("intPlus: ");
    error = caught;
  }
  EXPECT_EQ(error.message(), "intPlus: parameter 2: Expected IntExpr, got floating-point value 2.5.");
}

TEST(JsonArgumentTest, WrongTypedAccessThrowsInsteadOfReadingGarbage) {
  rapidjson::Document value;
  value.Parse(R"("text")");
  std::string message = messageOf([&] { (void)value.GetInt(); });
  // Reading an int from a string, or indexing a member of a non-object, throws an MrvException
  // with this prefix. rfind at position 0 checks that the message starts with it.
  EXPECT_EQ(message.rfind("JSON format error: ", 0), 0u) << message;
  message = messageOf([&] { (void)value["member"]; });
  EXPECT_EQ(message.rfind("JSON format error: ", 0), 0u) << message;
}

}  // namespace
}  // namespace morvane::model
