#include "engine/trail.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace morvane::worker {
namespace {

class TrailTest : public ::testing::Test {
protected:
  void SetUp() override {
    acc.name = "Worker::bigPageAllocator_";
    trail.init(acc, stamp);
  }
  void TearDown() override {
    trail.freeChunks();
    EXPECT_EQ(acc.used(), 0u);
  }
  // Saves `n` (1 to 4) words at `address`.
  void save(unsigned n, uint32_t* address) {
    switch (n) {
      case 1: trail.save<1>(address); break;
      case 2: trail.save<2>(address); break;
      case 3: trail.save<3>(address); break;
      default: trail.save<4>(address); break;
    }
  }
  AllocatorHeader acc;
  uint64_t stamp = 0;
  Trail trail;
};

TEST_F(TrailTest, SavesOfOneToFourWordsRestoreExactlyThoseWords) {
  // At every count and at an 8-aligned and a merely 4-aligned address: undo brings back the
  // saved words and leaves their neighbours as they are now.
  for (unsigned n = 1; n <= 4; ++n) {
    for (unsigned at : {2u, 3u}) {
      SCOPED_TRACE("count " + std::to_string(n) + " at word " + std::to_string(at));
      alignas(8) uint32_t words[8];
      for (uint32_t i = 0; i < 8; ++i) words[i] = 100 + i;
      const TrailMark mark = trail.mark();
      save(n, words + at);
      for (uint32_t& x : words) x = 7;
      trail.undoTo(mark);
      for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(words[i], i >= at && i < at + n ? 100 + i : 7u) << "word " << i;
      }
      EXPECT_EQ(trail.mark(), mark);
    }
  }
}

TEST_F(TrailTest, WordSavedSeveralTimesGetsItsOldestValueBack) {
  alignas(8) uint32_t words[4] = {1, 2, 3, 4};
  const TrailMark mark = trail.mark();
  trail.save<4>(words);
  words[1] = 20;
  trail.save32(words + 1);
  words[1] = 30;
  trail.save<2>(words);
  words[0] = 10;
  trail.undoTo(mark);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 2u);
  EXPECT_EQ(words[3], 4u);
}

TEST_F(TrailTest, RandomSavesAndUndosAcrossChunksMatchAPlainCopy) {
  // A random walk of saves of 1 to 4 words, choices and undos, as a search makes them, long enough
  // to fill three chunks; each undo must bring every word back to its copy taken at the choice,
  // whatever chunk boundaries lie between. A second walk over the same chunks allocates nothing.
  const uint64_t oneChunk = acc.used();
  TrailMark target = 0;  // the position the first walk reached when its third chunk came
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](uint32_t lo, uint32_t hi) {
      return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    alignas(8) std::array<uint32_t, 64> words{};
    struct Choice {
      TrailMark mark;
      std::array<uint32_t, 64> copy;
    };
    std::vector<Choice> choices;
    auto undoOne = [&]() {
      trail.undoTo(choices.back().mark);
      ASSERT_EQ(words, choices.back().copy) << "after " << choices.size() << " choices";
      ASSERT_EQ(trail.mark(), choices.back().mark);
      choices.pop_back();
    };
    // Filling: mostly saves, now and then a choice or an undo, until three chunks are in use
    // (later walks: until the same position).
    while (target == 0 ? acc.used() < 3 * oneChunk : trail.mark() < target) {
      const uint32_t step = pick(0, 99);
      if (step < 4) {
        choices.push_back({trail.mark(), words});
      } else if (step < 6 && !choices.empty()) {
        undoOne();
      } else {
        const unsigned n = pick(1, 4);
        uint32_t* at = words.data() + pick(0, 64 - n);
        save(n, at);
        for (unsigned i = 0; i < n; ++i) at[i] = pick(0, 0xFFFFFFFFu);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (target == 0) target = trail.mark();
    // Emptying: every choice undone in turn, newest first.
    while (!choices.empty()) {
      undoOne();
      if (::testing::Test::HasFatalFailure()) return;
    }
    trail.undoTo(0);
    EXPECT_EQ(trail.mark(), 0u);
  }
  EXPECT_EQ(acc.used(), 3 * oneChunk) << "the chunks are reused, not allocated again";
}

TEST_F(TrailTest, UndoToTheCurrentPositionOnlyAdvancesTheStamp) {
  uint32_t x = 5;
  trail.save32(&x);
  x = 6;
  uint64_t s = stamp;
  trail.undoTo(trail.mark());
  EXPECT_EQ(x, 6u);
  EXPECT_EQ(stamp, s + 1);
}

}  // namespace
}  // namespace morvane::worker
