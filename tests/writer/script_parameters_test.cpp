/*
 * Checks the script text that parameters turn into. Most tests go through block, which drives a
 * ModelPrinter in Script mode and returns what writeParameters wrote. Two tests call
 * scriptParameterName and writeParameterAssignment directly. The expected strings show the shape
 * of the block: a `let parameters = {}` line, then one assignment for each value that differs from
 * its default. When worker overrides disagree, a `workers` array follows with one object per
 * override.
 */
#include "model/writer/script_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "model/writer/model_printer.h"
#include "params/parameters.h"

namespace morvane::model {
namespace {

// Only the parameters block is printed, with indent put before every line, so each test compares
// exactly what writeParameters wrote.
std::string block(const Parameters& parameters, const char* indent = "") {
  std::ostringstream out;
  ModelPrinter printer(out, PrintMode::Script);
  printer.writeParameters(parameters, indent);
  return out.str();
}

// By these cases a leading LNS or FDS is lowered as a whole and otherwise only the first letter is
// lowered; capitals later in the name stay, and a bare "LN" or "FD" is not taken as such a prefix.
TEST(ScriptParametersTest, ScriptNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"LNSTier1Size", "lnsTier1Size"},
      {"FDSLBStrategy", "fdsLBStrategy"},
      {"NbWorkers", "nbWorkers"},
      {"SimpleLBWorker", "simpleLBWorker"},
      {"Color", "color"},
      {"WorkerLNSStepLimit", "workerLNSStepLimit"},
      {"LNS", "lns"},
      {"LN", "lN"},
      {"FD", "fD"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(scriptParameterName(name), expected);
}

// The bare name is written without the "parameters." prefix. A uint8_t comes out as the number 10
// rather than a character, and a bool as 0. The full 64-bit maximum is written in digits, an enum
// as its quoted name, and infinities as inf and -inf.
TEST(ScriptParametersTest, AssignmentFormatsByType) {
  std::ostringstream out;
  writeParameterAssignment(out, "FDSMaxCounterAfterRestart", uint8_t{10});
  writeParameterAssignment(out, "VerifySolutions", false);
  writeParameterAssignment(out, "SolutionLimit", uint64_t{18446744073709551615ull});
  writeParameterAssignment(out, "SimpleLBWorker", int32_t{-1});
  writeParameterAssignment(out, "FDSRestartStrategy", FDSRestartStrategy::Luby);
  writeParameterAssignment(out, "LogPeriod", std::numeric_limits<double>::infinity());
  writeParameterAssignment(out, "LNSTrainingObjectiveLimit",
                           -std::numeric_limits<double>::infinity());
  EXPECT_EQ(out.str(),
            "fdsMaxCounterAfterRestart = 10;\n"
            "verifySolutions = 0;\n"
            "solutionLimit = 18446744073709551615;\n"
            "simpleLBWorker = -1;\n"
            "fdsRestartStrategy = \"Luby\";\n"
            "logPeriod = inf;\n"
            "lnsTrainingObjectiveLimit = -inf;\n");
}

// With nothing changed from the default, the block is the single opening line, and the indent is
// put before it as well.
TEST(ScriptParametersTest, DefaultsWriteOnlyTheObject) {
  EXPECT_EQ(block(Parameters()), "let parameters = {}\n");
  EXPECT_EQ(block(Parameters(), "  "), "  let parameters = {}\n");
  // Overrides equal to the template add nothing either.
  Parameters p;
  p.workerOverrides.assign(3, p.workerTemplate);
  EXPECT_EQ(block(p), "let parameters = {}\n");
}

// One row of the table below: change alters a default Parameters, and lines is what the block must
// hold after its opening line.
struct ChangeCase {
  const char* label;
  void (*change)(Parameters&);
  const char* lines;  // after "let parameters = {}\n"
};

TEST(ScriptParametersTest, ComparisonsWithTheDefaults) {
  const ChangeCase cases[] = {
      {"FDSLengthStepRatio default is the widened float",
       [](Parameters& p) { p.workerTemplate.fdsLengthStepRatio = static_cast<double>(0.7f); }, ""},
      {"FDSLengthStepRatio 0.7 differs from it",
       [](Parameters& p) { p.workerTemplate.fdsLengthStepRatio = 0.7; },
       "parameters.fdsLengthStepRatio = 0.7;\n"},
      {"LNSApplyCutProbability one third differs from its default",
       [](Parameters& p) { p.workerTemplate.lnsApplyCutProbability = 1.0 / 3.0; },
       "parameters.lnsApplyCutProbability = 0.333333;\n"},
      {"TimeLimit NaN is written",
       [](Parameters& p) { p.timeLimit = std::numeric_limits<double>::quiet_NaN(); },
       "parameters.timeLimit = nan;\n"},
      {"LNSTrainingObjectiveLimit at the lowest finite double is written",
       [](Parameters& p) {
         p.workerTemplate.lnsTrainingObjectiveLimit = std::numeric_limits<double>::lowest();
       },
       "parameters.lnsTrainingObjectiveLimit = -1.79769e+308;\n"},
      {"true-by-default flags are written when false",
       [](Parameters& p) {
         p.workerTemplate.fdsUniformChoiceStep = false;
         p.workerTemplate.lnsAggressiveDominance = false;
       },
       "parameters.fdsUniformChoiceStep = 0;\nparameters.lnsAggressiveDominance = 0;\n"},
      {"unsigned 64-bit limits below the maximum",
       [](Parameters& p) { p.workerTemplate.workerRestartLimit = 5; },
       "parameters.workerRestartLimit = 5;\n"},
      {"SimpleLBMaxIterations one below its default",
       [](Parameters& p) { p.workerTemplate.simpleLBMaxIterations = 2147483646; },
       "parameters.simpleLBMaxIterations = 2147483646;\n"},
      {"FDSMaxCounterAfterSolution as a number",
       [](Parameters& p) { p.workerTemplate.fdsMaxCounterAfterSolution = 65; },
       "parameters.fdsMaxCounterAfterSolution = 65;\n"},
      {"every trace level is left out",
       [](Parameters& p) {
         p.presolveTraceLevel = 4;
         p.workerTemplate.lnsTraceLevel = 4;
         p.workerTemplate.debugTraceLevel = 0;
       },
       ""},
  };
  // Each case starts from fresh defaults, so only its own change can show up, and the label names
  // the failing case.
  for (const ChangeCase& c : cases) {
    Parameters p;
    c.change(p);
    EXPECT_EQ(block(p), std::string("let parameters = {}\n") + c.lines) << c.label;
  }
}

// The order of lines is the printer's own, not the order of the assignments above: searchType,
// held in the worker template, comes before the global timeLimit.
TEST(ScriptParametersTest, SearchTypeComesBeforeTimeLimit) {
  Parameters p;
  p.timeLimit = 60;
  p.workerTemplate.searchType = SearchType::FDS;
  EXPECT_EQ(block(p),
            "let parameters = {}\n"
            "parameters.searchType = \"FDS\";\n"
            "parameters.timeLimit = 60;\n");
}

// Once any override differs from the template in a field, that field is written for every
// override, override 0 included with the template's 10, and no template-level line is written for
// it.
TEST(ScriptParametersTest, DisagreementWritesEveryOverrideWhateverItsValue) {
  Parameters p;
  p.workerOverrides.assign(3, p.workerTemplate);
  // Both overrides that differ agree with each other, not with the template.
  p.workerOverrides[1].lnsTier3Size = 4;
  p.workerOverrides[2].lnsTier3Size = 4;
  EXPECT_EQ(block(p),
            "let parameters = {}\n"
            "parameters.workers = [];\n"
            "parameters.workers[0] = {};\n"
            "parameters.workers[0].lnsTier3Size = 10;\n"
            "parameters.workers[1] = {};\n"
            "parameters.workers[1].lnsTier3Size = 4;\n"
            "parameters.workers[2] = {};\n"
            "parameters.workers[2].lnsTier3Size = 4;\n");
}

TEST(ScriptParametersTest, ManyOverridesAreWrittenInLinearTime) {
  // Was quadratic: every override's lines asked all overrides whether the workers agree, and a
  // document's "workers" or the command line can make 65536 of them (found by fuzzing).
  Parameters p;
  p.workerOverrides.assign(65536, p.workerTemplate);
  p.workerOverrides.back().randomSeed = 3;
  const std::string text = block(p);
  // Two lines open the block (the object and the workers array), then each override adds its
  // object line and one randomSeed line: 2 + 2 * 65536 = 131074.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 2 * 65536);
  // Every override but the last writes the template's seed 1.
  EXPECT_TRUE(text.ends_with("parameters.workers[65534].randomSeed = 1;\n"
                             "parameters.workers[65535] = {};\n"
                             "parameters.workers[65535].randomSeed = 3;\n"));
}

// Without overrides, a NaN field is written once at template level. With a single override copied
// from the template, NaN still fails to compare equal, so the override counts as differing and
// gets its own line.
TEST(ScriptParametersTest, NaNNeverAgreesAcrossWorkers) {
  Parameters p;
  p.workerTemplate.fdsEpsilon = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(block(p), "let parameters = {}\nparameters.fdsEpsilon = nan;\n");
  p.workerOverrides.assign(1, p.workerTemplate);
  EXPECT_EQ(block(p),
            "let parameters = {}\n"
            "parameters.workers = [];\n"
            "parameters.workers[0] = {};\n"
            "parameters.workers[0].fdsEpsilon = nan;\n");
}

// absoluteGapTolerance is written only as a template-level line even when overrides exist. Once
// every worker holds NaN for it, writeParameters throws.
TEST(ScriptParametersTest, GapToleranceGetsNoWorkerLineAndNaNWithOverridesThrows) {
  Parameters p;
  p.workerTemplate.absoluteGapTolerance = 2;
  p.workerOverrides.assign(1, p.workerTemplate);
  EXPECT_EQ(block(p), "let parameters = {}\nparameters.absoluteGapTolerance = 2;\n");
  p.storeInAllWorkers([](WorkerParameters& w) { w.absoluteGapTolerance = std::nan(""); });
  std::ostringstream out;
  ModelPrinter printer(out, PrintMode::Script);
  EXPECT_THROW(printer.writeParameters(p, ""), std::runtime_error);
  // The opening line is already out when the throw comes, so the stream keeps a partial block.
  EXPECT_EQ(out.str(), "let parameters = {}\n");
}

// Calling writeParameters twice on one printer gives the same block twice: the second call
// declares the object and the workers array again.
TEST(ScriptParametersTest, WorkerObjectsAreDeclaredOncePerPrinterCall) {
  Parameters p;
  p.workerOverrides.assign(2, p.workerTemplate);
  p.workerOverrides[1].randomSeed = 3;
  p.workerOverrides[1].lnsDivingLimit = 4;
  std::ostringstream out;
  ModelPrinter printer(out, PrintMode::Script);
  printer.writeParameters(p, "\t");
  printer.writeParameters(p, "\t");
  const std::string once =
      "\tlet parameters = {}\n"
      "\tparameters.workers = [];\n"
      "\tparameters.workers[0] = {};\n"
      "\tparameters.workers[0].randomSeed = 1;\n"
      "\tparameters.workers[0].lnsDivingLimit = 20;\n"
      "\tparameters.workers[1] = {};\n"
      "\tparameters.workers[1].randomSeed = 3;\n"
      "\tparameters.workers[1].lnsDivingLimit = 4;\n";
  EXPECT_EQ(out.str(), once + once);
}

}  // namespace
}  // namespace morvane::model
