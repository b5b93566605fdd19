// The level pass of a reservoir (queue 0): bounds the level right after each event time, counted
// from the start of time, and turns the bounds into deductions on step times, heights and
// presence. After the refresh it works on the items past the settled prefix, grouped by key:
//
//   profile   forward: per group a segment {lo, hi} bounding the level after the group. The lower
//             bound counts a present step's negative part from its earliest time and its positive
//             part from its latest time, an optional step only its negative part; the upper bound
//             is the mirror image. Clipping by the level range and the steps still pending gives
//             lo and hi; a group whose raw bounds miss the range fails the pass.
//   latest    backward: a positive step that has not happened by a segment whose slack
//             (hi - levelMin) is below its height would leave the level below levelMin, so it
//             happens by then; a negative one by the first segment whose room (levelMax - lo) is
//             below its depth. An optional step so bounded is needed: it must be present.
//   tighten   backward: lo and hi are carried back over each group (the fixed part of its steps).
//   earliest  forward: a positive step cannot happen before the run of segments with enough room
//             that ends just before its latest time (a negative one: enough slack); the height of
//             a step is bounded by replacing, in the segment of its latest time, its own share of
//             the raw bounds by its actual height; an absent step counting 0 must then be present
//             when 0 does not fit.
//   settle    the whole groups of fixed items after the prefix join it.
//
// The threshold queries of the two walks (first segment at or after the current one whose value is
// below h; start of the run of segments before the current one whose values reach h) are answered
// by one of two lookups with the same answers: a `ThresholdTable` on the stack, one entry per
// threshold, when the largest height is at most DiscreteLowCapacityLimit (128 at most), else a
// `ThresholdStaircase`, a monotone stack of {time, value} in temporary memory searched by
// bisection. Level sums are 64-bit; deductions are clamped to the 32-bit range by the frame.
#include <algorithm>
#include <cassert>

#include "propagators/resource/reservoir.h"
#include "propagators/resource/reservoir_deductions.h"

namespace morvane::worker {

namespace {

struct ProfileSegment {
  int32_t time;
  // The first item after this segment's group.
  uint32_t groupEnd;
  int64_t lo;
  int64_t hi;
  int64_t rawLo;
  int64_t rawHi;
  int64_t loBack;
  int64_t hiBack;
};

// One answer per threshold h in 1..H, entry h - 1.
class ThresholdTable {
public:
  static constexpr int32_t kCapacity = 128;

  void startBackward(int32_t h) { start(h, kTimeMax); }
  void startForward(int32_t h) { start(h, kTimeMin); }
  // A rise fills the thresholds it passes with a time, a fall those it passes with "no answer".
  void addBackward(int32_t v, int32_t t) {
    add(v, prevTime_, kInt32Min);
    prevTime_ = t;
  }
  void addForward(int32_t v, int32_t t) { add(v, t, kInt32Max); }
  int32_t queryBackward(int32_t h) const { return answers_[h - 1]; }
  int32_t queryForward(int32_t h) const { return answers_[h - 1]; }

private:
  void start(int32_t h, int32_t value) {
    assert(h <= kCapacity);
    prev_ = h;
    prevTime_ = kTimeMax;
    fill(0, h, value);
  }
  void add(int32_t v, int32_t riseTime, int32_t none) {
    if (v > prev_) {
      fill(prev_, v, riseTime);
    } else if (v < prev_) {
      fill(v, prev_, none);
    }
    prev_ = v;
  }
  void fill(int32_t from, int32_t to, int32_t value) { std::fill(answers_ + from, answers_ + to, value); }

  int32_t answers_[kCapacity];
  int32_t prev_ = 0;
  int32_t prevTime_ = 0;
};

// Entries {time, value} with strictly increasing values above a bottom entry of value 0; the top
// entry's value is the value of the segment added last.
class ThresholdStaircase {
public:
  struct Entry {
    int32_t time;
    int32_t value;
  };

  // `entries` holds min(n, H) + 3 entries: every segment pushes at most one, values are distinct
  // and lie in 0..H.
  explicit ThresholdStaircase(Entry* entries) : entries_(entries) {}

  void startBackward(int32_t h) {
    entries_[0] = {kInt32Max, 0};
    entries_[1] = {kTimeMax, h};
    count_ = 2;
    prev_ = h;
    prevTime_ = kTimeMax;
  }
  void startForward(int32_t h) {
    entries_[0] = {kInt32Min, 0};
    entries_[1] = {kTimeMin, h};
    count_ = 2;
    prev_ = h;
  }
  // Backward, the entry carries the time of the segment added before.
  void addBackward(int32_t v, int32_t t) {
    add(v, prevTime_);
    prevTime_ = t;
  }
  void addForward(int32_t v, int32_t t) { add(v, t); }
  // No answer backward: kInt32Min, so that the max with the segment's time gives that time.
  int32_t queryBackward(int32_t h) const { return query(h, kInt32Min); }
  // No answer forward: kInt32Max, so that the min with the segment's time gives that time.
  int32_t queryForward(int32_t h) const { return query(h, kInt32Max); }

private:
  void add(int32_t v, int32_t time) {
    if (v > prev_) {
      Entry& top = entries_[count_ - 1];
      if (top.time == time) {
        top.value = v;
      } else {
        entries_[count_++] = {time, v};
      }
    } else if (v < prev_) {
      uint32_t k = count_ - 1;
      while (entries_[k].value > v) --k;
      if (entries_[k].value == v) {
        count_ = k + 1;
      } else {
        entries_[k + 1].value = v;
        count_ = k + 2;
      }
    }
    prev_ = v;
  }
  // The first entry whose value reaches h, by bisection over the increasing values.
  int32_t query(int32_t h, int32_t none) const {
    uint32_t lo = 0;
    uint32_t hi = count_;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (entries_[mid].value < h) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo == count_ ? none : entries_[lo].time;
  }

  Entry* entries_;
  uint32_t count_ = 0;
  int32_t prev_ = 0;
  int32_t prevTime_ = 0;
};

template <class Lookup>
class LevelSweep {
public:
  LevelSweep(Reservoir& r, ReservoirDeductions& out, Lookup& room, Lookup& slack)
      : r_(r), items_(r.steps_), out_(out), room_(room), slack_(slack), h_(r.maxAbsHeight_),
        levelMin_(r.levelMin_), levelMax_(r.levelMax_) {}

  PassResult run() {
    const uint32_t n = r_.liveCount_ - r_.settledCount_;
    seg_ = out_.template scratch<ProfileSegment>(uint64_t(n) + 1);
    if (!profile()) return out_.fail();
    latestTimes();
    if (!tighten()) return out_.fail();
    earliestTimesAndHeights();
    r_.advanceSettled();
    return out_.done();
  }

private:
  int32_t roomOf(const ProfileSegment& s) const { return int32_t(std::min<int64_t>(h_, levelMax_ - s.lo)); }
  int32_t slackOf(const ProfileSegment& s) const { return int32_t(std::min<int64_t>(h_, s.hi - levelMin_)); }

  bool profile() {
    const uint32_t live = r_.liveCount_;
    int64_t lo = r_.settledLevel_;
    int64_t hi = r_.settledLevel_;
    int64_t pendPos = 0;
    int64_t pendNeg = 0;
    seg_[0] = {kInt32Min, r_.settledCount_, 0, 0, 0, 0, 0, 0};
    m_ = 0;
    for (uint32_t i = r_.settledCount_; i < live;) {
      const int32_t t = items_[i].key;
      int64_t rawLo = lo;
      int64_t rawHi = hi;
      int64_t loBack = 0;
      int64_t hiBack = 0;
      for (; i < live && items_[i].key == t; ++i) {
        const ReservoirStep& s = items_[i];
        if (s.opening()) {
          rawHi += posPart(s.heightMax);
          rawLo += negPart(s.heightMin);
          pendPos += posPart(s.heightMax);
          pendNeg += negPart(s.heightMin);
          if (!s.optional) {
            loBack -= negPart(s.heightMax);
            hiBack -= posPart(s.heightMin);
          }
        } else {
          if (!s.optional) {
            rawLo += posPart(s.heightMin);
            rawHi += negPart(s.heightMax);
          }
          pendNeg -= negPart(s.heightMin);
          pendPos -= posPart(s.heightMax);
          loBack -= posPart(s.heightMax);
          hiBack -= negPart(s.heightMin);
        }
      }
      if (rawHi < levelMin_ || rawLo > levelMax_) return false;
      lo = std::max(rawLo, levelMin_ + pendNeg - pendPos);
      hi = std::min(rawHi, levelMax_ + pendPos - pendNeg);
      seg_[++m_] = {t, i, lo, hi, rawLo, rawHi, loBack, hiBack};
    }
    return true;
  }

  void latestTimes() {
    room_.startBackward(h_);
    slack_.startBackward(h_);
    for (uint32_t s = m_; s >= 1; --s) {
      const int32_t t = seg_[s].time;
      room_.addBackward(roomOf(seg_[s]), t);
      slack_.addBackward(slackOf(seg_[s]), t);
      for (uint32_t i = seg_[s].groupEnd; i-- > seg_[s - 1].groupEnd;) {
        const ReservoirStep& it = items_[i];
        if (!it.opening()) continue;
        if (it.heightMax > 0) boundLatest(it, std::max(slack_.queryBackward(it.heightMax), t));
        if (it.heightMin < 0) boundLatest(it, std::max(room_.queryBackward(-it.heightMin), t));
      }
    }
  }

  void boundLatest(const ReservoirStep& it, int32_t latest) {
    if (latest >= it.otherTime) return;
    out_.latest(it, latest);
    if (it.optional) out_.requirePresence(it);
  }

  bool tighten() {
    for (uint32_t s = m_; s >= 2; --s) {
      ProfileSegment& before = seg_[s - 1];
      before.lo = std::max(before.lo, seg_[s].lo + seg_[s].loBack);
      before.hi = std::min(before.hi, seg_[s].hi + seg_[s].hiBack);
      if (before.hi < levelMin_ || before.lo > levelMax_) return false;
    }
    return true;
  }

  void earliestTimesAndHeights() {
    room_.startForward(h_);
    slack_.startForward(h_);
    for (uint32_t s = 1; s <= m_; ++s) {
      const ProfileSegment& g = seg_[s];
      for (uint32_t i = seg_[s - 1].groupEnd; i < g.groupEnd; ++i) {
        const ReservoirStep& it = items_[i];
        if (it.opening()) continue;
        int32_t earliest = kInt32Min;
        if (it.heightMin > 0) {
          earliest = std::min(room_.queryForward(it.heightMin), g.time);
        } else if (it.heightMax < 0) {
          earliest = std::min(slack_.queryForward(-it.heightMax), g.time);
        }
        if (earliest > it.otherTime) out_.earliest(it, earliest);
        boundHeight(it, g);
      }
      room_.addForward(roomOf(g), g.time);
      slack_.addForward(slackOf(g), g.time);
    }
  }

  // The step's share of the raw bounds of the segment of its latest time replaced by its height:
  // the result must stay at most U and at least W.
  void boundHeight(const ReservoirStep& it, const ProfileSegment& g) {
    const int64_t u = std::min<int64_t>(levelMax_, g.hi);
    const int64_t w = std::max<int64_t>(levelMin_, g.lo);
    if (!it.optional) {
      if (it.heightMin == it.heightMax) return;
      const int64_t newMax = u - g.rawLo + it.heightMin;
      if (newMax < it.heightMax) out_.heightAtMost(it, newMax);
      const int64_t newMin = it.heightMax - (g.rawHi - w);
      if (newMin > it.heightMin) out_.heightAtLeast(it, newMin);
      return;
    }
    const int64_t newMax = u - g.rawLo + negPart(it.heightMin);
    if (newMax < it.heightMax) out_.heightAtMost(it, newMax);
    const int64_t newMin = posPart(it.heightMax) - (g.rawHi - w);
    if (newMin > it.heightMin) out_.heightAtLeast(it, newMin);
    if (newMax < 0 || newMin > 0) out_.requirePresence(it);
  }

  Reservoir& r_;
  ReservoirStep* items_;
  ReservoirDeductions& out_;
  Lookup& room_;
  Lookup& slack_;
  ProfileSegment* seg_ = nullptr;
  uint32_t m_ = 0;
  const int32_t h_;
  const int64_t levelMin_;
  const int64_t levelMax_;
};

}  // namespace

PassResult Reservoir::levelPass(Propagator* reservoir) {
  auto* r = reinterpret_cast<Reservoir*>(reservoir);
  r->refreshSteps();
  ReservoirDeductions out(kReasonReservoirLevel);
  if (r->liveCount_ == r->settledCount_) return out.done();
  const int32_t h = r->maxAbsHeight_;
  if (h <= thisWorker().params_.discreteLowCapacityLimit) {
    ThresholdTable room;
    ThresholdTable slack;
    return LevelSweep<ThresholdTable>(*r, out, room, slack).run();
  }
  const uint64_t entries = uint64_t(std::min<int64_t>(r->liveCount_ - r->settledCount_, h)) + 3;
  ThresholdStaircase room(out.scratch<ThresholdStaircase::Entry>(entries));
  ThresholdStaircase slack(out.scratch<ThresholdStaircase::Entry>(entries));
  return LevelSweep<ThresholdStaircase>(*r, out, room, slack).run();
}

}  // namespace morvane::worker
