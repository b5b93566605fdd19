#pragma once
// What the noOverlap passes share: the frame of a pass (the worker's `IntervalUpdateList` taken
// with the pass's reason, scratch memory released on every path) and the writing of start and end
// items under the failure rule: an item that would empty a present interval fails the pass
// instead; an optional interval always gets its item and the apply step makes it absent.
#include <cstdint>

#include "engine/interval_update_list.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {

class NoOverlapDeductions {
public:
  NoOverlapDeductions(Resource* resource, UpdateReason reason)
      : resource_(resource), list_(IntervalUpdateList::take(reason)),
        mark_(thisWorker().temporaryAllocator_.mark()) {}
  ~NoOverlapDeductions() { thisWorker().temporaryAllocator_.release(mark_); }
  NoOverlapDeductions(const NoOverlapDeductions&) = delete;
  NoOverlapDeductions& operator=(const NoOverlapDeductions&) = delete;

  // Raises startMin of `v` (reference `ref`) to `bound`; false when that fails the pass.
  [[nodiscard]] bool start(const IntervalVar* v, VarRef ref, int64_t bound, uint32_t callback,
                           VarRef link) {
    if (v->isPresent() && v->startMax < bound) return false;
    IntervalUpdateList::push(list_, ref | 1, saturateI32(bound), callback, int32_t(link));
    return true;
  }
  // Lowers endMax of `v` to `bound`; false when that fails the pass.
  [[nodiscard]] bool end(const IntervalVar* v, VarRef ref, int64_t bound, uint32_t callback,
                         VarRef link) {
    if (v->isPresent() && bound < v->endMin) return false;
    IntervalUpdateList::push(list_, untagged(ref), saturateI32(bound), callback, int32_t(link));
    return true;
  }

  // Raises the view's startMin of `v` to `bound`: a start item forward, an end item at -bound
  // mirrored; false when that fails the pass.
  template <bool Mirror>
  [[nodiscard]] bool raise(const IntervalVar* v, VarRef ref, int64_t bound, uint32_t callback, VarRef link) {
    return Mirror ? end(v, ref, -bound, callback, link) : start(v, ref, bound, callback, link);
  }

  PassResult fail() {
    list_->ok = 0;
    return {IntervalUpdateList::apply, list_};
  }
  // Any deduction may change the orders: every order is refreshed before its next use.
  PassResult done() {
    if (list_->size != 0) resource_->dirty_ |= kDirtyAll;
    return {IntervalUpdateList::apply, list_};
  }

private:
  Resource* resource_;
  IntervalUpdateList* list_;
  TemporaryMark mark_;
};

}  // namespace morvane::worker
