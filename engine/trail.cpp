#include "engine/trail.h"

#include <algorithm>
#include <cassert>

namespace morvane::worker {

namespace {

TrailChunk* newChunk(AllocatorHeader& accounting, TrailChunk* prev) {
  auto* c = static_cast<TrailChunk*>(allocateBigPage(accounting, Trail::kChunkBytes));
  c->prev = prev;
  c->next = nullptr;
  c->used = 0;
  return c;
}

}  // namespace

void Trail::init(AllocatorHeader& acc, uint64_t& stampWord) {
  accounting = &acc;
  stamp = &stampWord;
  length = 0;
  base = 0;
  chunk = newChunk(acc, nullptr);
}

void Trail::nextChunk() {
  // Allocate before moving on, so that a failed allocation leaves the trail as it was.
  TrailChunk* next = chunk->next ? chunk->next : newChunk(*accounting, chunk);
  chunk->next = next;
  chunk->used = length;
  base += length;
  length = 0;
  chunk = next;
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
      std::memcpy(&tagged, c->words + p - 2, 8);
      unsigned n = unsigned(tagged & 3) + 1;
      void* address = reinterpret_cast<void*>(uintptr_t(tagged & ~uint64_t(3)));
      std::memcpy(address, c->words + p - 2 - n, n * 4);
      p -= n + 2 + (n & 1);
    }
    if (mark >= base) break;
    c = c->prev;
    base -= c->used;
    p = c->used;
  }
  chunk = c;
  length = mark - base;
}

void Trail::freeChunks() {
  if (!chunk) return;
  TrailChunk* c = chunk;
  while (c->prev) c = c->prev;
  while (c) {
    TrailChunk* next = c->next;
    freeBigPage(*accounting, c, kChunkBytes);
    c = next;
  }
  chunk = nullptr;
  length = base = 0;
}

}  // namespace morvane::worker
