/*
 * Keeps the span interval covering exactly its members. Each member is clipped inside the span's
 * start, end and length bounds. The span is narrowed by the members that can still give it its
 * start (starters) or its end (enders). Presence flows both ways: a present member makes the span
 * present, an absent span makes every member absent, and a span left with no member, or with no
 * possible starter or ender, becomes absent. Small sets copy one record onto the span and onto
 * each member, and each copy rescans its own list, moving absent members behind a trailed count.
 * When one member remains, the span is paired with it. Larger sets share a SpanArray: the span's
 * callback scans every member, while a member's callback clips that member, pushes a present one
 * into the span, and rescans only when the member is one of the seven watches the last scan chose.
 */
#include "propagators/interval/span.h"

#include "engine/interval_var.h"
#include "engine/worker_core.h"
#include "propagators/interval/pairing.h"

namespace morvane::worker {

namespace {

constexpr UpdateReason kSpanReason = kReasonSpan;

IntervalVar* spanInterval(VarHeader* var) { return reinterpret_cast<IntervalVar*>(var); }

// The span's bounds as read at a callback's entry: e = startMax, o = endMin.
struct SpanView {
  int32_t startMin, e, o, endMax, lengthMax;
};

SpanView viewOf(const IntervalVar* s) {
  return {s->startMin, s->startMax, s->endMin, s->endMax, s->lengthMax};
}

// A member is a starter while it may start no later than the span's latest start, so it may still
// give the span its start. For example, a member with startMin 12 against a span with startMax 10
// is not a starter. isEnder mirrors this with endMax against the span's endMin.
bool isStarter(const IntervalVar* m, const SpanView& s) { return m->startMin <= s.e; }
bool isEnder(const IntervalVar* m, const SpanView& s) { return m->endMax >= s.o; }

// Bounds m by the span's clip; 1 ok, 0 when a present m would be emptied.
[[nodiscard]] int clip(IntervalVar* m, const SpanView& s) {
  // Skips the call when the member already lies inside. Otherwise its start is raised to the
  // span's startMin, its end is lowered to the span's endMax, and its length is kept within [0,
  // span lengthMax].
  if (m->startMin >= s.startMin && m->endMax <= s.endMax && m->lengthMin >= 0 && m->lengthMax <= s.lengthMax) {
    return 1;
  }
  return m->intersectBounds(s.startMin, INT32_MAX, INT32_MIN, s.endMax, 0, s.lengthMax, kSpanReason);
}

// Clips members[0, n) and swaps behind the others (n - 1) those absent or made absent.
[[nodiscard]] bool clipAndDrop(const SpanView& s, VarRef* members, uint32_t& n) {
  WorkerCore& w = thisCore();
  uint32_t i = 0;
  while (i < n) {
    IntervalVar* m = w.intervalVarAt(members[i]);
    // Absence is tested again after the clip, because clipping an optional member can make it
    // absent. After a swap, i stays put, so the member swapped in is examined next.
    if (!m->isAbsent() && !clip(m, s)) return false;
    if (m->isAbsent()) {
      swapRefs(members, i, --n);
      continue;
    }
    ++i;
  }
  return true;
}

// The only starter must start by e (the only ender end at or after o), and a present span needs
// it. e and o are the span's bounds at entry, not after the span's own narrowing.
[[nodiscard]] bool pushSingleStarter(IntervalVar* g, const IntervalVar* span, int32_t e) {
  // Presence is forced only under a present span; an optional span only has its only starter's
  // startMax cut.
  if (span->isPresent() && !setVarPresent(g, kSpanReason)) return false;
  if (g->startMax > e) {
    g->assignStartMax(e);
    g->countChange(kSpanReason);
  }
  return true;
}
[[nodiscard]] bool pushSingleEnder(IntervalVar* r, const IntervalVar* span, int32_t o) {
  if (span->isPresent() && !setVarPresent(r, kSpanReason)) return false;
  if (r->endMin < o) {
    r->assignEndMin(o);
    r->countChange(kSpanReason);
  }
  return true;
}

// No member can give the span its start or its end: the span is absent, and so is every member.
[[nodiscard]] int32_t noStartOrEnd(IntervalVar* span, const VarRef* members, uint32_t n) {
  // trySetAbsent fails on a present span, which returns 1.
  if (!span->trySetAbsent()) return 1;
  return makeAllAbsent(members, n) ? 0 : 1;
}

// A candidate list of at most two members, in order of discovery.
struct Candidates {
  VarRef refs[2];
  uint32_t size = 0;
  // A repeat of the first entry is ignored, since the seeded second starter or ender is met again
  // in the scan. A third distinct member is not stored, so size 2 means two or more, which is all
  // the callers test.
  void add(VarRef ref) {
    if (size < 2 && !(size == 1 && refs[0] == ref)) refs[size++] = ref;
  }
  VarRef firstOtherThan(VarRef ref) const {
    for (uint32_t i = 0; i < size; ++i) {
      if (refs[i] != ref) return refs[i];
    }
    return kNoWatch;
  }
};

// What the second scan of the array form collects; watches seed it.
struct ArrayScan {
  VarRef bestStart;
  int32_t bestStartMin;
  VarRef bestEnd;
  int32_t bestEndMax;
  Candidates starters;
  Candidates enders;
  // The opt fields cover optional members only. They hold the largest startMax of an optional
  // starter, the smallest endMin of an optional ender, and the smallest lengthMin of any optional
  // member. They bound the span only where no present member does.
  VarRef optStartMaxRef = kNoWatch;
  int32_t optStartMax = -INT32_MAX;
  VarRef optEndMinRef = kNoWatch;
  int32_t optEndMin = INT32_MAX;
  VarRef optLengthMinRef = kNoWatch;
  int32_t optLengthMin = INT32_MAX;
  bool anyPresent = false;
  bool presentStarter = false;
  bool presentEnder = false;
  int32_t presentEndMin = INT32_MIN;
  int32_t presentLengthMin = INT32_MIN;
  int32_t presentStartMax = INT32_MAX;
};

ArrayScan seedScan(const SpanArray* a, const SpanView& s) {
  WorkerCore& w = thisCore();
  ArrayScan c;
  // The bests are seeded from the previous watches, and the scan replaces them only on a strict
  // improvement. As a result, a watch moves only when another member strictly beats it.
  c.bestStart = a->startWatch;
  c.bestStartMin = w.intervalVarAt(a->startWatch)->startMin;
  c.bestEnd = a->endWatch;
  c.bestEndMax = w.intervalVarAt(a->endWatch)->endMax;
  if (a->secondStarter != kNoWatch && isStarter(w.intervalVarAt(a->secondStarter), s)) {
    c.starters.add(a->secondStarter);
  }
  if (a->secondEnder != kNoWatch && isEnder(w.intervalVarAt(a->secondEnder), s)) {
    c.enders.add(a->secondEnder);
  }
  if (a->startMaxWatch != kNoWatch) {
    const IntervalVar* m = w.intervalVarAt(a->startMaxWatch);
    // A watch is reseeded only while its member is still optional and still qualifies.
    if (m->isOptional() && isStarter(m, s)) {
      c.optStartMaxRef = a->startMaxWatch;
      c.optStartMax = m->startMax;
    }
  }
  if (a->endMinWatch != kNoWatch) {
    const IntervalVar* m = w.intervalVarAt(a->endMinWatch);
    if (m->isOptional() && isEnder(m, s)) {
      c.optEndMinRef = a->endMinWatch;
      c.optEndMin = m->endMin;
    }
  }
  if (a->lengthMinWatch != kNoWatch) {
    const IntervalVar* m = w.intervalVarAt(a->lengthMinWatch);
    if (m->isOptional()) {
      c.optLengthMinRef = a->lengthMinWatch;
      c.optLengthMin = m->lengthMin;
    }
  }
  return c;
}

// The second scan over members[0, n): the candidates for each bound of the span, and the drop of
// the members that can no longer move them. Ties keep the earlier candidate.
ArrayScan scanMembers(const SpanArray* a, const SpanView& s, bool spanPresent, VarRef* members, uint32_t& n) {
  WorkerCore& w = thisCore();
  ArrayScan c = seedScan(a, s);
  uint32_t i = 0;
  while (i < n) {
    const VarRef ref = members[i];
    const IntervalVar* m = w.intervalVarAt(ref);
    const bool starter = isStarter(m, s);
    const bool ender = isEnder(m, s);
    if (starter) {
      if (m->startMin < c.bestStartMin) {
        c.bestStart = ref;
        c.bestStartMin = m->startMin;
      }
      c.starters.add(ref);
    }
    if (ender) {
      if (m->endMax > c.bestEndMax) {
        c.bestEnd = ref;
        c.bestEndMax = m->endMax;
      }
      c.enders.add(ref);
    }
    bool drop;
    if (m->isPresent()) {
      c.anyPresent = true;
      c.presentStarter |= starter;
      c.presentEnder |= ender;
      c.presentEndMin = max32(c.presentEndMin, m->endMin);
      c.presentLengthMin = max32(c.presentLengthMin, m->lengthMin);
      c.presentStartMax = min32(c.presentStartMax, m->startMax);
      // A present member that is neither starter nor ender is dropped. An optional one is dropped
      // only once the span is present, since until then it still feeds the optional bounds.
      drop = !starter && !ender;
    } else {
      if (m->lengthMin < c.optLengthMin) {
        c.optLengthMinRef = ref;
        c.optLengthMin = m->lengthMin;
      }
      if (starter && m->startMax > c.optStartMax) {
        c.optStartMaxRef = ref;
        c.optStartMax = m->startMax;
      }
      if (ender && m->endMin < c.optEndMin) {
        c.optEndMinRef = ref;
        c.optEndMin = m->endMin;
      }
      drop = !starter && !ender && spanPresent;
    }
    if (drop) {
      swapRefs(members, i, --n);
    } else {
      ++i;
    }
  }
  return c;
}

void updateWatches(SpanArray* a, const ArrayScan& c) {
  writeTrailed(a->startWatch, c.bestStart);
  writeTrailed(a->endWatch, c.bestEnd);
  writeTrailed(a->secondStarter, c.starters.firstOtherThan(c.bestStart));
  writeTrailed(a->secondEnder, c.enders.firstOtherThan(c.bestEnd));
  writeTrailed(a->startMaxWatch, c.presentStarter ? kNoWatch : c.optStartMaxRef);
  writeTrailed(a->endMinWatch, c.presentEnder ? kNoWatch : c.optEndMinRef);
  writeTrailed(a->lengthMinWatch, c.anyPresent ? kNoWatch : c.optLengthMinRef);
}

// The span-side procedure of the array form: a full scan of the members.
int32_t propagateSpanArray(SpanArray* a) {
  WorkerCore& w = thisCore();
  IntervalVar* span = w.intervalVarAt(a->span);
  VarRef* members = a->members();
  // An absent span makes every member absent, including those already behind the count.
  if (span->isAbsent()) return makeAllAbsent(members, a->count) ? 0 : 1;
  const SpanView s = viewOf(span);
  const bool spanPresent = span->isPresent();
  uint32_t n = a->count;
  if (!clipAndDrop(s, members, n)) return 1;
  // Every member is absent, so the span must be absent too.
  if (n == 0) {
    writeOncePerStamp(a->stamp, a->count, 0);
    return span->trySetAbsent() ? 0 : 1;
  }
  const ArrayScan c = scanMembers(a, s, spanPresent, members, n);
  writeOncePerStamp(a->stamp, a->count, n);
  // With one member left, the span and that member must coincide.
  if (n == 1) {
    if (!pair(span, w.intervalVarAt(members[0]), kSpanReason)) return 1;
    updateWatches(a, c);
    return 0;
  }
  if (c.anyPresent && !setVarPresent(span, kSpanReason)) return 1;
  if (c.starters.size == 0 || c.enders.size == 0) return noStartOrEnd(span, members, n);
  // Example: with starters A (present, startMax 5) and B (optional, startMax 8), the span's
  // startMax drops to 5. With no present starter, it drops to 8, the latest that an optional
  // starter allows. The length lower bound is the largest present lengthMin, or else the smallest
  // optional one.
  const Bounds6 b{{c.bestStartMin, c.presentStarter ? c.presentStartMax : c.optStartMax,
                   c.presentEnder ? c.presentEndMin : c.optEndMin, c.bestEndMax,
                   c.anyPresent ? c.presentLengthMin : c.optLengthMin, kLengthMax}};
  if (!narrowTo(span, b, kSpanReason)) return 1;
  // A single member that is both the only starter and the only ender gives the span its start and
  // its end, so the two are paired.
  if (c.starters.size == 1 && c.enders.size == 1 && c.bestStart == c.bestEnd) {
    if (!pair(span, w.intervalVarAt(c.bestStart), kSpanReason)) return 1;
  } else {
    if (c.starters.size == 1 && !pushSingleStarter(w.intervalVarAt(c.bestStart), span, s.e)) return 1;
    if (c.enders.size == 1 && !pushSingleEnder(w.intervalVarAt(c.bestEnd), span, s.o)) return 1;
  }
  // Once a present member settles a bound, the optional watch for that bound is cleared.
  updateWatches(a, c);
  return 0;
}

}  // namespace

void Span::post(IntervalVar* span, IntervalVar* const* members, uint32_t n) {
  WorkerCore& w = thisCore();
  if (n <= kMaxInlineSpanMembers) {
    SpanData d;
    d.function = propagate;
    d.next = kNoCallback;
    d.span = w.refOf(span);
    d.count = n;
    // Unused slots are set to kNoVar. The record is copied at spanRecordSize(n), and each holder
    // gets its own copy, so a copy's list order and trailed count change only when its own
    // callback runs.
    for (uint32_t i = 0; i < 5; ++i) d.members[i] = i < n ? w.refOf(members[i]) : kNoVar;
    const uint32_t size = spanRecordSize(n);
    span->addCallback(&d, size);
    for (uint32_t i = 0; i < n; ++i) members[i]->addCallback(&d, size);
    return;
  }
  const uint32_t offset = w.constraintAllocator_.allocate(SpanArray::kHeaderBytes + uint64_t(n) * 4);
  auto* a = w.constraintAllocator_.at<SpanArray>(offset);
  a->stamp = w.stamp_;
  a->count = n;
  a->span = w.refOf(span);
  // Member 0 serves as a first watch for both ends; the first full scan replaces it.
  a->startWatch = a->endWatch = w.refOf(members[0]);
  a->secondStarter = a->secondEnder = kNoWatch;
  a->endMinWatch = a->startMaxWatch = a->lengthMinWatch = kNoWatch;
  for (uint32_t i = 0; i < n; ++i) a->members()[i] = w.refOf(members[i]);
  const SpanArrayData onSpan{propagateArrayFromSpan, kNoCallback, a};
  span->addCallback(&onSpan, sizeof onSpan);
  const SpanMemberData onMember{propagateArrayFromMember, kNoCallback, offset, a->span};
  for (uint32_t i = 0; i < n; ++i) members[i]->addCallback(&onMember, sizeof onMember);
}

int32_t Span::propagate(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<SpanData*>(record);
  WorkerCore& w = thisCore();
  IntervalVar* span = w.intervalVarAt(r->span);
  if (span->isAbsent()) return makeAllAbsent(r->members, r->count) ? 0 : 1;
  const SpanView s = viewOf(span);
  uint32_t n = r->count;
  if (!clipAndDrop(s, r->members, n)) return 1;
  if (n == 0) return span->trySetAbsent() ? 0 : 1;
  if (n == 1) {
    IntervalVar* j = w.intervalVarAt(r->members[0]);
    if (!pair(span, j, kSpanReason)) return 1;
    writeTrailed(r->count, 1);
    // Only the copies on the span and on the remaining member switch to propagateSingle, which
    // pairs the two on every later run.
    if (var == &span->header || var == &j->header) setCallbackFunction(record, propagateSingle);
    return 0;
  }
  // u and v give the hull of the members. k and l count starters and enders, while g and rEnd keep
  // the last of each seen.
  int32_t u = INT32_MAX, v = INT32_MIN;
  bool anyPresent = false;
  int32_t presentEndMin = INT32_MIN, presentStartMax = INT32_MAX, presentLengthMin = INT32_MIN;
  int32_t optLengthMin = INT32_MAX;
  int32_t starterStartMax = INT32_MIN, enderEndMin = INT32_MAX;
  uint32_t k = 0, l = 0;
  VarRef g = kNoWatch, rEnd = kNoWatch;
  for (uint32_t i = 0; i < n; ++i) {
    const IntervalVar* m = w.intervalVarAt(r->members[i]);
    u = min32(u, m->startMin);
    v = max32(v, m->endMax);
    if (m->isPresent()) {
      anyPresent = true;
      presentEndMin = max32(presentEndMin, m->endMin);
      presentStartMax = min32(presentStartMax, m->startMax);
      presentLengthMin = max32(presentLengthMin, m->lengthMin);
    } else {
      optLengthMin = min32(optLengthMin, m->lengthMin);
    }
    if (isStarter(m, s)) {
      starterStartMax = max32(starterStartMax, m->startMax);
      ++k;
      g = r->members[i];
    }
    if (isEnder(m, s)) {
      enderEndMin = min32(enderEndMin, m->endMin);
      ++l;
      rEnd = r->members[i];
    }
  }
  if (anyPresent && !setVarPresent(span, kSpanReason)) return 1;
  if (k == 0 || l == 0) return noStartOrEnd(span, r->members, r->count);
  // The span's startMax becomes the smaller of the largest starter startMax and the smallest
  // present startMax. For example, starters with startMax 4 and 9 plus a present member with
  // startMax 6 give 6.
  const Bounds6 b{{u, anyPresent ? min32(starterStartMax, presentStartMax) : starterStartMax,
                   anyPresent ? max32(enderEndMin, presentEndMin) : enderEndMin, v,
                   anyPresent ? presentLengthMin : optLengthMin, kLengthMax}};
  if (!narrowTo(span, b, kSpanReason)) return 1;
  if (k == 1 && l == 1 && g == rEnd) {
    if (!pair(span, w.intervalVarAt(g), kSpanReason)) return 1;
  } else {
    if (k == 1 && !pushSingleStarter(w.intervalVarAt(g), span, s.e)) return 1;
    if (l == 1 && !pushSingleEnder(w.intervalVarAt(rEnd), span, s.o)) return 1;
  }
  // The count keeps n from clipAndDrop, so absent members stay behind it for later runs.
  writeTrailed(r->count, n);
  return 0;
}

int32_t Span::propagateSingle(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<SpanData*>(record);
  WorkerCore& w = thisCore();
  return pair(w.intervalVarAt(r->span), w.intervalVarAt(r->members[0]), kSpanReason) ? 0 : 1;
}

int32_t Span::propagateArrayFromSpan(VarCallback* record, VarHeader*) {
  return propagateSpanArray(reinterpret_cast<SpanArrayData*>(record)->array);
}

int32_t Span::propagateArrayFromMember(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<SpanMemberData*>(record);
  WorkerCore& w = thisCore();
  IntervalVar* span = w.intervalVarAt(r->span);
  IntervalVar* m = spanInterval(var);
  // Under an absent span, this member must be absent.
  if (span->isAbsent()) return m->trySetAbsent() ? 0 : 1;
  if (!m->isAbsent()) {
    if (!clip(m, viewOf(span))) return 1;
    if (m->isPresent()) {
      if (!setVarPresent(span, kSpanReason)) return 1;
      // A present member bounds the span: the span's startMax falls to at most the member's, its
      // endMin rises to at least the member's, and its lengthMin rises to at least the member's.
      if (m->startMax < span->startMax || span->endMin < m->endMin || span->lengthMin < m->lengthMin) {
        if (!span->intersectBounds(INT32_MIN, m->startMax, m->endMin, INT32_MAX, m->lengthMin, INT32_MAX,
                                   kSpanReason)) {
          return 1;
        }
      }
    }
    const bool matters = m->isPresent() || (m->isOptional() && span->isPresent());
    // A present member, or an optional one under a present span, that starts after the span's
    // latest start and ends before its earliest end has its record here switched off by nulling
    // its function.
    if (matters && span->startMax < m->startMin && m->endMax < span->endMin) setCallbackFunction(record, nullptr);
  }
  SpanArray* a = w.constraintAllocator_.at<SpanArray>(r->arrayOffset);
  const VarRef ref = w.refOf(m);
  // The seven watch fields from startWatch on are read as one array. A member that is none of them
  // causes no rescan.
  const VarRef* watches = &a->startWatch;
  for (int i = 0; i < 7; ++i) {
    if (watches[i] == ref) return propagateSpanArray(a);
  }
  return 0;
}

}  // namespace morvane::worker
