// Cumulative profiles: the lower and upper step functions of pulses and steps, the verdicts of
// cumulLe and cumulGe read from them, the cache, and sums that pass 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "model/cumul_evaluation.h"
#include "presolve_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

using Points = std::vector<std::pair<int32_t, int64_t>>;

// Copies each time and value pair into a vector so that a whole profile can be compared to an
// expected list in one assertion; a count of zero gives an empty list.
Points pointsOf(const CumulPoint* points, uint32_t count) {
  Points result;
  for (uint32_t k = 0; k < count; ++k) result.push_back({points[k].time, points[k].value});
  return result;
}
// The first array is read as the lower step function and the second as the upper one, as the
// optional case below requires: its lower profile stays at 0.
Points lowerOf(const CumulEvaluation& p) { return pointsOf(p.first, p.firstCount); }
Points upperOf(const CumulEvaluation& p) { return pointsOf(p.second, p.secondCount); }

// Every expected profile starts with a point at this time at level 0.
constexpr int32_t T0 = kTimeMin;

AstNode* pulse(Model& model, AstNode* interval, AstNode* height) {
  AstNode* const args[] = {interval, height};
  return model.createNode<AstPulse>(AstKind::Pulse, AstType::CumulExpr, args);
}

// The limit is set on the node after it is created, because the constraint builder takes only the
// cumul argument.
AstNode* cumulBound(Model& model, AstKind kind, AstNode* cumul, int32_t limit) {
  AstNode* node = constraint(model, kind, {cumul});
  node->as<AstCumulBoundNode>()->limit = limit;
  return node;
}

// The upper profile is the full pulse whatever the presence. The lower profile holds the pulse
// only when the interval is present, because an absent one adds nothing. With limit 2, a present
// pulse of 3 gives (0, 0) and an optional one gives (0, 1). Limit 3 gives (1, 1) in both cases.
TEST(CumulProfileTest, FixedPulseAndItsCapacityVerdicts) {
  for (const PresenceStatus presence : {Present, Optional}) {
    Harness h;
    AstNode* p = pulse(h.model, intervalVar(h.model, 10, 20, presence), intVar(h.model, 3, 3));
    const CumulEvaluation& profile = computeCumulProfile(p);
    const Points full = {{T0, 0}, {10, 3}, {20, 0}};
    EXPECT_EQ(upperOf(profile), full);
    EXPECT_EQ(lowerOf(profile), (presence == Present ? full : Points{{T0, 0}}));
    struct Limit {
      int32_t limit;
      std::pair<int32_t, int32_t> present, optional;
    };
    for (const Limit& l : {Limit{2, {0, 0}, {0, 1}}, Limit{3, {1, 1}, {1, 1}}}) {
      AstNode* le = cumulBound(h.model, AstKind::CumulLe, p, l.limit);
      h.probe.evaluateNode(le);
      EXPECT_EQ(flagsOf(le), presence == Present ? l.present : l.optional) << "limit " << l.limit;
    }
  }
}

// The start lies in 0..5 and the end in 8..12. The upper profile spans 0..12 at the largest
// height, 4. The lower profile keeps only the part that is always covered, from startMax 5 to
// endMin 8, at the smallest height, 1.
TEST(CumulProfileTest, PulseWithVariableExtentAndHeight) {
  Harness h;
  AstIntervalVar* interval = intervalVar(h.model, 0, 12);
  interval->startMax = 5;
  interval->endMin = 8;
  interval->lengthMin = 3;
  interval->lengthMax = 12;
  AstNode* p = pulse(h.model, interval, intVar(h.model, 1, 4));
  const CumulEvaluation& profile = computeCumulProfile(p);
  EXPECT_EQ(upperOf(profile), (Points{{T0, 0}, {0, 4}, {12, 0}}));
  EXPECT_EQ(lowerOf(profile), (Points{{T0, 0}, {5, 1}, {8, 0}}));

  // Subtracted from a step of 10 at time 0, the pulse enters negated.
  AstNode* const stepArgs[] = {intVar(h.model, 10, 10)};
  AstStepAt* step = h.model.createNode<AstStepAt>(AstKind::StepAt, AstType::CumulExpr, stepArgs);
  step->time = 0;
  AstNode* const minusArgs[] = {step, p};
  AstNode* minus =
      h.model.createNode<AstCumulMinus>(AstKind::CumulMinus, AstType::CumulExpr, minusArgs);
  // 10 minus the pulse swaps its bounds. The upper profile is 10 less the lower pulse, so 9 on
  // 5..8. The lower profile is 10 less the upper pulse, so 6 on 0..12.
  const CumulEvaluation& difference = computeCumulProfile(minus);
  EXPECT_EQ(upperOf(difference), (Points{{T0, 0}, {0, 10}, {5, 9}, {8, 10}}));
  EXPECT_EQ(lowerOf(difference), (Points{{T0, 0}, {0, 6}, {12, 10}}));
}

// At time 10 one pulse ends as the other starts, so the two changes cancel and no point is left at
// 10. Both are fixed and present, so the lower and upper profiles match.
TEST(CumulProfileTest, PulsesMeetingAtOneTimeMergeTheirPoints) {
  Harness h;
  AstNode* sum = h.model.createNode<AstCumulSum>(
      AstKind::CumulSum, AstType::CumulExpr,
      std::vector<AstNode*>{h.model.createNode<AstNode>(
          AstKind::CumulExprArray, AstType::CumulExprArray,
          std::vector<AstNode*>{
              pulse(h.model, intervalVar(h.model, 0, 10), intVar(h.model, 2, 2)),
              pulse(h.model, intervalVar(h.model, 10, 20), intVar(h.model, 2, 2))})});
  const CumulEvaluation& profile = computeCumulProfile(sum);
  EXPECT_EQ(upperOf(profile), (Points{{T0, 0}, {0, 2}, {20, 0}}));
  EXPECT_EQ(lowerOf(profile), upperOf(profile));
}

// Setting the interval absent does not reach the cached profile. Only evaluating the pulse itself
// clears its cumulEvaluation, and only then does the bound see level 0 and hold.
TEST(CumulProfileTest, EvaluatingTheExpressionAgainRebuildsItsProfile) {
  Harness h;
  AstIntervalVar* interval = intervalVar(h.model, 10, 20);
  AstNode* p = pulse(h.model, interval, intVar(h.model, 3, 3));
  AstNode* le = cumulBound(h.model, AstKind::CumulLe, p, 2);
  h.probe.evaluateNode(le);
  EXPECT_EQ(flagsOf(le), std::make_pair(0, 0));
  interval->setPresenceStatus(PresenceStatus::Absent);
  h.probe.evaluateNode(le);  // still the cached profile
  EXPECT_EQ(flagsOf(le), std::make_pair(0, 0));
  h.probe.evaluateNode(p);
  EXPECT_EQ(p->as<AstCumulNode>()->cumulEvaluation, nullptr);
  h.probe.evaluateNode(le);
  EXPECT_EQ(flagsOf(le), std::make_pair(1, 1));
}

// Was wrapping around in 32 bits: three pulses of 1073741823 looked like a negative level.
TEST(CumulProfileTest, SumsBeyondThirtyTwoBitsExceedEveryLimit) {
  // The three pulses overlap on 0..10 for a level of 3221225469, which is above 2147483647. So
  // even the largest 32-bit limit is exceeded.
  Harness h;
  std::vector<AstNode*> pulses;
  for (int k = 0; k < 3; ++k) {
    pulses.push_back(
        pulse(h.model, intervalVar(h.model, 0, 10), intVar(h.model, 1073741823, 1073741823)));
  }
  AstNode* sum = h.model.createNode<AstCumulSum>(
      AstKind::CumulSum, AstType::CumulExpr,
      std::vector<AstNode*>{
          h.model.createNode<AstNode>(AstKind::CumulExprArray, AstType::CumulExprArray, pulses)});
  for (const int32_t limit : {5, 2147483647}) {
    AstNode* le = cumulBound(h.model, AstKind::CumulLe, sum, limit);
    h.probe.evaluateNode(le);
    EXPECT_EQ(flagsOf(le), std::make_pair(0, 0)) << "limit " << limit;
  }
  // Index 1 is the point at time 0, whose value is held in 64 bits.
  EXPECT_EQ(upperOf(computeCumulProfile(sum)).at(1).second, 3 * int64_t{1073741823});
}

}  // namespace
}  // namespace morvane::model
