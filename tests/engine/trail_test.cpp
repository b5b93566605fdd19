#include "engine/trail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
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
  // The chunks of the chain, first to last.
  uint32_t chunkCount() const {
    const TrailChunk* c = trail.chunk;
    while (c->prev) c = c->prev;
    uint32_t n = 0;
    for (; c; c = c->next) ++n;
    return n;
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
  // to fill three chunks (of growing sizes); each undo must bring every word back to its copy taken
  // at the choice, whatever chunk boundaries lie between. Later walks over the same chunks
  // allocate nothing.
  TrailMark target = 0;  // the position the first walk reached when its third chunk came
  uint64_t allocated = 0;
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
    while (target == 0 ? chunkCount() < 3 : trail.mark() < target) {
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
    if (target == 0) {
      target = trail.mark();
      allocated = acc.used();
    }
    // Emptying: every choice undone in turn, newest first.
    while (!choices.empty()) {
      undoOne();
      if (::testing::Test::HasFatalFailure()) return;
    }
    trail.undoTo(0);
    EXPECT_EQ(trail.mark(), 0u);
  }
  EXPECT_EQ(chunkCount(), 3u);
  EXPECT_EQ(acc.used(), allocated) << "the chunks are reused, not allocated again";
}

TEST_F(TrailTest, ChunksDoubleUpToTheLargestAndEveryEntryStaysInOneChunk) {
  // Sizes: each chunk twice the one before, multiples of the huge page from 2 MiB on, never more
  // than the largest.
  uint64_t bytes = Trail::chunkBytesAfter(0);
  EXPECT_EQ(bytes % 64, 0u);
  for (int i = 0; i < 12; ++i) {
    const uint64_t next = Trail::chunkBytesAfter(bytes);
    EXPECT_GE(next, std::min(2 * bytes, TrailChunk::kMaxBytes)) << "after " << bytes;
    EXPECT_LE(next, TrailChunk::kMaxBytes);
    if (next >= kHugePageBytes) {
      EXPECT_EQ(next % kHugePageBytes, 0u) << "after " << bytes;
    }
    bytes = next;
  }
  EXPECT_EQ(bytes, TrailChunk::kMaxBytes);

  // A record save that does not fit the rest of a chunk starts the next one; undoing across the
  // boundary brings back both sides, and saving again reuses the chunk.
  alignas(8) uint64_t record[4] = {1, 2, 3, 4};
  alignas(8) uint32_t word = 9;
  const TrailMark start = trail.mark();
  while (trail.length + 12 <= trail.capacity) trail.save32(&word);
  const uint64_t firstCapacity = trail.capacity;
  trail.saveRecord<2>(record, 11);
  EXPECT_EQ(chunkCount(), 2u);
  EXPECT_GT(trail.capacity, firstCapacity);
  EXPECT_EQ(trail.length, 12u) << "the whole record went to the new chunk";
  record[0] = 11;
  record[1] = record[2] = record[3] = 0;
  word = 10;
  const uint64_t used = acc.used();
  trail.undoTo(start);
  EXPECT_EQ(record[0], 11u) << "the first word of a record comes back as the value given";
  EXPECT_EQ(record[1], 2u);
  EXPECT_EQ(record[2], 3u);
  EXPECT_EQ(record[3], 4u);
  EXPECT_EQ(word, 9u);
  EXPECT_EQ(trail.mark(), start);
  while (trail.length + 12 <= trail.capacity) trail.save32(&word);
  trail.saveRecord<2>(record, 12);
  EXPECT_EQ(acc.used(), used);
  EXPECT_EQ(chunkCount(), 2u);
}

TEST_F(TrailTest, ACommittedTrailKeepsTheValuesAndReusesItsChunksFromTheFirst) {
  // Saves filling two chunks, then a commit: the words keep what they hold, marks go on from the
  // same number (the floor), the stamp moves, and the saves that follow start over in the first
  // chunk, across into the second again without a new one; an undo above the commit brings back
  // the committed values.
  alignas(8) uint32_t words[2] = {1, 2};
  while (chunkCount() < 2) {
    trail.save32(words);
    ++words[0];
  }
  const uint32_t committed = words[0];
  const TrailMark position = trail.mark();
  const uint64_t s = stamp;
  const uint64_t used = acc.used();
  trail.commit();
  EXPECT_EQ(trail.mark(), position);
  EXPECT_EQ(trail.floor, position);
  EXPECT_EQ(stamp, s + 1);
  EXPECT_EQ(words[0], committed);
  EXPECT_EQ(trail.chunk->prev, nullptr);
  const TrailMark above = trail.mark();
  while (trail.chunk->prev == nullptr) {
    trail.save<2>(words);
    words[0] = 0;
    words[1] = 0;
  }
  EXPECT_EQ(acc.used(), used);
  EXPECT_EQ(chunkCount(), 2u);
  trail.undoTo(above);
  EXPECT_EQ(words[0], committed);
  EXPECT_EQ(words[1], 2u);
  EXPECT_EQ(trail.mark(), above);
}

TEST_F(TrailTest, CompactionKeepsOneEntryPerSaveShapeAndEveryUndoStillMatchesAPlainCopy) {
  // A random walk of saves, choices, undos and compactions above the newest choice, into the
  // second chunk. Saves mostly hit a few hot words (saved again and again, as a climb under one choice
  // saves the same records after each return), sometimes a wide region, and overlap at every
  // count. A compaction leaves exactly one entry per address and count saved above the choice,
  // and each undo must bring every word back to its copy taken at the choice.
  TemporaryAllocator scratch;
  scratch.init(4096);
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](uint32_t lo, uint32_t hi) {
      return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    alignas(8) static std::array<uint32_t, 1024> words{};
    struct Choice {
      TrailMark mark;
      std::array<uint32_t, 1024> copy;
      // The saves above the mark, by address and count, and their words.
      std::set<std::pair<const uint32_t*, unsigned>> saved;
    };
    std::vector<Choice> choices;
    choices.push_back({trail.mark(), words, {}});
    auto undoOne = [&]() {
      trail.undoTo(choices.back().mark);
      ASSERT_EQ(words, choices.back().copy) << "after " << choices.size() << " choices";
      ASSERT_EQ(trail.mark(), choices.back().mark);
      choices.pop_back();
    };
    uint64_t compactions = 0;
    while (trail.chunk->prev == nullptr) {
      const uint32_t step = pick(0, 999);
      if (step < 10) {
        choices.push_back({trail.mark(), words, {}});
      } else if (step < 18 && choices.size() > 1) {
        undoOne();
      } else if (step < 22) {
        trail.compactAbove(choices.back().mark, scratch);
        ++compactions;
        uint64_t expected = 0;
        for (const auto& [at, n] : choices.back().saved) expected += n + 2 + (n & 1);
        ASSERT_EQ(trail.mark() - choices.back().mark, expected);
      } else {
        const unsigned n = pick(1, 4);
        uint32_t* at = words.data() + (pick(0, 3) != 0 ? pick(0, 12) : pick(0, 1024 - n));
        save(n, at);
        choices.back().saved.insert({at, n});
        for (unsigned i = 0; i < n; ++i) at[i] = pick(0, 0xFFFFFFFFu);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(compactions, 100u);
    while (choices.size() > 1) {
      undoOne();
      if (::testing::Test::HasFatalFailure()) return;
    }
    undoOne();
  }
  scratch.destroy();
}

TEST_F(TrailTest, CompactionAcrossAChunkBoundaryMovesTheKeptEntriesBackOverIt) {
  // The part above the mark starts near the end of the first chunk and reaches into the second:
  // what is kept no longer fits the first chunk's rest either, so it runs on into the second
  // again, and the trail goes on saving and undoing from there.
  TemporaryAllocator scratch;
  scratch.init(4096);
  alignas(8) static std::array<uint32_t, 512> words{};
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = i;
  alignas(8) uint32_t filler = 0;
  while (trail.length + 400 <= trail.capacity) trail.save32(&filler);
  const TrailMark mark = trail.mark();
  const std::array<uint32_t, 512> before = words;
  // 512 distinct saves of 4 words each, twice over: 2 x 4096 words, the first chunk's rest 400.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < words.size(); ++i) {
      trail.save32(&words[i]);
      words[i] += 1000;
    }
  }
  ASSERT_EQ(chunkCount(), 2u);
  trail.compactAbove(mark, scratch);
  EXPECT_EQ(trail.mark() - mark, 512u * 4);
  EXPECT_EQ(chunkCount(), 2u);
  EXPECT_NE(trail.chunk->prev, nullptr) << "the kept entries run on into the second chunk";
  const TrailMark above = trail.mark();
  trail.save32(&words[7]);
  words[7] = 5;
  trail.undoTo(above);
  EXPECT_EQ(words[7], 7u + 2000);
  trail.undoTo(mark);
  EXPECT_EQ(words, before);
  scratch.destroy();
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
