#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "base/limits.h"
#include "propagators/resource/window_staircase.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

using WindowStaircaseTest = ResourceFixture;

// Linear scans over every entry ever pushed (the bottom included), in push order.
int32_t staircaseScanMaxRoom(const std::vector<StaircaseEntry>& pushed, int32_t t) {
  bool any = false;
  int32_t best = 0;
  for (const StaircaseEntry& s : pushed) {
    if (s.time <= t && (!any || s.value > best)) {
      best = s.value;
      any = true;
    }
  }
  return any ? best : pushed[0].value;
}

StaircaseEntry staircaseScanFirstBelow(const std::vector<StaircaseEntry>& pushed, int32_t k) {
  for (size_t i = pushed.size(); i-- > 1;) {
    if (pushed[i].value < k) return pushed[i];
  }
  return pushed[0];
}

// Room staircases (times pushed in decreasing order, as the backward walk does) and slack
// staircases (times decreasing or increasing, for both walks) under random pushes, queried after
// each push against linear scans; the bottom entries of the pass answer when nothing else does.
// Values cover ties, both signs and the ends of the 32-bit range.
TEST_F(WindowStaircaseTest, QueriesMatchLinearScans) {
  struct Case {
    StaircaseEntry bottom;
    bool room;
    bool increasingTimes;
  };
  const Case cases[] = {
      {{kInt32Max, kInt32Max}, true, false},
      {{kInt32Max, kInt32Min}, false, false},
      {{kInt32Min, kInt32Min}, false, true},
  };
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const Case& c = cases[seed % 3];
    std::mt19937 rng(seed);
    const uint32_t n = rng() % 30;
    const int32_t spread = seed % 2 ? 8 : kInt32Max;
    const TemporaryMark mark = w().temporaryAllocator_.mark();
    WindowStaircase stairs(w().temporaryAllocator_, n, c.bottom);
    std::vector<StaircaseEntry> pushed{c.bottom};
    std::ostringstream log;
    log << "seed " << seed;
    int32_t time = c.increasingTimes ? -1000 : 1000;
    auto query = [&] { return int32_t(int64_t(rng() % (2 * uint64_t(spread) + 1)) - spread); };
    for (uint32_t i = 0; i < n; ++i) {
      time += c.increasingTimes ? 1 + int32_t(rng() % 3) : -1 - int32_t(rng() % 3);
      const int32_t v = seed % 2 ? int32_t(rng() % 9) : query();
      if (c.room) {
        stairs.pushRoom(time, v);
      } else {
        stairs.pushSlack(time, v);
      }
      pushed.push_back({time, v});
      log << " {" << time << "," << v << "}";
      for (uint32_t q = 0; q < 4; ++q) {
        if (c.room) {
          const int32_t t = q == 3 ? kInt32Max : time + int32_t(rng() % 20) - 2;
          EXPECT_EQ(stairs.maxRoomUpTo(t), staircaseScanMaxRoom(pushed, t)) << log.str() << " maxRoomUpTo " << t;
        } else {
          const int32_t k = q == 3 ? kInt32Min : query();
          const StaircaseEntry got = stairs.firstBelow(k);
          const StaircaseEntry want = staircaseScanFirstBelow(pushed, k);
          EXPECT_TRUE(got.time == want.time && got.value == want.value)
              << log.str() << " firstBelow " << k << " gave {" << got.time << "," << got.value << "}";
        }
      }
    }
    if (n == 0) {
      // Nothing pushed: the bottom entry answers every query.
      EXPECT_EQ(stairs.maxRoomUpTo(0), c.bottom.value);
      EXPECT_EQ(stairs.firstBelow(0).time, c.bottom.time);
    }
    w().temporaryAllocator_.release(mark);
  }
}

}  // namespace
}  // namespace morvane::worker
