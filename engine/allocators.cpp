/*
 * Heap-backed storage for a worker's allocators, with every counted length kept in an
 * AllocatorHeader. TemporaryAllocator::allocate falls into allocateSlow when a request is large or
 * the chunk is full. allocateSlow either moves to a kept or new chunk through nextChunk, or
 * records a separate big block. release rewinds to a mark, and destroy frees everything and zeroes
 * the count.
 */
#include "engine/allocators.h"

#include <sys/mman.h>

#include <cstdlib>

namespace morvane::worker {

void* allocateBigPage(AllocatorHeader& accounting, uint64_t bytes) {
  accounting.add(bytes);
  // aligned_alloc needs `bytes` to be a multiple of the alignment, which bytesFor's rounding to 64
  // provides.
  void* p = std::aligned_alloc(64, bytes);
  if (!p) throw mrv_bad_alloc(accounting.name);
  return p;
}

void* allocateHugePages(AllocatorHeader& accounting, uint64_t bytes) {
  accounting.add(bytes);
  void* p = std::aligned_alloc(kHugePageBytes, bytes);
  if (!p) throw mrv_bad_alloc(accounting.name);
  // Advice only: where the system declines, the block keeps ordinary pages.
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

// `bytes` must equal the length that was counted, as AccountedArray passes bytesFor(capacity).
void freeBigPage(AllocatorHeader& accounting, void* data, uint64_t bytes) {
  accounting.sub(bytes);
  std::free(data);
}

namespace {

template <typename T>
T* heapArray(uint64_t count) {
  // calloc zeroes the table, so unused chunk slots read as null; allocateSlow and destroy rely on
  // this.
  void* p = std::calloc(count, sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace

void TemporaryAllocator::init(uint64_t size) {
  // Only growth rebuilds: init(4096) then init(1024) keeps 4096-byte chunks. Growing frees every
  // earlier chunk.
  if (chunkSize >= size) return;
  if (chunks) destroy();
  chunkSize = size;
  chunks = heapArray<char*>(16);
  chunkTableCapacity = 16;
  // The first table is 16 pointers, 16 × 8 = 128 bytes.
  header.add(128);
  chunks[0] = static_cast<char*>(std::malloc(chunkSize));
  if (!chunks[0]) throw std::bad_alloc();
  header.add(chunkSize);
  chunkIndex = 0;
  currentChunk = chunks[0];
  usedInChunk = 0;
  bigBlocks = heapArray<void*>(32);
  bigBlockCount = 0;
  bigBlockCapacity = 32;
}

void* TemporaryAllocator::allocateSlow(uint64_t b) {
  // With 4096-byte chunks, 1024 bytes still come from a chunk and 1032 become a big block. A small
  // request arriving here abandons the rest of the current chunk.
  if (b <= chunkSize / 4) {
    // The current chunk is full: move on, reusing chunks left behind by a released mark.
    ++chunkIndex;
    // The capacity test comes first so that chunks is never read past its end. A null slot means
    // that no chunk has been made there yet.
    if (chunkIndex == chunkTableCapacity || chunks[chunkIndex] == nullptr) nextChunk();
    currentChunk = chunks[chunkIndex];
    // The request takes the start of the chunk, overriding nextChunk's zero.
    usedInChunk = b;
    return currentChunk;
  }
  if (bigBlockCount == bigBlockCapacity) {
    void** fresh = heapArray<void*>(uint64_t(bigBlockCapacity) * 2);
    std::memcpy(fresh, bigBlocks, sizeof(void*) * bigBlockCount);
    std::free(bigBlocks);
    bigBlocks = fresh;
    bigBlockCapacity *= 2;
  }
  void* p = std::malloc(b);
  if (!p) throw std::bad_alloc();
  bigBlocks[bigBlockCount++] = p;
  return p;
}

void TemporaryAllocator::nextChunk() {
  if (chunkIndex == chunkTableCapacity) {
    char** fresh = heapArray<char*>(uint64_t(chunkTableCapacity) * 2);
    std::memcpy(fresh, chunks, sizeof(char*) * chunkTableCapacity);
    std::free(chunks);
    chunks = fresh;
    // Counts only the added half, so going from 16 to 32 slots adds 128 bytes.
    header.add(uint64_t(chunkTableCapacity) * 8);
    chunkTableCapacity *= 2;
  }
  char* chunk = static_cast<char*>(std::malloc(chunkSize));
  if (!chunk) throw std::bad_alloc();
  chunks[chunkIndex] = chunk;
  header.add(chunkSize);
  usedInChunk = 0;
  currentChunk = chunk;
}

void TemporaryAllocator::release(const TemporaryMark& m) {
  // Chunks past the mark's index stay in the table for reuse. Only big blocks taken after the mark
  // are freed, newest first.
  if (m.chunkIndex != chunkIndex) {
    chunkIndex = m.chunkIndex;
    currentChunk = chunks[chunkIndex];
  }
  usedInChunk = m.usedInChunk;
  while (bigBlockCount > m.bigBlockCount) std::free(bigBlocks[--bigBlockCount]);
}

void TemporaryAllocator::destroy() {
  if (!chunks) return;
  // Chunks fill the table from index 0, so the first null ends the walk.
  for (uint32_t i = 0; i < chunkTableCapacity && chunks[i]; ++i) std::free(chunks[i]);
  std::free(chunks);
  // Big blocks still listed belong to marks never released; free them rather than leak.
  for (uint32_t i = 0; i < bigBlockCount; ++i) std::free(bigBlocks[i]);
  std::free(bigBlocks);
  chunks = nullptr;
  chunkTableCapacity = 0;
  chunkIndex = 0;
  currentChunk = nullptr;
  usedInChunk = 0;
  bigBlocks = nullptr;
  bigBlockCount = bigBlockCapacity = 0;
  header.setUsed(0);
}

void* DataAllocator::allocate(uint64_t bytes) {
  if (count == capacity) {
    uint32_t newCap = capacity ? capacity * 2 : 16;
    void** fresh = static_cast<void**>(std::realloc(blocks, sizeof(void*) * newCap));
    if (!fresh) throw std::bad_alloc();
    blocks = fresh;
    capacity = newCap;
  }
  header.add(bytes);
  // A 1-byte request for zero bytes keeps a null result meaning only failure.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  blocks[count++] = p;
  return p;
}

void DataAllocator::destroy() {
  for (uint32_t i = 0; i < count; ++i) std::free(blocks[i]);
  std::free(blocks);
  blocks = nullptr;
  count = capacity = 0;
  header.setUsed(0);
}

}  // namespace morvane::worker
