// The records: the documented defaults, flags that keep their own values, colour flags, which
// record a worker uses.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "params/parameters.h"
#include "tests/params/catalogue_rows.h"

namespace morvane {
namespace {

using testing::snapshot;

TEST(ParametersTest, DocumentedDefaultsAreWhatAFreshRecordHolds) {
  // Every parameter given its documented default on the command line, in the spelling a user
  // writes: a fresh record already holds that value, so the option changes nothing. (TimeLimit's
  // infinite default has no text form the option accepts; the next test checks it.)
  struct Default {
    // Option name without the leading "--".
    const char* option;
    // Value text as a user would type it.
    const char* value;
  };
  // This list holds one entry for each option whose default has a text form. Each value must parse
  // back to exactly the stored default.
  const Default defaults[] = {
      {"color", "Auto"},
      {"nbWorkers", "0"},
      {"searchType", "LNS"},
      {"randomSeed", "1"},
      {"logLevel", "2"},
      {"warningLevel", "2"},
      {"logPeriod", "2.0"},
      {"verifySolutions", "true"},
      {"solutionLimit", "18446744073709551615"},
      {"workerFailLimit", "18446744073709551615"},
      {"workerBranchLimit", "18446744073709551615"},
      {"workerSolutionLimit", "18446744073709551615"},
      {"workerLNSStepLimit", "18446744073709551615"},
      {"workerRestartLimit", "18446744073709551615"},
      {"absoluteGapTolerance", "0.0"},
      {"relativeGapTolerance", "0.0001"},
      {"noOverlapPropagationLevel", "2"},
      {"cumulPropagationLevel", "1"},
      {"reservoirPropagationLevel", "1"},
      {"stepFunctionSumPropagationLevel", "1"},
      {"usePrecedenceEnergy", "0"},
      {"searchTraceLevel", "0"},
      {"propagationTraceLevel", "0"},
      {"infoTraceLevel", "0"},
      {"fdsInitialRating", "0.5"},
      {"fdsReductionWeight", "1.0"},
      {"fdsRatingAverageLength", "25"},
      {"fdsFixedAlpha", "0.0"},
      {"fdsRatingAverageComparison", "Off"},
      {"fdsReductionFactor", "Normal"},
      {"fdsReuseClosing", "false"},
      {"fdsUniformChoiceStep", "true"},
      {"fdsLengthStepRatio", "0.699999988079071"},
      {"fdsMaxInitialChoicesPerVariable", "90"},
      {"fdsAdditionalStepRatio", "7.0"},
      {"fdsPresenceStatusChoices", "true"},
      {"fdsMaxInitialIntVarChoiceStep", "10"},
      {"fdsEventTimeInfluence", "0.0"},
      {"fdsBothFailRewardFactor", "0.98"},
      {"fdsEpsilon", "0.1"},
      {"fdsStrongBranchingSize", "10"},
      {"fdsStrongBranchingDepth", "6"},
      {"fdsStrongBranchingCriterion", "Left"},
      {"fdsInitialRestartLimit", "100"},
      {"fdsRestartStrategy", "Geometric"},
      {"fdsRestartGrowthFactor", "1.15"},
      {"fdsMaxCounterAfterRestart", "255"},
      {"fdsMaxCounterAfterSolution", "255"},
      {"fdsResetRestartsAfterSolution", "true"},
      {"fdsUseNogoods", "true"},
      {"fdsBranchOnObjective", "false"},
      {"fdsLBStrategy", "Minimum"},
      {"fdsLBResetRatings", "false"},
      {"lnsFirstFailLimit", "100"},
      {"lnsFailLimitGrowthFactor", "2.0"},
      {"lnsFailLimitCoefficient", "60.0"},
      {"lnsIterationsAfterFirstSolution", "1"},
      {"lnsAggressiveDominance", "true"},
      {"lnsViolateHeuristicsProbability", "0.0"},
      {"lnsSameSolutionPeriod", "5"},
      {"lnsTier1Size", "1"},
      {"lnsTier2Size", "7"},
      {"lnsTier3Size", "10"},
      {"lnsTier2Effort", "0.1"},
      {"lnsTier3Effort", "0.05"},
      {"lnsProbabilityAcceptSameObjective", "1.0"},
      {"lnsStepFailLimitFactor", "1.0"},
      {"lnsApplyCutProbability", "0.333333333333333"},
      {"lnsDiscretePOSAlgorithm", "0"},
      {"lnsReservoirPOSAlgorithm", "0"},
      {"lnsSmallStructureLimit", "4"},
      {"lnsStructureAlternativeLimit", "0"},
      {"lnsHeuristicsEpsilon", "0.2"},
      {"lnsHeuristicsAlpha", "0.1"},
      {"lnsHeuristicsInitialQ", "1.0"},
      {"lnsPortionEpsilon", "0.2"},
      {"lnsPortionAlpha", "0.1"},
      {"lnsPortionInitialQ", "1.0"},
      {"lnsPortionHandicapLimit", "0.2"},
      {"lnsPortionHandicapValue", "10"},
      {"lnsPortionHandicapInitialQ", "0.0"},
      {"lnsDivingLimit", "20"},
      {"lnsDivingFailLimitRatio", "1.0"},
      {"simpleLBWorker", "0"},
      {"simpleLBMaxIterations", "2147483647"},
      {"simpleLBShavingRounds", "0"},
      {"debugTraceLevel", "1"},
      {"propagationDetailTraceLevel", "0"},
      {"setTimesTraceLevel", "0"},
      {"communicationTraceLevel", "0"},
      {"presolveTraceLevel", "0"},
      {"conversionTraceLevel", "0"},
      {"expressionBuilderTraceLevel", "0"},
      {"memorizationTraceLevel", "0"},
      {"searchDetailTraceLevel", "0"},
      {"fdsTraceLevel", "0"},
      {"shavingTraceLevel", "0"},
      {"fdsRatingsTraceLevel", "0"},
      {"lnsTraceLevel", "0"},
      {"setTimesAggressiveDominance", "false"},
      {"setTimesExtendsCoef", "0.8"},
      {"discreteLowCapacityLimit", "64"},
      {"lnsTrainingObjectiveLimit", "-inf"},
      {"lnsWeakerPOS", "false"},
      {"lnsDontRelinkPOS", "false"},
      {"defaultCallbackBlockSize", "128"},
  };
  // The snapshot covers every parameter, so any option that changes any field, not only its own,
  // makes the comparison fail.
  const Parameters fresh;
  const auto expected = snapshot(fresh);
  for (const Default& d : defaults) {
    SCOPED_TRACE(d.option);
    std::string option = std::string("--") + d.option;
    std::string value = d.value;
    // There is no program name in argv: the option and its value are the two arguments.
    char* argv[] = {option.data(), value.data()};
    Parameters p;
    // ASSERT stops the test on the first refused default, because the snapshot comparison would
    // mean nothing after a throw.
    ASSERT_NO_THROW(p.parseCommandLineStrict(2, argv));
    EXPECT_EQ(snapshot(p), expected);
  }
}

TEST(ParametersTest, TrickyDefaultsHaveTheirExactBits) {
  const Parameters p;
  // bit_cast compares the stored representation exactly, so a default that is off by one unit in
  // the last place fails where a rounded printout would not.
  EXPECT_EQ(std::bit_cast<uint64_t>(p.workerTemplate.lnsApplyCutProbability), 0x3fd555555555554full);
  EXPECT_EQ(std::bit_cast<uint64_t>(p.workerTemplate.fdsLengthStepRatio), 0x3fe6666660000000ull);
  // Both infinite defaults have the sign checked as well, not just isinf.
  EXPECT_TRUE(std::isinf(p.timeLimit) && p.timeLimit > 0);
  EXPECT_TRUE(std::isinf(p.workerTemplate.lnsTrainingObjectiveLimit) &&
              p.workerTemplate.lnsTrainingObjectiveLimit < 0);
  EXPECT_TRUE(p.workerOverrides.empty());
  // Without overrides every worker, whatever its index, uses the template.
  EXPECT_EQ(&p.forWorker(0), &p.workerTemplate);
  EXPECT_EQ(&p.forWorker(4000000000u), &p.workerTemplate);
}

// Three overrides: indices 0 to 2 get their own record, and index 3 and above fall back to the
// template.
TEST(ParametersTest, WorkerUsesItsOverrideOnlyBelowTheOverrideCount) {
  Parameters p;
  p.workerOverrides.assign(3, p.workerTemplate);
  EXPECT_EQ(&p.forWorker(2), &p.workerOverrides[2]);
  EXPECT_EQ(&p.forWorker(3), &p.workerTemplate);
}

TEST(ParametersTest, EveryFlagKeepsItsOwnValueWhateverItsNeighboursHold) {
  // The boolean parameters are stored side by side: writing one must leave every other as it
  // was, in every combination of values, and a copy (a new override) must hold them all.
  struct Flag {
    // Sets the flag through its text parser, which takes "true" or "false".
    void (*set)(WorkerParameters&, const char*);
    // Reads the stored flag, converted to bool.
    bool (*get)(const WorkerParameters&);
  };
// Pairs WorkerParameters::parse<Name> with a lambda that reads the field, so each table entry
// names the flag only twice.
#define MORVANE_TEST_FLAG(Name, field) \
  { &WorkerParameters::parse##Name, [](const WorkerParameters& w) { return bool(w.field); } }
  const Flag flags[] = {
      MORVANE_TEST_FLAG(FDSResetRestartsAfterSolution, fdsResetRestartsAfterSolution),
      MORVANE_TEST_FLAG(FDSUseNogoods, fdsUseNogoods),
      MORVANE_TEST_FLAG(FDSBranchOnObjective, fdsBranchOnObjective),
      MORVANE_TEST_FLAG(FDSReuseClosing, fdsReuseClosing),
      MORVANE_TEST_FLAG(FDSLBResetRatings, fdsLBResetRatings),
      MORVANE_TEST_FLAG(FDSUniformChoiceStep, fdsUniformChoiceStep),
      MORVANE_TEST_FLAG(LNSAggressiveDominance, lnsAggressiveDominance),
      MORVANE_TEST_FLAG(SetTimesAggressiveDominance, setTimesAggressiveDominance),
      MORVANE_TEST_FLAG(FDSPresenceStatusChoices, fdsPresenceStatusChoices),
      MORVANE_TEST_FLAG(LNSWeakerPOS, lnsWeakerPOS),
      MORVANE_TEST_FLAG(LNSDontRelinkPOS, lnsDontRelinkPOS),
  };
#undef MORVANE_TEST_FLAG
  // With eleven flags, the loop covers 2^11 = 2048 combinations.
  const unsigned count = unsigned(std::size(flags));
  for (unsigned mask = 0; mask < (1u << count); ++mask) {
    SCOPED_TRACE(mask);
    auto expectMask = [&](const WorkerParameters& w) {
      // Bit i of mask is flag i's expected value. For example, mask 5 expects flags 0 and 2 true
      // and all others false.
      for (unsigned i = 0; i < count; ++i) EXPECT_EQ(flags[i].get(w), ((mask >> i) & 1) != 0) << i;
    };
    WorkerParameters w;
    // Written first to last, then last to first over the opposite values: a write that spilled
    // onto a neighbour on either side shows.
    for (unsigned i = count; i-- > 0;) flags[i].set(w, (mask >> i) & 1 ? "false" : "true");
    for (unsigned i = 0; i < count; ++i) flags[i].set(w, (mask >> i) & 1 ? "true" : "false");
    expectMask(w);
    const WorkerParameters copy = w;
    expectMask(copy);
    // Stops at the first failing mask, so one fault does not report thousands of failures.
    if (::testing::Test::HasFailure()) return;
  }
}

// setColor 0 is Never, 1 is Auto and 2 is Always. Auto follows terminalSupportsColor, and the
// other two ignore it.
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
    // A refused 3 leaves color at Always, as set by the previous call, and leaves the useColor
    // flags as they were.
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
  // A string stream never supports colour, since it is not a standard stream.
  EXPECT_FALSE(supportsColor(text));
  // The test's standard output is no terminal when run under ctest.
  if (!isatty(1)) {
    EXPECT_FALSE(supportsColor(std::cout));
  }
  const Parameters p;
  // A fresh record asks std::cout, and under the default Auto its useColor copies the answer.
  EXPECT_EQ(p.terminalSupportsColor, supportsColor(std::cout));
  EXPECT_EQ(p.workerTemplate.useColor, p.terminalSupportsColor);
}

}  // namespace
}  // namespace morvane
