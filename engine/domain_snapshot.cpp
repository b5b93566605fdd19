/*
 * Allocates and frees the single block of a DomainSnapshot: create builds the header after the
 * integer entries' prefix, and destroy steps back from it.
 */
#include "engine/domain_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace morvane::worker {

DomainSnapshot* DomainSnapshot::create(uint32_t nbIntVars, uint32_t nbIntervalVars) {
  const uint64_t prefix = prefixBytes(nbIntVars);
  const uint64_t total = prefix + sizeof(DomainSnapshot) + uint64_t(nbIntervalVars) * sizeof(IntervalDomainEntry);
  // aligned_alloc wants a size that is a multiple of the alignment; only the total bytes are
  // zeroed.
  auto* block = static_cast<char*>(std::aligned_alloc(8, (total + 7) & ~7ull));
  if (!block) throw std::bad_alloc();
  std::memset(block, 0, total);
  return new (block + prefix) DomainSnapshot(nbIntVars, nbIntervalVars);
}

void DomainSnapshot::destroy(DomainSnapshot* snapshot) {
  if (!snapshot) return;
  // For example, 3 integer entries give a prefix of 40 bytes (36 rounded up).
  char* block = reinterpret_cast<char*>(snapshot) - prefixBytes(snapshot->nbIntVars_);
  snapshot->~DomainSnapshot();
  std::free(block);
}

}  // namespace morvane::worker
