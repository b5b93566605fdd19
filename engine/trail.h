#pragma once
// The worker's undo stack. Before a 32-bit word of engine state changes for the first time since
// the last choice, its old value is pushed with its address; undoing to a `TrailMark` pops the
// entries pushed since and writes the old values back, newest first, so a word saved several
// times ends with its oldest value.
//
// An entry saves 1 to 4 consecutive words at a 4-aligned address: a filler 0xDEAD when the count
// is odd, the saved words in address order, then the address as a 64-bit word whose two low bits
// hold the count minus one. Every entry has an even length, so address words stay 8-aligned.
// Chunks form a chain that only grows: an entry never spans two chunks, and a chunk left behind by
// an undo is reused by the next saves. The first chunk holds about 256 KiB; each new one is twice
// the size of the one before, up to 32 MiB, so that a deep dive (a first solution of a large model
// keeps every save from the root to the leaf) makes few allocations, and chunks of 2 MiB and more
// are advised onto huge pages: the trail is written once front to back, and 4 KiB pages would
// cost it a page fault and a TLB entry each. A mark counts the words pushed since the trail was
// made, over all chunks.
//
// The stamp (48 bits, owned by the worker) advances at every undo and every choice; a record that
// stores the stamp of its last save needs no second entry until the stamp moves on. Since the
// stamp cannot tell the entries above the newest live mark apart from older ones, a search that
// comes back again and again to the same choice point saves the same words again after each undo:
// `compactAbove` drops those repeats, which no undo can tell from the oldest entry of their words.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/allocators.h"

namespace morvane::worker {

using TrailMark = uint64_t;

struct TrailChunk {
  static constexpr uint32_t kFiller = 0xDEAD;
  // Words of the first chunk (its 32-byte head included, 256 KiB less a cache line), and the
  // largest chunk in bytes.
  static constexpr uint64_t kFirstWords = 65400;
  static constexpr uint64_t kMaxBytes = uint64_t(32) << 20;

  TrailChunk* prev;
  TrailChunk* next;
  // Words used, written when the trail moves on to the next chunk.
  uint64_t used;
  // Words this chunk holds, from `words()` on.
  uint64_t capacity;

  uint32_t* words() { return reinterpret_cast<uint32_t*>(this + 1); }
  const uint32_t* words() const { return reinterpret_cast<const uint32_t*>(this + 1); }
};
static_assert(sizeof(TrailChunk) == 32);

struct Trail {
  static constexpr uint64_t kStampMask = (uint64_t(1) << 48) - 1;

  TrailChunk* chunk = nullptr;
  // The current chunk's words and their count: the saves read these two and `length` only.
  uint32_t* words = nullptr;
  uint64_t capacity = 0;
  uint64_t length = 0;
  uint64_t base = 0;
  AllocatorHeader* accounting = nullptr;
  uint64_t* stamp = nullptr;
  // No undo may go below this position: the entries under it point to memory that has moved
  // since (callback pages rebuilt by compaction, variable tables grown by registration).
  TrailMark floor = 0;
  // Undos, commits and compactions so far. While it stays the same, the entries above a mark
  // taken earlier are exactly the saves made since then, in order: a reader that follows changes
  // through the trail (search/completion_index.h) tells from it whether it may.
  uint64_t rewinds = 0;

  // Allocates the first chunk, counted in `accounting`; `stamp` is the worker's stamp that
  // `undoTo` advances.
  void init(AllocatorHeader& accounting, uint64_t& stamp);
  // Frees every chunk of the chain.
  void freeChunks();

  TrailMark mark() const { return base + length; }
  void raiseFloor() { floor = mark(); }
  // Forgets every entry, for a caller that will never undo below the current position (a search
  // at a root it keeps for good): what was saved so far becomes permanent and its words are
  // reused, so a search that changes its root again and again does not grow the trail. Marks
  // keep counting from the current position, which becomes the floor, and the stamp advances.
  void commit();
  // Restores every word saved since `mark` (not above the current position) and advances the stamp.
  void undoTo(TrailMark mark);
  // Drops every entry above `from` that saves the same words as an older entry above `from`, and
  // moves the rest down in order: an undo to `from` or below writes the older entry last, so the
  // dropped one changes nothing. Only for a caller that will undo to no mark above `from` (the
  // positions there move); the stamp stays. Takes scratch memory for one word per entry and a
  // table of twice as many slots from `scratch`, and gives it back.
  void compactAbove(TrailMark from, TemporaryAllocator& scratch);

  // Calls `f` with the address saved by every entry above `from` (not above the current
  // position), newest first; reads only, as `undoTo` walks the same entries to restore them.
  template <class F>
  void forEachAbove(TrailMark from, F&& f) const {
    const TrailChunk* c = chunk;
    uint64_t cBase = base;
    uint64_t p = length;
    for (;;) {
      const uint64_t stop = (from > cBase ? from : cBase) - cBase;
      while (p > stop) {
        uint64_t tagged;
        std::memcpy(&tagged, c->words() + p - 2, 8);
        f(reinterpret_cast<const void*>(uintptr_t(tagged & ~uint64_t(3))));
        p -= entryWords(tagged);
      }
      if (from >= cBase) break;
      c = c->prev;
      cBase -= c->used;
      p = c->used;
    }
  }

  // Saves `N` (1 to 4) consecutive words at `address`.
  template <unsigned N>
  void save(const void* address) {
    static_assert(N >= 1 && N <= 4);
    constexpr unsigned kLength = (N <= 2) ? 4 : 6;
    if (length + kLength > capacity) nextChunk();
    uint32_t* w = words + length;
    if constexpr (N % 2 == 1) *w++ = TrailChunk::kFiller;
    std::memcpy(w, address, N * 4);
    uint64_t tagged = uint64_t(reinterpret_cast<uintptr_t>(address)) | (N - 1);
    std::memcpy(w + N, &tagged, 8);
    length += kLength;
  }
  // Saves a variable record as `kEntries` entries of 4 words from `word` on, the first entry holding
  // `first` in place of `*word`: the caller is about to store `first` there, and taking it from a
  // register spares the load of a word just stored.
  template <unsigned kEntries>
  void saveRecord(const uint64_t* word, uint64_t first) {
    static_assert(kEntries >= 1 && kEntries <= 2);
    if (length + 6 * kEntries > capacity) nextChunk();
    uint32_t* w = words + length;
    for (unsigned e = 0; e < kEntries; ++e, w += 6) {
      const uint64_t* from = word + 2 * e;
      uint64_t head = e == 0 ? first : from[0];
      uint64_t tagged = uint64_t(reinterpret_cast<uintptr_t>(from)) | 3;
      std::memcpy(w, &head, 8);
      std::memcpy(w + 2, from + 1, 8);
      std::memcpy(w + 4, &tagged, 8);
    }
    length += 6 * kEntries;
  }
  void save32(const void* address) { save<1>(address); }
  void save64(const void* address) { save<2>(address); }

  // Out-of-line forms for code outside the engine's hot paths.
  void save32OutOfLine(const void* address);
  void save64OutOfLine(const void* address);

  void nextChunk();
  // Makes `c` the current chunk, with the word pointer and capacity the saves read.
  void enterChunk(TrailChunk* c);
  // The bytes of the chunk that follows one of `bytes` (the first when `bytes` is 0).
  static uint64_t chunkBytesAfter(uint64_t bytes);
  // The words of the entry whose address word `tagged` is.
  static uint64_t entryWords(uint64_t tagged) {
    const uint64_t n = (tagged & 3) + 1;
    return n + 2 + (n & 1);
  }
};

}  // namespace morvane::worker
