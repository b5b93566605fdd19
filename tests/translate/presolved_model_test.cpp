// Documents read, presolved and converted as a solve does: the conversion takes what presolve
// hands over (linked slots, numbered variables, its node order).
#include <gtest/gtest.h>

#include <string>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve.h"
#include "presolve/presolve_test_helpers.h"
#include "reader/read_helpers.h"
#include "search/search_worker.h"
#include "translate/conversion_error.h"
#include "translate/load_into_worker.h"

namespace morvane::worker {
namespace {

model::PresolveResult presolveText(const std::string& text) {
  model::testing::ReadResult read = model::testing::readText(text);
  EXPECT_EQ(read.error, "");
  Parameters parameters;
  model::testing::RecordingReporter reporter;
  const model::Deadline deadline = model::NoDeadline;
  return model::presolve(*read.model, parameters, &reporter, &deadline);
}

class PresolvedModelTest : public ::testing::Test {
protected:
  void SetUp() override { createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { destroyWorker(); }

  // The example job shop, presolved, converted and propagated; the result must outlive the engine.
  void loadJobShop() {
    jobShop_ = presolveText(
        model::testing::readFile(std::string(CORVALA_EXAMPLES_DIR) + "/jobshop_3x3.json"));
    ASSERT_EQ(jobShop_.status_, PresolveStatus::Ok);
    ASSERT_EQ(loadIntoWorker(jobShop_), 0);
    finishWorkerModel();
    ASSERT_EQ(runInitialPropagation(), 0);
  }

  model::PresolveResult jobShop_;
};

std::string job(int length) {
  return R"({"func":"intervalVar","args":[],"startMax":20,"lengthMin":)" + std::to_string(length) +
         R"(,"lengthMax":)" + std::to_string(length) + "}";
}

TEST_F(PresolvedModelTest, ChainOnAMachineWithAnEndObjectiveLoadsAndPropagates) {
  const std::string text =
      R"({"model":[{"func":"endBeforeStart","args":[{"ref":0},{"ref":1}]},)"
      R"({"func":"endBeforeStart","args":[{"ref":1},{"ref":2}]},)"
      R"({"func":"noOverlap","args":[{"func":"sequenceVar","args":[[{"ref":0},{"ref":1},{"ref":2}]]}]}],)"
      R"("refs":[)" + job(3) + "," + job(4) + "," + job(5) +
      R"(],"objective":{"func":"minimize","args":[{"func":"endOf","args":[{"ref":2}]}]}})";
  model::PresolveResult result = presolveText(text);
  ASSERT_EQ(result.status_, PresolveStatus::Ok);
  ASSERT_EQ(loadIntoWorker(result), 0);
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  // The reader numbers the intervals by its own order; their lengths tell them apart.
  for (uint32_t i = 0; i < 3; ++i) {
    const IntervalVar* v = intervalVarByIndex(i);
    const int32_t expectedMin = v->lengthMin == 3 ? 0 : v->lengthMin == 4 ? 3 : 7;
    EXPECT_EQ(v->startMin, expectedMin) << "length " << v->lengthMin;
    EXPECT_EQ(v->startMax, expectedMin + 13) << "length " << v->lengthMin;
  }
  const Objective& objective = thisWorker().objective_;
  ASSERT_EQ(objective.count, 1u);
  EXPECT_EQ(objective.vars[0]->min, 12);
  EXPECT_EQ(objective.vars[0]->max, 25);
}

// The makespan is the maximum of the jobs' ends: the n-ary maximum ties the objective to the
// schedule (was refused before the maxima were wired). Job 3 takes 4 + 3 + 1 = 8.
TEST_F(PresolvedModelTest, JobShopWithAMakespanConvertsAndPropagates) {
  ASSERT_NO_FATAL_FAILURE(loadJobShop());
  const Objective& objective = thisWorker().objective_;
  ASSERT_EQ(objective.count, 1u);
  IntVar* makespan = objective.vars[0];
  EXPECT_TRUE(makespan->isPresent());
  EXPECT_GE(makespan->min, 8);
}

// The other direction: a bound on the makespan (the optimum, 11) reaches every end.
TEST_F(PresolvedModelTest, JobShopMakespanBoundsEveryEnd) {
  ASSERT_NO_FATAL_FAILURE(loadJobShop());
  ASSERT_TRUE(thisWorker().objective_.vars[0]->setMax(11));
  ASSERT_EQ(thisWorker().propagate(), 0);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_LE(intervalVarByIndex(i)->endMax, 11) << "interval " << i;
}

// One meaning of a presence implication between the two intervals of a precedence, from the
// document to the engine: the presence network records it, the conversion lets only the side
// whose presence is implied push while optional, and the structure analysis marks as implied
// only the point of the interval whose presence implies the other's. x (ref 0) and y (ref 1)
// are optional; the names tell them apart after presolve. Each side's own unit test once agreed
// with its own reading, which disagreed with the network's.
TEST_F(PresolvedModelTest, PresenceImplicationOfAPrecedenceHasOneMeaningThroughThePipeline) {
  struct Case {
    const char* what;
    bool xImpliesY;
    const char* form;
    const char* x;  // x's domain
    const char* y;
    // After loading and the first propagation:
    bool xAbsent, yAbsent;
    bool xStartImplied, yStartImplied;
  };
  const char* fixedX = R"("startMin":10,"startMax":10,"lengthMin":10,"lengthMax":10)";
  const char* earlyY = R"("startMin":0,"startMax":5,"lengthMin":1,"lengthMax":1)";
  const char* freeX = R"("startMin":0,"startMax":50,"lengthMin":3,"lengthMax":3)";
  const char* freeY = R"("startMin":0,"startMax":50,"lengthMin":2,"lengthMax":2)";
  const Case cases[] = {
      // y cannot follow x; with x present y is, so y's bounds push x while y is optional and x
      // cannot fit: x is absent, y free. The reverse reading made y absent instead.
      {"x implies y, y too early for x", true, "endBeforeStart", fixedX, earlyY, true, false, false, false},
      // Now x's bounds push y while x is optional: y is absent, x free.
      {"y implies x, y too early for x", false, "endBeforeStart", fixedX, earlyY, false, true, false, false},
      {"x implies y, start at start", true, "startAtStart", freeX, freeY, false, false, true, false},
      {"y implies x, start at start", false, "startAtStart", freeX, freeY, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string presenceX = R"({"func":"intervalPresenceOf","args":[{"ref":0}]})";
    const std::string presenceY = R"({"func":"intervalPresenceOf","args":[{"ref":1}]})";
    const std::string implication =
        R"({"func":"boolImplies","args":[)" +
        (c.xImpliesY ? presenceX + "," + presenceY : presenceY + "," + presenceX) + "]}";
    const std::string text =
        R"({"model":[)" + implication + R"(,{"func":")" + c.form +
        R"(","args":[{"ref":0},{"ref":1}]}],"refs":[{"func":"intervalVar","args":[],"status":0,"name":"x",)" +
        c.x + R"(},{"func":"intervalVar","args":[],"status":0,"name":"y",)" + c.y + "}]}";
    destroyWorker();
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    model::PresolveResult result = presolveText(text);
    ASSERT_EQ(result.status_, PresolveStatus::Ok);
    ASSERT_EQ(loadIntoWorker(result), 0);
    finishWorkerModel();
    ASSERT_EQ(runInitialPropagation(), 0);
    const IntervalVar* x = nullptr;
    const IntervalVar* y = nullptr;
    for (uint32_t i = 0; i < 2; ++i) {
      const IntervalVar* v = intervalVarByIndex(i);
      (std::string(thisWorker().intervalNames_[i]) == "x" ? x : y) = v;
    }
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->isAbsent(), c.xAbsent);
    EXPECT_EQ(y->isAbsent(), c.yAbsent);
    EXPECT_FALSE(x->isPresent());
    EXPECT_FALSE(y->isPresent());
    EXPECT_EQ(!x->header.has(FlagStartNotImplied), c.xStartImplied);
    EXPECT_EQ(!y->header.has(FlagStartNotImplied), c.yStartImplied);
  }
}

TEST_F(PresolvedModelTest, TheObjectiveMarksTheDirectionThatImprovesItOnEachVariableItReads) {
  // x in [0, 10], y in [1, 10], z in [-5, 5] (told apart by their minimum). Marks: '+' raising
  // improves, '-' lowering improves, '.' none (not read, read both ways, or read through an
  // operator the walk does not follow).
  struct Case {
    const char* objective;
    const char* marks;  // x, y, z
  } cases[] = {
      {R"("maximize","args":[{"func":"intPlus","args":[{"ref":0},{"ref":1}]}])", "++."},
      {R"("minimize","args":[{"func":"intPlus","args":[{"ref":0},{"ref":1}]}])", "--."},
      {R"("minimize","args":[{"func":"intMinus","args":[{"ref":1},{"func":"intTimes","args":[{"ref":0},2]}]}])",
       "+-."},
      {R"("maximize","args":[{"func":"intNeg","args":[{"func":"intSum","args":[[{"ref":0},{"func":"intTimes","args":[-3,{"ref":1}]}]]}]}])",
       "-+."},
      // z takes both signs, so x's effect has none; x is never negative, so z's follows it.
      {R"("maximize","args":[{"func":"intTimes","args":[{"ref":0},{"ref":2}]}])", "..+"},
      {R"("maximize","args":[{"func":"intPlus","args":[{"ref":0},{"func":"intMinus","args":[{"ref":1},{"ref":0}]}]}])",
       ".+."},
      {R"("maximize","args":[{"func":"intMax2","args":[{"func":"intDiv","args":[{"ref":0},2]},{"func":"intAbs","args":[{"ref":2}]}]}])",
       "+.."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.objective);
    destroyWorker();
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    const std::string text =
        R"({"refs":[{"func":"intVar","args":[],"min":0,"max":10},{"func":"intVar","args":[],"min":1,"max":10},)"
        R"({"func":"intVar","args":[],"min":-5,"max":5}],)"
        R"("model":[{"func":"intLe","args":[{"func":"intSum","args":[[{"ref":0},{"ref":1},{"ref":2}]]},12]}],)"
        R"("objective":{"func":)" + std::string(k.objective) + "}}";
    model::PresolveResult result = presolveText(text);
    ASSERT_EQ(result.status_, PresolveStatus::Ok);
    ASSERT_EQ(loadIntoWorker(result), 0);
    Worker& w = thisWorker();
    std::string marks = "???";
    for (uint32_t i = 0; i < 3; ++i) {
      const IntVar* v = w.intVarAt(w.intVars_[i]);
      const bool up = v->header.has(FlagObjectiveUp);
      const bool down = v->header.has(FlagObjectiveDown);
      marks[v->min == 0 ? 0 : v->min == 1 ? 1 : 2] = up && !down ? '+' : down && !up ? '-' : '.';
    }
    EXPECT_EQ(marks, k.marks);
  }
}

}  // namespace
}  // namespace morvane::worker
