#pragma once
// Callback chains. Every variable carries a chain of `VarCallback` records (expression demons,
// precedences, resource triggers) called in the order they were attached whenever the variable
// is dispatched from the event queue. A callback returns 0 on success and nonzero on failure; it
// disables itself, or switches to another function, by a trailed write over its function word.
// Records are never removed: undo unlinks the records attached after a mark.
//
// Records live in pages of their own variable in the callback block. A page starts with a 16-byte
// header; each variable keeps a list of pages and a current-page slot whose two low bits belong to
// other components and survive every page change. Pages made for a variable stay in its list after
// backtracking and are reused. The page length is fixed per worker and always large enough for the
// largest record, so no record is ever written past the end of its page.
#include <cstdint>

#include "engine/var_header.h"

namespace morvane::worker {

struct VarCallback;
using CallbackFn = int32_t (*)(VarCallback* record, VarHeader* var);

// The 12-byte head of every record; the owner's payload words follow at offset 12.
struct VarCallback {
  static constexpr uint32_t kHeaderSize = 12;

  CallbackFn function;
  uint32_t next;

  uint32_t* payload() { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + kHeaderSize); }
};

struct CallbackBlock {
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kNoPage = 0xFFFFFFFF;
  // An unset current-page slot: offset bits all ones, mark bits clear.
  static constexpr uint32_t kEmptySlot = 0xFFFFFFFC;
  static constexpr uint32_t kSlotMarkBits = 3;

  uint32_t size;
  uint32_t used;
  uint32_t lastRecordSize;
  uint32_t nextPage;
};
static_assert(sizeof(CallbackBlock) == 16);

// The largest record any propagator attaches, and the bounds of the page length: a page always
// holds the largest record after its header, and one page never exceeds 1 MiB.
inline constexpr uint32_t kMaxCallbackRecordSize = 80;
inline constexpr uint32_t kMinCallbackPageSize = CallbackBlock::kHeaderSize + kMaxCallbackRecordSize;
inline constexpr uint32_t kMaxCallbackPageSize = 1u << 20;

// The page length used for a requested DefaultCallbackBlockSize: rounded up to 8 and kept within
// [kMinCallbackPageSize, kMaxCallbackPageSize], whatever was requested.
constexpr uint32_t callbackPageSize(uint64_t requested) {
  uint64_t rounded = (requested + 7) / 8 * 8;
  if (rounded < kMinCallbackPageSize) return kMinCallbackPageSize;
  if (rounded > kMaxCallbackPageSize) return kMaxCallbackPageSize;
  return uint32_t(rounded);
}

// Copies the `n`-byte record into the current page of the variable whose page slot is `slot`,
// links it at the end of the chain (both trailed) and returns the stored copy.
VarCallback* addCallbackToChain(VarHeader* var, uint32_t* slot, const void* record, uint32_t n);

// Moves the variable of `slot` to its next page, making one when the list has none (not trailed),
// and returns that page; the slot change is trailed and keeps the mark bits.
CallbackBlock* newCallbackPage(uint32_t* slot);

// A trailed write over a record's function word (0 disables the callback).
void setCallbackFunction(VarCallback* record, CallbackFn function);

}  // namespace morvane::worker
