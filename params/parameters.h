#pragma once
// The solver parameters of one solve. `Parameters` holds the ten parameters that exist once per
// solve, the `WorkerParameters` template that every worker uses unless it has an override, and
// the overrides themselves (override i belongs to worker i). Both records are plain values: the
// master and every worker thread take copies of their own, and the engine reads the fields.
//
// Invariants kept by every setter: an override starts as a copy of the template as it stands; a
// global set writes the template and every existing override; Absolute/RelativeGapTolerance are
// only ever set globally, so they agree everywhere unless NaN. `useColor` follows Color and
// `terminalSupportsColor` (Never: false, Always: true, Auto: terminalSupportsColor).
//
// Every per-parameter function is generated from MORVANE_PARAMETERS (params/catalogue.h):
//   set<Name>(value)               range-checked setter (only rows with a range), throws
//                                  std::runtime_error "Value v for parameter N is out of ..."
//   static parse<Name>(record, text)  text setter: parse, check, store; throws std::runtime_error
//   get<Name>() const              consistency getter (Parameters only): the template's value,
//                                  or std::runtime_error when an override disagrees
//   static read<Name>(record, json)   JSON setter (params/json_parameters.h): typed read, then
//                                  as the text setter; throws MrvException
// Nothing is written when a check fails.
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <vector>

#include "params/catalogue.h"
#include "params/enums.h"
#include "params/json_value_fwd.h"

namespace morvane {

// The value type a setter takes: enumerations are passed as their numbers.
template <class T>
using SetterArg = std::conditional_t<std::is_enum_v<T>, uint32_t, T>;

// The range message of the setters, std::runtime_error "Value <value> for parameter <name> is
// out of required range <rangeText>.", also thrown by a text setter for a value it cannot store.
[[noreturn]] void throwParameterOutOfRange(std::string_view value, std::string_view name,
                                           std::string_view rangeText);

// Catalogue defaults as named constants, so the records and the listing share one source.
namespace defaults {
#define MORVANE_DEFAULT(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, ...) \
  inline constexpr Type Name = Default;
MORVANE_PARAMETERS(MORVANE_DEFAULT)
#undef MORVANE_DEFAULT
}  // namespace defaults

struct WorkerParameters {
  // 64-bit fields.
  uint64_t lnsFirstFailLimit = defaults::LNSFirstFailLimit;
  double fdsAdditionalStepRatio = defaults::FDSAdditionalStepRatio;
  double fdsEventTimeInfluence = defaults::FDSEventTimeInfluence;
  double fdsEpsilon = defaults::FDSEpsilon;
  uint64_t fdsInitialRestartLimit = defaults::FDSInitialRestartLimit;
  double lnsDivingFailLimitRatio = defaults::LNSDivingFailLimitRatio;
  double fdsRestartGrowthFactor = defaults::FDSRestartGrowthFactor;
  double lnsPortionHandicapInitialQ = defaults::LNSPortionHandicapInitialQ;
  double lnsPortionHandicapLimit = defaults::LNSPortionHandicapLimit;
  double lnsPortionInitialQ = defaults::LNSPortionInitialQ;
  double lnsPortionAlpha = defaults::LNSPortionAlpha;
  double lnsPortionEpsilon = defaults::LNSPortionEpsilon;
  double fdsBothFailRewardFactor = defaults::FDSBothFailRewardFactor;
  double lnsFailLimitGrowthFactor = defaults::LNSFailLimitGrowthFactor;
  double lnsFailLimitCoefficient = defaults::LNSFailLimitCoefficient;
  double lnsHeuristicsInitialQ = defaults::LNSHeuristicsInitialQ;
  double lnsHeuristicsAlpha = defaults::LNSHeuristicsAlpha;
  double lnsViolateHeuristicsProbability = defaults::LNSViolateHeuristicsProbability;
  double lnsHeuristicsEpsilon = defaults::LNSHeuristicsEpsilon;
  double lnsTier2Effort = defaults::LNSTier2Effort;
  double lnsTier3Effort = defaults::LNSTier3Effort;
  double lnsProbabilityAcceptSameObjective = defaults::LNSProbabilityAcceptSameObjective;
  double lnsStepFailLimitFactor = defaults::LNSStepFailLimitFactor;
  double lnsApplyCutProbability = defaults::LNSApplyCutProbability;
  uint64_t workerFailLimit = defaults::WorkerFailLimit;
  uint64_t workerBranchLimit = defaults::WorkerBranchLimit;
  uint64_t workerSolutionLimit = defaults::WorkerSolutionLimit;
  uint64_t workerLNSStepLimit = defaults::WorkerLNSStepLimit;
  double fdsLengthStepRatio = defaults::FDSLengthStepRatio;
  double fdsInitialRating = defaults::FDSInitialRating;
  double setTimesExtendsCoef = defaults::SetTimesExtendsCoef;
  uint64_t workerRestartLimit = defaults::WorkerRestartLimit;
  double absoluteGapTolerance = defaults::AbsoluteGapTolerance;
  double relativeGapTolerance = defaults::RelativeGapTolerance;
  double fdsFixedAlpha = defaults::FDSFixedAlpha;
  double lnsTrainingObjectiveLimit = defaults::LNSTrainingObjectiveLimit;
  double fdsReductionWeight = defaults::FDSReductionWeight;

  // 32-bit fields.
  uint32_t lnsTraceLevel = defaults::LNSTraceLevel;
  uint32_t fdsTraceLevel = defaults::FDSTraceLevel;
  int32_t discreteLowCapacityLimit = defaults::DiscreteLowCapacityLimit;
  uint32_t lnsStructureAlternativeLimit = defaults::LNSStructureAlternativeLimit;
  uint32_t lnsSmallStructureLimit = defaults::LNSSmallStructureLimit;
  uint32_t lnsReservoirPOSAlgorithm = defaults::LNSReservoirPOSAlgorithm;
  uint32_t defaultCallbackBlockSize = defaults::DefaultCallbackBlockSize;
  uint32_t fdsRatingsTraceLevel = defaults::FDSRatingsTraceLevel;
  uint32_t shavingTraceLevel = defaults::ShavingTraceLevel;
  uint32_t lnsPortionHandicapValue = defaults::LNSPortionHandicapValue;
  uint32_t lnsDivingLimit = defaults::LNSDivingLimit;
  uint32_t searchDetailTraceLevel = defaults::SearchDetailTraceLevel;
  uint32_t memorizationTraceLevel = defaults::MemorizationTraceLevel;
  int32_t simpleLBWorker = defaults::SimpleLBWorker;
  uint32_t simpleLBMaxIterations = defaults::SimpleLBMaxIterations;
  uint32_t simpleLBShavingRounds = defaults::SimpleLBShavingRounds;
  uint32_t expressionBuilderTraceLevel = defaults::ExpressionBuilderTraceLevel;
  int32_t lnsIterationsAfterFirstSolution = defaults::LNSIterationsAfterFirstSolution;
  uint32_t conversionTraceLevel = defaults::ConversionTraceLevel;
  uint32_t debugTraceLevel = defaults::DebugTraceLevel;
  uint32_t propagationDetailTraceLevel = defaults::PropagationDetailTraceLevel;
  uint32_t communicationTraceLevel = defaults::CommunicationTraceLevel;
  uint32_t setTimesTraceLevel = defaults::SetTimesTraceLevel;
  uint32_t fdsMaxInitialIntVarChoiceStep = defaults::FDSMaxInitialIntVarChoiceStep;
  uint32_t randomSeed = defaults::RandomSeed;
  uint32_t noOverlapPropagationLevel = defaults::NoOverlapPropagationLevel;
  uint32_t cumulPropagationLevel = defaults::CumulPropagationLevel;
  uint32_t reservoirPropagationLevel = defaults::ReservoirPropagationLevel;
  uint32_t stepFunctionSumPropagationLevel = defaults::StepFunctionSumPropagationLevel;
  uint32_t usePrecedenceEnergy = defaults::UsePrecedenceEnergy;
  uint32_t searchTraceLevel = defaults::SearchTraceLevel;
  uint32_t propagationTraceLevel = defaults::PropagationTraceLevel;
  int32_t fdsRatingAverageLength = defaults::FDSRatingAverageLength;
  FDSRatingAverageComparison fdsRatingAverageComparison = defaults::FDSRatingAverageComparison;
  FDSReductionFactor fdsReductionFactor = defaults::FDSReductionFactor;
  uint32_t fdsMaxInitialChoicesPerVariable = defaults::FDSMaxInitialChoicesPerVariable;
  uint32_t lnsDiscretePOSAlgorithm = defaults::LNSDiscretePOSAlgorithm;
  uint32_t fdsStrongBranchingSize = defaults::FDSStrongBranchingSize;
  uint32_t fdsStrongBranchingDepth = defaults::FDSStrongBranchingDepth;
  FDSLBStrategy fdsLBStrategy = defaults::FDSLBStrategy;
  uint32_t lnsTier3Size = defaults::LNSTier3Size;
  uint32_t lnsTier2Size = defaults::LNSTier2Size;
  uint32_t lnsTier1Size = defaults::LNSTier1Size;
  uint32_t lnsSameSolutionPeriod = defaults::LNSSameSolutionPeriod;
  SearchType searchType = defaults::SearchType;
  FDSStrongBranchingCriterion fdsStrongBranchingCriterion = defaults::FDSStrongBranchingCriterion;
  FDSRestartStrategy fdsRestartStrategy = defaults::FDSRestartStrategy;

  // 8-bit fields.
  uint8_t fdsMaxCounterAfterSolution = defaults::FDSMaxCounterAfterSolution;
  uint8_t fdsMaxCounterAfterRestart = defaults::FDSMaxCounterAfterRestart;

  // One-bit flags, lowest bit first: eight in the first byte, three in the second.
  bool fdsResetRestartsAfterSolution : 1 = defaults::FDSResetRestartsAfterSolution;
  bool fdsUseNogoods : 1 = defaults::FDSUseNogoods;
  bool fdsBranchOnObjective : 1 = defaults::FDSBranchOnObjective;
  bool fdsReuseClosing : 1 = defaults::FDSReuseClosing;
  bool fdsLBResetRatings : 1 = defaults::FDSLBResetRatings;
  bool fdsUniformChoiceStep : 1 = defaults::FDSUniformChoiceStep;
  bool lnsAggressiveDominance : 1 = defaults::LNSAggressiveDominance;
  bool setTimesAggressiveDominance : 1 = defaults::SetTimesAggressiveDominance;
  bool fdsPresenceStatusChoices : 1 = defaults::FDSPresenceStatusChoices;
  bool lnsWeakerPOS : 1 = defaults::LNSWeakerPOS;
  bool lnsDontRelinkPOS : 1 = defaults::LNSDontRelinkPOS;

  // Not a parameter: whether output made for this worker is coloured (see the header comment).
  bool useColor = false;

#define MORVANE_DECLARE_WORKER(Name, field, Scope, Type, Check, ...)        \
  MORVANE_IF_WORKER_RANGE_##Scope##_##Check(void set##Name(SetterArg<Type> value);) \
  MORVANE_IF_WORKER_##Scope(static void parse##Name(WorkerParameters& record, const char* text);) \
  MORVANE_IF_WORKER_##Scope(static void read##Name(WorkerParameters& record,             \
                                                   const JsonValue& value,                \
                                                   const BigIntegers* bigIntegers);)
  MORVANE_PARAMETERS(MORVANE_DECLARE_WORKER)
#undef MORVANE_DECLARE_WORKER
};

struct Parameters {
  double logPeriod = defaults::LogPeriod;
  double timeLimit = defaults::TimeLimit;
  uint64_t solutionLimit = defaults::SolutionLimit;
  ColorMode color = defaults::Color;
  uint32_t nbWorkers = defaults::NbWorkers;
  uint32_t logLevel = defaults::LogLevel;
  uint32_t warningLevel = defaults::WarningLevel;
  uint32_t infoTraceLevel = defaults::InfoTraceLevel;
  uint32_t presolveTraceLevel = defaults::PresolveTraceLevel;
  bool verifySolutions = defaults::VerifySolutions;
  WorkerParameters workerTemplate;
  std::vector<WorkerParameters> workerOverrides;
  bool terminalSupportsColor = false;

  // Catalogue defaults, no overrides; colour flags from the standard output stream.
  Parameters();

  // The record worker `index` uses: its override when it has one, otherwise the template.
  const WorkerParameters& forWorker(uint32_t index) const {
    return index < workerOverrides.size() ? workerOverrides[index] : workerTemplate;
  }

  // Sets `useColor` of the template and every override from Color and terminalSupportsColor.
  void updateUseColor();

  // Applies the engine options in argv (see params/command_line.h). On return argc and the front
  // of argv hold the program name and the arguments that are not engine options, in order.
  void parseCommandLine(int& argc, char** argv);
  // Applies engine options and rejects every other argument, argv[0] included.
  void parseCommandLineStrict(int argc, char** argv);

  // Writes the fixed help text of the engine options; reads nothing of the record.
  static std::ostream& printHelp(std::ostream& out);

#define MORVANE_DECLARE_GLOBAL(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, \
                               Report, ...)                                              \
  MORVANE_IF_RANGE_##Check(void set##Name(SetterArg<Type> value);)                       \
  static void parse##Name(Parameters& record, const char* text);                         \
  static void read##Name(Parameters& record, const JsonValue& value,                     \
                         const BigIntegers* bigIntegers);                                \
  MORVANE_IF_GETTER_##Scope##_##Report(Type get##Name() const;)
  MORVANE_PARAMETERS(MORVANE_DECLARE_GLOBAL)
#undef MORVANE_DECLARE_GLOBAL

  // Writes a value into the template and into every override that exists now.
  template <class Store>
  void storeInAllWorkers(Store store) {
    store(workerTemplate);
    for (WorkerParameters& override : workerOverrides) store(override);
  }
};

// Whether ANSI colour sequences may be written to `stream` by default: TERM names a
// colour-capable terminal and the stream is standard output, or standard error/log, on a
// terminal. Every answer is computed once per process and kept.
bool supportsColor(std::ostream& stream);

}  // namespace morvane
