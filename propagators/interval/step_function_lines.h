#pragma once
// The running total P of a step-function integral seen as a line the searches walk on, forward
// or mirrored (P'(t) = -P(-t), so that a search for the earliest placement on the mirrored line
// finds the latest one), and the piecewise-linear walk over window sums. Internal to the
// step-function sum propagators.
//
// Positions and totals are 64-bit. A line keeps the step it last located as a hint, so walks that
// move in one direction cost the steps they cross. `kFar` stands for a point past every time.
#include <cassert>
#include <cstdint>
#include <numeric>

#include "propagators/interval/step_function_sum.h"

namespace morvane::worker::step_lines {

inline constexpr int64_t kFar = int64_t(1) << 40;

// Exact divisions by a positive divisor.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }
inline int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

class ForwardLine {
public:
  ForwardLine(const StepFunctionIntegral* f, uint32_t hint)
      : st_(f->steps()), n_(f->count), k_(hint < f->count ? hint : 0) {}

  // The step holding t.
  uint32_t locate(int64_t t) {
    while (k_ + 1 < n_ && st_[k_ + 1].x <= t) ++k_;
    while (k_ > 0 && st_[k_].x > t) --k_;
    return k_;
  }
  int64_t startOf(uint32_t k) const { return st_[k].x; }
  int64_t slopeOf(uint32_t k) const { return st_[k].y; }
  // P(t) by the formula of step k, exact for t from x_k to x_(k+1).
  int64_t totalIn(uint32_t k, int64_t t) const { return st_[k].prefix + st_[k].y * (t - st_[k].x); }
  int64_t total(int64_t t) { return totalIn(locate(t), t); }
  // P(t), with the slope of P to the right of t and the next breakpoint after t.
  int64_t piece(int64_t t, int64_t& slope, int64_t& next) {
    const uint32_t k = locate(t);
    slope = st_[k].y;
    next = k + 1 < n_ ? st_[k + 1].x : kFar;
    return totalIn(k, t);
  }
  // The first point where P reaches `target` (kFar when it never does).
  int64_t rise(int64_t target) const {
    // The first step whose prefix reaches the target; the target lies in the step before it.
    uint32_t lo = 0, hi = n_;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (st_[mid].prefix >= target) hi = mid;
      else lo = mid + 1;
    }
    if (lo == 0) return st_[0].x;
    const StepFunctionIntegralStep& s = st_[lo - 1];
    if (s.y == 0) return kFar;  // only the last step can be flat below the target
    return s.x + ceilDiv(target - s.prefix, s.y);
  }
  // The last point where P is still at most `target` (-kFar before the first, kFar when always).
  int64_t fall(int64_t target) const {
    uint32_t lo = 0, hi = n_;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (st_[mid].prefix > target) hi = mid;
      else lo = mid + 1;
    }
    if (lo == 0) return -kFar;
    const StepFunctionIntegralStep& s = st_[lo - 1];
    if (s.y == 0) return kFar;  // only the last step can be flat at or below the target
    return s.x + floorDiv(target - s.prefix, s.y);
  }

private:
  const StepFunctionIntegralStep* st_;
  uint32_t n_;
  uint32_t k_;
};

// P'(t) = -P(-t): still non-decreasing; a window [s', e') on it is [-e', -s') on P with the same
// sum.
class MirrorLine {
public:
  MirrorLine(const StepFunctionIntegral* f, uint32_t hint) : f_(f, hint) {}
  int64_t total(int64_t t) { return -f_.total(-t); }
  int64_t piece(int64_t t, int64_t& slope, int64_t& next) {
    // Moving right from t moves left from -t, through the step holding -t - 1.
    const int64_t u = -t;
    const uint32_t k = f_.locate(u - 1);
    slope = f_.slopeOf(k);
    next = -f_.startOf(k);
    return -f_.totalIn(k, u);
  }
  int64_t rise(int64_t target) const { return -f_.fall(-target); }

private:
  ForwardLine f_;
};

// Start, end and length bounds of a placement search, 64-bit.
struct PlacementBounds {
  int64_t sMin, sMax, eMin, eMax, lMin, lMax;
};

// The smallest start s and, for it, the smallest end e with s, e and e - s within the bounds and
// lo <= P(e) - P(s) <= hi; false when there is none. `sl` and `el` are two cursors on one line.
template <class Line>
bool earliestPlacement(Line& sl, Line& el, const PlacementBounds& b, int64_t lo, int64_t hi,
                       int64_t& start, int64_t& end) {
  if (hi < 0 || lo > hi || b.lMin > b.lMax) return false;
  if (lo < 0) lo = 0;
  int64_t s = max64(b.sMin, b.eMin - b.lMax);
  for (;;) {
    if (s > b.sMax || s + b.lMin > b.eMax) return false;
    const int64_t eLo = max64(b.eMin, s + b.lMin);
    const int64_t eHi = min64(b.eMax, s + b.lMax);
    int64_t ys, ns;
    const int64_t ps = sl.piece(s, ys, ns);

    // The latest end does not reach lo: move to where the longest window can.
    const int64_t reach = el.total(eHi) - ps;
    if (reach < lo) {
      if (s + b.lMax >= b.eMax) return false;  // the end is stuck at eMax, the sum only shrinks
      int64_t ye, ne;
      el.piece(eHi, ye, ne);
      const int64_t z = min64(min64(ns - s, ne - eHi), b.eMax - b.lMax - s);
      const int64_t slope = ye - ys;
      s += slope > 0 ? min64(z, ceilDiv(lo - reach, slope)) : z;
      continue;
    }
    // The earliest end already passes hi: move to where the shortest window fits.
    const int64_t least = el.total(eLo) - ps;
    if (least > hi) {
      int64_t z, slope;
      if (s + b.lMin >= b.eMin) {
        int64_t ye, ne;
        el.piece(eLo, ye, ne);
        z = min64(ns - s, ne - eLo);
        slope = ye - ys;
      } else {
        z = min64(ns - s, b.eMin - b.lMin - s);
        slope = -ys;
      }
      s += slope < 0 ? min64(z, ceilDiv(least - hi, -slope)) : z;
      continue;
    }
    const int64_t target = ps + lo;
    const int64_t e = max64(eLo, el.rise(target));
    const int64_t sum = el.total(e) - ps;
    if (sum <= hi) {
      start = s;
      end = e;
      return true;
    }
    // The first end reaching lo overshoots hi: the ends step over [lo, hi] (e > eLo, inside a
    // rising stretch of slope yk). Moving s by t raises the target by ys * t; the overshoot
    // (P(e) - target) mod yk repeats after yk / gcd(ys, yk) moves, so one period decides the
    // rest of the stretch.
    int64_t yk, nk;
    el.piece(e - 1, yk, nk);
    assert(yk > 0);
    int64_t tMax = ns - s;
    int64_t found = 0;
    if (ys > 0) {
      // The target stays in this stretch while it is at most P(nk); the last one has no end.
      if (nk < kFar) tMax = min64(tMax, floorDiv(el.total(nk) - target, ys));
      const int64_t limit = min64(tMax, yk / std::gcd(ys, yk));
      const int64_t pe = sum + ps;
      for (int64_t t = 1; t <= limit; ++t) {
        if (floorMod(pe - target - ys * t, yk) <= hi - lo) {
          found = t;
          break;
        }
      }
    }
    s += found > 0 ? found : tMax + 1;
  }
}

// Calls fn(s, z, sum at s, slope) for the consecutive linear pieces [s, z] of the window sum
// W(s) = P(clamp(s + len, eLo, eHi)) - P(s) over s in [sLo, sHi] (sLo <= sHi). The pieces share
// their ends; the last one ends at sHi.
template <class Fn>
void forEachWindowPiece(const StepFunctionIntegral* f, uint32_t hint, int64_t sLo, int64_t sHi,
                        int64_t len, int64_t eLo, int64_t eHi, Fn fn) {
  ForwardLine sl(f, hint), el(f, hint);
  int64_t s = sLo;
  for (;;) {
    int64_t ys, ns;
    const int64_t ps = sl.piece(s, ys, ns);
    int64_t z = min64(ns, sHi);
    const int64_t free = s + len;
    int64_t e, ye = 0;
    if (free < eLo) {
      e = eLo;
      z = min64(z, eLo - len);
    } else if (free >= eHi) {
      e = eHi;
    } else {
      e = free;
      int64_t ne;
      el.piece(e, ye, ne);
      z = min64(min64(z, s + (ne - e)), eHi - len);
    }
    fn(s, z, el.total(e) - ps, ye - ys);
    if (z >= sHi) return;
    s = z;
  }
}

}  // namespace morvane::worker::step_lines
