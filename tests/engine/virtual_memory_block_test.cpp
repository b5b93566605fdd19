/*
 * Tests of VirtualMemoryBlock, an address range reserved up front whose memory is committed in
 * steps as allocate moves the top; allocate returns the offset where the bytes start. Reserving
 * with an AllocatorList links the block's header so that the list's memoryInUse follows committed.
 * A request past the reserved size throws mrv_bad_alloc and leaves base, top and committed as they
 * were, and moveFrom hands the whole range to another block.
 */
#include "engine/virtual_memory_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/allocator_list.h"

namespace morvane::worker {
namespace {

TEST(VirtualMemoryBlockTest, CommitsInWholeStepsOnlyWhenTheTopPassesTheCommittedLength) {
  VirtualMemoryBlock block;
  block.reserve("test", nullptr);
  EXPECT_EQ(block.committed(), 0u);
  EXPECT_EQ(block.allocate(16384), 0u);
  EXPECT_EQ(block.committed(), 16384u);  // exact fit: one step, no more
  // The top goes from 16384 to 16385, past the committed length, so one whole 16384-byte step is
  // added.
  EXPECT_EQ(block.allocate(1), 16384u);  // one byte past: a whole new step
  EXPECT_EQ(block.committed(), 32768u);
  EXPECT_EQ(block.top, 16392u);  // rounded to 8
  std::memset(block.base, 0xAB, block.committed());  // committed memory is writable
  block.release();
  EXPECT_EQ(block.base, nullptr);
  EXPECT_EQ(block.committed(), 0u);
}

TEST(VirtualMemoryBlockTest, RequestPastTheReservedSizeThrowsAndKeepsTheBlock) {
  AllocatorList list;
  VirtualMemoryBlock block;
  block.reserve("Worker::variableAllocator_", &list);
  ASSERT_EQ(block.size, uint64_t(1) << 32);
  block.allocate(100);
  char* base = block.base;
  uint64_t top = block.top;
  uint64_t committed = block.committed();
  try {
    // Asks to commit one byte more than the uncommitted rest of the reservation, which the block
    // cannot give.
    block.expand(block.size - committed + 1);
    FAIL() << "expected mrv_bad_alloc";
  } catch (const mrv_bad_alloc& e) {
    EXPECT_STREQ(e.what(), "VirtualMemoryBlock::expand: the block is full.");
  }
  // After allocate(100) the top is already 104, so a further 4 GiB cannot fit in the 4 GiB
  // reservation.
  EXPECT_THROW(block.allocate(uint64_t(1) << 32), mrv_bad_alloc);
  EXPECT_EQ(block.base, base);
  EXPECT_EQ(block.top, top);
  EXPECT_EQ(block.committed(), committed);
  // Only committed bytes are counted, and the count drops to zero once the header is unlinked.
  EXPECT_EQ(list.memoryInUse(), committed);
  list.unlink(&block.header);
  EXPECT_EQ(list.memoryInUse(), 0u);
}

TEST(VirtualMemoryBlockTest, SmallBlockFillsToItsLastByte) {
  VirtualMemoryBlock block;
  // The third argument reserves 65536 bytes, four steps, so the top can reach the very end and 8
  // more bytes throw.
  block.reserve("small", nullptr, 65536);
  block.allocate(65536);
  EXPECT_EQ(block.committed(), 65536u);
  EXPECT_THROW(block.allocate(8), mrv_bad_alloc);
  EXPECT_EQ(block.top, 65536u);
}

TEST(VirtualMemoryBlockTest, MoveFromTakesTheRangeAndEmptiesTheSource) {
  VirtualMemoryBlock a;
  VirtualMemoryBlock b;
  a.reserve("a", nullptr);
  b.reserve("b", nullptr);
  b.allocate(40);
  *b.at<int>(8) = 42;
  a.moveFrom(b);
  EXPECT_EQ(*a.at<int>(8), 42);
  EXPECT_EQ(a.top, 40u);
  // The 40 bytes took one step in the source, and that step comes over with the range.
  EXPECT_EQ(a.committed(), 16384u);
  EXPECT_EQ(b.base, nullptr);
  EXPECT_EQ(b.top, 0u);
  EXPECT_EQ(b.committed(), 0u);
  // The destination keeps its own header name.
  EXPECT_STREQ(a.header.name, "a");
}

}  // namespace
}  // namespace morvane::worker
