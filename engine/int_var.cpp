/*
 * Implements IntVar printing and the posting-time limits that keep c times a variable, or a
 * literal, within the value range. limitRangeForFactor computes the narrowed range.
 * makeAbsentOrThrow handles an empty result for integer and interval variables alike.
 */
#include "base/limits.h"
#include "engine/int_var.h"

#include <cstdlib>
#include <ostream>

#include "engine/infeasibility_exception.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

void printBound(std::ostream& out, int32_t value) {
  int64_t v = value;
  // Bounds within 1000 of a range end print relative to that end, using 64-bit sums: -715827880
  // prints as IntervalMin+2, and 2147483640 prints as Int32Max-7.
  if (v + kInt32Max >= 0 && v + kInt32Max <= 1000) {
    out << "Int32Min";
    if (v + kInt32Max != 0) out << '+' << v + kInt32Max;
  } else if (v + kTimeMax >= 0 && v + kTimeMax <= 1000) {
    out << "IntervalMin";
    if (v + kTimeMax != 0) out << '+' << v + kTimeMax;
  } else if (v >= kInt32Max - 1000) {
    out << "Int32Max";
    if (kInt32Max - v != 0) out << '-' << kInt32Max - v;
  } else if (v >= kTimeMax - 1000 && v <= kTimeMax) {
    out << "IntervalMax";
    if (kTimeMax - v != 0) out << '-' << kTimeMax - v;
  } else {
    out << v;
  }
}

std::ostream& IntVar::print(std::ostream& out, const IntVar* var) {
  const Worker& w = thisWorker();
  uint32_t index = var->header.index;
  // When the names table is shorter than the index or holds no name, the variable prints as Var#
  // and its index.
  const char* name = index < w.intNames_.size ? w.intNames_[index] : nullptr;
  if (name) {
    out << name;
  } else {
    out << "Var#" << index;
  }
  // An absent variable's bounds carry no meaning, so none are printed.
  if (var->isAbsent()) return out << "[absent]";
  out << '[' << (var->isPresent() ? "present: " : "optional: ");
  printBound(out, var->min);
  if (var->min != var->max) {
    out << "..";
    printBound(out, var->max);
  }
  return out << ']';
}

int setIntVarRange(const VarRef* ref, int32_t lo, int32_t hi, unsigned requirement) {
  return thisWorker().variableAllocator_.at<IntVar>(*ref)->setRange(lo, hi, requirement);
}

namespace {

template <class Var>
void absentOrInfeasible(Var* v) {
  // While posting, a present variable cannot become absent, so this is infeasibility; otherwise
  // the change is counted as a checked one.
  if (v->isPresent()) throwInfeasible();
  v->assignAbsent();
  v->countChange(kReasonChecked);
}

}  // namespace

void makeAbsentOrThrow(IntVar* v) { absentOrInfeasible(v); }
void makeAbsentOrThrow(IntervalVar* v) { absentOrInfeasible(v); }

bool limitRangeForFactor(int32_t c, int32_t& lo, int32_t& hi) {
  int64_t a = std::llabs(int64_t(c));
  // A factor of 0 keeps every product at 0: nothing to limit (and no division by zero). A factor
  // of 1 limits only what lies beyond the value range, as an interval's length may.
  if (a == 0) return false;
  // Example: c = -3 gives b = 357913941; [-400000000, 10] becomes [-357913941, 10]. A hi below -b
  // leaves lo greater than hi, an empty range.
  int32_t b = int32_t(kValueMax / a);
  if (lo < -b) {
    lo = -b;
  } else if (hi <= b) {
    return false;
  }
  if (hi > b) hi = b;
  return true;
}

void limitIntVarForFactor(int32_t c, const VarRef* ref) {
  IntVar* v = thisWorker().intVarAt(*ref);
  if (v->isAbsent()) return;
  int32_t lo = v->min;
  int32_t hi = v->max;
  if (!limitRangeForFactor(c, lo, hi)) return;
  // An empty limit leaves no allowed value: an optional variable becomes absent, and a present one
  // throws.
  if (lo > hi) return makeAbsentOrThrow(v);
  v->saveAndEnqueue();
  v->min = lo;
  v->max = hi;
  v->countChange(kReasonChecked);
}

void limitLiteralForFactor(int64_t c, const VarRef* literal) {
  if (std::llabs(c) <= kValueMax) return;
  Worker& w = thisWorker();
  // Bit 0 of the reference chooses between an integer and an interval variable; a literal whose c
  // leaves the value range cannot be true.
  if (*literal & 1) {
    IntVar* v = w.intVarAt(*literal);
    if (!v->isAbsent()) makeAbsentOrThrow(v);
  } else {
    IntervalVar* v = w.intervalVarAt(*literal);
    if (!v->isAbsent()) makeAbsentOrThrow(v);
  }
}

}  // namespace morvane::worker
