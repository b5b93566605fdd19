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
  ++rewinds;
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
      p -= entryWords(tagged);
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
  ++rewinds;
}

void Trail::compactAbove(TrailMark from, TemporaryAllocator& scratch) {
  assert(from >= floor && from <= mark() && "compaction outside the undoable part of the trail");
  const uint64_t words = mark() - from;
  // Entry ends are kept as 32-bit offsets from `from`: 16 GiB of entries is beyond any run.
  if (words == 0 || words > UINT32_MAX) return;
  ++rewinds;
  TemporaryScope scope(scratch);
  // Newest to oldest, as only the address word at an entry's end tells its length: the end of
  // every entry, stored from the back so that the oldest comes first. An entry holds 4 words at
  // least.
  const uint64_t most = words / 4;
  auto* ends = static_cast<uint32_t*>(scratch.allocate(most * sizeof(uint32_t)));
  uint64_t count = 0;
  TrailChunk* c = chunk;
  uint64_t cBase = base;
  uint64_t p = length;
  for (;;) {
    const uint64_t stop = std::max(from, cBase) - cBase;
    while (p > stop) {
      ends[most - ++count] = uint32_t(cBase + p - from);
      uint64_t tagged;
      std::memcpy(&tagged, c->words() + p - 2, 8);
      p -= entryWords(tagged);
    }
    if (from >= cBase) break;
    c = c->prev;
    cBase -= c->used;
    p = c->used;
  }
  // The address words already kept (the address with its count, never 0), open addressing.
  uint64_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  auto* seen = static_cast<uint64_t*>(scratch.allocate(slots * sizeof(uint64_t)));
  std::memset(seen, 0, slots * sizeof(uint64_t));
  int shift = 64;
  for (uint64_t s = slots; s > 1; s >>= 1) --shift;
  const auto firstSave = [&](uint64_t tagged) {
    uint64_t h = (tagged * 0x9E3779B97F4A7C15ull) >> shift;
    while (seen[h] != 0) {
      if (seen[h] == tagged) return false;
      h = (h + 1) & (slots - 1);
    }
    seen[h] = tagged;
    return true;
  };
  const auto usedOf = [&](const TrailChunk* k) { return k == chunk ? length : k->used; };
  // Oldest to newest, a kept entry moves down to the writer. The writer never passes the reader:
  // it writes a subset of what was read, and when it moves on to a new chunk the reader is in a
  // later one, so every entry is read before anything is written over it.
  TrailChunk* reader = c;
  uint64_t readerBase = cBase;
  TrailChunk* writer = c;
  uint64_t writerBase = cBase;
  uint64_t written = from - cBase;
  for (uint64_t i = most - count; i < most; ++i) {
    const uint64_t end = from + ends[i];
    while (end > readerBase + usedOf(reader)) {
      readerBase += usedOf(reader);
      reader = reader->next;
    }
    const uint32_t* after = reader->words() + (end - readerBase);
    uint64_t tagged;
    std::memcpy(&tagged, after - 2, 8);
    if (!firstSave(tagged)) continue;
    const uint64_t n = entryWords(tagged);
    if (written + n > writer->capacity) {
      writer->used = written;
      writerBase += written;
      writer = writer->next;
      written = 0;
    }
    std::memmove(writer->words() + written, after - n, n * 4);
    written += n;
  }
  enterChunk(writer);
  base = writerBase;
  length = written;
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
