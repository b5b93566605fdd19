// Solution objects: mapping entries to variables by reference id, the objective forms, every
// error text, and the warm start of a model document.
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/reader/solution_reader.h"
#include "model/solution.h"
#include "read_helpers.h"

namespace morvane::model {
namespace {

// `Solution` objects are released through `Solution::destroy`, so every `SolutionPtr` held by an
// `Outcome` frees its solution with this deleter.
struct Destroy {
  void operator()(Solution* solution) const { Solution::destroy(solution); }
};
using SolutionPtr = std::unique_ptr<Solution, Destroy>;

// Integer variables declared at ids 0 and 5, an interval variable at id 2: the lists are given
// in numbering order, so integer variable 0 has id 5 and integer variable 1 has id 0.
VariableIdLookup sampleLookup() {
  VariableIds ids;
  ids.intVars = {5, 0};
  ids.intervalVars = {2};
  // Ids 1, 3 and 4, and every id above 5, name no variable; the ErrorTexts cases with ids 1, 6 and
  // 4294967295 expect the bad-id message for them.
  return VariableIdLookup(ids);
}

// `readSolution` either returns a solution or throws, so a test sees either a null `error` string
// with a set solution, or a message with `solution` left null.
struct Outcome {
  SolutionPtr solution;
  std::string error;
};

// `minimize` and `lookup` go straight to `readSolution`; only `MrvException` is caught, and its
// message becomes `error`.
Outcome readJson(const std::string& text, bool minimize = false,
                 const VariableIdLookup& lookup = sampleLookup()) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  // Every literal in these tests must be valid JSON, because they probe the solution reader and
  // not the parser; a syntax slip is reported here, with the text that caused it.
  EXPECT_FALSE(document.HasParseError()) << text;
  Outcome outcome;
  try {
    outcome.solution.reset(readSolution(document, minimize, lookup));
  } catch (const MrvException& error) {
    outcome.error = error.message();
  }
  return outcome;
}

TEST(SolutionReaderTest, EntriesReachTheirVariablesInAnyOrder) {
  // The entries come in the order 5, 2, 0, and the fields "extra", "other" and "unknown" carry no
  // meaning; the reader ignores them.
  Outcome r = readJson(R"({"values":[{"id":5,"value":-3},{"id":2,"value":{"start":4,"end":9,
      "extra":1}},{"id":0,"value":7,"other":"ignored"}],"unknown":1})");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.solution->nbIntVars(), 2u);
  ASSERT_EQ(r.solution->nbIntervalVars(), 1u);
  // Id 5 is integer variable 0, so its -3 lands here, while id 0's value 7 lands at index 1.
  EXPECT_EQ(r.solution->intValue(0), -3);
  EXPECT_EQ(r.solution->intValue(1), 7);
  EXPECT_EQ(r.solution->intervalStart(0), 4);
  EXPECT_EQ(r.solution->intervalEnd(0), 9);

  // Id 5 has no entry and id 0 is null; both integers read back absent, and the interval keeps
  // start 10 though its end is 5.
  Outcome partial = readJson(R"({"values":[{"id":2,"value":{"start":10,"end":5}},
      {"id":0,"value":null}]})");
  ASSERT_EQ(partial.error, "");
  EXPECT_TRUE(partial.solution->isIntAbsent(0)) << "no entry";
  EXPECT_TRUE(partial.solution->isIntAbsent(1)) << "null";
  EXPECT_EQ(partial.solution->intervalStart(0), 10) << "start after end is kept";

  // The value 2147483647 is accepted but reads back as absent, while 2147483648 is refused in
  // ErrorTexts.
  Outcome reserved = readJson(R"({"values":[{"id":0,"value":2147483647},
      {"id":2,"value":null}]})");
  ASSERT_EQ(reserved.error, "");
  EXPECT_TRUE(reserved.solution->isIntAbsent(1));
  EXPECT_TRUE(reserved.solution->isIntervalAbsent(0));
}

TEST(SolutionReaderTest, ObjectiveForms) {
  // With no objective field there are no levels and `minimize` is true, even though false was
  // passed.
  Outcome none = readJson(R"({"values":[]})", false);
  ASSERT_EQ(none.error, "");
  EXPECT_EQ(none.solution->objectiveValue().count(), 0u);
  EXPECT_TRUE(none.solution->objectiveValue().minimize()) << "no objective always minimises";
  EXPECT_TRUE(none.solution->isIntAbsent(0));
  EXPECT_TRUE(none.solution->isIntervalAbsent(0));

  // An empty array also gives no levels, but here the flag follows the `minimize` argument.
  Outcome empty = readJson(R"({"values":[],"objective":[]})", false);
  ASSERT_EQ(empty.error, "");
  EXPECT_EQ(empty.solution->objectiveValue().count(), 0u);
  EXPECT_FALSE(empty.solution->objectiveValue().minimize());

  // A bare number is read as an objective of one level.
  Outcome single = readJson(R"({"values":[],"objective":42})", true);
  ASSERT_EQ(single.error, "");
  EXPECT_EQ(single.solution->objectiveValue().count(), 1u);
  EXPECT_EQ(single.solution->objectiveValue().level(0), 42.0);
  EXPECT_TRUE(single.solution->objectiveValue().minimize());

  // A null inside the array becomes a NaN level, so the levels keep their positions.
  Outcome levels = readJson(R"({"values":[],"objective":[1,null,2.5]})", true);
  ASSERT_EQ(levels.error, "");
  const ObjectiveValue& value = levels.solution->objectiveValue();
  ASSERT_EQ(value.count(), 3u);
  EXPECT_EQ(value.level(0), 1.0);
  EXPECT_TRUE(std::isnan(value.level(1)));
  EXPECT_EQ(value.level(2), 2.5);

  // One absent level, as [null] gives and as the server writes it; was refused as an invalid
  // 'objective' field.
  for (const char* absent : {R"({"values":[],"objective":null})",
                             R"({"values":[],"objective":[null]})"}) {
    // The trace names which of the two absent forms failed.
    SCOPED_TRACE(absent);
    Outcome read = readJson(absent, false);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.solution->objectiveValue().count(), 1u);
    EXPECT_TRUE(std::isnan(read.solution->objectiveValue().level(0)));
    EXPECT_FALSE(read.solution->objectiveValue().minimize());
  }
}

TEST(SolutionReaderTest, ErrorTexts) {
  // Every message is expected with this prefix, and no case may leave a solution behind.
  const std::string e = "Error parsing solution: ";
  const std::string values = "'values' field in the 'solution' message is missing or is not an array.";
  const std::string id = "invalid 'values' field in the 'solution' message (id field).";
  const std::string value = "invalid 'values' field in the 'solution' message (value field).";
  const std::string objective = "invalid 'objective' field in the 'solution' message.";
  const std::string badId = "invalid id of a variable in solution message.";
  const std::string intValue = "invalid value for integer variable in 'solution' message.";
  const std::string interval = "invalid value for interval variable in 'solution' message.";
  const std::string start =
      "invalid value for interval variable in 'solution' message (start field).";
  const std::string end = "invalid value for interval variable in 'solution' message (end field).";
  // `message` refers to one of the strings above, which outlive the loop. The cases show the order
  // of the checks. The whole document is checked first, then each entry's id and value fields. A
  // `{"id":0}` entry with no value is reported before a bad "objective". The objective is checked
  // before the id lookup, so id 1 with objective "x" reports the objective.
  struct Case {
    const char* text;
    const std::string& message;
  } cases[] = {
      {"null", values},
      {"true", values},
      {"5", values},
      {"[]", values},
      {"{}", values},
      {R"({"values":{}})", values},
      {R"({"values":[3]})", id},
      {R"({"values":[{"value":1}]})", id},
      {R"({"values":[{"id":-1,"value":1}]})", id},
      {R"({"values":[{"id":1.0,"value":1}]})", id},
      {R"({"values":[{"id":"3","value":1}]})", id},
      {R"({"values":[{"id":4294967296,"value":1}]})", id},
      {R"({"values":[{"id":99}]})", value},
      {R"({"values":[{"id":0,"value":1},{"id":0}],"objective":"x"})", value},
      {R"({"values":[],"objective":true})", objective},
      {R"({"values":[],"objective":{}})", objective},
      {R"({"values":[],"objective":[1,"2"]})", objective},
      {R"({"values":[{"id":1,"value":1}],"objective":"x"})", objective},
      {R"({"values":[{"id":1,"value":1}]})", badId},
      {R"({"values":[{"id":6,"value":1}]})", badId},
      {R"({"values":[{"id":4294967295,"value":1}]})", badId},
      {R"({"values":[{"id":0,"value":2.0}]})", intValue},
      {R"({"values":[{"id":0,"value":true}]})", intValue},
      {R"({"values":[{"id":0,"value":2147483648}]})", intValue},
      {R"({"values":[{"id":0,"value":{"start":1,"end":2}}]})", intValue},
      {R"({"values":[{"id":2,"value":[5,10]}]})", interval},
      {R"({"values":[{"id":2,"value":5}]})", interval},
      {R"({"values":[{"id":2,"value":{"start":5}}]})", end},
      {R"({"values":[{"id":2,"value":{"end":5}}]})", start},
      {R"({"values":[{"id":2,"value":{"start":5.5,"end":6}}]})", start},
      {R"({"values":[{"id":2,"value":{"start":5,"end":null}}]})", end},
      // Values are checked in ascending id order, after the objective was read.
      {R"({"values":[{"id":5,"value":true},{"id":2,"value":3}],"objective":[1,2,3]})",
       interval},
  };
  for (const Case& c : cases) {
    Outcome r = readJson(c.text);
    EXPECT_EQ(r.error, e + c.message) << c.text;
    EXPECT_EQ(r.solution, nullptr) << c.text;
  }
}

// An objective level written other than as a 32-bit integer keeps its text for the messages that
// quote it (1.50 and 6e8 were quoted 1.5 and 6e+08, a six-digit log form, and -0 as 0); an
// integer beyond the range of a double is refused with all its digits (was read as the largest
// double, 1.797e+308, and quoted with 309 digits).
TEST(SolutionReaderTest, ObjectiveLevelsAsWritten) {
  // 400 nines exceed the largest double, about 1.8e308, while `"1"` followed by 308 zeros still
  // fits.
  const std::string nines(400, '9');
  const std::string beyond = "Error parsing solution: Value ";
  const std::string place = "the 'objective' field in the 'solution' message";
  struct Case {
    std::string objective;
    std::vector<std::string> written;  // per level, empty: none kept
    std::string error;                 // empty: read
  } cases[] = {
      {"3", {""}, ""},
      {"2.5", {"2.5"}, ""},
      {"[1.50,6e8,600000002.5,-0.0]", {"1.50", "6e8", "600000002.5", "-0.0"}, ""},
      // -0 is no 32-bit integer as written: was quoted 0.
      {"[-0,0,-0.0]", {"-0", "", "-0.0"}, ""},
      {"-0", {"-0"}, ""},
      {"99999999999999999", {"99999999999999999"}, ""},
      {"[2,-99999999999999999,null]", {"", "-99999999999999999", ""}, ""},
      // 10^308: a double holds it.
      {"[1" + std::string(308, '0') + "]", {"1" + std::string(308, '0')}, ""},
      {nines, {}, beyond + nines + " of " + place + " is beyond the range of a double."},
      {"[1,-" + nines + "]",
       {},
       beyond + "-" + nines + " of item 1 of " + place + " is beyond the range of a double."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objective.substr(0, 40));
    const std::string text = R"({"values":[],"objective":)" + c.objective + "}";
    rapidjson::Document document;
    // The same `bigIntegers` is filled by `parseJson` and then handed to `readSolution`, which
    // gives back the written text of levels through `writtenLevel`.
    BigIntegers bigIntegers(kSolutionLevels);
    ASSERT_TRUE(parseJson(document, text, &bigIntegers));
    Outcome r;
    try {
      r.solution.reset(readSolution(document, true, sampleLookup(), &bigIntegers));
    } catch (const MrvException& error) {
      r.error = error.message();
    }
    EXPECT_EQ(r.error, c.error);
    // A refused objective leaves no solution and no level to inspect.
    if (!c.error.empty()) continue;
    ASSERT_NE(r.solution, nullptr);
    for (uint32_t i = 0; i < c.written.size(); ++i) {
      const std::string* kept = r.solution->writtenLevel(i);
      // An empty expectation means the level kept no text; 3, 0, 2 and null are such levels.
      if (c.written[i].empty()) {
        EXPECT_EQ(kept, nullptr) << "level " << i;
      } else {
        ASSERT_NE(kept, nullptr) << "level " << i;
        EXPECT_EQ(*kept, c.written[i]);
      }
    }
  }
}

TEST(SolutionReaderTest, WarmStartOfAModelDocument) {
  // Ref 0 is an integer variable, ref 1 an interval variable and ref 2 a boolean variable; each
  // ref index is the variable's id in the warm start.
  const std::string refs =
      R"({"func":"intVar","args":[],"min":0,"max":9},{"func":"intervalVar","args":[]},)"
      R"({"func":"boolVar","args":[],"min":false,"max":true})";
  const std::string model = R"({"ref":0},{"ref":1},{"ref":2})";
  {
    testing::ReadResult r = testing::readText(
        R"({"model":[)" + model + R"(],"refs":[)" + refs +
        R"(],"objective":{"func":"maximize","args":[{"ref":0}]},
           "warmStart":{"values":[{"id":0,"value":3},{"id":2,"value":1},
                                  {"id":1,"value":{"start":2,"end":8}}],"objective":3}})");
    ASSERT_EQ(r.error, "");
    const Solution* warmStart = r.model->warmStart();
    ASSERT_NE(warmStart, nullptr);
    // The boolean variable of ref 2 counts as the second integer variable, so id 2's value 1 reads
    // back as `intValue(1)`.
    ASSERT_EQ(warmStart->nbIntVars(), 2u);
    EXPECT_EQ(warmStart->intValue(0), 3) << "the variable declared by ref 0";
    EXPECT_EQ(warmStart->intValue(1), 1);
    EXPECT_EQ(warmStart->intervalStart(0), 2);
    EXPECT_EQ(warmStart->intervalEnd(0), 8);
    // The direction comes from the model's objective, "maximize", not from the warm start's own
    // "objective":3.
    EXPECT_FALSE(warmStart->objectiveValue().minimize()) << "maximize objective";
  }
  {
    testing::ReadResult r = testing::readText(
        R"({"model":[)" + model + R"(],"refs":[)" + refs +
        R"(],"objective":{"func":"minimize","args":[{"ref":0}]},
           "warmStart":{"values":[],"objective":1}})");
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.model->warmStart()->objectiveValue().minimize());
  }
  {
    testing::ReadResult r = testing::readText(
        R"({"model":[)" + model + R"(],"refs":[)" + refs +
        R"(],"warmStart":{"values":[],"objective":1}})");
    ASSERT_EQ(r.error, "");
    // With no objective in the model, the warm start does not minimise.
    EXPECT_FALSE(r.model->warmStart()->objectiveValue().minimize()) << "no objective";
  }
  // An auxiliary variable and a reference that nothing reaches have no id in a solution.
  for (const char* entry : {R"({"id":3,"value":1})", R"({"id":4,"value":1})"}) {
    testing::ReadResult r = testing::readText(
        R"({"model":[)" + model + R"(,{"func":"intLe","args":[{"ref":3},2]}],"refs":[)" + refs +
        R"(,{"func":"_intVar","args":[]},{"func":"intVar","args":[]}],"warmStart":{"values":[)" +
        entry + "]}}");
    // Ref 3 is an `_intVar` reached only through `intLe`, and ref 4 is an `intVar` that nothing in
    // the model uses; both ids are refused.
    EXPECT_EQ(r.error, "Error parsing solution: invalid id of a variable in solution message.")
        << entry;
  }
}

}  // namespace
}  // namespace morvane::model
