#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "cumul_fixture.h"
#include "engine/interval_var.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

class CumulEnergyTest : public CumulFixture {
protected:
  bool energyQueued() {
    const PropagatorQueue& q = w().propagatorQueues_[QueueLowest];
    for (uint32_t k = q.head; k != q.tail; k = (k + 1) % q.capacity) {
      if (q.buffer[k].pass == Cumul::energyPass) return true;
    }
    return false;
  }
};

TEST_F(CumulEnergyTest, WindowsThatOverflowOrFitExactly) {
  struct Row {
    const char* name;
    int32_t capacity;
    std::vector<CumulTask> tasks;
    bool ok;
    std::vector<Deduction> items;
  };
  const Row rows[] = {
      // The window [0, 12) (the second task's startMin and endMax) needs 2 × 10 + 5 = 25 > 24.
      {"a window that needs more than it offers fails", 2,
       {{Present, 0, 0, 10, 10, 2}, {Present, 0, 7, 5, 5, 1}}, false, {}},
      // [0, 4) holds two tasks of 2 × 2: exactly full.
      {"an exactly full window is no failure", 2, {{Present, 0, 2, 2, 2, 2}, {Present, 0, 2, 2, 2, 2}}, true, {}},
      {"one live task gives an empty list", 1, {{Present, 0, 2, 2, 2, 1}, {Absent, 0, 0, 0, 0, 1}}, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restartCumul(2);
    Resource* r = build(row.tasks, row.capacity);
    finish();
    const PassOutcome out = runPass(Cumul::energyPass, r);
    EXPECT_EQ(out.ok, row.ok);
    if (row.ok) {
      EXPECT_EQ(out.items, row.items);
      EXPECT_FALSE(energyQueued());
    }
  }
}

// Deductions worked out by hand, each the tightest bound a solution allows.
TEST_F(CumulEnergyTest, DeductionsWorkedOutByHand) {
  struct Row {
    const char* name;
    int32_t capacity;
    std::vector<CumulTask> tasks;
    std::vector<Deduction> items;
  };
  const Row rows[] = {
      // Window [0, 4) (z's startMin, A's end) is full with A: z, which would put h × (4 - lo) = 3
      // there, starts at 4.
      {"a task that cannot start inside a full window starts after it", 1,
       {{Present, 0, 0, 4, 4, 1}, {Present, 0, 10, 3, 3, 1}},
       {{OpStartMin, 1, 4}}},
      // A (height 2 = capacity, compulsory in [2, 5)) leaves no room before 2 for B's 5: B starts
      // after A, at 5.
      {"a task pushed after a task as tall as the capacity", 2,
       {{Present, 0, 2, 5, 5, 2}, {Present, 1, 7, 5, 5, 1}},
       {{OpStartMin, 1, 5}}},
      // Optional O (start [1, 4], length 4) cannot follow P (start [3, 5], length 2): if present, it
      // ends by P's latest start, 5.
      {"an optional task ends before a task it cannot follow", 1,
       {{Optional, 1, 4, 4, 4, 1}, {Present, 3, 5, 2, 2, 1}},
       {{OpEndMax, 0, 5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restartCumul(2);
    Resource* r = build(row.tasks, row.capacity);
    finish();
    const PassOutcome out = runPass(Cumul::energyPass, r);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.items, row.items);
    // A run that deduced queues the pass again, once.
    const PropagatorQueue& q = w().propagatorQueues_[QueueLowest];
    EXPECT_TRUE(energyQueued());
    EXPECT_EQ((q.tail + q.capacity - q.head) % q.capacity, 1u);
  }
}

// Random instances scaled by 10^7 (heights and capacity; energies far beyond 32 bits) give the
// same verdict and the same deductions.
TEST_F(CumulEnergyTest, ScalingHeightsAndCapacityChangesNothing) {
  const uint64_t seeds = test_scale::scaledCount(300);
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t n = 2 + rng() % 6;
    const int32_t capacity = 1 + int32_t(rng() % 5);
    std::vector<CumulTask> tasks;
    std::ostringstream what;
    what << "seed " << seed << " capacity " << capacity << ":";
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t a = int32_t(rng() % 20), b = int32_t(rng() % 20);
      const int32_t length = 1 + int32_t(rng() % 6);
      const int32_t height = 1 + int32_t(rng() % capacity);
      const PresenceStatus s = rng() % 4 == 0 ? Optional : Present;
      tasks.push_back({s, std::min(a, b), std::max(a, b), length, length, height});
      what << " " << (s == Present ? "P" : "O") << "[" << std::min(a, b) << "," << std::max(a, b) << "]+" << length
           << "x" << height;
    }
    SCOPED_TRACE(what.str());
    restartCumul(2);
    Resource* r = build(tasks, capacity);
    finish();
    const PassOutcome plain = runPass(Cumul::energyPass, r);
    for (CumulTask& t : tasks) t.height *= 10000000;
    restartCumul(2);
    r = build(tasks, capacity * 10000000);
    finish();
    const PassOutcome scaled = runPass(Cumul::energyPass, r);
    ASSERT_EQ(plain.ok, scaled.ok);
    if (plain.ok) {
      EXPECT_EQ(plain.items, scaled.items);
    }
  }
}

}  // namespace
}  // namespace morvane::worker
