// Whole solves through build/corvala on small models whose optimum is known by
// hand: what the log claims about lexicographic objectives (values, bounds,
// optimality), the worker solution limit, the refusal of NaN gap tolerances and
// an error met by every worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/program_run.h"

namespace {

using morvane::testing::ProgramRun;
using morvane::testing::ProgramRunTest;
using morvane::testing::savedModel;

// The levels of every "[a; b; ...]" (or single value) written after `key` in the log, in order.
std::vector<std::vector<double>> levelsAfter(const std::string& log, const std::string& key) {
  std::vector<std::vector<double>> all;
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const size_t open = log.find_first_not_of(": ", at + key.size());
    if (open == std::string::npos) continue;
    if (log[open] != '[') {
      if (log[open] == '-' || std::isdigit(static_cast<unsigned char>(log[open]))) {
        all.push_back({std::stod(log.substr(open))});
      }
      continue;
    }
    const size_t close = log.find(']', open);
    std::vector<double> levels;
    size_t p = open + 1;
    while (p < close) {
      size_t used = 0;
      levels.push_back(std::stod(log.substr(p, close - p), &used));
      p += used;
      while (p < close && (log[p] == ';' || log[p] == ' ')) ++p;
    }
    all.push_back(levels);
  }
  return all;
}

// Whether `bound` is on the right side of `optimum`: compared level by level
// while the levels are equal, a bound never passes the optimum (above it when
// minimising, below when maximising).
bool boundHolds(const std::vector<double>& bound, const std::vector<double>& optimum,
                bool minimize) {
  for (size_t i = 0; i < bound.size() && i < optimum.size(); ++i) {
    if (bound[i] == optimum[i]) continue;
    return minimize ? bound[i] < optimum[i] : bound[i] > optimum[i];
  }
  return true;
}

class LexicographicSolveTest : public ProgramRunTest {};

struct LexModel {
  const char* file;
  bool minimize;
  std::vector<double> optimum;
};

void PrintTo(const LexModel& model, std::ostream* out) {
  *out << model.file;
}

class LexicographicOptimumTest : public ProgramRunTest,
                                 public ::testing::WithParamInterface<LexModel> {};

// Every search type, one and two workers and several seeds must end on the
// lexicographic optimum with a claim, and no bound logged on the way may pass
// it. Were: an exhausted cut that left levels free claimed the whole objective
// ("[6; 4] (in tolerance)", "[24; 19] (in tolerance)" against [24; 10]), and
// FDSLB refuted probes at which a solution existed (bound [7; 2] against the
// optimum [6; 2]).
TEST_P(LexicographicOptimumTest, EveryRunEndsOnTheOptimumAndNoBoundPassesIt) {
  const LexModel& c = GetParam();
  for (const char* searchType : {"SetTimes", "FDS", "FDSLB", "LNS"}) {
    for (const char* workers : {"1", "2"}) {
      for (const char* seed : {"1", "2", "3"}) {
        const ProgramRun r =
            run({"--model", savedModel(c.file), "--searchType", searchType, "--nbWorkers", workers,
                 "--randomSeed", seed, "--timeLimit", "60", "--color", "Never"});
        const std::string label = std::string(c.file) + " " + searchType + " workers " + workers +
                                  " seed " + seed + "\n" + r.out;
        ASSERT_EQ(r.status, 0) << label;
        const auto values = levelsAfter(r.out, "Objective value");
        ASSERT_EQ(values.size(), 1u) << label;
        EXPECT_EQ(values[0], c.optimum) << label;
        EXPECT_TRUE(r.out.find("(optimal)") != std::string::npos ||
                    r.out.find("(in tolerance)") != std::string::npos)
            << label;
        for (const auto& bound : levelsAfter(r.out, "Lower bound")) {
          EXPECT_TRUE(boundHolds(bound, c.optimum, c.minimize)) << label;
        }
      }
    }
  }
}

// Two and three levels, minimising and maximising, with their optima worked out
// by hand. Three tasks of length 2 in a row: makespan 6, then T2 first (end 2);
// mirrored with every end at most 6: the earliest start 0, then T2 last (start
// 4). Ten tasks of total length 24, T9 after T0, T1 and T2 (lengths 3, 1, 4; T9
// of length 2): makespan 24, T9's end 10, then T8 (length 1) right after it
// at 11.
INSTANTIATE_TEST_SUITE_P(
    Models, LexicographicOptimumTest,
    ::testing::Values(LexModel{"lex_three_tasks_min.json", true, {6, 2}},
                      LexModel{"lex_three_tasks_max.json", false, {0, 4}},
                      LexModel{"lex_ten_tasks.json", true, {24, 10}},
                      LexModel{"lex_ten_tasks_three_levels.json", true, {24, 10, 11}}));

// Was: with gap tolerances, a cut that held level 0 at the best solution's value (2, within the
// gap of the bound 1) proved that value as the bound of level 0 ([2; 3]), past the optimum [1; 3];
// then FDS with seed 2 ended at [2; 5] with no claim. Every run now ends with a claim that holds
// against the printed bound as "in tolerance" means it: each level within the larger of the two
// tolerances of it, 1 or half its value.
TEST_F(LexicographicSolveTest, ClaimsUnderGapTolerancesHoldAgainstThePrintedBound) {
  const std::string singleLevel = writeModel(
      "single_level.json",
      R"({"model":[{"ref":0},{"ref":1},{"ref":2},{"func":"noOverlap","args":[{"func":"sequenceVar",)"
      R"("args":[[{"ref":0},{"ref":1},{"ref":2}]]}]}],"refs":[{"func":"intervalVar","args":[],)"
      R"("startMin":0,"startMax":3,"lengthMin":1,"lengthMax":1},{"func":"intervalVar","args":[],)"
      R"("startMin":0,"startMax":4,"lengthMin":1,"lengthMax":2},{"func":"intervalVar","args":[],)"
      R"("startMin":0,"startMax":3,"lengthMin":1,"lengthMax":2}],"objective":{"func":"minimize",)"
      R"("args":[{"func":"intMax","args":[[{"func":"endOf","args":[{"ref":0}]},{"func":"endOf",)"
      R"("args":[{"ref":1}]},{"func":"endOf","args":[{"ref":2}]}]]}]}})");
  const struct {
    std::string model;
    std::vector<double> optimum;
  } models[] = {{savedModel("lex_tolerance_bound.json"), {1, 3}}, {singleLevel, {3}}};
  for (const auto& m : models) {
    for (const char* searchType : {"FDS", "FDSLB", "SetTimes", "LNS"}) {
      for (const char* seed : {"1", "2", "3"}) {
        const ProgramRun r =
            run({"--model", m.model, "--searchType", searchType, "--nbWorkers", "1", "--randomSeed",
                 seed, "--absoluteGapTolerance", "1", "--relativeGapTolerance", "0.5",
                 "--timeLimit", "60", "--color", "Never"});
        const std::string label = m.model + " " + searchType + " seed " + seed + "\n" + r.out;
        ASSERT_EQ(r.status, 0) << label;
        const auto bounds = levelsAfter(r.out, "Lower bound");
        ASSERT_FALSE(bounds.empty()) << label;
        for (const auto& bound : bounds) EXPECT_TRUE(boundHolds(bound, m.optimum, true)) << label;
        EXPECT_TRUE(r.out.find("(optimal)") != std::string::npos ||
                    r.out.find("(in tolerance)") != std::string::npos)
            << label;
        const auto values = levelsAfter(r.out, "Objective value");
        ASSERT_EQ(values.size(), 1u) << label;
        const std::vector<double>& bound = bounds.back();
        ASSERT_EQ(bound.size(), values[0].size()) << label;
        for (size_t i = 0; i < bound.size(); ++i) {
          const double gap = values[0][i] - bound[i];
          EXPECT_TRUE(gap >= 0 && gap <= std::max(1.0, 0.5 * std::fabs(values[0][i]))) << label;
        }
      }
    }
  }
}

// Options that limit or steer the solve, through the whole program. Were: a NaN
// tolerance was accepted and made every cut "in tolerance" (14 claimed with the
// bound 11), and the worker solution limit was never checked (FDSLB went on to
// a second solution, LNS to a third).
TEST_F(LexicographicSolveTest, ToleranceAndWorkerSolutionLimitOptions) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* out;  // expected in standard output
    const char* err;  // standard error, whole
    const char* orOut = nullptr;  // expected in standard output in place of `out`
  } cases[] = {
      {{"--relativeGapTolerance", "nan"},
       1,
       "",
       "Value nan for parameter RelativeGapTolerance is out of required range "
       "-Infinity..Infinity.\n"},
      {{"--absoluteGapTolerance=NaN"},
       1,
       "",
       "Value nan for parameter AbsoluteGapTolerance is out of required range "
       "-Infinity..Infinity.\n"},
      {{"--relativeGapTolerance", "-inf", "--searchType", "FDS"},
       0,
       "Objective value: [24; 10] (optimal)",
       ""},
      {{"--workerSolutionLimit", "1", "--searchType", "SetTimes"}, 0, "Solutions: 1\n", ""},
      {{"--workerSolutionLimit", "1", "--searchType", "FDS"}, 0, "Solutions: 1\n", ""},
      {{"--workerSolutionLimit", "1", "--searchType", "FDSLB"}, 0, "Solutions: 1\n", ""},
      {{"--workerSolutionLimit", "1", "--searchType", "LNS"}, 0, "Solutions: 1\n", ""},
      // The worker's first solution may be superseded by its second while it waits: one or two.
      {{"--workerSolutionLimit", "2", "--searchType", "LNS"}, 0, "Solutions: 2\n", "", "Solutions: 1\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"--model",      savedModel("lex_ten_tasks.json"),
                                       "--nbWorkers",  "1",
                                       "--randomSeed", "3",
                                       "--color",      "Never"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun r = run(arguments);
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    label += "\n" + r.out + r.err;
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_TRUE(r.out.find(c.out) != std::string::npos ||
                (c.orOut != nullptr && r.out.find(c.orOut) != std::string::npos))
        << label;
    EXPECT_EQ(r.err, c.err) << label;
    if (c.status == 0 && c.options[0] == "--workerSolutionLimit") {
      // A stopped worker proves nothing.
      EXPECT_EQ(r.out.find("(optimal)"), std::string::npos) << label;
      EXPECT_EQ(r.out.find("(in tolerance)"), std::string::npos) << label;
    }
  }
}

// A warm start's lexicographic objective is checked level by level, and a
// model without objective takes none: each misstated one is refused, and the
// run ends on the true optimum. Were "External solution [-5; 2] [Verified]"
// and the final "Objective value: [-5; 2] (in tolerance)" beside the bound
// [0; 2] (the values give [2; 2]), likewise [7; 2] maximised, 7 for two
// levels, a 400-digit level read as 1.797e+308, and "External solution 5" for
// a model without objective. Stated right, in any form, it is verified and carries the levels its
// values give: levels stated as fractions were kept as the best ("External solution [2.5; 2.9]"),
// an absent objective for a model without one was refused, and the refusal line wrote a long
// integer as its double ("[1e+17; 2]").
TEST_F(LexicographicSolveTest, MisstatedWarmStartObjectivesAreRefused) {
  const std::string nines(400, '9');
  const std::string refs = R"("refs":[{"func":"intVar","args":[],"min":0,"max":5,"name":"x"},)"
                           R"({"func":"intVar","args":[],"min":0,"max":5,"name":"y"}],)"
                           R"("model":[{"ref":0},{"ref":1},{"func":"intLe","args":[{"ref":0},3]}])";
  const std::string values = R"({"values":[{"id":0,"value":2},{"id":1,"value":2}],"objective":)";
  auto lex = [](const char* sense) {
    return R"(,"objective":{"func":")" + std::string(sense) +
           R"(","args":[[{"ref":0},{"ref":1}]]})";
  };
  struct Case {
    std::string objective;  // the model's, empty for none
    std::string stated;     // the warm start's
    std::string error;      // the refusal, "" when the warm start is verified
    std::string ignored;    // how the log writes the warm start's objective, ignored or verified
    std::string answer;     // the final objective line
  } cases[] = {
      {lex("minimizeConsecutively"), "[-5,2]",
       "Error: Objective value -5 in the solution is incorrect. Correct value is 2.",
       "[-5; 2]", "Objective value: [0; 0] (optimal)"},
      {lex("maximizeConsecutively"), "[7,2]",
       "Error: Objective value 7 in the solution is incorrect. Correct value is 2.", "[7; 2]",
       "Objective value: [3; 5] (optimal)"},
      {lex("minimizeConsecutively"), "[2,3]",
       "Error: Objective value 3 in the solution is incorrect. Correct value is 2.", "[2; 3]",
       "Objective value: [0; 0] (optimal)"},
      {lex("minimizeConsecutively"), "7", "Error: Invalid objective size in the solution.", "7",
       "Objective value: [0; 0] (optimal)"},
      {lex("minimizeConsecutively"), "[2,2,0]", "Error: Invalid objective size in the solution.",
       "[2; 2; 0]", "Objective value: [0; 0] (optimal)"},
      {lex("minimizeConsecutively"), "[2,null]",
       "Error: Objective value 'absent' in the solution is incorrect. Correct value is 2.",
       "[2; absent]", "Objective value: [0; 0] (optimal)"},
      {lex("minimizeConsecutively"), "[99999999999999999,2]",
       "Error: Objective value 99999999999999999 in the solution is incorrect. Correct value is 2.",
       "[99999999999999999; 2]", "Objective value: [0; 0] (optimal)"},
      // Every level quoted as written: were "[2.5; 1.79769e+308]", and the error wrote the
      // second level's 309 digits.
      {lex("minimizeConsecutively"), "[2.50,1.7976931348623157e308]",
       "Error: Objective value 1.7976931348623157e308 in the solution is incorrect. Correct "
       "value is 2.",
       "[2.50; 1.7976931348623157e308]", "Objective value: [0; 0] (optimal)"},
      // -0 as written: was "Objective value 0 ..." and "[0; 1.0]".
      {lex("minimizeConsecutively"), "[-0,1.0]",
       "Error: Objective value -0 in the solution is incorrect. Correct value is 2.", "[-0; 1.0]",
       "Objective value: [0; 0] (optimal)"},
      {"", "5", "Error: Invalid objective size in the solution.", "5", ""},
      {"", "[null,null]", "Error: Invalid objective size in the solution.", "[absent; absent]",
       ""},
      // Stated right, the warm start is verified.
      {lex("maximizeConsecutively"), "[2,2]", "", "[2; 2] ", "Objective value: [3; 5] (optimal)"},
      {lex("minimizeConsecutively"), "[2.5,2.9]", "", "[2; 2] ",
       "Objective value: [0; 0] (optimal)"},
      {lex("maximizeConsecutively"), "[2.9,2e0]", "", "[2; 2] ",
       "Objective value: [3; 5] (optimal)"},
      {"", "null", "", "", ""},
      {"", "[null]", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objective + " " + c.stated);
    const std::string model = writeModel(
        "warm.json", "{" + refs + c.objective + R"(,"warmStart":)" + values + c.stated + "}}");
    const ProgramRun r =
        run({"--model", model, "--nbWorkers", "1", "--color", "Never", "--timeLimit", "60"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.error.empty()) {
      EXPECT_NE(r.out.find("External solution " + c.ignored + "[Verified]"), std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("Error: "), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Ignoring user-supplied solution " + c.ignored +
                           " because it is not verified: Verification error."),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("External solution"), std::string::npos) << r.out;
    }
    if (!c.answer.empty()) {
      EXPECT_NE(r.out.find(c.answer), std::string::npos) << r.out;
    }
  }
  // A level beyond the range of a double is refused as the document is read.
  const ProgramRun r = run({"--model", writeModel("beyond.json", "{" + refs +
                                                                     lex("minimizeConsecutively") +
                                                                     R"(,"warmStart":)" + values +
                                                                     "[" + nines + ",2]}}"),
                            "--color", "Never"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Error parsing solution: Value " + nines +
                       " of item 0 of the 'objective' field in the 'solution' message is beyond "
                       "the range of a double.\n");
}

// Was reported by every worker: "Error: Conversion not implemented: ..." once
// per worker.
TEST_F(LexicographicSolveTest, ConversionErrorIsReportedOncePerSolve) {
  const std::string model =
      writeModel("float.json", R"({"model":[{"func":"floatLe","args":[{"ref":0},3]}],)"
                               R"("refs":[{"func":"intVar","args":[],"max":4,"name":"x"}]})");
  const ProgramRun r = run({"--model", model, "--nbWorkers", "3", "--color", "Never"});
  const std::string error = "Conversion not implemented: x_0 <= 3";
  const size_t first = r.out.find(error);
  ASSERT_NE(first, std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find(error, first + 1), std::string::npos) << r.out;
}

}  // namespace
