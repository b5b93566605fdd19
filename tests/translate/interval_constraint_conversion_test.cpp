// Alternative costs and precedence energy through the converter, in the node shapes presolve
// makes: (main or target, interval array, integer array), the energy node's direction and capacity
// in its payload.
#include <vector>

#include "propagators/interval/alternative_cost.h"
#include "propagators/interval/precedence_energy.h"
#include "translate/conversion_error.h"
#include "translate/convert_fixture.h"

namespace morvane::worker::testing {
namespace {

// Fixture helpers that build, in the fixture's model, the node shapes the converter is given: each
// helper allocates its node and wires the arguments in the order the converter reads them.
class IntervalConstraintConversionTest : public ConvertFixture {
protected:
  // Wraps the given interval nodes in an IntervalVarArray node, the shape both constraints take
  // for their options or tasks.
  AstNode* intervals(std::initializer_list<AstNode*> elements) {
    return build().array(AstKind::IntervalVarArray, AstType::IntervalVarArray, elements);
  }
  AstNode* values(std::vector<int32_t> v) { return model().createIntArray(v); }
  // Arguments go in the order main, options, weights; the node gets the full value range and is
  // not flagged as root, so only a constraint on it, or a lookup through varOf, brings it into the
  // worker.
  AstNode* alternativeCost(AstNode* main, AstNode* options, AstNode* weights) {
    AstNode* const args[] = {main, options, weights};
    auto* n = model().createNode<model::AstExprNode>(AstKind::AlternativeCost, AstType::IntExpr, args);
    n->setIntRange(kValueMin, kValueMax);
    return n;
  }
  // The direction is stored as 1 for after and 0 for before, and the node is flagged as root so
  // convertAll posts it.
  AstNode* energy(bool after, AstNode* target, AstNode* tasks, AstNode* heights, int32_t capacity) {
    AstNode* const args[] = {target, tasks, heights};
    auto* n = model().createNode<model::AstPrecedenceEnergy>(AstKind::PrecedenceEnergy, AstType::Constraint, args);
    n->isAfter = after ? 1 : 0;
    n->capacity = capacity;
    n->setFlag(AstNode::RootFlag);
    return n;
  }
};

// Intervals are numbered in creation order, main 0, then a 1, b 2 and c 3; weight 3 of a is below
// the limit's 4 and weight 7 of b above its 6, so both must be absent.
TEST_F(IntervalConstraintConversionTest, AlternativeCostBecomesAPresentCostVariable) {
  // cost(main, [a, b, c], [3, 7, 5]) <= 6 with main present: c alone is left.
  AstNode* main = build().interval(0, 10, 2);
  AstNode* a = build().interval(0, 10, 2, model::PresenceStatus::Optional);
  AstNode* b = build().interval(0, 10, 2, model::PresenceStatus::Optional);
  AstNode* c = build().interval(0, 10, 2, model::PresenceStatus::Optional);
  AstNode* cost = alternativeCost(main, intervals({a, b, c}), values({3, 7, 5}));
  AstNode* const args[] = {cost};
  // The range test keeps the cost in [4, 6] and is flagged as root, so it is what forces the
  // options absent.
  auto* limit = model().createNode<model::AstRangeTestNode>(AstKind::IntInRange, AstType::BoolExpr, args);
  limit->lo = 4;
  limit->hi = 6;
  limit->setIntRange(0, 1);
  limit->setFlag(AstNode::RootFlag);
  ModelConverter& conv = convertAll();
  IntVar* x = conv.varOf(cost);
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_TRUE(interval(1)->isAbsent());
  EXPECT_TRUE(interval(2)->isAbsent());
  EXPECT_TRUE(interval(3)->isOptional());
  // With c the only option left, its weight 5 is the only value the cost can take.
  EXPECT_EQ(x->min, 5);
  EXPECT_EQ(x->max, 5);
}

// With main absent the cost is 0 whatever the weight of a; the converter still gives the node a
// present auxiliary variable, though no constraint uses it.
TEST_F(IntervalConstraintConversionTest, AlternativeCostWithAbsentMainIsZero) {
  AstNode* main = build().interval(0, 10, 2, model::PresenceStatus::Absent);
  AstNode* a = build().interval(0, 10, 2, model::PresenceStatus::Optional);
  AstNode* cost = alternativeCost(main, intervals({a}), values({4}));
  ModelConverter& conv = convertAll();
  IntVar* x = conv.varOf(cost);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(x->isPresent());
  EXPECT_TRUE(x->header.has(FlagAuxiliary));
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(x->min, 0);
  EXPECT_EQ(x->max, 0);
}

// Heights 2 + 2 exceed the capacity 3, so no two tasks overlap and they need 3 * 4 = 12 time
// units; before, the target starts at 0 + 12 or later; after, the tasks end by 50 + 4 = 54, so the
// target ends by 54 - 12 = 42.
TEST_F(IntervalConstraintConversionTest, PrecedenceEnergyPostsOnTheTasksBothWays) {
  // Three exclusive tasks of length 4 from 0 before t, and the same after u. A node of the
  // document brings its precedences, which alone reach the target; one presolve made beside its
  // own precedences posts the bound alone.
  for (const bool after : {false, true}) {
    for (const bool besidePrecedences : {false, true}) {
      SCOPED_TRACE(std::string(after ? "after" : "before") + (besidePrecedences ? ", beside precedences" : ""));
      restart();
      AstNode* target = build().interval(-100, 100, 1);
      AstNode* a = build().interval(0, 50, 4);
      AstNode* b = build().interval(0, 50, 4);
      AstNode* c = build().interval(0, 50, 4);
      energy(after, target, intervals({a, b, c}), values({2, 2, 2}), 3)
          ->as<model::AstPrecedenceEnergy>()
          ->besidePrecedences = besidePrecedences ? 1 : 0;
      ASSERT_EQ(loadAndPropagate(), 0);
      // Interval 1 is task a: the energy bound watches it in every case.
      EXPECT_NE(intervalVarByIndex(1)->header.firstCallback, kNoCallback);
      if (after) {
        EXPECT_EQ(intervalVarByIndex(0)->endMax, 54 - 12);
      } else {
        EXPECT_EQ(intervalVarByIndex(0)->startMin, 12);
      }
      // The target gets a callback only from the node's own precedences, so it has none when the
      // node is made beside precedences.
      EXPECT_EQ(intervalVarByIndex(0)->header.firstCallback == kNoCallback, besidePrecedences);
      if (!besidePrecedences) {
        // The order: a task's start is bounded by the target's far end.
        ASSERT_TRUE(intervalVarByIndex(0)->setAttributeRange(after ? AttrEnd : AttrStart,
                                                             after ? packRange(10, 10) : packRange(20, 20),
                                                             Present, kReasonSearch));
        ASSERT_EQ(thisWorker().propagate(), 0);
        if (after) {
          EXPECT_EQ(intervalVarByIndex(1)->startMin, 10);
        } else {
          EXPECT_EQ(intervalVarByIndex(1)->startMax, 16);
        }
      }
    }
  }
}

// Two tasks against one height: the converter throws instead of posting, and the rfind at position
// 0 checks that the message begins with the internal error prefix.
TEST_F(IntervalConstraintConversionTest, MismatchedListsAreAnInternalError) {
  AstNode* target = build().interval(0, 10, 1);
  AstNode* a = build().interval(0, 10, 1);
  AstNode* b = build().interval(0, 10, 1);
  energy(false, target, intervals({a, b}), values({1}), 1);
  try {
    (void)convertAll();
    FAIL() << "converted";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Internal error: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace morvane::worker::testing
