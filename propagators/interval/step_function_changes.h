#pragma once
// The changes the step-function callbacks make, each followed by the change mark: presence, a
// plain range write on an integer variable (its domain is a range), and the trailed store of a
// cached word. Internal to the step-function propagators.
#include <cstdint>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"

namespace morvane::worker::step_changes {

// Stores a cached word, saving the old one on the trail when it changes.
inline void store(uint32_t& word, uint32_t value) {
  if (word == value) return;
  thisCore().trail_.save<1>(&word);
  word = value;
}
inline void store(int32_t& word, int32_t value) { store(reinterpret_cast<uint32_t&>(word), uint32_t(value)); }

template <class Var>
void makeAbsent(Var* v) {
  v->assignAbsent();
  v->countChange(kReasonNone);
}
// The presence rule of a variable that must lose every value: 1 (failure) when it is present,
// otherwise it is made absent (if it is not already) and 0.
template <class Var>
int32_t loseAll(Var* v) {
  if (v->isPresent()) return 1;
  if (!v->isAbsent()) makeAbsent(v);
  return 0;
}

// Writes [lo, hi], within the variable's range, into an integer variable.
inline void narrow(IntVar* v, int32_t lo, int32_t hi) {
  if (lo == v->min && hi == v->max) return;
  v->saveAndEnqueue();
  v->min = lo;
  v->max = hi;
  v->countChange(kReasonNone);
}

}  // namespace morvane::worker::step_changes
