/*
 * Owns one anonymous mapping: reserve maps it with no access and can link its header into an
 * allocator list, expand grants read and write from the committed end onward, release and the
 * destructor unmap it, and moveFrom hands the mapping over. The header's used count serves as the
 * committed length.
 */
#include "engine/virtual_memory_block.h"

#include <sys/mman.h>

#include <cerrno>
#include <system_error>

#include "engine/allocator_list.h"

namespace morvane::worker {

VirtualMemoryBlock::~VirtualMemoryBlock() {
  if (base) munmap(base, size);
}

void VirtualMemoryBlock::reserve(const char* name, AllocatorList* list, uint64_t bytes) {
  header.setUsed(0);
  header.name = name;
  header.next = header.prev = nullptr;
  if (list) list->push(&header);
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    // errno is saved first so that unlinking cannot change the reported error.
    int err = errno;
    // The header was linked before mapping, so a failed reservation leaves no entry in the list.
    if (list) list->unlink(&header);
    throw std::system_error(err, std::generic_category(), "Reserving virtual memory failed");
  }
  base = static_cast<char*>(p);
  size = bytes;
  top = 0;
}

void VirtualMemoryBlock::expand(uint64_t n) {
  uint64_t rounded = roundUp(n, kCommitStep);
  uint64_t done = committed();
  // Comparing against the remaining space avoids overflow in done + rounded. For example, n = 100
  // rounds to 16384, and with 16384 committed the new range is [16384, 32768).
  if (rounded > size - done) throw mrv_bad_alloc("VirtualMemoryBlock::expand: the block is full.");
  if (mprotect(base + done, rounded, PROT_READ | PROT_WRITE) != 0) {
    throw std::system_error(errno, std::generic_category(), "Commiting physical memory failed");
  }
  header.setUsed(done + rounded);
}

void VirtualMemoryBlock::release() {
  if (!base) return;
  if (munmap(base, size) != 0) {
    throw std::system_error(errno, std::generic_category(), "Releasing virtual memory failed");
  }
  base = nullptr;
  size = 0;
  header.setUsed(0);
}

void VirtualMemoryBlock::moveFrom(VirtualMemoryBlock& other) {
  // This block's own mapping is unmapped before it is overwritten, so it does not leak.
  release();
  base = other.base;
  size = other.size;
  header.setUsed(other.committed());
  top = other.top;
  other.base = nullptr;
  other.size = 0;
  other.header.setUsed(0);
  other.top = 0;
}

}  // namespace morvane::worker
