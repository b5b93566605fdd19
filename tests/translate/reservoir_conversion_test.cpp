// Sums of steps become reservoirs: their step kinds, the copies of optional steps, the level
// restrictions of cumulLe and cumulGe, and the sums that have no conversion.
#include <string>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "propagators/resource/reservoir.h"
#include "propagators/resource/resource.h"
#include "search/search_worker.h"
#include "translate/conversion_error.h"
#include "translate/convert_fixture.h"
#include "translate/model_converter.h"

namespace morvane::worker::testing {
namespace {

using model::PresenceStatus;

class ReservoirConversionTest : public ConvertFixture {
protected:
  AstNode* stepAtStart(AstNode* interval, AstNode* height, bool atEnd = false) {
    AstNode* const args[] = {interval, height};
    auto* n = model().createNode<model::AstStepAtStartOrEnd>(AstKind::StepAtStartOrEnd, AstType::CumulExpr, args);
    n->atEnd = atEnd ? 1 : 0;
    return n;
  }
  AstNode* stepAt(int32_t time, AstNode* height) {
    AstNode* const args[] = {height};
    auto* n = model().createNode<model::AstStepAt>(AstKind::StepAt, AstType::CumulExpr, args);
    n->time = time;
    return n;
  }
  AstNode* op(AstKind kind, std::initializer_list<AstNode*> operands, int32_t lo, int32_t hi) {
    auto* n = model().createNode<model::AstExprNode>(kind, AstType::IntExpr, std::vector<AstNode*>(operands));
    n->setIntRange(lo, hi);
    return n;
  }
  // "kind:heightKind" per step, in order, with the height variable's index for variable kinds.
  std::string describe(const Reservoir* r) {
    std::string out;
    for (uint32_t i = 0; i < 2 * r->stepCount_; i += 2) {
      const ReservoirStep& s = r->steps_[i];
      if (!out.empty()) out += " ";
      out += std::to_string(s.timeKind) + ":" + std::to_string(s.heightKind);
      if (s.heightKind == HeightConstant) {
        out += ":" + std::to_string(s.height);
      } else {
        out += ":h" + std::to_string(w().intVarAt(VarRef(s.height))->header.index);
      }
    }
    return out;
  }
};

TEST_F(ReservoirConversionTest, StepKindsAndNegatedHeights) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstVarNode* x = build().intVar(1, 3);
  AstNode* minusOne = build().intConst(-1);
  AstNode* steps = build().cumulSum({
      stepAtStart(a, op(AstKind::IntTimes, {minusOne, x}, -3, -1)),
      stepAtStart(a, op(AstKind::IntNeg, {x}, -3, -1), true),
      stepAtStart(a, op(AstKind::IntTimes, {x, build().intConst(-1)}, -3, -1)),
      stepAt(4, x),
      // A step of height 0 is still a step; the passes drop it.
      stepAt(6, build().intConst(0)),
  });
  // Presolve leaves no intNeg of its own to convert; the reservoir reads its operand alone.
  setModelIntVarCount(model().intVarCount());
  setModelIntervalVarCount(model().intervalVarCount());
  converter_.emplace(model());
  ModelConverter& c = *converter_;
  for (AstNode* node : model().topologicalOrder()) {
    if (node->kind != AstKind::IntNeg) c.convert(node);
  }
  const Reservoir* r = c.reservoirOf(steps);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(describe(r), "0:2:h0 1:2:h0 0:2:h0 2:1:h0 2:0:0");
  EXPECT_EQ(r->steps_[6].time, 4);
  // Its builder is registered; nothing is subscribed before a level restriction.
  EXPECT_EQ(thisSearchWorker().posPacker_.builders_[thisSearchWorker().posPacker_.builders_.size - 1].resource, r);
  EXPECT_EQ(interval(0)->header.firstCallback, kNoCallback);
}

TEST_F(ReservoirConversionTest, OptionalStepsShareOnePairOfCopies) {
  model::AstIntervalVar* a = build().interval(0, 10, 2, PresenceStatus::Optional);
  model::AstVarNode* x = build().intVar(1, 3);
  model::AstIntervalVar* b = build().interval(0, 10, 2, PresenceStatus::Optional);
  AstNode* first = build().cumulSum({stepAtStart(a, x), stepAtStart(b, build().intConst(2))});
  AstNode* second = build().cumulSum({stepAtStart(a, x, true)});
  ModelConverter& c = convertAll();
  const Reservoir* r1 = c.reservoirOf(first);
  const Reservoir* r2 = c.reservoirOf(second);
  ASSERT_TRUE(r1 && r2);
  // The variable-height step reads the copies, the constant-height one its own interval.
  const ReservoirStep& s1 = r1->steps_[0];
  const ReservoirStep& s2 = r2->steps_[0];
  EXPECT_EQ(s1.time, s2.time);
  EXPECT_EQ(s1.height, s2.height);
  EXPECT_EQ(s2.timeKind, StepAtEnd);
  EXPECT_NE(VarRef(s1.time), w().refOf(interval(0)));
  EXPECT_EQ(VarRef(r1->steps_[2].time), w().refOf(interval(1)));
  const IntervalVar* copy = w().intervalVarAt(VarRef(s1.time));
  EXPECT_TRUE(copy->isOptional());
  EXPECT_EQ(copy->startMax, 10);
  const IntVar* copyHeight = w().intVarAt(VarRef(s1.height));
  EXPECT_TRUE(copyHeight->isOptional());
  EXPECT_TRUE(copyHeight->header.has(FlagAuxiliary));
  EXPECT_EQ(copyHeight->max, 3);
  // One channel: one record on the source interval, one on the source height.
  EXPECT_NE(interval(0)->header.firstCallback, kNoCallback);
  EXPECT_EQ(w().callbackAllocator_.at<VarCallback>(interval(0)->header.firstCallback)->next, kNoCallback);
}

TEST_F(ReservoirConversionTest, LevelRestrictions) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  AstNode* steps = build().cumulSum({stepAtStart(a, build().intConst(3))});
  AstNode* le = build().cumulLimit(AstKind::CumulLe, steps, 5);
  AstNode* ge = build().cumulLimit(AstKind::CumulGe, steps, 1);
  ModelConverter& c = convertAll();
  const Reservoir* r = c.reservoirOf(steps);
  EXPECT_EQ(r->levelMin_, 1);
  EXPECT_EQ(r->levelMax_, 5);
  EXPECT_NE(interval(0)->header.firstCallback, kNoCallback);
  (void)le;
  (void)ge;

  restart();
  model::AstIntervalVar* b = build().interval(0, 10, 2);
  AstNode* more = build().cumulSum({stepAtStart(b, build().intConst(3))});
  build().cumulLimit(AstKind::CumulLe, more, 5);
  build().cumulLimit(AstKind::CumulGe, more, 7);
  EXPECT_THROW(convertAll(), InfeasibilityException);
}

// A pulse inside a sum of steps has no reservoir form; it used to end the process.
TEST_F(ReservoirConversionTest, APulseAmongStepsIsAnOrderlyError) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstIntervalVar* b = build().interval(0, 10, 2);
  // cumulMinus(pulse(a, 2), pulse(b, 3)) as presolve hands it over.
  AstNode* sum = build().cumulSum({build().pulse(a, build().intConst(2)), build().pulse(b, build().intConst(-3))});
  build().cumulLimit(AstKind::CumulLe, sum, 4);
  try {
    convertAll();
    ADD_FAILURE() << "converted";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "Not implemented reservoir feature.");
  }
}

TEST_F(ReservoirConversionTest, PulsesOfHeightZeroGiveAResourceWithoutTasks) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  AstNode* sum = build().cumulSum({build().pulse(a, build().intConst(0)), build().pulse(a, build().intVar(0, 0))});
  ModelConverter& c = convertAll();
  ASSERT_NE(c.cumulOf(sum), nullptr);
  EXPECT_EQ(c.cumulOf(sum)->taskCount_, 0u);
  EXPECT_EQ(c.reservoirOf(sum), nullptr);
}

}  // namespace
}  // namespace morvane::worker::testing
