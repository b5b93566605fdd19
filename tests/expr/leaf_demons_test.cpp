/*
 * Tests the leaf demons that tie a result variable to a constant, to another variable, to an
 * interval attribute or to an interval's presence, plus the enforce and must-be-true entry points.
 * Each test posts through the fixture and checks presence, bounds, the failure code, or the
 * callback records on a variable's chain, including a record switched off and restored by a
 * backtrack.
 */
#include "propagators/expr/leaf_demons.h"

#include "engine/infeasibility_exception.h"
#include "expr_fixture.h"
#include "propagators/expr/abs.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class LeafDemonsTest : public ExprFixture {};

TEST_F(LeafDemonsTest, ConstantFailsOutsideAndFixesAnOptionalResult) {
  IntVar* r1 = var(0, 3);
  // 5 is outside r1's [0, 3], so the first propagation fails. The worker is rebuilt before the
  // optional case, where r2 can only become present with the value 5.
  post(IntAdaptor::postPropagate, {ref(r1), word(5)});
  EXPECT_EQ(start(), 1);
  destroyWorker();
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  IntVar* r2 = var(0, 9, Optional);
  post(IntAdaptor::postPropagate, {ref(r2), word(5)});
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(r2->isPresent());
  expectRange(r2, 5, 5);
}

TEST_F(LeafDemonsTest, EqualityOfDisjointOptionalsMakesBothAbsent) {
  IntVar* r = var(0, 5, Optional);
  // [0, 5] and [7, 9] share no value, so equality can hold only with both absent.
  IntVar* x = var(7, 9, Optional);
  post(IntVarAdaptor::postPropagate, {ref(r), ref(x)});
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(r->isAbsent());
  EXPECT_TRUE(x->isAbsent());
}

TEST_F(LeafDemonsTest, EqualityWithADisjointPresentOperandFails) {
  IntVar* r = var(0, 5, Optional);
  IntVar* x = var(7, 9);
  post(IntVarAdaptor::postPropagate, {ref(r), ref(x)});
  EXPECT_EQ(start(), 1);
}

TEST_F(LeafDemonsTest, AttributeOfAnAbsentInterval) {
  IntervalVar* a = interval(0, 10, 0, 5, Absent);
  IntVar* present = var(0, 10);
  IntVar* optional = var(0, 10, Optional);
  post(IntervalVarAttributeAdaptor::postPropagate, {ref(optional), ref(a) | AttrStart});
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(optional->isAbsent());
  // This post comes after the first finishModel and propagation, so the model is finished again
  // before propagating; a present result cannot take an absent interval's start.
  post(IntervalVarAttributeAdaptor::postPropagate, {ref(present), ref(a) | AttrStart});
  w().finishModel();
  EXPECT_EQ(w().propagate(), 1);
}

TEST_F(LeafDemonsTest, AttributeNarrowsTheIntervalAndCarriesPresence) {
  // Start in [0, 10] and length 2 put end in [2, 12]. r in [5, 6] narrows end to [5, 6] and,
  // through the fixed length, start to [3, 4]; a present r also makes the optional interval
  // present.
  IntervalVar* a = interval(0, 10, 2, 2, Optional);
  IntVar* r = var(5, 6);
  post(IntervalVarAttributeAdaptor::postPropagate, {ref(r), ref(a) | AttrEnd});
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(a->isPresent());
  EXPECT_EQ(a->endMin, 5);
  EXPECT_EQ(a->endMax, 6);
  EXPECT_EQ(a->startMin, 3);
  EXPECT_EQ(a->startMax, 4);
}

TEST_F(LeafDemonsTest, PresenceLiteralAsAValue) {
  struct Case {
    int32_t rLo, rHi;
    unsigned rStatus, aStatus;
    int result;
    unsigned aAfter;
  };
  const Case cases[] = {
      {1, 1, Present, Optional, 0, Present},  // r true: a becomes present
      {0, 0, Present, Present, 1, Present},   // r false with a present: failure
      {0, 1, Absent, Optional, 1, Optional},  // r absent: failure
      {0, 0, Optional, Optional, 0, Absent},  // r false: a absent, r present
      {0, 5, Optional, Present, 0, Present},  // r becomes present and 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r [" << c.rLo << ',' << c.rHi << "] status " << c.rStatus);
    IntVar* r = var(c.rLo, c.rHi, c.rStatus);
    IntervalVar* a = interval(0, 5, 1, 1, PresenceStatus(c.aStatus));
    post(PresenceAdaptor::postPropagate, {ref(r), ref(a)});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(a->header.presence(), c.aAfter);
      EXPECT_TRUE(r->isPresent());
      EXPECT_EQ(r->min, r->max);
      EXPECT_EQ(r->min, c.aAfter == Present ? 1 : 0);
    }
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(LeafDemonsTest, EnforcedLiteralOnAnAbsentVariableFails) {
  IntVar* v = var(0, 0, Absent);
  post(PresenceAdaptor::postEnforce, {ref(v) | 1});
  EXPECT_EQ(start(), 1);
}

TEST_F(LeafDemonsTest, EnforcedLiteralMakesPresentThenDisablesItselfUntilBacktrack) {
  IntervalVar* a = interval(0, 5, 1, 1, Optional);
  post(PresenceAdaptor::postEnforce, {ref(a)});
  w().finishModel();
  // The record is taken once the model is finished, so its function can be compared before and
  // after the undo.
  VarCallback* record = firstRecord(a->header);
  TrailMark mark = w().pushChoice();
  EXPECT_EQ(w().propagate(), 0);
  EXPECT_TRUE(a->isPresent());
  // Making the interval present queued it again: that next run found it present.
  EXPECT_EQ(record->function, nullptr);
  w().undoTo(mark);
  EXPECT_TRUE(a->isOptional());
  EXPECT_EQ(record->function, &PresenceAdaptor::enforce);
}

TEST_F(LeafDemonsTest, VariableLeafPostedAsConstraint) {
  IntVar* zeroPresent = var(0, 0);
  IntVar* zeroOptional = var(0, 0, Optional);
  IntVar* wide = var(0, 5);
  IntVar* absent = var(0, 5, Absent);
  // A present variable fixed to 0 can never be true, so the call throws; the optional one is made
  // absent instead.
  EXPECT_THROW(mustBeTrue(ref(zeroPresent)), InfeasibilityException);
  mustBeTrue(ref(zeroOptional));
  EXPECT_TRUE(zeroOptional->isAbsent());
  post(postMustBeTrue, {ref(wide)});
  expectRange(wide, 1, 1);
  // Two changes are counted: zeroOptional made absent and wide fixed to 1.
  EXPECT_EQ(w().nbChangedVars_, 2u);
  mustBeTrue(ref(absent));
  EXPECT_TRUE(absent->isAbsent());
  // Posting on wide fixed it at once and left no record on its chain.
  EXPECT_EQ(chainLength(wide->header), 0u);
}

TEST_F(LeafDemonsTest, AnAttributeReadTwiceCarriesTwoCopies) {
  IntervalVar* a = interval(0, 10, 0, 3, Present);
  IntVar* r = var(0, 100);
  // Start and end of the same interval are two operands, so a gets one record per read and r gets
  // one.
  post(Abs_PR::postPropagateMinusAttrAttr, {ref(r), ref(a) | AttrStart, ref(a) | AttrEnd});
  EXPECT_EQ(chainLength(a->header), 2u);
  EXPECT_EQ(chainLength(r->header), 1u);
  EXPECT_EQ(start(), 0);
  expectRange(r, 0, 13);  // |start - end| from the two ranges: [0, 10] and [0, 13]
}

}  // namespace
}  // namespace morvane::worker
