// The messages of the text log: their texts, their LogLevel thresholds and their colours.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "master/log_format.h"
#include "master/log_printer.h"
#include "master/solve_result.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "reader/read_helpers.h"
#include "recording_reporter.h"

namespace morvane {
namespace {

using testing::RecordingReporter;

// Stands for an absent level in a lexicographic objective; the expected lines below show each NaN
// level written as "absent".
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Eighty dashes and a newline. The search-start line, the summary and the banner frame their text
// with it, and the banner centres its lines within the same 80 columns.
const std::string kSeparator = std::string(80, '-') + "\n";
// The worker number that turns a solution line into the "External solution" wording. The solution
// cases show that a signed int32_t{-1} gives the same wording, while 4294967294 is printed as an
// ordinary worker.
constexpr uint64_t kExternal = LogPrinter::ExternalWorker;

// The boolean is the direction. The bound tests show that true gives a "Lower bound" line and
// false gives an "Upper bound" line.
ObjectiveValue minimize(double value) { return ObjectiveValue::single(value, true); }
ObjectiveValue maximize(double value) { return ObjectiveValue::single(value, false); }
// The levels are minimized, so a bound on them prints as "Lower bound". A NaN entry makes that
// level absent.
ObjectiveValue lexicographic(std::vector<double> levels) {
  return ObjectiveValue::levels(levels, true);
}

// Only the objective is read from these solutions: printSearchEnd compares it with the bound, and
// printSummary prints it.
SolutionPtr solutionWith(ObjectiveValue objective) {
  return SolutionPtr(Solution::create(0, 0, std::move(objective)));
}

// With terminalSupportsColor false, ColorMode::Auto writes no colour. ColouringRule relies on this
// when it expects no escape byte under Auto, just as under Never.
Parameters logParameters(uint32_t logLevel, ColorMode color) {
  Parameters parameters;
  parameters.logLevel = logLevel;
  parameters.color = color;
  parameters.terminalSupportsColor = false;
  return parameters;
}

// A printer over a recording reporter; `operator()` runs one call and returns what it logged.
struct Log {
  // Members are built in declaration order, so `parameters` and `reporter` exist before `printer`
  // receives them. LimitLinesReadTheParametersAtTheCall changes `parameters` after construction
  // and expects the printer to see the change.
  explicit Log(uint32_t logLevel = 2, ColorMode color = ColorMode::Never)
      : parameters(logParameters(logLevel, color)), printer(&reporter, parameters) {}

  // Clearing the recorded logs first makes each call return only its own output. An empty result
  // means the message was filtered out by the log level, and LogLevelThresholds relies on that.
  std::string operator()(const std::function<void(LogPrinter&)>& call) {
    reporter.logs.clear();
    call(printer);
    // A message that spans several lines, such as the search start with its separator, still has
    // to arrive in one log call. A count of zero is allowed for messages the level suppresses.
    EXPECT_LE(reporter.logs.size(), 1u) << "a message is one log call";
    EXPECT_TRUE(reporter.others.empty()) << "the printer only logs";
    return reporter.all();
  }

  // Declared before `printer`, which is initialized from it; reordering these members would hand
  // the printer objects that are not yet constructed.
  Parameters parameters;
  RecordingReporter reporter;
  LogPrinter printer;
};

// The models of the size line, read from their documents.
struct ReadModel {
  // Reads the whole file through its stream buffer and parses the text. A parse failure is
  // reported with the path, but the constructor still returns.
  explicit ReadModel(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    read = model::testing::readText(text.str());
    EXPECT_EQ(read.error, "") << path;
  }
  // Gives the parsed model, which the size-line tests pass to printInput and printPresolved.
  const model::Model& operator*() const { return *read.model; }
  model::testing::ReadResult read;
};

// Builds the expected memory text from the model's own memoryUsage, so the tests do not hard-code
// a byte count that depends on the model's layout. The default colour is off; the coloured tests
// pass the sequence the printer uses for the size.
std::string memoryText(const model::Model& model, AnsiColor color = {}) {
  std::ostringstream out;
  writeMemorySize(out, model.memoryUsage(), color);
  return out.str();
}

// Search-start times are padded to the log's duration column, for example 0.2 s gives "   00:00 "
// and 61 s gives "   01:01 ". The worker count takes a plural only when it is not 1, and the
// separator follows in the same call.
TEST(LogMessagesTest, SearchStartAndPresolveLines) {
  Log log;
  EXPECT_EQ(log([](LogPrinter& p) { p.printSearchStart(1, "nbWorkers parameter", 0.2); }),
            "   00:00 Starting search using 1 worker (nbWorkers parameter).\n" + kSeparator);
  EXPECT_EQ(log([](LogPrinter& p) { p.printSearchStart(2, "physical cores count", 61); }),
            "   01:01 Starting search using 2 workers (physical cores count).\n" + kSeparator);
  // The parse time carries no padding or trailing blank. 75.6 s rounds to 1 min 16 s, which gives
  // "01:16".
  EXPECT_EQ(log([](LogPrinter& p) { p.printParseTime(0.4); }), "Input parse time: 00:00\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printParseTime(75.6); }), "Input parse time: 01:16\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printPresolving(1); }), "   00:01 Presolving..\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printInfeasibleInPresolve(1); }),
            "   00:01 Problem found infeasible during presolve.\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printErrorExit(3600); }),
            "01:00:00 Exiting because of an error.\n");
}

TEST(LogMessagesTest, SolutionAndBoundLines) {
  Log log;
  // In the unverified cases, the third argument selects the reason: 1, 2 and 3 give "Verification
  // failed", "Verification limit" and "Verification error", and 0 leaves nothing before the
  // period. External solutions say "user-supplied" and lose the worker suffix.
  struct Case {
    std::function<void(LogPrinter&)> call;
    const char* text;
  } cases[] = {
      {[](LogPrinter& p) { p.printSolution(0, minimize(11), true, 5.3); },
       "   00:05 Solution 11 [Verified] Worker 0\n"},
      // An external solution's line ends without a blank: it ended "[Verified] ", which a script
      // matching the documented line to its end did not find.
      {[](LogPrinter& p) { p.printSolution(kExternal, minimize(11), true, 5.3); },
       "   00:05 External solution 11 [Verified]\n"},
      {[](LogPrinter& p) { p.printSolution(kExternal, ObjectiveValue::none(), true, 5.3); },
       "   00:05 External solution [Verified]\n"},
      {[](LogPrinter& p) { p.printSolution(kExternal, ObjectiveValue::none(), false, 5.3); },
       "   00:05 External solution\n"},
      {[](LogPrinter& p) { p.printSolution(3, ObjectiveValue::none(), true, 5.3); },
       "   00:05 Solution [Verified] Worker 3\n"},
      {[](LogPrinter& p) { p.printSolution(1, lexicographic({3, kNaN, 2.5}), false, 5.3); },
       "   00:05 Solution [3; absent; 2.5] Worker 1\n"},
      // A worker number is external only at a 32-bit -1, which the signed worker id of a
      // solution message also gives when widened directly.
      {[](LogPrinter& p) { p.printSolution(4294967294u, minimize(1), false, 0); },
       "   00:00 Solution 1 Worker 4294967294\n"},
      {[](LogPrinter& p) { p.printSolution(int32_t{-1}, minimize(1), false, 0); },
       "   00:00 External solution 1\n"},
      {[](LogPrinter& p) { p.printUnverifiedSolution(int32_t{-1}, minimize(1), 1, 0); },
       "   00:00 Ignoring user-supplied solution 1 because it is not verified: Verification "
       "failed.\n"},
      {[](LogPrinter& p) { p.printUnverifiedSolution(kExternal, minimize(11), 2, 5.3); },
       "   00:05 Ignoring user-supplied solution 11 because it is not verified: Verification "
       "limit.\n"},
      {[](LogPrinter& p) { p.printUnverifiedSolution(2, ObjectiveValue::none(), 1, 5.3); },
       "   00:05 Ignoring solution because it is not verified: Verification failed. Worker 2\n"},
      {[](LogPrinter& p) { p.printUnverifiedSolution(0, minimize(4), 3, 5.3); },
       "   00:05 Ignoring solution 4 because it is not verified: Verification error. Worker 0\n"},
      {[](LogPrinter& p) { p.printUnverifiedSolution(0, minimize(4), 0, 5.3); },
       "   00:05 Ignoring solution 4 because it is not verified: . Worker 0\n"},
      // Levels quoted as the solution object wrote them beside the checker's error, which quotes
      // them so: these read "[2; -1.23457e+16]" and "1e+17".
      {[](LogPrinter& p) {
         // One text per level. The empty entry lets level 2 fall back to its default number
         // format, and the non-empty one replaces the six-digit form of level -12345678901234567.
         const std::string written[] = {"", "-12345678901234567"};
         p.printUnverifiedSolution(kExternal, lexicographic({2, -12345678901234567.0}), 3, 0,
                                   written);
       },
       "   00:00 Ignoring user-supplied solution [2; -12345678901234567] because it is not "
       "verified: Verification error.\n"},
      {[](LogPrinter& p) {
         // Without this text the value would be written with six significant digits. Given here,
         // the 17 digits appear exactly as supplied.
         const std::string written[] = {"99999999999999999"};
         p.printExternalAfterLimit(minimize(99999999999999999.0), 0, written);
       },
       "   00:00 Ignoring external solution 99999999999999999 (solution limit reached).\n"},
      {[](LogPrinter& p) { p.printExternalAfterLimit(ObjectiveValue::none(), 5.3); },
       "   00:05 Ignoring external solution [none] (solution limit reached).\n"},
      {[](LogPrinter& p) { p.printExternalNotImproving(minimize(9), 5.3); },
       "   00:05 Ignoring external solution 9 (does not improve the best solution).\n"},
      {[](LogPrinter& p) { p.printBound(2, maximize(7), 5.3); }, "   00:05 Upper bound 7 Worker 2\n"},
      {[](LogPrinter& p) { p.printBound(0, lexicographic({3, kNaN}), 5.3); },
       "   00:05 Lower bound [3; absent] Worker 0\n"},
  };
  // Each case goes through the same Log, whose call operator clears the previous case's output.
  for (const Case& c : cases) EXPECT_EQ(log(c.call), c.text);
}

// The cases show that the suffix depends on the last digit alone: 11, 12 and 13 take "st", "nd"
// and "rd", while 10 and 100 take "th" and 102 takes "nd".
TEST(LogMessagesTest, ProvenLevelSuffixComesFromTheLastDigit) {
  Log log;
  const struct {
    uint32_t level;
    const char* suffix;
  } cases[] = {{1, "st"}, {2, "nd"}, {3, "rd"},  {4, "th"},  {10, "th"}, {11, "st"},
               {12, "nd"}, {13, "rd"}, {21, "st"}, {100, "th"}, {102, "nd"}};
  for (const auto& c : cases) {
    EXPECT_EQ(log([&](LogPrinter& p) { p.printProvenLevel(c.level, 12.5, 5.3); }),
              "   00:05 Reached optimality in " + std::to_string(c.level) + c.suffix +
                  " objective: 12.5\n");
  }
  // The level value uses six significant digits, so 1234567 becomes 1.23457e+06.
  EXPECT_EQ(log([](LogPrinter& p) { p.printProvenLevel(2, 1234567, 0); }),
            "   00:00 Reached optimality in 2nd objective: 1.23457e+06\n");
  // An absent level is proven too (no solution tied on the levels before is present there).
  EXPECT_EQ(log([](LogPrinter& p) { p.printProvenLevel(1, ObjectiveValue::absentLevel(), 0); }),
            "   00:00 Reached optimality in 1st objective: absent\n");
}

// The printer reads the limits from the parameters when each line is printed, so changing
// `log.parameters` between calls changes the text.
TEST(LogMessagesTest, LimitLinesReadTheParametersAtTheCall) {
  Log log;
  log.parameters.timeLimit = 0.5;
  log.parameters.solutionLimit = 1;
  EXPECT_EQ(log([](LogPrinter& p) { p.printTimeLimit(0.5); }),
            "   00:00 Time limit reached (0.5 seconds).\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printSolutionLimit(2); }),
            "   00:02 Solution limit reached (1).\n");
  log.parameters.timeLimit = 1234567.8;
  // The largest uint64_t is written in full as an integer. The time limit 1234567.8 is cut to six
  // significant digits.
  log.parameters.solutionLimit = 18446744073709551615u;
  EXPECT_EQ(log([](LogPrinter& p) { p.printTimeLimit(3); }),
            "   00:03 Time limit reached (1.23457e+06 seconds).\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printSolutionLimit(3); }),
            "   00:03 Solution limit reached (18446744073709551615).\n");
}

// Each count is right-aligned in an 11-character field followed by its unit. For example, 1234
// becomes 7 blanks and 4 digits, and the memory 2048 becomes "2kB".
TEST(LogMessagesTest, ProgressLine) {
  Log log;
  EXPECT_EQ(log([](LogPrinter& p) { p.printProgress(1234, 56, 0, 0, 2048, 5.3); }),
            "   00:05        1234Br          56F           0LNS           0R 2kB\n");
  // A count wider than its field widens it.
  EXPECT_EQ(log([](LogPrinter& p) { p.printProgress(123456789012, 1, 2, 3, 0, 3600); }),
            "01:00:00 123456789012Br           1F           2LNS           3R 0B\n");
}

// The verdict follows the cases. A null best gives infeasible, and a best without an objective
// gives "Search space completely explored". A bound equal to the best gives optimal; otherwise the
// text is "Reached optimality tolerance". A negative worker drops the "Worker N: " prefix.
TEST(LogMessagesTest, SearchEnd) {
  Log log;
  const SolutionPtr eleven = solutionWith(minimize(11));
  const SolutionPtr noObjective = solutionWith(ObjectiveValue::none());
  const SolutionPtr lexAbsent = solutionWith(lexicographic({3, kNaN}));
  struct Case {
    int64_t worker;
    // A non-owning pointer; the SolutionPtr locals above own the solutions and outlive the loop.
    const Solution* best;
    ObjectiveValue bound;
    const char* text;
  } cases[] = {
      {0, eleven.get(), minimize(11), "   00:05 Worker 0: Current best solution is optimal.\n"},
      {-1, eleven.get(), minimize(10), "   00:05 Reached optimality tolerance.\n"},
      {-7, eleven.get(), ObjectiveValue::none(), "   00:05 Reached optimality tolerance.\n"},
      {2, noObjective.get(), ObjectiveValue::none(),
       "   00:05 Worker 2: Search space completely explored.\n"},
      {1, nullptr, ObjectiveValue::none(), "   00:05 Worker 1: The problem is infeasible.\n"},
      // Two absent levels are equal; an absent level and a number are not.
      {0, lexAbsent.get(), lexicographic({3, kNaN}),
       "   00:05 Worker 0: Current best solution is optimal.\n"},
      {0, lexAbsent.get(), lexicographic({3, 5}),
       "   00:05 Worker 0: Reached optimality tolerance.\n"},
      {0, eleven.get(), minimize(kNaN), "   00:05 Worker 0: Reached optimality tolerance.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log([&](LogPrinter& p) { p.printSearchEnd(c.worker, c.best, c.bound, 5.3); }),
              c.text);
  }
}

// Each rate is the count divided by the 1.5 s duration to two decimals: 4 / 1.5 = 2.67, 3 / 1.5 =
// 2.00 and 1 / 1.5 = 0.67. The duration itself is written with two decimals.
TEST(LogMessagesTest, Summary) {
  Log log;
  const std::string rates = "         LNS steps: 4 (2.67 per second)\n"
                            "          Restarts: 0 (0.00 per second)\n"
                            "          Branches: 3 (2.00 per second)\n"
                            "             Fails: 1 (0.67 per second)\n"
                            "    Total duration: 00:01.50\n"
                            "            Memory: 2kB\n";
  // A best solution is attached only when nbSolutions is positive. The two zero-solution cases
  // therefore reach the "infeasible" text when `proof` is set, and "No solution found." when it is
  // not.
  const auto summary = [&](bool proof, ObjectiveValue best, ObjectiveValue bound,
                           uint32_t nbSolutions) {
    SolveResult result;
    result.duration = 1.5;
    if (nbSolutions > 0) result.bestSolution = solutionWith(std::move(best));
    result.nbSolutions = nbSolutions;
    result.bound = std::move(bound);
    result.proof = proof;
    result.nbBranches = 3;
    result.nbFails = 1;
    result.nbLNSSteps = 4;
    result.memoryUsed = 2048;
    return log([&](LogPrinter& p) { p.printSummary(result); });
  };
  // With a proof and a bound equal to the objective, the value is marked "(optimal)".
  EXPECT_EQ(summary(true, minimize(11), minimize(11), 1),
            kSeparator + "   Objective value: 11 (optimal)\n"
                         "       Lower bound: 11\n"
                         "         Solutions: 1\n" +
                rates + kSeparator);
  // With a proof and a bound of 10 against an objective of 11, the mark becomes "(in tolerance)".
  EXPECT_EQ(summary(true, minimize(11), minimize(10), 2),
            kSeparator + "   Objective value: 11 (in tolerance)\n"
                         "       Lower bound: 10\n"
                         "         Solutions: 2\n" +
                rates + kSeparator);
  // Without a proof there is no mark. A maximized objective labels its bound "Upper bound".
  EXPECT_EQ(summary(false, maximize(15), maximize(20), 1),
            kSeparator + "   Objective value: 15\n"
                         "       Upper bound: 20\n"
                         "         Solutions: 1\n" +
                rates + kSeparator);
  // Without a bound there is no bound line, and no "in tolerance" either.
  EXPECT_EQ(summary(true, lexicographic({1, kNaN}), ObjectiveValue::none(), 1),
            kSeparator + "   Objective value: [1; absent]\n"
                         "         Solutions: 1\n" +
                rates + kSeparator);
  // A best solution with no objective prints neither an objective line nor a bound line, only the
  // solution count.
  EXPECT_EQ(summary(true, ObjectiveValue::none(), ObjectiveValue::none(), 1),
            kSeparator + "         Solutions: 1\n" + rates + kSeparator);
  EXPECT_EQ(summary(true, {}, ObjectiveValue::none(), 0),
            kSeparator + "The problem is infeasible.\n" + rates + kSeparator);
  EXPECT_EQ(summary(false, {}, minimize(4), 0),
            kSeparator + "No solution found.\n       Lower bound: 4\n" + rates + kSeparator);

  // A duration of 0 gives every rate 0.00.
  SolveResult instant;
  // A default SolveResult has a zero duration and zero memory. The expected text shows the rates
  // written as 0.00 instead of a division by zero.
  instant.nbBranches = 5;
  instant.nbFails = 7;
  EXPECT_EQ(log([&](LogPrinter& p) { p.printSummary(instant); }),
            kSeparator + "No solution found.\n"
                         "         LNS steps: 0 (0.00 per second)\n"
                         "          Restarts: 0 (0.00 per second)\n"
                         "          Branches: 5 (0.00 per second)\n"
                         "             Fails: 7 (0.00 per second)\n"
                         "    Total duration: 00:00.00\n"
                         "            Memory: 0B\n" +
                kSeparator);
}

TEST(LogMessagesTest, InputAndPresolvedShowTheModelSize) {
  Log log;
  const ReadModel twoVariables(CORVALA_TEST_DATA_DIR "/models/two_variables.json");
  EXPECT_EQ(log([&](LogPrinter& p) { p.printInput(*twoVariables); }),
            "Input: two variables\n   2 integer variables, 0 interval variables, 1 constraints, " +
                memoryText(*twoVariables) + "\n");
  // A NUL in the name is written as its escape (the line ended at it: "Input: my").
  const model::testing::ReadResult nulName =
      model::testing::readText(R"({"name":"my\u0000model","model":[],"refs":[]})");
  ASSERT_EQ(nulName.error, "");
  const std::string nulInput = log([&](LogPrinter& p) { p.printInput(*nulName.model); });
  // Only the first line is compared, because the size line depends on the model's memory usage.
  EXPECT_EQ(nulInput.substr(0, nulInput.find('\n') + 1), "Input: my\\u0000model\n");
  const ReadModel jobShop(CORVALA_EXAMPLES_DIR "/jobshop_3x3.json");
  EXPECT_EQ(log([&](LogPrinter& p) { p.printPresolved(*jobShop); }),
            "Presolved:\n   0 integer variables, 9 interval variables, 9 constraints, " +
                memoryText(*jobShop) + "\n");

  // Zero counts take their own colours: variables cyan, constraints bright red.
  Log colored(2, ColorMode::Always);
  const ReadModel empty(CORVALA_TEST_DATA_DIR "/models/minimal.json");
  // A model without a name gives "Input:" with no trailing blank. Zero counts take a different
  // sequence from non-zero ones, as the next case shows for the same fields.
  EXPECT_EQ(colored([&](LogPrinter& p) { p.printInput(*empty); }),
            "Input:\n   \033[36m0\033[0m integer variables, \033[36m0\033[0m interval variables, "
            "\033[91m0\033[0m constraints, " +
                memoryText(*empty, {{96, 255, 255}}) + "\n");
  EXPECT_EQ(colored([&](LogPrinter& p) { p.printInput(*twoVariables); }),
            "Input: \033[1;92mtwo variables\033[0m\n   \033[96m2\033[0m integer variables, "
            "\033[36m0\033[0m interval variables, \033[96m1\033[0m constraints, " +
                memoryText(*twoVariables, {{96, 255, 255}}) + "\n");
}

TEST(LogMessagesTest, BannerCentresEachProcessorLine) {
  Log log;
  // The first package name is long enough to test the centring of a 73-character line. An empty
  // vector checks the frame alone.
  const std::vector<CpuPackage> packages = {{std::string(47, 'P'), 128}, {"ABC", 4}};
  EXPECT_EQ(log([&](LogPrinter& p) { p.printBanner(packages); }),
            kSeparator + std::string(32, ' ') + "Brimwell Corvala\n" + std::string(32, ' ') +
                "version 2024.1.0\n" +
                // 73 characters: (80 - 73) / 2 = 3 blanks; 27 characters: 26 blanks.
                "   CPU: " + std::string(47, 'P') + " (128 physical cores)\n" +
                std::string(26, ' ') + "CPU: ABC (4 physical cores)\n" + kSeparator);
  // A container may report no package at all.
  EXPECT_EQ(log([&](LogPrinter& p) { p.printBanner({}); }),
            kSeparator + std::string(32, ' ') + "Brimwell Corvala\n" + std::string(32, ' ') +
                "version 2024.1.0\n" + kSeparator);

  // This machine's own banner: same frame, whatever processor lines cpuinfo gives.
  const std::string banner = log([](LogPrinter& p) { p.printBanner(machineCpuCores().packages); });
  std::istringstream lines(banner);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0] + "\n", kSeparator);
  EXPECT_EQ(rows[1], std::string(32, ' ') + "Brimwell Corvala");
  EXPECT_EQ(rows.back() + "\n", kSeparator);
  // Row 0 is the separator, rows 1 and 2 are the name and version, and every row between them and
  // the closing separator is a processor line.
  for (size_t i = 3; i + 1 < rows.size(); ++i) {
    const size_t blanks = rows[i].find("CPU: ");
    // The blanks before "CPU: " must equal half of what the rest of the row leaves of 80 columns,
    // rounded down; a 27-character rest gives 26.
    EXPECT_EQ(blanks, (80 - (rows[i].size() - blanks)) / 2) << rows[i];
  }
}

// Every message, with arguments that reach its coloured pieces.
struct NamedCall {
  // Each entry is named so a failing expectation can say which message broke.
  const char* name;
  // The lowest log level at which the message is written. Progress has 0, so it appears at every
  // level tried.
  uint32_t threshold;
  std::function<void(LogPrinter&)> call;
};

// The lambdas capture the arguments by reference, so the caller must keep them alive while the
// calls run. Everything holds them for the whole test.
std::vector<NamedCall> everyMessage(const model::Model& model, const SolveResult& result,
                                    const Solution& best, const Parameters& listed) {
  return {
      {"banner", 1, [](LogPrinter& p) { p.printBanner({{{"X", 2}}}); }},
      {"parse time", 2, [](LogPrinter& p) { p.printParseTime(1); }},
      {"parameters", 2, [&](LogPrinter& p) { p.printParameters(listed, 1); }},
      {"input", 1, [&](LogPrinter& p) { p.printInput(model); }},
      {"presolving", 2, [](LogPrinter& p) { p.printPresolving(1); }},
      {"infeasible in presolve", 1, [](LogPrinter& p) { p.printInfeasibleInPresolve(1); }},
      {"error exit", 2, [](LogPrinter& p) { p.printErrorExit(1); }},
      {"presolved", 2, [&](LogPrinter& p) { p.printPresolved(model); }},
      {"search start", 1, [](LogPrinter& p) { p.printSearchStart(2, "x", 1); }},
      {"solution", 1, [](LogPrinter& p) { p.printSolution(0, minimize(1), true, 1); }},
      {"unverified", 1, [](LogPrinter& p) { p.printUnverifiedSolution(0, minimize(1), 2, 1); }},
      {"after limit", 1, [](LogPrinter& p) { p.printExternalAfterLimit(minimize(1), 1); }},
      {"not improving", 1, [](LogPrinter& p) { p.printExternalNotImproving(minimize(1), 1); }},
      {"bound", 1, [](LogPrinter& p) { p.printBound(0, minimize(1), 1); }},
      {"proven level", 1, [](LogPrinter& p) { p.printProvenLevel(1, 1, 1); }},
      {"search end", 1, [&](LogPrinter& p) { p.printSearchEnd(0, &best, minimize(1), 1); }},
      {"search end infeasible", 1,
       [](LogPrinter& p) { p.printSearchEnd(0, nullptr, ObjectiveValue::none(), 1); }},
      {"time limit", 2, [](LogPrinter& p) { p.printTimeLimit(1); }},
      {"solution limit", 2, [](LogPrinter& p) { p.printSolutionLimit(1); }},
      {"progress", 0, [](LogPrinter& p) { p.printProgress(1, 2, 3, 4, 5, 1); }},
      {"summary", 1, [&](LogPrinter& p) { p.printSummary(result); }},
  };
}

struct Everything {
  // Owns everything that everyMessage's lambdas refer to, so one instance can serve every level
  // and colour mode in a loop.
  Everything() : model(CORVALA_TEST_DATA_DIR "/models/two_variables.json") {
    result.bestSolution = solutionWith(minimize(1));
    result.nbSolutions = 1;
    result.bound = minimize(1);
    result.proof = true;
    result.duration = 2;
    // A separate solution from the result's best; printSearchEnd receives it by address.
    best = solutionWith(minimize(1));
    listed.timeLimit = 5;  // so that the parameter listing has a line
  }
  ReadModel model;
  SolveResult result;
  SolutionPtr best;
  Parameters listed;
};

TEST(LogMessagesTest, LogLevelThresholds) {
  Everything fixture;
  // Levels 0 to 3 cover every threshold used in everyMessage, both below and at it.
  for (uint32_t level = 0; level <= 3; ++level) {
    Log log(level);
    for (const NamedCall& message :
         everyMessage(*fixture.model, fixture.result, *fixture.best, fixture.listed)) {
      // An empty output means the level suppressed the message.
      const bool written = !log(message.call).empty();
      EXPECT_EQ(written, level >= message.threshold) << message.name << " at level " << level;
    }
  }
}

// With colours on, every coloured piece is closed by one reset and no reset stands alone;
// with colours off (Never, or Auto without a colour terminal) there is no byte 27 at all.
TEST(LogMessagesTest, ColouringRule) {
  Everything fixture;
  const std::string reset = "\033[0m";
  for (ColorMode color : {ColorMode::Never, ColorMode::Auto, ColorMode::Always}) {
    Log log(3, color);
    // The listed parameters carry the same mode as the printer, and the parameter listing is among
    // the messages checked.
    fixture.listed.color = color;
    for (const NamedCall& message :
         everyMessage(*fixture.model, fixture.result, *fixture.best, fixture.listed)) {
      const std::string text = log(message.call);
      // Never, and Auto with the terminal marked as lacking colour, must produce no escape byte at
      // all.
      if (color != ColorMode::Always) {
        EXPECT_EQ(text.find('\033'), std::string::npos) << message.name;
        continue;
      }
      // With colours forced on, each message must colour at least one piece.
      EXPECT_NE(text.find('\033'), std::string::npos) << message.name;
      // True while a colour sequence awaits its reset. For "\033[92mX\033[0m", the first escape is
      // not a reset with `open` false, so it opens; the second is a reset with `open` true, so it
      // closes.
      bool open = false;
      for (size_t at = text.find('\033'); at != std::string::npos; at = text.find('\033', at + 1)) {
        // A reset is exactly the four bytes of `reset`. Any other escape is treated as an opening
        // sequence, so two openings in a row, or a reset with nothing open, fail.
        const bool isReset = text.compare(at, reset.size(), reset) == 0;
        EXPECT_EQ(isReset, open) << message.name << " at " << at << ": " << text;
        open = !isReset;
      }
      // The message must not end with a colour still open.
      EXPECT_FALSE(open) << message.name;
    }
  }
}

TEST(LogMessagesTest, ColoursOfThePieces) {
  Log log(2, ColorMode::Always);
  EXPECT_EQ(log([](LogPrinter& p) { p.printSolution(0, minimize(11), true, 5.3); }),
            "   00:05 \033[92mSolution 11 \033[0m[\033[92mVerified\033[0m] Worker 0\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printUnverifiedSolution(kExternal, minimize(11), 2, 0); }),
            "   00:00 \033[91mIgnoring user-supplied solution 11 because it is not verified: "
            "\033[0m\033[33mVerification limit\033[0m.\n");
  // The separator is coloured as one piece, and its newline is left outside the reset.
  EXPECT_EQ(log([](LogPrinter& p) { p.printSearchStart(1, "x", 0); }),
            "   00:00 \033[94mStarting search using \033[0m\033[96m1\033[0m \033[94mworker\033[0m "
            "(x).\n\033[36m" +
                std::string(80, '-') + "\033[0m\n");
  // Worker -1 drops the worker prefix. "infeasible" gets its own sequence between the two parts of
  // the surrounding text.
  EXPECT_EQ(log([](LogPrinter& p) { p.printSearchEnd(-1, nullptr, ObjectiveValue::none(), 0); }),
            "   00:00 \033[94mThe problem is \033[0m\033[91minfeasible\033[0m\033[94m.\033[0m\n");
  EXPECT_EQ(log([](LogPrinter& p) { p.printBound(1, maximize(7), 0); }),
            "   00:00 \033[95mUpper bound 7\033[0m Worker 1\n");
  // The field padding sits inside the colour, so the sequence opens before the blanks, not before
  // the digits. Only the number of the memory size is coloured.
  EXPECT_EQ(log([](LogPrinter& p) { p.printProgress(1, 0, 0, 0, 1536, 0); }),
            "   00:00 \033[96m          1\033[0mBr \033[96m          0\033[0mF \033[96m          "
            "0\033[0mLNS \033[96m          0\033[0mR \033[96m1.5\033[0mkB\n");

  SolveResult result;
  result.bestSolution = solutionWith(minimize(11));
  result.nbSolutions = 1;
  result.bound = minimize(11);
  const std::string summary = log([&](LogPrinter& p) { p.printSummary(result); });
  // Only the lines with colours of interest are searched for. The summary's separators and
  // remaining lines are covered by ColouringRule.
  EXPECT_NE(summary.find("   Objective value: \033[1;92m11\033[0m (\033[1;92moptimal\033[0m)\n"
                         "       Lower bound: \033[92m11\033[0m\n"
                         "         Solutions: \033[92m1\033[0m\n"
                         "         LNS steps: \033[96m0\033[0m (\033[96m0.00\033[0m per second)\n"),
            std::string::npos)
      << summary;
  // The default duration of 0 gives "00:00.00", which is coloured as one piece.
  EXPECT_NE(summary.find("    Total duration: \033[96m00:00.00\033[0m\n"), std::string::npos);
}

}  // namespace
}  // namespace morvane
