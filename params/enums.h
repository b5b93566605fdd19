#pragma once
// The seven enumerations of the solver parameters. Each is stored as a 32-bit unsigned value, and
// a stored value may lie outside the named enumerators only where a parameter has no range check
// (none of the seven today). `EnumNames<E>` gives the value names in enumerator order: a name's
// position is its value. Text and JSON input match these names without regard to case.
#include <array>
#include <cstdint>
#include <string_view>

namespace morvane {

enum class ColorMode : uint32_t { Never = 0, Auto = 1, Always = 2 };
enum class SearchType : uint32_t { LNS = 0, FDS = 1, FDSLB = 2, SetTimes = 3 };
enum class FDSRatingAverageComparison : uint32_t { Off = 0, Global = 1, Depth = 2 };
enum class FDSReductionFactor : uint32_t { Normal = 0, Zero = 1, Random = 2 };
enum class FDSStrongBranchingCriterion : uint32_t { Both = 0, Left = 1, Right = 2 };
enum class FDSRestartStrategy : uint32_t { Geometric = 0, Nested = 1, Luby = 2 };
enum class FDSLBStrategy : uint32_t { Minimum = 0, Random = 1, Split = 2 };

template <class E>
struct EnumNames;

#define MORVANE_ENUM_NAMES(E, ...)                                          \
  template <>                                                               \
  struct EnumNames<E> {                                                     \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
  };

MORVANE_ENUM_NAMES(ColorMode, "Never", "Auto", "Always")
MORVANE_ENUM_NAMES(SearchType, "LNS", "FDS", "FDSLB", "SetTimes")
MORVANE_ENUM_NAMES(FDSRatingAverageComparison, "Off", "Global", "Depth")
MORVANE_ENUM_NAMES(FDSReductionFactor, "Normal", "Zero", "Random")
MORVANE_ENUM_NAMES(FDSStrongBranchingCriterion, "Both", "Left", "Right")
MORVANE_ENUM_NAMES(FDSRestartStrategy, "Geometric", "Nested", "Luby")
MORVANE_ENUM_NAMES(FDSLBStrategy, "Minimum", "Random", "Split")

#undef MORVANE_ENUM_NAMES

}  // namespace morvane
