// The "Parameters:" section of the text log: which parameters are listed, per-worker lines, the
// value formats and the colours.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "master/log_printer.h"
#include "params/parameters.h"
#include "recording_reporter.h"

namespace morvane {
namespace {

using testing::RecordingReporter;

// Parameters as the command line leaves them, colours off unless Color says Always.
Parameters fromArguments(std::vector<std::string> arguments) {
  Parameters parameters;
  parameters.terminalSupportsColor = false;
  parameters.updateUseColor();
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  parameters.parseCommandLineStrict(static_cast<int>(argv.size()), argv.data());
  return parameters;
}

// The section, or "" when nothing was logged; fails when logged more than once.
std::string listing(const Parameters& parameters, unsigned nbWorkers) {
  RecordingReporter reporter;
  LogPrinter printer(&reporter, parameters);
  printer.printParameters(parameters, nbWorkers);
  EXPECT_LE(reporter.logs.size(), 1u);
  return reporter.logs.empty() ? "" : reporter.logs[0];
}

TEST(LogPrinterTest, TwoWorkersWithCommandLineOptions) {
  Parameters parameters = fromArguments(
      {"--timeLimit", "60", "--searchType", "FDS", "--worker1.noOverlapPropagationLevel", "3"});
  EXPECT_EQ(listing(parameters, 2),
            "Parameters:\n"
            "   SearchType = FDS (1)\n"
            "   TimeLimit = 60 seconds\n"
            "   Worker 0 NoOverlapPropagationLevel = 2\n"
            "   Worker 1 NoOverlapPropagationLevel = 3\n");
}

TEST(LogPrinterTest, ColoursWrapNameValueAndWorkerLabel) {
  Parameters parameters =
      fromArguments({"--color", "Always", "--timeLimit", "60", "--worker1.fdsEpsilon", "0.5"});
  EXPECT_EQ(listing(parameters, 2),
            "Parameters:\n"
            "   \033[34mColor\033[0m = \033[96mAlways\033[0m (2)\n"
            "   \033[34mTimeLimit\033[0m = \033[96m60\033[0m seconds\n"
            "   \033[95mWorker 0\033[0m \033[34mFDSEpsilon\033[0m = \033[96m0.1\033[0m\n"
            "   \033[95mWorker 1\033[0m \033[34mFDSEpsilon\033[0m = \033[96m0.5\033[0m\n");

  Parameters never = fromArguments({"--color", "Never"});
  never.terminalSupportsColor = true;
  EXPECT_EQ(listing(never, 1), "Parameters:\n   Color = Never (0)\n");

  // Auto follows the terminal.
  Parameters automatic = fromArguments({"--verifySolutions", "false"});
  automatic.terminalSupportsColor = true;
  EXPECT_EQ(listing(automatic, 1),
            "Parameters:\n   \033[34mVerifySolutions\033[0m = \033[96m0\033[0m\n");
}

TEST(LogPrinterTest, NothingAtLowLogLevelsOrAtDefaults) {
  EXPECT_EQ(listing(fromArguments({}), 4), "");
  EXPECT_EQ(listing(fromArguments({"--logLevel", "1", "--timeLimit", "5"}), 4), "");
  EXPECT_EQ(listing(fromArguments({"--logLevel", "0", "--worker2.randomSeed", "5"}), 4), "");
  // Overrides equal to the template give no per-worker line.
  EXPECT_EQ(listing(fromArguments({"--worker3.randomSeed", "1"}), 4), "");
  // Trace levels are never listed.
  EXPECT_EQ(listing(fromArguments({"--infoTraceLevel", "3", "--presolveTraceLevel", "2",
                                   "--searchTraceLevel", "4", "--worker1.lnsTraceLevel", "5"}),
                    2),
            "");
}

TEST(LogPrinterTest, ValueFormats) {
  struct Case {
    std::vector<std::string> arguments;
    const char* lines;
  } cases[] = {
      {{"--logPeriod", "1"}, "   LogPeriod = 1 second\n"},
      {{"--timeLimit", "0.5"}, "   TimeLimit = 0.5 seconds\n"},
      {{"--logLevel", "3"}, "   LogLevel = 3\n"},
      {{"--fdsBranchOnObjective", "true"}, "   FDSBranchOnObjective = 1\n"},
      {{"--relativeGapTolerance", "0.00001"}, "   RelativeGapTolerance = 1e-05\n"},
      {{"--absoluteGapTolerance", "1234567"}, "   AbsoluteGapTolerance = 1.23457e+06\n"},
      {{"--lnsApplyCutProbability", "0.3333333333333333"},
       "   LNSApplyCutProbability = 0.333333\n"},
      {{"--lnsApplyCutProbability", "0.333333333333333"}, ""},
      {{"--fdsMaxCounterAfterRestart", "3"}, "   FDSMaxCounterAfterRestart = 3\n"},
      {{"--fdsMaxCounterAfterRestart", "255"}, ""},
      {{"--simpleLBWorker", "-1"}, "   SimpleLBWorker = -1\n"},
      {{"--solutionLimit", "7"}, "   SolutionLimit = 7\n"},
      {{"--lnsTrainingObjectiveLimit", "-1"}, "   LNSTrainingObjectiveLimit = -1\n"},
      {{"--fdsLBStrategy", "split"}, "   FDSLBStrategy = Split (2)\n"},
      {{"--fdsLengthStepRatio", "0.7"}, "   FDSLengthStepRatio = 0.7\n"},
  };
  for (const Case& c : cases) {
    const std::string expected = *c.lines == '\0' ? "" : std::string("Parameters:\n") + c.lines;
    EXPECT_EQ(listing(fromArguments(c.arguments), 1), expected) << c.arguments[0];
  }
}

TEST(LogPrinterTest, PerWorkerLines) {
  // Four workers, overrides for workers 0 and 1 only, worker 1 differing: workers 2 and 3 show
  // the template's value; the template's non-default value gets no global line.
  Parameters parameters = fromArguments(
      {"--randomSeed", "4", "--worker0.searchType", "LNS", "--worker1.randomSeed", "8"});
  EXPECT_EQ(listing(parameters, 4),
            "Parameters:\n"
            "   Worker 0 RandomSeed = 4\n"
            "   Worker 1 RandomSeed = 8\n"
            "   Worker 2 RandomSeed = 4\n"
            "   Worker 3 RandomSeed = 4\n");

  // One worker, an override for worker 3 only: a single line, for worker 0.
  EXPECT_EQ(listing(fromArguments({"--worker3.fdsEpsilon", "0.2"}), 1),
            "Parameters:\n   Worker 0 FDSEpsilon = 0.1\n");
  // Without workers there are no per-worker lines at all.
  EXPECT_EQ(listing(fromArguments({"--worker3.fdsEpsilon", "0.2"}), 0), "");

  // A worker's lines follow catalogue order; worker 0's all come first.
  EXPECT_EQ(listing(fromArguments({"--worker1.lnsWeakerPOS", "1", "--worker1.searchType", "FDS"}),
                    2),
            "Parameters:\n"
            "   Worker 0 SearchType = LNS (0)\n"
            "   Worker 0 LNSWeakerPOS = 0\n"
            "   Worker 1 SearchType = FDS (1)\n"
            "   Worker 1 LNSWeakerPOS = 1\n");
}

TEST(LogPrinterTest, ListingOfTheLargestWorkerCountIsLinear) {
  // Was quadratic: each worker's lines asked every override whether the workers agree, so the
  // largest worker number the command line takes kept the listing busy for hours (found by
  // fuzzing the command line).
  Parameters parameters = fromArguments({"--worker65535.randomSeed", "8"});
  const std::string text = listing(parameters, 65536);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 65536);
  EXPECT_NE(text.find("   Worker 65534 RandomSeed = 1\n   Worker 65535 RandomSeed = 8\n"),
            std::string::npos);
}

TEST(LogPrinterTest, NaNValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Parameters parameters = fromArguments({"--worker1.randomSeed", "1"});
  parameters.workerOverrides[1].fdsReductionWeight = -nan;
  EXPECT_EQ(listing(parameters, 2),
            "Parameters:\n"
            "   Worker 0 FDSReductionWeight = 1\n"
            "   Worker 1 FDSReductionWeight = nan\n");

  Parameters gap = fromArguments({});
  gap.workerTemplate.absoluteGapTolerance = nan;
  EXPECT_EQ(listing(gap, 1), "Parameters:\n   AbsoluteGapTolerance = nan\n");

  // With an override, a NaN gap tolerance makes its getter refuse: nothing is logged.
  Parameters inconsistent = fromArguments({"--worker0.randomSeed", "1"});
  inconsistent.storeInAllWorkers([&](WorkerParameters& w) { w.relativeGapTolerance = nan; });
  RecordingReporter reporter;
  LogPrinter printer(&reporter, inconsistent);
  try {
    printer.printParameters(inconsistent, 1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Parameter RelativeGapTolerance has different values for different workers.");
  }
  EXPECT_TRUE(reporter.logs.empty());
}

}  // namespace
}  // namespace morvane
