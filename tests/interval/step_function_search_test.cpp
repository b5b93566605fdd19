// The four searches of step-function sums against brute force on random small functions and
// bounds: the earliest and latest placements are exactly the first and last (start, end) pairs
// with a sum in range, and the length searches give exactly the least and greatest lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "model/ast_node.h"
#include "propagators/interval/step_function_sum.h"

namespace morvane::worker {
namespace {

struct Plain {
  std::vector<model::StepPoint> points;
  int64_t at(int64_t t) const {
    int64_t v = 0;
    for (const auto& p : points) {
      if (p.x <= t) v = p.y;
    }
    return v;
  }
  int64_t sum(int64_t s, int64_t e) const {
    int64_t total = 0;
    for (int64_t t = s; t < e; ++t) total += at(t);
    for (int64_t t = e; t < s; ++t) total -= at(t);
    return total;
  }
};

struct Box {
  int32_t sMin, sMax, eMin, eMax, lMin, lMax;
};

std::string describe(const Plain& f, const Box& b, int64_t lo, int64_t hi) {
  std::ostringstream out;
  out << "f:";
  for (const auto& p : f.points) out << " (" << p.x << "," << p.y << ")";
  out << " start [" << b.sMin << "," << b.sMax << "] end [" << b.eMin << "," << b.eMax
      << "] length [" << b.lMin << "," << b.lMax << "] sum in [" << lo << "," << hi << "]";
  return out.str();
}

// Tightens the box to consistent bounds; false when empty.
bool tighten(Box& b) {
  for (int round = 0; round < 4; ++round) {
    b.eMin = std::max(b.eMin, b.sMin + b.lMin);
    b.eMax = std::min(b.eMax, b.sMax + b.lMax);
    b.sMin = std::max(b.sMin, b.eMin - b.lMax);
    b.sMax = std::min(b.sMax, b.eMax - b.lMin);
    b.lMin = std::max(b.lMin, b.eMin - b.sMax);
    b.lMax = std::min(b.lMax, b.eMax - b.sMin);
  }
  return b.sMin <= b.sMax && b.eMin <= b.eMax && b.lMin <= b.lMax;
}

class StepFunctionSearchTest : public WorkerFixture {
protected:
  static Plain randomFunction(std::mt19937& rng) {
    Plain f;
    const int n = int(rng() % 7);
    int32_t x = -4 + int32_t(rng() % 4);
    for (int k = 0; k < n; ++k) {
      f.points.push_back({x, int32_t(rng() % 6)});
      x += 1 + int32_t(rng() % 6);
    }
    return f;
  }
  static Box randomBox(std::mt19937& rng) {
    Box b;
    b.sMin = -2 + int32_t(rng() % 16);
    b.sMax = b.sMin + int32_t(rng() % 10);
    b.lMin = int32_t(rng() % 6);
    b.lMax = b.lMin + int32_t(rng() % 9);
    b.eMin = b.sMin + int32_t(rng() % 8);
    b.eMax = b.eMin + int32_t(rng() % 16);
    return b;
  }
  IntervalVar* interval(const Box& b) {
    return createIntervalVar(next_++, Optional, b.sMin, b.sMax, b.eMin, b.eMax, b.lMin, b.lMax,
                             nullptr);
  }
  uint32_t next_ = 0;
};

TEST_F(StepFunctionSearchTest, PlacementsAndLengthsMatchBruteForce) {
  uint32_t placed = 0, lengthNarrowed = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    const Plain plain = randomFunction(rng);
    Box b = randomBox(rng);
    if (!tighten(b)) continue;
    int64_t lo = int64_t(rng() % 25);
    int64_t hi = rng() % 3 == 0 ? lo : lo + int64_t(rng() % 20);
    if (rng() % 8 == 0) lo = 0;
    const std::string what = "seed " + std::to_string(seed) + " " + describe(plain, b, lo, hi);

    // Brute force: every placement in the box with its sum in range.
    bool any = false;
    int64_t firstS = 0, firstE = 0, lastS = 0, lastE = 0;
    for (int64_t s = b.sMin; s <= b.sMax; ++s) {
      for (int64_t e = b.eMin; e <= b.eMax; ++e) {
        if (e - s < b.lMin || e - s > b.lMax) continue;
        const int64_t sum = plain.sum(s, e);
        if (sum < lo || sum > hi) continue;
        if (!any) firstS = s, firstE = e;
        any = true;
        lastS = s, lastE = e;
      }
    }

    const StepFunctionIntegral* f =
        makeStepFunctionIntegral(plain.points.data(), uint32_t(plain.points.size()));
    IntervalVar* a = interval(b);
    StepFunctionSumCallbackData d{};
    d.integral = f;
    d.firstStep = 0;
    d.lastStep = f->count - 1;
    const TrailMark mark = w().pushChoice();
    const bool found = d.placeEarliest(a, lo, hi);
    ASSERT_EQ(found, any) << what;
    if (found) {
      ++placed;
      ASSERT_EQ(a->startMin, firstS) << what;
      ASSERT_EQ(a->endMin, firstE) << what;
      d.placeLatest(a, lo, hi);
      ASSERT_EQ(a->startMax, lastS) << what;
      ASSERT_EQ(a->endMax, lastE) << what;

      // Least length reaching lo and greatest length staying within hi, over the narrowed box.
      int64_t least = INT64_MAX, greatest = INT64_MIN;
      for (int64_t s = a->startMin; s <= a->startMax; ++s) {
        for (int64_t e = std::max<int64_t>(s, a->endMin); e <= a->endMax; ++e) {
          const int64_t sum = plain.sum(s, e);
          if (sum >= lo) least = std::min(least, e - s);
          if (sum <= hi) greatest = std::max(greatest, e - s);
        }
      }
      const auto mn = StepFunctionIntegral::minimalLength(f, d.firstStep, d.lastStep, a, lo);
      const auto mx = StepFunctionIntegral::maximalLength(f, d.firstStep, d.lastStep, a, hi);
      const int64_t lMin = a->lengthMin, lMax = a->lengthMax;
      EXPECT_EQ(std::max<int64_t>(mn.end - mn.start, lMin), std::max(least, lMin)) << what;
      EXPECT_EQ(std::min<int64_t>(mx.end - mx.start, lMax), std::min(greatest, lMax)) << what;
      if (mn.end - mn.start > lMin || mx.end - mx.start < lMax) ++lengthNarrowed;
      // A witness that narrows is a real window within the bounds.
      auto inBox = [&](const StepFunctionIntegral::Witness& wt) {
        return wt.start >= a->startMin && wt.start <= a->startMax && wt.end >= a->endMin &&
               wt.end <= a->endMax;
      };
      if (mn.end - mn.start > lMin) {
        EXPECT_TRUE(inBox(mn)) << what;
        EXPECT_GE(plain.sum(mn.start, mn.end), lo) << what;
      }
      if (mx.end - mx.start < lMax) {
        EXPECT_TRUE(inBox(mx)) << what;
        EXPECT_LE(plain.sum(mx.start, mx.end), hi) << what;
      }
    } else {
      EXPECT_EQ(a->startMin, b.sMin) << what;
      EXPECT_EQ(a->endMin, b.eMin) << what;
    }
    w().undoTo(mark);
    if (HasFailure()) return;
  }
  EXPECT_GT(placed, 500u);
  EXPECT_GT(lengthNarrowed, 100u);
}

// Sums above 32 bits: a step of 1000000 over 3000 points, placed exactly, and a slide toward a
// high bound by the exact number of points.
TEST_F(StepFunctionSearchTest, LargeSumsAreExact) {
  const model::StepPoint points[] = {{0, 1000000}, {3000, 0}};
  const StepFunctionIntegral* f = makeStepFunctionIntegral(points, 2);
  EXPECT_EQ(f->steps()[2].prefix, int64_t(3000) * 1000000);
  IntervalVar* a = createIntervalVar(0, Optional, -5000, 5000, -5000, 10000, 0, 10000, nullptr);
  StepFunctionSumCallbackData d{};
  d.integral = f;
  d.lastStep = f->count - 1;
  // Exactly 2999000000 needs 2999 points of the step.
  ASSERT_TRUE(d.placeEarliest(a, 2999000000LL, 2999000000LL));
  EXPECT_EQ(a->startMin, -5000);
  EXPECT_EQ(a->endMin, 2999);
  d.placeLatest(a, 2999000000LL, 2999000000LL);
  EXPECT_EQ(a->startMax, 1);
  EXPECT_EQ(a->endMax, 10000);

  // Sums that step over the range inside the last, endless step: the search stops after one
  // period instead of evaluating the total at the end of the time line (was an overflow).
  const model::StepPoint huge[] = {{0, 1000000000}};
  StepFunctionSumCallbackData h{};
  h.integral = makeStepFunctionIntegral(huge, 1);
  h.lastStep = h.integral->count - 1;
  IntervalVar* b = createIntervalVar(1, Optional, 0, 1000, 0, 1010, 0, 10, nullptr);
  EXPECT_FALSE(h.placeEarliest(b, 5, 5));
  EXPECT_TRUE(h.placeEarliest(b, 2000000000, 2000000000));
  EXPECT_EQ(b->endMin, 2);
}

}  // namespace
}  // namespace morvane::worker
