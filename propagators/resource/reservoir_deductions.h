#pragma once
// The frame of a reservoir pass (`BoundPassFrame`) and the deductions both reservoir passes
// append. A deduction names a step through one of its items and becomes the operations of the
// step's kinds:
//
//   deduction          Start          End            Constant time
//   earliest time t    start min t    end min t      nothing
//   latest time t      start max t    end max t      nothing
//
//   deduction          Variable       Negated        Constant height
//   height at most v   int max v      int min -v     start min 2147483647 on an undecided
//   height at least v  int min v      int max -v     interval (the step cannot be present)
//
// Required presence: interval present when the interval is undecided, then int present when the
// height variable is undecided. Values come in 64 bits and are clamped to ±2147483647: a bound
// beyond the 32-bit range empties the variable all the same when the list is applied.
#include <cstdint>

#include "engine/bound_update_list.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/resource/pass_frame.h"
#include "propagators/resource/reservoir.h"

namespace morvane::worker {

class ReservoirDeductions : public BoundPassFrame {
public:
  using BoundPassFrame::BoundPassFrame;

  void earliest(const ReservoirStep& s, int64_t t) {
    if (s.timeKind != StepAtConstant) push(s.timeKind == StepAtStart ? OpStartMin : OpEndMin, s.time, t);
  }
  void latest(const ReservoirStep& s, int64_t t) {
    if (s.timeKind != StepAtConstant) push(s.timeKind == StepAtStart ? OpStartMax : OpEndMax, s.time, t);
  }
  void heightAtMost(const ReservoirStep& s, int64_t v) { boundHeight(s, v, OpIntMax, OpIntMin); }
  void heightAtLeast(const ReservoirStep& s, int64_t v) { boundHeight(s, v, OpIntMin, OpIntMax); }
  void requirePresence(const ReservoirStep& s) {
    Worker& w = thisWorker();
    if (s.timeKind != StepAtConstant && w.intervalVarAt(VarRef(s.time))->isOptional()) {
      push(OpIntervalPresent, s.time, 0);
    }
    if (s.heightKind != HeightConstant && w.intVarAt(VarRef(s.height))->isOptional()) {
      push(OpIntPresent, s.height, 0);
    }
  }

private:
  void push(uint32_t op, int32_t ref, int64_t value) {
    const int32_t v = value > kInt32Max ? kInt32Max : (value < kInt32Min ? kInt32Min : int32_t(value));
    BoundUpdateList::push(list_, op, VarRef(ref), v);
  }
  // `op` on a Variable height, `negatedOp` with -v on a Negated one.
  void boundHeight(const ReservoirStep& s, int64_t v, uint32_t op, uint32_t negatedOp) {
    if (s.heightKind == HeightVariable) {
      push(op, s.height, v);
    } else if (s.heightKind == HeightNegated) {
      push(negatedOp, s.height, -v);
    } else {
      excludeConstantHeight(s);
    }
  }
  // A constant height that cannot be met: the step's interval, when undecided, cannot be present.
  void excludeConstantHeight(const ReservoirStep& s) {
    if (s.timeKind != StepAtConstant && thisWorker().intervalVarAt(VarRef(s.time))->isOptional()) {
      push(OpStartMin, s.time, kInt32Max);
    }
  }

};

}  // namespace morvane::worker
