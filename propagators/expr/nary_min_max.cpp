/*
 * Keeps an auxiliary variable r equal to the maximum or the minimum of optional operands, with one
 * template instantiated four times. `View` negates every bound for a minimum, so `NaryMinMax` only
 * reasons about a maximum, while `VarOperand` and `AttrOperand` hide whether an operand is an
 * `IntVar` or an interval attribute. `post` computes r's first bounds, writes the record and hangs
 * one operand demon on each operand plus one result demon on r. Both demons test the watches
 * cheaply and call `scan` only when one breaks. `scan` shrinks the candidate prefix and moves
 * watches; at one candidate, `switchToLastCandidate` hands over to `tieToLastCandidate`.
 */
#include "base/limits.h"
#include "propagators/expr/nary_min_max.h"

#include <cassert>
#include <utility>

#include "engine/callback_compaction.h"
#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

namespace {

// How an operand of each leaf kind is read and narrowed. Raw bounds are the operand's own; the
// views below turn them into the bounds of a maximum. Every change is counted as propagation
// (auxiliary variables excepted).
struct VarOperand {
  // Sentinel for an unset watch: post writes it into all three record slots first, and into the
  // result demon's `innerVar` when there is no inner watch.
  static constexpr uint32_t kNoWatch = kNaryNoWatchVar;

  static IntVar* at(uint32_t word) { return thisCore().intVarAt(word); }
  static VarHeader& header(uint32_t word) { return at(word)->header; }
  static int32_t rawMin(uint32_t word) { return at(word)->min; }
  static int32_t rawMax(uint32_t word) { return at(word)->max; }
  // Called only from View after it has checked that v tightens this bound and keeps the range
  // non-empty, so nothing here can fail.
  static void assignMin(uint32_t word, int32_t v) {
    IntVar* x = at(word);
    x->saveAndEnqueue();
    x->min = v;
    x->countChange(kReasonChecked);
  }
  static void assignMax(uint32_t word, int32_t v) {
    IntVar* x = at(word);
    x->saveAndEnqueue();
    x->max = v;
    x->countChange(kReasonChecked);
  }
  // Callers first check that the operand is neither absent nor present, so this never contradicts
  // a fixed status.
  static void assignAbsent(uint32_t word) {
    IntVar* x = at(word);
    x->assignAbsent();
    x->countChange(kReasonChecked);
  }
  // Returns false when the operand cannot become absent; absenceSweep and scan turn that into the
  // failure code 1.
  static bool setAbsent(uint32_t word) { return at(word)->setAbsent(); }
  static bool setRange(uint32_t word, int32_t lo, int32_t hi, unsigned status) {
    return at(word)->setRange(lo, hi, status);
  }
  // Intersects with [lo, hi] and requires `status`; called only when something changes.
  static bool narrowTo(uint32_t word, int32_t lo, int32_t hi, unsigned status) {
    IntVar* x = at(word);
    if (!x->assignRange(status, max32(x->min, lo), min32(x->max, hi))) return false;
    x->countChange(kReasonChecked);
    return true;
  }
  static VarCallback* attach(uint32_t word, const void* record, uint32_t n) {
    return at(word)->addCallback(record, n);
  }
};

struct AttrOperand {
  static constexpr uint32_t kNoWatch = kNaryNoWatchAttr;

  static IntervalVar* at(uint32_t word) { return thisCore().intervalVarAt(word); }
  // The tag bits of the reference word select which attribute (start, end or length) this operand
  // stands for.
  static unsigned attr(uint32_t word) { return word & kVarRefTagMask; }
  static VarHeader& header(uint32_t word) { return at(word)->header; }
  static int32_t rawMin(uint32_t word) { return at(word)->attrMin(attr(word)); }
  static int32_t rawMax(uint32_t word) { return at(word)->attrMax(attr(word)); }
  static void assignMin(uint32_t word, int32_t v) {
    IntervalVar* x = at(word);
    // Any tag other than start or end is treated as the length.
    switch (attr(word)) {
      case AttrStart: x->assignStartMin(v); break;
      case AttrEnd: x->assignEndMin(v); break;
      default: x->assignLengthMin(v); break;
    }
    x->countChange(kReasonChecked);
  }
  static void assignMax(uint32_t word, int32_t v) {
    IntervalVar* x = at(word);
    switch (attr(word)) {
      case AttrStart: x->assignStartMax(v); break;
      case AttrEnd: x->assignEndMax(v); break;
      default: x->assignLengthMax(v); break;
    }
    x->countChange(kReasonChecked);
  }
  static void assignAbsent(uint32_t word) {
    IntervalVar* x = at(word);
    x->assignAbsent();
    x->countChange(kReasonChecked);
  }
  static bool setAbsent(uint32_t word) { return at(word)->setAbsent(); }
  static bool setRange(uint32_t word, int32_t lo, int32_t hi, unsigned status) {
    // The reason is passed into setAttributeRange itself, so unlike VarOperand no separate
    // countChange follows.
    return at(word)->setAttributeRange(attr(word), packRange(lo, hi), status, kReasonChecked);
  }
  // Passes lo and hi straight through, without the clipping that VarOperand::narrowTo applies
  // first.
  static bool narrowTo(uint32_t word, int32_t lo, int32_t hi, unsigned status) {
    return setRange(word, lo, hi, status);
  }
  static VarCallback* attach(uint32_t word, const void* record, uint32_t n) {
    return at(word)->addCallback(record, n);
  }
};

// The bounds of a maximum: a minimum reads every operand negated, so one algorithm serves both.
// `hi` is the outer bound, `lo` the inner one. Values stay within ±1073741823 and absence is tested
// before any bound is read, so negation never overflows.
template <bool kMin, class L>
struct View {
  // For a minimum the view swaps and negates: raw [3, 7] is seen as [-7, -3], so the minimum of
  // the raw values is the maximum of the views.
  static int32_t lo(uint32_t word) { return kMin ? -L::rawMax(word) : L::rawMin(word); }
  static int32_t hi(uint32_t word) { return kMin ? -L::rawMin(word) : L::rawMax(word); }
  // Under a minimum, lowering the view's outer bound to -5 raises the raw minimum to 5.
  static void assignHi(uint32_t word, int32_t v) {
    if constexpr (kMin) {
      L::assignMin(word, -v);
    } else {
      L::assignMax(word, v);
    }
  }
  static void assignLo(uint32_t word, int32_t v) {
    if constexpr (kMin) {
      L::assignMax(word, -v);
    } else {
      L::assignMin(word, v);
    }
  }

  // Lowering the outer bound to v: an operand emptied becomes absent when optional, fails when
  // present.
  static bool lowerHi(uint32_t word, int32_t v) {
    // Trace with view [2, 9]: v = 5 gives [2, 5]; v = 1 empties the range, so a present operand
    // fails and an optional one becomes absent. An absent operand, or one already at most v, is
    // left alone.
    const VarHeader& h = L::header(word);
    if (h.isAbsent() || hi(word) <= v) return true;
    if (v < lo(word)) {
      if (h.isPresent()) return false;
      L::assignAbsent(word);
      return true;
    }
    assignHi(word, v);
    return true;
  }
  // Mirror of lowerHi: with view [2, 9], v = 4 gives [4, 9], and v = 12 fails when the operand is
  // present and makes it absent when it is optional.
  static bool raiseLo(uint32_t word, int32_t v) {
    const VarHeader& h = L::header(word);
    if (h.isAbsent() || lo(word) >= v) return true;
    if (v > hi(word)) {
      if (h.isPresent()) return false;
      L::assignAbsent(word);
      return true;
    }
    assignLo(word, v);
    return true;
  }
  // Still able to give r (inner bound `rLo`) its value.
  static bool isCandidate(uint32_t word, int32_t rLo) {
    return !L::header(word).isAbsent() && hi(word) >= rLo;
  }
};

template <class C, bool kMin, class L>
struct NaryMinMax {
  using V = View<kMin, L>;
  using R = View<kMin, VarOperand>;

  // Initial `lastBound`. For the maximum every outer bound of r is below kInt32Max, so the first
  // result event runs a full scan.
  static constexpr int32_t kLastBoundAtPost = kMin ? kInt32Min : kInt32Max;

  static NaryMinMaxRecord* recordAt(uint32_t offset) {
    return thisCore().constraintAllocator_.at<NaryMinMaxRecord>(offset);
  }
  static NaryOperandCallback* operandCallback(uint32_t offset) {
    return thisCore().callbackAllocator_.at<NaryOperandCallback>(offset);
  }
  static NaryResultCallback* resultCallback(const NaryMinMaxRecord* rec) {
    return thisCore().callbackAllocator_.at<NaryResultCallback>(rec->resultCallback);
  }
  // Roles are trailed, so a backtrack restores which watch slots name this callback.
  static void setRoles(NaryOperandCallback* cb, uint8_t roles) {
    thisCore().trail_.save32(&cb->roles);
    cb->roles = roles;
  }
  // Writes a watch slot and its copy in the result demon together, each trailed, so the two never
  // disagree after a backtrack.
  static void setSlot(NaryOperandRef& slot, uint32_t& copy, NaryOperandRef value) {
    WorkerCore& w = thisCore();
    w.trail_.save64(&slot);
    slot = value;
    w.trail_.save32(&copy);
    copy = value.var;
  }

  // r absent: every operand must be absent.
  static int32_t absenceSweep(NaryMinMaxRecord* rec) {
    NaryOperandRef* ops = rec->operands();
    for (uint32_t i = 0; i < rec->operandCount; ++i) {
      const VarHeader& h = L::header(ops[i].var);
      if (h.isAbsent()) continue;
      if (h.isPresent()) return 1;
      L::assignAbsent(ops[i].var);
    }
    return 0;
  }

  // Follows r becoming absent; fails if any operand is already present.
  static int32_t setAllAbsent(NaryMinMaxRecord* rec) {
    NaryOperandRef* ops = rec->operands();
    for (uint32_t i = 0; i < rec->operandCount; ++i) {
      if (!L::setAbsent(ops[i].var)) return 1;
    }
    return 0;
  }

  // One candidate y left: r takes y's range and status, y takes r's, and the last-candidate demons
  // replace the watched ones.
  static int32_t switchToLastCandidate(NaryMinMaxRecord* rec, uint32_t rWord) {
    IntVar* r = VarOperand::at(rWord);
    const NaryOperandRef y = rec->operands()[0];
    if (!r->setRange(L::rawMin(y.var), L::rawMax(y.var), L::header(y.var).presence())) return 1;
    if (!L::setRange(y.var, r->min, r->max, r->header.presence())) return 1;
    // An absent r forces every operand absent; the non-candidates would be absent or unable to
    // reach r anyway.
    if (r->isAbsent() && setAllAbsent(rec)) return 1;
    // With r present the other watched demons are turned off. Otherwise they become one-shot
    // demons, so an operand that becomes present still makes r present.
    const CallbackFn off = r->isPresent() ? nullptr : C::operandPresentImpliesResult;
    // The inner slot is skipped when there is no inner watch. Only demons still running
    // propagateOnOperand are redirected, and y's own demon is handled next.
    const NaryOperandRef* watches[3] = {&rec->secondWatch, &rec->outerWatch,
                                        rec->hasInnerWatch ? &rec->innerWatch : nullptr};
    for (const NaryOperandRef* slot : watches) {
      if (!slot || slot->callback == y.callback) continue;
      NaryOperandCallback* cb = operandCallback(slot->callback);
      if (cb->function == C::propagateOnOperand) {
        setCallbackFunction(reinterpret_cast<VarCallback*>(cb), off);
      }
    }
    setCallbackFunction(reinterpret_cast<VarCallback*>(operandCallback(y.callback)),
                        C::lastCandidateOnOperand);
    NaryResultCallback* res = resultCallback(rec);
    setCallbackFunction(reinterpret_cast<VarCallback*>(res), C::lastCandidateOnResult);
    WorkerCore& w = thisCore();
    // From here on `outerVar` holds the last candidate, which lastCandidateOnResult reads.
    w.trail_.save32(&res->outerVar);
    res->outerVar = y.var;
    return 0;
  }

  // Rescans the candidate prefix to replace broken watches; `full` visits the whole prefix.
  static int32_t scan(NaryMinMaxRecord* rec, uint32_t rWord, bool full) {
    const int32_t lo = R::lo(rWord);
    const int32_t hi = R::hi(rWord);
    const uint32_t outer = rec->outerWatch.var;
    if (!V::lowerHi(outer, hi)) return 1;
    // The watch was just lowered to hi, so it can only fall short of hi, never exceed it.
    const bool needOuter = L::header(outer).isAbsent() || V::hi(outer) < hi;
    bool needInner = false;
    if (rec->hasInnerWatch) {
      const uint32_t inner = rec->innerWatch.var;
      if (!V::lowerHi(inner, hi)) return 1;
      needInner = L::header(inner).isAbsent() || V::lo(inner) > lo || V::hi(inner) < lo;
    }
    // `full` adds one to pending that is never removed, so a full scan always walks the whole
    // prefix and narrows every operand.
    int pending = int(needOuter) + int(needInner) + int(full);
    bool outerOpen = needOuter;
    bool innerOpen = needInner;
    NaryOperandRef outerPick{};
    NaryOperandRef innerPick{};
    // Fallbacks used when no candidate meets r's bound exactly: the best outer and the best inner
    // bound seen.
    int32_t bestHi = INT32_MIN;
    int32_t bestLo = INT32_MAX;

    NaryOperandRef* ops = rec->operands();
    uint32_t k = rec->candidateCount;
    uint32_t j = 0;
    while (j < k) {
      const uint32_t y = ops[j].var;
      if (!V::lowerHi(y, hi)) return 1;
      // The non-candidate is swapped to the end of the shrinking prefix and j stays put, so the
      // operand swapped in is examined next. The count is saved through writeOncePerStamp under
      // rec->stamp.
      if (!V::isCandidate(y, lo)) {
        writeOncePerStamp(rec->stamp, rec->candidateCount, --k);
        std::swap(ops[j], ops[k]);
        continue;
      }
      if (outerOpen) {
        const int32_t yHi = V::hi(y);
        // An exact match closes the search for that watch; otherwise the largest outer bound seen
        // is kept.
        if (yHi == hi) {
          outerPick = ops[j];
          outerOpen = false;
          --pending;
        } else if (yHi > bestHi) {
          bestHi = yHi;
          outerPick = ops[j];
        }
      }
      if (innerOpen) {
        const int32_t yLo = V::lo(y);
        // A candidate has hi >= lo, so yLo <= lo means its range holds r's inner bound.
        if (yLo <= lo) {
          innerPick = ops[j];
          innerOpen = false;
          --pending;
        } else if (yLo < bestLo) {
          bestLo = yLo;
          innerPick = ops[j];
        }
      }
      // Stopping at j >= 1 only: operands[0] and operands[1] are then confirmed candidates.
      if (pending == 0 && j >= 1) break;
      ++j;
    }

    // No candidate is left: r must be absent, which fails if r is present, and then every operand
    // must be absent too.
    if (k == 0) {
      if (!VarOperand::setAbsent(rWord)) return 1;
      return setAllAbsent(rec);
    }
    if (k == 1) return switchToLastCandidate(rec, rWord);

    NaryResultCallback* res = resultCallback(rec);
    if (needOuter) {
      // No candidate reaches hi, so the largest one found bounds r. Example: r's outer bound 10,
      // candidates reaching 7 and 9: r drops to 9 and the outer watch moves to the operand
      // reaching 9.
      if (outerOpen && !R::lowerHi(rWord, bestHi)) return 1;
      if (outerPick.callback != rec->outerWatch.callback) {
        NaryOperandCallback* old = operandCallback(rec->outerWatch.callback);
        // A callback switched off has a null function and its roles are no longer read, so they
        // are left as they are.
        if (old->function) setRoles(old, old->roles & ~OuterWatch);
        setSlot(rec->outerWatch, res->outerVar, outerPick);
        NaryOperandCallback* fresh = operandCallback(outerPick.callback);
        // A second watch promoted to outer watch gives up its second role.
        setRoles(fresh, (fresh->roles & ~(OuterWatch | SecondWatch)) | OuterWatch);
      }
    }
    if (needInner) {
      // No candidate holds r's inner bound, so r is at least the smallest candidate inner bound:
      // candidates with inner bounds 6 and 8 raise r's inner bound to 6.
      if (innerOpen && !R::raiseLo(rWord, bestLo)) return 1;
      if (innerPick.callback != rec->innerWatch.callback) {
        NaryOperandCallback* old = operandCallback(rec->innerWatch.callback);
        if (old->function) setRoles(old, old->roles & ~InnerWatch);
        setSlot(rec->innerWatch, res->innerVar, innerPick);
        NaryOperandCallback* fresh = operandCallback(innerPick.callback);
        setRoles(fresh, fresh->roles | InnerWatch);
      }
    }
    // The second watch is kept only if it names another callback than the outer watch and is still
    // a candidate against r's possibly raised inner bound.
    const uint32_t second = rec->secondWatch.var;
    if (rec->secondWatch.callback != rec->outerWatch.callback && V::isCandidate(second, R::lo(rWord))) {
      return 0;
    }
    // Called through C so that it reaches the public class's switchWatch.
    C::switchWatch(rec);
    return 0;
  }

  // When the second watch and the outer watch share a callback, its SecondWatch bit was already
  // cleared at promotion, so only a distinct old second watch loses the role.
  static void switchWatch(NaryMinMaxRecord* rec) {
    if (rec->secondWatch.callback != rec->outerWatch.callback) {
      NaryOperandCallback* old = operandCallback(rec->secondWatch.callback);
      if (old->function == C::propagateOnOperand) setRoles(old, old->roles & ~SecondWatch);
    }
    NaryOperandRef* ops = rec->operands();
    // operands[0] and operands[1] are candidates after any scan that reaches this call (see the
    // stop rule in scan), so either one is a valid second watch.
    const NaryOperandRef pick = ops[0].callback == rec->outerWatch.callback ? ops[1] : ops[0];
    NaryOperandCallback* fresh = operandCallback(pick.callback);
    setRoles(fresh, fresh->roles | SecondWatch);
    setSlot(rec->secondWatch, resultCallback(rec)->secondVar, pick);
  }

  // A drop of r's outer bound below `lastBound` must narrow every operand, so it triggers a full
  // scan. Any other change only checks the three watches through the copies kept in the result
  // demon.
  static int32_t propagateOnResult(VarCallback* record, VarHeader* changed) {
    auto* res = reinterpret_cast<NaryResultCallback*>(record);
    NaryMinMaxRecord* rec = recordAt(res->record);
    const uint32_t rWord = thisCore().refOf(changed);
    if (changed->isAbsent()) return absenceSweep(rec);
    const int32_t hi = R::hi(rWord);
    // `lastBound` is stored in raw form, so a minimum negates it on reading and writing.
    const int32_t lastBound = kMin ? -res->lastBound : res->lastBound;
    if (hi < lastBound) {
      thisCore().trail_.save32(&res->lastBound);
      res->lastBound = kMin ? -hi : hi;
      return scan(rec, rWord, true);
    }
    const int32_t lo = R::lo(rWord);
    // The outer watch is broken if it is absent or falls short of r's outer bound. The second
    // watch is broken when it stops being a candidate.
    bool broken = L::header(res->outerVar).isAbsent() || V::hi(res->outerVar) < hi;
    broken = broken || !V::isCandidate(res->secondVar, lo);
    if (!broken && res->hasInnerWatch) {
      const uint32_t inner = res->innerVar;
      broken = !V::isCandidate(inner, lo) || V::lo(inner) > lo;
    }
    return broken ? scan(rec, rWord, false) : 0;
  }

  // The operand is first narrowed to r's outer bound. Then an absent operand, or one that cannot
  // reach r's inner bound, leaves the candidates.
  static int32_t propagateOnOperand(VarCallback* record, VarHeader*) {
    auto* cb = reinterpret_cast<NaryOperandCallback*>(record);
    NaryMinMaxRecord* rec = recordAt(cb->record);
    const uint32_t rWord = cb->result;
    IntVar* r = VarOperand::at(rWord);
    const uint32_t x = cb->operand;
    if (r->isAbsent()) return absenceSweep(rec);
    if (!V::lowerHi(x, R::hi(rWord))) return 1;
    const VarHeader& xh = L::header(x);
    bool left = false;
    if (xh.isAbsent()) {
      left = true;
    } else if (xh.isPresent()) {
      // A present operand makes r present and lifts r's inner bound to its own: for max, x present
      // in [4, 9] gives r >= 4.
      if (!setVarPresent(r, kReasonChecked)) return 1;
      if (!R::raiseLo(rWord, V::lo(x))) return 1;
      // A present operand below r's inner bound can no longer affect r, so its demon is switched
      // off.
      if (V::hi(x) < R::lo(rWord)) {
        setCallbackFunction(record, nullptr);
        left = true;
      }
    } else if (V::hi(x) < R::lo(rWord)) {
      // An optional operand that cannot reach r keeps only its presence link to r, which is needed
      // only while r is optional.
      setCallbackFunction(record, r->isPresent() ? nullptr : C::operandPresentImpliesResult);
      left = true;
    }
    // Leaving costs a rescan only when this operand held a watch role.
    if (left) return cb->roles ? scan(rec, rWord, false) : 0;
    // The watches are checked only against bounds this operand can have moved: its outer bound for
    // the outer watch and its inner bound for the inner watch.
    if ((cb->roles & OuterWatch) && V::hi(x) != R::hi(rWord)) return scan(rec, rWord, false);
    if ((cb->roles & InnerWatch) && V::lo(x) > R::lo(rWord)) return scan(rec, rWord, false);
    return 0;
  }

  // Waits for the operand to become present, makes r present, then disables itself, since it has
  // no more work.
  static int32_t operandPresentImpliesResult(VarCallback* record, VarHeader*) {
    auto* cb = reinterpret_cast<NaryOperandCallback*>(record);
    if (!L::header(cb->operand).isPresent()) return 0;
    if (!setVarPresent(VarOperand::at(cb->result), kReasonChecked)) return 1;
    setCallbackFunction(record, nullptr);
    return 0;
  }

  // r == y for the last candidate y: range and status both ways, then r absent empties the rest.
  static int32_t tieToLastCandidate(NaryMinMaxRecord* rec, IntVar* r, uint32_t y) {
    const VarHeader& yh = L::header(y);
    if (yh.isAbsent()) {
      if (r->isPresent()) return 1;
      if (!r->isAbsent()) {
        r->assignAbsent();
        r->countChange(kReasonChecked);
      }
    } else if (r->isAbsent()) {
      if (yh.isPresent()) return 1;
    } else {
      const int32_t yMin = L::rawMin(y);
      const int32_t yMax = L::rawMax(y);
      const unsigned ys = yh.presence();
      // Narrowing happens only when a bound or the status must change, so a call that changes
      // nothing records no change.
      if (r->min < yMin || r->max > yMax || r->header.presence() < ys) {
        if (!r->assignRange(ys, max32(r->min, yMin), min32(r->max, yMax))) return 1;
        r->countChange(kReasonChecked);
      }
    }
    if (r->isAbsent()) {
      if (yh.isPresent()) return 1;
      if (!yh.isAbsent()) L::assignAbsent(y);
    } else if (yh.isAbsent()) {
      if (r->isPresent()) return 1;
    } else {
      const unsigned rs = r->header.presence();
      if (L::rawMin(y) < r->min || L::rawMax(y) > r->max || yh.presence() < rs) {
        if (!L::narrowTo(y, r->min, r->max, rs)) return 1;
      }
    }
    // An absent r still needs the other operands swept to absent.
    return r->isAbsent() ? absenceSweep(rec) : 0;
  }

  static int32_t lastCandidateOnResult(VarCallback* record, VarHeader* changed) {
    auto* res = reinterpret_cast<NaryResultCallback*>(record);
    // `outerVar` was set to the last candidate by switchToLastCandidate, and the changed header is
    // r's.
    return tieToLastCandidate(recordAt(res->record), reinterpret_cast<IntVar*>(changed), res->outerVar);
  }

  static int32_t lastCandidateOnOperand(VarCallback* record, VarHeader*) {
    auto* cb = reinterpret_cast<NaryOperandCallback*>(record);
    return tieToLastCandidate(recordAt(cb->record), VarOperand::at(cb->result), cb->operand);
  }

  // Example for the maximum: x0 present [2, 5], x1 optional [4, 9], x2 present [3, 4]. Then e = 3
  // (l = 2), g = 4 (f = 1), a = 9 (d = 1), and r is present in [3, 9]. x1 becomes the outer and
  // inner watch and x0 the second watch.
  static void post(IntVar* r, const ExprNode* const* nodes, uint32_t n) {
    assert(n >= 2 && "a single operand stands for itself");
    WorkerCore& w = thisCore();
    constexpr int32_t kAbsentBound = kValueMin;
    // e, l: the largest inner bound among present operands; g, f: the smallest among the others
    // (an absent one counting as -1073741823); a, d: the largest outer bound over all.
    bool anyPresent = false;
    int32_t e = 0;
    uint32_t l = 0;
    int32_t g = 0;
    uint32_t f = n;
    int32_t a = 0;
    uint32_t d = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t word = nodes[i]->words()[0];
      const VarHeader& h = L::header(word);
      // Absence is tested before the view is read, so an absent operand's bounds are never
      // negated.
      const int32_t vLo = h.isAbsent() ? kAbsentBound : V::lo(word);
      const int32_t vHi = h.isAbsent() ? kAbsentBound : V::hi(word);
      if (h.isPresent()) {
        if (!anyPresent || vLo > e) {
          e = vLo;
          l = i;
        }
        anyPresent = true;
      } else if (f == n || vLo < g) {
        g = vLo;
        f = i;
      }
      if (i == 0 || vHi > a) {
        a = vHi;
        d = i;
      }
    }
    const int32_t rLo = anyPresent ? e : g;
    r->header.setPresence(anyPresent ? Present : Optional);
    // The view's bounds are turned back into raw bounds: for a minimum the outer bound a becomes
    // r's raw minimum -a.
    r->min = kMin ? -a : rLo;
    r->max = kMin ? -rLo : a;

    // An inner watch exists only when some operand was not present at posting.
    const bool hasInner = f != n;
    const uint32_t inner = anyPresent && g < e ? l : f;
    // The second watch is operand 0 unless that is the outer watch, in which case it is operand 1;
    // n >= 2 guarantees it exists.
    const uint32_t second = d == 0 ? 1 : 0;

    // The record header is followed by n operand slots. Widening to 64 bits keeps the size product
    // from wrapping.
    const uint32_t offset =
        w.constraintAllocator_.allocate(sizeof(NaryMinMaxRecord) + uint64_t(n) * sizeof(NaryOperandRef));
    NaryMinMaxRecord* rec = recordAt(offset);
    rec->stamp = w.stamp_;
    rec->candidateCount = n;
    rec->resultCallback = kNoCallback;
    rec->operandCount = n;
    // The slots hold the sentinel until the callbacks exist; the real values are written once
    // their offsets are known.
    rec->outerWatch = rec->secondWatch = rec->innerWatch = {L::kNoWatch, kNoCallback};
    rec->hasInnerWatch = 0;
    rec->padding[0] = rec->padding[1] = rec->padding[2] = 0;

    const uint32_t rWord = w.refOf(r);
    NaryOperandRef* ops = rec->operands();
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t word = nodes[i]->words()[0];
      NaryOperandCallback cb{};
      cb.function = C::propagateOnOperand;
      cb.next = kNoCallback;
      cb.result = rWord;
      cb.record = offset;
      cb.operand = word;
      cb.roles = uint8_t((i == d ? OuterWatch : 0) | (i == second ? SecondWatch : 0) |
                         (hasInner && i == inner ? InnerWatch : 0));
      // The slot stores the callback block offset of the callback returned by attach, which later
      // demons and compaction refer to.
      VarCallback* copy = L::attach(word, &cb, sizeof cb);
      ops[i] = {word, w.callbackAllocator_.offsetOf(copy)};
    }
    NaryResultCallback res{};
    res.function = C::propagateOnResult;
    res.next = kNoCallback;
    res.lastBound = kLastBoundAtPost;
    res.record = offset;
    res.outerVar = ops[d].var;
    res.secondVar = ops[second].var;
    res.innerVar = hasInner ? ops[inner].var : L::kNoWatch;
    res.hasInnerWatch = hasInner;
    // The result demon goes on r, and its offset is recorded so that naryRecordOfResult and scan
    // can find it.
    rec->resultCallback = w.callbackAllocator_.offsetOf(r->addCallback(&res, sizeof res));
    rec->outerWatch = ops[d];
    rec->secondWatch = ops[second];
    if (hasInner) rec->innerWatch = ops[inner];
    rec->hasInnerWatch = hasInner;

    // Only words holding callback offsets are registered. The result demon's var copies are
    // variable references and need no rewriting.
    for (uint32_t i = 0; i < n; ++i) registerCallbackReference(&ops[i].callback);
    registerCallbackReference(&rec->resultCallback);
    registerCallbackReference(&rec->outerWatch.callback);
    registerCallbackReference(&rec->secondWatch.callback);
    if (hasInner) registerCallbackReference(&rec->innerWatch.callback);
  }
};

using MaxVar = NaryMinMax<NaryMaxRVar, false, VarOperand>;
using MinVar = NaryMinMax<NaryMinRVar, true, VarOperand>;
using MaxItv = NaryMinMax<NaryMaxRItv, false, AttrOperand>;
using MinItv = NaryMinMax<NaryMinRItv, true, AttrOperand>;

}  // namespace

// Defines each public class's functions as forwards to its instantiation. Passing that class as C
// lets the template install and compare the public function pointers, as scan and switchWatch do.
#define MORVANE_NARY_FORWARD(Class, Impl)                                                      \
  int32_t Class::propagateOnResult(VarCallback* r, VarHeader* v) {                             \
    return Impl::propagateOnResult(r, v);                                                      \
  }                                                                                            \
  int32_t Class::propagateOnOperand(VarCallback* r, VarHeader* v) {                            \
    return Impl::propagateOnOperand(r, v);                                                     \
  }                                                                                            \
  int32_t Class::operandPresentImpliesResult(VarCallback* r, VarHeader* v) {                   \
    return Impl::operandPresentImpliesResult(r, v);                                            \
  }                                                                                            \
  int32_t Class::lastCandidateOnResult(VarCallback* r, VarHeader* v) {                         \
    return Impl::lastCandidateOnResult(r, v);                                                  \
  }                                                                                            \
  int32_t Class::lastCandidateOnOperand(VarCallback* r, VarHeader* v) {                        \
    return Impl::lastCandidateOnOperand(r, v);                                                 \
  }                                                                                            \
  void Class::switchWatch(NaryMinMaxRecord* record) { Impl::switchWatch(record); }             \
  void Class::post(IntVar* r, const ExprNode* const* operands, uint32_t n) {                   \
    Impl::post(r, operands, n);                                                                \
  }

MORVANE_NARY_FORWARD(NaryMaxRVar, MaxVar)
MORVANE_NARY_FORWARD(NaryMinRVar, MinVar)
MORVANE_NARY_FORWARD(NaryMaxRItv, MaxItv)
MORVANE_NARY_FORWARD(NaryMinRItv, MinItv)

#undef MORVANE_NARY_FORWARD

NaryMinMaxRecord* naryRecordOfResult(const IntVar* r) {
  // Reads r's first callback as a result demon, which is valid only when that callback belongs to
  // a node posted here.
  WorkerCore& w = thisCore();
  auto* res = w.callbackAllocator_.at<NaryResultCallback>(r->header.firstCallback);
  return w.constraintAllocator_.at<NaryMinMaxRecord>(res->record);
}

}  // namespace morvane::worker
