/*
 * Stores callback records in pages owned by each variable in the worker's callback allocator and
 * links them into that variable's chain. addCallbackToChain copies a record into the page named by
 * the variable's slot and calls newCallbackPage when that page is full. IntVar and IntervalVar
 * reach it through their own page tables, indexed by the variable's index. Record space, chain
 * links and slot moves are trailed. New pages and their nextPage links are written without the
 * trail, so a variable's page list only grows and is reused after undo.
 */
#include "engine/callbacks.h"

#include <cstring>
#include <stdexcept>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

CallbackBlock* newCallbackPage(uint32_t* slot) {
  Worker& w = thisWorker();
  uint32_t current = *slot & ~CallbackBlock::kSlotMarkBits;
  // A page is allocated only when the list ends at the current page; otherwise the existing next
  // page is reused.
  if (w.callbackAllocator_.at<CallbackBlock>(current)->nextPage == CallbackBlock::kNoPage) {
    // The block's base never moves, so the current page stays where it is across the expansion.
    uint32_t fresh = w.callbackAllocator_.allocate(w.callbackPageSize_);
    auto* page = w.callbackAllocator_.at<CallbackBlock>(fresh);
    page->size = w.callbackPageSize_;
    page->used = CallbackBlock::kHeaderSize;
    page->lastRecordSize = 0;
    page->nextPage = CallbackBlock::kNoPage;
    w.callbackAllocator_.at<CallbackBlock>(current)->nextPage = fresh;
  }
  uint32_t next = w.callbackAllocator_.at<CallbackBlock>(current)->nextPage;
  // Trailing the slot lets undo move the variable back to its earlier page; the mark bits are
  // carried over unchanged.
  w.trail_.save<1>(slot);
  *slot = next | (*slot & CallbackBlock::kSlotMarkBits);
  return w.callbackAllocator_.at<CallbackBlock>(next);
}

VarCallback* addCallbackToChain(VarHeader* var, uint32_t* slot, const void* record, uint32_t n) {
  Worker& w = thisWorker();
  // Records take whole multiples of 8 bytes: n = 20 occupies 24, and with a 96-byte page up to 80
  // bytes fit after the header.
  uint32_t occupied = uint32_t(roundUp(n, 8));
  if (occupied > w.callbackPageSize_ - CallbackBlock::kHeaderSize) {
    throw std::length_error("A callback record is larger than a callback page.");
  }
  auto* page = w.callbackAllocator_.at<CallbackBlock>(*slot & ~CallbackBlock::kSlotMarkBits);
  uint32_t* link;
  // An empty current page means the record becomes the chain head at firstCallback; otherwise it
  // follows this page's last record, found at used minus lastRecordSize.
  if (page->used == CallbackBlock::kHeaderSize) {
    link = &var->firstCallback;
  } else {
    auto* last = reinterpret_cast<VarCallback*>(reinterpret_cast<char*>(page) + page->used -
                                                page->lastRecordSize);
    link = &last->next;
  }
  // The link was found on the old page, so the chain continues across pages: used 80 of 96 leaves
  // 16 bytes, too few for 24.
  if (page->size - page->used < occupied) page = newCallbackPage(slot);
  w.trail_.save<2>(&page->used);
  char* copy = reinterpret_cast<char*>(page) + page->used;
  page->used += occupied;
  page->lastRecordSize = occupied;
  std::memcpy(copy, record, n);
  // Trailing the link lets undo unlink the record.
  w.trail_.save<1>(link);
  *link = w.callbackAllocator_.offsetOf(copy);
  return reinterpret_cast<VarCallback*>(copy);
}

// Trailed, so undo brings back the previous function.
void setCallbackFunction(VarCallback* record, CallbackFn function) {
  thisWorker().trail_.save<2>(&record->function);
  record->function = function;
}

VarCallback* IntVar::addCallback(const void* record, uint32_t n) {
  return addCallbackToChain(&header, &thisWorker().intCallbackPages_[header.index], record, n);
}

VarCallback* IntervalVar::addCallback(const void* record, uint32_t n) {
  return addCallbackToChain(&header, &thisWorker().intervalCallbackPages_[header.index], record, n);
}

}  // namespace morvane::worker
