#include "propagators/expr/sum_r.h"

#include <vector>

#include "engine/infeasibility_exception.h"
#include "expr_fixture.h"
#include "propagators/expr/plus_minus.h"

namespace morvane::worker {
namespace {

class SumRTest : public ExprFixture {
protected:
  // Operand nodes of one or two words each; `present` is their known-present byte.
  struct Operands {
    std::vector<std::vector<uint64_t>> buffers;
    std::vector<const ExprNode*> nodes;

    void add(std::initializer_list<uint32_t> words, bool present) {
      buffers.emplace_back((sizeof(ExprNode) + 8 + 7) / 8, 0);
      auto* node = reinterpret_cast<ExprNode*>(buffers.back().data());
      node->knownPresent = present;
      node->presence = present ? Present : Optional;
      node->extraOffset = uint16_t(4 * words.size());
      unsigned i = 0;
      for (uint32_t w : words) node->words()[i++] = w;
      nodes.push_back(node);
    }
  };

  void reset() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(SumRTest, ThreeTermsNarrowEachToWhatTheOthersLeave) {
  struct Case {
    const char* what;
    unsigned s3;
    int32_t x3[2];
    int32_t r[2];
    int result;
    int32_t after[2];
    unsigned s3After;
  };
  const Case cases[] = {
      {"all present", Present, {0, 10}, {28, 30}, 0, {8, 10}, Present},
      // x3 contributes [0, 10] while optional; at least 8 is needed from it, so it must be present.
      {"optional term forced present", Optional, {5, 10}, {28, 30}, 0, {8, 10}, Present},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x[3] = {var(0, 10), var(0, 10), var(c.x3[0], c.x3[1], c.s3)};
    Operands ops;
    for (IntVar* v : x) ops.add({ref(v)}, v->isPresent());
    SumR::postPropagateVar(r, ops.nodes.data(), 3, nullptr);
    ASSERT_EQ(start(), c.result);
    expectRange(r, c.r[0], c.r[1]);
    for (IntVar* v : x) expectRange(v, c.after[0], c.after[1]);
    EXPECT_EQ(x[2]->header.presence(), c.s3After);
    reset();
  }
}

TEST_F(SumRTest, OptionalTermThatCannotFitIsAbsentThenMissed) {
  IntVar* r = var(3, 3);
  IntVar* x1 = var(0, 1);
  IntVar* x3 = var(5, 6, Optional);
  IntVar* x4 = var(0, 0);
  Operands ops;
  ops.add({ref(x1)}, true);
  ops.add({ref(x3)}, false);
  ops.add({ref(x4)}, true);
  SumR::postPropagateVar(r, ops.nodes.data(), 3, nullptr);
  // [lo, hi] for x3 is [2, 3]: x3 cannot take it and so is absent, but its 0 falls outside too.
  EXPECT_EQ(start(), 1);
}

TEST_F(SumRTest, CountOfPresentLiterals) {
  struct Case {
    int32_t r[2];
    unsigned after;
  };
  const Case cases[] = {{{0, 2}, Absent}, {{5, 5}, Present}, {{2, 4}, Optional}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r[1]);
    IntVar* r = var(c.r[0], c.r[1]);
    IntervalVar* present[2] = {interval(0, 5, 1, 1, Present), interval(0, 5, 1, 1, Present)};
    IntVar* optional[3] = {var(0, 1, Optional), var(0, 1, Optional), var(0, 1, Optional)};
    Operands ops;
    for (IntervalVar* a : present) ops.add({ref(a)}, true);
    for (IntVar* v : optional) ops.add({ref(v) | 1}, true);
    SumR::postPropagatePres(r, ops.nodes.data(), 5, nullptr);
    ASSERT_EQ(start(), 0);
    for (IntVar* v : optional) EXPECT_EQ(v->header.presence(), c.after);
    reset();
  }
}

TEST_F(SumRTest, WeightedCountNeedsTwoRuns) {
  IntVar* r = var(5, 7);
  IntVar* p1 = var(0, 1, Optional);
  IntervalVar* p2 = interval(0, 5, 1, 1, Optional);
  Operands ops;
  ops.add({word(3), ref(p1) | 1}, true);
  ops.add({word(5), ref(p2)}, true);
  ops.add({word(-2), ref(var(0, 0, Absent)) | 1}, true);
  SumR::postPropagateTimesConstPres(r, ops.nodes.data(), 3, nullptr);
  ASSERT_EQ(start(), 0);
  // p2 must be present (5 of at least 5); with it 3 * p1 leaves no room: p1 is absent.
  EXPECT_TRUE(p2->isPresent());
  EXPECT_TRUE(p1->isAbsent());
  expectRange(r, 5, 5);
}

TEST_F(SumRTest, FixedTermsReturnAtTheEarlyExitWithoutTouchingAnything) {
  IntVar* r = var(6, 6);
  IntVar* x[3] = {var(1, 1), var(2, 2), var(3, 3)};
  Operands ops;
  for (IntVar* v : x) ops.add({ref(v)}, true);
  SumR::postPropagateVar(r, ops.nodes.data(), 3, nullptr);
  w().finishModel();
  w().varEventQueue_.clear();
  w().pushChoice();
  const TrailMark before = w().trail_.mark();
  VarCallback* record = firstRecord(r->header);
  ASSERT_EQ(record->function, &SumR::propagateVar);
  EXPECT_EQ(SumR::propagateVar(record, &r->header), 0);
  EXPECT_EQ(w().trail_.mark(), before);
  EXPECT_EQ(w().nbChangedVars_, 0u);
}

TEST_F(SumRTest, SumsBeyondFifteenTermsAreGrouped) {
  // 16 terms: two groups of 8 into auxiliaries, and a binary sum of the auxiliaries into r.
  IntVar* r = var(-1073741823, 1073741823);
  std::vector<IntVar*> x;
  Operands ops;
  for (int i = 0; i < 16; ++i) {
    x.push_back(var(0, 10));
    ops.add({ref(x.back())}, true);
  }
  const uint32_t varsBefore = w().nextIntId_;
  SumR::postPropagateVar(r, ops.nodes.data(), 16, nullptr);
  EXPECT_EQ(w().nextIntId_, varsBefore + 2);
  EXPECT_EQ(chainLength(r->header), 1u);
  EXPECT_EQ(firstRecord(r->header)->function, &Plus_PR_PR::propagateVarVar);
  EXPECT_EQ(firstRecord(x[0]->header)->function, &SumR::propagateVar);
  EXPECT_EQ(reinterpret_cast<SumRCallback*>(firstRecord(x[0]->header))->count, 8u);
  ASSERT_EQ(start(), 0);
  expectRange(r, 0, 160);
  w().pushChoice();
  ASSERT_TRUE(r->setRange(160, 160, Present));
  ASSERT_EQ(w().propagate(), 0);
  for (IntVar* v : x) expectRange(v, 10, 10);
}

TEST_F(SumRTest, LongWeightedSumsUseGroupsOfSeven) {
  IntVar* r = var(-1073741823, 1073741823);
  std::vector<IntVar*> p;
  Operands ops;
  for (int i = 0; i < 15; ++i) {
    p.push_back(var(0, 1, Optional));
    ops.add({word(i + 1), ref(p.back()) | 1}, true);
  }
  const uint32_t varsBefore = w().nextIntId_;
  SumR::postPropagateTimesConstPres(r, ops.nodes.data(), 15, nullptr);
  // Three groups of five weighted literals, then one sum of the three auxiliaries.
  EXPECT_EQ(w().nextIntId_, varsBefore + 3);
  EXPECT_EQ(reinterpret_cast<SumRCallback*>(firstRecord(r->header))->count, 3u);
  ASSERT_EQ(start(), 0);
  expectRange(r, 0, 120);
  w().pushChoice();
  ASSERT_TRUE(r->setRange(120, 120, Present));
  ASSERT_EQ(w().propagate(), 0);
  for (IntVar* v : p) EXPECT_TRUE(v->isPresent());
}

TEST_F(SumRTest, AbsentResultIsInfeasibleAtPost) {
  IntVar* r = var(0, 0, Absent);
  IntVar* x = var(0, 1);
  Operands ops;
  ops.add({ref(x)}, true);
  EXPECT_THROW(SumR::postPropagateVar(r, ops.nodes.data(), 1, nullptr), InfeasibilityException);
}

}  // namespace
}  // namespace morvane::worker
