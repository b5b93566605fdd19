/*
 * Checks the engine's memory accounting: each allocator charges its bytes to an AllocatorHeader,
 * whose used() the tests read after each step, and an AllocatorList sums the headers pushed into
 * it. The temporary allocator serves small requests from fixed-size chunks and larger ones as
 * separate big blocks; a mark taken before allocating rolls both back.
 */
#include "engine/allocators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/allocator_list.h"

namespace morvane::worker {
namespace {

TEST(AccountedArrayTest, GrowsByDoublingAndCountsRoundedLengths) {
  AllocatorHeader acc;
  acc.name = "Worker::bigPageAllocator_";
  AccountedArray<uint32_t> a;
  a.growTo(acc, 0, 0xFFFFFFFF);
  EXPECT_EQ(a.capacity, 4u);
  // Four uint32_t take 16 bytes, yet 64 are counted: the charged length is rounded up, and the
  // data starts on a 64-byte boundary.
  EXPECT_EQ(acc.used(), 64u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data) % 64, 0u);
  a[0] = 7;
  // Growing keeps old elements and fills new slots with the given value; 64 elements of 4 bytes
  // are counted as 256.
  a.growTo(acc, 40, 0xFFFFFFFF);  // 4 -> 8 -> ... -> 64
  EXPECT_EQ(a.capacity, 64u);
  EXPECT_EQ(a.size, 41u);
  EXPECT_EQ(acc.used(), 256u);
  EXPECT_EQ(a[0], 7u);
  EXPECT_EQ(a[40], 0xFFFFFFFFu);
  a.release(acc);
  EXPECT_EQ(acc.used(), 0u);
}

TEST(AllocatorListTest, SumsLinkedHeadersAndForgetsUnlinkedOnes) {
  AllocatorList list;
  AllocatorHeader h[3];
  for (int i = 0; i < 3; ++i) {
    h[i].setUsed(uint64_t(10) << i);
    list.push(&h[i]);
  }
  EXPECT_EQ(list.memoryInUse(), 70u);
  // push puts each header in front, so h[2] is first and h[0] last; only h[1]'s 20 stays counted.
  list.unlink(&h[2]);  // the head
  list.unlink(&h[0]);  // the tail
  EXPECT_EQ(list.memoryInUse(), 20u);
  EXPECT_EQ(list.first, &h[1]);
  list.detachAll();
  EXPECT_EQ(list.memoryInUse(), 0u);
  EXPECT_EQ(h[1].next, nullptr);
}

class TemporaryAllocatorTest : public ::testing::Test {
protected:
  void SetUp() override { t.init(1024); }
  void TearDown() override { t.destroy(); }
  TemporaryAllocator t;
};

TEST_F(TemporaryAllocatorTest, QuarterChunkIsTheLargestSmallRequest) {
  // The 128 bytes beyond the 1024-byte chunk are the chunk table, at 16 entries of 8 bytes.
  EXPECT_EQ(t.header.used(), 128u + 1024u);
  char* a = static_cast<char*>(t.allocate(250));  // rounds to 256 = chunkSize / 4
  EXPECT_EQ(a, t.chunks[0]);
  EXPECT_EQ(t.usedInChunk, 256u);
  // Requests round up to 8 bytes; anything above a quarter chunk bypasses the chunk and leaves
  // usedInChunk alone.
  t.allocate(257);  // 264 bytes: a big block
  EXPECT_EQ(t.bigBlockCount, 1u);
  EXPECT_EQ(t.usedInChunk, 256u);
}

TEST_F(TemporaryAllocatorTest, ReleasedMarkFreesBigBlocksAndReusesChunksInOrder) {
  TemporaryMark m = t.mark();
  std::vector<void*> first;
  for (int i = 0; i < 12; ++i) first.push_back(t.allocate(200));  // 208 bytes, 4 per chunk
  t.allocate(600);
  EXPECT_EQ(t.chunkIndex, 2u);
  EXPECT_EQ(t.bigBlockCount, 1u);
  uint64_t counted = t.header.used();
  t.release(m);
  EXPECT_EQ(t.bigBlockCount, 0u);
  EXPECT_EQ(t.chunkIndex, 0u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t.allocate(200), first[i]) << i;
  EXPECT_EQ(t.header.used(), counted);  // no new chunk
}

TEST_F(TemporaryAllocatorTest, ChunkTableDoublesWhenFull) {
  for (int i = 0; i < 17 * 4; ++i) t.allocate(256);
  EXPECT_EQ(t.chunkTableCapacity, 32u);
  // Seventeen chunks overflow the 16-entry table, which doubles to 32 entries and adds another 128
  // bytes.
  EXPECT_EQ(t.header.used(), 128u + 128u + 17u * 1024u);
}

// Only a larger size replaces the chunk and empties it.
TEST_F(TemporaryAllocatorTest, ReinitWithSmallerSizeChangesNothing) {
  void* a = t.allocate(8);
  t.init(512);
  EXPECT_EQ(t.chunkSize, 1024u);
  EXPECT_EQ(t.usedInChunk, 8u);
  t.init(4096);
  EXPECT_EQ(t.chunkSize, 4096u);
  EXPECT_EQ(t.usedInChunk, 0u);
  EXPECT_EQ(t.header.used(), 128u + 4096u);
  (void)a;
}

TEST(DataAllocatorTest, CountsBlocksUntilDestroyed) {
  DataAllocator d;
  for (int i = 0; i < 20; ++i) static_cast<char*>(d.allocate(100))[99] = 1;
  EXPECT_EQ(d.header.used(), 2000u);
  d.destroy();
  EXPECT_EQ(d.header.used(), 0u);
}

}  // namespace
}  // namespace morvane::worker
