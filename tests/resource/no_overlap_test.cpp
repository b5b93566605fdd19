/*
 * Tests the noOverlap propagator piece by piece on a ResourceFixture worker. Each test posts a
 * sequence resource and finishes the model. It then does one of three things: fires one task's
 * callback record by hand, calls a single pass on the resource header, or runs the initial
 * propagation and reads the bounds. A pass returns a PassResult whose argument is the worker's
 * IntervalUpdateList; nothing reaches the variables until apply runs on it. Tests that fire
 * records or call passes directly use finish, so that no event queued while building the model is
 * dispatched first.
 */
#include "propagators/resource/no_overlap.h"

#include <gtest/gtest.h>

#include "engine/interval_update_list.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

class NoOverlapTest : public ResourceFixture {
protected:
  // Expects posting to succeed, so every test built on this helper fails at once if post rejects
  // the tasks.
  Resource* post(std::vector<IntervalVar*> v) {
    Resource* r = createSequenceResource(v.data(), uint32_t(v.size()), nullptr, 0);
    EXPECT_TRUE(NoOverlap::post(r, nullptr));
    return r;
  }
  // Finishes the model without running any callback yet.
  void finish() {
    // Clearing the event queue after finishModel throws away the events from building, so a test
    // decides by itself which callback or pass runs first.
    w().finishModel();
    w().varEventQueue_.clear();
  }
  NoOverlapCallbackData* record(IntervalVar* v) {
    // Reads only the interval's first callback record, so this assumes the noOverlap record is the
    // first one attached to the variable.
    return w().callbackAllocator_.at<NoOverlapCallbackData>(v->header.firstCallback);
  }
  int32_t fire(IntervalVar* v) {
    auto* r = record(v);
    // Calls the record's function as the engine would, with the record cast to VarCallback and the
    // variable's header; a non-zero result is a failure, as the rows below expect.
    return r->function(reinterpret_cast<VarCallback*>(r), &v->header);
  }
  // The pass's argument is the update list that apply later commits.
  static IntervalUpdateList* items(PassResult p) { return static_cast<IntervalUpdateList*>(p.argument); }
  bool queuesEmpty() {
    for (const PropagatorQueue& q : w().propagatorQueues_) {
      if (!q.empty()) return false;
    }
    return true;
  }
};

// Each row gives a level and whether a task has a variable length, then what posting must produce:
// the TimetableOn bit, the pass mask, the callback installed, and how many entries each of the
// four queues gains. In the table, queue 0 goes with the timetable, queue 3 with detectable
// precedences and queue 2 with not-first-not-last. At level 2 the timetable is on only when some
// present task has a variable length.
TEST_F(NoOverlapTest, LevelsChooseThePassesAndReserveOneEntryPerQueue) {
  struct Row {
    uint32_t level;
    bool variableLength;
    bool timetable;
    uint8_t passes;
    CallbackFn callback;
    uint32_t reserved[4];
  };
  const Row rows[] = {
      {1, true, true, 0, NoOverlap::onTaskEventTimetable, {1, 0, 0, 0}},
      {1, false, true, 0, NoOverlap::onTaskEventTimetable, {1, 0, 0, 0}},
      {2, false, false, PassDetectablePrecedences, NoOverlap::onTaskEvent, {0, 0, 0, 1}},
      {2, true, true, PassDetectablePrecedences, NoOverlap::onTaskEventTimetable, {1, 0, 0, 1}},
      {3, false, true, PassDetectablePrecedences | PassNotFirstNotLast, NoOverlap::onTaskEventTimetable,
       {1, 0, 1, 1}},
      {4, true, true, 7, NoOverlap::onTaskEventTimetable, {1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "level " << row.level << " variable " << row.variableLength);
    restart(row.level);
    // An absent task of variable length does not count.
    IntervalVar* a = interval(Present, 0, 10, 2, row.variableLength ? 3 : 2);
    IntervalVar* b = interval(Optional, 0, 10, 3);
    // An absent interval is created directly; posting must attach no callback to it (checked
    // below).
    IntervalVar* gone = createIntervalVar(2, Absent, 0, 0, 0, 0, 0, 5, nullptr);
    uint32_t before[4];
    // Capacities are recorded first, so the differences below are exactly what this post reserved.
    for (unsigned k = 0; k < 4; ++k) before[k] = w().propagatorQueues_[k].capacity;
    Resource* r = post({a, b, gone});
    EXPECT_EQ((r->dirty_ & TimetableOn) != 0, row.timetable);
    EXPECT_EQ(r->passes_, row.passes);
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(w().propagatorQueues_[k].capacity - before[k], row.reserved[k]) << k;
    EXPECT_EQ(record(a)->function, row.callback);
    EXPECT_EQ(record(b)->passes, row.passes);
    EXPECT_EQ(record(b)->task, 1u);
    EXPECT_EQ(gone->header.firstCallback, kNoCallback);
    finish();
    // A task made absent dirties the orders and queues nothing.
    w().pushChoice();
    // Clears every dirty bit except TimetableOn, so any dirty bit seen after the dispatch comes
    // from the absence event alone.
    r->dirty_ &= TimetableOn;
    b->assignAbsent();
    ASSERT_EQ(w().dispatchVarEvents(), 0);
    EXPECT_EQ(r->dirty_ & kDirtyAll, kDirtyAll);
    EXPECT_TRUE(queuesEmpty());
    // A present task's event queues every enabled pass.
    a->assignStartMin(1);
    ASSERT_EQ(w().dispatchVarEvents(), 0);
    // A queue holds an entry after the event exactly when the level reserved one for it.
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(w().propagatorQueues_[k].empty(), row.reserved[k] == 0) << k;
  }
}

// The predecessor or successor link is set by hand and the task's record is fired. In the first
// two rows, the predecessor's endMin is 6 + 5 = 11, which is past the task's startMax of 4. An
// optional task therefore becomes absent, and a present one fails. In the third row, the
// predecessor's endMin of 3 + 5 = 8 becomes the task's startMin. Its endMax is capped at the
// task's startMax of 10.
TEST_F(NoOverlapTest, NeighboursKeepATaskBetweenItsLinks) {
  struct Row {
    const char* name;
    PresenceStatus task;
    int32_t taskStart;  // the task: start [taskStart, taskStart + 4], length 2
    int32_t predStart;  // the predecessor: start [predStart, predStart + 2], length 5
    int32_t result;
    PresenceStatus taskAfter;
    int32_t taskStartMin, predEndMax;
  };
  const Row rows[] = {
      {"optional task after a predecessor ending past its startMax: absent", Optional, 0, 6, 0, Absent, 0, 0},
      {"present task: failure", Present, 0, 6, 1, Present, 0, 0},
      {"predecessor ending after the task's startMax gets it as endMax", Present, 6, 3, 0, Present, 8, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart(2);
    IntervalVar* p = interval(Present, row.predStart, row.predStart + 2, 5);
    IntervalVar* t = interval(row.task, row.taskStart, row.taskStart + 4, 2);
    post({p, t});
    finish();
    w().pushChoice();
    record(t)->predecessor = w().refOf(p);
    EXPECT_EQ(fire(t), row.result);
    // A failing row has nothing more to check.
    if (row.result) continue;
    EXPECT_EQ(t->header.presence(), row.taskAfter);
    if (row.taskAfter == Absent) continue;
    EXPECT_EQ(t->startMin, row.taskStartMin);
    EXPECT_EQ(p->endMax, row.predEndMax);
  }
  // A successor that must start after the task: its startMin follows the task's endMin.
  restart(2);
  // The task has endMin 4 + 3 = 7, so the successor's startMin rises to 7. The successor's
  // startMax of 8 becomes the task's endMax, down from 9.
  IntervalVar* t = interval(Present, 4, 6, 3);
  IntervalVar* s = interval(Optional, 0, 8, 1);
  post({t, s});
  finish();
  w().pushChoice();
  record(t)->successor = w().refOf(s);
  EXPECT_EQ(fire(t), 0);
  EXPECT_EQ(s->startMin, 7);
  EXPECT_EQ(t->endMax, 8);
}

// Parts [2, 5) and [4, 7) share [4, 5). The pass must report failure through ok == 0, and apply
// must return false. The trail must not move, so the failure is found before any bound is written.
// The list returned is the worker's own intervalUpdateList_.
TEST_F(NoOverlapTest, OverlappingCompulsoryPartsFailWithoutChangingAnything) {
  restart(1);
  IntervalVar* a = interval(Present, 0, 2, 5);  // part [2, 5)
  IntervalVar* b = interval(Present, 3, 4, 4);  // part [4, 7)
  Resource* r = post({a, b});
  finish();
  r->appendCompulsoryPart(a, 0);
  r->appendCompulsoryPart(b, 1);
  const TrailMark before = w().trail_.mark();
  PassResult p = NoOverlap::timetablePass(&r->header);
  EXPECT_EQ(items(p)->ok, 0);
  EXPECT_FALSE(p.apply(p.argument));
  EXPECT_EQ(w().trail_.mark(), before);
  EXPECT_EQ(w().intervalUpdateList_, items(p));
}

// During the initial propagation, b may start right at the end of a's part, so its startMin stays
// 5. d's startMin of 4 falls inside the part, so it is pushed to 5.
TEST_F(NoOverlapTest, TimetableSweepsPastPartsAndSettlesTheHorizon) {
  restart(1);
  IntervalVar* a = interval(Present, 0, 0, 5);     // part [0, 5)
  IntervalVar* c = interval(Present, 20, 20, 5);   // part [20, 25)
  IntervalVar* b = interval(Present, 5, 12, 2);    // starts at the first part's end
  IntervalVar* d = interval(Optional, 4, 12, 2);   // would overlap it
  Resource* r = post({a, c, b, d});
  w().finishModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(b->startMin, 5);
  EXPECT_EQ(d->startMin, 5);
  EXPECT_EQ(r->horizon_, 5);

  struct Row {
    const char* name;
    int32_t otherStart;  // the other task: start [otherStart, 10], length 2
    int32_t horizon;
  };
  // With otherStart 2 the other task's endMin is 4, which is past the part's start of 3. It can
  // only follow the part, so it goes to 8 and the horizon becomes 8. With otherStart 0 it can end
  // at 2, before the part, so nothing moves and the horizon keeps -2147483647.
  const Row rows[] = {{"every other task ends after the part starts", 2, 8},
                      {"a task could end before the part starts", 0, -2147483647}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart(1);
    IntervalVar* fixed = interval(Present, 3, 3, 5);  // part [3, 8)
    IntervalVar* other = interval(Present, row.otherStart, 10, 2);
    Resource* s = post({fixed, other});
    finish();
    s->appendCompulsoryPart(fixed, 0);
    PassResult p = NoOverlap::timetablePass(&s->header);
    EXPECT_EQ(s->horizon_, row.horizon);
    ASSERT_TRUE(p.apply(p.argument));
    EXPECT_EQ(other->startMin, row.horizon == 8 ? 8 : row.otherStart);
  }
}

// No restart here, so the fixture's default level applies. onTaskEvent is the callback the table
// above installs when the timetable is off. b is pushed to a's end, 5, and linked to a as its
// predecessor.
TEST_F(NoOverlapTest, DetectablePrecedencePushesAndLinks) {
  IntervalVar* a = interval(Present, 0, 0, 5);
  IntervalVar* b = interval(Present, 0, 100, 4);
  Resource* r = post({a, b});
  EXPECT_EQ(record(b)->function, NoOverlap::onTaskEvent);
  w().finishModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(b->startMin, 5);
  EXPECT_EQ(record(b)->predecessor, w().refOf(a));
  EXPECT_EQ(r->horizon_, 5);
}

TEST_F(NoOverlapTest, DetectablePrecedenceCandidatesAndTargets) {
  struct Row {
    const char* name;
    std::vector<std::array<int32_t, 4>> tasks;  // presence, start min, start max, length
    uint32_t target;
    int32_t startMin;
    VarRef link;  // task index of the expected link, or kNoVar
  };
  // In the first row, the candidate's startMax of 5 equals the target's endMin of 2 + 3. Equality
  // does not count, so nothing moves. In the second row, task 0 has startMax 0 < 1 + 4, so the
  // target goes to 2 but gets no link. In the last row, the optional target has endMin 21 > 20. It
  // is pushed to 25, task 0's end, and linked to task 0.
  const Row rows[] = {
      {"a candidate whose startMax equals the target's endMin is not inserted",
       {{Present, 0, 5, 3}, {Present, 2, 20, 3}}, 1, 2, kNoVar},
      {"the last inserted target gets no link", {{Present, 0, 0, 2}, {Present, 1, 3, 4}}, 1, 2, kNoVar},
      {"an optional task is never inserted", {{Optional, 0, 0, 3}, {Present, 0, 10, 2}}, 1, 0, kNoVar},
      {"an optional task is pushed", {{Present, 20, 20, 5}, {Optional, 18, 30, 3}}, 1, 25, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart(2);
    std::vector<IntervalVar*> v;
    for (const auto& t : row.tasks) v.push_back(interval(PresenceStatus(t[0]), t[1], t[2], t[3]));
    Resource* r = post(v);
    finish();
    PassResult p = NoOverlap::detectablePrecedencesPass(&r->header);
    // ok 1 means the pass found no failure.
    ASSERT_EQ(items(p)->ok, 1);
    ASSERT_TRUE(p.apply(p.argument));
    EXPECT_EQ(v[row.target]->startMin, row.startMin);
    EXPECT_EQ(record(v[row.target])->predecessor, row.link == kNoVar ? kNoVar : w().refOf(v[row.link]));
  }
}

// Firing while the task is still optional appends nothing: the stamp keeps its all-ones value and
// the callback stays the same. Once the task is present, the next fire appends one compulsory part
// for it and swaps the record's function to onTaskEventCompulsory. The undo restores the function,
// so the swap is trailed.
TEST_F(NoOverlapTest, CompulsoryPartIsAppendedOnceTheTaskIsPresent) {
  restart(1);
  IntervalVar* t = interval(Optional, 0, 2, 5);  // part [2, 5)
  IntervalVar* u = interval(Optional, 10, 20, 1);
  Resource* r = post({t, u});
  finish();
  TrailMark m = w().pushChoice();
  EXPECT_EQ(fire(t), 0);
  EXPECT_EQ(r->compulsoryAppendStamp_, ~uint64_t(0));
  EXPECT_EQ(record(t)->function, NoOverlap::onTaskEventTimetable);
  t->saveAndEnqueue();
  t->header.setPresence(FlagPresent);
  EXPECT_EQ(fire(t), 0);
  EXPECT_EQ(record(t)->function, NoOverlap::onTaskEventCompulsory);
  ASSERT_EQ(r->compulsoryAppend_ - r->compulsoryEnd_, 1);
  EXPECT_EQ(r->compulsoryEnd_->var, w().refOf(t));
  w().undoTo(m);
  EXPECT_EQ(record(t)->function, NoOverlap::onTaskEventTimetable);
}

// With a matrix, posting adds two entries to queue 0 and leaves queue 3 empty. b carries one
// transition callback and no other. Its gapBefore is entry [0][1] = 3 of the row-major values,
// type 0 followed by type 1. b therefore starts at a's end plus 3: 5 + 3 = 8.
TEST_F(NoOverlapTest, TransitionTimesReplaceTheTaskCallbacks) {
  IntervalVar* a = interval(Present, 0, 0, 5);
  IntervalVar* b = interval(Present, 0, 20, 4);
  IntervalVar* v[] = {a, b};
  const int32_t types[] = {0, 1};
  const int32_t values[] = {0, 3, 2, 0};
  Resource* r = createSequenceResource(v, 2, types, 2);
  const uint32_t q0 = w().propagatorQueues_[0].capacity;
  EXPECT_TRUE(NoOverlap::post(r, makeTransitionMatrix(2, values)));
  EXPECT_EQ(w().propagatorQueues_[0].capacity, q0 + 2);
  EXPECT_EQ(w().propagatorQueues_[3].capacity, 0u);
  auto* onB = w().callbackAllocator_.at<TransitionCallbackData>(b->header.firstCallback);
  EXPECT_EQ(onB->function, NoOverlap::onTransitionEvent);
  EXPECT_EQ(onB->next, kNoCallback);
  EXPECT_EQ(onB->record()->entries()[0].gapBefore, 3);
  w().finishModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(b->startMin, 8);
}

// Was passing overlapping tasks: with a transition of 2000000000 the posting test and the
// filter's sums wrapped in 32 bits.
TEST_F(NoOverlapTest, HugeTransitionTimesDoNotWrap) {
  // Both present tasks have start windows ending near kTimeMax, and either order needs 2000000000
  // between them. Neither order fits, so the initial propagation must fail with 1.
  IntervalVar* v[] = {interval(Present, 0, kTimeMax - 5, 5), interval(Present, 0, kTimeMax - 5, 5)};
  const int32_t types[] = {0, 1};
  const int32_t values[] = {0, 2000000000, 2000000000, 0};
  Resource* r = createSequenceResource(v, 2, types, 2);
  NoOverlap::post(r, makeTransitionMatrix(2, values));
  w().finishModel();
  EXPECT_EQ(runInitialPropagation(), 1);
}

}  // namespace
}  // namespace morvane::worker
