// The level pass and the step copies against brute force: tiny reservoirs of 2 to 4 steps on
// interval starts and ends (times 0..14), heights constant or integer variables in -3..3 (some
// negated, some optional), optional intervals. Variable-height steps are posted as the
// translation posts them: on a pair of copies unless both sources are present.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "interval/oracle.h"
#include "propagators/resource/reservoir.h"
#include "propagators/resource/reservoir_step_copy.h"

namespace morvane::worker {
namespace {

using namespace interval_oracle;

// Step i stands on interval i: at its end when ends[i % size] is set, with height h(i) = the
// constant heights[i % size], or integer variable k when it is kVar + k (minus it when
// kNegVar + k). `constant`: one more step at time 3 with that height (0: none).
struct ReservoirShape {
  // Heights at or above kVar name integer variables and those at or above kNegVar name negated
  // ones, so 101 reads variable 1 and 200 reads minus variable 0; plain constants must stay below
  // kVar.
  static constexpr int32_t kVar = 100;
  static constexpr int32_t kNegVar = 200;
  std::vector<int32_t> heights;
  std::vector<bool> ends;
  int32_t constant = 0;

  // Both tables repeat by index modulo their size: with heights {2, -3, 1} and ends {false, true},
  // step 2 takes ends[0] and stands on the start of interval 2.
  int32_t h(size_t i) const { return heights[i % heights.size()]; }
  bool atEnd(size_t i) const { return ends[i % ends.size()]; }
  bool variable(size_t i) const { return h(i) >= kVar; }
  bool negated(size_t i) const { return h(i) >= kNegVar; }
  size_t var(size_t i) const { return size_t(h(i) - (negated(i) ? kNegVar : kVar)); }
  // Builds the step list for the case name, e.g. heights {V0, -2} with ends {true, false} give "
  // end:v0 start:-2".
  std::string describe() const {
    std::string out;
    for (size_t i = 0; i < heights.size(); ++i) {
      out += std::string(" ") + (atEnd(i) ? "end:" : "start:") +
             (variable(i) ? (negated(i) ? "-v" : "v") + std::to_string(var(i)) : std::to_string(h(i)));
    }
    if (constant) out += " at3:" + std::to_string(constant);
    return out;
  }
};

// One interval per entry of shape.heights, `ints` integer variables, and `limit` passed as the
// discrete low capacity limit; times and lengths are kept small so brute force can list every
// assignment.
Case reservoirCase(int32_t levelMin, int32_t levelMax, ReservoirShape shape, uint32_t ints, int32_t limit) {
  Case c;
  c.name = "level [" + std::to_string(levelMin) + ", " + std::to_string(levelMax) + "] steps" + shape.describe() +
           " limit " + std::to_string(limit);
  c.params.discreteLowCapacityLimit = limit;
  c.intervals = uint32_t(shape.heights.size());
  c.ints = ints;
  c.timeMax = 10;
  c.lengthMin = 0;
  c.lengthMax = 4;
  c.intMin = -3;
  c.intMax = 3;
  // Chooses between a direct step and a pair of copies at post time, from the presences the
  // variables have when posting.
  c.post = [shape, levelMin, levelMax](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>& n) {
    std::vector<ReservoirStepInput> steps;
    for (size_t i = 0; i < v.size(); ++i) {
      ReservoirStepInput in{};
      in.timeKind = shape.atEnd(i) ? StepAtEnd : StepAtStart;
      in.time = reinterpret_cast<uint64_t>(v[i]);
      if (!shape.variable(i)) {
        in.heightKind = ReservoirStepInput::kInputConstant;
        in.height = uint64_t(uint32_t(shape.h(i)));
      } else if (v[i]->isPresent() && n[shape.var(i)]->isPresent()) {
        in.heightKind = shape.negated(i) ? ReservoirStepInput::kInputNegated : ReservoirStepInput::kInputVariable;
        in.height = reinterpret_cast<uint64_t>(n[shape.var(i)]);
      } else {
        // The copies of the translation, the step reading the copy height (minus it when negated).
        const IntervalVar* x = v[i];
        // The copies start optional with the source's current bounds; the channel posted below
        // ties them to the sources.
        IntervalVar* copy =
            createAuxIntervalVar(Optional, x->startMin, x->startMax, x->endMin, x->endMax, x->lengthMin, x->lengthMax);
        IntVar* copyHeight = createAuxIntVar(packRange(n[shape.var(i)]->min, n[shape.var(i)]->max), Optional);
        ReservoirStepCopy::post(v[i], n[shape.var(i)], copy, copyHeight);
        in.heightKind = shape.negated(i) ? ReservoirStepInput::kInputNegated : ReservoirStepInput::kInputVariable;
        in.time = reinterpret_cast<uint64_t>(copy);
        in.height = reinterpret_cast<uint64_t>(copyHeight);
      }
      steps.push_back(in);
    }
    // The extra constant step goes last, at fixed time 3.
    if (shape.constant) {
      ReservoirStepInput in{};
      in.timeKind = StepAtConstant;
      in.time = 3;
      in.heightKind = ReservoirStepInput::kInputConstant;
      in.height = uint64_t(uint32_t(shape.constant));
      steps.push_back(in);
    }
    Reservoir::post(steps.data(), uint32_t(steps.size()))->restrictLevel(packRange(levelMin, levelMax));
  };
  // Brute force: step changes are summed per time in an ordered map, then the running level is
  // checked after each time in increasing order. Steps at one time merge first, so +2 and -3 at
  // the same time only show their net -1. Absent intervals and absent height variables add
  // nothing.
  c.holds = [shape, levelMin, levelMax](const Assignment& a) {
    std::map<int32_t, int32_t> change;
    if (shape.constant) change[3] += shape.constant;
    for (size_t i = 0; i < a.intervals.size(); ++i) {
      const IntervalValue& x = a.intervals[i];
      if (!x.present) continue;
      int32_t h = shape.h(i);
      if (shape.variable(i)) {
        const IntValue& v = a.ints[shape.var(i)];
        if (!v.present) continue;
        h = shape.negated(i) ? -v.value : v.value;
      }
      change[shape.atEnd(i) ? x.end() : x.start] += h;
    }
    int32_t level = 0;
    for (const auto& [t, d] : change) {
      level += d;
      if (level < levelMin || level > levelMax) return false;
    }
    return true;
  };
  return c;
}

class ReservoirOracleTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReservoirOracleTest, KeepsSolutionsAndDecidesFixedAssignments) { checkOracle(GetParam()); }

// Shorthands for the height tables: variable 0, variable 1 and minus variable 0.
constexpr int32_t V0 = ReservoirShape::kVar;
constexpr int32_t V1 = ReservoirShape::kVar + 1;
constexpr int32_t N0 = ReservoirShape::kNegVar;

std::vector<Case> reservoirConstantHeights() {
  std::vector<Case> cases;
  for (int32_t limit : {0, 64}) {
    // Interval 0 adds 2 at its end, interval 1 removes 1 at its start; the level must stay in [0,
    // 3].
    cases.push_back(reservoirCase(0, 3, {{2, -1}, {true, false}}, 0, limit));
    cases.push_back(reservoirCase(0, 4, {{3, -2, -1}, {true, false, false}}, 0, limit));
    cases.push_back(reservoirCase(-2, 2, {{2, -3, 1}, {false, true}}, 0, limit));
    cases.push_back(reservoirCase(0, 5, {{-2, 1}, {false, true}, 3}, 0, limit));
  }
  return cases;
}

std::vector<Case> reservoirVariableHeights() {
  std::vector<Case> cases;
  for (int32_t limit : {0, 64}) {
    cases.push_back(reservoirCase(0, 3, {{V0, -2}, {true, false}}, 1, limit));
    cases.push_back(reservoirCase(-1, 2, {{V0, V1}, {false, true}}, 2, limit));
    cases.push_back(reservoirCase(0, 4, {{N0, 2, -1}, {false, true, false}}, 1, limit));
  }
  // Three heights over two end flags: the constant -1 step takes ends[0] and stands at an end.
  // Making the integer variables optional lets a height be absent while its interval is present.
  Case optionalHeights = reservoirCase(0, 3, {{V0, V1, -1}, {true, false}}, 2, 64);
  optionalHeights.name += ", optional heights";
  optionalHeights.intsOptional = true;
  cases.push_back(optionalHeights);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ConstantHeights, ReservoirOracleTest, ::testing::ValuesIn(reservoirConstantHeights()),
                         caseTestName);
INSTANTIATE_TEST_SUITE_P(VariableHeights, ReservoirOracleTest, ::testing::ValuesIn(reservoirVariableHeights()),
                         caseTestName);

}  // namespace
}  // namespace morvane::worker
