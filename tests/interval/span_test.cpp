/*
 * Tests the Span propagator, which keeps one interval covering its present members, in its inline
 * form (2, 3 and 5 members here) and its array form (6, 7 and 8). The fixture creates the span and
 * then its members with increasing indices, posts Span, finishes the model and runs the first
 * propagation. Tests then push a choice, change the span or members, propagate, and read the
 * callback records on each variable's header: SpanData for the inline form, and SpanArrayData with
 * its SpanArray of seven watches and a count, plus SpanMemberData on members, for the array form.
 * Undoing to a mark must restore every function pointer, count and watch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "propagators/interval/span.h"
#include "trail_count.h"

namespace morvane::worker {
namespace {

using Bounds = std::array<int32_t, 6>;

// Packs the bounds as start min/max, end min/max, length min/max, so whole boxes compare with one
// EXPECT_EQ.
Bounds spanBounds(const IntervalVar* v) {
  return {v->startMin, v->startMax, v->endMin, v->endMax, v->lengthMin, v->lengthMax};
}

struct MemberSpec {
  PresenceStatus presence;
  Bounds bounds;
};

class SpanTest : public WorkerFixture {
public:
  // Indices come from nextIndex_, so every test that rebuilds the fixture resets it to 0 first.
  IntervalVar* interval(PresenceStatus p, Bounds b) {
    return createIntervalVar(nextIndex_++, p, b[0], b[1], b[2], b[3], b[4], b[5], nullptr);
  }
  // Posts a span over n members described by `member(i, n)` and runs the first propagation.
  int build(PresenceStatus spanPresence, Bounds spanBounds, uint32_t n,
            const std::function<MemberSpec(uint32_t, uint32_t)>& member) {
    // The span is created before its members, so it takes the first index; the return value is the
    // initial propagation's, 0 when it succeeds and 1 when it fails.
    span_ = interval(spanPresence, spanBounds);
    members_.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const MemberSpec m = member(i, n);
      members_.push_back(interval(m.presence, m.bounds));
    }
    Span::post(span_, members_.data(), n);
    finishWorkerModel();
    return runInitialPropagation();
  }
  // Member i may start in [10+i, 50], end in [20+i, 90] and last 5 to 40, and is optional, so
  // nothing forces a member or the span until a decision is made.
  static MemberSpec plainMember(uint32_t i, uint32_t) {
    return {Optional, {int32_t(10 + i), 50, int32_t(20 + i), 90, 5, 40}};
  }
  static void makePresentBySearch(IntervalVar* v) {
    // Setting the start to its own range with Present changes only the presence; the assertion
    // requires the call to report a change (1).
    ASSERT_EQ(v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMax), Present, kReasonSearch), 1);
  }
  template <class T>
  T* firstRecord(IntervalVar* v) {
    // The caller must know which record type sits first in the variable's callback list; the cast
    // is not checked.
    return w().callbackAllocator_.at<T>(v->header.firstCallback);
  }
  SpanArray* array() { return firstRecord<SpanArrayData>(span_)->array; }
  std::array<VarRef, 7> watches() {
    // Relies on the seven watch fields of SpanArray lying contiguously from startWatch.
    const VarRef* p = &array()->startWatch;
    return {p[0], p[1], p[2], p[3], p[4], p[5], p[6]};
  }
  bool watched(IntervalVar* m) {
    const auto ws = watches();
    return std::find(ws.begin(), ws.end(), w().refOf(m)) != ws.end();
  }

  uint32_t nextIndex_ = 0;
  IntervalVar* span_ = nullptr;
  std::vector<IntervalVar*> members_;
};

// The behaviours both forms share, inline (2 and 5 members) and array (6 and 8).
TEST_F(SpanTest, EdgeCasesForEveryForm) {
  using Member = std::function<MemberSpec(uint32_t, uint32_t)>;
  struct Case {
    const char* name;
    PresenceStatus spanPresence;
    Bounds spanBounds;
    Member member;
    std::function<void(SpanTest&)> decide;
    int result;
    std::function<void(SpanTest&)> check;
  };
  const Bounds wide{0, 100, 0, 100, 0, 100};
  // Only the last member can start by 10; every member can end at or after 60.
  const Member oneStarter = [](uint32_t i, uint32_t n) -> MemberSpec {
    // The span must start by 10, and only this member has a start minimum (5) at or below 10; the
    // others start at 20 or later, so propagation must make it present and clip its start maximum
    // to 10.
    if (i + 1 == n) return {Optional, {5, 30, 20, 100, 5, 100}};
    return {Optional, {20, 40, 60, 100, 20, 80}};
  };
  // Member 1 alone can start by 10 and end at 90; the others lie strictly inside [10, 90].
  const Member oneStarterEnder = [](uint32_t i, uint32_t) -> MemberSpec {
    // The span needs a start at or before 10 and an end at or after 90; only member 1 (start
    // 0..20, end 80..100) can give either, and the others start at 20 or later and end by 60.
    if (i == 1) return {Optional, {0, 20, 80, 100, 60, 100}};
    return {Optional, {20, 30, 40, 60, 10, 40}};
  };
  const Case cases[] = {
      {"optional span, a member present: span present, its start bounded by the member's", Optional, wide,
       plainMember, [](SpanTest& t) { makePresentBySearch(t.members_[0]); }, 0,
       [](SpanTest& t) {
         EXPECT_TRUE(t.span_->isPresent());
         EXPECT_LE(t.span_->startMax, t.members_[0]->startMax);
         EXPECT_GE(t.span_->endMin, t.members_[0]->endMin);
       }},
      {"all members absent: optional span absent", Optional, wide, plainMember,
       [](SpanTest& t) {
         for (IntervalVar* m : t.members_) ASSERT_EQ(m->setAbsent(), 1);
       },
       0, [](SpanTest& t) { EXPECT_TRUE(t.span_->isAbsent()); }},
      {"all members absent: present span fails", Present, wide, plainMember,
       [](SpanTest& t) {
         for (IntervalVar* m : t.members_) ASSERT_EQ(m->setAbsent(), 1);
       },
       1, nullptr},
      {"span absent: every member absent", Optional, wide, plainMember,
       [](SpanTest& t) { ASSERT_EQ(t.span_->setAbsent(), 1); }, 0,
       [](SpanTest& t) {
         for (IntervalVar* m : t.members_) EXPECT_TRUE(m->isAbsent());
       }},
      {"span absent with a present member fails", Optional, wide, plainMember,
       [](SpanTest& t) {
         makePresentBySearch(t.members_[1]);
         ASSERT_EQ(t.span_->setAbsent(), 1);
       },
       1, nullptr},
      {"a single starter that is not the only ender, under a present span", Present, {0, 10, 60, 100, 0, 100},
       oneStarter, nullptr, 0,
       [](SpanTest& t) {
         IntervalVar* s = t.members_.back();
         EXPECT_TRUE(s->isPresent());
         EXPECT_EQ(s->startMax, 10);
         EXPECT_EQ(t.span_->startMax, 10);
         for (uint32_t i = 0; i + 1 < t.members_.size(); ++i) EXPECT_TRUE(t.members_[i]->isOptional()) << i;
       }},
      {"one member can start and end, the others inside the fixed part: span and it paired", Present,
       {0, 10, 90, 100, 0, 100}, oneStarterEnder, nullptr, 0,
       [](SpanTest& t) {
         EXPECT_TRUE(t.members_[1]->isPresent());
         EXPECT_EQ(spanBounds(t.members_[1]), spanBounds(t.span_));
         const Bounds inside{20, 30, 40, 60, 10, 40};
         for (uint32_t i = 0; i < t.members_.size(); ++i) {
           if (i == 1) continue;
           EXPECT_TRUE(t.members_[i]->isOptional()) << i;
           EXPECT_EQ(spanBounds(t.members_[i]), inside) << i;
         }
       }},
  };
  // Two and five members exercise the inline form, six and eight the array form.
  for (uint32_t n : {2u, 5u, 6u, 8u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(n) + " members: " + c.name);
      // Every case gets a fresh worker, so no state carries over from the previous case.
      TearDown();
      SetUp();
      nextIndex_ = 0;
      // Without a decision, the case's expected result is the outcome of the initial propagation
      // itself.
      if (!c.decide) {
        ASSERT_EQ(build(c.spanPresence, c.spanBounds, n, c.member), c.result);
      } else {
        ASSERT_EQ(build(c.spanPresence, c.spanBounds, n, c.member), 0);
        w().pushChoice();
        c.decide(*this);
        ASSERT_EQ(w().propagate(), c.result);
      }
      if (c.check) c.check(*this);
    }
  }
}

// Members fixed near both ends of the time range need a span longer than any time value.
TEST_F(SpanTest, SpanLengthReachesTheLargestLength) {
  for (uint32_t n : {2u, 6u}) {
    SCOPED_TRACE(std::to_string(n) + " members");
    TearDown();
    SetUp();
    nextIndex_ = 0;
    const int r = build(Optional, {kTimeMin, kTimeMax, kTimeMin, kTimeMax, 0, kLengthMax}, n,
                        [](uint32_t i, uint32_t count) -> MemberSpec {
                          // The two present members are fixed at opposite ends, so the span runs
                          // from -700000000 to 700000010, a length of 1400000010.
                          if (i == 0) return {Present, {-700000000, -700000000, -699999990, -699999990, 10, 10}};
                          if (i + 1 == count) return {Present, {700000000, 700000000, 700000010, 700000010, 10, 10}};
                          return {Optional, {0, 100, 0, 200, 0, 100}};
                        });
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(span_->isPresent());
    EXPECT_EQ(spanBounds(span_), (Bounds{-700000000, -700000000, 700000010, 700000010, 1400000010, 1400000010}));
    for (uint32_t i = 1; i + 1 < n; ++i) EXPECT_TRUE(members_[i]->isOptional()) << i;
  }
}

TEST_F(SpanTest, InlineCopiesHandOverWhenOneMemberIsLeft) {
  ASSERT_EQ(build(Optional, {0, 100, 0, 100, 0, 100}, 3, plainMember), 0);
  auto* onSpan = firstRecord<SpanData>(span_);
  auto* onLast = firstRecord<SpanData>(members_[2]);
  TrailMark mark = w().pushChoice();
  ASSERT_EQ(members_[0]->setAbsent(), 1);
  ASSERT_EQ(members_[1]->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  // The span's copy kept only the last member and pairs with it; the absent members' copies
  // keep the inline function.
  EXPECT_EQ(onSpan->count, 1u);
  // Only member 2 is left, so the span's record switches to the single-member function and the
  // span takes that member's bounds.
  EXPECT_EQ(onSpan->members[0], w().refOf(members_[2]));
  EXPECT_EQ(onSpan->function, &Span::propagateSingle);
  EXPECT_EQ(firstRecord<SpanData>(members_[0])->function, &Span::propagate);
  EXPECT_EQ(spanBounds(span_), spanBounds(members_[2]));
  // Narrowing the remaining member's start to [20, 30] must reach the span through the
  // single-member pairing, raising its start minimum to 20.
  ASSERT_EQ(members_[2]->setAttributeRange(AttrStart, packRange(20, 30), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(onLast->function, &Span::propagateSingle);
  EXPECT_EQ(span_->startMin, 20);
  // Undo restores the count of 3 and the inline function on both records.
  w().undoTo(mark);
  EXPECT_EQ(onSpan->function, &Span::propagate);
  EXPECT_EQ(onSpan->count, 3u);
  EXPECT_EQ(onLast->function, &Span::propagate);
}

TEST_F(SpanTest, ArrayMemberNoWatchNamesOnlyClipsAndPushes) {
  ASSERT_EQ(build(Optional, {0, 100, 0, 200, 0, 200}, 8,
                  [](uint32_t i, uint32_t) -> MemberSpec {
                    return {Optional, {int32_t(i), int32_t(50 + i), int32_t(30 + i), int32_t(150 - i), 5, 20}};
                  }),
            0);
  IntervalVar* x = nullptr;
  // With eight members and seven watch slots, at least one member is unwatched; the loop keeps the
  // last one found.
  for (IntervalVar* m : members_) {
    if (!watched(m)) x = m;
  }
  ASSERT_NE(x, nullptr);
  w().pushChoice();
  const uint32_t count = array()->count;
  const auto ws = watches();
  std::vector<Bounds> others;
  for (IntervalVar* m : members_) others.push_back(spanBounds(m));
  const Bounds spanBefore = spanBounds(span_);
  auto* onX = firstRecord<SpanMemberData>(x);

  // An optional change: nothing but x moves.
  ASSERT_EQ(x->setAttributeRange(AttrStart, packRange(x->startMin + 1, x->startMax), Optional, kReasonSearch), 1);
  // Calling the member callback directly rather than propagating shows what this one callback does
  // on its own, before any queued follow-up.
  ASSERT_EQ(Span::propagateArrayFromMember(reinterpret_cast<VarCallback*>(onX), &x->header), 0);
  EXPECT_EQ(spanBounds(span_), spanBefore);
  // x present: the span becomes present within x's bounds, and still nothing else moves.
  makePresentBySearch(x);
  ASSERT_EQ(Span::propagateArrayFromMember(reinterpret_cast<VarCallback*>(onX), &x->header), 0);
  EXPECT_TRUE(span_->isPresent());
  EXPECT_LE(span_->startMax, x->startMax);
  EXPECT_GE(span_->endMin, x->endMin);
  EXPECT_GE(span_->lengthMin, x->lengthMin);
  EXPECT_EQ(array()->count, count);
  EXPECT_EQ(watches(), ws);
  for (uint32_t i = 0; i < members_.size(); ++i) {
    if (members_[i] != x) {
      EXPECT_EQ(spanBounds(members_[i]), others[i]) << i;
    }
  }
  // The rest follows from the span's own change.
  ASSERT_EQ(w().propagate(), 0);
}

TEST_F(SpanTest, ArrayMemberInsideTheFixedPartSwitchesOffUntilUndo) {
  // Members 0 and 1 can give the start and the end; 2 to 6 lie strictly inside [10, 90], which
  // matters once the span is present.
  ASSERT_EQ(build(Optional, {0, 10, 90, 100, 0, 100}, 7,
                  [](uint32_t i, uint32_t) -> MemberSpec {
                    // Members 0 and 1 can start by 10 and end at or after 90; members 2 to 6 start
                    // at 20 or later and end by 60.
                    if (i < 2) return {Optional, {0, 10, 80, 100, 70, 100}};
                    return {Optional, {20, 30, 40, 60, 10, 40}};
                  }),
            0);
  SpanArray* a = array();
  const uint32_t count = a->count;
  const auto ws = watches();
  auto* onInside = firstRecord<SpanMemberData>(members_[4]);
  ASSERT_NE(onInside->function, nullptr);

  TrailMark mark = w().pushChoice();
  // A present span must start by 10 and end at or after 90, so member 4, starting at 21 or later,
  // cannot set either end and its record's function is set to null.
  makePresentBySearch(span_);
  ASSERT_EQ(members_[4]->setAttributeRange(AttrStart, packRange(21, 30), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(onInside->function, nullptr);
  // Member 0 leaving moves the watches and the count: member 1 alone gives start and end.
  ASSERT_EQ(members_[0]->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(members_[1]->isPresent());
  EXPECT_EQ(spanBounds(members_[1]), spanBounds(span_));
  EXPECT_NE(watches(), ws);
  EXPECT_LT(a->count, count);

  w().undoTo(mark);
  // Undo restores the member callback along with the count and the watches.
  EXPECT_EQ(onInside->function, &Span::propagateArrayFromMember);
  EXPECT_EQ(a->count, count);
  EXPECT_EQ(watches(), ws);
}

TEST_F(SpanTest, ArrayCountIsSavedOncePerStamp) {
  ASSERT_EQ(build(Optional, {0, 100, 0, 100, 0, 100}, 8, plainMember), 0);
  SpanArray* a = array();
  TrailMark mark = w().pushChoice();
  const TrailMark afterChoice = w().trail_.mark();
  // Four absences are handled in one propagation after one choice; the count goes from 8 to 4 but
  // must be saved on the trail only once.
  for (uint32_t i : {0u, 2u, 3u, 5u}) ASSERT_EQ(members_[i]->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(a->count, 4u);
  EXPECT_EQ(timesSaved(w().trail_, afterChoice, &a->count), 1u);
  w().undoTo(mark);
  EXPECT_EQ(a->count, 8u);
}

}  // namespace
}  // namespace morvane::worker
