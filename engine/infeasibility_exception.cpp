/*
 * Gives InfeasibilityException its fixed message, plus a helper that throws it.
 */
#include "engine/infeasibility_exception.h"

namespace morvane::worker {

const char* InfeasibilityException::what() const noexcept {
  return "The model is infeasible: a constraint cannot hold while the model is built.";
}

void throwInfeasible() { throw InfeasibilityException(); }

}  // namespace morvane::worker
