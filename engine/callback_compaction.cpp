#include "engine/callback_compaction.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/callbacks.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

CallbackBlock* pageAt(const VirtualMemoryBlock& block, uint32_t offset) {
  return block.at<CallbackBlock>(offset);
}

}  // namespace

void registerCallbackReference(uint32_t* word) {
  Worker& w = thisWorker();
  w.callbackRefs_.references.push(w.bigPageAllocator_, uint64_t(reinterpret_cast<uintptr_t>(word)));
}

void CallbackCompactor::compact() {
  Worker& w = thisWorker();
  VirtualMemoryBlock fresh;
  fresh.reserve(w.callbackAllocator_.header.name, nullptr);
  try {
    copyAllLists(fresh);
    relocate(fresh);
  } catch (...) {
    relocations.release(w.bigPageAllocator_);
    fresh.release();
    throw;
  }
  w.callbackAllocator_.moveFrom(fresh);
  // Entries already on the trail may point into the unmapped block: none may be undone.
  w.trail_.raiseFloor();
}

void CallbackCompactor::copyAllLists(VirtualMemoryBlock& fresh) {
  Worker& w = thisWorker();
  auto copyTable = [&](AccountedArray<uint32_t>& vars, AccountedArray<uint32_t>& slots) {
    for (uint32_t i = 0; i < vars.size; ++i) {
      if (vars[i] == kNoVar) continue;  // an index no variable has taken
      auto* var = w.variableAllocator_.at<VarHeader>(vars[i]);
      slots[i] = copyList(var, slots[i] & ~CallbackBlock::kSlotMarkBits, fresh);
    }
  };
  // The slots are rewritten without their mark bits: a relaxed mark of LNS (bit 0 of an interval's
  // slot) must never be live here, since it would be lost.
  assert(std::none_of(w.intervalCallbackPages_.data, w.intervalCallbackPages_.data + w.intervalCallbackPages_.size,
                      [](uint32_t slot) { return (slot & 1) != 0; }));
  copyTable(w.intervalVars_, w.intervalCallbackPages_);
  copyTable(w.intVars_, w.intCallbackPages_);
}

uint32_t CallbackCompactor::copyList(VarHeader* var, uint32_t currentPage, VirtualMemoryBlock& fresh) {
  Worker& w = thisWorker();
  const VirtualMemoryBlock& old = w.callbackAllocator_;
  const bool hasCallback = var->firstCallback != kNoCallback;
  const uint32_t first = hasCallback ? var->firstCallback - CallbackBlock::kHeaderSize : currentPage;

  // The new page holds every record and keeps the free room of the list's pages that have none.
  uint64_t room = 0;
  uint64_t recordBytes = 0;
  uint32_t lastRecordSize = 0;
  for (uint32_t p = first; p != CallbackBlock::kNoPage; p = pageAt(old, p)->nextPage) {
    const CallbackBlock* page = pageAt(old, p);
    const bool hasRecords = page->used > CallbackBlock::kHeaderSize;
    if (hasRecords && page->nextPage != CallbackBlock::kNoPage) {
      room += page->used - CallbackBlock::kHeaderSize;
    } else {
      room += page->size - CallbackBlock::kHeaderSize;
    }
    if (hasRecords) {
      recordBytes += page->used - CallbackBlock::kHeaderSize;
      lastRecordSize = page->lastRecordSize;
    }
  }
  const uint64_t size = CallbackBlock::kHeaderSize + room;
  if (size > UINT32_MAX) throw mrv_bad_alloc("VirtualMemoryBlock::expand: the block is full.");
  const uint32_t newPage = fresh.allocate(size);
  auto* page = pageAt(fresh, newPage);
  page->size = uint32_t(size);
  page->used = uint32_t(CallbackBlock::kHeaderSize + recordBytes);
  page->lastRecordSize = lastRecordSize;
  page->nextPage = CallbackBlock::kNoPage;

  // The records of each page, page after page, one relocation pair per copied page.
  const uint32_t firstPair = relocations.size;
  uint32_t destination = newPage + CallbackBlock::kHeaderSize;
  for (uint32_t p = first; p != CallbackBlock::kNoPage; p = pageAt(old, p)->nextPage) {
    const CallbackBlock* oldPage = pageAt(old, p);
    if (oldPage->used == CallbackBlock::kHeaderSize) break;
    const uint32_t bytes = oldPage->used - CallbackBlock::kHeaderSize;
    char* from = old.base + p + CallbackBlock::kHeaderSize;
    char* to = fresh.base + destination;
    std::memcpy(to, from, bytes);
    relocations.push(w.bigPageAllocator_, {uint64_t(reinterpret_cast<uintptr_t>(from)),
                                           uint64_t(reinterpret_cast<uintptr_t>(to))});
    destination += bytes;
  }

  if (hasCallback) {
    // Chains are in storage order: a record's successor is the next record of its old page or
    // the first record of the following one.
    uint32_t j = firstPair;
    auto* record = fresh.at<VarCallback>(newPage + CallbackBlock::kHeaderSize);
    while (record->next != kNoCallback) {
      const uint64_t oldNext = uint64_t(reinterpret_cast<uintptr_t>(old.base + record->next));
      if (j + 1 < relocations.size && relocations[j + 1].oldAddress == oldNext) ++j;
      assert(oldNext >= relocations[j].oldAddress);
      const uint64_t newNext = relocations[j].newAddress + (oldNext - relocations[j].oldAddress);
      record->next = fresh.offsetOf(reinterpret_cast<const void*>(uintptr_t(newNext)));
      record = fresh.at<VarCallback>(record->next);
    }
    var->firstCallback = newPage + CallbackBlock::kHeaderSize;
  }
  return newPage;
}

void CallbackCompactor::relocate(VirtualMemoryBlock& fresh) {
  Worker& w = thisWorker();
  const VirtualMemoryBlock& old = w.callbackAllocator_;
  // Addresses at or past the old block's used part never move.
  relocations.push(w.bigPageAllocator_, {uint64_t(reinterpret_cast<uintptr_t>(old.base + old.top)), 0});
  std::sort(relocations.data, relocations.data + relocations.size,
            [](const Relocation& a, const Relocation& b) { return a.oldAddress < b.oldAddress; });
  for (uint32_t k = 0; k < references.size; ++k) {
    references[k] = relocateAddress(references[k]);
    auto* word = reinterpret_cast<uint32_t*>(uintptr_t(references[k]));
    if (*word == 0xFFFFFFFF) continue;
    const uint64_t target = relocateAddress(uint64_t(reinterpret_cast<uintptr_t>(old.base + *word)));
    *word = fresh.offsetOf(reinterpret_cast<const void*>(uintptr_t(target)));
  }
  for (uint32_t k = 0; k < w.startCallbacks_.size; ++k) {
    void*& object = w.startCallbacks_[k].object;
    object = reinterpret_cast<void*>(uintptr_t(relocateAddress(uint64_t(reinterpret_cast<uintptr_t>(object)))));
  }
  relocations.release(w.bigPageAllocator_);
}

uint64_t CallbackCompactor::relocateAddress(uint64_t a) const {
  const Relocation* begin = relocations.data;
  const Relocation* end = relocations.data + relocations.size;
  const Relocation* after = std::upper_bound(
      begin, end, a, [](uint64_t x, const Relocation& r) { return x < r.oldAddress; });
  if (after == begin) return a;
  const Relocation& pair = after[-1];
  if (pair.newAddress == 0) return a;
  return pair.newAddress + (a - pair.oldAddress);
}

}  // namespace morvane::worker
