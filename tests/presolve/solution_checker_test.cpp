// Verification of solutions against the input model: the values imposed, the root constraints
// judged, the objective compared; one report per verification.
#include "model/presolve/solution_checker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "model/solution.h"
#include "presolve_test_helpers.h"
#include "reader/read_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

struct Verdict {
  PresolveStatus status;
  std::vector<std::string> errors;
  ObjectiveValue checked;  // on Ok: the objective the values give
  std::string firstLine() const {
    return errors.empty() ? "" : errors[0].substr(0, errors[0].find('\n'));
  }
};

// A model read from a document and solutions given by reference id.
class Checker {
public:
  explicit Checker(const std::string& text) : read_(readText(text)) {
    EXPECT_EQ(read_.error, "") << text;
  }

  // Every variable absent unless set; `objective` is the list of levels. Each check on a copy
  // of its own.
  Verdict verify(const std::vector<std::pair<uint32_t, int32_t>>& ints,
                 const std::vector<std::tuple<uint32_t, int32_t, int32_t>>& intervals,
                 std::vector<double> objective) {
    return judge(ints, intervals, std::move(objective), nullptr);
  }
  // The same through the one verifier this checker keeps: every check after the first runs on
  // the copy the earlier ones changed, put back in place.
  Verdict verifyReusing(const std::vector<std::pair<uint32_t, int32_t>>& ints,
                        const std::vector<std::tuple<uint32_t, int32_t, int32_t>>& intervals,
                        std::vector<double> objective, const CheckLimit* limit = nullptr) {
    return judge(ints, intervals, std::move(objective), &verifier_, limit);
  }
  const SolutionVerifier& verifier() const { return verifier_; }

private:
  Verdict judge(const std::vector<std::pair<uint32_t, int32_t>>& ints,
                const std::vector<std::tuple<uint32_t, int32_t, int32_t>>& intervals,
                std::vector<double> objective, SolutionVerifier* verifier,
                const CheckLimit* limit = nullptr) {
    Solution* s = Solution::create(static_cast<uint32_t>(read_.ids.intVars.size()),
                                   static_cast<uint32_t>(read_.ids.intervalVars.size()),
                                   ObjectiveValue::levels(objective, true));
    for (auto [ref, value] : ints) {
      if (const int64_t i = indexOf(read_.ids.intVars, ref); i >= 0) s->setIntValue(i, value);
    }
    for (auto [ref, start, end] : intervals) {
      if (const int64_t i = indexOf(read_.ids.intervalVars, ref); i >= 0) {
        s->setInterval(i, start, end);
      }
    }
    Parameters parameters;
    RecordingReporter reporter;
    ObjectiveValue checked;
    const PresolveStatus status =
        verifier != nullptr ? verifier->verify(*s, parameters, reporter, &checked, limit)
                            : verifySolution(*read_.model, *s, parameters, reporter, &checked);
    Solution::destroy(s);
    return {status, reporter.errors, std::move(checked)};
  }

  // The variable index of a reference, or -1 when the model never used it.
  static int64_t indexOf(const std::vector<uint32_t>& ids, uint32_t ref) {
    for (uint32_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == ref) return i;
    }
    return -1;
  }

  ReadResult read_;
  SolutionVerifier verifier_{*read_.model};
};

std::string withObjective(const std::string& model, const std::string& refs,
                          const std::string& objective) {
  return R"({"model":[)" + model + R"(],"refs":[)" + refs + R"(],"objective":)" + objective + "}";
}

// x in 0..10 (ref 0), an interval of length at most 5 (ref 1), an optional integer (ref 2).
const std::string kSolutionRefs = R"({"func":"intVar","args":[],"max":10},)"
                          R"({"func":"intervalVar","args":[],"lengthMax":5},)"
                          R"({"func":"intVar","args":[],"max":10,"status":0})";
const std::string kModel =
    R"({"func":"intLe","args":[{"ref":0},7]},)"
    R"({"func":"intLe","args":[{"func":"startOf","args":[{"ref":1}]},100]},)"
    R"({"func":"intLe","args":[{"func":"intGuard","args":[{"ref":2},0]},9]})";

TEST(SolutionCheckerTest, ImposingValues) {
  Checker checker(document(kModel, kSolutionRefs));
  struct Case {
    std::vector<std::pair<uint32_t, int32_t>> ints;
    std::tuple<uint32_t, int32_t, int32_t> interval;
    PresolveStatus status;
    std::string message;  // the whole text when `alone`, else its first line
    bool alone;
  };
  const Case cases[] = {
      {{{0, 3}, {2, 4}}, {1, 0, 5}, PresolveStatus::Ok, "", false},
      {{{0, 3}},
       {1, 5, 3},
       PresolveStatus::Error,
       "Fail to set the variable absent as in the solution.",
       false},
      {{{0, 11}},
       {1, 0, 5},
       PresolveStatus::Error,
       "Fail to set the variable value 11 as in the solution.",
       false},
      {{},
       {1, 0, 5},
       PresolveStatus::Error,
       "Fail to set the variable absent as in the solution.",
       false},
      {{{0, 3}},
       {1, 0, 10},
       PresolveStatus::Error,
       "Fail to set the variable [0---10] as in the solution.",
       true},
      {{{0, 8}},
       {1, 0, 5},
       PresolveStatus::Error,
       "Constraint is violated in the solution:",
       false},
  };
  for (const Case& c : cases) {
    const Verdict v = checker.verify(c.ints, {c.interval}, {});
    EXPECT_EQ(v.status, c.status) << c.message;
    if (c.message.empty()) {
      EXPECT_TRUE(v.errors.empty()) << v.firstLine();
      continue;
    }
    ASSERT_EQ(v.errors.size(), 1u) << c.message;
    if (c.alone) {
      EXPECT_EQ(v.errors[0], c.message);
    } else {
      EXPECT_EQ(v.firstLine(), c.message);
      EXPECT_NE(v.errors[0].find("\n   "), std::string::npos) << v.errors[0];
    }
  }
}

TEST(SolutionCheckerTest, AConstraintOnAnAuxiliaryVariableIsUnbound) {
  Checker checker(document(R"({"func":"intLe","args":[{"ref":0},{"ref":1}]})",
                           R"({"func":"intVar","args":[],"max":10},)"
                           R"({"func":"_intVar","args":[],"max":10})"));
  const Verdict v = checker.verify({{0, 3}}, {}, {});
  EXPECT_EQ(v.status, PresolveStatus::Error);
  EXPECT_EQ(v.firstLine(), "Constraint is unbound in the solution:");
  // Decided by the other value alone.
  EXPECT_EQ(checker.verify({{0, 0}}, {}, {}).status, PresolveStatus::Ok);
}

// The verdict on one value of the interval of ref 0 (start > end: absent) and an objective value
// (NaN: none).
Verdict verifyInterval(const std::string& text, std::tuple<int32_t, int32_t> interval,
                       double objective) {
  Checker checker(text);
  const auto [start, end] = interval;
  return checker.verify({}, {{0, start, end}},
                        std::isnan(objective) ? std::vector<double>{} : std::vector<double>{objective});
}

// Interval bounds are read as written and clamped to the time and length ranges where that only
// tightens them, for an interval the solution fixes and for one it leaves as declared. A minimum
// beyond the range, or a maximum before it, leaves no value: a value beyond the range is refused
// as one outside the domain.
TEST(SolutionCheckerTest, IntervalBoundsAndValuesAtTheTimeRange) {
  const std::string lengthAtMostThree =
      R"({"func":"intLe","args":[{"func":"lengthOf","args":[{"ref":0}]},3]})";
  const std::string generous = R"({"func":"intervalVar","args":[],"lengthMin":-5,"endMax":1000000000})";
  const std::string startOfAuxiliary =
      R"({"func":"intEq","args":[{"func":"startOf","args":[{"ref":1}]},-715827882]})";
  struct Case {
    const char* label;
    std::string text;
    std::tuple<int32_t, int32_t> interval;  // ref 0; start > end: absent
    double objective;                        // NaN: none
    std::string message;                     // the whole text; empty: verified
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"clamped to the ranges", document(lengthAtMostThree, generous), {0, 0}, none, ""},
      {"at the end of the time range", document(lengthAtMostThree, generous),
       {715827880, 715827882}, none, ""},
      {"past the end of the time range", document(lengthAtMostThree, generous),
       {715827881, 715827883}, none,
       "Fail to set the variable [715827881---715827883] as in the solution."},
      {"an auxiliary start raised to the time range",
       document(R"({"ref":0},)" + startOfAuxiliary, generous + R"(,{"func":"_intervalVar","args":[],)"
                                             R"("startMin":-2000000000,"startMax":-715827882})"),
       {0, 0}, none, ""},
      // Was verified: the start -750000000 was clamped to -715827882 after it was imposed, and the
      // objective read the clamped start.
      {"a warm start before the time range",
       withObjective("", R"({"func":"intervalVar","args":[],"startMin":-800000000,)"
                         R"("startMax":-715827880,"lengthMin":0,"lengthMax":2})",
                     R"({"func":"minimize","args":[{"func":"startOf","args":[{"ref":0}]}]})"),
       {-750000000, -750000000}, -715827882,
       "Fail to set the variable [-750000000----750000000] as in the solution."},
      {"the same start at the time range",
       withObjective("", R"({"func":"intervalVar","args":[],"startMin":-800000000,)"
                         R"("startMax":-715827880,"lengthMin":0,"lengthMax":2})",
                     R"({"func":"minimize","args":[{"func":"startOf","args":[{"ref":0}]}]})"),
       {-715827882, -715827882}, -715827882, ""},
      // Was verified at 715827882: the minimum 800000000 was clamped down to the range's end.
      {"a start minimum beyond the time range",
       document(R"({"ref":0})", R"({"func":"intervalVar","args":[],"startMin":800000000,"startMax":900000000})"),
       {715827882, 715827882}, none,
       "Fail to set the variable [715827882---715827882] as in the solution."},
      {"the same, optional and absent",
       document(R"({"ref":0})", R"({"func":"intervalVar","args":[],"startMin":800000000,"startMax":900000000,)"
                    R"("status":0})"),
       {1, 0}, none, ""},
      {"an end maximum before the time range",
       document(R"({"ref":0})", R"({"func":"intervalVar","args":[],"startMin":-900000000,"endMax":-800000000})"),
       {-715827882, -715827882}, none,
       "Fail to set the variable [-715827882----715827882] as in the solution."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Verdict v = verifyInterval(c.text, c.interval, c.objective);
    if (c.message.empty()) {
      EXPECT_EQ(v.status, PresolveStatus::Ok) << v.firstLine();
      continue;
    }
    EXPECT_EQ(v.status, PresolveStatus::Error);
    EXPECT_EQ(v.errors, std::vector<std::string>{c.message});
  }
}

// A length read as a value lies in the value range like every value: an interval whose length
// passes 1073741823 while lengthOf or lengthOr reads it is no solution, wherever the expression
// stands, and is refused as an overflow. Was verified up to 1431655764 (a warm start of the whole
// time range was printed "1431655764 (in tolerance)" beside the bound 0).
TEST(SolutionCheckerTest, ALengthReadAsAValueMustFitTheValueRange) {
  const std::string wide = R"({"func":"intervalVar","args":[],"startMin":-715827882,"startMax":0,)"
                           R"("endMin":0,"endMax":715827882})";
  const std::string lengthOf = R"({"func":"lengthOf","args":[{"ref":0}]})";
  struct Case {
    const char* label;
    std::string text;
    std::tuple<int32_t, int32_t> interval;  // start > end: absent
    double objective;                        // NaN: none
    PresolveStatus status;
  };
  const double none = std::nan("");
  const std::string maximiseLength =
      withObjective(R"({"ref":0})", wide, R"({"func":"maximize","args":[)" + lengthOf + "]}");
  // Optional, written with bounds past the time range that clamp to start -715827882 and end
  // 715827882.
  const std::string wholeRange = withObjective(
      R"({"ref":0})",
      R"({"func":"intervalVar","args":[],"startMin":-1000000000,"startMax":-715827882,)"
      R"("endMin":715827882,"endMax":1000000000,"status":0})",
      R"({"func":"maximize","args":[{"func":"lengthOr","args":[{"ref":0},0]}]})");
  const Case cases[] = {
      {"the longest length that fits", maximiseLength, {-715827882, 357913941}, 1073741823,
       PresolveStatus::Ok},
      {"one more", maximiseLength, {-715827882, 357913942}, 1073741824, PresolveStatus::Infeasible},
      {"the whole time range under lengthOr", wholeRange, {-715827882, 715827882}, 1431655764,
       PresolveStatus::Infeasible},
      {"the same, absent", wholeRange, {1, 0}, 0, PresolveStatus::Ok},
      {"beneath a comparison its constant decides",
       document(R"({"func":"intLe","args":[)" + lengthOf + ",2000000000]}", wide),
       {-715827882, 715827882}, none, PresolveStatus::Infeasible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(verifyInterval(c.text, c.interval, c.objective).status, c.status);
  }
}

// A step function's sum is a value like any other. Was accepted up to 2147483647, while the
// engine refused a sum beyond the range.
TEST(SolutionCheckerTest, AStepFunctionSumMustFitTheValueRange) {
  const std::string wide = R"({"func":"intervalVar","args":[],"startMin":-715827882,"startMax":0,)"
                           R"("endMin":0,"endMax":715827882})";
  // A million from -1000000 on, 3 from 0.
  const std::string sum =
      R"({"func":"intStepFunctionSum","args":[{"func":"intStepFunction","args":[],)"
      R"("values":[[-1000000,1000000],[0,3]]},{"ref":0}]})";
  const std::string text = document(R"({"func":"intGe","args":[)" + sum + ",-1073741823]}", wide);
  const std::tuple<int32_t, int32_t, PresolveStatus> cases[] = {
      {-1, 10, PresolveStatus::Ok},                // 1000000 + 30
      {-1073, 0, PresolveStatus::Ok},              // 1073000000
      {-1074, 0, PresolveStatus::Infeasible},      // 1074000000
      {-1000000, 0, PresolveStatus::Infeasible},   // 10^12
  };
  for (const auto& [start, end, status] : cases) {
    EXPECT_EQ(verifyInterval(text, {start, end}, std::nan("")).status, status) << start;
  }
}

TEST(SolutionCheckerTest, ConstraintsOverAbsentIntervalsAreSkipped) {
  Checker checker(document(R"({"func":"endBeforeStart","args":[{"ref":0},{"ref":1}]})",
                           R"({"func":"intervalVar","args":[],"status":0},)"
                           R"({"func":"intervalVar","args":[],"status":0})"));
  EXPECT_EQ(checker.verify({}, {}, {}).status, PresolveStatus::Ok);
  EXPECT_EQ(checker.verify({}, {{0, 10, 20}, {1, 5, 8}}, {}).firstLine(),
            "Constraint is violated in the solution:");
}

TEST(SolutionCheckerTest, ObjectiveValueComparison) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  Checker checker(withObjective("", R"({"func":"intVar","args":[],"min":-100,"max":2000000})",
                                R"({"func":"minimize","args":[{"ref":0}]})"));
  struct Case {
    int32_t x;
    std::vector<double> objective;
    std::string message;  // empty: verified
  };
  const Case cases[] = {
      {42, {42}, ""},
      {42, {42.7}, ""},  // truncated
      {-42, {-42.7}, ""},
      {42, {41}, "Objective value 41 in the solution is incorrect. Correct value is 42."},
      // Integers print whole: these read "1.23457e+06", "1e+06" and "4.29497e+09".
      {42, {1234567}, "Objective value 1234567 in the solution is incorrect. Correct value is 42."},
      {1000000,
       {1000001},
       "Objective value 1000001 in the solution is incorrect. Correct value is 1000000."},
      {-42,
       {-123456789},
       "Objective value -123456789 in the solution is incorrect. Correct value is -42."},
      {42,
       {1e20},
       "Objective value 100000000000000000000 in the solution is incorrect. Correct value is 42."},
      // Other values as a stream writes them, with the digits that tell them from the correct
      // value (999999.5 read "1e+06").
      {42, {2.5}, "Objective value 2.5 in the solution is incorrect. Correct value is 42."},
      {1000000,
       {999999.5},
       "Objective value 999999.5 in the solution is incorrect. Correct value is 1000000."},
      // Was converted to an integer without a range check (undefined behaviour).
      {42, {inf}, "Objective value inf in the solution is incorrect. Correct value is 42."},
      {42, {-inf}, "Objective value -inf in the solution is incorrect. Correct value is 42."},
      {0,
       {4294967296.0},
       "Objective value 4294967296 in the solution is incorrect. Correct value is 0."},
      {42, {nan}, "Objective value 'absent' in the solution is incorrect. Correct value is 42."},
      {42, {}, "Invalid objective size in the solution."},
      {42, {42, 1}, "Invalid objective size in the solution."},
  };
  for (const Case& c : cases) {
    const Verdict v = checker.verify({{0, c.x}}, {}, c.objective);
    if (c.message.empty()) {
      EXPECT_EQ(v.status, PresolveStatus::Ok) << v.firstLine();
      // A single objective carries its value too: 42.7 is no solution's objective.
      ASSERT_EQ(v.checked.count(), 1u);
      EXPECT_EQ(v.checked.level(0), c.x);
      continue;
    }
    EXPECT_EQ(v.status, PresolveStatus::Error) << c.message;
    EXPECT_EQ(v.firstLine(), c.message);
  }
}

TEST(SolutionCheckerTest, AbsentObjective) {
  Checker checker(withObjective("", R"({"func":"intVar","args":[],"max":20,"status":0})",
                                R"({"func":"minimize","args":[{"ref":0}]})"));
  const Verdict absent = checker.verify({}, {}, {std::nan("")});
  EXPECT_EQ(absent.status, PresolveStatus::Ok);
  ASSERT_EQ(absent.checked.count(), 1u);
  EXPECT_TRUE(std::isnan(absent.checked.level(0)));
  EXPECT_EQ(checker.verify({}, {}, {3}).firstLine(),
            "Objective value 3 in the solution is incorrect. Correct value is 'absent'.");
}

// Every level of a lexicographic objective is checked as a single objective is: was never
// compared, so [17; 3] passed for x = 5, and any count of levels did.
TEST(SolutionCheckerTest, LexicographicObjectiveLevels) {
  const double nan = std::nan("");
  // x in 0..20 (ref 0), y optional in 0..20 (ref 1), an auxiliary z (ref 2).
  const std::string refs = R"({"func":"intVar","args":[],"max":20},)"
                           R"({"func":"intVar","args":[],"max":20,"status":0},)"
                           R"({"func":"_intVar","args":[],"max":20})";
  struct Case {
    std::vector<std::pair<uint32_t, int32_t>> values;  // y absent unless given
    std::vector<double> objective;
    std::string message;  // empty: verified
  };
  const std::string size = "Invalid objective size in the solution.";
  const Case cases[] = {
      {{{0, 5}, {1, 3}}, {5, 3}, ""},
      {{{0, 5}, {1, 3}}, {5.9, 3.2}, ""},  // each level truncated
      {{{0, 5}}, {5, nan}, ""},
      {{{0, 5}, {1, 3}},
       {17, 3},
       "Objective value 17 in the solution is incorrect. Correct value is 5."},
      {{{0, 5}, {1, 3}}, {5, 4}, "Objective value 4 in the solution is incorrect. Correct value is 3."},
      {{{0, 5}, {1, 3}},
       {-5, 3},
       "Objective value -5 in the solution is incorrect. Correct value is 5."},
      {{{0, 5}, {1, 3}},
       {5, 4294967296.0},
       "Objective value 4294967296 in the solution is incorrect. Correct value is 3."},
      {{{0, 5}, {1, 3}},
       {nan, 3},
       "Objective value 'absent' in the solution is incorrect. Correct value is 5."},
      {{{0, 5}}, {5, 3}, "Objective value 3 in the solution is incorrect. Correct value is 'absent'."},
      {{{0, 5}, {1, 3}}, {5}, size},
      {{{0, 5}, {1, 3}}, {7}, size},
      {{{0, 5}, {1, 3}}, {5, 3, 0}, size},
      {{{0, 5}, {1, 3}}, {}, size},
  };
  for (const char* sense : {"minimizeConsecutively", "maximizeConsecutively"}) {
    Checker checker(withObjective(
        "", refs, R"({"func":")" + std::string(sense) + R"(","args":[[{"ref":0},{"ref":1}]]})"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sense) + " " + (c.message.empty() ? "verified" : c.message));
      const Verdict v = checker.verify(c.values, {}, c.objective);
      if (c.message.empty()) {
        EXPECT_EQ(v.status, PresolveStatus::Ok) << v.firstLine();
        // The objective the values give, whatever the statement: [5.9; 3.2] was kept as stated.
        std::ostringstream carried;
        printObjectiveValue(carried, v.checked);
        EXPECT_EQ(carried.str(), c.values.size() == 2 ? "[5; 3]" : "[5; absent]");
        EXPECT_EQ(v.checked.minimize(), true);
        continue;
      }
      EXPECT_EQ(v.status, PresolveStatus::Error);
      EXPECT_EQ(v.firstLine(), c.message);
    }
    // A level the values leave undecided is unbound, as a single objective is.
    Checker unbound(withObjective(
        "", refs,
        R"({"func":")" + std::string(sense) + R"(","args":[[{"ref":0},{"ref":2}]]})"));
    EXPECT_EQ(unbound.verify({{0, 5}}, {}, {5, 1}).firstLine(),
              "Objective is unbound in the solution:");
  }
  // One level, written as a lexicographic objective, is stated as a number or a list of one.
  Checker one(withObjective("", refs, R"({"func":"minimizeConsecutively","args":[[{"ref":0}]]})"));
  EXPECT_EQ(one.verify({{0, 5}}, {}, {5}).status, PresolveStatus::Ok);
  EXPECT_EQ(one.verify({{0, 5}}, {}, {6}).firstLine(),
            "Objective value 6 in the solution is incorrect. Correct value is 5.");
  EXPECT_EQ(one.verify({{0, 5}}, {}, {5, 5}).firstLine(), size);
}

// A model without objective takes a solution without levels, or with its absent objective (null,
// [null], refused too until then): a number stated for it named a value nothing checked
// ("External solution 5 [Verified]").
TEST(SolutionCheckerTest, AnObjectiveForAModelWithoutOneIsRefused) {
  Checker checker(document(R"({"func":"intLe","args":[{"ref":0},3]})",
                           R"({"func":"intVar","args":[],"max":5})"));
  EXPECT_EQ(checker.verify({{0, 2}}, {}, {}).status, PresolveStatus::Ok);
  const Verdict absent = checker.verify({{0, 2}}, {}, {std::nan("")});
  EXPECT_EQ(absent.status, PresolveStatus::Ok) << absent.firstLine();
  EXPECT_EQ(absent.checked.count(), 0u);
  for (const std::vector<double>& objective :
       {std::vector<double>{5}, std::vector<double>{std::nan(""), std::nan("")},
        std::vector<double>{2, 2}}) {
    const Verdict v = checker.verify({{0, 2}}, {}, objective);
    EXPECT_EQ(v.status, PresolveStatus::Error);
    EXPECT_EQ(v.errors, std::vector<std::string>{"Invalid objective size in the solution."});
  }
  // A violated constraint is still what the refusal names.
  EXPECT_EQ(checker.verify({{0, 4}}, {}, {5}).firstLine(), "Constraint is violated in the solution:");
}

// A refusal quotes a level as the solution object wrote it: integers beyond what a double holds
// exactly were quoted as their double (99999999999999999 as 100000000000000000, 400 nines as a
// 309-digit number).
TEST(SolutionCheckerTest, ARefusalQuotesTheWrittenLevel) {
  const std::string nines(400, '9');
  const std::string refs = R"({"func":"intVar","args":[],"max":5},{"func":"intVar","args":[],"max":5})";
  const std::string values = R"("values":[{"id":0,"value":2},{"id":1,"value":3}])";
  struct Case {
    const char* objective;   // of the model
    std::string stated;      // the warm start's "objective"
    std::string quoted;      // the refused level as the message quotes it
    const char* correct;
  } cases[] = {
      {R"({"func":"minimize","args":[{"ref":0}]})", "99999999999999999", "99999999999999999", "2"},
      {R"({"func":"minimize","args":[{"ref":0}]})", "-9223372036854775809",
       "-9223372036854775809", "2"},
      {R"({"func":"maximize","args":[{"ref":0}]})", "18446744073709551615",
       "18446744073709551615", "2"},
      {R"({"func":"minimizeConsecutively","args":[[{"ref":0},{"ref":1}]]})",
       "[2,99999999999999999]", "99999999999999999", "3"},
      {R"({"func":"maximizeConsecutively","args":[[{"ref":0},{"ref":1}]]})",
       "[" + nines.substr(0, 300) + ",3]", nines.substr(0, 300), "2"},
      {R"({"func":"minimizeConsecutively","args":[[{"ref":0},{"ref":1}]]})",
       "[-" + nines.substr(0, 30) + ",3]", "-" + nines.substr(0, 30), "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stated);
    ReadResult read = readText(R"({"model":[{"ref":0},{"ref":1}],"refs":[)" + refs +
                               R"(],"objective":)" +
                               c.objective + R"(,"warmStart":{)" + values + R"(,"objective":)" +
                               c.stated + "}}");
    ASSERT_EQ(read.error, "");
    // The master checks a clone of the warm start: the text is no part of the solution's value,
    // but a clone keeps it.
    Solution* copy = Solution::clone(read.model->warmStart());
    EXPECT_TRUE(copy->equals(*read.model->warmStart()));
    EXPECT_EQ(copy->hash(), read.model->warmStart()->hash());
    Parameters parameters;
    RecordingReporter reporter;
    EXPECT_EQ(verifySolution(*read.model, *copy, parameters, reporter), PresolveStatus::Error);
    ASSERT_FALSE(reporter.errors.empty());
    EXPECT_EQ(reporter.errors[0].substr(0, reporter.errors[0].find('\n')),
              "Objective value " + c.quoted + " in the solution is incorrect. Correct value is " +
                  c.correct + ".");
    Solution::destroy(copy);
  }
}

// Each root constraint kind on one solution that keeps it and one that breaks it: the check must
// accept the first and refuse the second as violated, never as Ok.
TEST(SolutionCheckerTest, EveryRootKindAcceptsItsSolutionsAndRefusesViolations) {
  // 0-2 intervals a, b (optional), main; 3, 4 integers x, y in 0..20.
  const std::string refs =
      R"({"func":"intervalVar","args":[],"status":0},{"func":"intervalVar","args":[],"status":0},)"
      R"({"func":"intervalVar","args":[]},{"func":"intVar","args":[],"max":20},)"
      R"({"func":"intVar","args":[],"max":20})";
  // Zero on [5, 8), 1 before, 2 after.
  const std::string f = R"({"func":"intStepFunction","args":[],"values":[[0,1],[5,0],[8,2]]})";
  using Ints = std::vector<std::pair<uint32_t, int32_t>>;
  using Intervals = std::vector<std::tuple<uint32_t, int32_t, int32_t>>;
  struct Case {
    std::string constraint;
    Ints keptInts;
    Intervals kept;
    Ints brokenInts;
    Intervals broken;
  };
  const Intervals anyIntervals = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  const Case cases[] = {
      {R"({"func":"span","args":[{"ref":2},[{"ref":0},{"ref":1}]]})",
       {},
       {{0, 0, 4}, {1, 6, 10}, {2, 0, 10}},
       {},
       {{0, 0, 4}, {1, 6, 9}, {2, 0, 10}}},
      {R"({"func":"alternative","args":[{"ref":2},[{"ref":0},{"ref":1}]]})",
       {},
       {{0, 5, 3}, {1, 6, 10}, {2, 6, 10}},
       {},
       {{0, 5, 3}, {1, 6, 10}, {2, 6, 9}}},
      {R"({"func":"forbidExtent","args":[{"ref":0},)" + f + "]}",
       {},
       {{0, 0, 5}, {1, 0, 1}, {2, 0, 1}},
       {},
       {{0, 4, 6}, {1, 0, 1}, {2, 0, 1}}},
      {R"({"func":"forbidStart","args":[{"ref":0},)" + f + "]}",
       {},
       {{0, 8, 9}, {1, 0, 1}, {2, 0, 1}},
       {},
       {{0, 5, 9}, {1, 0, 1}, {2, 0, 1}}},
      {R"({"func":"forbidEnd","args":[{"ref":0},)" + f + "]}",
       {},
       {{0, 0, 4}, {1, 0, 1}, {2, 0, 1}},
       {},
       {{0, 0, 7}, {1, 0, 1}, {2, 0, 1}}},
      {R"({"func":"intStepFunctionEvalInRange","args":[)" + f + R"(,{"ref":3},1,2]})",
       {{3, 9}, {4, 0}},
       anyIntervals,
       {{3, 6}, {4, 0}},
       anyIntervals},
      {R"({"func":"intStepFunctionEvalNotInRange","args":[)" + f + R"(,{"ref":3},0,0]})",
       {{3, 1}, {4, 0}},
       anyIntervals,
       {{3, 7}, {4, 0}},
       anyIntervals},
      {R"({"func":"intStepFunctionSumInRange","args":[)" + f + R"(,{"ref":0},5,5]})",
       {},
       {{0, 0, 6}, {1, 0, 1}, {2, 0, 1}},
       {},
       {{0, 7, 10}, {1, 0, 1}, {2, 0, 1}}},
      {R"({"func":"intIdentity","args":[{"ref":3},{"ref":4}]})",
       {{3, 4}, {4, 4}},
       anyIntervals,
       {{3, 4}, {4, 5}},
       anyIntervals},
      {R"({"func":"intLe","args":[{"func":"intPresentLinearExpr","args":[[2,3],[{"ref":3},{"ref":4}],1]},20]})",
       {{3, 4}, {4, 3}},
       anyIntervals,
       {{3, 4}, {4, 4}},
       anyIntervals},
      {R"({"func":"intNotInRange","args":[{"ref":3},2,5]})",
       {{3, 6}, {4, 0}},
       anyIntervals,
       {{3, 5}, {4, 0}},
       anyIntervals},
      {R"({"func":"intEq","args":[{"func":"intAlternativeCost","args":[{"ref":2},[{"ref":0},{"ref":1}],[4,5]]},5]})",
       {},
       {{0, 5, 3}, {1, 2, 3}, {2, 2, 3}},
       {},
       {{0, 2, 3}, {1, 5, 3}, {2, 2, 3}}},
      {R"({"func":"noOverlap","args":[{"func":"sequenceVar","args":[[{"ref":0},{"ref":1}],[0,1]]},[[0,2],[0,0]]]})",
       {},
       {{0, 0, 3}, {1, 5, 6}, {2, 0, 1}},
       {},
       {{0, 0, 3}, {1, 4, 6}, {2, 0, 1}}},
      {R"({"func":"intLexLt","args":[[{"ref":3},{"ref":4}],[{"ref":4},{"ref":3}]]})",
       {{3, 1}, {4, 2}},
       anyIntervals,
       {{3, 2}, {4, 2}},
       anyIntervals},
      // start(b) + x = end(a)
      {R"({"func":"startAtEnd","args":[{"ref":1},{"ref":0},{"ref":3}]})",
       {{3, 2}, {4, 0}},
       {{0, 0, 8}, {1, 6, 7}, {2, 0, 1}},
       {{3, 1}, {4, 0}},
       {{0, 0, 8}, {1, 6, 7}, {2, 0, 1}}},
  };
  for (const Case& c : cases) {
    Checker checker(document(c.constraint, refs));
    const Verdict kept = checker.verify(c.keptInts, c.kept, {});
    EXPECT_EQ(kept.status, PresolveStatus::Ok) << c.constraint << "\n" << kept.firstLine();
    const Verdict broken = checker.verify(c.brokenInts, c.broken, {});
    EXPECT_EQ(broken.status, PresolveStatus::Error) << c.constraint;
    EXPECT_EQ(broken.firstLine(), "Constraint is violated in the solution:") << c.constraint;
    // One verifier for a run of checks: nothing a check leaves in its copy sways the next.
    for (int round = 0; round < 2; ++round) {
      const Verdict keptAgain = checker.verifyReusing(c.keptInts, c.kept, {});
      EXPECT_EQ(keptAgain.status, kept.status) << c.constraint << " round " << round;
      EXPECT_EQ(keptAgain.errors, kept.errors) << c.constraint << " round " << round;
      const Verdict brokenAgain = checker.verifyReusing(c.brokenInts, c.broken, {});
      EXPECT_EQ(brokenAgain.status, broken.status) << c.constraint << " round " << round;
      EXPECT_EQ(brokenAgain.errors, broken.errors) << c.constraint << " round " << round;
    }
  }
}

// The cumulative profile is cached on its node during a check: a later check must not judge by
// the profile of an earlier solution. And the verifier copies the model once: the copy and its
// nodes stay where the first check put them.
TEST(SolutionCheckerTest, OneVerifierJudgesEachSolutionAloneOnOneCopy) {
  const std::string refs = R"({"func":"intervalVar","args":[],"lengthMin":2,"lengthMax":2},)"
                           R"({"func":"intervalVar","args":[],"lengthMin":2,"lengthMax":2},)"
                           R"({"func":"intervalVar","args":[],"status":0})";
  Checker checker(document(
      R"({"func":"cumulLe","args":[{"func":"cumulSum","args":[[)"
      R"({"func":"pulse","args":[{"ref":0},1]},{"func":"pulse","args":[{"ref":1},1]},)"
      R"({"func":"pulse","args":[{"ref":2},1]}]]},1]})",
      refs));
  using Intervals = std::vector<std::tuple<uint32_t, int32_t, int32_t>>;
  const Intervals apart = {{0, 0, 2}, {1, 2, 4}, {2, 1, 0}};
  const Intervals overlapping = {{0, 0, 2}, {1, 1, 3}, {2, 1, 0}};
  const Intervals third = {{0, 0, 2}, {1, 2, 4}, {2, 1, 3}};  // the optional one overlaps both
  EXPECT_EQ(checker.verifier().workingCopy(), nullptr);
  const Verdict first = checker.verifyReusing({}, apart, {});
  EXPECT_EQ(first.status, PresolveStatus::Ok) << first.firstLine();
  const Model* copy = checker.verifier().workingCopy();
  ASSERT_NE(copy, nullptr);
  const std::vector<AstNode*> nodes = copy->nodes();
  for (const Intervals& solution : {overlapping, apart, third, apart, overlapping}) {
    const Verdict fresh = checker.verify({}, solution, {});
    const Verdict reused = checker.verifyReusing({}, solution, {});
    EXPECT_EQ(reused.status, fresh.status) << fresh.firstLine();
    EXPECT_EQ(reused.errors, fresh.errors);
    EXPECT_EQ(fresh.status, solution == apart ? PresolveStatus::Ok : PresolveStatus::Error);
  }
  EXPECT_EQ(checker.verifier().workingCopy(), copy);
  EXPECT_EQ(copy->nodes(), nodes);
}

// Was never decided, so every solution of a model holding one was refused as unbound.
// A check under a limit already spent, on the clock or on the thread's own time, stops with
// TimeLimit and no report, as a check cut short at a solve's end must; the verifier's copy then
// serves the next checks, limited or not, as before.
TEST(SolutionCheckerTest, ACheckStopsAtItsLimit) {
  std::string model;
  for (int i = 0; i < 4 * int(CheckLimit::kNodesPerTest); ++i) {
    model += std::string(i ? "," : "") + R"({"func":"intLe","args":[{"ref":0},)" +
             std::to_string(100 + i) + "]}";
  }
  Checker checker(document(model, R"({"func":"intVar","args":[],"max":1000})"));
  const Deadline past = Deadline::min();
  const CheckLimit spentClock{std::chrono::nanoseconds::max(), &past};
  const CheckLimit spentThread{std::chrono::nanoseconds(0)};
  const CheckLimit far{};
  for (const CheckLimit* spent : {&spentClock, &spentThread}) {
    const Verdict cut = checker.verifyReusing({{0, 5}}, {}, {}, spent);
    EXPECT_EQ(cut.status, PresolveStatus::TimeLimit);
    EXPECT_TRUE(cut.errors.empty()) << cut.firstLine();
    EXPECT_EQ(checker.verifyReusing({{0, 5}}, {}, {}).status, PresolveStatus::Ok);
    EXPECT_EQ(checker.verifyReusing({{0, 500}}, {}, {}, &far).firstLine(),
              "Constraint is violated in the solution:");
  }
}

TEST(SolutionCheckerTest, PrecedenceEnergyIsDecidedByItsMeaning) {
  const std::string refs = R"({"func":"intervalVar","args":[],"lengthMin":2,"lengthMax":2},)"
                           R"({"func":"intervalVar","args":[],"lengthMin":3,"lengthMax":3},)"
                           R"({"func":"intervalVar","args":[],"lengthMin":1,"lengthMax":1})";
  for (const char* func : {"precedenceEnergyBefore", "precedenceEnergyAfter"}) {
    const bool after = std::string(func) == "precedenceEnergyAfter";
    Checker checker(document(std::string(R"({"func":")") + func +
                                 R"(","args":[{"ref":0},[{"ref":1},{"ref":2}],[1,1],1]})",
                             refs));
    // Target at 10 or at 0; tasks on [4, 7) and [8, 9).
    const int32_t keep = after ? 0 : 10;
    const Verdict kept = checker.verify({}, {{0, keep, keep + 2}, {1, 4, 7}, {2, 8, 9}}, {});
    EXPECT_EQ(kept.status, PresolveStatus::Ok) << func << ": " << kept.firstLine();
    const Verdict broken = checker.verify({}, {{0, 5, 7}, {1, 4, 7}, {2, 8, 9}}, {});
    EXPECT_EQ(broken.status, PresolveStatus::Error) << func;
    EXPECT_EQ(broken.firstLine(), "Constraint is violated in the solution:") << func;
  }
}

// Was verified: the level of three such pulses wrapped around to a negative 32-bit value.
TEST(SolutionCheckerTest, CapacityOverflowingThirtyTwoBitsIsRefused) {
  std::string pulses;
  std::string refs;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      pulses += ",";
      refs += ",";
    }
    pulses += R"({"func":"pulse","args":[{"ref":)" + std::to_string(k) + R"(},1073741823]})";
    refs += R"({"func":"intervalVar","args":[]})";
  }
  Checker checker(document(
      R"({"func":"cumulLe","args":[{"func":"cumulSum","args":[[)" + pulses + "]]},5]}", refs));
  const Verdict v = checker.verify({}, {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}, {});
  EXPECT_EQ(v.status, PresolveStatus::Error);
  EXPECT_EQ(v.firstLine(), "Constraint is violated in the solution:");
  EXPECT_EQ(checker.verify({}, {{0, 0, 10}, {1, 10, 20}, {2, 20, 30}}, {}).firstLine(),
            "Constraint is violated in the solution:");  // each pulse alone exceeds 5
}

}  // namespace
}  // namespace morvane::model
