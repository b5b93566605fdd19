#pragma once
// A monotone stack of {time, value} entries above a bottom entry that never leaves, for the walks
// of the strong reservoir pass. A room staircase keeps values strictly decreasing from the bottom
// up (an entry may equal the bottom's value) and answers "the largest room among the events from
// the current one up to time t" when its entries are pushed in decreasing time; a slack staircase
// keeps values strictly increasing and answers "the nearest pushed event whose slack is below k".
// Both queries are binary searches; when no entry answers, the bottom entry does.
//
// The entries come from the worker's temporary memory, one more than the number of pushes the
// caller makes (pops never free a slot), and nothing is allocated afterwards.
#include <cassert>
#include <cstdint>

#include "engine/allocators.h"

namespace morvane::worker {

struct StaircaseEntry {
  int32_t time;
  int32_t value;
};

class WindowStaircase {
public:
  // Room for `pushes` entries above the bottom.
  WindowStaircase(TemporaryAllocator& scratch, uint32_t pushes, StaircaseEntry bottom);

  uint32_t size() const { return top_ + 1; }
  const StaircaseEntry& entry(uint32_t i) const { return entries_[i]; }

  // Drops the entries (never the bottom) whose value is at most v, then pushes {t, v}.
  void pushRoom(int32_t t, int32_t v) {
    while (top_ > 0 && entries_[top_].value <= v) --top_;
    push(t, v);
  }
  // Drops the entries (never the bottom) whose value is at least v, then pushes {t, v}.
  void pushSlack(int32_t t, int32_t v) {
    while (top_ > 0 && entries_[top_].value >= v) --top_;
    push(t, v);
  }

  // The value of the entry with the largest time at or before t, the times decreasing from the
  // bottom up; the bottom's value when every entry is later than t.
  int32_t maxRoomUpTo(int32_t t) const;

  // The highest entry whose value is below k, the values increasing from the bottom up; the bottom
  // entry when none is.
  StaircaseEntry firstBelow(int32_t k) const;

private:
  void push(int32_t t, int32_t v) {
    assert(top_ + 1 < capacity_);
    entries_[++top_] = {t, v};
  }

  StaircaseEntry* entries_;
  uint32_t capacity_;
  uint32_t top_;
};

}  // namespace morvane::worker
