#pragma once
// Thrown while a model is loaded or a constraint is posted when the problem is found infeasible.
// Never thrown during propagation, where failure is a return value. Model loading catches it; one
// that escapes is still a `std::exception`, so a catch-all handler can report it.
#include <exception>

namespace morvane::worker {

class InfeasibilityException : public std::exception {
public:
  const char* what() const noexcept override;
};

[[noreturn]] void throwInfeasible();

}  // namespace morvane::worker
