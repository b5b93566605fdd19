/*
 * Tests the worker engine's integer variables through the WorkerFixture. It covers narrowing with
 * setRange, setMin and setMax under the presence rules, and what a change writes to the trail, the
 * event queue and the changed-variable count. It also covers undoing back to a choice mark, the
 * symbolic printing of bounds, and the limits that keep a variable or literal times a factor in
 * range. Every variable comes from the watched helper, which attaches a callback and then starts a
 * new stamp, so each test's first change is the first of its stamp.
 */
#include "engine/int_var.h"

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <string>

#include "engine/infeasibility_exception.h"
#include "worker_fixture.h"

namespace morvane::worker {
namespace {

int32_t intVarNoop(VarCallback*, VarHeader*) { return 0; }

class IntVarTest : public WorkerFixture {
protected:
  // A variable with a callback, so that changes queue it.
  IntVar* watched(bool present, int32_t lo, int32_t hi, const char* name = nullptr) {
    // Each call takes the next id from nextIntId_, so no two variables in a test share an id.
    IntVar* v = w().createIntVar(w().nextIntId_++, present, lo, hi, name);
    VarCallback record{intVarNoop, kNoCallback};
    v->addCallback(&record, 16);
    w().stamp_ += 1;  // attaching callbacks was the model's work: start a fresh stamp
    return v;
  }
  std::string print(const IntVar* v) {
    std::ostringstream out;
    IntVar::print(out, v);
    return out.str();
  }
};

TEST_F(IntVarTest, SetRangeFollowsThePresenceRules) {
  struct Case {
    const char* what;
    uint8_t presence;
    int32_t lo, hi;
    // 0 only narrows, 1 also requires the variable to be present, and 2 makes it absent, as the
    // case names show.
    unsigned requirement;
    int result;
    uint8_t presenceAfter;
    int32_t minAfter, maxAfter;
  };
  // Every case starts from 0..10. Rows whose result is 0 list 0..10 afterwards, but those values
  // are never read, because the bounds are checked only on success. An optional variable that
  // empties gets the bounds 1073741823 and -1073741823, not the requested range.
  const Case cases[] = {
      {"narrow optional", 0, 3, 7, 0, 1, 0, 3, 7},
      {"empty optional becomes absent", 0, 5, 3, 0, 1, FlagAbsent, 1073741823, -1073741823},
      {"empty present fails", FlagPresent, 5, 3, 0, 0, FlagPresent, 0, 10},
      {"disjoint optional becomes absent", 0, 20, 30, 0, 1, FlagAbsent, 1073741823, -1073741823},
      {"require present narrows", 0, 2, 4, 1, 1, FlagPresent, 2, 4},
      {"require present of empty fails", 0, 20, 30, 1, 0, FlagPresent, 0, 10},
      {"make absent optional", 0, 0, 0, 2, 1, FlagAbsent, 1073741823, -1073741823},
      {"make absent present fails", FlagPresent, 0, 0, 2, 0, FlagPresent, 0, 10},
      {"absent stays absent", FlagAbsent, 0, 5, 0, 1, FlagAbsent, 0, 10},
      {"absent required present fails", FlagAbsent, 0, 5, 1, 0, FlagAbsent, 0, 10},
      {"absent made absent", FlagAbsent, 0, 5, 2, 1, FlagAbsent, 0, 10},
  };
  for (const Case& c : cases) {
    IntVar* v = watched(c.presence == FlagPresent, 0, 10);
    // watched only tells present from optional, so an absent variable is made optional first and
    // then marked absent through its header. In the absent rows its bounds stay 0..10.
    if (c.presence == FlagAbsent) v->header.setPresence(FlagAbsent);
    int r = v->setRange(c.lo, c.hi, c.requirement);
    EXPECT_EQ(r, c.result) << c.what;
    if (r) {
      EXPECT_EQ(v->header.presence(), c.presenceAfter) << c.what;
      EXPECT_EQ(v->min, c.minAfter) << c.what;
      EXPECT_EQ(v->max, c.maxAfter) << c.what;
    }
  }
}

TEST_F(IntVarTest, ContainingRangeChangesNothingAndWritesNoTrailEntry) {
  IntVar* v = watched(true, 0, 10);
  TrailMark m = trailPosition();
  // -5..10 contains 0..10, and requirement 1 on a variable that is already present asks nothing
  // new, so neither call may save, queue, count or flag the variable.
  EXPECT_EQ(v->setRange(-5, 10, 0), 1);
  EXPECT_EQ(v->setRange(0, 10, 1), 1);  // already present
  EXPECT_EQ(trailPosition(), m);
  EXPECT_TRUE(w().varEventQueue_.empty());
  EXPECT_EQ(w().nbChangedVars_, 0u);
  EXPECT_FALSE(v->header.has(FlagChanged));
}

TEST_F(IntVarTest, SavedAndQueuedOncePerStampAndAgainAfterUndo) {
  IntVar* v = watched(false, 0, 100);
  // undoTo rewinds to the mark that pushChoice returns here.
  TrailMark m = w().pushChoice();
  ASSERT_EQ(v->setMin(10), 1);
  EXPECT_EQ(trailPosition(), m + 6);  // one four-word entry
  ASSERT_EQ(v->setMax(90), 1);
  // The later bound changes fall in the same stamp, so the trail stays at m + 6 and the queue and
  // the count still hold the variable once.
  ASSERT_EQ(v->setRange(20, 80, 1), 1);
  EXPECT_EQ(trailPosition(), m + 6);
  EXPECT_EQ(w().varEventQueue_.tail - w().varEventQueue_.head, 1u);
  EXPECT_EQ(w().nbChangedVars_, 1u);
  // The queue is emptied by hand. The checks after undoTo show that undo restores 0..100 and
  // optional presence and clears the changed and queued flags.
  w().varEventQueue_.clear();
  w().undoTo(m);
  EXPECT_EQ(v->min, 0);
  EXPECT_EQ(v->max, 100);
  EXPECT_TRUE(v->isOptional());
  EXPECT_FALSE(v->header.has(FlagChanged | FlagInEventQueue));
  // With its flags cleared, the variable is saved again, so the trail is back at m + 6, and it is
  // counted again. The undo did not lower nbChangedVars_, so the count reaches 2.
  ASSERT_EQ(v->setMin(1), 1);
  EXPECT_EQ(trailPosition(), m + 6);
  EXPECT_EQ(w().nbChangedVars_, 2u);
}

TEST_F(IntVarTest, AuxiliaryVariablesAreNeverCounted) {
  IntVar* v = watched(true, 0, 10);
  v->header.setFlags(FlagAuxiliary);
  ASSERT_EQ(v->setMin(3), 1);
  EXPECT_EQ(w().nbChangedVars_, 0u);
}

TEST_F(IntVarTest, PrintWritesSymbolicBounds) {
  // The expected texts show 715827882 printed as IntervalMax, nearby values as offsets from that
  // name, and ±2147483647 as Int32Min and Int32Max. Other values print as plain numbers, and an
  // unnamed variable prints as Var# with its id.
  IntVar* x = watched(true, 0, 715827882, "x");
  EXPECT_EQ(print(x), "x[present: 0..IntervalMax]");
  IntVar* y = watched(true, 715827880, 715827880, "y");
  EXPECT_EQ(print(y), "y[present: IntervalMax-2]");
  IntVar* z = watched(false, -2147483647, 2147483647);
  EXPECT_EQ(print(z), "Var#2[optional: Int32Min..Int32Max]");
  IntVar* u = watched(false, -715827880, 2147483640, "u");
  EXPECT_EQ(print(u), "u[optional: IntervalMin+2..Int32Max-7]");
  IntVar* d = watched(true, -5, 1000000, "d");
  EXPECT_EQ(print(d), "d[present: -5..1000000]");
  // x is present, so setAbsent fails with 0. The optional a accepts it and then prints only its
  // absent status.
  ASSERT_EQ(x->setAbsent(), 0);
  IntVar* a = watched(false, 0, 1, "a");
  ASSERT_EQ(a->setAbsent(), 1);
  EXPECT_EQ(print(a), "a[absent]");
}

TEST_F(IntVarTest, LimitForFactorKeepsProductsInRange) {
  IntVar* v = watched(false, -1073741823, 1073741823);
  VarRef ref = w().refOf(v);
  // Factors 1, -1 and 0 leave ±1073741823 as it is. Factor 3 cuts it to 1073741823 / 3 = 357913941
  // on each side, so the product stays within ±1073741823.
  limitIntVarForFactor(1, &ref);
  limitIntVarForFactor(-1, &ref);
  limitIntVarForFactor(0, &ref);
  EXPECT_EQ(v->min, -1073741823);
  limitIntVarForFactor(3, &ref);
  EXPECT_EQ(v->min, -357913941);
  EXPECT_EQ(v->max, 357913941);

  IntVar* p = watched(true, 400000000, 500000000);
  VarRef pref = w().refOf(p);
  // Even the low bound 400000000 times -4 falls outside that range, so the present variable throws
  // InfeasibilityException, while the optional one at 150 becomes absent.
  EXPECT_THROW(limitIntVarForFactor(-4, &pref), InfeasibilityException);
  // One that escapes posting is a std::exception with a text a catch-all handler can report.
  try {
    limitIntVarForFactor(-4, &pref);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("infeasible"), std::string::npos) << e.what();
  }
  IntVar* o = watched(false, 400000000, 500000000);
  VarRef oref = w().refOf(o);
  limitIntVarForFactor(4, &oref);
  EXPECT_TRUE(o->isAbsent());

  VarRef lit = w().refOf(o) | 1;
  IntVar* q = watched(false, 0, 1);
  lit = w().refOf(q) | 1;
  // On the optional literal q, a factor of 1073741823 keeps q optional, while 2^31 makes it
  // absent.
  limitLiteralForFactor(1073741823, &lit);
  EXPECT_TRUE(q->isOptional());
  limitLiteralForFactor(int64_t(1) << 31, &lit);
  EXPECT_TRUE(q->isAbsent());
}

}  // namespace
}  // namespace morvane::worker
