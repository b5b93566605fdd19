// Whole solves through build/corvala of small job shops and small enumerations under FDS options
// a user may set, each held to a proof within a limit on branches or fails rather than on time, and
// enumerations served to a client that sends solutions of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/program_run.h"

namespace {

using morvane::testing::ProgramRun;
using morvane::testing::ProgramRunTest;
using morvane::testing::savedModel;

class FdsOptionsSolveTest : public ProgramRunTest {};

// js-400355: 3 jobs x 5 machines without a horizon, minimising [makespan; sum of job ends; sum
// of starts], optimum [378; 996; 1989]; and the same maximising the negated levels. Choices on
// the objective split its levels' domains of a billion values evenly: a branch at 5/9 of one made
// the first solution [596522469; ...], and each later choice on a level closed against it a few
// units per propagation round, so one worker stalled at 727 branches while memory grew by 16 MB
// a second. Each of these four runs reached 20000 branches without a proof (seed 1 minimising
// after 16 s and with 481 MB). Without the option it proves in 179 branches; with it, now in
// about 2000.
TEST_F(FdsOptionsSolveTest, ChoicesOnTheObjectiveProveWithinABranchLimit) {
  const struct {
    const char* model;
    const char* optimal;
  } cases[] = {{"js400355_lex3.json", "Objective value: [378; 996; 1989] (optimal)"},
               {"js400355_lex3_max.json", "Objective value: [-378; -996; -1989] (optimal)"}};
  for (const auto& c : cases) {
    for (const char* seed : {"1", "2"}) {
      const ProgramRun r = run({"--model", savedModel(c.model), "--nbWorkers", "1", "--searchType",
                                "FDS", "--fdsBranchOnObjective", "true", "--fdsInitialRestartLimit",
                                "10", "--randomSeed", seed, "--workerBranchLimit", "20000",
                                "--timeLimit", "120", "--color", "Never"});
      const std::string label = std::string(c.model) + " seed " + seed + "\n" + r.out;
      ASSERT_EQ(r.status, 0) << label << r.err;
      EXPECT_NE(r.out.find(c.optimal), std::string::npos) << label;
    }
  }
}

// The restart settings of a budget that does not grow: every run the same (a factor of 1), or the
// same integer for millions of runs (a factor just above 1, geometric or nested).
struct UnchangingBudget {
  const char* strategy;
  const char* factor;
};
constexpr UnchangingBudget kUnchangingBudgets[] = {
    {"Geometric", "1"}, {"Geometric", "1.0000001"}, {"Nested", "1.0000001"}};

// js-300114: 4 jobs x 3 machines, minimising [makespan; end of job 0; sum of job ends], optimum
// [326; 111; 1027]. With a budget of 1 or 2 fails that does not grow, a run ended on a literal
// refuted by strong branching (put back untried) or on a choice refuted on both sides, its
// no-good kept neither, and the next run did the same: 1.4 million restarts in 3 s without a
// proof, FDS and FDSLB alike. Keeping that refutation only at a factor of 1 left a factor of
// 1.0000001 (3.9 million restarts in 10 s, no proof) as it was. Each such run now keeps it.
TEST_F(FdsOptionsSolveTest, RunsOfABudgetThatDoesNotGrowProveWithinAFailLimit) {
  for (const UnchangingBudget& b : kUnchangingBudgets) {
    for (const char* search : {"FDS", "FDSLB"}) {
      for (const char* budget : {"1", "2"}) {
        const ProgramRun r = run({"--model", savedModel("js300114_lex3.json"), "--nbWorkers", "1",
                                  "--searchType", search, "--fdsInitialRestartLimit", budget,
                                  "--fdsRestartStrategy", b.strategy, "--fdsRestartGrowthFactor",
                                  b.factor, "--workerFailLimit", "100000", "--timeLimit", "120",
                                  "--color", "Never"});
        const std::string label = std::string(search) + " " + b.strategy + " factor " + b.factor +
                                  " budget " + budget + "\n" + r.out;
        ASSERT_EQ(r.status, 0) << label << r.err;
        EXPECT_NE(r.out.find("Objective value: [326; 111; 1027] (optimal)"), std::string::npos) << label;
      }
    }
  }
}

// An enumeration of `solutions` answers on `workers` workers under `options`: it completes, and
// each answer is reported once, whichever worker found it, and the summary counts every line. Two
// workers search side by side and may each find an answer: the master reports it once.
void expectEachSolutionOnce(const ProgramRun& r, int solutions, int workers, const std::string& label) {
  ASSERT_EQ(r.status, 0) << label << r.err;
  EXPECT_NE(r.out.find("Search space completely explored."), std::string::npos) << label;
  int total = 0;
  for (int w = 0; w < workers; ++w) {
    const std::string line = "Solution [Verified] Worker " + std::to_string(w) + "\n";
    for (size_t at = r.out.find(line); at != std::string::npos; at = r.out.find(line, at + 1)) ++total;
  }
  EXPECT_EQ(total, solutions) << label;
  EXPECT_NE(r.out.find("Solutions: " + std::to_string(total) + "\n"), std::string::npos) << label;
}

// A served enumeration without objective: x <= y over 0..40 (861 solutions) or three integers in
// 0..30 all different (26,970), FDS on `workers` workers, the client's lines written at once
// behind the command. A client's solution is a source beside the workers: the client may send
// one twice, or one a worker finds (before it or after), and a "stop" read during presolve ends
// the solve with the client's solutions still to answer. Each answer is reported once: one
// worker with a client's repeat reported x = 3, y = 5 three times (863 solutions), 120 of the
// 26,970 twice; two workers stopped in presolve reported the client's two equal solutions both.
TEST_F(FdsOptionsSolveTest, ServedEnumerationsReportEachSolutionOnceWhateverTheClientSends) {
  const std::string xLeY =
      R"("model":[{"func":"intLe","args":[{"ref":0},{"ref":1}]}],"refs":[)"
      R"({"func":"intVar","args":[],"min":0,"max":40},{"func":"intVar","args":[],"min":0,"max":40}])";
  std::string threeDifferent = R"("model":[)";
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      threeDifferent += std::string(i + j > 1 ? "," : "") + R"({"func":"intNe","args":[{"ref":)" +
                        std::to_string(i) + R"(},{"ref":)" + std::to_string(j) + "}]}";
    }
  }
  threeDifferent += R"(],"refs":[)";
  for (int i = 0; i < 3; ++i) {
    threeDifferent += std::string(i ? "," : "") + R"({"func":"intVar","args":[],"min":0,"max":30})";
  }
  threeDifferent += "]";
  auto solutionLine = [](std::initializer_list<int> values) {
    std::string line = R"({"msg":"solution","data":{"values":[)";
    int id = 0;
    for (int v : values) {
      line += std::string(id ? "," : "") + R"({"id":)" + std::to_string(id) + R"(,"value":)" +
              std::to_string(v) + "}";
      ++id;
    }
    return line + "]}}\n";
  };
  const std::string twice = solutionLine({3, 5}) + solutionLine({3, 5});
  std::string first120;
  for (int a = 0, n = 0; a <= 30 && n < 120; ++a) {
    for (int b = 0; b <= 30 && n < 120; ++b) {
      for (int c = 0; c <= 30 && n < 120; ++c) {
        if (a == b || a == c || b == c) continue;
        first120 += solutionLine({a, b, c});
        ++n;
      }
    }
  }
  const struct {
    const char* name;
    const std::string& model;
    int workers;
    std::string client;
    // 0: the client's solutions and every answer the search finds, to its end.
    int solutions;
  } rows[] = {{"x <= y, one worker, a client's repeat", xLeY, 1, twice, 861},
              {"x <= y, two workers, a client's repeat", xLeY, 2, twice, 861},
              {"three different, one worker, 120 client solutions", threeDifferent, 1, first120, 26970},
              // The stop is read during presolve in most runs: then no search runs.
              {"x <= y, two workers, a client's repeat and a stop", xLeY, 2,
               twice + R"({"msg":"stop"})" "\n", 0}};
  for (const auto& row : rows) {
    const std::string input = writeModel(
        "served.jsonl", R"({"msg":"handshake","version":"2024.1.0"})" "\n"
                        R"({"msg":"solve",)" + row.model + R"(,"parameters":{"searchType":"FDS",)"
                        R"("nbWorkers":)" + std::to_string(row.workers) + R"(,"timeLimit":120}})" "\n" +
                        row.client);
    for (int k = 0; k < (row.solutions == 0 ? 5 : 1); ++k) {
      const ProgramRun r = run({}, "", input);
      const std::string label = std::string(row.name) + ", run " + std::to_string(k + 1);
      ASSERT_EQ(r.status, 0) << label << r.err;
      std::map<std::string, int> times;
      int lines = 0;
      for (size_t at = r.out.find(R"({"msg":"solution")"); at != std::string::npos;
           at = r.out.find(R"({"msg":"solution")", at + 1)) {
        const size_t values = r.out.find(R"("values":)", at);
        ++times[r.out.substr(values, r.out.find('\n', values) - values)];
        ++lines;
      }
      for (const auto& [values, count] : times) {
        if (count == 1) continue;
        ADD_FAILURE() << label << ": " << values << " reported " << count << " times";
        break;
      }
      EXPECT_NE(r.out.find(R"("nbSolutions":)" + std::to_string(lines) + ","), std::string::npos)
          << label << "\n" << r.out.substr(r.out.rfind(R"({"msg":"summary")"));
      if (row.solutions != 0) {
        EXPECT_EQ(lines, row.solutions) << label;
        EXPECT_NE(r.out.find("Search space completely explored."), std::string::npos) << label;
      }
    }
  }
}

// x + y = 3 over 0..3 without objective: 4 solutions; with x in 0..0 the root decides the only
// one. A run may end on a solution (it counts a fail); none of it went into the no-good, so under
// a budget of 1 each run found and reported the same solutions again (537,300 of them in 10 s),
// and under 2 some twice before the enumeration completed.
TEST_F(FdsOptionsSolveTest, EnumerationsUnderABudgetThatDoesNotGrowReportEachSolutionOnce) {
  const struct {
    const char* name;
    int32_t xMax;
    int solutions;
  } models[] = {{"four.json", 3, 4}, {"one_at_the_root.json", 0, 1}};
  for (const auto& m : models) {
    const std::string path = writeModel(
        m.name, R"({"model":[{"func":"intEq","args":[{"func":"intPlus","args":[{"ref":0},{"ref":1}]},3]}],)"
                R"("refs":[{"func":"intVar","args":[],"min":0,"max":)" + std::to_string(m.xMax) +
                    R"(},{"func":"intVar","args":[],"min":0,"max":3}]})");
    for (const UnchangingBudget& b : kUnchangingBudgets) {
      for (const char* search : {"FDS", "FDSLB"}) {
        for (const char* budget : {"1", "2"}) {
          for (int workers : {1, 2}) {
            const ProgramRun r = run({"--model", path, "--nbWorkers", std::to_string(workers),
                                      "--searchType", search, "--fdsInitialRestartLimit", budget,
                                      "--fdsRestartStrategy", b.strategy, "--fdsRestartGrowthFactor",
                                      b.factor, "--workerFailLimit", "100000", "--timeLimit", "120",
                                      "--color", "Never"});
            expectEachSolutionOnce(r, m.solutions, workers,
                                   std::string(m.name) + " " + search + " " + b.strategy + " factor " +
                                       b.factor + " budget " + budget + ", " + std::to_string(workers) +
                                       " workers\n" + r.out);
          }
        }
      }
    }
  }
}

// Five integers in 0..6, pairwise different, without objective: 7·6·5·4·3 = 2,520 solutions. At
// the default restarts too a run could end on a solution that the next, larger one reported again:
// one worker reported 2,531.
TEST_F(FdsOptionsSolveTest, EnumerationsAtTheDefaultRestartsReportEachSolutionOnce) {
  std::string model, refs;
  for (int i = 0; i < 5; ++i) {
    refs += std::string(i ? "," : "") + R"({"func":"intVar","args":[],"min":0,"max":6})";
    for (int j = i + 1; j < 5; ++j) {
      model += std::string(model.empty() ? "" : ",") + R"({"func":"intNe","args":[{"ref":)" +
               std::to_string(i) + R"(},{"ref":)" + std::to_string(j) + "}]}";
    }
  }
  const std::string path = writeModel("five_different.json", R"({"model":[)" + model + R"(],"refs":[)" + refs + "]}");
  for (const char* search : {"FDS", "FDSLB"}) {
    for (int workers : {1, 2}) {
      const ProgramRun r = run({"--model", path, "--nbWorkers", std::to_string(workers), "--searchType",
                                search, "--timeLimit", "120", "--color", "Never"});
      expectEachSolutionOnce(r, 2520, workers,
                             std::string(search) + ", " + std::to_string(workers) + " workers");
    }
  }
}

// Intervals whose lengths may be 0, without objective, each model with one worker: three
// intervals on one noOverlap, one of them optional (345 solutions), at a setting of short Nested
// runs; four under a cumul of capacity 1, two of them only at length 0 (1,416 solutions), at the
// defaults. A run could end on the fail that refuted the second side of a choice whose first side
// held solutions: its no-good left that side out, and a later run reported those solutions again
// (347 and 1,440 of them, FDS and FDSLB alike).
TEST_F(FdsOptionsSolveTest, EnumerationsOfZeroLengthIntervalsOnOneWorkerReportEachSolutionOnce) {
  const struct {
    const char* model;
    int solutions;
    std::vector<std::string> options;
  } cases[] = {
      {"zero_lengths_no_overlap.json", 345,
       {"--randomSeed", "1", "--fdsRestartStrategy", "Nested", "--fdsInitialRestartLimit", "2"}},
      {"zero_lengths_cumul.json", 1416, {}},
  };
  for (const auto& c : cases) {
    for (const char* search : {"FDS", "FDSLB"}) {
      std::vector<std::string> args = {"--model",   savedModel(c.model), "--nbWorkers", "1",
                                       "--searchType", search, "--timeLimit", "120",
                                       "--color",   "Never"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ProgramRun r = run(args);
      expectEachSolutionOnce(r, c.solutions, 1, std::string(c.model) + " " + search);
    }
  }
}

}  // namespace
