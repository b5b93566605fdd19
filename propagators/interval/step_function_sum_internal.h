#pragma once
// What the in-range and the expression callbacks of step-function sums share: a's bounds as a
// search takes them, the witness test and store, and the narrowing of the length bounds from
// the length searches. Internal to the step-function sum propagators.
#include <cstdint>

#include "engine/var_header.h"
#include "propagators/interval/step_function_lines.h"
#include "propagators/interval/step_function_sum.h"

namespace morvane::worker::step_sum {

step_lines::PlacementBounds boundsOf(const IntervalVar* a);
// sMin <= s <= sMax and eMin <= e <= eMax, each one unsigned comparison: the initial witnesses
// (kInt32Min, kInt32Max) fail only through the wrap.
bool witnessValid(const IntervalVar* a, int32_t s, int32_t e);
// Raises the length minimum to the least length and lowers the maximum to the greatest (either
// may be null), each change marked with `reason`.
void narrowLengths(IntervalVar* a, const StepFunctionIntegral::Witness* least,
                   const StepFunctionIntegral::Witness* greatest, UpdateReason reason);
// Saves the two words (start, end) on the trail and writes the witness.
void storeWitness(int32_t* words, const StepFunctionIntegral::Witness& w);

}  // namespace morvane::worker::step_sum
