/*
 * Enforces a lexicographic order between two operand lists using two watched positions and one
 * record in the constraint block. `post` builds the record and leaves all work to the start
 * callback `propagateFull`, which settles pairs from the front and places both watches through
 * `moveWatch` and `scanSecondWatch`. After that, `propagate` reacts to changes on the watched pair
 * and `propagateWatch` to changes on the second one. `propagatePair` takes over from `propagate`
 * once the watched pair must be strict. The record keeps callback offsets, not pointers, and each
 * later change to them or to the watch positions goes through `trailedWrite`.
 */
#include "propagators/interval/lex.h"

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/callback_compaction.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

constexpr UpdateReason kLexReason = kReasonIntLex;

// One operand as read now. An absent operand reads as the empty range [kValueMax, kValueMin].
struct Operand {
  int32_t lo, hi;
  bool present, absent;
};

// An interval operand reads the attribute at index kind - LexStart, so LexEnd gives a = 1.
Operand readOperand(uint8_t kind, int32_t ref) {
  WorkerCore& w = thisCore();
  if (kind == LexConst) return {ref, ref, true, false};
  if (kind == LexVar) {
    const IntVar* v = w.intVarAt(VarRef(ref));
    if (v->isAbsent()) return {kValueMax, kValueMin, false, true};
    return {v->min, v->max, v->isPresent(), false};
  }
  const IntervalVar* v = w.intervalVarAt(VarRef(ref));
  if (v->isAbsent()) return {kValueMax, kValueMin, false, true};
  const unsigned a = kind - LexStart;
  return {v->attrMin(a), v->attrMax(a), v->isPresent(), false};
}

bool droppedPair(const Operand& x, const Operand& y) {
  // Both sides fixed to the same value means equality at this position; that decides nothing, so
  // the comparison moves past it.
  return x.absent || y.absent || (x.lo == x.hi && y.lo == y.hi && x.lo == y.lo);
}

enum class PairState { Dropped, Less, Greater, Open };

PairState classify(const LexPair& p) {
  const Operand x = readOperand(p.xKind, p.xRef);
  const Operand y = readOperand(p.yKind, p.yRef);
  if (droppedPair(x, y)) return PairState::Dropped;
  // Less and Greater both need both sides present: an optional side could still drop out, so such
  // a pair stays Open.
  if (x.present && y.present && x.hi < y.lo) return PairState::Less;
  if (x.present && y.present && x.lo > y.hi) return PairState::Greater;
  return PairState::Open;
}

template <class Var>
[[nodiscard]] bool removeVar(Var* v) {
  // Already absent: the operand is out of the comparison, which is all that was asked.
  if (v->isAbsent()) return true;
  if (v->isPresent()) return false;
  v->assignAbsent();
  v->countChange(kLexReason);
  return true;
}

// Removes an operand from the comparison: false for a present operand or a constant.
[[nodiscard]] bool removeOperand(uint8_t kind, int32_t ref) {
  WorkerCore& w = thisCore();
  if (kind == LexConst) return false;
  if (kind == LexVar) return removeVar(w.intVarAt(VarRef(ref)));
  return removeVar(w.intervalVarAt(VarRef(ref)));
}

// Lowers the operand's maximum to `bound` (`upper`) or raises its minimum to it; false when a
// present operand or a constant cannot take it.
[[nodiscard]] bool narrowOperand(uint8_t kind, int32_t ref, int32_t bound, bool upper) {
  WorkerCore& w = thisCore();
  // A constant is only tested, never changed: 4 with upper bound 3 fails.
  if (kind == LexConst) return upper ? ref <= bound : ref >= bound;
  if (kind == LexVar) {
    IntVar* v = w.intVarAt(VarRef(ref));
    if (v->isAbsent()) return true;
    if (upper ? v->max <= bound : v->min >= bound) return true;
    // A bound beyond the whole range leaves no value: x in [5, 8] with upper bound 3 removes x,
    // which fails when x is present.
    if (upper ? bound < v->min : bound > v->max) return removeOperand(kind, ref);
    // Domains are ranges: no holes to skip.
    v->saveAndEnqueue();
    (upper ? v->max : v->min) = bound;
    v->countChange(kLexReason);
    return true;
  }
  IntervalVar* v = w.intervalVarAt(VarRef(ref));
  if (v->isAbsent()) return true;
  const unsigned a = kind - LexStart;
  if (upper ? v->attrMax(a) <= bound : v->attrMin(a) >= bound) return true;
  if (upper ? bound < v->attrMin(a) : bound > v->attrMax(a)) return removeOperand(kind, ref);
  if (upper) {
    if (a == AttrStart) v->assignStartMax(bound);
    else if (a == AttrEnd) v->assignEndMax(bound);
    else v->assignLengthMax(bound);
  } else {
    if (a == AttrStart) v->assignStartMin(bound);
    else if (a == AttrEnd) v->assignEndMin(bound);
    else v->assignLengthMin(bound);
  }
  v->countChange(kLexReason);
  return true;
}

template <class T>
void trailedWrite(T& word, T value) {
  static_assert(sizeof(T) == 4);
  // Equal values write nothing and leave no trail entry, so placing the same watch again costs
  // nothing.
  if (word == value) return;
  thisCore().trail_.save<1>(&word);
  word = value;
}

VarCallback* lexCallbackAt(uint32_t offset) { return thisCore().callbackAllocator_.at<VarCallback>(offset); }

void disableCallbacks(const uint32_t* offsets) {
  for (int k = 0; k < 2; ++k) {
    if (offsets[k] != kNoLexCallback) setCallbackFunction(lexCallbackAt(offsets[k]), nullptr);
  }
}
void replaceCallbacks(const uint32_t* offsets, CallbackFn fn) {
  for (int k = 0; k < 2; ++k) {
    if (offsets[k] != kNoLexCallback) setCallbackFunction(lexCallbackAt(offsets[k]), fn);
  }
}

// Returns the stored copy's offset, since the record keeps offsets.
uint32_t attachOne(uint8_t kind, int32_t ref, const LexWatchData& data) {
  WorkerCore& w = thisCore();
  if (kind == LexConst) return kNoLexCallback;
  VarCallback* stored = kind == LexVar ? w.intVarAt(VarRef(ref))->addCallback(&data, sizeof data)
                                       : w.intervalVarAt(VarRef(ref))->addCallback(&data, sizeof data);
  return w.callbackAllocator_.offsetOf(stored);
}

// Attaches `fn` to both variable operands of pair `i` and records the offsets in `offsets`.
void attachCallbacks(LexPairs* r, uint32_t i, CallbackFn fn, uint32_t* offsets) {
  const LexPair& p = r->pairs()[i];
  const LexWatchData data{fn, kNoCallback, r, p};
  // The offsets go through the trail, so an undo brings back the offsets of the callbacks that
  // watched before.
  trailedWrite(offsets[0], attachOne(p.xKind, p.xRef, data));
  trailedWrite(offsets[1], attachOne(p.yKind, p.yRef, data));
}

// Disables the second watch's callbacks and forgets them.
void releaseNextWatch(LexPairs* r) {
  disableCallbacks(r->nextWatchCallbacks_);
  trailedWrite(r->nextWatchCallbacks_[0], kNoLexCallback);
  trailedWrite(r->nextWatchCallbacks_[1], kNoLexCallback);
}

enum class Step { Continue, Entailed, Watch, Fail };

// x <= y on one pair. `testEntailed`: a pair that is less with both sides present ends the
// comparison; otherwise it changes nothing and stays watched.
Step nonStrictStep(const LexPair& p, bool testEntailed) {
  const Operand x = readOperand(p.xKind, p.xRef);
  const Operand y = readOperand(p.yKind, p.yRef);
  if (droppedPair(x, y)) return Step::Continue;
  // Here x lies above y for every value. Only removing an optional side can keep the order, and
  // with both sides optional nothing is decided yet.
  if (x.lo > y.hi) {
    if (x.present && y.present) return Step::Fail;
    if (x.present) return removeOperand(p.yKind, p.yRef) ? Step::Continue : Step::Fail;
    if (y.present) return removeOperand(p.xKind, p.xRef) ? Step::Continue : Step::Fail;
    return Step::Watch;
  }
  // With testEntailed false a certain less pair returns Watch, so `propagate` never receives
  // Entailed.
  if (x.hi < y.lo) return testEntailed && x.present && y.present ? Step::Entailed : Step::Watch;
  // Example: x = [5, 5] and y in [2, 5], both present: y rises to 5, and the pair, now dropped,
  // returns Continue.
  if (y.present && !narrowOperand(p.xKind, p.xRef, y.hi, true)) return Step::Fail;
  if (x.present && !narrowOperand(p.yKind, p.yRef, x.lo, false)) return Step::Fail;
  // The narrowing may have removed an operand or fixed both sides equal, so the pair is classified
  // again.
  return classify(p) == PairState::Dropped ? Step::Continue : Step::Watch;
}

enum class Strict { Entailed, Done, Fail };

// x < y on the watched pair, whose operands must both take part.
Strict strictStep(const LexPair& p) {
  const Operand x = readOperand(p.xKind, p.xRef);
  const Operand y = readOperand(p.yKind, p.yRef);
  if (x.absent || y.absent) return Strict::Fail;
  if (x.present && y.present && x.hi < y.lo) return Strict::Entailed;
  // With y.hi <= x.lo no value of x lies below y.
  if (y.hi <= x.lo) return Strict::Fail;
  if (y.present) {
    if (!narrowOperand(p.xKind, p.xRef, y.hi - 1, true)) return Strict::Fail;
    // The narrowing may leave x absent, and the watched pair needs x, so that counts as failure
    // too.
    if (readOperand(p.xKind, p.xRef).absent) return Strict::Fail;
  }
  if (x.present) {
    if (!narrowOperand(p.yKind, p.yRef, x.lo + 1, false)) return Strict::Fail;
    if (readOperand(p.yKind, p.yRef).absent) return Strict::Fail;
  }
  return Strict::Done;
}

// The watched pair must be strict: entailed, it needs no callbacks; otherwise its callbacks keep
// it strict from now on.
bool makeWatchStrict(LexPairs* r) {
  switch (strictStep(r->pairs()[r->watch_])) {
    case Strict::Fail:
      return false;
    case Strict::Entailed:
      disableCallbacks(r->watchCallbacks_);
      return true;
    case Strict::Done:
      // From here on every change to the watched pair's operands reruns `strictStep`.
      replaceCallbacks(r->watchCallbacks_, IntLex::propagatePair);
      return true;
  }
  return true;
}

// Places the second watch on the first pair from `j` on that is not dropped. The caller released
// the previous second watch.
bool scanSecondWatch(LexPairs* r, uint32_t j) {
  for (; j < r->count_; ++j) {
    // The first pair behind the watch that is not dropped decides the case. A less pair allows
    // equality at the watch and a greater one forbids it; an open one must be watched. A constant
    // pair (1, 0) classifies as Greater.
    switch (classify(r->pairs()[j])) {
      case PairState::Dropped:
        continue;
      case PairState::Less:
        trailedWrite(r->nextWatch_, -1);
        return true;
      case PairState::Greater:
        if (!makeWatchStrict(r)) return false;
        trailedWrite(r->nextWatch_, -1);
        return true;
      case PairState::Open:
        trailedWrite(r->nextWatch_, int32_t(j));
        attachCallbacks(r, j, IntLex::propagateWatch, r->nextWatchCallbacks_);
        return true;
    }
  }
  // Every pair behind the watch is dropped, so equality at the watch is allowed.
  trailedWrite(r->nextWatch_, -1);
  return true;
}

// Moves the watch to pair i; the second watch's callbacks are taken over when it sits there.
bool moveWatch(LexPairs* r, uint32_t i) {
  trailedWrite(r->watch_, int32_t(i));
  disableCallbacks(r->watchCallbacks_);
  // The i > 0 test keeps the untrailed 0 that `propagateFull` writes from being mistaken for a
  // second watch at pair 0.
  if (i > 0 && r->nextWatch_ == int32_t(i)) {
    trailedWrite(r->watchCallbacks_[0], r->nextWatchCallbacks_[0]);
    trailedWrite(r->watchCallbacks_[1], r->nextWatchCallbacks_[1]);
    // Reused callbacks only change function, so the pair gets no second set of callbacks.
    replaceCallbacks(r->watchCallbacks_, IntLex::propagate);
    trailedWrite(r->nextWatchCallbacks_[0], kNoLexCallback);
    trailedWrite(r->nextWatchCallbacks_[1], kNoLexCallback);
  } else {
    releaseNextWatch(r);
    attachCallbacks(r, i, IntLex::propagate, r->watchCallbacks_);
  }
  return scanSecondWatch(r, i + 1);
}

// The comparison ended for good: nothing is watched any more.
void lexSettle(LexPairs* r) {
  trailedWrite(r->watch_, -1);
  releaseNextWatch(r);
  trailedWrite(r->nextWatch_, -1);
}

LexWatchData* watchData(VarCallback* record) { return reinterpret_cast<LexWatchData*>(record); }

}  // namespace

LexPairs* IntLex::post(const LexOperandPair* pairs, uint32_t n) {
  Worker& w = thisWorker();
  const uint32_t offset = w.constraintAllocator_.allocate(sizeof(LexPairs) + uint64_t(n) * sizeof(LexPair));
  auto* r = w.constraintAllocator_.at<LexPairs>(offset);
  r->count_ = n;
  r->watch_ = -1;
  r->nextWatch_ = -1;
  r->watchCallbacks_[0] = r->watchCallbacks_[1] = kNoLexCallback;
  r->nextWatchCallbacks_[0] = r->nextWatchCallbacks_[1] = kNoLexCallback;
  // A constant keeps the low 32 bits of its value; a variable's address becomes its VarRef.
  auto side = [&](uint32_t kind, uint64_t value, uint8_t& k, int32_t& ref) {
    k = uint8_t(kind);
    ref = kind == LexConst ? int32_t(uint32_t(value)) : int32_t(w.refOf(reinterpret_cast<const void*>(value)));
  };
  for (uint32_t i = 0; i < n; ++i) {
    LexPair& p = r->pairs()[i];
    side(pairs[i].kindX, pairs[i].x, p.xKind, p.xRef);
    side(pairs[i].kindY, pairs[i].y, p.yKind, p.yRef);
  }
  registerCallbackReference(&r->watchCallbacks_[0]);
  registerCallbackReference(&r->watchCallbacks_[1]);
  registerCallbackReference(&r->nextWatchCallbacks_[0]);
  registerCallbackReference(&r->nextWatchCallbacks_[1]);
  addStartCallback(r, nullptr, propagateFull);
  return r;
}

bool IntLex::propagateFull(void* object, void*) {
  auto* r = static_cast<LexPairs*>(object);
  // Not trailed: no second watch ever sits at 0, so this tells that no callbacks exist yet.
  r->nextWatch_ = 0;
  // The first run accepts a certainly less pair at once, and in that case attaches no callbacks at
  // all.
  for (uint32_t i = 0; i < r->count_; ++i) {
    switch (nonStrictStep(r->pairs()[i], true)) {
      case Step::Continue:
        continue;
      case Step::Fail:
        return false;
      case Step::Entailed:
        trailedWrite(r->watch_, -1);
        return true;
      case Step::Watch:
        return moveWatch(r, i);
    }
  }
  // Every pair was dropped: the lists are equal wherever both take part, which x <= y allows.
  trailedWrite(r->watch_, -1);
  return true;
}

int32_t IntLex::propagate(VarCallback* record, VarHeader*) {
  LexWatchData* d = watchData(record);
  LexPairs* r = d->record;
  // testEntailed is false: a watched pair that turns less keeps its callbacks, which then return
  // Watch on each later change.
  switch (nonStrictStep(d->pair, false)) {
    case Step::Fail:
      return 1;
    case Step::Watch:
    case Step::Entailed:
      return 0;
    case Step::Continue:
      break;
  }
  // The watched pair dropped out, so its callbacks go before the scan moves on.
  disableCallbacks(r->watchCallbacks_);
  // A negative second watch means the scan behind found a less pair or nothing that was not
  // dropped, so losing the watched pair leaves the order satisfied.
  if (r->nextWatch_ < 0) return 0;
  // The pairs between the two watches are dropped, so the scan resumes at the second watch.
  for (uint32_t j = uint32_t(r->nextWatch_); j < r->count_; ++j) {
    switch (nonStrictStep(r->pairs()[j], true)) {
      case Step::Continue:
        continue;
      case Step::Fail:
        return 1;
      case Step::Entailed:
        lexSettle(r);
        return 0;
      case Step::Watch:
        return moveWatch(r, j) ? 0 : 1;
    }
  }
  lexSettle(r);
  return 0;
}

int32_t IntLex::propagateWatch(VarCallback* record, VarHeader*) {
  LexWatchData* d = watchData(record);
  LexPairs* r = d->record;
  switch (classify(d->pair)) {
    case PairState::Dropped: {
      // The search for a new second watch resumes just behind the dropped one.
      const uint32_t from = uint32_t(r->nextWatch_) + 1;
      releaseNextWatch(r);
      return scanSecondWatch(r, from) ? 0 : 1;
    }
    case PairState::Less:
      // Both sides are present and apart, so this pair stays less for good; only this callback
      // switches off.
      setCallbackFunction(record, nullptr);
      return 0;
    case PairState::Greater:
      // Equality at the watched pair is now forbidden, so the second watch has nothing left to
      // tell.
      if (!makeWatchStrict(r)) return 1;
      releaseNextWatch(r);
      trailedWrite(r->nextWatch_, -1);
      return 0;
    case PairState::Open:
      return 0;
  }
  return 0;
}

int32_t IntLex::propagatePair(VarCallback* record, VarHeader*) {
  switch (strictStep(watchData(record)->pair)) {
    case Strict::Fail:
      return 1;
    case Strict::Entailed:
      setCallbackFunction(record, nullptr);
      return 0;
    case Strict::Done:
      return 0;
  }
  return 0;
}

}  // namespace morvane::worker
