/*
 * Tests Resource's own bookkeeping by calling its refresh, sort, index and horizon steps directly
 * and reading its private arrays. Each test builds intervals through the fixture, wraps them in a
 * sequence or pulse resource, and runs the steps in the order the checks rely on: cleanTasks
 * before updateHorizon, and refreshTasks before sortTasks and the other orders. Trail marks and
 * undos check that dropped tasks and moved compulsory parts come back. The last test reads a
 * transition matrix built from a row-major table.
 */
#include "propagators/resource/resource.h"

#include <gtest/gtest.h>

#include "engine/int_var.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

using ResourceTest = ResourceFixture;

// Horizon the rows expect when updateHorizon sets none; an empty resource reports it too.
constexpr int32_t kUnset = -2147483647;

TEST_F(ResourceTest, HorizonFollowsTheFixedPrefix) {
  struct Task {
    int32_t sMin, sMax, length;
  };
  struct Row {
    const char* name;
    std::vector<Task> tasks;
    int32_t horizon;
  };
  // Where a task after the fixed prefix is unfixed, each expected horizon is the smaller of the
  // prefix end and that task's startMin: 5 against 7 gives 5, 5 against 0 gives 0.
  const Row rows[] = {
      {"all tasks fixed and present", {{0, 0, 5}, {5, 5, 3}}, kTimeMax},
      {"an unfixed first task", {{0, 3, 2}, {10, 10, 1}}, kUnset},
      {"an unfixed task with the startMin of the fixed one before it", {{0, 0, 5}, {0, 10, 2}}, 0},
      {"an unfixed task after a fixed one", {{0, 0, 5}, {7, 10, 2}}, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart(2);
    std::vector<IntervalVar*> v;
    for (const Task& t : row.tasks) v.push_back(interval(Present, t.sMin, t.sMax, t.length));
    Resource* r = createSequenceResource(v.data(), uint32_t(v.size()), nullptr, 0);
    r->cleanTasks();
    // Cleared so that the check below sees only the bits updateHorizon sets.
    r->dirty_ = 0;
    r->updateHorizon();
    EXPECT_EQ(r->horizon_, row.horizon);
    // A horizon that is set marks every order dirty; an unset one leaves dirty_ at 0.
    EXPECT_EQ(r->dirty_, row.horizon == kUnset ? 0 : kDirtyAll);
  }
  // Past the last fixed task the next refresh drops every task.
  Resource* r = createSequenceResource(nullptr, 0, nullptr, 0);
  r->updateHorizon();
  EXPECT_EQ(r->horizon_, kUnset);
  IntervalVar* a = interval(Present, 0, 0, 5);
  IntervalVar* b = interval(Present, 5, 5, 3);
  IntervalVar* ab[] = {a, b};
  r = createSequenceResource(ab, 2, nullptr, 0);
  r->cleanTasks();
  // Both tasks are fixed, so the horizon is kTimeMax and the refresh keeps neither.
  r->updateHorizon();
  r->refreshTasks();
  EXPECT_EQ(r->liveCounts_[Resource::ByStartMin], 0u);
}

TEST_F(ResourceTest, HeightsDecideWhetherAnEndedTaskStays) {
  IntervalVar* v[] = {interval(Present, 0, 0, 5), interval(Present, 0, 0, 5)};
  IntVar* h = createIntVar(0, packRange(1, 3), Optional, nullptr);
  IntVar* heights[] = {h, nullptr};
  const int32_t constants[] = {0, 2};
  // The null height makes task 1 use its constant 2; task 0 is tied to h.
  Resource* r = createPulseResource(v, 2, constants, heights);
  r->setHorizon(100);
  // The mark lets the undo below bring back the tasks the refreshes drop.
  TrailMark m = w().pushChoice();
  r->refreshTasks();
  // The task with an unfixed height stays, with height 0 while its variable is optional.
  EXPECT_EQ(live(r, Resource::ByStartMin), std::multiset<uint32_t>{0});
  EXPECT_EQ(r->tasksByStartMin_[0].heightOrType, 0);
  EXPECT_EQ(r->tasksByStartMin_[0].intervalWord & kTaskHeightFixed, 0u);
  h->saveAndEnqueue();
  // Once h is absent, task 0 leaves the live part as well.
  h->assignAbsent();
  r->refreshTasks();
  EXPECT_EQ(r->liveCounts_[Resource::ByStartMin], 0u);
  // The undo restores both tasks, in whatever slots they were left.
  w().undoTo(m);
  EXPECT_EQ(live(r, Resource::ByStartMin), (std::multiset<uint32_t>{0, 1}));
}

TEST_F(ResourceTest, RefreshDropsAbsentTasksAndSortsStably) {
  // v[3] is absent and dropped; the optional v[1] stays live without FlagPresent.
  IntervalVar* v[] = {interval(Present, 4, 9, 2), interval(Optional, 1, 3, 2), interval(Present, 4, 6, 1),
                      interval(Absent, 0, 0, 0)};
  Resource* r = createSequenceResource(v, 4, nullptr, 0);
  r->refreshTasks();
  // Keys 4, 1, 4 out of order: the sort is left to sortTasks.
  EXPECT_EQ(r->dirty_ & (DirtyStartMinRefresh | DirtyStartMinSort), DirtyStartMinSort);
  r->sortTasks();
  r->refreshByStartMax();
  r->refreshByEndMin();
  r->refreshByEndMax();
  auto order = [&](Resource::Order k) {
    std::vector<uint32_t> out;
    for (uint32_t p = 0; p < r->liveCounts_[k]; ++p) out.push_back(r->tasks(k)[p].index);
    return out;
  };
  EXPECT_EQ(order(Resource::ByStartMin), (std::vector<uint32_t>{1, 0, 2}));  // equal keys keep 0 before 2
  // Orders on a maximum run in decreasing order: startMax 9, 6, 3 gives 0, 2, 1, and endMax 11, 7,
  // 5 gives the same.
  EXPECT_EQ(order(Resource::ByStartMax), (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(order(Resource::ByEndMin), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(order(Resource::ByEndMax), (std::vector<uint32_t>{0, 2, 1}));
  // Every refresh and sort has cleared its bit in the low five bits.
  EXPECT_EQ(r->dirty_ & 0x1f, 0);
  EXPECT_EQ(r->tasksByStartMin_[0].intervalWord, w().refOf(v[1]) | kTaskHeightFixed);
  EXPECT_EQ(r->tasksByStartMin_[1].intervalWord, w().refOf(v[0]) | kTaskHeightFixed | FlagPresent);
  r->indexByStartMin();
  r->indexByEndMax();
  // Positions are indexed by task: task 2 sits third by startMin, and task 1 sits last by endMax.
  EXPECT_EQ(r->startMinPositions_[2], 2u);
  EXPECT_EQ(r->endMaxPositions_[1], 2u);

  // Without live tasks every refresh leaves the arrays empty and clears its bit.
  IntervalVar* gone[] = {v[3], interval(Absent, 0, 0, 0)};
  Resource* e = createSequenceResource(gone, 2, nullptr, 0);
  e->refreshTasks();
  e->refreshByStartMax();
  e->refreshByEndMin();
  e->indexByEndMax();
  e->indexByStartMin();
  EXPECT_EQ(e->dirty_, 0);
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(e->liveCounts_[k], 0u);
}

TEST_F(ResourceTest, CompulsoryPartsSortByStartThenVarRefOncePerTask) {
  // Parts [3, 5) and [3, 5): equal starts.
  IntervalVar* v[] = {interval(Present, 0, 3, 5), interval(Present, 2, 3, 3), interval(Present, 0, 9, 2)};
  Resource* r = createSequenceResource(v, 3, nullptr, 0);
  r->appendCompulsoryPart(v[1], 1);
  r->appendCompulsoryPart(v[0], 0);
  // Appending task 1 a second time must still leave one entry for it.
  r->appendCompulsoryPart(v[1], 1);
  r->refreshCompulsoryParts();
  ASSERT_EQ(r->compulsoryEnd_ - r->compulsoryBegin_, 2);
  // Equal starts are ordered by variable reference, so v[0] comes first.
  EXPECT_EQ(r->compulsoryBegin_[0].var, w().refOf(v[0]));
  EXPECT_EQ(r->compulsoryBegin_[1].var, w().refOf(v[1]));
  EXPECT_EQ(r->compulsoryBegin_[1].start, 3);
  EXPECT_EQ(r->compulsoryBegin_[1].task, 1u);
  // A part that ended before the horizon moves in front of the list, until the undo.
  TrailMark m = w().pushChoice();
  // v[0] is now fixed to [0, 5), so its end does not pass horizon 5.
  v[0]->assignStartMax(0);
  r->setHorizon(5);
  r->refreshCompulsoryParts();
  EXPECT_EQ(r->compulsoryBegin_ - r->compulsoryArea_, 1);
  EXPECT_EQ(r->compulsoryBegin_[0].var, w().refOf(v[1]));
  w().undoTo(m);
  EXPECT_EQ(r->compulsoryBegin_, r->compulsoryArea_);
}

TEST_F(ResourceTest, SubscribeAttachesToLiveTasksAndTheirHeights) {
  IntervalVar* v[] = {interval(Present, 0, 5, 2), interval(Absent, 0, 0, 0)};
  IntVar* h = createIntVar(0, packRange(1, 3), Present, nullptr);
  IntVar* heights[] = {h, nullptr};
  const int32_t constants[] = {0, 1};
  Resource* r = createPulseResource(v, 2, constants, heights);
  // The record layout subscribe fills in: callback, link to the next record, and task index.
  struct Record {
    CallbackFn function;
    uint32_t next;
    uint32_t task;
  } record{nullptr, kNoCallback, kNoCallback};
  r->subscribe(&record, sizeof record);
  ASSERT_NE(r->callbackOffsets_[0], kNoCallback);
  // The absent task gets no callback.
  EXPECT_EQ(r->callbackOffsets_[1], kNoCallback);
  EXPECT_EQ(r->callbackOffsets_[0], v[0]->header.firstCallback);
  EXPECT_EQ(w().callbackAllocator_.at<Record>(r->callbackOffsets_[0])->task, 0u);
  // The height's record keeps kNoCallback as its task, while the interval's record holds task 0.
  EXPECT_EQ(w().callbackAllocator_.at<Record>(h->header.firstCallback)->task, kNoCallback);
  EXPECT_EQ(v[1]->header.firstCallback, kNoCallback);
}

TEST_F(ResourceTest, TransitionMatrixHoldsBothDirections) {
  // A 3 by 3 row-major table: after(0, 2) reads values[2] = 7, and after(2, 1) reads values[7] =
  // 4.
  const int32_t values[] = {0, 3, 7, 2, 0, 5, 1, 4, 0};
  TransitionMatrix* m = makeTransitionMatrix(3, values);
  EXPECT_EQ(m->count, 9u);
  EXPECT_EQ(m->types, 3);
  EXPECT_EQ(m->after(0, 2), 7);
  // Each entry also holds the reverse direction: the second slot of entry(0, 2) is values[6] = 1,
  // the move from 2 to 0.
  EXPECT_EQ(m->entry(0, 2)[1], 1);
  EXPECT_EQ(m->after(2, 1), 4);
}

}  // namespace
}  // namespace morvane::worker
