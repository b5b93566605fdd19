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
#include "translate/conversion_error.h"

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
  ASSERT_EQ(result.loadIntoWorker(), 0);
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

// The makespan as a maximum of ends needs the n-ary maximum, not wired yet: the whole solve must
// end with the message rather than search without its objective.
TEST_F(PresolvedModelTest, JobShopWithAMakespanIsRefusedUntilMaximaAreWired) {
  model::PresolveResult result = presolveText(
      model::testing::readFile(std::string(CORVALA_EXAMPLES_DIR) + "/jobshop_3x3.json"));
  ASSERT_EQ(result.status_, PresolveStatus::Ok);
  try {
    result.loadIntoWorker();
    ADD_FAILURE() << "loaded without its objective";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Conversion not implemented: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace morvane::worker
