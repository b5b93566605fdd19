/*
 * Tests the precedence propagator by calling its callbacks directly and through propagation.
 * `make` builds an interval with a fixed length, and `postPrecedence` attaches records to both
 * intervals. `lastRecord` finds the record of one interval, and `fire` runs it. The tests then
 * check pushed bounds, presence changes and the failure result. Further tests cover delays beyond
 * the time span, the at form pushing back, and disabling after the other interval is absent, with
 * undo. Every flag combination is also checked against the soundness oracle.
 */
#include "propagators/interval/precedence.h"

#include <gtest/gtest.h>

#include "engine/worker_fixture.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "oracle.h"

namespace morvane::worker {
namespace {

using PrecedenceTest = WorkerFixture;

// A starting interval: presence, start range, fixed length.
struct Start {
  PresenceStatus status;
  int32_t sMin, sMax, length;
};

// The end range is the start range shifted by the fixed length: {Present, 5, 20, 5} gives start
// [5,20], end [10,25] and length exactly 5.
IntervalVar* make(Start s, uint32_t index) {
  return createIntervalVar(index, s.status, s.sMin, s.sMax, s.sMin + s.length, s.sMax + s.length,
                           s.length, s.length, nullptr);
}

// The callback of `var` that postPrecedence attached last.
PrecedenceCallbackData* lastRecord(IntervalVar* var) {
  // Assumes `var` has at least one callback. The walk follows `next` offsets in the worker's
  // callback allocator until kNoCallback, so it returns the newest record.
  uint32_t off = var->header.firstCallback;
  auto* r = thisWorker().callbackAllocator_.at<PrecedenceCallbackData>(off);
  while (r->next != kNoCallback) r = thisWorker().callbackAllocator_.at<PrecedenceCallbackData>(r->next);
  return r;
}

int32_t fire(IntervalVar* var) {
  auto* r = lastRecord(var);
  // The record is passed as its own VarCallback, together with the interval's header. The return
  // value is the callback's status: 0 on success and 1 on failure in these tables.
  return r->function(reinterpret_cast<VarCallback*>(r), &var->header);
}

TEST_F(PrecedenceTest, OneCallbackPushesAsTheTableSays) {
  struct Row {
    const char* name;
    bool xStart, xAlways, isAt, yStart, yAlways;
    int32_t delay;
    Start x, y;
    bool fireOnY;
    int32_t result;
    PresenceStatus xAfter, yAfter;
    int32_t yMinAfter, yMaxAfter;  // y's point range afterwards (unused when absent)
    bool xUnchanged;
  };
  // In the first row, x's end min is 5 + 5 = 10, and the delay of 2 gives 12. So y's start min
  // rises from 0 to 12 and its max stays 20. In the third row, y's start max is 11, below 12,
  // which empties y and makes the optional y absent.
  const Row rows[] = {
      {"endBeforeStart raises y's start", 0, 0, 0, 1, 0, 2, {Present, 5, 20, 5}, {Optional, 0, 20, 5},
       false, 0, Present, Optional, 12, 20, true},
      {"the successor's callback does the same", 0, 0, 0, 1, 0, 2, {Present, 5, 20, 5},
       {Optional, 0, 20, 5}, true, 0, Present, Optional, 12, 20, true},
      {"an emptied optional y becomes absent, x unchanged", 0, 0, 0, 1, 0, 2, {Present, 5, 20, 5},
       {Optional, 0, 11, 5}, false, 0, Present, Absent, 0, 0, true},
      {"with yAlways the empty y pushes back and fails the present x", 0, 0, 0, 1, 1, 2,
       {Present, 5, 20, 5}, {Optional, 0, 11, 5}, false, 1, Present, Absent, 0, 0, false},
      {"with both always flags an optional x becomes absent too", 0, 1, 0, 1, 1, 2,
       {Optional, 5, 20, 5}, {Optional, 0, 11, 5}, false, 0, Absent, Absent, 0, 0, false},
      {"y.min equal to x.min + delay changes nothing", 0, 0, 0, 1, 0, 2, {Present, 5, 20, 5},
       {Optional, 12, 20, 5}, false, 0, Present, Optional, 12, 20, true},
      {"both optional without flags: no push", 0, 0, 0, 1, 0, 2, {Optional, 5, 20, 5},
       {Optional, 0, 11, 5}, false, 0, Optional, Optional, 0, 11, true},
      {"at form narrows t to s's range + 5", 1, 0, 1, 1, 0, 5, {Present, 0, 10, 3},
       {Present, 0, 30, 2}, false, 0, Present, Present, 5, 15, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IntervalVar* x = make(r.x, 0);
    IntervalVar* y = make(r.y, 1);
    postPrecedence(x, r.xStart, r.xAlways, r.isAt, y, r.yStart, r.yAlways, r.delay);
    // Copied before firing so the xUnchanged rows can compare presence and all four bounds
    // afterwards.
    const IntervalVar xBefore = *x;
    // The trail mark lets undoTo restore both domains before the fixture is rebuilt for the next
    // row.
    TrailMark m = w().pushChoice();
    EXPECT_EQ(fire(r.fireOnY ? y : x), r.result);
    EXPECT_EQ(x->header.presence(), r.xAfter);
    EXPECT_EQ(y->header.presence(), r.yAfter);
    if (r.yAfter != Absent) {
      EXPECT_EQ(r.yStart ? y->startMin : y->endMin, r.yMinAfter);
      EXPECT_EQ(r.yStart ? y->startMax : y->endMax, r.yMaxAfter);
    }
    if (r.xUnchanged) {
      EXPECT_EQ(x->header.presence(), xBefore.header.presence());
      EXPECT_TRUE(x->startMin == xBefore.startMin && x->startMax == xBefore.startMax &&
                  x->endMin == xBefore.endMin && x->endMax == xBefore.endMax);
    }
    // Precedences pass no update reason: nothing is marked Changed.
    EXPECT_EQ(w().nbChangedVars_, 0u);
    EXPECT_FALSE(x->header.has(FlagChanged) || y->header.has(FlagChanged));
    w().undoTo(m);
    // Each row needs a fresh worker because the records of earlier rows stay attached. Rebuilding
    // the fixture here also starts the next row with nbChangedVars_ at zero.
    TearDown();
    SetUp();
  }
}

// A delay beyond the span of all times (±1431655764) decides the precedence; it used to reach the
// callbacks as given, where time + delay wrapped around in 32 bits: an always-true precedence failed
// and a never-true one let both intervals stay.
TEST_F(PrecedenceTest, DelayBeyondTheTimeSpanIsDecidedWithoutOverflow) {
  constexpr int32_t lo = kTimeMin;
  struct Row {
    const char* name;
    bool xStart, isAt, yStart;
    int32_t delay;
    Start x, y;
    int32_t result;
    PresenceStatus xAfter, yAfter;
  };
  // Rows that expect failure (result 1) skip the presence checks, because domains after a failure
  // are not compared.
  const Row rows[] = {
      {"always true: both present at the bottom stay", 0, 0, 1, -2000000000, {Present, lo, lo, 3},
       {Present, lo, lo + 10, 3}, 0, Present, Present},
      {"never true: y made absent", 0, 0, 1, 2000000000, {Present, 600000000, 600000000, 5},
       {Optional, lo, 715827870, 3}, 0, Present, Absent},
      {"never true: fails with both present", 0, 0, 1, 2147483647, {Present, 600000000, 600000000, 5},
       {Present, lo, 715827870, 3}, 1, Present, Present},
      {"at form, positive: y made absent", 1, 1, 1, 2000000000, {Present, 600000000, 600000000, 5},
       {Optional, lo, 715827870, 3}, 0, Present, Absent},
      {"at form, negative: x made absent", 1, 1, 1, -2000000000, {Optional, lo, 715827870, 3},
       {Present, -600000000, -600000000, 5}, 0, Absent, Present},
      {"at form, smallest delay: x made absent", 1, 1, 1, INT32_MIN, {Optional, lo, 715827870, 3},
       {Present, lo, lo, 5}, 0, Absent, Present},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IntervalVar* x = make(r.x, 0);
    IntervalVar* y = make(r.y, 1);
    postPrecedence(x, r.xStart, false, r.isAt, y, r.yStart, false, r.delay);
    // Unlike the table above, these rows go through the initial propagation. The test therefore
    // checks what the propagator does with the delay as it is posted, not as passed to a
    // hand-fired callback.
    finishWorkerModel();
    EXPECT_EQ(runInitialPropagation(), r.result);
    if (r.result == 0) {
      EXPECT_EQ(x->header.presence(), r.xAfter);
      EXPECT_EQ(y->header.presence(), r.yAfter);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(PrecedenceTest, AtFormPushesBackFromTheOtherSide) {
  // start(s) + 5 == start(t): the callback on t narrows s's start to t's range - 5.
  IntervalVar* s = make({Present, 0, 10, 3}, 0);
  IntervalVar* t = make({Optional, 0, 30, 2}, 1);
  postPrecedence(s, true, false, true, t, true, true, 5);
  w().pushChoice();
  // Worked numbers: t's start [8,9] minus 5 gives s's start [3,4]. With s's length of 3, its end
  // max falls to 7.
  t->assignStartRange(8, 9);
  EXPECT_EQ(fire(t), 0);
  EXPECT_EQ(s->startMin, 3);
  EXPECT_EQ(s->startMax, 4);
  EXPECT_EQ(s->endMax, 7);
}

TEST_F(PrecedenceTest, AbsentOtherDisablesUntilUndoAbsentOwnStaysEnabled) {
  IntervalVar* x = make({Optional, 0, 10, 5}, 0);
  IntervalVar* y = make({Optional, 0, 20, 5}, 1);
  postPrecedence(x, false, false, false, y, true, false, 2);
  auto* onX = lastRecord(x);
  auto* onY = lastRecord(y);
  const CallbackFn fn = onX->function;
  // Both the removal of y and the disabling that follows are recorded after this mark, so undoTo
  // must bring back x's callback.
  TrailMark m = w().pushChoice();
  y->assignAbsent();
  // y's own callback is index 2 of the successor table, because yStart sets bit 2. y's own absence
  // leaves it enabled.
  EXPECT_EQ(fire(y), 0);  // own absent: nothing, still enabled
  EXPECT_EQ(onY->function, precedenceSuccCallbacks[2]);
  // x's callback sees y absent, so it disables itself by clearing its function and pushes nothing.
  // The start min stays 0.
  EXPECT_EQ(fn(reinterpret_cast<VarCallback*>(onX), &x->header), 0);
  EXPECT_EQ(onX->function, nullptr);
  EXPECT_EQ(x->startMin, 0);
  w().undoTo(m);
  EXPECT_EQ(onX->function, fn);
}

// Every entry of the three tables through the soundness oracle: each flag combination in the
// before form (both callbacks, then each alone) and in the at form, at the origin and at both ends
// of the time range. The always flags assert presence implications, which the oracle assumes.
TEST(PrecedenceOracleTest, AllFortyEightEntries) {
  using namespace interval_oracle;
  enum Attach { Both, PredOnly, SuccOnly, At };
  for (unsigned k = 0; k < 16; ++k) {
    // The bits of k select the entry in each table: 8 sets xStart, 4 xAlways, 2 yStart and 1
    // yAlways. This is the same index used for precedencePredCallbacks and precedenceSuccCallbacks
    // below.
    const bool xStart = k & 8, xAlways = k & 4, yStart = k & 2, yAlways = k & 1;
    for (Attach how : {Both, PredOnly, SuccOnly, At}) {
      // At the top, the random part's times and lengths (30 + 3) end at the limit.
      for (int32_t origin : {0, kTimeMin, kTimeMax - 33}) {
        // At the extreme origins, only the Both and At attachments are checked. Single-sided
        // callbacks run at the origin alone.
        if (origin != 0 && how != Both && how != At) continue;
        // Delays range over {-1,0,1} in the at form and {0,1,2} in the before forms. For example,
        // k = 5 gives 5 % 3 - 1 = 1, plus 1 = 2 before.
        const int32_t delay = int32_t(k % 3) - 1 + (how == At ? 0 : 1);
        Case c;
        c.name = "k" + std::to_string(k) + " attach " + std::to_string(how) + " origin " +
                 std::to_string(origin);
        c.origin = origin;
        c.lengthMax = 3;
        c.budget = 1500;
        c.fixedBudget = 1500;
        c.randomInstances = 60;
        c.randomIntervals = 2;
        c.post = [=](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
          Worker& w = thisWorker();
          if (how == Both || how == At) {
            postPrecedence(v[0], xStart, xAlways, how == At, v[1], yStart, yAlways, delay);
          } else if (how == PredOnly) {
            // Built by hand so that only one side's record exists. Each record names the other
            // interval by reference, and its delay is the same as in the posted form.
            PrecedenceCallbackData r{precedencePredCallbacks[k], kNoCallback, w.refOf(v[1]), delay};
            v[0]->addCallback(&r, sizeof r);
          } else {
            PrecedenceCallbackData r{precedenceSuccCallbacks[k], kNoCallback, w.refOf(v[0]), delay};
            v[1]->addCallback(&r, sizeof r);
          }
        };
        auto point = [](const IntervalValue& a, bool start) { return start ? a.start : a.end(); };
        c.holds = [=](const Assignment& a) {
          const IntervalValue &x = a.intervals[0], &y = a.intervals[1];
          if (!x.present || !y.present) return true;
          // The sum is taken in 64 bits so that point + delay cannot wrap near kTimeMin or
          // kTimeMax.
          int64_t p = int64_t(point(x, xStart)) + delay, q = point(y, yStart);
          return how == At ? p == q : p <= q;
        };
        c.assumed = [=](const Assignment& a) {
          const bool xp = a.intervals[0].present, yp = a.intervals[1].present;
          // yAlways means a present x implies a present y, and xAlways means a present y implies a
          // present x. The oracle only requires soundness on assignments where these hold.
          return (!yAlways || !xp || yp) && (!xAlways || !yp || xp);
        };
        checkOracle(c);
      }
    }
  }
}

}  // namespace
}  // namespace morvane::worker
