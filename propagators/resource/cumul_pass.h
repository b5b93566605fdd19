#pragma once
// What the cumul passes (and the noOverlap passes that write plain bounds) share: the frame of a pass (the worker's `BoundUpdateList` taken with the
// pass's reason, scratch memory released on every path). Each pass is written once for the forward
// direction, which raises startMin values, and run again on the mirrored `TaskView`, which lowers
// endMax values.
#include <cstdint>

#include "engine/bound_update_list.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/resource/pass_frame.h"
#include "propagators/resource/resource.h"
#include "propagators/resource/task_view.h"

namespace morvane::worker {

class CumulDeductions : public BoundPassFrame {
public:
  using BoundPassFrame::BoundPassFrame;

  // Raises the view's startMin of `v` (reference `ref`) to x; false when that fails the pass (a
  // present interval whose startMax lies below x). An optional interval always gets its item:
  // the apply step makes it absent when the range empties.
  template <bool Mirror>
  [[nodiscard]] bool raise(const IntervalVar* v, VarRef ref, int32_t x) {
    if (v->isPresent() && TaskView<Mirror>::startMax(v) < x) return false;
    if constexpr (Mirror) {
      BoundUpdateList::push(list_, OpEndMax, untagged(ref), -x);
    } else {
      BoundUpdateList::push(list_, OpStartMin, untagged(ref), x);
    }
    return true;
  }

  // Lowers the view's endMax of `v` to x; false when that fails the pass (a present interval whose
  // endMin lies above x).
  template <bool Mirror>
  [[nodiscard]] bool lower(const IntervalVar* v, VarRef ref, int32_t x) {
    if (v->isPresent() && TaskView<Mirror>::endMin(v) > x) return false;
    if constexpr (Mirror) {
      BoundUpdateList::push(list_, OpStartMin, untagged(ref), -x);
    } else {
      BoundUpdateList::push(list_, OpEndMax, untagged(ref), x);
    }
    return true;
  }

};

}  // namespace morvane::worker
