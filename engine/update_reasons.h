#pragma once
// Every cause a bound update can carry, in one list. The reason travels with the update into
// `countChange`: 1 (a search decision) never marks a variable Changed; 0 marks an integer variable
// but not an interval; every other reason marks the variable and counts it once per stamp in
// `nbChangedVars_` (auxiliary integer variables are never marked). The numbers are part of the
// solver's statistics and of recorded traces: a new cause takes a new number, never a used one.
// The numbers missing from the list (2, 6, 14, 24 to 26) are used by no cause.
#include <cstdint>

namespace morvane::worker {

using UpdateReason = uint8_t;

inline constexpr UpdateReason kReasonNone = 0;
inline constexpr UpdateReason kReasonSearch = 1;
// SetTimes putting back the bounds an optional interval had before it was made present.
inline constexpr UpdateReason kReasonSetTimesRestore = 3;
inline constexpr UpdateReason kReasonAlternative = 4;
inline constexpr UpdateReason kReasonSpan = 5;
// Resource timetables (noOverlap and cumul), the neighbour links of a noOverlap and the heights
// limited to a cumul's capacity.
inline constexpr UpdateReason kReasonTimetable = 7;
inline constexpr UpdateReason kReasonDetectablePrecedences = 8;
inline constexpr UpdateReason kReasonNotFirstNotLast = 9;
inline constexpr UpdateReason kReasonEdgeFinding = 10;
inline constexpr UpdateReason kReasonCumulEnergy = 11;
inline constexpr UpdateReason kReasonCumulDisjunctive = 12;
inline constexpr UpdateReason kReasonTransitions = 13;
// Expression demons and the checked bound updates.
inline constexpr UpdateReason kReasonChecked = 15;
inline constexpr UpdateReason kReasonObjectiveCut = 16;
inline constexpr UpdateReason kReasonNeighbourhood = 17;
inline constexpr UpdateReason kReasonNoGood = 18;
inline constexpr UpdateReason kReasonRootBoolPost = 19;
inline constexpr UpdateReason kReasonReservoirLevel = 20;
inline constexpr UpdateReason kReasonReservoirStrongLevel = 21;
inline constexpr UpdateReason kReasonReservoirStepCopy = 22;
inline constexpr UpdateReason kReasonStepFunction = 23;
// Lexicographic orderings.
inline constexpr UpdateReason kReasonIntLex = 27;

}  // namespace morvane::worker
