/*
 * Checks the channel that ReservoirStepCopy keeps between an optional interval and height and
 * their optional copies. Each case of the table builds the four variables in a fresh worker,
 * applies a change under a choice point, propagates, and compares presences and bounds. It then
 * undoes and checks that presences and the function of each variable's first callback record,
 * which states reads as the channel's state, return to their starting values. The last two tests
 * follow one path without undo: present copies narrowed in both directions, then the absent state
 * reacting to a source.
 */
#include "propagators/resource/reservoir_step_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

// Passed where a change should leave presence as it is, so narrowing alone is tested.
constexpr unsigned kOpt = Optional;

// The four variables of one channel: interval [0, 10] x [0, 20], height [0, 5], and their copies.
struct StepCopyVars {
  IntervalVar* i;
  IntVar* h;
  IntervalVar* ci;
  IntVar* ch;
};

// One letter per variable in the order interval, height, copy interval, copy height: P present, A
// absent, o still open.
std::string presences(const StepCopyVars& v) {
  auto p = [](const VarHeader& h) { return h.isPresent() ? 'P' : h.isAbsent() ? 'A' : 'o'; };
  return {p(v.i->header), p(v.h->header), p(v.ci->header), p(v.ch->header)};
}

class StepCopyTest : public ResourceFixture {
protected:
  // A zero from propagate is taken as success; with nothing fixed all four stay open.
  StepCopyVars make() {
    StepCopyVars v;
    // The copies are numbered after the model's variables.
    setModelIntervalVarCount(1);
    setModelIntVarCount(1);
    v.i = createIntervalVar(0, Optional, 0, 10, 0, 20, 0, 20, nullptr);
    v.h = createIntVar(0, packRange(0, 5), Optional, nullptr);
    v.ci = createAuxIntervalVar(Optional, 0, 10, 0, 20, 0, 20);
    v.ch = createAuxIntVar(packRange(0, 5), Optional);
    ReservoirStepCopy::post(v.i, v.h, v.ci, v.ch);
    w().finishModel();
    EXPECT_EQ(w().propagate(), 0);
    return v;
  }
  // The function words of the channel's four records, one letter each: C channel, A absent,
  // P present, D disabled.
  std::string states(const StepCopyVars& v) {
    std::string out;
    for (const VarHeader* h : {&v.i->header, &v.h->header, &v.ci->header, &v.ch->header}) {
      // Only the first record of each chain is read, so the channel's record is expected to head
      // every chain.
      const auto* r = w().callbackAllocator_.at<VarCallback>(h->firstCallback);
      out += r->function == ReservoirStepCopy::propagate          ? 'C'
             : r->function == ReservoirStepCopy::propagateAbsent  ? 'A'
             : r->function == ReservoirStepCopy::propagatePresent ? 'P'
                                                                  : 'D';
    }
    return out;
  }
};

// Each case names the rule it checks.
TEST_F(StepCopyTest, ChannelRules) {
  struct Case {
    const char* name;
    std::function<bool(StepCopyVars&)> change;  // false when a change itself fails
    bool ok;
    const char* presences;  // interval, height, copy interval, copy height
    std::function<void(const StepCopyVars&)> check;
  };
  const Case cases[] = {
      {"the copy interval made absent makes the height absent when the interval is present",
       [](StepCopyVars& v) { return v.i->setAttributeRange(AttrStart, packRange(0, 10), Present, 2) && v.ci->setAbsent(); },
       true, "PAAA", nullptr},
      {"the copy interval made absent makes the interval absent when the height is present",
       [](StepCopyVars& v) { return v.h->setRange(0, 5, Present) && v.ci->setAbsent(); }, true, "APAA", nullptr},
      {"the copy interval made absent fails when both sources are present",
       [](StepCopyVars& v) {
         return v.h->setRange(0, 5, Present) && v.i->setAttributeRange(AttrStart, packRange(0, 10), Present, 2) &&
                v.ci->setAbsent();
       },
       false, nullptr, nullptr},
      {"a required copy makes the copy height and both sources present",
       [](StepCopyVars& v) { return v.ci->setAttributeRange(AttrStart, packRange(2, 8), Present, 2); }, true, "PPPP",
       [](const StepCopyVars& v) {
         EXPECT_EQ(v.i->startMin, 2);
         EXPECT_EQ(v.i->startMax, 8);
       }},
      {"an absent source makes both open copies absent", [](StepCopyVars& v) { return v.i->setAbsent(); }, true,
       "AoAA", nullptr},
      {"both sources present make the copies present and equal",
       [](StepCopyVars& v) {
         return v.h->setRange(1, 4, Present) && v.i->setAttributeRange(AttrEnd, packRange(3, 12), Present, 2);
       },
       true, "PPPP",
       [](const StepCopyVars& v) {
         EXPECT_EQ(v.ch->min, 1);
         EXPECT_EQ(v.ch->max, 4);
         EXPECT_EQ(v.ci->endMin, 3);
         EXPECT_EQ(v.ci->endMax, 12);
       }},
      {"narrowing an open copy leaves the sources alone",
       [](StepCopyVars& v) {
         return v.ch->setRange(0, 2, kOpt) && v.ci->setAttributeRange(AttrStart, packRange(5, 10), kOpt, 2);
       },
       true, "oooo",
       [](const StepCopyVars& v) {
         EXPECT_EQ(v.h->max, 5);
         EXPECT_EQ(v.i->startMin, 0);
         EXPECT_EQ(v.ch->max, 2);
       }},
      {"narrowing a source narrows its open copy",
       [](StepCopyVars& v) { return v.h->setRange(2, 3, kOpt) && v.i->setAttributeRange(AttrStart, packRange(4, 6), kOpt, 2); },
       true, "oooo",
       [](const StepCopyVars& v) {
         EXPECT_EQ(v.ch->min, 2);
         EXPECT_EQ(v.ch->max, 3);
         EXPECT_EQ(v.ci->startMin, 4);
         EXPECT_EQ(v.ci->startMax, 6);
       }},
      {"copy ranges that miss the source's fail once present",
       [](StepCopyVars& v) { return v.ch->setRange(4, 5, kOpt) && v.h->setRange(0, 2, Present) && v.i->setAttributeRange(AttrStart, packRange(0, 10), Present, 2); },
       // Both sources present: the copies become present and their heights do not meet.
       false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(WorkerParameters{});
    StepCopyVars v = make();
    const std::string before = states(v);
    const TrailMark mark = w().pushChoice();
    // When the change itself fails, propagate is not run, and both kinds of failure count as not
    // ok.
    const bool ok = c.change(v) && w().propagate() == 0;
    EXPECT_EQ(ok, c.ok);
    if (ok && c.presences) {
      EXPECT_EQ(presences(v), c.presences);
    }
    if (ok && c.check) c.check(v);
    // Returning to the mark must restore every record's function and leave all four variables
    // open, whether the case failed or not.
    w().undoTo(mark);
    // An undo restores every record's state and every variable.
    EXPECT_EQ(states(v), before);
    EXPECT_EQ(presences(v), "oooo");
  }
}

// After the copy interval becomes required, narrowing a copy moves to its source and narrowing a
// source moves to its copy: start [3, 7] to the interval, height [2, 4] to the copy height.
TEST_F(StepCopyTest, PresentCopiesAndSourcesStayEqualBothWays) {
  StepCopyVars v = make();
  ASSERT_TRUE(v.ci->setAttributeRange(AttrStart, packRange(0, 10), Present, 2));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(states(v), "PPPP");
  ASSERT_TRUE(v.ci->setAttributeRange(AttrStart, packRange(3, 7), kOpt, 2));
  ASSERT_TRUE(v.h->setRange(2, 4, kOpt));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(v.i->startMin, 3);
  EXPECT_EQ(v.i->startMax, 7);
  EXPECT_EQ(v.ch->min, 2);
  EXPECT_EQ(v.ch->max, 4);
  // Now the other way: copy height fixed to 3 reaches the height, interval end fixed to 9 reaches
  // the copy.
  ASSERT_TRUE(v.ch->setRange(3, 3, kOpt));
  ASSERT_TRUE(v.i->setAttributeRange(AttrEnd, packRange(9, 9), kOpt, 2));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(v.h->min, 3);
  EXPECT_EQ(v.h->max, 3);
  EXPECT_EQ(v.ci->endMin, 9);
  EXPECT_EQ(v.ci->endMax, 9);
}

// An absent copy height makes the copy interval absent while both sources stay open.
TEST_F(StepCopyTest, TheAbsentStateWaitsForASourceThenStops) {
  StepCopyVars v = make();
  ASSERT_TRUE(v.ch->setAbsent());
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(presences(v), "ooAA");
  // Only the records of the variables that changed moved on.
  EXPECT_EQ(states(v), "CCAA");
  // Once the height is present, the interval must be absent, and the source records turn to D, so
  // later changes on the sources no longer reach the channel.
  ASSERT_TRUE(v.h->setRange(0, 5, Present));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(presences(v), "APAA");
  EXPECT_EQ(states(v), "DDAA");
}

}  // namespace
}  // namespace morvane::worker
