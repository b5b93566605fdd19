/*
 * Tests for the worker's propagation loop. Callbacks chained on a variable are dispatched from the
 * variable event queue. Propagators wait in four rings, and a propagator is queued at most once
 * per ring for each stamp. The stop flag, the callback pages and the bound and interval update
 * lists are covered too. Callbacks and passes append to the shared `events` log, and each test
 * compares that log with the order it expects; the fixture clears the log before every test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bound_update_list.h"
#include "engine/callbacks.h"
#include "engine/int_var.h"
#include "engine/interval_update_list.h"
#include "engine/interval_var.h"
#include "search/search_worker.h"
#include "worker_fixture.h"

namespace morvane::worker {
namespace {

// Global so that plain function callbacks can reach it. It keeps its contents across tests, so
// SetUp must clear it.
std::vector<std::string> events;

// A callback logging "<tag>:<index>" and, while the variable's min is below `target`, raising it.
struct LogRecord {
  // The leading function and next fields match those of a VarCallback, so the record stored by
  // addCallback can be read back through reinterpret_cast in logAndRaise.
  CallbackFn function;
  uint32_t next;
  char tag;
  int32_t target;
};
// Logs first, then raises min by one when it is below target, which changes the variable again and
// queues it for another dispatch. With target 2 and min 0, the first dispatch raises min to 1 and
// the second raises it to 2; the third only logs.
int32_t logAndRaise(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<LogRecord*>(record);
  events.push_back(std::string(1, r->tag) + ":" + std::to_string(var->index));
  auto* v = reinterpret_cast<IntVar*>(var);
  // A nonzero setMin result gives 0 so propagation goes on. A zero result gives 1, the same code
  // that `failing` returns and that propagate then reports.
  if (v->min < r->target) return v->setMin(v->min + 1) ? 0 : 1;
  return 0;
}
// Every dispatch fails, so a propagate that reaches this callback returns 1.
int32_t failing(VarCallback*, VarHeader*) { return 1; }

// A propagator whose pass logs its tag and returns an empty update list.
struct LoggingPropagator {
  // The header comes first, so the Propagator* a pass receives can be cast back to read the tag.
  Propagator header;
  char tag;
};
// The pass changes no bound: it pairs BoundUpdateList::apply with an empty list taken with 20.
PassResult loggingPass(Propagator* p) {
  events.push_back(std::string("pass ") + reinterpret_cast<LoggingPropagator*>(p)->tag);
  return {BoundUpdateList::apply, BoundUpdateList::take(20)};
}
// A callback that queues the propagator of its payload in queue (tag - 'a') % 4.
struct TriggerRecord {
  CallbackFn function;
  uint32_t next;
  LoggingPropagator* propagator;
};
// The ring index comes from the tag: 'a' and 'e' give 0, 'b' gives 1 and 'c' gives 2.
int32_t trigger(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<TriggerRecord*>(record);
  enqueuePropagator(&r->propagator->header, loggingPass, unsigned(r->propagator->tag - 'a') % 4);
  return 0;
}

class PropagationTest : public WorkerFixture {
protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    // `events` is global, so a log left by an earlier test would break the order checks here.
    events.clear();
  }
  // Ids come from nextIntId_, so the index in a log entry is the creation order: the first
  // variable logs as 0 and the second as 1.
  IntVar* var(int32_t lo, int32_t hi, bool present = true) {
    return w().createIntVar(w().nextIntId_++, present, lo, hi, nullptr);
  }
  void attachLog(IntVar* v, char tag, int32_t target) {
    // The full record size is passed so that tag and target are kept along with the header, since
    // logAndRaise reads them after this call has returned.
    LogRecord r{logAndRaise, kNoCallback, tag, target};
    v->addCallback(&r, sizeof r);
  }
};

// Trace: x(0) runs a, then b raises it to 1 and requeues it behind y(1). y runs c, then x runs a
// and b raises it to 2. The last x dispatch runs a and b with no change.
TEST_F(PropagationTest, ChainsRunInAttachOrderAndRequeuedVariablesRunAgain) {
  IntVar* x = var(0, 10);
  IntVar* y = var(0, 10);
  attachLog(x, 'a', 0);
  attachLog(x, 'b', 2);  // raises x twice: x is dispatched three times
  attachLog(y, 'c', 0);
  w().finishModel();
  EXPECT_EQ(w().propagate(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"a:0", "b:0", "c:1", "a:0", "b:0", "a:0", "b:0"}));
  EXPECT_EQ(x->min, 2);
  // A drained run leaves the queue empty and clears the variable's queued flag, so its next change
  // can queue it again.
  EXPECT_TRUE(w().varEventQueue_.empty());
  EXPECT_FALSE(x->header.has(FlagInEventQueue));
}

TEST_F(PropagationTest, VariableChangedTwiceBeforeItsTurnIsDispatchedOnce) {
  IntVar* x = var(0, 10);
  attachLog(x, 'a', 0);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  events.clear();
  w().pushChoice();
  // Both changes land before propagate. The queued flag set by the first keeps the second from
  // adding x a second time, so "a:0" appears once.
  ASSERT_EQ(x->setMin(1), 1);
  ASSERT_EQ(x->setMax(9), 1);
  EXPECT_EQ(w().propagate(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"a:0"}));
}

TEST_F(PropagationTest, DisabledCallbackIsSkippedUntilUndone) {
  IntVar* x = var(0, 10);
  attachLog(x, 'a', 0);
  VarCallback bad{failing, kNoCallback};
  // The callback's offset is kept instead of its pointer, because finishModel can move the record.
  uint32_t offset = w().callbackAllocator_.offsetOf(x->addCallback(&bad, sizeof bad));
  registerCallbackReference(&offset);  // the model's compaction moves the record
  w().finishModel();
  VarCallback* stored = w().callbackAllocator_.at<VarCallback>(offset);
  // The chain is a, then failing, so the first propagate reports 1.
  EXPECT_EQ(w().propagate(), 1);
  TrailMark m = w().pushChoice();
  // A null function disables the record. The change is made under a choice, and undoTo below
  // restores the function.
  setCallbackFunction(stored, nullptr);
  ASSERT_EQ(x->setMin(1), 1);
  EXPECT_EQ(w().propagate(), 0);
  w().undoTo(m);
  w().pushChoice();
  ASSERT_EQ(x->setMin(1), 1);
  // After the undo the failing callback runs again, and the queue is still emptied after the
  // failure.
  EXPECT_EQ(w().propagate(), 1);
  EXPECT_TRUE(w().varEventQueue_.empty());
}

TEST_F(PropagationTest, QueueZeroIsServedFirstAndEventsDrainBeforeEveryPass) {
  // Queue 0 gets a and e and queue 1 gets b. Registering queue 0 twice gives it capacity 3, as
  // checked below.
  LoggingPropagator pa{{0}, 'a'}, pb{{0}, 'b'}, pe{{0}, 'e'};  // queues 0, 1, 0
  for (unsigned k : {0u, 1u, 0u}) w().propagatorQueues_[k].registerPropagator();
  IntVar* x = var(0, 10);
  IntVar* y = var(0, 10);
  TriggerRecord tb{trigger, kNoCallback, &pb};
  TriggerRecord ta{trigger, kNoCallback, &pa};
  TriggerRecord te{trigger, kNoCallback, &pe};
  // x's callbacks queue b, then a, then b again; the second b finds it already queued and adds
  // nothing.
  x->addCallback(&tb, sizeof tb);
  x->addCallback(&ta, sizeof ta);
  x->addCallback(&tb, sizeof tb);  // already queued in 1 under this stamp
  attachLog(y, 'y', 0);
  y->addCallback(&te, sizeof te);
  w().finishModel();
  EXPECT_EQ(w().propagatorQueues_[0].capacity, 3u);
  EXPECT_EQ(w().propagate(), 0);
  // Every variable event drains before any pass; only y logs, because x's callbacks only queue
  // propagators. Queue 0 then runs a before e in arrival order, and queue 1's b runs last.
  EXPECT_EQ(events, (std::vector<std::string>{"y:1", "pass a", "pass e", "pass b"}));
  for (const PropagatorQueue& q : w().propagatorQueues_) EXPECT_TRUE(q.empty());
}

TEST_F(PropagationTest, PropagatorQueuedOncePerQueuePerStamp) {
  for (unsigned k = 0; k < 4; ++k) w().propagatorQueues_[k].registerPropagator();
  w().finishModel();
  LoggingPropagator p{{0}, 'a'};
  // The same propagator can wait in several rings at once, but only once in each: ring 1 and ring
  // 0 each end with tail 1.
  enqueuePropagator(&p.header, loggingPass, 1);
  enqueuePropagator(&p.header, loggingPass, 1);
  enqueuePropagator(&p.header, loggingPass, 0);
  EXPECT_EQ(w().propagatorQueues_[1].tail, 1u);
  EXPECT_EQ(w().propagatorQueues_[0].tail, 1u);
  EXPECT_EQ(w().propagate(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"pass a", "pass a"}));
  w().pushChoice();  // a new stamp: the queued bits are stale
  enqueuePropagator(&p.header, loggingPass, 1);
  enqueuePropagator(&p.header, loggingPass, 1);
  const PropagatorQueue& q = w().propagatorQueues_[1];
  // This is the ring's fill count with wrap-around. The two enqueues after the new stamp leave a
  // single entry.
  EXPECT_EQ((q.tail + q.capacity - q.head) % q.capacity, 1u);
}

TEST_F(PropagationTest, StopFlagReturnsTwoWithEveryRingEmptied) {
  LoggingPropagator p{{0}, 'c'};
  w().propagatorQueues_[2].registerPropagator();
  IntVar* x = var(0, 10);
  IntVar* y = var(0, 10);
  attachLog(x, 'x', 0);
  attachLog(y, 'y', 0);
  w().finishModel();
  // Before propagate, both variables are still queued from finishModel, and the propagator waits
  // in ring 2.
  enqueuePropagator(&p.header, loggingPass, 2);
  w().stopFlag_.store(1);
  // With the flag already set nothing is dispatched, yet every ring and the event queue are
  // emptied and the queued flags are cleared.
  EXPECT_EQ(w().propagate(), 2);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(w().varEventQueue_.empty());
  for (const PropagatorQueue& q : w().propagatorQueues_) EXPECT_TRUE(q.empty());
  EXPECT_FALSE(x->header.has(FlagInEventQueue));
  EXPECT_FALSE(y->header.has(FlagInEventQueue));
  // After a pass too.
  w().stopFlag_.store(0);
  // With the flag down, this run dispatches x and y. Their log entries are cleared at the
  // events.clear() below.
  ASSERT_EQ(w().propagate(), 0);
  enqueuePropagator(&p.header, loggingPass, 2);
  w().stopFlag_.store(1);
  events.clear();
  EXPECT_EQ(w().propagate(), 2);
  // The pass c runs before the stop is reported, so exactly one pass is logged before propagate
  // returns 2.
  EXPECT_EQ(events, (std::vector<std::string>{"pass c"}));
}

// Lost every event: a stamp that moved while variables were queued cleared their "queued" marks,
// so a change queued them again, the ring of one slot per variable wrapped round and looked empty.
TEST_F(PropagationTest, StampMovingWhileVariablesAreQueuedLosesNoEvent) {
  // Each field switches one step of the sequence on or off, giving the four orders in which the
  // stamp can move while x is queued.
  struct Order {
    const char* name;
    bool choiceBeforeFinish;
    bool choiceAfterFinish;
    bool undoAfterChange;
    bool propagateBeforeUndo;
  };
  const Order orders[] = {
      {"choice before finishModel", true, false, false, false},
      {"choice after finishModel", false, true, false, false},
      {"undo of a change made with the first events pending", false, true, true, false},
      {"undo after running the events of such a change", false, true, true, true},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    // A fresh worker for each order, so events, stamps and queues from the previous order do not
    // carry over.
    TearDown();
    SetUp();
    IntVar* x = var(0, 10);
    attachLog(x, 'a', 0);
    if (o.choiceBeforeFinish) w().pushChoice();
    w().finishModel();
    // Without a choice the current trail mark still gives undoTo a target.
    TrailMark m = o.choiceAfterFinish ? w().pushChoice() : w().trail_.mark();
    ASSERT_EQ(x->setMin(1), 1);
    if (o.propagateBeforeUndo) {
      EXPECT_EQ(w().propagate(), 0);
    }
    if (o.undoAfterChange) {
      w().undoTo(m);
      ASSERT_EQ(x->setMin(2), 1);
    }
    EXPECT_EQ(w().propagate(), 0);
    const std::vector<std::string> once{"a:0"};
    const std::vector<std::string> twice{"a:0", "a:0"};
    // When propagate ran before the undo, the change to 1 was already dispatched once, and the
    // change to 2 adds a second dispatch.
    EXPECT_EQ(events, o.propagateBeforeUndo ? twice : once);
    EXPECT_FALSE(x->header.has(FlagInEventQueue));
  }
}

// The same for propagators: queued, a new choice, queued again: the pass must run once.
TEST_F(PropagationTest, StampMovingWhileAPropagatorIsQueuedLosesNoPass) {
  // One registration in ring 1 is enough here, since the pass must occupy a single slot.
  w().propagatorQueues_[1].registerPropagator();
  w().finishModel();
  LoggingPropagator p{{0}, 'b'};
  enqueuePropagator(&p.header, loggingPass, 1);
  w().pushChoice();
  enqueuePropagator(&p.header, loggingPass, 1);
  EXPECT_EQ(w().propagate(), 0);
  // Queued under two stamps, the pass still appears once.
  EXPECT_EQ(events, (std::vector<std::string>{"pass b"}));
}

// A record of DefaultCallbackBlockSize - 16 bytes fills a page; pages are at least 96 bytes (the
// largest record and the header) and at most 1 MiB, whatever is requested.
TEST(CallbackPageTest, PageSizeIsClampedAndRecordsNeverCrossAPage) {
  EXPECT_EQ(callbackPageSize(0), 96u);
  EXPECT_EQ(callbackPageSize(17), 96u);
  EXPECT_EQ(callbackPageSize(128), 128u);
  EXPECT_EQ(callbackPageSize(130), 136u);
  // Small requests are raised to 96 and large ones are capped. 130 becomes 136, the next multiple
  // of 8, while 128 stays as it is.
  EXPECT_EQ(callbackPageSize(0xFFFFFFFF), 1u << 20);
  for (uint32_t requested : {0u, 16u, 100u, 128u}) {
    WorkerParameters params;
    params.defaultCallbackBlockSize = requested;
    // Each requested size gets its own worker, which destroyWorker tears down at the end of the
    // iteration.
    createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
    Worker& w = thisWorker();
    uint32_t pageSize = w.callbackPageSize_;
    IntVar* x = w.createIntVar(0, true, 0, 1, nullptr);
    char big[kMaxCallbackRecordSize] = {};
    uint32_t slot0 = w.intCallbackPages_[0];
    for (int i = 0; i < 5; ++i) {
      VarCallback* stored = x->addCallback(big, kMaxCallbackRecordSize);
      // The low two bits of a page word are flag bits, so they are masked off to get the page
      // offset.
      uint32_t page = w.intCallbackPages_[0] & ~3u;
      uint32_t offset = w.callbackAllocator_.offsetOf(stored);
      // The first 16 bytes of a page hold its header, and a record must end inside its page.
      EXPECT_GE(offset, page + 16);
      EXPECT_LE(offset + kMaxCallbackRecordSize, page + pageSize) << requested;
    }
    // Five largest records need more than the first page.
    EXPECT_NE(w.intCallbackPages_[0], slot0);
    if (pageSize == 96) {
      char exact[80] = {};
      // On a 96-byte page the current page already holds one 80-byte record. An 80-byte record
      // then opens a new page and fills the 80 bytes after the header, so used reaches size.
      x->addCallback(exact, 80);
      auto* page = w.callbackAllocator_.at<CallbackBlock>(w.intCallbackPages_[0] & ~3u);
      EXPECT_EQ(page->used, page->size);
    }
    destroyWorker();
  }
}

TEST_F(PropagationTest, UndoUnlinksCallbacksAndKeepsPagesForReuse) {
  IntVar* x = var(0, 10);
  w().finishModel();
  w().intCallbackPages_[0] |= 2;  // a mark bit of another component
  TrailMark m = w().pushChoice();
  // The allocator top before the choice; the callbacks added under the choice grow it.
  uint64_t committed = w().callbackAllocator_.top;
  for (int i = 0; i < 20; ++i) attachLog(x, 'a', 0);
  uint64_t grown = w().callbackAllocator_.top;
  EXPECT_GT(grown, committed);
  EXPECT_EQ(w().intCallbackPages_[0] & 3u, 2u);
  // The undo unlinks every callback added since m but keeps their pages.
  w().undoTo(m);
  EXPECT_EQ(x->header.firstCallback, kNoCallback);
  for (int i = 0; i < 20; ++i) attachLog(x, 'a', 0);
  // Re-adding the same 20 records reuses the pages kept by the undo, so the allocator top does not
  // move.
  EXPECT_EQ(w().callbackAllocator_.top, grown);
  int n = 0;
  for (uint32_t c = x->header.firstCallback; c != kNoCallback;
       c = w().callbackAllocator_.at<VarCallback>(c)->next) {
    ++n;
  }
  EXPECT_EQ(n, 20);
}

class UpdateListTest : public PropagationTest {
protected:
  IntervalVar* interval(PresenceStatus p) {
    // The checks below bear this out: start in [0, 10], end in [5, 20] and length fixed at 5.
    return w().createIntervalVar(w().nextIntervalId_++, p, 0, 10, 5, 20, 5, 5, nullptr);
  }
};

TEST_F(UpdateListTest, BoundUpdatesApplyInOrderWithThePresenceRules) {
  IntervalVar* a = interval(Optional);
  IntervalVar* b = interval(Present);
  IntVar* x = var(0, 10, false);
  w().finishModel();
  w().pushChoice();
  BoundUpdateList* list = BoundUpdateList::take(7);
  // Items apply in order. Raising startMin to 50 empties optional a, which makes it absent, so the
  // later endMax item on a is skipped.
  BoundUpdateList::push(list, OpStartMin, w().refOf(a), 3);
  BoundUpdateList::push(list, OpStartMin, w().refOf(a), 50);  // crosses startMax: absent
  BoundUpdateList::push(list, OpEndMax, w().refOf(a), 10);    // skipped: absent
  BoundUpdateList::push(list, OpEndMax, w().refOf(b), 12);
  BoundUpdateList::push(list, OpLengthMin, w().refOf(b), 4);  // already tighter
  BoundUpdateList::push(list, OpIntMin, w().refOf(x), 4);
  BoundUpdateList::push(list, OpIntPresent, w().refOf(x), 0);
  // The worker holds no list until apply, which keeps the list it was given.
  EXPECT_EQ(w().boundUpdateList_, nullptr);
  EXPECT_TRUE(BoundUpdateList::apply(list));
  EXPECT_EQ(w().boundUpdateList_, list);
  EXPECT_TRUE(a->isAbsent());
  EXPECT_EQ(b->endMax, 12);
  // With length fixed at 5, endMax 12 pulls startMax from 10 down to 12 - 5 = 7.
  EXPECT_EQ(b->startMax, 7);
  EXPECT_EQ(x->min, 4);
  EXPECT_TRUE(x->isPresent());
  // The three changed variables are a (now absent), b and x.
  EXPECT_EQ(w().nbChangedVars_, 3u);

  list = BoundUpdateList::take(7);
  BoundUpdateList::push(list, OpIntMax, w().refOf(x), 8);
  // Applying stops at the first failure: max 8 is already set, and the later max 6 is never
  // applied.
  BoundUpdateList::push(list, OpIntervalPresent, w().refOf(a), 0);  // absent: fails here
  BoundUpdateList::push(list, OpIntMax, w().refOf(x), 6);
  EXPECT_FALSE(BoundUpdateList::apply(list));
  EXPECT_EQ(x->max, 8);

  list = BoundUpdateList::take(7);
  BoundUpdateList::push(list, OpIntMax, w().refOf(x), 5);
  // ok = 0 makes apply fail before any item, so max stays 8 rather than 5.
  list->ok = 0;
  EXPECT_FALSE(BoundUpdateList::apply(list));
  EXPECT_EQ(x->max, 8);

  list = BoundUpdateList::take(7);
  // b is present, so startMax -1 below startMin 0 fails rather than making b absent. The list is
  // kept even when apply fails.
  BoundUpdateList::push(list, OpStartMax, w().refOf(b), -1);  // present crossed: fails
  EXPECT_FALSE(BoundUpdateList::apply(list));
  EXPECT_EQ(w().boundUpdateList_, list);
}

// Was not counting a variable that a crossed bound made absent.
TEST_F(UpdateListTest, BoundThatEmptiesAnOptionalVariableCountsTheChange) {
  IntervalVar* a = interval(Optional);
  IntVar* x = var(0, 10, false);
  w().finishModel();
  w().pushChoice();
  struct Case {
    uint32_t op;
    VarRef var;
    int32_t value;
    const void* changed;
  } cases[] = {{OpEndMin, w().refOf(a), 21, a}, {OpIntMax, w().refOf(x), -1, x}};
  for (const Case& c : cases) {
    const uint32_t before = w().nbChangedVars_;
    BoundUpdateList* list = BoundUpdateList::take(7);
    BoundUpdateList::push(list, c.op, c.var, c.value);
    EXPECT_TRUE(BoundUpdateList::apply(list)) << c.op;
    EXPECT_TRUE(static_cast<const VarHeader*>(c.changed)->isAbsent()) << c.op;
    EXPECT_EQ(w().nbChangedVars_, before + 1) << c.op;
  }
}

TEST_F(UpdateListTest, FullListIsReplacedByALargerCopy) {
  IntVar* x = var(0, 1000);
  w().finishModel();
  BoundUpdateList* list = BoundUpdateList::take(7);
  // push can replace the list with a larger copy, so it must be given the variable it updates. 300
  // items in a list taken with 7 end at capacity 512.
  for (int i = 1; i <= 300; ++i) BoundUpdateList::push(list, OpIntMin, w().refOf(x), i);
  EXPECT_EQ(list->capacity, 512u);
  EXPECT_EQ(list->size, 300u);
  EXPECT_TRUE(BoundUpdateList::apply(list));
  EXPECT_EQ(x->min, 300);
  EXPECT_EQ(w().boundUpdateList_->capacity, 512u);
}

TEST_F(UpdateListTest, IntervalItemsWriteTheirValueEvenWhenNoBoundMoves) {
  IntervalVar* a = interval(Present);
  struct TaskRecord {
    CallbackFn function;
    uint32_t next;
    uint32_t words[3];
  } record{nullptr, kNoCallback, {0, 0, 0}};
  uint32_t cb = w().callbackAllocator_.offsetOf(a->addCallback(&record, sizeof record));
  registerCallbackReference(&cb);  // the model's compaction moves the record
  w().finishModel();
  auto* stored = w().callbackAllocator_.at<VarCallback>(cb);
  TrailMark m = w().pushChoice();
  IntervalUpdateList* list = IntervalUpdateList::take(8);
  // The low bit marks a start item. -5 does not move startMin 0, but 77 is still written into the
  // record's payload.
  IntervalUpdateList::push(list, w().refOf(a) | 1, -5, cb, 77);  // start item, no move
  IntervalUpdateList::push(list, w().refOf(a), 15, cb, 88);      // end item
  EXPECT_TRUE(IntervalUpdateList::apply(list));
  EXPECT_EQ(a->startMin, 0);
  EXPECT_EQ(a->endMax, 15);
  EXPECT_EQ(stored->payload()[1], 77u);
  // The start item wrote payload word 1 and the end item word 2.
  EXPECT_EQ(stored->payload()[2], 88u);
  w().undoTo(m);
  // These writes are undone along with the bound, so undoTo restores both the word and endMax.
  EXPECT_EQ(stored->payload()[1], 0u);
  EXPECT_EQ(a->endMax, 20);
  list = IntervalUpdateList::take(8);
  // A start of 11 is past startMax 10 on a present variable, so apply fails.
  IntervalUpdateList::push(list, w().refOf(a) | 1, 11, cb, -1);
  EXPECT_FALSE(IntervalUpdateList::apply(list));
}

}  // namespace
}  // namespace morvane::worker
