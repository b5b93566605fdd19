#pragma once
// An address range reserved without access and committed from its start on demand, in steps of
// 16 KiB, so that a worker pays only for the memory it touches while the addresses of its objects
// never move. Objects are addressed by 32-bit offsets from `base` (a block reserves 4 GiB, so every
// offset fits) and are 8-aligned: the three low bits of a reference are free for tags.
//
// Committed memory is only given back when the whole block is released. A request that would
// pass the reserved size throws `mrv_bad_alloc` and leaves the block as it was; failures of the
// system calls throw `std::system_error`.
#include <cstdint>

#include "engine/allocators.h"

namespace morvane::worker {

struct AllocatorList;

struct VirtualMemoryBlock {
  static constexpr uint64_t kDefaultSize = uint64_t(1) << 32;
  static constexpr uint64_t kCommitStep = 16384;

  // `bytesInUse` is the committed length.
  AllocatorHeader header;
  char* base = nullptr;
  uint64_t size = 0;
  uint64_t top = 0;

  VirtualMemoryBlock() = default;
  VirtualMemoryBlock(const VirtualMemoryBlock&) = delete;
  VirtualMemoryBlock& operator=(const VirtualMemoryBlock&) = delete;
  // Unmaps a block its owner forgot to release; never throws.
  ~VirtualMemoryBlock();

  // Names the block, links it into `list` (when given) and reserves `bytes` of address space.
  void reserve(const char* name, AllocatorList* list, uint64_t bytes = kDefaultSize);
  // Commits at least `n` more bytes, rounded up to the commit step.
  void expand(uint64_t n);
  // Unmaps the range; the list links stay as they are.
  void release();
  // Releases this range and takes over the range, committed length and top of `other`.
  void moveFrom(VirtualMemoryBlock& other);

  uint64_t committed() const { return header.used(); }

  // Bump allocation of `bytes` rounded up to 8; returns the object's offset.
  uint32_t allocate(uint64_t bytes) {
    uint64_t s = roundUp(bytes, 8);
    uint64_t newTop = top + s;
    if (committed() < newTop) expand(newTop - committed());
    uint32_t offset = uint32_t(top);
    top = newTop;
    return offset;
  }
  template <typename T>
  T* at(uint32_t offset) const {
    return reinterpret_cast<T*>(base + offset);
  }
  uint32_t offsetOf(const void* p) const { return uint32_t(static_cast<const char*>(p) - base); }
};

}  // namespace morvane::worker
