#pragma once
// The frame of a resource pass that writes plain bounds: the worker's `BoundUpdateList` taken with
// the pass's reason, and the temporary memory released to the mark taken on entry, on every path
// (exceptions included). Each family adds its own ways of appending deductions.
#include <cstdint>

#include "engine/bound_update_list.h"
#include "engine/worker.h"

namespace morvane::worker {

class BoundPassFrame {
public:
  explicit BoundPassFrame(UpdateReason reason)
      : list_(BoundUpdateList::take(reason)), mark_(thisWorker().temporaryAllocator_.mark()) {}
  ~BoundPassFrame() { thisWorker().temporaryAllocator_.release(mark_); }
  BoundPassFrame(const BoundPassFrame&) = delete;
  BoundPassFrame& operator=(const BoundPassFrame&) = delete;

  template <class T>
  T* scratch(uint64_t n) {
    return static_cast<T*>(thisWorker().temporaryAllocator_.allocate(sizeof(T) * n));
  }

  PassResult fail() {
    list_->ok = 0;
    return done();
  }
  PassResult done() { return {BoundUpdateList::apply, list_}; }
  const BoundUpdateList* list() const { return list_; }

protected:
  BoundUpdateList* list_;

private:
  TemporaryMark mark_;
};

}  // namespace morvane::worker
