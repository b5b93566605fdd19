// The first propagation of converted models with and without the pass over the precedence graph:
// the pass only reorders narrowings, so every domain (and failure) must be the same both ways,
// also where noOverlap, the objective and optional intervals propagate beside the precedences.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/domain_snapshot.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve.h"
#include "presolve/presolve_test_helpers.h"
#include "reader/read_helpers.h"
#include "search/search_worker.h"
#include "translate/load_into_worker.h"

namespace morvane::worker {
namespace {

// A random job shop: chained operations of every precedence kind (the at form included) with
// delays of both signs, a few links across jobs (cycles among them), optional operations, length
// ranges, a horizon that is sometimes too tight, one noOverlap per machine and the makespan of
// the present operations minimised.
std::string randomRootPassDocument(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int jobs = uniform(2, 5), machines = uniform(2, 4), n = jobs * machines;
  const int horizon = uniform(8, 20) * machines;
  const char* kinds[] = {"endBeforeStart", "startBeforeStart", "endBeforeEnd", "startBeforeEnd",
                         "endAtStart"};
  std::ostringstream refs, model, ends;
  std::vector<std::vector<int>> onMachine(machines);
  for (int id = 0; id < n; ++id) {
    const int lMin = uniform(1, 6), lMax = uniform(0, 2) == 0 ? uniform(lMin, 9) : lMin;
    const bool optional = uniform(0, 6) == 0;
    refs << (id ? "," : "") << R"({"func":"intervalVar","args":[],"lengthMin":)" << lMin
         << R"(,"lengthMax":)" << lMax << R"(,"endMax":)" << horizon << (optional ? R"(,"status":0)" : "")
         << "}";
    onMachine[uniform(0, machines - 1)].push_back(id);
    if (!optional) ends << (ends.tellp() > 0 ? "," : "") << R"({"func":"endOf","args":[{"ref":)" << id << "}]}";
  }
  bool first = true;
  auto link = [&](int a, int b) {
    const char* kind = kinds[uniform(0, 9) == 0 ? 4 : uniform(0, 3)];
    model << (first ? "" : ",") << R"({"func":")" << kind << R"(","args":[{"ref":)" << a << R"(},{"ref":)" << b
          << "}," << uniform(-2, 4) << "]}";
    first = false;
  };
  for (int j = 0; j < jobs; ++j) {
    for (int k = 1; k < machines; ++k) link(j * machines + k - 1, j * machines + k);
  }
  for (int extra = uniform(0, 3); extra > 0; --extra) link(uniform(0, n - 1), uniform(0, n - 1));
  for (const std::vector<int>& members : onMachine) {
    if (members.size() < 2) continue;
    model << R"(,{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)";
    for (size_t i = 0; i < members.size(); ++i) model << (i ? "," : "") << R"({"ref":)" << members[i] << "}";
    model << "]]}]}";
  }
  std::string text = R"({"model":[)" + model.str() + R"(],"refs":[)" + refs.str() + "]";
  if (ends.tellp() > 0) {
    text += R"(,"objective":{"func":"minimize","args":[{"func":"intMax","args":[[)" + ends.str() + "]]}]}";
  }
  return text + "}";
}

struct RootPassOutcome {
  int status;
  std::vector<std::string> domains;
};

RootPassOutcome propagateConverted(const model::PresolveResult& presolved, bool pass) {
  createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  thisWorker().precedenceGraphPass_ = pass;
  RootPassOutcome out{-1, {}};
  if (loadIntoWorker(presolved) != 0) {
    destroyWorker();
    return out;
  }
  finishWorkerModel();
  out.status = runInitialPropagation();
  if (out.status == 0) {
    DomainSnapshot* s = snapshotWorkerDomains();
    for (uint32_t i = 0; i < s->nbIntVars(); ++i) {
      const IntDomainEntry& e = s->intEntry(i);
      out.domains.push_back("int " + std::to_string(i) + ": " + std::to_string(e.status) + " [" +
                            std::to_string(e.min) + "," + std::to_string(e.max) + "]");
    }
    for (uint32_t j = 0; j < s->nbIntervalVars(); ++j) {
      const IntervalDomainEntry& e = s->intervalEntry(j);
      std::ostringstream line;
      line << "interval " << j << ": " << int(e.status) << " s[" << e.startMin << "," << e.startMax << "] e["
           << e.endMin << "," << e.endMax << "] l[" << e.lengthMin << "," << e.lengthMax << "]";
      out.domains.push_back(line.str());
    }
    DomainSnapshot::destroy(s);
  }
  destroyWorker();
  return out;
}

TEST(RootPrecedencePassTest, ConvertedModelsPropagateTheSameWithAndWithoutThePass) {
  int succeeded = 0, failed = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const std::string text = randomRootPassDocument(seed);
    model::testing::ReadResult read = model::testing::readText(text);
    ASSERT_EQ(read.error, "") << text;
    Parameters parameters;
    model::testing::RecordingReporter reporter;
    const model::Deadline deadline = model::NoDeadline;
    const model::PresolveResult presolved = model::presolve(*read.model, parameters, &reporter, &deadline);
    if (presolved.status_ != PresolveStatus::Ok) continue;
    const RootPassOutcome queueOnly = propagateConverted(presolved, false);
    const RootPassOutcome withPass = propagateConverted(presolved, true);
    ASSERT_EQ(withPass.status, queueOnly.status) << "seed " << seed << "\n" << text;
    ASSERT_EQ(withPass.domains, queueOnly.domains) << "seed " << seed << "\n" << text;
    (queueOnly.status == 0 ? succeeded : failed) += 1;
  }
  // Both outcomes must be exercised: most models propagate, a tight horizon fails some.
  EXPECT_GT(succeeded, 40);
  EXPECT_GT(failed, 5);
}

}  // namespace
}  // namespace morvane::worker
