#include "engine/infeasibility_exception.h"

namespace morvane::worker {

void throwInfeasible() { throw InfeasibilityException(); }

}  // namespace morvane::worker
