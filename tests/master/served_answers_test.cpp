// A served enumeration whose client sends back an answer the search reported before the client's
// first solution: the master answers it as a repeat ("does not improve") and the enumeration
// still reports each answer once, whether the answers are kept whole or, on one worker, as
// fingerprints. A master that kept nothing until the client's first solution arrived would
// report the answer twice.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/solution_origin.h"
#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

// Sends the first answer reported back to the master as a client's solution, once it has been
// reported, and keeps the values of every answer reported.
class EchoingReporter : public testing::OrderedReporter {
public:
  void solution(const Solution& s, bool verified, bool better, double t) override {
    OrderedReporter::solution(s, verified, better, t);
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < s.nbIntVars(); ++i) values.push_back(s.intValue(i));
    answers.push_back(values);
    if (master != nullptr && answers.size() == 1) {
      master->inbox_.push(
          ToMasterSolutionFound{-1, SolutionPtr(Solution::clone(&s)), OriginExternal, 0});
    }
  }

  Master* master = nullptr;
  std::vector<std::vector<int32_t>> answers;
};

TEST(ServedAnswersThreadsTest, AClientsRepeatOfAnAnswerReportedBeforeItsFirstSolutionIsCaught) {
  const struct {
    const char* label;
    int integers;
    int max;
    uint32_t workers;
    size_t answers;
  } rows[] = {
      {"two integers, one worker: kept whole", 2, 20, 1, 441},
      {"five integers, one worker: kept as fingerprints", 5, 3, 1, 1024},
      {"five integers, two workers: kept whole", 5, 3, 2, 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string refs, constraints;
    for (int i = 0; i < row.integers; ++i) {
      refs += std::string(i ? "," : "") + R"({"func":"intVar","args":[],"min":0,"max":)" +
              std::to_string(row.max) + "}";
      constraints += std::string(i ? "," : "") + R"({"func":"intLe","args":[{"ref":)" +
                     std::to_string(i) + "}," + std::to_string(row.max) + "]}";
    }
    auto model =
        testing::readModelText(R"({"model":[)" + constraints + R"(],"refs":[)" + refs + "]}");
    Parameters p;
    p.nbWorkers = row.workers;
    p.workerTemplate.searchType = SearchType::FDS;
    EchoingReporter reporter;
    Master master(&reporter, p);
    master.servesClient();
    reporter.master = &master;
    const SolveResult result = master.solve(*model, -1);
    EXPECT_FALSE(result.error) << reporter.all();
    EXPECT_TRUE(result.proof) << reporter.all();
    const std::set<std::vector<int32_t>> distinct(reporter.answers.begin(), reporter.answers.end());
    EXPECT_EQ(reporter.answers.size(), row.answers);
    EXPECT_EQ(distinct.size(), row.answers);
    EXPECT_EQ(result.nbSolutions, row.answers);
    EXPECT_EQ(reporter.count("Ignoring external solution [none] (does not improve the best "
                             "solution)."),
              1u)
        << reporter.all();
  }
}

}  // namespace
}  // namespace morvane::master
