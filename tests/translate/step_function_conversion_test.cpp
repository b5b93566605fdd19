// Step-function constraints and expressions through the converter: which callbacks land on which
// variables, one table per function and worker, and the level-1 start callback of the sums, also
// once the callbacks have been compacted.
#include <vector>

#include "engine/callbacks.h"
#include "propagators/interval/step_function.h"
#include "propagators/interval/step_function_sum.h"
#include "search/search_worker.h"
#include "translate/convert_fixture.h"
#include "translate/model_converter.h"

namespace morvane::worker::testing {
namespace {

class StepFunctionConversionTest : public ConvertFixture {
protected:
  AstNode* function(std::vector<model::StepPoint> points) { return model().createStepFunction(points); }
  // intStepFunctionEval / intStepFunctionSum: an integer expression over (f, operand).
  AstNode* expression(AstKind kind, AstNode* f, AstNode* operand, int32_t lo, int32_t hi,
                      model::PresenceStatus presence = model::PresenceStatus::Present) {
    AstNode* const args[] = {f, operand};
    auto* n = model().createNode<model::AstExprNode>(kind, AstType::IntExpr, args);
    n->setIntRange(lo, hi);
    n->setPresenceStatus(presence);
    return n;
  }
  // A root range constraint over (f, operand).
  AstNode* rangeConstraint(AstKind kind, AstNode* f, AstNode* operand, int32_t lo, int32_t hi) {
    AstNode* const args[] = {f, operand};
    auto* n = model().createNode<model::AstRangeConstraintNode>(kind, AstType::Constraint, args);
    n->lo = lo;
    n->hi = hi;
    n->setFlag(AstNode::RootFlag);
    return n;
  }
  // The functions of the callbacks in a variable's chain, in order.
  std::vector<CallbackFn> chain(const VarHeader& v) {
    std::vector<CallbackFn> out;
    for (uint32_t r = v.firstCallback; r != kNoCallback;) {
      auto* cb = w().callbackAllocator_.at<VarCallback>(r);
      out.push_back(cb->function);
      r = cb->next;
    }
    return out;
  }
  void atLevel(uint32_t level) {
    restart();
    destroyWorker();
    WorkerParameters p{};
    p.stepFunctionSumPropagationLevel = level;
    createWorker(0, p, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(StepFunctionConversionTest, EvalOnALengthWatchesTheIntervalThenY) {
  AstNode* f = function({{0, 1}, {10, 0}});
  model::AstIntervalVar* a = build().interval(0, 5, 3);
  AstNode* eval = expression(AstKind::StepFunctionEval, f, build().attribute(a, 2), 0, 1);
  ModelConverter& c = convertAll();
  IntVar* y = ExprNode::leafVar(c.exprOf(eval));
  ASSERT_NE(y, nullptr);
  const std::vector<CallbackFn> expected{&IntStepFunctionEval::propagateLength};
  EXPECT_EQ(chain(interval(0)->header), expected);
  EXPECT_EQ(chain(y->header), expected);
  EXPECT_EQ(y->min, 0);
  EXPECT_EQ(y->max, 1);
}

TEST_F(StepFunctionConversionTest, OneTablePerFunctionAndWorker) {
  AstNode* f = function({{0, 2}, {10, 0}});
  model::AstIntervalVar* a = build().interval(0, 20, 4);
  AstNode* x = build().intVar(0, 30);
  expression(AstKind::StepFunctionEval, f, x, -5, 5);
  rangeConstraint(AstKind::StepFunctionEvalNotInRange, f, build().attribute(a, 0), 0, 0);
  rangeConstraint(AstKind::StepFunctionSumInRange, f, a, 0, 6);
  expression(AstKind::StepFunctionSum, f, a, 0, 100);
  model::AstIntervalVar* b = build().interval(0, 20, 2);
  AstNode* const forbidArgs[] = {b, f};
  model().createNode<model::AstForbidExtent>(AstKind::ForbidExtent, AstType::Constraint, forbidArgs)
      ->setFlag(AstNode::RootFlag);
  const uint32_t blocks = w().dataAllocator_.count;
  ModelConverter& c = convertAll();
  // One step table and one integral, shared by every use.
  EXPECT_EQ(w().dataAllocator_.count, blocks + 2);
  EXPECT_EQ(c.stepFunctionOf(f), c.stepFunctionOf(f));
  EXPECT_EQ(c.stepFunctionOf(f)->count, 3u);
  EXPECT_EQ(w().dataAllocator_.count, blocks + 2);
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  // f(start) != 0 keeps the start below 10; the sum of 2s within 6 caps the length at 3 before
  // 10, the fixed length 4 then needs a start from 7 on.
  EXPECT_EQ(interval(0)->startMin, 7);
  EXPECT_EQ(interval(0)->startMax, 9);
  // No point of b may have f = 0: it ends by 10.
  EXPECT_EQ(interval(1)->endMax, 10);
}

TEST_F(StepFunctionConversionTest, OnlyAFreeLengthSumGetsAStartCallback) {
  for (uint32_t level : {1u, 2u}) {
    atLevel(level);
    AstNode* f = function({{0, 3}});
    model::AstIntervalVar* fixed = build().interval(0, 10, 4);
    model::AstIntervalVar* free = build().interval(0, 10, 4);
    free->lengthMin = 2;
    free->lengthMax = 6;
    ASSERT_TRUE(free->normalizeIntervalDomain());
    expression(AstKind::StepFunctionSum, f, fixed, 0, 100);
    expression(AstKind::StepFunctionSum, f, free, 0, 100);
    convertAll();
    EXPECT_EQ(chain(interval(0)->header),
              std::vector<CallbackFn>{&IntStepFunctionSum::propagateFixedLength});
    const CallbackFn freeFn = level == 1 ? &IntStepFunctionSum::propagateLevel1
                                         : &IntStepFunctionSum::propagateLevel2;
    EXPECT_EQ(chain(interval(1)->header), std::vector<CallbackFn>{freeFn});
    EXPECT_EQ(w().startCallbacks_.size, level == 1 ? 1u : 0u);
  }
}

// The start callback holds the record's address: compaction moves the record, and the callback
// must still find it to make the interval absent or the model infeasible.
TEST_F(StepFunctionConversionTest, AnUnreachableRangeAtLevelOneAfterCompaction) {
  for (auto presence : {model::PresenceStatus::Optional, model::PresenceStatus::Present}) {
    atLevel(1);
    AstNode* f = function({{0, 1}, {5, 0}});
    model::AstIntervalVar* a = build().interval(0, 10, 0, presence);
    a->lengthMax = 20;
    ASSERT_TRUE(a->normalizeIntervalDomain());
    rangeConstraint(AstKind::StepFunctionSumInRange, f, a, 6, 100);
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(w().startCallbacks_.size, 1u);
    const void* before = w().startCallbacks_[0].object;
    finishWorkerModel();
    IntervalVar* v = interval(0);
    EXPECT_NE(w().startCallbacks_[0].object, before);
    EXPECT_EQ(w().startCallbacks_[0].object, w().callbackAllocator_.at<void>(v->header.firstCallback));
    if (presence == model::PresenceStatus::Present) {
      EXPECT_EQ(runInitialPropagation(), 1);
    } else {
      ASSERT_EQ(runInitialPropagation(), 0);
      EXPECT_TRUE(v->isAbsent());
    }
  }
}

}  // namespace
}  // namespace morvane::worker::testing
