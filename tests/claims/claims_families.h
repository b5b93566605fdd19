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
  // A short time limit in seconds, which a run may reach without a proof; 0: the default limit,
  // long enough that every run must prove.
  double timeLimit = 0;
  // A relative gap tolerance for every run; 0: the default, which lets a large objective stop a
  // few units short of its optimum.
  double relativeGapTolerance = 0;
};

// Pure integer models; intervals with free integer variables; optional intervals with implied
// points; the scheduling kinds whose meanings presolve, the checker and the engine must share;
// lexicographic objectives, and lexicographic objectives whose optimum may leave levels absent;
// optional pulses under a small capacity; integers at the ends of their range, with float
// comparisons their bounds decide; attributes of intervals whose bounds span more than the value
// range; enumerations of intervals that may take length 0.
std::span<const Family> families();

// Alternative and span mains on one noOverlap or cumul with their members
// (claims_member_resources.cpp).
ClaimModel membersOnOneResource(std::mt19937& rng);

}  // namespace morvane::claims
