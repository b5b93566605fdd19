/*
 * Exercises the alternative constraint, where a main interval matches exactly one present option,
 * and the pair routine it relies on. pair is checked against a table of presences and bounds, and
 * each case is undone through a choice mark. The other tests rebuild the model with build(), make
 * a decision, propagate, and then inspect presences, bounds and the callback records on each
 * variable's first callback. Those records are read straight from the worker's callback allocator.
 * With 7 options the records share one AlternativeArray, as with 6, and its count and function
 * switches must be restored exactly on undo.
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
#include "propagators/interval/alternative.h"
#include "propagators/interval/pairing.h"
#include "trail_count.h"

namespace morvane::worker {
namespace {

using Bounds = std::array<int32_t, 6>;

// The order matches the Bounds literals in this file, so one EXPECT_EQ compares a whole interval.
Bounds alternativeBounds(const IntervalVar* v) {
  return {v->startMin, v->startMax, v->endMin, v->endMax, v->lengthMin, v->lengthMax};
}

class AlternativeTest : public WorkerFixture {
public:
  // Each call takes the next index. Tests that rebuild the worker reset nextIndex_ to 0 before
  // building again. b is read as start min/max, end min/max, length min/max.
  IntervalVar* interval(PresenceStatus p, Bounds b) {
    return createIntervalVar(nextIndex_++, p, b[0], b[1], b[2], b[3], b[4], b[5], nullptr);
  }
  // Main optional over a wide range; option i starts at 2i or later and lasts 10 to 40.
  void build(uint32_t n) {
    main_ = interval(Optional, {0, 100, 0, 200, 0, 100});
    options_.clear();
    for (uint32_t i = 0; i < n; ++i) {
      // Option i's earliest start is 2*i, so restricting main's start cuts the higher options
      // first. For example, with main's start in [0, 1], every option from 1 up has startMin 2 or
      // more and cannot match.
      options_.push_back(interval(Optional, {int32_t(2 * i), 60, 10, 150, 10, 40}));
    }
    // The number of options decides which record form is attached to the variables, as the later
    // tests read back.
    postAlternative(main_, options_.data(), n);
    finishWorkerModel();
    // 0 from propagation means success and 1 means failure.
    ASSERT_EQ(runInitialPropagation(), 0);
  }
  static void makePresentBySearch(IntervalVar* v) {
    // Re-setting the start to its current range changes only the presence, so nothing but presence
    // is decided. The setter returns 1 on success.
    ASSERT_EQ(v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMax), Present, kReasonSearch), 1);
  }
  template <class T>
  T* firstRecord(IntervalVar* v) {
    // The caller must name the record type actually attached: main and option records differ in
    // the inline form, and the array form uses one type for both.
    return w().callbackAllocator_.at<T>(v->header.firstCallback);
  }
  // Copies and sorts, so comparisons ignore the order in which the propagator keeps its options.
  std::vector<VarRef> sorted(const VarRef* refs, uint32_t n) {
    std::vector<VarRef> s(refs, refs + n);
    std::sort(s.begin(), s.end());
    return s;
  }

  uint32_t nextIndex_ = 0;
  IntervalVar* main_ = nullptr;
  std::vector<IntervalVar*> options_;
};

// pair returns 1 on success and 0 on failure, unlike propagate.
TEST_F(AlternativeTest, PairMakesTwoIntervalsOneOrSeparatesThem) {
  struct Case {
    const char* name;
    PresenceStatus pa, pb;
    Bounds a, b;
    // For example, "no common bounds, a present" gives 0: b cannot become absent and cannot match
    // a.
    int result;
    PresenceStatus qa, qb;  // presence afterwards (when result is 1)
    Bounds common;          // both bounds afterwards when both stay possible
  };
  // Absent inputs are given all-zero bounds, and cases whose bounds are never compared also use
  // this value.
  const Bounds none{};
  // In the first case, start [4, 10], end [5, 14] and length [5, 10] intersect. Then start <= 14 -
  // 5 = 9 and end >= 4 + 5 = 9, which gives {4, 9, 9, 14, 5, 10}. In the last case the start is
  // fixed at -715827882, the end at 715827882, and their difference is b's fixed length
  // 1431655764, so nothing moves.
  const Case cases[] = {
      {"common bounds in the listed order", Optional, Optional, {0, 10, 5, 20, 5, 10}, {4, 12, 4, 14, 0, 10}, 1,
       Optional, Optional, {4, 9, 9, 14, 5, 10}},
      {"a present makes b present", Present, Optional, {0, 10, 5, 20, 5, 10}, {4, 12, 4, 14, 0, 10}, 1, Present,
       Present, {4, 9, 9, 14, 5, 10}},
      {"b present makes a present", Optional, Present, {0, 10, 5, 20, 5, 10}, {4, 12, 4, 14, 0, 10}, 1, Present,
       Present, {4, 9, 9, 14, 5, 10}},
      {"no common bounds, a present", Present, Optional, {0, 5, 5, 10, 5, 5}, {20, 30, 25, 40, 5, 10}, 0, Present,
       Optional, none},
      {"no common bounds, both optional", Optional, Optional, {0, 5, 5, 10, 5, 5}, {20, 30, 25, 40, 5, 10}, 1, Absent,
       Absent, none},
      {"lengths disjoint", Optional, Optional, {0, 10, 0, 30, 0, 3}, {0, 10, 0, 30, 5, 9}, 1, Absent, Absent, none},
      {"a absent, b present", Absent, Present, none, {0, 10, 0, 30, 0, 3}, 0, Absent, Present, none},
      {"a absent, b optional", Absent, Optional, none, {0, 10, 0, 30, 0, 3}, 1, Absent, Absent, none},
      {"b absent, a optional", Optional, Absent, {0, 10, 0, 30, 0, 3}, none, 1, Absent, Absent, none},
      {"b absent, a present", Present, Absent, {0, 10, 0, 30, 0, 3}, none, 0, Present, Absent, none},
      {"at the time limits", Optional, Optional, {-715827882, -715827882, 715827882, 715827882, 0, 1431655764},
       {-715827882, 0, 0, 715827882, 1431655764, 1431655764}, 1, Optional, Optional,
       {-715827882, -715827882, 715827882, 715827882, 1431655764, 1431655764}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntervalVar* a = interval(c.pa, c.a);
    IntervalVar* b = interval(c.pb, c.b);
    // The choice level lets undoTo restore both intervals. The intervals themselves accumulate
    // across cases under growing indexes.
    TrailMark mark = w().pushChoice();
    ASSERT_EQ(pair(a, b, kReasonAlternative), c.result);
    if (c.result == 1) {
      EXPECT_EQ(a->header.presence(), unsigned(c.qa));
      EXPECT_EQ(b->header.presence(), unsigned(c.qb));
      // An absent interval's bounds are not compared.
      if (!a->isAbsent()) {
        EXPECT_EQ(alternativeBounds(a), c.common);
        EXPECT_EQ(alternativeBounds(b), c.common);
      }
      // A change of presence marks the interval Changed.
      if (c.pa != c.qa) {
        EXPECT_TRUE(a->header.has(FlagChanged));
      }
      if (c.pb != c.qb) {
        EXPECT_TRUE(b->header.has(FlagChanged));
      }
    }
    w().undoTo(mark);
  }
}

// The behaviours every form shares, for 2 and 5 options (inline) and 6 (array).
TEST_F(AlternativeTest, EdgeCasesForEveryForm) {
  // result is propagate's: 0 for success and 1 for failure. check is null for failing cases.
  struct Case {
    const char* name;
    std::function<void(AlternativeTest&)> decide;
    int result;
    std::function<void(AlternativeTest&)> check;
  };
  const Case cases[] = {
      {"an option present makes the others absent and main present and equal",
       [](AlternativeTest& t) { makePresentBySearch(t.options_[1]); }, 0,
       [](AlternativeTest& t) {
         EXPECT_TRUE(t.main_->isPresent());
         for (uint32_t i = 0; i < t.options_.size(); ++i) EXPECT_EQ(t.options_[i]->isAbsent(), i != 1) << i;
         EXPECT_EQ(alternativeBounds(t.main_), alternativeBounds(t.options_[1]));
       }},
      {"main absent makes every option absent", [](AlternativeTest& t) { ASSERT_EQ(t.main_->setAbsent(), 1); }, 0,
       [](AlternativeTest& t) {
         for (IntervalVar* o : t.options_) EXPECT_TRUE(o->isAbsent());
       }},
      {"main present with every option absent fails",
       [](AlternativeTest& t) {
         makePresentBySearch(t.main_);
         for (IntervalVar* o : t.options_) ASSERT_EQ(o->setAbsent(), 1);
       },
       1, nullptr},
      {"two options present fail",
       [](AlternativeTest& t) {
         makePresentBySearch(t.options_[0]);
         makePresentBySearch(t.options_.back());
       },
       1, nullptr},
      {"main present with one option left makes it present",
       [](AlternativeTest& t) {
         for (uint32_t i = 0; i + 1 < t.options_.size(); ++i) ASSERT_EQ(t.options_[i]->setAbsent(), 1);
         // Propagating here lets the removals settle first, so main's presence alone triggers the
         // last step.
         ASSERT_EQ(thisWorker().propagate(), 0);
         makePresentBySearch(t.main_);
       },
       0,
       [](AlternativeTest& t) {
         EXPECT_TRUE(t.options_.back()->isPresent());
         EXPECT_EQ(alternativeBounds(t.main_), alternativeBounds(t.options_.back()));
       }},
      {"an option outside main's range becomes absent, no failure",
       [](AlternativeTest& t) {
         // The new start range [0, 1] leaves only option 0, whose start range [0, 60] meets it.
         // Main stays optional because option 0 may still be absent.
         ASSERT_EQ(t.main_->setAttributeRange(AttrStart, packRange(0, 1), Optional, kReasonSearch), 1);
       },
       0,
       [](AlternativeTest& t) {
         EXPECT_TRUE(t.options_[0]->isOptional());
         for (uint32_t i = 1; i < t.options_.size(); ++i) EXPECT_TRUE(t.options_[i]->isAbsent()) << i;
         EXPECT_TRUE(t.main_->isOptional());
         EXPECT_LE(t.main_->startMax, 1);
       }},
  };
  for (uint32_t n : {2u, 5u, 6u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(n) + " options: " + c.name);
      // Each case gets a fresh worker, so the indexes restart at 0.
      TearDown();
      SetUp();
      nextIndex_ = 0;
      build(n);
      // Decisions are made under a choice level. They are never undone, because the next case
      // tears the worker down.
      w().pushChoice();
      c.decide(*this);
      ASSERT_EQ(w().propagate(), c.result);
      if (c.check) c.check(*this);
    }
  }
}

TEST_F(AlternativeTest, InlineHandOverAndUndo) {
  build(2);
  IntervalVar* a = options_[0];
  IntervalVar* b = options_[1];
  // Moving b's start to [20, 30] makes main's bounds the hull of a and b rather than either one.
  // That way, taking b's bounds later is visible.
  ASSERT_EQ(b->setAttributeRange(AttrStart, packRange(20, 30), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  auto* onMain = firstRecord<AlternativeMainData>(main_);
  auto* onA = firstRecord<AlternativeOptionData>(a);
  auto* onB = firstRecord<AlternativeOptionData>(b);
  // Taken after propagation, so these are b's bounds as main will copy them once a is gone.
  const Bounds bBefore = alternativeBounds(b);

  TrailMark mark = w().pushChoice();
  ASSERT_EQ(a->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  // Main took B's bounds, and at its next call kept B alone.
  EXPECT_EQ(alternativeBounds(main_), bBefore);
  EXPECT_EQ(onMain->count, 1u);
  EXPECT_EQ(onMain->function, &Alternative::propagateSingleFromMain);
  EXPECT_EQ(onMain->options[0], w().refOf(b));
  // B is the last possible option: at its next call it pairs with main.
  ASSERT_EQ(b->setAttributeRange(AttrEnd, packRange(bBefore[2], bBefore[3] - 1), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(onB->function, &Alternative::propagateSingleFromOption);
  EXPECT_EQ(onB->count, 0u);
  EXPECT_EQ(alternativeBounds(main_), alternativeBounds(b));
  // Main follows b's bounds but stays optional, because b is still optional.
  EXPECT_TRUE(main_->isOptional());

  w().undoTo(mark);
  EXPECT_EQ(onMain->function, &Alternative::propagateFromMain);
  EXPECT_EQ(onMain->count, 2u);
  // Undo restores both options, in whatever order the record holds them.
  EXPECT_EQ(sorted(onMain->options, 2), sorted(std::array<VarRef, 2>{w().refOf(a), w().refOf(b)}.data(), 2));
  EXPECT_EQ(onB->function, &Alternative::propagateFromOption);
  EXPECT_EQ(onB->count, 1u);

  // An option made present takes the pairing callback; the other is switched off.
  mark = w().pushChoice();
  makePresentBySearch(a);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(onA->function, &Alternative::propagateSingleFromOption);
  EXPECT_EQ(onA->count, 0u);
  // The absent option's callback is switched off rather than left running.
  EXPECT_EQ(onB->function, nullptr);
  EXPECT_TRUE(b->isAbsent());
  EXPECT_EQ(onMain->function, &Alternative::propagateSingleFromMain);
  EXPECT_EQ(onMain->options[0], w().refOf(a));
  w().undoTo(mark);
  EXPECT_EQ(onA->function, &Alternative::propagateFromOption);
  EXPECT_EQ(onA->count, 1u);
  EXPECT_EQ(onB->function, &Alternative::propagateFromOption);
}

TEST_F(AlternativeTest, ArrayHandOverPointsMainAndOptionAtEachOther) {
  build(6);
  auto* onMain = firstRecord<AlternativeArrayData>(main_);
  AlternativeArray* array = onMain->array;
  // A sorted snapshot of the full set, compared after undo.
  const std::vector<VarRef> all = sorted(array->options(), 6);

  TrailMark mark = w().pushChoice();
  // Marked after the choice, so timesSaved counts only the entries written during this
  // propagation.
  const TrailMark afterChoice = w().trail_.mark();
  makePresentBySearch(options_[3]);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(array->count, 1u);
  // The chosen option is moved to the front of the shared array.
  EXPECT_EQ(array->options()[0], w().refOf(options_[3]));
  // The count went from 6 to 1 through several callbacks, and was saved once.
  EXPECT_EQ(timesSaved(w().trail_, afterChoice, &array->count), 1u);
  auto* onChosen = firstRecord<AlternativeArrayData>(options_[3]);
  EXPECT_EQ(onMain->function, &Alternative::propagateSingleArray);
  // In the single state each record points directly at its partner.
  EXPECT_EQ(onMain->other, options_[3]);
  EXPECT_EQ(onChosen->function, &Alternative::propagateSingleArray);
  EXPECT_EQ(onChosen->other, main_);
  for (uint32_t i = 0; i < 6; ++i) {
    if (i == 3) continue;
    auto* r = firstRecord<AlternativeArrayData>(options_[i]);
    // The absent options' records are left as they were, still on the shared array.
    EXPECT_EQ(r->function, &Alternative::propagateArray) << i;
    EXPECT_EQ(r->array, array) << i;
  }
  // The pair now follows main.
  ASSERT_EQ(main_->setAttributeRange(AttrStart, packRange(main_->startMin + 1, main_->startMax), Optional,
                                     kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(alternativeBounds(options_[3]), alternativeBounds(main_));

  w().undoTo(mark);
  EXPECT_EQ(array->count, 6u);
  EXPECT_EQ(sorted(array->options(), 6), all);
  EXPECT_EQ(onMain->function, &Alternative::propagateArray);
  // After undo the record's array field reads back as the shared array.
  EXPECT_EQ(onMain->array, array);
  EXPECT_EQ(onChosen->function, &Alternative::propagateArray);
  EXPECT_EQ(onChosen->array, array);
}

TEST_F(AlternativeTest, ArrayCountShrinksAsOptionsBecomeAbsent) {
  build(7);
  AlternativeArray* array = firstRecord<AlternativeArrayData>(main_)->array;
  TrailMark mark = w().pushChoice();
  // Three options become absent before one propagation, leaving 1, 3, 5 and 6.
  for (uint32_t i : {0u, 2u, 4u}) ASSERT_EQ(options_[i]->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(array->count, 4u);
  EXPECT_EQ(sorted(array->options(), 4), (std::vector<VarRef>{w().refOf(options_[1]), w().refOf(options_[3]),
                                                               w().refOf(options_[5]), w().refOf(options_[6])}));
  // Main lies within the hull of the options left: the earliest start is option 1's.
  EXPECT_EQ(main_->startMin, 2);
  // A later choice saves the count again.
  w().pushChoice();
  // Marked after the second choice, so only entries saved under it are counted.
  const TrailMark second = w().trail_.mark();
  for (uint32_t i : {1u, 3u, 5u}) ASSERT_EQ(options_[i]->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  // Three removals in one propagation under a new choice save the count once.
  EXPECT_EQ(timesSaved(w().trail_, second, &array->count), 1u);
  EXPECT_EQ(array->count, 1u);
  EXPECT_EQ(alternativeBounds(main_), alternativeBounds(options_[6]));
  // The first mark lies below both choices, so both levels are undone and all 7 options return.
  w().undoTo(mark);
  EXPECT_EQ(array->count, 7u);
}

}  // namespace
}  // namespace morvane::worker
