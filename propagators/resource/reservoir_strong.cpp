// The strong level pass of a reservoir (queue 2, ReservoirPropagationLevel 2). Where the level
// pass bounds the level at each event time, this one bounds the change of the level over every
// window between two event times: for s <= t, level(t) - level(just before s) is the sum of the
// heights of the present steps whose time lies in [s, t], and both levels lie in the level range,
// so the change lies within +-width, width = levelMax_ - levelMin_. Windows that begin before the
// first event are measured from settledLevel_, so that they also bound the level itself.
//
//   forward sweep   events (groups of equal key, a leading event at kTimeMin) in increasing time,
//                   a rise tree and a drop tree (`WindowTree`) over them. At each event the trees
//                   give the largest forced rise and drop over the windows ending there (a step
//                   that must lie inside counts with its least height, one that may lie inside
//                   when that lowers the rise; an optional step never raises it); either beyond
//                   width fails, otherwise the margins cap the roots. A closing step whose least
//                   height is positive (greatest height negative) gets, through `firstFit`, the
//                   first event from which it fits under the checked windows as earliest time.
//   backward walk   rooms (from the pushed-down trees) and slacks (width - worst, at most the
//                   largest height) of the events in four `WindowStaircase`s bound each step's
//                   latest time, its heights and, for an optional step the windows need, presence.
//   mirrored sweep  the same in decreasing time, the windows read from their start: latest times.
//   forward walk    two slack staircases bound earliest times, heights and presence.
//
// Sums are 64-bit (a level range may be nearly 2^32 wide, heights reach 2^30); rooms enter the
// 32-bit staircases clamped to +-2147483647, which changes no deduction (a room that large fits
// any height), and deductions are clamped to the 32-bit range by the frame. Every scratch structure
// comes from temporary memory, released by the frame on every return and when an allocation failure
// passes through.
#include <algorithm>

#include "propagators/resource/reservoir.h"
#include "propagators/resource/reservoir_deductions.h"
#include "propagators/resource/window_staircase.h"
#include "propagators/resource/window_tree.h"

namespace morvane::worker {

namespace {

struct WindowEvent {
  int32_t time;
  // Forward: the first item after the event's group; mirrored: the last item before it (-1).
  int32_t groupEnd;
  int64_t worstRise;
  int64_t worstDrop;
};

int32_t clampToInt32(int64_t v) { return v > kInt32Max ? kInt32Max : (v < kInt32Min ? kInt32Min : int32_t(v)); }

class StrongSweep {
public:
  StrongSweep(Reservoir& r, ReservoirDeductions& out)
      : r_(r), out_(out), items_(r.steps_ + r.settledCount_), n_(r.liveCount_ - r.settledCount_),
        width_(int64_t(r.levelMax_) - r.levelMin_), h_(r.maxAbsHeight_), scratch_(thisWorker().temporaryAllocator_) {}

  PassResult run() {
    capacity_ = n_;
    events_ = out_.scratch<WindowEvent>(capacity_);
    if (!forward()) return out_.fail();
    if (!mirrored()) return out_.fail();
    return out_.done();
  }

private:
  // Appends an event, doubling the array (at least 4) when it is full.
  void pushEvent(int32_t time, int32_t groupEnd) {
    if (m_ == capacity_) {
      const uint32_t grown = capacity_ * 2 < 4 ? 4 : capacity_ * 2;
      WindowEvent* fresh = out_.scratch<WindowEvent>(grown);
      for (uint32_t e = 0; e < m_; ++e) fresh[e] = events_[e];
      events_ = fresh;
      capacity_ = grown;
    }
    events_[m_++] = {time, groupEnd, 0, 0};
  }

  uint32_t* itemMap() { return out_.scratch<uint32_t>(r_.stepCount_); }

  int32_t slack(int64_t worst) const { return clampToInt32(std::min<int64_t>(width_ - worst, h_)); }

  // The window check at event e: false when the largest forced rise or drop exceeds width, else
  // the margins cap the roots.
  bool checkRise(WindowTree& rise, WindowEvent& ev, int64_t openLow) {
    ev.worstRise = rise.root().maxSuffix + openLow;
    if (ev.worstRise > width_) return false;
    rise.capRoot(width_ - openLow);
    return true;
  }
  bool checkDrop(WindowTree& drop, WindowEvent& ev, int64_t openHigh) {
    ev.worstDrop = drop.root().maxSuffix - openHigh;
    if (ev.worstDrop > width_) return false;
    drop.capRoot(width_ + openHigh);
    return true;
  }

  // A step that must lie in a window from its event k on but fits nowhere before event x: its
  // bound (earliest forward, latest mirrored) moves to x. Then, unless optional, its amount joins
  // the tree at k.
  template <bool Mirror>
  void placeFixedPart(WindowTree& tree, const ReservoirStep& s, uint32_t k, uint32_t e, int64_t amount) {
    if (k < e) {
      const uint32_t x = tree.firstFit(k, e, amount);
      if (x > k) {
        if constexpr (Mirror) {
          out_.latest(s, events_[x].time);
        } else {
          out_.earliest(s, events_[x].time);
        }
      }
    }
    if (!s.optional) {
      tree.pushPath(k);
      tree.add(k, amount);
    }
  }

  bool forward() {
    uint32_t* map = itemMap();
    m_ = 0;
    if (items_[0].key != kTimeMin) pushEvent(kTimeMin, 0);
    for (uint32_t i = 0; i < n_;) {
      const int32_t key = items_[i].key;
      const uint32_t e = m_;
      for (; i < n_ && items_[i].key == key; ++i) {
        if (items_[i].opening()) map[items_[i].stepIndex] = e;
      }
      pushEvent(key, int32_t(i));
    }

    WindowTree rise(scratch_, m_);
    WindowTree drop(scratch_, m_);
    rise.add(0, int64_t(r_.settledLevel_) - r_.levelMin_);
    drop.add(0, int64_t(r_.levelMax_) - r_.settledLevel_);
    int64_t openLow = 0;
    int64_t openHigh = 0;
    uint32_t i = 0;
    for (uint32_t e = 0; e < m_; ++e) {
      rise.beginEvent(e);
      drop.beginEvent(e);
      for (; i < uint32_t(events_[e].groupEnd); ++i) {
        const ReservoirStep& s = items_[i];
        if (s.opening()) {
          openLow += negPart(s.heightMin);
          openHigh += posPart(s.heightMax);
          continue;
        }
        const uint32_t k = map[s.stepIndex];
        if (s.heightMin < 0) {
          openLow -= s.heightMin;
          rise.add(e, s.heightMin);
        } else if (s.heightMin > 0) {
          placeFixedPart<false>(rise, s, k, e, s.heightMin);
        }
        if (s.heightMax > 0) {
          openHigh -= s.heightMax;
          drop.add(e, -int64_t(s.heightMax));
        } else if (s.heightMax < 0) {
          placeFixedPart<false>(drop, s, k, e, -int64_t(s.heightMax));
        }
      }
      if (!checkRise(rise, events_[e], openLow) || !checkDrop(drop, events_[e], openHigh)) return false;
    }
    rise.pushAll();
    drop.pushAll();
    backwardWalk(rise, drop);
    return true;
  }

  void backwardWalk(const WindowTree& rise, const WindowTree& drop) {
    WindowStaircase riseRooms(scratch_, m_, {kInt32Max, kInt32Max});
    WindowStaircase dropRooms(scratch_, m_, {kInt32Max, kInt32Max});
    WindowStaircase riseSlacks(scratch_, m_, {kInt32Max, kInt32Min});
    WindowStaircase dropSlacks(scratch_, m_, {kInt32Max, kInt32Min});
    uint32_t c = m_ - 1;
    riseRooms.pushRoom(events_[c].time, clampToInt32(rise.room(c)));
    dropRooms.pushRoom(events_[c].time, clampToInt32(drop.room(c)));
    for (uint32_t i = n_; i-- > 0;) {
      const ReservoirStep& s = items_[i];
      if (s.key != events_[c].time) {
        --c;
        const int32_t t = events_[c].time;
        riseRooms.pushRoom(t, clampToInt32(rise.room(c)));
        riseSlacks.pushSlack(t, slack(events_[c].worstRise));
        dropRooms.pushRoom(t, clampToInt32(drop.room(c)));
        dropSlacks.pushSlack(t, slack(events_[c].worstDrop));
      }
      if (!s.opening()) continue;
      const int32_t tmax = s.otherTime;
      // Low side: a step that may lower the level and could still happen after an event whose
      // rise slack is below its depth must happen by then, at most that slack above its least
      // height; its height is bounded by the rooms up to its latest time.
      {
        const int64_t v = s.optional ? negPart(s.heightMin) : s.heightMin;
        int64_t limit = kInt32Max;
        int32_t t = tmax;
        if (v < 0) {
          const StaircaseEntry below = riseSlacks.firstBelow(clampToInt32(-v));
          if (tmax > below.time) {
            out_.latest(s, below.time);
            limit = v + below.value;
            t = below.time;
          }
        }
        const int64_t cap = std::min<int64_t>(v + riseRooms.maxRoomUpTo(t), limit);
        if (s.heightMax > cap) out_.heightAtMost(s, cap);
        if (cap < 0 && s.optional) out_.requirePresence(s);
      }
      // High side, the mirror image on greatest heights and drops.
      {
        const int64_t u = s.optional ? posPart(s.heightMax) : s.heightMax;
        int64_t floor = kInt32Min;
        int32_t t = tmax;
        if (u > 0) {
          const StaircaseEntry below = dropSlacks.firstBelow(clampToInt32(u));
          if (tmax > below.time) {
            out_.latest(s, below.time);
            floor = u - below.value;
            t = below.time;
          }
        }
        const int64_t need = std::max<int64_t>(floor, u - dropRooms.maxRoomUpTo(t));
        if (s.heightMin < need) out_.heightAtLeast(s, need);
        if (need > 0 && s.optional) out_.requirePresence(s);
      }
    }
  }

  bool mirrored() {
    uint32_t* map = itemMap();
    m_ = 0;
    for (uint32_t i = n_; i > 0;) {
      const int32_t key = items_[i - 1].key;
      const uint32_t e = m_;
      for (; i > 0 && items_[i - 1].key == key; --i) {
        if (!items_[i - 1].opening()) map[items_[i - 1].stepIndex] = e;
      }
      pushEvent(key, int32_t(i) - 1);
    }
    if (items_[0].key != kTimeMin) pushEvent(kTimeMin, -1);

    WindowTree drop(scratch_, m_);
    WindowTree rise(scratch_, m_);
    int64_t openHigh = 0;
    int64_t openLow = 0;
    int32_t i = int32_t(n_) - 1;
    for (uint32_t e = 0; e < m_; ++e) {
      drop.beginEvent(e);
      rise.beginEvent(e);
      // The windows from the start of time are checked exactly by the forward half; here they take
      // a start one width looser (levelMin_ instead of levelMax_ above the settled level for drops,
      // and the mirror for rises), which is still sound.
      if (e == m_ - 1) {
        drop.add(e, int64_t(r_.levelMin_) - r_.settledLevel_);
        rise.add(e, int64_t(r_.settledLevel_) - r_.levelMax_);
      }
      for (; i > events_[e].groupEnd; --i) {
        const ReservoirStep& s = items_[i];
        if (!s.opening()) {
          openHigh += posPart(s.heightMax);
          openLow += negPart(s.heightMin);
          continue;
        }
        const uint32_t k = map[s.stepIndex];
        if (s.heightMax > 0) {
          openHigh -= s.heightMax;
          drop.add(e, -int64_t(s.heightMax));
        } else if (s.heightMax < 0) {
          placeFixedPart<true>(drop, s, k, e, -int64_t(s.heightMax));
        }
        if (s.heightMin < 0) {
          openLow -= s.heightMin;
          rise.add(e, s.heightMin);
        } else if (s.heightMin > 0) {
          placeFixedPart<true>(rise, s, k, e, s.heightMin);
        }
      }
      if (!checkDrop(drop, events_[e], openHigh) || !checkRise(rise, events_[e], openLow)) return false;
    }
    forwardWalk();
    return true;
  }

  void forwardWalk() {
    WindowStaircase dropSlacks(scratch_, m_, {kInt32Min, kInt32Min});
    WindowStaircase riseSlacks(scratch_, m_, {kInt32Min, kInt32Min});
    uint32_t c = m_ - 1;
    for (uint32_t i = 0; i < n_; ++i) {
      const ReservoirStep& s = items_[i];
      if (s.key != events_[c].time) {
        --c;
        dropSlacks.pushSlack(events_[c].time, slack(events_[c].worstDrop));
        riseSlacks.pushSlack(events_[c].time, slack(events_[c].worstRise));
      }
      if (s.opening()) continue;
      const int32_t tmin = s.otherTime;
      // A step that may raise the level and could have happened before an event whose drop slack
      // (windows starting there) is below its height must happen from then on, be present, and
      // be at least its height minus that slack.
      if (s.heightMax > 0) {
        const StaircaseEntry below = dropSlacks.firstBelow(s.heightMax);
        if (tmin < below.time) {
          out_.earliest(s, below.time);
          out_.requirePresence(s);
          const int64_t need = int64_t(s.heightMax) - below.value;
          if (s.heightMin < need) out_.heightAtLeast(s, need);
        }
      }
      if (s.heightMin < 0) {
        const StaircaseEntry below = riseSlacks.firstBelow(-s.heightMin);
        if (tmin < below.time) {
          out_.earliest(s, below.time);
          out_.requirePresence(s);
          const int64_t cap = int64_t(s.heightMin) + below.value;
          if (s.heightMax > cap) out_.heightAtMost(s, cap);
        }
      }
    }
  }

  Reservoir& r_;
  ReservoirDeductions& out_;
  const ReservoirStep* items_;
  const uint32_t n_;
  const int64_t width_;
  const int32_t h_;
  TemporaryAllocator& scratch_;
  WindowEvent* events_ = nullptr;
  uint32_t m_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace

PassResult Reservoir::strongLevelPass(Propagator* reservoir) {
  auto* r = reinterpret_cast<Reservoir*>(reservoir);
  r->refreshSteps();
  ReservoirDeductions out(kReasonReservoirStrongLevel);
  if (r->liveCount_ == r->settledCount_) return out.done();
  return StrongSweep(*r, out).run();
}

}  // namespace morvane::worker
