#include "propagators/resource/window_staircase.h"

namespace morvane::worker {

WindowStaircase::WindowStaircase(TemporaryAllocator& scratch, uint32_t pushes, StaircaseEntry bottom) {
  capacity_ = pushes + 1;
  entries_ = static_cast<StaircaseEntry*>(scratch.allocate(uint64_t(sizeof(StaircaseEntry)) * capacity_));
  entries_[0] = bottom;
  top_ = 0;
}

int32_t WindowStaircase::maxRoomUpTo(int32_t t) const {
  // The entries at or before t form the top of the stack: find the lowest of them.
  uint32_t lo = 0;
  uint32_t hi = top_ + 1;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (entries_[mid].time <= t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo <= top_ ? entries_[lo].value : entries_[0].value;
}

StaircaseEntry WindowStaircase::firstBelow(int32_t k) const {
  // The entries below k form the bottom of the stack: find the highest of them.
  uint32_t lo = 0;
  uint32_t hi = top_ + 1;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (entries_[mid].value < k) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo > 0 ? entries_[lo - 1] : entries_[0];
}

}  // namespace morvane::worker
