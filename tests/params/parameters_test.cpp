// The records: defaults exactly as catalogued, field packing, colour flags, which record a worker
// uses.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <unistd.h>

#include "params/parameters.h"
#include "tests/params/catalogue_rows.h"

namespace morvane {
namespace {

using testing::catalogueRows;
using testing::Kind;

// Name and default as the catalogue writes them (enumerations by number).
struct ExpectedDefault {
  const char* name;
  const char* value;
};

constexpr ExpectedDefault kDefaults[] = {
    {"Color", "1"},
    {"NbWorkers", "0"},
    {"SearchType", "0"},
    {"RandomSeed", "1"},
    {"LogLevel", "2"},
    {"WarningLevel", "2"},
    {"LogPeriod", "2.0"},
    {"VerifySolutions", "true"},
    {"TimeLimit", "inf"},
    {"SolutionLimit", "18446744073709551615"},
    {"WorkerFailLimit", "18446744073709551615"},
    {"WorkerBranchLimit", "18446744073709551615"},
    {"WorkerSolutionLimit", "18446744073709551615"},
    {"WorkerLNSStepLimit", "18446744073709551615"},
    {"WorkerRestartLimit", "18446744073709551615"},
    {"AbsoluteGapTolerance", "0.0"},
    {"RelativeGapTolerance", "0.0001"},
    {"NoOverlapPropagationLevel", "2"},
    {"CumulPropagationLevel", "1"},
    {"ReservoirPropagationLevel", "1"},
    {"StepFunctionSumPropagationLevel", "1"},
    {"UsePrecedenceEnergy", "0"},
    {"SearchTraceLevel", "0"},
    {"PropagationTraceLevel", "0"},
    {"InfoTraceLevel", "0"},
    {"FDSInitialRating", "0.5"},
    {"FDSReductionWeight", "1.0"},
    {"FDSRatingAverageLength", "25"},
    {"FDSFixedAlpha", "0.0"},
    {"FDSRatingAverageComparison", "0"},
    {"FDSReductionFactor", "0"},
    {"FDSReuseClosing", "false"},
    {"FDSUniformChoiceStep", "true"},
    {"FDSLengthStepRatio", "0.699999988079071"},
    {"FDSMaxInitialChoicesPerVariable", "90"},
    {"FDSAdditionalStepRatio", "7.0"},
    {"FDSPresenceStatusChoices", "true"},
    {"FDSMaxInitialIntVarChoiceStep", "10"},
    {"FDSEventTimeInfluence", "0.0"},
    {"FDSBothFailRewardFactor", "0.98"},
    {"FDSEpsilon", "0.1"},
    {"FDSStrongBranchingSize", "10"},
    {"FDSStrongBranchingDepth", "6"},
    {"FDSStrongBranchingCriterion", "1"},
    {"FDSInitialRestartLimit", "100"},
    {"FDSRestartStrategy", "0"},
    {"FDSRestartGrowthFactor", "1.15"},
    {"FDSMaxCounterAfterRestart", "255"},
    {"FDSMaxCounterAfterSolution", "255"},
    {"FDSResetRestartsAfterSolution", "true"},
    {"FDSUseNogoods", "true"},
    {"FDSBranchOnObjective", "false"},
    {"FDSLBStrategy", "0"},
    {"FDSLBResetRatings", "false"},
    {"LNSFirstFailLimit", "100"},
    {"LNSFailLimitGrowthFactor", "2.0"},
    {"LNSFailLimitCoefficient", "60.0"},
    {"LNSIterationsAfterFirstSolution", "1"},
    {"LNSAggressiveDominance", "true"},
    {"LNSViolateHeuristicsProbability", "0.0"},
    {"LNSSameSolutionPeriod", "5"},
    {"LNSTier1Size", "1"},
    {"LNSTier2Size", "7"},
    {"LNSTier3Size", "10"},
    {"LNSTier2Effort", "0.1"},
    {"LNSTier3Effort", "0.05"},
    {"LNSProbabilityAcceptSameObjective", "1.0"},
    {"LNSStepFailLimitFactor", "1.0"},
    {"LNSApplyCutProbability", "0.333333333333333"},
    {"LNSDiscretePOSAlgorithm", "0"},
    {"LNSReservoirPOSAlgorithm", "0"},
    {"LNSSmallStructureLimit", "4"},
    {"LNSStructureAlternativeLimit", "0"},
    {"LNSHeuristicsEpsilon", "0.2"},
    {"LNSHeuristicsAlpha", "0.1"},
    {"LNSHeuristicsInitialQ", "1.0"},
    {"LNSPortionEpsilon", "0.2"},
    {"LNSPortionAlpha", "0.1"},
    {"LNSPortionInitialQ", "1.0"},
    {"LNSPortionHandicapLimit", "0.2"},
    {"LNSPortionHandicapValue", "10"},
    {"LNSPortionHandicapInitialQ", "0.0"},
    {"LNSDivingLimit", "20"},
    {"LNSDivingFailLimitRatio", "1.0"},
    {"SimpleLBWorker", "0"},
    {"SimpleLBMaxIterations", "2147483647"},
    {"SimpleLBShavingRounds", "0"},
    {"DebugTraceLevel", "1"},
    {"PropagationDetailTraceLevel", "0"},
    {"SetTimesTraceLevel", "0"},
    {"CommunicationTraceLevel", "0"},
    {"PresolveTraceLevel", "0"},
    {"ConversionTraceLevel", "0"},
    {"ExpressionBuilderTraceLevel", "0"},
    {"MemorizationTraceLevel", "0"},
    {"SearchDetailTraceLevel", "0"},
    {"FDSTraceLevel", "0"},
    {"ShavingTraceLevel", "0"},
    {"FDSRatingsTraceLevel", "0"},
    {"LNSTraceLevel", "0"},
    {"SetTimesAggressiveDominance", "false"},
    {"SetTimesExtendsCoef", "0.8"},
    {"DiscreteLowCapacityLimit", "64"},
    {"LNSTrainingObjectiveLimit", "-inf"},
    {"LNSWeakerPOS", "false"},
    {"LNSDontRelinkPOS", "false"},
    {"DefaultCallbackBlockSize", "128"},
};

TEST(ParametersTest, DefaultsMatchTheCatalogueExactly) {
  const Parameters p;
  const auto& rows = catalogueRows();
  ASSERT_EQ(rows.size(), std::size(kDefaults));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_EQ(rows[i].name, kDefaults[i].name) << "catalogue order";
    const std::string actual = rows[i].templateValue(p);
    std::string expected = kDefaults[i].value;
    if (rows[i].kind == Kind::Double) {
      // Compared bit for bit: the listing tests defaults by equality.
      EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(actual.c_str(), nullptr)),
                std::bit_cast<uint64_t>(std::strtod(expected.c_str(), nullptr)));
    } else {
      if (rows[i].kind == Kind::Bool) expected = expected == "true" ? "1" : "0";
      EXPECT_EQ(actual, expected);
    }
  }
}

TEST(ParametersTest, TrickyDefaultsHaveTheirExactBits) {
  const Parameters p;
  EXPECT_EQ(std::bit_cast<uint64_t>(p.workerTemplate.lnsApplyCutProbability), 0x3fd555555555554full);
  EXPECT_EQ(std::bit_cast<uint64_t>(p.workerTemplate.fdsLengthStepRatio), 0x3fe6666660000000ull);
  EXPECT_TRUE(std::isinf(p.timeLimit) && p.timeLimit > 0);
  EXPECT_TRUE(std::isinf(p.workerTemplate.lnsTrainingObjectiveLimit) &&
              p.workerTemplate.lnsTrainingObjectiveLimit < 0);
  EXPECT_TRUE(p.workerOverrides.empty());
  // Without overrides every worker, whatever its index, uses the template.
  EXPECT_EQ(&p.forWorker(0), &p.workerTemplate);
  EXPECT_EQ(&p.forWorker(4000000000u), &p.workerTemplate);
}

TEST(ParametersTest, WorkerUsesItsOverrideOnlyBelowTheOverrideCount) {
  Parameters p;
  p.workerOverrides.assign(3, p.workerTemplate);
  EXPECT_EQ(&p.forWorker(2), &p.workerOverrides[2]);
  EXPECT_EQ(&p.forWorker(3), &p.workerTemplate);
}

TEST(ParametersTest, FlagsArePackedLowestBitFirstInTwoBytes) {
  // Built over zeroed storage so that the unused bits of the flag bytes read as zero.
  alignas(WorkerParameters) unsigned char storage[sizeof(WorkerParameters)];
  std::memset(storage, 0, sizeof storage);
  auto* w = new (storage) WorkerParameters;
  const std::size_t flags = offsetof(WorkerParameters, fdsMaxCounterAfterRestart) + 1;
  // Defaults: ResetRestartsAfterSolution, UseNogoods, UniformChoiceStep, LNSAggressiveDominance
  // in the first byte; PresenceStatusChoices in the second.
  EXPECT_EQ(storage[flags], 0x63);
  EXPECT_EQ(storage[flags + 1], 0x01);
  w->lnsDontRelinkPOS = true;
  w->setTimesAggressiveDominance = true;
  EXPECT_EQ(storage[flags], 0xE3);
  EXPECT_EQ(storage[flags + 1], 0x05);
  EXPECT_EQ(offsetof(WorkerParameters, useColor), flags + 2);
  w->~WorkerParameters();
}

TEST(ParametersTest, ColorSetsUseColorInTemplateAndEveryOverride) {
  Parameters p;
  p.terminalSupportsColor = false;
  p.workerOverrides.assign(2, p.workerTemplate);
  p.setColor(2);
  EXPECT_TRUE(p.workerTemplate.useColor);
  EXPECT_TRUE(p.workerOverrides[0].useColor && p.workerOverrides[1].useColor);
  p.setColor(1);
  EXPECT_FALSE(p.workerTemplate.useColor || p.workerOverrides[1].useColor);
  p.terminalSupportsColor = true;
  p.setColor(1);
  EXPECT_TRUE(p.workerTemplate.useColor && p.workerOverrides[1].useColor);
  p.setColor(0);
  EXPECT_FALSE(p.workerTemplate.useColor || p.workerOverrides[0].useColor);
  p.setColor(2);
  try {
    p.setColor(3);
    FAIL() << "Color 3 accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Value 3 for parameter Color is out of required range 0..2.");
  }
  EXPECT_EQ(p.color, ColorMode::Always);
  EXPECT_TRUE(p.workerTemplate.useColor && p.workerOverrides[0].useColor);
}

TEST(ParametersTest, OnlyStandardStreamsCanSupportColor) {
  std::ostringstream text;
  EXPECT_FALSE(supportsColor(text));
  // The test's standard output is no terminal when run under ctest.
  if (!isatty(1)) {
    EXPECT_FALSE(supportsColor(std::cout));
  }
  const Parameters p;
  EXPECT_EQ(p.terminalSupportsColor, supportsColor(std::cout));
  EXPECT_EQ(p.workerTemplate.useColor, p.terminalSupportsColor);
}

}  // namespace
}  // namespace morvane
