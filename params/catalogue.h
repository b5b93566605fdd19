/*
 * The table and the helper macros below work as one mechanism. A consumer defines a callback X
 * taking a row's columns and passes it to MORVANE_PARAMETERS. Inside X it pastes column values
 * onto the MORVANE_IF_ names to keep code only for matching rows. It pastes Scope onto
 * MORVANE_TEMPLATE_VALUE_ and MORVANE_STORE_ to read or write a value where that scope keeps it. A
 * Global value lives in a field of Parameters; Gap and Worker values live in the worker template
 * and are copied into each existing override when stored. Changing a row's Scope, Check or Report
 * therefore changes which generated pieces that parameter gets.
 */
#pragma once
// The catalogue of the 107 solver parameters: the one table from which every per-parameter
// operation is generated (range-checked setters, text setters, the command-line name table, the
// consistency getters, the help text; the JSON readers and the log listing read it too).
//
// MORVANE_PARAMETERS(X) calls X once per parameter, in catalogue order (the order of every name
// table), with these columns:
//   Name         PascalCase name used in every message and in the log
//   field        member name in `Parameters` or `WorkerParameters` (the help text's spelling)
//   Scope        Global: held in `Parameters`, set for the whole solve only;
//                Gap: held in `WorkerParameters` but set for the whole solve only;
//                Worker: held in `WorkerParameters`, settable globally or for one worker
//   Type         stored type; an enumeration type for the seven enumerated parameters
//   Check        Range: set through a range-checked setter (Lo..Hi, both bounds included);
//                Plain: any value of the type is stored as parsed (Lo, Hi, RangeText unused)
//   Lo, Hi       bounds, in the stored type (enumerations: their numbers)
//   RangeText    the range exactly as range-error messages write it
//   Default      the default value (exact: the listing compares with it by equality)
//   Report       Listed: shown in the log when not at its default (and has a consistency getter
//                when not Global); Trace: a trace level, never listed, no getter
//   Help         the help-text group, or HelpNone when the help text omits the parameter
//   Description  the help text's description (empty when omitted)
#include <cstdint>
#include <limits>

#include "params/enums.h"

namespace morvane::catalogue {

// The default of SolutionLimit and of the five Worker*Limit rows, and the upper bound of
// LNSFirstFailLimit. A limit left at this value equals its default, so the script writer omits it
// and the listing skips it.
inline constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
// The open end of ranges such as LogPeriod's 0.01 up to infinity, and TimeLimit's default.
// Negated, it is the lower bound of both gap tolerances and the default of
// LNSTrainingObjectiveLimit. Infinity compares equal to itself, so a TimeLimit left at kInf counts
// as default and is not written.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace morvane::catalogue

// clang-format off
#define MORVANE_PARAMETERS(X) \
  X(Color, color, Global, ColorMode, Range, 0, 2, "0..2", ColorMode::Auto, Listed, HelpTerminal, "Whether to colorize output to the terminal") \
  X(NbWorkers, nbWorkers, Global, uint32_t, Plain, 0, 0, "", 0, Listed, HelpMajor, "Number of threads dedicated to search") \
  X(SearchType, searchType, Worker, SearchType, Range, 0, 3, "0..3", SearchType::LNS, Listed, HelpMajor, "Type of search to use") \
  X(RandomSeed, randomSeed, Worker, uint32_t, Plain, 0, 0, "", 1, Listed, HelpMajor, "Random seed") \
  X(LogLevel, logLevel, Global, uint32_t, Range, 0, 3, "0..3", 2, Listed, HelpMajor, "Level of the log") \
  X(WarningLevel, warningLevel, Global, uint32_t, Range, 0, 3, "0..3", 2, Listed, HelpMajor, "Level of warnings") \
  X(LogPeriod, logPeriod, Global, double, Range, 0.01, catalogue::kInf, "0.010000..Infinity", 2.0, Listed, HelpMajor, "How often to print log messages (in seconds)") \
  X(VerifySolutions, verifySolutions, Global, bool, Plain, 0, 0, "", true, Listed, HelpMajor, "When on, correctness of solutions is verified") \
  X(TimeLimit, timeLimit, Global, double, Range, 0.0, catalogue::kInf, "0.000000..Infinity", catalogue::kInf, Listed, HelpLimits, "Wall clock limit for execution") \
  X(SolutionLimit, solutionLimit, Global, uint64_t, Plain, 0, 0, "", catalogue::kU64Max, Listed, HelpLimits, "Stop the search after the given number of solutions") \
  X(WorkerFailLimit, workerFailLimit, Worker, uint64_t, Plain, 0, 0, "", catalogue::kU64Max, Listed, HelpNone, "") \
  X(WorkerBranchLimit, workerBranchLimit, Worker, uint64_t, Plain, 0, 0, "", catalogue::kU64Max, Listed, HelpNone, "") \
  X(WorkerSolutionLimit, workerSolutionLimit, Worker, uint64_t, Plain, 0, 0, "", catalogue::kU64Max, Listed, HelpNone, "") \
  X(WorkerLNSStepLimit, workerLNSStepLimit, Worker, uint64_t, Plain, 0, 0, "", catalogue::kU64Max, Listed, HelpNone, "") \
  X(WorkerRestartLimit, workerRestartLimit, Worker, uint64_t, Plain, 0, 0, "", catalogue::kU64Max, Listed, HelpNone, "") \
  X(AbsoluteGapTolerance, absoluteGapTolerance, Gap, double, Range, -catalogue::kInf, catalogue::kInf, "-Infinity..Infinity", 0.0, Listed, HelpGap, "Stop the search when gap is below the tolerance") \
  X(RelativeGapTolerance, relativeGapTolerance, Gap, double, Range, -catalogue::kInf, catalogue::kInf, "-Infinity..Infinity", 0.0001, Listed, HelpGap, "Stop the search when gap is below the tolerance") \
  X(NoOverlapPropagationLevel, noOverlapPropagationLevel, Worker, uint32_t, Range, 1, 4, "1..4", 2, Listed, HelpPropagation, "How much to propagate noOverlap constraints") \
  X(CumulPropagationLevel, cumulPropagationLevel, Worker, uint32_t, Range, 1, 3, "1..3", 1, Listed, HelpPropagation, "How much to propagate constraints on cumul functions") \
  X(ReservoirPropagationLevel, reservoirPropagationLevel, Worker, uint32_t, Range, 1, 2, "1..2", 1, Listed, HelpPropagation, "How much to propagate constraints on cumul functions") \
  X(StepFunctionSumPropagationLevel, stepFunctionSumPropagationLevel, Worker, uint32_t, Range, 1, 2, "1..2", 1, Listed, HelpPropagation, "How much to propagate stepFunctionSum expression") \
  X(UsePrecedenceEnergy, usePrecedenceEnergy, Worker, uint32_t, Range, 0, 1, "0..1", 0, Listed, HelpPropagation, "Whether to use precedence energy propagation algorithm") \
  X(SearchTraceLevel, searchTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(PropagationTraceLevel, propagationTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(InfoTraceLevel, infoTraceLevel, Global, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(FDSInitialRating, fdsInitialRating, Worker, double, Range, 0.0, 2.0, "0.000000..2.000000", 0.5, Listed, HelpFDS, "Initial rating for newly created choices") \
  X(FDSReductionWeight, fdsReductionWeight, Worker, double, Range, 0.0, catalogue::kInf, "0.000000..Infinity", 1.0, Listed, HelpFDS, "Weight of the reduction factor in rating computation") \
  X(FDSRatingAverageLength, fdsRatingAverageLength, Worker, int32_t, Range, 0, 254, "0..254", 25, Listed, HelpFDS, "Length of average rating computed for choices") \
  X(FDSFixedAlpha, fdsFixedAlpha, Worker, double, Range, 0.0, 1.0, "0..1", 0.0, Listed, HelpFDS, "When non-zero, alpha factor for rating updates") \
  X(FDSRatingAverageComparison, fdsRatingAverageComparison, Worker, FDSRatingAverageComparison, Range, 0, 2, "0..2", FDSRatingAverageComparison::Off, Listed, HelpFDS, "Whether to compare local rating with an average") \
  X(FDSReductionFactor, fdsReductionFactor, Worker, FDSReductionFactor, Range, 0, 2, "0..2", FDSReductionFactor::Normal, Listed, HelpFDS, "Reduction factor R for rating computation") \
  X(FDSReuseClosing, fdsReuseClosing, Worker, bool, Plain, 0, 0, "", false, Listed, HelpFDS, "Whether always reuse closing choice") \
  X(FDSUniformChoiceStep, fdsUniformChoiceStep, Worker, bool, Plain, 0, 0, "", true, Listed, HelpFDS, "Whether all initial choices have the same step length") \
  X(FDSLengthStepRatio, fdsLengthStepRatio, Worker, double, Range, 0.0, catalogue::kInf, "0.000000..Infinity", static_cast<double>(0.7f), Listed, HelpFDS, "Choice step relative to average length") \
  X(FDSMaxInitialChoicesPerVariable, fdsMaxInitialChoicesPerVariable, Worker, uint32_t, Range, 2, 2147483647, "2..2147483647", 90, Listed, HelpFDS, "Maximum number of choices generated initially per a variable") \
  X(FDSAdditionalStepRatio, fdsAdditionalStepRatio, Worker, double, Range, 2.0, catalogue::kInf, "2.000000..Infinity", 7.0, Listed, HelpFDS, "Domain split ratio when run out of choices") \
  X(FDSPresenceStatusChoices, fdsPresenceStatusChoices, Worker, bool, Plain, 0, 0, "", true, Listed, HelpFDS, "Whether to generate choices on presence status") \
  X(FDSMaxInitialIntVarChoiceStep, fdsMaxInitialIntVarChoiceStep, Worker, uint32_t, Range, 1, 1073741823, "1..1073741823", 10, Listed, HelpFDS, "Maximum step when generating initial choices for integer variables.") \
  X(FDSEventTimeInfluence, fdsEventTimeInfluence, Worker, double, Range, 0.0, 1.0, "0..1", 0.0, Listed, HelpFDS, "Influence of event time to initial choice rating") \
  X(FDSBothFailRewardFactor, fdsBothFailRewardFactor, Worker, double, Range, 0.0, 1.0, "0..1", 0.98, Listed, HelpFDS, "How much to improve rating when both branches fail immediately") \
  X(FDSEpsilon, fdsEpsilon, Worker, double, Range, 0.0, 0.99999, "0.000000..0.999990", 0.1, Listed, HelpFDS, "How often to chose a choice randomly") \
  X(FDSStrongBranchingSize, fdsStrongBranchingSize, Worker, uint32_t, Plain, 0, 0, "", 10, Listed, HelpFDS, "Number of choices to try in strong branching") \
  X(FDSStrongBranchingDepth, fdsStrongBranchingDepth, Worker, uint32_t, Plain, 0, 0, "", 6, Listed, HelpFDS, "Up-to what search depth apply strong branching") \
  X(FDSStrongBranchingCriterion, fdsStrongBranchingCriterion, Worker, FDSStrongBranchingCriterion, Range, 0, 2, "0..2", FDSStrongBranchingCriterion::Left, Listed, HelpFDS, "How to chose best choice in strong branching") \
  X(FDSInitialRestartLimit, fdsInitialRestartLimit, Worker, uint64_t, Range, 1, 9223372036854775807ull, "1..9223372036854775807", 100, Listed, HelpFDS, "Fail limit for the first restart") \
  X(FDSRestartStrategy, fdsRestartStrategy, Worker, FDSRestartStrategy, Range, 0, 2, "0..2", FDSRestartStrategy::Geometric, Listed, HelpFDS, "Restart strategy to use") \
  X(FDSRestartGrowthFactor, fdsRestartGrowthFactor, Worker, double, Range, 1.0, catalogue::kInf, "1.000000..Infinity", 1.15, Listed, HelpFDS, "Growth factor for fail limit after each restart") \
  X(FDSMaxCounterAfterRestart, fdsMaxCounterAfterRestart, Worker, uint8_t, Plain, 0, 0, "", 255, Listed, HelpFDS, "Truncate choice use counts after restart to this value") \
  X(FDSMaxCounterAfterSolution, fdsMaxCounterAfterSolution, Worker, uint8_t, Plain, 0, 0, "", 255, Listed, HelpFDS, "Truncate choice use counts after a solution is found") \
  X(FDSResetRestartsAfterSolution, fdsResetRestartsAfterSolution, Worker, bool, Plain, 0, 0, "", true, Listed, HelpFDS, "Reset restart size after a solution is found (ignored in Luby)") \
  X(FDSUseNogoods, fdsUseNogoods, Worker, bool, Plain, 0, 0, "", true, Listed, HelpFDS, "Whether to use or not nogood constraints") \
  X(FDSBranchOnObjective, fdsBranchOnObjective, Worker, bool, Plain, 0, 0, "", false, Listed, HelpFDS, "Whether to generate choices for objective expression/variable") \
  X(FDSLBStrategy, fdsLBStrategy, Worker, FDSLBStrategy, Range, 0, 2, "0..2", FDSLBStrategy::Minimum, Listed, HelpFDS, "A strategy to choose objective cuts during FDSLB search.") \
  X(FDSLBResetRatings, fdsLBResetRatings, Worker, bool, Plain, 0, 0, "", false, Listed, HelpFDS, "Whether to reset ratings when a new LB is proved") \
  X(LNSFirstFailLimit, lnsFirstFailLimit, Worker, uint64_t, Range, 1, catalogue::kU64Max, "1..18446744073709551615", 100, Listed, HelpNone, "") \
  X(LNSFailLimitGrowthFactor, lnsFailLimitGrowthFactor, Worker, double, Range, 1.0, catalogue::kInf, "1.000000..Infinity", 2.0, Listed, HelpNone, "") \
  X(LNSFailLimitCoefficient, lnsFailLimitCoefficient, Worker, double, Range, 0.0, catalogue::kInf, "0.000000..Infinity", 60.0, Listed, HelpNone, "") \
  X(LNSIterationsAfterFirstSolution, lnsIterationsAfterFirstSolution, Worker, int32_t, Range, -1, 2147483647, "-1..2147483647", 1, Listed, HelpNone, "") \
  X(LNSAggressiveDominance, lnsAggressiveDominance, Worker, bool, Plain, 0, 0, "", true, Listed, HelpNone, "") \
  X(LNSViolateHeuristicsProbability, lnsViolateHeuristicsProbability, Worker, double, Range, 0.0, 1.0, "0.000000..1.000000", 0.0, Listed, HelpNone, "") \
  X(LNSSameSolutionPeriod, lnsSameSolutionPeriod, Worker, uint32_t, Range, 1, 2147483647, "1..2147483647", 5, Listed, HelpNone, "") \
  X(LNSTier1Size, lnsTier1Size, Worker, uint32_t, Range, 1, 1000, "1..1000", 1, Listed, HelpNone, "") \
  X(LNSTier2Size, lnsTier2Size, Worker, uint32_t, Range, 0, 1000, "0..1000", 7, Listed, HelpNone, "") \
  X(LNSTier3Size, lnsTier3Size, Worker, uint32_t, Range, 0, 1000, "0..1000", 10, Listed, HelpNone, "") \
  X(LNSTier2Effort, lnsTier2Effort, Worker, double, Range, 0.0, 1.0, "0.000000..1.000000", 0.1, Listed, HelpNone, "") \
  X(LNSTier3Effort, lnsTier3Effort, Worker, double, Range, 0.0, 1.0, "0.000000..1.000000", 0.05, Listed, HelpNone, "") \
  X(LNSProbabilityAcceptSameObjective, lnsProbabilityAcceptSameObjective, Worker, double, Range, 0.0, 1.0, "0.000000..1.000000", 1.0, Listed, HelpNone, "") \
  X(LNSStepFailLimitFactor, lnsStepFailLimitFactor, Worker, double, Range, 0.0, catalogue::kInf, "0.000000..Infinity", 1.0, Listed, HelpNone, "") \
  X(LNSApplyCutProbability, lnsApplyCutProbability, Worker, double, Range, 0.0, 1.0, "0..1", 0.333333333333333, Listed, HelpNone, "") \
  X(LNSDiscretePOSAlgorithm, lnsDiscretePOSAlgorithm, Worker, uint32_t, Range, 0, 1, "0..1", 0, Listed, HelpNone, "") \
  X(LNSReservoirPOSAlgorithm, lnsReservoirPOSAlgorithm, Worker, uint32_t, Range, 0, 1, "0..1", 0, Listed, HelpNone, "") \
  X(LNSSmallStructureLimit, lnsSmallStructureLimit, Worker, uint32_t, Range, 0, 10, "0..10", 4, Listed, HelpNone, "") \
  X(LNSStructureAlternativeLimit, lnsStructureAlternativeLimit, Worker, uint32_t, Plain, 0, 0, "", 0, Listed, HelpNone, "") \
  X(LNSHeuristicsEpsilon, lnsHeuristicsEpsilon, Worker, double, Range, 0.0, 1.0, "0..1", 0.2, Listed, HelpNone, "") \
  X(LNSHeuristicsAlpha, lnsHeuristicsAlpha, Worker, double, Range, 0.0, 1.0, "0..1", 0.1, Listed, HelpNone, "") \
  X(LNSHeuristicsInitialQ, lnsHeuristicsInitialQ, Worker, double, Range, 0.0, 1.0, "0..1", 1.0, Listed, HelpNone, "") \
  X(LNSPortionEpsilon, lnsPortionEpsilon, Worker, double, Range, 0.0, 1.0, "0..1", 0.2, Listed, HelpNone, "") \
  X(LNSPortionAlpha, lnsPortionAlpha, Worker, double, Range, 0.0, 1.0, "0..1", 0.1, Listed, HelpNone, "") \
  X(LNSPortionInitialQ, lnsPortionInitialQ, Worker, double, Range, 0.0, 1.0, "0..1", 1.0, Listed, HelpNone, "") \
  X(LNSPortionHandicapLimit, lnsPortionHandicapLimit, Worker, double, Range, 0.0, 1.0, "0..1", 0.2, Listed, HelpNone, "") \
  X(LNSPortionHandicapValue, lnsPortionHandicapValue, Worker, uint32_t, Range, 0, 100, "0..100", 10, Listed, HelpNone, "") \
  X(LNSPortionHandicapInitialQ, lnsPortionHandicapInitialQ, Worker, double, Range, 0.0, 1.0, "0..1", 0.0, Listed, HelpNone, "") \
  X(LNSDivingLimit, lnsDivingLimit, Worker, uint32_t, Plain, 0, 0, "", 20, Listed, HelpNone, "") \
  X(LNSDivingFailLimitRatio, lnsDivingFailLimitRatio, Worker, double, Range, 0.0, catalogue::kInf, "0.000000..Infinity", 1.0, Listed, HelpNone, "") \
  X(SimpleLBWorker, simpleLBWorker, Worker, int32_t, Range, -1, 2147483647, "-1..2147483647", 0, Listed, HelpSimpleLB, "Which worker computes simple lower bound") \
  X(SimpleLBMaxIterations, simpleLBMaxIterations, Worker, uint32_t, Range, 1, 2147483647, "1..2147483647", 2147483647, Listed, HelpSimpleLB, "Maximum number of feasibility checks") \
  X(SimpleLBShavingRounds, simpleLBShavingRounds, Worker, uint32_t, Range, 0, 2147483647, "0..2147483647", 0, Listed, HelpSimpleLB, "Number of shaving rounds") \
  X(DebugTraceLevel, debugTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 1, Trace, HelpNone, "") \
  X(PropagationDetailTraceLevel, propagationDetailTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(SetTimesTraceLevel, setTimesTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(CommunicationTraceLevel, communicationTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(PresolveTraceLevel, presolveTraceLevel, Global, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(ConversionTraceLevel, conversionTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(ExpressionBuilderTraceLevel, expressionBuilderTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(MemorizationTraceLevel, memorizationTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(SearchDetailTraceLevel, searchDetailTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(FDSTraceLevel, fdsTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(ShavingTraceLevel, shavingTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(FDSRatingsTraceLevel, fdsRatingsTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(LNSTraceLevel, lnsTraceLevel, Worker, uint32_t, Range, 0, 5, "0..5", 0, Trace, HelpNone, "") \
  X(SetTimesAggressiveDominance, setTimesAggressiveDominance, Worker, bool, Plain, 0, 0, "", false, Listed, HelpNone, "") \
  X(SetTimesExtendsCoef, setTimesExtendsCoef, Worker, double, Plain, 0, 0, "", 0.8, Listed, HelpNone, "") \
  X(DiscreteLowCapacityLimit, discreteLowCapacityLimit, Worker, int32_t, Range, 0, 128, "0..128", 64, Listed, HelpNone, "") \
  X(LNSTrainingObjectiveLimit, lnsTrainingObjectiveLimit, Worker, double, Plain, 0, 0, "", -catalogue::kInf, Listed, HelpNone, "") \
  X(LNSWeakerPOS, lnsWeakerPOS, Worker, bool, Plain, 0, 0, "", false, Listed, HelpNone, "") \
  X(LNSDontRelinkPOS, lnsDontRelinkPOS, Worker, bool, Plain, 0, 0, "", false, Listed, HelpNone, "") \
  X(DefaultCallbackBlockSize, defaultCallbackBlockSize, Worker, uint32_t, Plain, 0, 0, "", 128, Listed, HelpNone, "")
// clang-format on

// Column tests for use inside an X callback: MORVANE_IF_<Column>_<Value>(code) keeps `code` only
// for rows with that value, so one X can generate the declarations that exist for some rows only.
#define MORVANE_IF_RANGE_Range(...) __VA_ARGS__
// A Plain row stores any parsed value, so code meant only for range-checked rows must vanish for
// it. With Check pasted on, LogLevel (Range) keeps the code and NbWorkers (Plain) drops it.
#define MORVANE_IF_RANGE_Plain(...)
// Only Worker rows may be set for a single worker. With Scope pasted on, SearchType keeps the code
// while NbWorkers (Global) drops it.
#define MORVANE_IF_WORKER_Worker(...) __VA_ARGS__
// Gap rows are held per worker yet drop here, because they may be set for the whole solve only.
// AbsoluteGapTolerance is one such row.
#define MORVANE_IF_WORKER_Gap(...)
// Global rows have no per-worker storage, so nothing per worker is generated for them.
#define MORVANE_IF_WORKER_Global(...)
// A worker setter that is range-checked: both conditions at once.
#define MORVANE_IF_WORKER_RANGE_Worker_Range(...) __VA_ARGS__
// The name takes Scope and then Check. RandomSeed (Worker, Plain) drops the code because its
// setter stores any value, while NoOverlapPropagationLevel (Worker, Range) keeps it.
#define MORVANE_IF_WORKER_RANGE_Worker_Plain(...)
// Gap rows drop whatever their Check, matching MORVANE_IF_WORKER, even RelativeGapTolerance with
// its Range check.
#define MORVANE_IF_WORKER_RANGE_Gap_Range(...)
#define MORVANE_IF_WORKER_RANGE_Gap_Plain(...)
// Global rows drop whatever their Check. LogLevel (Global, Range) gets no per-worker range-checked
// setter.
#define MORVANE_IF_WORKER_RANGE_Global_Range(...)
#define MORVANE_IF_WORKER_RANGE_Global_Plain(...)
// Consistency getters: every parameter held per worker that is not a trace level.
#define MORVANE_IF_GETTER_Worker_Listed(...) __VA_ARGS__
// Trace rows get no getter even when held per worker, for example SearchTraceLevel; the script
// writer never writes them either.
#define MORVANE_IF_GETTER_Worker_Trace(...)
// Gap rows get a getter even though they are set for the whole solve only; the script writer reads
// both gap tolerances through it.
#define MORVANE_IF_GETTER_Gap_Listed(...) __VA_ARGS__
#define MORVANE_IF_GETTER_Gap_Trace(...)
// Global rows are read straight from their field, as the script writer reads parameters.field, so
// no getter is generated for them.
#define MORVANE_IF_GETTER_Global_Listed(...)
// Global trace rows, such as InfoTraceLevel, have neither a getter nor a listing.
#define MORVANE_IF_GETTER_Global_Trace(...)

// The template's value of a parameter in a `Parameters` p (the only value for Global ones).
#define MORVANE_TEMPLATE_VALUE_Global(p, field) (p).field
// For Gap and Worker rows the template holds the value a whole-solve setting wrote. Values set for
// one worker live in the overrides, which the script writer reads as overrides[worker].field.
#define MORVANE_TEMPLATE_VALUE_Gap(p, field) (p).workerTemplate.field
// Same location as Gap, so a reader need not tell the two per-worker scopes apart.
#define MORVANE_TEMPLATE_VALUE_Worker(p, field) (p).workerTemplate.field

// Writes `value` to a parameter of the `Parameters` record: into its own field for a Global
// parameter, into the template and every existing override otherwise.
#define MORVANE_STORE_Global(record, field, value) ((record).field = (value))
// The lambda captures by reference and repeats the value expression, so it is evaluated anew for
// each record it is stored in. An argument with side effects would run them once per record.
#define MORVANE_STORE_Gap(record, field, value) \
  (record).storeInAllWorkers([&](WorkerParameters& worker) { worker.field = (value); })
// A Worker row set for the whole solve is stored exactly like a Gap row. That replaces whatever
// each existing override held for the field, so a later whole-solve setting overwrites earlier
// per-worker ones.
#define MORVANE_STORE_Worker(record, field, value) MORVANE_STORE_Gap(record, field, value)
