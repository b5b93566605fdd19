#pragma once
// Rebuilding the callback block so that each variable's chain lies in one contiguous page, in
// chain order. While a model is posted, callbacks are attached page by page and a variable with
// many callbacks ends up with small pages scattered over the block; after compaction dispatching
// a chain walks one page, and the block's committed size drops to what the chains need.
//
// Compaction moves every record, so every stored offset into the block must follow: propagators
// that keep such offsets register the address of the word holding them (`references`; the word
// may itself lie inside a record), and compaction rewrites the word, and the registered address
// when the word moved. A registered word holding 0xFFFFFFFF is left alone. Trail entries that
// point into the old block cannot be rewritten: compaction runs only where none of them will be
// undone (when the model is finished, and between LNS steps at the root), and it raises the
// trail's floor so that an undo below that point is caught.
//
// A variable's new page keeps the free room of its old list, so its next callbacks need no new
// page at once. Exhausted memory throws with the fresh block released; the worker must then be
// abandoned, since some variables already point into the released block.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/var_header.h"
#include "engine/virtual_memory_block.h"

namespace morvane::worker {

// One copied page: the old address of its first record byte and the new address of that byte.
struct Relocation {
  uint64_t oldAddress;
  uint64_t newAddress;
};

struct CallbackCompactor {
  AccountedArray<uint64_t> references;
  AccountedArray<Relocation> relocations;

  // Rebuilds the worker's callback block.
  void compact();
  // Copies the chains of every registered interval, then every integer variable, in index order.
  void copyAllLists(VirtualMemoryBlock& fresh);
  // Copies the chain of `var` into one new page; returns the page's offset.
  uint32_t copyList(VarHeader* var, uint32_t currentPage, VirtualMemoryBlock& fresh);
  // Rewrites the registered references and the start callbacks' objects, then drops the pairs.
  void relocate(VirtualMemoryBlock& fresh);
  // The new address of old address `a` (the pairs sorted, the end-of-block pair included).
  uint64_t relocateAddress(uint64_t a) const;

  void release(AllocatorHeader& accounting) {
    references.release(accounting);
    relocations.release(accounting);
  }
};

// Registers the word at `word`, which holds an offset into the callback block (or 0xFFFFFFFF),
// with the calling thread's worker.
void registerCallbackReference(uint32_t* word);

}  // namespace morvane::worker
