#include "propagators/interval/no_good.h"

#include <cassert>
#include <cstddef>

#include "engine/callback_compaction.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "engine/worker_core.h"

namespace morvane::worker {

namespace {

void* varOf(const NoGoodLiteral& l) { return thisCore().variableAllocator_.at<VarHeader>(l.var); }
LiteralStatus statusOf(const NoGoodLiteral& l) { return literalStatus(l.kind, varOf(l), l.value); }
[[nodiscard]] bool enforceNegation(const NoGoodLiteral& l) {
  return applyLiteral(negation(l.kind), varOf(l), l.value, kReasonNoGood);
}

NoGood* recordOf(const VarCallback* callback) {
  const auto* d = reinterpret_cast<const NoGoodWatchData*>(callback);
  return thisCore().constraintAllocator_.at<NoGood>(d->noGood);
}
// The status of a callback's own literal on its changed variable; once the literal is decided the
// callback has done its part and disables itself.
LiteralStatus ownStatus(VarCallback* record, VarHeader* var) {
  const auto* d = reinterpret_cast<const NoGoodWatchData*>(record);
  const LiteralStatus s = literalStatus(d->kind, var, d->value);
  if (s != LiteralStatus::Undecided) setCallbackFunction(record, nullptr);
  return s;
}

VarCallback* noGoodCallbackAt(uint32_t offset) { return thisCore().callbackAllocator_.at<VarCallback>(offset); }

// Saves the second watch and its callback offset in one trail entry, with `watch_` between them.
void saveSecondWatch(NoGood* g) { thisCore().trail_.save<3>(&g->nextWatchCallback_); }
static_assert(offsetof(NoGood, nextWatch_) == offsetof(NoGood, nextWatchCallback_) + 8);

// Attaches a callback of `fn` for literal `l` of `record` to the literal's variable.
VarCallback* noGoodAttach(NoGood* record, const NoGoodLiteral& l, CallbackFn fn) {
  WorkerCore& c = thisCore();
  const NoGoodWatchData data{fn, kNoCallback, l.kind, l.value, c.constraintAllocator_.offsetOf(record)};
  void* var = varOf(l);
  if (isIntLiteralKind(l.kind)) return static_cast<IntVar*>(var)->addCallback(&data, sizeof data);
  return static_cast<IntervalVar*>(var)->addCallback(&data, sizeof data);
}

// Places the second watch from position j on; `nextWatch_` and `nextWatchCallback_` are trailed
// already. A refuted literal found true while every positive literal but the one at `watch_` holds
// enforces the negation of that one and entails the record.
[[nodiscard]] bool scanForNextWatch(NoGood* g, uint32_t j) {
  const uint32_t n = g->count_;
  NoGoodLiteral* lits = g->literals();
  for (; j < n; ++j) {
    const NoGoodLiteral& l = lits[j];
    const LiteralStatus s = statusOf(l);
    if (l.positive()) {
      if (s == LiteralStatus::True) continue;
      if (s == LiteralStatus::False) break;  // every later no-good is satisfied
      const VarCallback* callback = noGoodAttach(g, l, &NoGood::propagateAdvance);
      g->nextWatch_ = int32_t(j);
      g->nextWatchCallback_ = thisCore().callbackAllocator_.offsetOf(callback);
      return true;
    }
    if (s == LiteralStatus::False) continue;
    if (s == LiteralStatus::Undecided) {
      noGoodAttach(g, l, &NoGood::propagateUnit);
      continue;
    }
    if (!enforceNegation(lits[g->watch_])) return false;
    writeTrailed(g->watch_, NoGood::kEntailed);
    return true;
  }
  g->nextWatch_ = NoGood::kNone;
  g->nextWatchCallback_ = kNoCallback;
  return true;
}

// Settles the literals from position p on, then moves the main watch to the first undecided
// positive literal and places the second watch after it.
[[nodiscard]] bool rescan(NoGood* g, uint32_t p) {
  const uint32_t n = g->count_;
  NoGoodLiteral* lits = g->literals();
  uint32_t i = p;
  for (;; ++i) {
    if (i == n) {
      NoGood::disable(g);
      return true;
    }
    const NoGoodLiteral& l = lits[i];
    if (!l.positive()) {
      if (!enforceNegation(l)) return false;
      continue;
    }
    const LiteralStatus s = statusOf(l);
    if (s == LiteralStatus::True) continue;
    if (s == LiteralStatus::False) {
      NoGood::disable(g);
      return true;
    }
    break;
  }
  writeTrailed(g->watch_, int32_t(i));
  if (g->nextWatch_ == int32_t(i)) {
    // The second watch already sits on this literal: it becomes the main one.
    setCallbackFunction(noGoodCallbackAt(g->nextWatchCallback_), &NoGood::propagateWatch);
  } else {
    if (g->nextWatchCallback_ != kNoCallback) setCallbackFunction(noGoodCallbackAt(g->nextWatchCallback_), nullptr);
    noGoodAttach(g, lits[i], &NoGood::propagateWatch);
  }
  saveSecondWatch(g);
  return scanForNextWatch(g, i + 1);
}

uint64_t recordBytes(uint32_t count) { return sizeof(NoGood) + uint64_t(count) * sizeof(NoGoodLiteral); }

bool isNoGoodCallback(CallbackFn f) {
  return f == &NoGood::propagateWatch || f == &NoGood::propagateAdvance || f == &NoGood::propagateUnit;
}

// Disables, without trailing, every callback of the record at `offset` on the chain of `var`.
void disableCallbacksOf(uint32_t offset, const VarHeader* var) {
  WorkerCore& c = thisCore();
  for (uint32_t at = var->firstCallback; at != kNoCallback;) {
    auto* callback = c.callbackAllocator_.at<VarCallback>(at);
    if (isNoGoodCallback(callback->function) &&
        reinterpret_cast<const NoGoodWatchData*>(callback)->noGood == offset) {
      callback->function = nullptr;
    }
    at = callback->next;
  }
}

}  // namespace

NoGood* NoGood::post(const Literal* literals, uint32_t count) {
  Worker& c = thisWorker();
  c.noGoodRecords_.reserveIndex(c.bigPageAllocator_, c.noGoodRecords_.size);
  const uint32_t offset = c.constraintAllocator_.allocate(recordBytes(count));
  auto* g = c.constraintAllocator_.at<NoGood>(offset);
  g->count_ = count;
  g->nextWatchCallback_ = kNoCallback;
  g->watch_ = -1;
  g->nextWatch_ = -1;
  NoGoodLiteral* out = g->literals();
  for (uint32_t i = 0; i < count; ++i) {
    const Literal& l = literals[i];
    out[i] = NoGoodLiteral{l.kind, l.flag, {0, 0}, c.refOf(l.var), l.value};
  }
  registerCallbackReference(&g->nextWatchCallback_);
  addStartCallback(g, nullptr, &NoGood::propagate);
  c.noGoodRecords_.push(c.bigPageAllocator_, offset);
  return g;
}

void reclaimSettledNoGoods() {
  Worker& w = thisWorker();
  assert(w.startCallbacks_.size == 0 && "a posted no-good has not propagated yet");
  AccountedArray<uint64_t>& references = w.callbackRefs_.references;
  while (w.noGoodRecords_.size > 0) {
    const uint32_t offset = w.noGoodRecords_[w.noGoodRecords_.size - 1];
    NoGood* g = w.constraintAllocator_.at<NoGood>(offset);
    if (g->watch_ != NoGood::kEntailed) return;
    if (offset + roundUp(recordBytes(g->count_), 8) != w.constraintAllocator_.top) return;
    // Only no-goods register references after the model is built, in the order of their posts.
    const uint64_t reference = uint64_t(reinterpret_cast<uintptr_t>(&g->nextWatchCallback_));
    if (references.size == 0 || references[references.size - 1] != reference) return;
    // Callbacks can sit only on the variables of the record's own literals. An entailed record
    // leaves them nothing to do, but one still live would read the bytes that come next here.
    const NoGoodLiteral* lits = g->literals();
    for (uint32_t i = 0; i < g->count_; ++i) disableCallbacksOf(offset, static_cast<VarHeader*>(varOf(lits[i])));
    --references.size;
    --w.noGoodRecords_.size;
    w.constraintAllocator_.top = offset;
  }
}

bool NoGood::propagate(void* record, void* /*data*/) {
  auto* g = static_cast<NoGood*>(record);
  if (g->watch_ == kEntailed) return true;
  return rescan(g, uint32_t(g->watch_ + 1));
}

void NoGood::disable(NoGood* g) {
  writeTrailed(g->watch_, kEntailed);
  if (g->nextWatchCallback_ != kNoCallback) setCallbackFunction(noGoodCallbackAt(g->nextWatchCallback_), nullptr);
}

int32_t NoGood::propagateWatch(VarCallback* record, VarHeader* var) {
  const LiteralStatus s = ownStatus(record, var);
  if (s == LiteralStatus::Undecided) return 0;
  NoGood* g = recordOf(record);
  if (g->watch_ == kEntailed) return 0;
  if (s == LiteralStatus::False) {
    disable(g);
    return 0;
  }
  return rescan(g, uint32_t(g->watch_ + 1)) ? 0 : 1;
}

int32_t NoGood::propagateAdvance(VarCallback* record, VarHeader* var) {
  const LiteralStatus s = ownStatus(record, var);
  if (s == LiteralStatus::Undecided) return 0;
  NoGood* g = recordOf(record);
  // No second watch is live on an entailed record; the test keeps the scan from reading the
  // literal at position 2147483647 should one ever be.
  if (g->watch_ == kEntailed) return 0;
  saveSecondWatch(g);
  if (s == LiteralStatus::False) {
    g->nextWatch_ = kNone;
    g->nextWatchCallback_ = kNoCallback;
    return 0;
  }
  return scanForNextWatch(g, uint32_t(g->nextWatch_ + 1)) ? 0 : 1;
}

int32_t NoGood::propagateUnit(VarCallback* record, VarHeader* var) {
  const LiteralStatus s = ownStatus(record, var);
  if (s == LiteralStatus::Undecided) return 0;
  if (s == LiteralStatus::False) return 0;
  NoGood* g = recordOf(record);
  if (g->watch_ == kEntailed) return 0;
  if (!enforceNegation(g->literals()[g->watch_])) return 1;
  disable(g);
  return 0;
}

void postNoGoodBlock(const uint32_t* block) {
  const uint32_t n = block[0];
  auto* literals = static_cast<Literal*>(thisCore().temporaryAllocator_.allocate(uint64_t(n) * sizeof(Literal)));
  for (uint32_t i = 0; i < n; ++i) literals[i] = Literal::decode(serializedLiteralAt(block, i));
  NoGood::post(literals, n);
}

}  // namespace morvane::worker
