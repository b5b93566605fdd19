// Small documents solved through the whole program (reader, presolve, conversion, every search
// type) against plain enumeration: each proven optimum is the enumerated one, no lower bound
// passes it, and the checker accepts every solution a worker reports. Presolve, the conversion
// and the engine each read the model on their own, so a unit test of one side can agree with
// that side's own mistake; only the whole path shows that they give the model one meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

class CheckedReporter : public testing::OrderedReporter {
public:
  void solution(const Solution&, bool verified, bool result, double) override {
    calls.push_back("solution");
    if (verified && !result) ++refused;
  }
  int refused = 0;
};

const SearchType kSearchTypes[] = {SearchType::LNS, SearchType::FDS, SearchType::FDSLB,
                                   SearchType::SetTimes};

// Solves `document` with one worker of each search type in turn and compares with `optimum`
// (INT_MAX: infeasible).
void expectOptimum(const std::string& document, int optimum, const std::string& what) {
  for (SearchType type : kSearchTypes) {
    SCOPED_TRACE(what + ", search type " + std::to_string(int(type)));
    auto m = testing::readModelText(document);
    ASSERT_NE(m, nullptr);
    Parameters p;
    p.nbWorkers = 1;
    p.verifySolutions = true;
    p.workerTemplate.searchType = type;
    CheckedReporter reporter;
    Master master(&reporter, p);
    const SolveResult result = master.solve(*m, -1);
    EXPECT_FALSE(result.error) << reporter.all();
    EXPECT_EQ(reporter.refused, 0) << "a worker's solution was refused: " << reporter.all();
    EXPECT_EQ(reporter.count("error "), 0u) << reporter.all();
    EXPECT_TRUE(result.proof) << reporter.all();
    if (optimum == INT_MAX) {
      EXPECT_EQ(result.bestSolution, nullptr) << reporter.all();
      continue;
    }
    ASSERT_NE(result.bestSolution, nullptr) << reporter.all();
    EXPECT_EQ(result.bestSolution->objectiveValue().level(0), optimum) << reporter.all();
    if (result.bound.count() == 1 && !std::isnan(result.bound.level(0))) {
      EXPECT_LE(result.bound.level(0), optimum) << "a bound above the optimum: " << reporter.all();
    }
  }
}

std::string call(const std::string& func, const std::string& args) {
  return R"({"func":")" + func + R"(","args":[)" + args + "]}";
}
std::string ref(int id) { return R"({"ref":)" + std::to_string(id) + "}"; }
std::string presenceOf(int id) { return call("intervalPresenceOf", ref(id)); }
std::string constant(int value) { return call("intConst", std::to_string(value)); }

// Presence relations between the two intervals of a precedence. x (ref 0) is optional with start
// 2..4 and length 2..3, y (ref 1) optional with start 0..6 and length 1..2; a presence implication
// between them, one precedence x.P <= y.Q (== for the at forms), and an objective that rewards
// leaving one interval out: a relation read the wrong way round either forbids the best
// solution (the other interval forced present) or lets the engine drop one that binds.
TEST(OneMeaningSolveThreadsTest, PresenceRelationsOfPrecedencesReadOneWay) {
  constexpr int xLo = 2, xHi = 4, yLo = 0, yHi = 6, absentCost = 20;
  constexpr int xLengths[2] = {2, 3}, yLengths[2] = {1, 2};
  const char* const forms[8] = {"endBeforeEnd", "endBeforeStart", "startBeforeEnd", "startBeforeStart",
                                "endAtEnd",     "endAtStart",     "startAtEnd",     "startAtStart"};
  const std::string refs =
      R"([{"func":"intervalVar","args":[],"status":0,"startMin":2,"startMax":4,"lengthMin":2,"lengthMax":3,"name":"x"},
          {"func":"intervalVar","args":[],"status":0,"startMin":0,"startMax":6,"lengthMin":1,"lengthMax":2,"name":"y"}])";
  for (bool xImpliesY : {true, false}) {
    for (int form = 0; form < 8; ++form) {
      // Objective 0 pays for x's presence and y's start, objective 1 the reverse.
      for (int objective = 0; objective < 2; ++objective) {
        int best = INT_MAX;
        for (int xs = xLo - 1; xs <= xHi; ++xs) {  // xLo - 1: x absent
          for (int ys = yLo - 1; ys <= yHi; ++ys) {
            const bool xp = xs >= xLo, yp = ys >= yLo;
            if (xImpliesY ? (xp && !yp) : (yp && !xp)) continue;
            for (int xl : xLengths) {
              for (int yl : yLengths) {
                if (xp && yp) {
                  const int p = (form & 2) ? xs : xs + xl;
                  const int q = (form & 1) ? ys : ys + yl;
                  if ((form & 4) ? p != q : p > q) continue;
                }
                const int cost = objective == 0 ? (yp ? ys : absentCost) + (xp ? 10 : 0)
                                                : (xp ? xs : absentCost) + (yp ? 10 : 0);
                best = std::min(best, cost);
              }
            }
          }
        }
        const int paid = objective == 0 ? 1 : 0;  // the interval whose start is paid
        const std::string objectiveExpr =
            call("intPlus", call("startOr", ref(paid) + "," + std::to_string(absentCost)) + "," +
                                call("intTimes", constant(10) + "," + presenceOf(1 - paid)));
        const std::string relation =
            xImpliesY ? call("boolImplies", presenceOf(0) + "," + presenceOf(1))
                      : call("boolImplies", presenceOf(1) + "," + presenceOf(0));
        const std::string document = R"({"refs":)" + refs + R"(,"model":[)" + relation + "," +
                                     call(forms[form], ref(0) + "," + ref(1)) + R"(],"objective":)" +
                                     call("minimize", objectiveExpr) + "}";
        expectOptimum(document, best,
                      std::string(xImpliesY ? "x implies y, " : "y implies x, ") + forms[form] +
                          ", objective " + std::to_string(objective));
      }
    }
  }
}

}  // namespace
}  // namespace morvane::master
