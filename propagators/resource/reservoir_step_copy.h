#pragma once
// The channel between a reservoir step's sources (an interval and a variable height, either of
// which may be absent) and the pair of optional auxiliary copies the reservoir reads instead. A
// reservoir reads one presence per step, while such a step counts only when both sources are
// present: the copies stand for the step. The channel keeps three rules:
//   - the copies are present exactly when both sources are, and present or absent together;
//   - while that is open, the copies stay within the sources' bounds (never the reverse: what the
//     reservoir deduces on an open step must not narrow sources that may still count without it);
//   - once present, copies and sources have equal bounds both ways; once absent, the sources may
//     not both be present.
// One record is attached to each of the four variables (interval, height, copy interval, copy
// height, in that order); each moves on its own, by trailed writes of its function word, from
// Channel (`propagate`) to Present (`propagatePresent`, final in a branch) or to Absent
// (`propagateAbsent`) and Disabled (function 0). Every state reads all four variables, so the
// four records always agree in effect. A callback returns 1 when a present variable would have to
// become absent or empty; changes already made stay for the backtrack to undo.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

struct ReservoirStepCopyData {
  CallbackFn function;
  uint32_t next;
  VarRef interval;
  VarRef height;
  VarRef copyInterval;
  VarRef copyHeight;
};

struct ReservoirStepCopy {
  // Attaches the channel; propagates nothing.
  static void post(IntervalVar* interval, IntVar* height, IntervalVar* copyInterval, IntVar* copyHeight);

  static int32_t propagate(VarCallback* record, VarHeader* var);
  static int32_t propagateAbsent(VarCallback* record, VarHeader* var);
  static int32_t propagatePresent(VarCallback* record, VarHeader* var);
};

}  // namespace morvane::worker
