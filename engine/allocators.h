#pragma once
// The allocators every worker owns. Nothing inside a worker is freed one object at a time: each
// allocator hands out memory until the worker is destroyed (or, for the temporary allocator,
// until a mark is released). Every allocator starts with an `AllocatorHeader` linked into the
// worker's list (`AllocatorList`, in its own header with its mutex), so that the master thread can
// sum the bytes in use while the worker runs: the list's links change only under the list's mutex,
// and `bytesInUse` is read and written atomically (relaxed), so the master may read it stale.
//
// `AccountedArray` is the growable array of the engine: 64-byte-aligned storage that doubles and
// whose rounded length is counted in the worker's big-page counter. Exhausted memory throws
// `mrv_bad_alloc` naming the allocator (or the full block); the engine never returns it as a value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace morvane::worker {

// The worker's allocation failure. It holds a pointer to a constant text, so throwing it
// allocates nothing.
class mrv_bad_alloc : public std::bad_alloc {
public:
  explicit mrv_bad_alloc(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

private:
  const char* text_;
};

struct AllocatorHeader {
  // Written by the owning thread, read by the master: relaxed atomic accesses, a stale value is
  // fine. The builtins keep this header, which every engine file includes, free of <atomic>.
  uint64_t bytesInUse = 0;
  const char* name = nullptr;
  AllocatorHeader* next = nullptr;
  AllocatorHeader* prev = nullptr;

  uint64_t used() const { return __atomic_load_n(&bytesInUse, __ATOMIC_RELAXED); }
  void add(uint64_t n) { setUsed(used() + n); }
  void sub(uint64_t n) { setUsed(used() - n); }
  void setUsed(uint64_t n) { __atomic_store_n(&bytesInUse, n, __ATOMIC_RELAXED); }
};

inline constexpr uint64_t roundUp(uint64_t n, uint64_t step) { return (n + step - 1) / step * step; }

// A 64-byte-aligned heap block of `bytes` (already a multiple of 64) counted in `accounting`.
// The length is counted before the request, so a failed request leaves it counted, as the
// caller will release the whole worker anyway.
void* allocateBigPage(AllocatorHeader& accounting, uint64_t bytes);
void freeBigPage(AllocatorHeader& accounting, void* data, uint64_t bytes);

// The size of a huge page: a block of a multiple of it, aligned to it, can be mapped by huge pages.
inline constexpr uint64_t kHugePageBytes = uint64_t(1) << 21;
// A block of `bytes` (a multiple of kHugePageBytes) aligned to kHugePageBytes and counted in
// `accounting`, which the system is advised to back with huge pages: one page fault and one TLB
// entry per 2 MiB instead of per 4 KiB for memory written once front to back. Freed by
// `freeBigPage`. Failures as `allocateBigPage`.
void* allocateHugePages(AllocatorHeader& accounting, uint64_t bytes);

// A growable array of trivially copyable elements in 64-byte-aligned storage that doubles. The
// owner passes the accounting header explicitly so the array stays one pointer and two words.
template <typename T>
struct AccountedArray {
  uint32_t capacity = 0;
  uint32_t size = 0;
  T* data = nullptr;

  static uint64_t bytesFor(uint32_t cap) { return roundUp(uint64_t(cap) * sizeof(T), 64); }

  // Makes room for element `i` (capacity at least i + 1).
  void reserveIndex(AllocatorHeader& accounting, uint32_t i) {
    if (capacity >= uint64_t(i) + 1) return;
    uint64_t newCap = capacity < 2 ? 4 : uint64_t(capacity) * 2;
    if (newCap < 4) newCap = 4;
    while (newCap < uint64_t(i) + 1) newCap *= 2;
    if (newCap > UINT32_MAX) throw mrv_bad_alloc(accounting.name);
    T* fresh = static_cast<T*>(allocateBigPage(accounting, bytesFor(uint32_t(newCap))));
    if (size) std::memcpy(static_cast<void*>(fresh), data, size_t(size) * sizeof(T));
    if (data) freeBigPage(accounting, data, bytesFor(capacity));
    data = fresh;
    capacity = uint32_t(newCap);
  }
  // Grows the array to hold index `i`, filling new slots with `empty`.
  void growTo(AllocatorHeader& accounting, uint32_t i, T empty) {
    reserveIndex(accounting, i);
    while (size <= i) data[size++] = empty;
  }
  void push(AllocatorHeader& accounting, const T& value) {
    reserveIndex(accounting, size);
    data[size++] = value;
  }
  void release(AllocatorHeader& accounting) {
    if (data) freeBigPage(accounting, data, bytesFor(capacity));
    data = nullptr;
    capacity = size = 0;
  }
  T& operator[](uint32_t i) { return data[i]; }
  const T& operator[](uint32_t i) const { return data[i]; }
};

// A saved position of the temporary allocator; marks are released in reverse order of taking.
struct TemporaryMark {
  uint64_t usedInChunk;
  uint32_t chunkIndex;
  uint32_t bigBlockCount;
};

// Scratch memory given back in stack order. Small requests come from fixed-size chunks that are
// kept and reused after a release; requests above a quarter of a chunk become big heap blocks,
// freed when a mark taken before them is released. Only the chunk table and the chunks are counted.
struct TemporaryAllocator {
  AllocatorHeader header;
  uint64_t chunkSize = 0;
  char** chunks = nullptr;
  uint32_t chunkTableCapacity = 0;
  uint32_t chunkIndex = 0;
  uint64_t usedInChunk = 0;
  char* currentChunk = nullptr;
  void** bigBlocks = nullptr;
  uint32_t bigBlockCount = 0;
  uint32_t bigBlockCapacity = 0;

  // Grows the chunk size to at least `size`; a smaller or equal size changes nothing.
  void init(uint64_t size);
  void* allocate(uint64_t n) {
    uint64_t b = roundUp(n, 8);
    if (b <= chunkSize / 4 && usedInChunk + b <= chunkSize) {
      void* p = currentChunk + usedInChunk;
      usedInChunk += b;
      return p;
    }
    return allocateSlow(b);
  }
  TemporaryMark mark() const { return {usedInChunk, chunkIndex, bigBlockCount}; }
  void release(const TemporaryMark& m);
  void destroy();

private:
  void* allocateSlow(uint64_t b);
  void nextChunk();
};

// Releases the temporary memory to the mark taken at construction, also when an exception leaves
// the scope.
struct TemporaryScope {
  TemporaryAllocator& allocator;
  TemporaryMark mark;
  explicit TemporaryScope(TemporaryAllocator& a) : allocator(a), mark(a.mark()) {}
  ~TemporaryScope() { allocator.release(mark); }
  TemporaryScope(const TemporaryScope&) = delete;
  TemporaryScope& operator=(const TemporaryScope&) = delete;
};

// Long-lived heap blocks (transition matrices, step functions) freed with the worker.
struct DataAllocator {
  AllocatorHeader header;
  void** blocks = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  void* allocate(uint64_t bytes);
  void destroy();
};

}  // namespace morvane::worker
