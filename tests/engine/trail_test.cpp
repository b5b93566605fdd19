#include "engine/trail.h"

#include <gtest/gtest.h>

#include <cstring>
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
  uint64_t addressWord(uint64_t end) {
    uint64_t a;
    std::memcpy(&a, trail.chunk->words + end - 2, 8);
    return a;
  }
  AllocatorHeader acc;
  uint64_t stamp = 0;
  Trail trail;
};

TEST_F(TrailTest, EntriesHaveFillerWordsAndTaggedAddresses) {
  alignas(8) uint32_t words[4] = {11, 22, 33, 44};
  EXPECT_EQ(acc.used(), Trail::kChunkBytes);
  EXPECT_EQ(Trail::kChunkBytes, 261632u);
  trail.save<1>(&words[0]);
  trail.save<2>(&words[0]);
  trail.save<3>(&words[0]);
  trail.save<4>(&words[0]);
  ASSERT_EQ(trail.length, 4u + 4u + 6u + 6u);
  const uint32_t* w = trail.chunk->words;
  uint64_t addr = reinterpret_cast<uintptr_t>(&words[0]);
  // [0xDEAD, w0, addr|0]
  EXPECT_EQ(w[0], 0xDEADu);
  EXPECT_EQ(w[1], 11u);
  EXPECT_EQ(addressWord(4), addr | 0);
  // [w0, w1, addr|1]
  EXPECT_EQ(w[4], 11u);
  EXPECT_EQ(w[5], 22u);
  EXPECT_EQ(addressWord(8), addr | 1);
  // [0xDEAD, w0, w1, w2, addr|2]
  EXPECT_EQ(w[8], 0xDEADu);
  EXPECT_EQ(w[11], 33u);
  EXPECT_EQ(addressWord(14), addr | 2);
  // [w0 .. w3, addr|3]
  EXPECT_EQ(w[17], 44u);
  EXPECT_EQ(addressWord(20), addr | 3);
  for (uint32_t& x : words) x = 0;
  trail.undoTo(0);
  EXPECT_EQ(words[0], 11u);
  EXPECT_EQ(words[3], 44u);
  EXPECT_EQ(trail.mark(), 0u);
}

TEST_F(TrailTest, UndoAcrossChunksRestoresEveryValueOldestLast) {
  // One word saved over and over across three chunks: undo to each mark brings back the value
  // it had then; undo to 0 brings back the oldest.
  uint32_t word = 0;
  std::vector<std::pair<TrailMark, uint32_t>> marks;
  const uint32_t saves = 2 * TrailChunk::kWords / 4 + 1000;
  for (uint32_t i = 1; i <= saves; ++i) {
    if (i % 5000 == 0) marks.push_back({trail.mark(), word});
    trail.save32(&word);
    word = i;
  }
  EXPECT_EQ(trail.base, 2u * 65400u);  // 65400 is a multiple of 4: chunks are full
  EXPECT_EQ(acc.used(), 3 * Trail::kChunkBytes);
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    trail.undoTo(it->first);
    EXPECT_EQ(word, it->second);
    EXPECT_EQ(trail.mark(), it->first);
  }
  trail.undoTo(0);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(trail.base, 0u);
  // The later chunks stay linked and are filled again without new allocations.
  for (uint32_t i = 0; i < saves; ++i) trail.save32(&word);
  EXPECT_EQ(acc.used(), 3 * Trail::kChunkBytes);
}

TEST_F(TrailTest, EntryThatDoesNotFitStartsTheNextChunk) {
  uint32_t a[4] = {1, 2, 3, 4};
  uint32_t x = 9;
  // Fill to 65398 words: 16349 one-word entries plus one of 6 words leaves 2 free words.
  for (int i = 0; i < 16348; ++i) trail.save32(&x);
  trail.save<4>(a);
  ASSERT_EQ(trail.length, 65398u);
  TrailMark before = trail.mark();
  trail.save32(&x);  // 4 words do not fit in the 2 left
  EXPECT_EQ(trail.base, before);
  EXPECT_EQ(trail.length, 4u);
  x = 0;
  a[0] = 0;
  trail.undoTo(before - 6);
  EXPECT_EQ(x, 9u);
  EXPECT_EQ(a[0], 1u);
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
