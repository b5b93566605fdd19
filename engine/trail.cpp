#include "engine/trail.h"

#include <algorithm>
#include <cassert>

namespace morvane::worker {

namespace {

uint64_t bytesOf(const TrailChunk* c) { return sizeof(TrailChunk) + c->capacity * 4; }

TrailChunk* newChunk(AllocatorHeader& accounting, TrailChunk* prev) {
  const uint64_t bytes = Trail::chunkBytesAfter(prev ? bytesOf(prev) : 0);
  void* p = bytes >= kHugePageBytes ? allocateHugePages(accounting, bytes)
                                    : allocateBigPage(accounting, bytes);
  auto* c = static_cast<TrailChunk*>(p);
  c->prev = prev;
  c->next = nullptr;
  c->used = 0;
  // Even, so that the 8-byte address words of the entries stay 8-aligned.
  c->capacity = ((bytes - sizeof(TrailChunk)) / 4) & ~uint64_t(1);
  return c;
}

}  // namespace

uint64_t Trail::chunkBytesAfter(uint64_t bytes) {
  if (bytes == 0) return roundUp(sizeof(TrailChunk) + TrailChunk::kFirstWords * 4, 64);
  // Doubling from the first size passes 2 MiB between two multiples of it: from there on the
  // sizes are multiples of the huge page.
  const uint64_t next = 2 * bytes;
  return std::min(next < kHugePageBytes ? next : roundUp(next, kHugePageBytes), TrailChunk::kMaxBytes);
}

void Trail::init(AllocatorHeader& acc, uint64_t& stampWord) {
  accounting = &acc;
  stamp = &stampWord;
  length = 0;
  base = 0;
  enterChunk(newChunk(acc, nullptr));
}

void Trail::enterChunk(TrailChunk* c) {
  chunk = c;
  words = c->words();
  capacity = c->capacity;
}

void Trail::nextChunk() {
  // Allocate before moving on, so that a failed allocation leaves the trail as it was.
  TrailChunk* next = chunk->next ? chunk->next : newChunk(*accounting, chunk);
  chunk->next = next;
  chunk->used = length;
  base += length;
  length = 0;
  enterChunk(next);
}

void Trail::save32OutOfLine(const void* address) { save<1>(address); }
void Trail::save64OutOfLine(const void* address) { save<2>(address); }

void Trail::undoTo(TrailMark mark) {
  assert(mark >= floor && "undo below a point after which trailed memory moved");
  assert(mark <= this->mark() && "undo to a mark above the current position");
  ++*stamp;
  TrailChunk* c = chunk;
  uint64_t p = length;
  for (;;) {
    uint64_t stop = std::max(mark, base) - base;
    while (p > stop) {
      uint64_t tagged;
      std::memcpy(&tagged, c->words() + p - 2, 8);
      unsigned n = unsigned(tagged & 3) + 1;
      void* address = reinterpret_cast<void*>(uintptr_t(tagged & ~uint64_t(3)));
      std::memcpy(address, c->words() + p - 2 - n, n * 4);
      p -= n + 2 + (n & 1);
    }
    if (mark >= base) break;
    c = c->prev;
    base -= c->used;
    p = c->used;
  }
  enterChunk(c);
  length = mark - base;
}

void Trail::commit() {
  const TrailMark position = mark();
  TrailChunk* first = chunk;
  while (first->prev) first = first->prev;
  enterChunk(first);
  base = position;
  length = 0;
  floor = position;
  ++*stamp;
}

void Trail::freeChunks() {
  if (!chunk) return;
  TrailChunk* c = chunk;
  while (c->prev) c = c->prev;
  while (c) {
    TrailChunk* next = c->next;
    freeBigPage(*accounting, c, bytesOf(c));
    c = next;
  }
  chunk = nullptr;
  words = nullptr;
  length = base = capacity = 0;
}

}  // namespace morvane::worker
