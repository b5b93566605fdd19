/*
 * Tests posting and event handling of the cumulative constraint on a CumulFixture world. Posting
 * picks the discrete or general timetable callback and a set of pass bits, and sets to 1 the
 * capacity of each propagator queue those passes use. Later capacities can only lower the bound,
 * and task events queue each enabled pass once. One-shot onHeightLimit records cap a height at the
 * capacity, drop an optional task or height, or fail; they disable themselves in a way that undoTo
 * restores. The fixture helpers read a variable's callback chain and the fill of a ring-buffer
 * queue straight from the world's allocator and queues.
 */
#include "propagators/resource/cumul.h"

#include <gtest/gtest.h>

#include "cumul_fixture.h"
#include "engine/interval_var.h"

namespace morvane::worker {
namespace {

class CumulTest : public CumulFixture {
protected:
  // Reads the first record of the variable's chain as cumul data, so it only means something when
  // the cumul posting wrote that first record.
  CumulCallbackData* record(const VarHeader& v) {
    return w().callbackAllocator_.at<CumulCallbackData>(v.firstCallback);
  }
  // The records of a variable's chain, in order.
  std::vector<VarCallback*> chain(const VarHeader& v) {
    std::vector<VarCallback*> out;
    // Follows the next links from firstCallback until kNoCallback, so a variable with no records
    // gives an empty vector.
    for (uint32_t k = v.firstCallback; k != kNoCallback;) {
      out.push_back(w().callbackAllocator_.at<VarCallback>(k));
      k = out.back()->next;
    }
    return out;
  }
  uint32_t queued(unsigned k) {
    const PropagatorQueue& q = w().propagatorQueues_[k];
    // A queue that no pass reserved has capacity 0; returning early avoids taking a remainder by
    // zero.
    if (q.capacity == 0) return 0;
    // Adding capacity keeps the difference non-negative once the tail has wrapped: head 3, tail 1
    // and capacity 4 give (1 + 4 - 3) % 4 = 2 entries.
    return (q.tail + q.capacity - q.head) % q.capacity;
  }
  int dispatch() { return w().dispatchVarEvents(); }
};

TEST_F(CumulTest, PostingChoosesTheVariantAndThePasses) {
  // passes is the expected bit set: 0x10 goes with the discrete callback, 0x08 with the general
  // one, 0x20 with the energy flag and 0x40 with the disjunctive flag. reserved is the expected
  // capacity of each of the four queues.
  struct Row {
    const char* name;
    uint32_t level;
    int32_t limit;
    int32_t capacity;
    uint8_t passes;
    CallbackFn callback;
    uint32_t reserved[4];
  };
  // The variant depends only on capacity against limit: 64 under limit 64 is discrete, 65 is
  // general. The tallest constant height is 6, so at level 3 capacity 11 (below 12) adds 0x40 and
  // reserves queue 1, while 12 does not. Queue 2 is never reserved.
  const Row rows[] = {
      {"capacity at the limit: discrete", 1, 64, 64, 0x10, Cumul::onTaskEventDiscrete, {1, 0, 0, 0}},
      {"capacity above the limit: general", 1, 64, 65, 0x08, Cumul::onTaskEvent, {1, 0, 0, 0}},
      {"limit 0, capacity 0: discrete", 1, 0, 0, 0x10, Cumul::onTaskEventDiscrete, {1, 0, 0, 0}},
      {"limit 0, capacity 1: general", 1, 0, 1, 0x08, Cumul::onTaskEvent, {1, 0, 0, 0}},
      {"level 2 adds the energy pass", 2, 64, 11, 0x30, Cumul::onTaskEventDiscrete, {1, 0, 0, 1}},
      {"level 3, capacity twice the tallest: no disjunctive pass", 3, 64, 12, 0x30,
       Cumul::onTaskEventDiscrete, {1, 0, 0, 1}},
      {"level 3, capacity below twice the tallest", 3, 64, 11, 0x70, Cumul::onTaskEventDiscrete, {1, 1, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restartCumul(row.level, row.limit);
    // Heights 6 and 5, then an absent task and a height variable whose minimum is 2.
    IntVar* h = height(Optional, 2, 9);
    // Counted before building, so the check below sees exactly the one start callback that posting
    // adds, whatever the fixture registered earlier.
    const uint32_t startCallbacks = w().startCallbacks_.size;
    Resource* r = build({{Present, 0, 10, 2, 2, 6},
                         {Optional, 0, 10, 3, 3, 5},
                         {Absent, 0, 0, 0, 0, 7},
                         {Present, 0, 10, 1, 1, 0}},
                        row.capacity, {nullptr, nullptr, nullptr, h});
    EXPECT_EQ(r->capacity_, row.capacity);
    EXPECT_EQ(r->passes_, row.passes);
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(w().propagatorQueues_[k].capacity, row.reserved[k]) << k;
    EXPECT_EQ(w().startCallbacks_.size, startCallbacks + 1);
    // Task 1 is optional and still gets a record carrying its own index.
    const CumulCallbackData* on = record(tasks_[1]->header);
    EXPECT_EQ(on->function, row.callback);
    EXPECT_EQ(on->task, 1u);
    EXPECT_EQ(on->resource, r);
    EXPECT_EQ(on->energyEnabled, (row.passes & 0x20) != 0);
    EXPECT_EQ(on->disjunctiveEnabled, (row.passes & 0x40) != 0);
    // Absent task: no callback; constant height: its interval only; a height variable gets an
    // unnumbered copy.
    EXPECT_EQ(tasks_[2]->header.firstCallback, kNoCallback);
    EXPECT_EQ(chain(tasks_[0]->header).size(), 1u);
    ASSERT_EQ(chain(h->header).size(), 1u);
    // The height's copy carries kNoCallback as its task, while task 3's own interval record holds
    // index 3.
    EXPECT_EQ(record(h->header)->task, kNoCallback);
    EXPECT_EQ(record(tasks_[3]->header)->task, 3u);
  }
}

TEST_F(CumulTest, LaterCapacitiesOnlyLowerTheCapacity) {
  restartCumul(3);
  // Two heights of 6 under capacity 20: the capacity is at least twice the tallest (12), so queue
  // 1 stays unreserved.
  Resource* r = build({{Present, 0, 10, 2, 2, 6}, {Present, 0, 10, 2, 2, 6}}, 20);
  const uint8_t passes = r->passes_;
  const uint32_t startCallbacks = w().startCallbacks_.size;
  // 20 equals the current capacity, and 25 and the int32 maximum lie above it; none of them
  // changes it.
  for (int32_t c : {20, 25, 2147483647}) {
    Cumul::postCapacity(r, c);
    EXPECT_EQ(r->capacity_, 20);
  }
  // Below twice the tallest now, but the passes chosen at posting stay.
  Cumul::postCapacity(r, 8);
  EXPECT_EQ(r->capacity_, 8);
  EXPECT_EQ(r->passes_, passes);
  // Lowering the capacity only writes capacity_: no queue is reserved, and no start callback or
  // chain record is added.
  EXPECT_EQ(w().propagatorQueues_[1].capacity, 0u);
  EXPECT_EQ(w().startCallbacks_.size, startCallbacks);
  EXPECT_EQ(chain(tasks_[0]->header).size(), 1u);
}

TEST_F(CumulTest, TaskEventsQueueEachEnabledPassOncePerStamp) {
  restartCumul(3);
  // Capacity 10 is below twice the tallest (12), so level 3 enables discrete timetable,
  // disjunctive and energy, giving 0x70.
  Resource* r = build({{Present, 0, 10, 2, 2, 6}, {Optional, 0, 10, 3, 3, 5}}, 10);
  ASSERT_EQ(r->passes_, 0x70);
  finish();
  w().pushChoice();
  // An absent task only dirties the orders.
  r->dirty_ = 0;
  tasks_[1]->assignAbsent();
  ASSERT_EQ(dispatch(), 0);
  EXPECT_EQ(r->dirty_, kDirtyAll);
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(queued(k), 0u) << k;
  // Two events under one stamp: one entry per enabled queue.
  tasks_[0]->assignStartMin(1);
  ASSERT_EQ(dispatch(), 0);
  tasks_[0]->assignStartMin(2);
  ASSERT_EQ(dispatch(), 0);
  // Task 0 changed twice after one pushChoice, yet each enabled queue holds a single entry; queue
  // 2 has no pass.
  const uint32_t expected[4] = {1, 1, 0, 1};
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(queued(k), expected[k]) << k;
  EXPECT_EQ(w().propagatorQueues_[0].buffer[w().propagatorQueues_[0].head].pass, Cumul::timetableDiscretePass);
  EXPECT_EQ(w().propagatorQueues_[1].buffer[w().propagatorQueues_[1].head].pass, Cumul::disjunctivePass);
  EXPECT_EQ(w().propagatorQueues_[3].buffer[w().propagatorQueues_[3].head].pass, Cumul::energyPass);
}

TEST_F(CumulTest, HeightLimitsAtTheFirstPropagation) {
  struct Row {
    const char* name;
    PresenceStatus task, heightStatus;
    int32_t lo, hi;
    bool ok;
    PresenceStatus taskAfter, heightAfter;
    int32_t maxAfter;
    bool oneShot;  // a one-shot record left on the height and on the interval
    // Both lengths default to 2, so only the rows that give them trailing values test a task that
    // may take no time.
    int32_t lengthMin = 2, lengthMax = 2;  // the task's
  };
  // Capacity 3.
  const Row rows[] = {
      // A task that may take no time adds nothing then: its height is free until it takes time
      // (was capped, cutting solutions of length 0).
      {"present task of length 0 to 2, present height above: decided later", Present, Present, 4, 6, true, Present,
       Present, 6, true, 0, 2},
      {"present task of length 0 to 2: the height max stays", Present, Present, 1, 6, true, Present, Present, 6, true,
       0, 2},
      {"optional task of length 0 to 2, present height above: the task stays", Optional, Present, 4, 6, true, Optional,
       Present, 6, true, 0, 2},
      {"task of length 0: nothing to limit", Present, Present, 4, 6, true, Present, Present, 6, false, 0, 0},
      {"present task, optional height above: the height goes", Present, Optional, 4, 6, true, Present, Absent,
       kIntAbsentMax, false},
      {"present task, present height above: infeasible", Present, Present, 4, 6, false, Present, Present, 6, false},
      {"present task: the height max falls to the capacity", Present, Present, 1, 6, true, Present, Present, 3,
       false},
      {"present task, optional height within: its max falls", Present, Optional, 1, 6, true, Present, Optional, 3,
       false},
      {"optional task, present height above: the task goes", Optional, Present, 4, 6, true, Absent, Present, 6,
       false},
      {"optional task, height within: decided later", Optional, Present, 1, 6, true, Optional, Present, 6, true},
      {"optional task, optional height above: decided later", Optional, Optional, 4, 6, true, Optional, Optional, 6,
       true},
      {"height max within the capacity: nothing", Optional, Optional, 1, 3, true, Optional, Optional, 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Capacity 3 with task 1 of constant height 1; task 0 takes the height variable h.
    restartCumul(1);
    IntVar* h = height(row.heightStatus, row.lo, row.hi);
    build({{row.task, 0, 10, row.lengthMin, row.lengthMax, 0}, {Present, 0, 10, 2, 2, 1}}, 3, {h, nullptr});
    IntervalVar* x = tasks_[0];
    finish();
    // Read before the start callbacks run, so the later count covers only the changes they make.
    const uint32_t changed = w().nbChangedVars_;
    EXPECT_EQ(w().runStartCallbacks(), row.ok);
    // A failing row has nothing more to check.
    if (!row.ok) continue;
    EXPECT_EQ(x->header.presence(), row.taskAfter);
    EXPECT_EQ(h->header.presence(), row.heightAfter);
    EXPECT_EQ(h->max, row.maxAfter);
    // In every row at most one of task presence, height presence and height max changes, so the
    // count grows by at most one.
    const bool changedSomething = row.taskAfter != row.task || row.heightAfter != row.heightStatus ||
                                  row.maxAfter != row.hi;
    EXPECT_EQ(w().nbChangedVars_, changed + (changedSomething ? 1 : 0));
    // A oneShot row keeps an onHeightLimit copy behind the posting record on both the height and
    // the interval; other rows keep only the posting record.
    const size_t records = row.oneShot ? 2 : 1;
    EXPECT_EQ(chain(h->header).size(), records);
    EXPECT_EQ(chain(x->header).size(), records);
    if (row.oneShot) {
      EXPECT_EQ(chain(h->header)[1]->function, Cumul::onHeightLimit);
    }
  }
}

TEST_F(CumulTest, OneShotHeightLimitDuringSearch) {
  // An optional task with an optional height [1, 6] under capacity 3.
  struct Row {
    const char* name;
    int step;  // 0 task present, 1 height absent, 2 height max 3, 3 height [4, 6] present, 4 height min 2
    PresenceStatus taskAfter, heightAfter;
    int32_t maxAfter;
    bool offH, offX;  // the copy on the height, on the interval, disabled
  };
  const Row rows[] = {
      {"the task becomes present: the height max falls", 0, Present, Optional, 3, true, true},
      {"the height becomes absent", 1, Optional, Absent, kIntAbsentMax, true, false},
      {"the height max falls to the capacity", 2, Optional, Optional, 3, true, false},
      {"a present height above the capacity: the task goes", 3, Absent, Present, 6, true, true},
      {"nothing settled: the record stays", 4, Optional, Optional, 6, false, false},
  };
  // Both tasks are optional and the height is optional over [1, 6] under capacity 3, so the
  // initial propagation settles nothing and leaves the copies on both chains.
  restartCumul(1);
  IntVar* h = height(Optional, 1, 6);
  build({{Optional, 0, 10, 2, 2, 0}, {Optional, 0, 10, 2, 2, 1}}, 3, {h, nullptr});
  IntervalVar* x = tasks_[0];
  w().finishModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  ASSERT_EQ(chain(h->header).size(), 2u);
  // The same two records are inspected in every row, since each row is undone back to this state.
  VarCallback* onH = chain(h->header)[1];
  VarCallback* onX = chain(x->header)[1];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row runs under its own choice and ends with undoTo, so every row starts from the state
    // after the initial propagation.
    const TrailMark m = w().pushChoice();
    switch (row.step) {
      case 0:
        // Saving before the presence flag is set lets undoTo restore the task to optional, and
        // queues the interval's event.
        x->saveAndEnqueue();
        x->header.setPresence(FlagPresent);
        break;
      case 1:
        h->assignAbsent();
        break;
      case 2:
        ASSERT_EQ(h->setMax(3), 1);
        break;
      case 3:
        // A present height with minimum 4 cannot fit capacity 3, so the optional task is the one
        // that goes.
        ASSERT_EQ(h->setRange(4, 6, Present), 1);
        break;
      default:
        ASSERT_EQ(h->setMin(2), 1);
    }
    ASSERT_EQ(w().propagate(), 0);
    EXPECT_EQ(x->header.presence(), row.taskAfter);
    EXPECT_EQ(h->header.presence(), row.heightAfter);
    EXPECT_EQ(h->max, row.maxAfter);
    // Each copy disables itself when its own variable's event finds the task settled.
    EXPECT_EQ(onH->function == nullptr, row.offH);
    EXPECT_EQ(onX->function == nullptr, row.offX);
    w().undoTo(m);
    // Disabling a copy is undone with the choice, so both records hold onHeightLimit again and the
    // max is back to 6.
    EXPECT_EQ(onH->function, Cumul::onHeightLimit);
    EXPECT_EQ(onX->function, Cumul::onHeightLimit);
    EXPECT_EQ(h->max, 6);
  }
  // A present task with a present height above the capacity fails during search.
  w().pushChoice();
  // No choice is undone after this check; it is the last step of the test.
  x->saveAndEnqueue();
  x->header.setPresence(FlagPresent);
  ASSERT_EQ(h->setRange(4, 6, Present), 1);
  EXPECT_EQ(w().propagate(), 1);
}

// A present task of length 0 to 2 under capacity 3 with a present height [1, 6]: the record
// waits for the length. A positive length caps the height; a length fixed at 0 settles the task
// with the height left free.
TEST_F(CumulTest, HeightLimitWaitsForAPositiveLength) {
  // lengthMax 2 sets the length to [1, 2]; lengthMax 0 fixes the length at 0.
  for (const int32_t lengthMax : {2, 0}) {
    SCOPED_TRACE(lengthMax == 2 ? "the length becomes 1 or more" : "the length becomes 0");
    restartCumul(1);
    IntVar* h = height(Present, 1, 6);
    build({{Present, 0, 10, 0, 2, 0}, {Present, 0, 10, 2, 2, 1}}, 3, {h, nullptr});
    IntervalVar* x = tasks_[0];
    w().finishModel();
    ASSERT_EQ(runInitialPropagation(), 0);
    // While the length may be 0 the initial propagation caps nothing and leaves a second record on
    // the interval.
    ASSERT_EQ(chain(x->header).size(), 2u);
    VarCallback* onX = chain(x->header)[1];
    EXPECT_EQ(h->max, 6);
    const TrailMark m = w().pushChoice();
    // Changing the length range is the interval event that wakes onX.
    ASSERT_EQ(x->setAttributeRange(AttrLength, packRange(lengthMax == 2 ? 1 : 0, lengthMax), Present, kReasonSearch),
              1);
    ASSERT_EQ(w().propagate(), 0);
    // A positive length caps the height at capacity 3; a length of 0 leaves it at 6. Either way
    // the task is settled and onX disables itself.
    EXPECT_EQ(h->max, lengthMax == 2 ? 3 : 6);
    EXPECT_EQ(onX->function, nullptr);
    w().undoTo(m);
    EXPECT_EQ(onX->function, Cumul::onHeightLimit);
    EXPECT_EQ(h->max, 6);
  }
}

}  // namespace
}  // namespace morvane::worker
