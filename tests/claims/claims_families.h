#pragma once
// The families of random claims models. Each generator draws one small model from a seed; the
// domains are kept small enough for enumeration (the caller redraws a model with too many
// assignments).
#include <cstdint>
#include <random>
#include <span>

#include "claims/claims_model.h"

namespace morvane::claims {

struct Family {
  const char* name;
  ClaimModel (*generate)(std::mt19937& rng);
};

// Pure integer models; intervals with free integer variables; optional intervals with implied
// points; the scheduling kinds whose meanings presolve, the checker and the engine must share;
// lexicographic objectives, and lexicographic objectives whose optimum may leave levels absent.
std::span<const Family> families();

}  // namespace morvane::claims
