#pragma once
// The outcome of one presolve pass, of presolve as a whole and of a solution check. The values
// are ranked where several apply at once: an error outranks infeasibility, and both outrank the
// deadline.
#include <cstdint>

namespace morvane {

enum class PresolveStatus : uint32_t { Ok = 0, Infeasible = 1, TimeLimit = 2, Error = 3 };

}  // namespace morvane
