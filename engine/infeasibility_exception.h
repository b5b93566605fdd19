#pragma once
// Thrown while a model is loaded or a constraint is posted when the problem is found infeasible.
// Never thrown during propagation, where failure is a return value.
namespace morvane::worker {

class InfeasibilityException {};

[[noreturn]] void throwInfeasible();

}  // namespace morvane::worker
