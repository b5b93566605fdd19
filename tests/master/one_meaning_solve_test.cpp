// Small documents solved through the whole program (reader, presolve, conversion, every search
// type) against plain enumeration: each proven optimum is the enumerated one, no lower bound
// passes it, and the checker accepts every solution a worker reports. Presolve, the conversion
// and the engine each read the model on their own, so a unit test of one side can agree with
// that side's own mistake; only the whole path shows that they give the model one meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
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
void expectOptimum(const std::string& document, int optimum, const std::string& what,
                   uint32_t cumulPropagationLevel = WorkerParameters{}.cumulPropagationLevel,
                   std::span<const SearchType> searchTypes = kSearchTypes) {
  for (SearchType type : searchTypes) {
    SCOPED_TRACE(what + ", search type " + std::to_string(int(type)));
    auto m = testing::readModelText(document);
    ASSERT_NE(m, nullptr);
    Parameters p;
    p.nbWorkers = 1;
    p.verifySolutions = true;
    p.workerTemplate.searchType = type;
    p.workerTemplate.cumulPropagationLevel = cumulPropagationLevel;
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

std::string interval(const std::string& name, int startMax, int length) {
  return R"({"func":"intervalVar","args":[],"startMin":0,"startMax":)" + std::to_string(startMax) +
         R"(,"lengthMin":)" + std::to_string(length) + R"(,"lengthMax":)" + std::to_string(length) +
         R"(,"name":")" + name + R"("})";
}

// A precedence-energy node written in the document means its precedences and the bound of its
// capacity: the engine posts the precedences too (it posted the bound alone, so its solutions
// were refused) and the checker judges the bound (it read the precedences alone, so it took
// solutions the engine cuts).
TEST(OneMeaningSolveThreadsTest, PrecedenceEnergyFromTheDocumentMeansOrderAndCapacity) {
  struct Case {
    const char* what;
    std::string refs;
    std::string constraint;
    std::string objective;
    int optimum;
  };
  const std::string abt = interval("a", 20, 1) + "," + interval("b", 20, 1) + "," + interval("t", 30, 1);
  const Case cases[] = {
      // Every two fit, the three do not: c's end (4) bounds t before the energy (2) does.
      {"three tasks under capacity 2", abt + "," + interval("c", 20, 4),
       call("precedenceEnergyBefore", ref(2) + ",[" + ref(0) + "," + ref(1) + "," + ref(3) + "],[1,1,1],2"),
       call("minimize", call("startOf", ref(2))), 4},
      // Two tasks of height 1 under capacity 1 cannot both end before 2.
      {"two exclusive tasks", abt, call("precedenceEnergyBefore", ref(2) + ",[" + ref(0) + "," + ref(1) + "],[1,1],1"),
       call("minimize", call("startOf", ref(2))), 2},
      // Four tasks of height 1 (lengths 1, 1, 2, 2) under capacity 2: energy 6 over 2 units.
      {"four light tasks", abt + "," + interval("c", 20, 2) + "," + interval("d", 20, 2),
       call("precedenceEnergyBefore", ref(2) + ",[" + ref(0) + "," + ref(1) + "," + ref(3) + "," + ref(4) + "],[1,1,1,1],2"),
       call("minimize", call("startOf", ref(2))), 3},
      // After: a and b (length 2, ending by 12) both start after t ends and run one at a time.
      {"after, two exclusive tasks", interval("a", 10, 2) + "," + interval("b", 10, 2) + "," + interval("t", 30, 1),
       call("precedenceEnergyAfter", ref(2) + ",[" + ref(0) + "," + ref(1) + "],[1,1],1"),
       call("maximize", call("endOf", ref(2))), 8},
  };
  for (const Case& c : cases) {
    const std::string document =
        R"({"refs":[)" + c.refs + R"(],"model":[)" + c.constraint + R"(],"objective":)" + c.objective + "}";
    expectOptimum(document, c.optimum, c.what);
  }
}

// The checker refuses an assignment that the engine's bound cuts: a warm start with both tasks
// in [0, 1) and the target at 1 was verified, and the workers then proved a bound above it.
TEST(OneMeaningSolveThreadsTest, PrecedenceEnergyWarmStartBreakingTheBoundIsRefused) {
  const std::string document =
      R"({"refs":[)" + interval("a", 20, 1) + "," + interval("b", 20, 1) + "," + interval("t", 30, 1) +
      R"(],"model":[)" + call("precedenceEnergyBefore", ref(2) + ",[" + ref(0) + "," + ref(1) + "],[1,1],1") +
      R"(],"objective":)" + call("minimize", call("startOf", ref(2))) +
      R"(,"warmStart":{"values":[{"id":0,"value":{"start":0,"end":1}},{"id":1,"value":{"start":0,"end":1}},)"
      R"({"id":2,"value":{"start":1,"end":2}}],"objective":1}})";
  auto m = testing::readModelText(document);
  ASSERT_NE(m, nullptr);
  Parameters p;
  p.nbWorkers = 1;
  p.workerTemplate.searchType = SearchType::FDS;
  CheckedReporter reporter;
  Master master(&reporter, p);
  const SolveResult result = master.solve(*m, -1);
  EXPECT_EQ(reporter.count("error Constraint is violated in the solution:"), 1u) << reporter.all();
  ASSERT_NE(result.bestSolution, nullptr) << reporter.all();
  EXPECT_EQ(result.bestSolution->objectiveValue().level(0), 2) << reporter.all();
  EXPECT_TRUE(result.proof);
}

// A pulse whose interval may have length 0 adds nothing then, so its height may pass the
// capacity: the engine capped it at the capacity as soon as the interval was present, cutting the
// best solutions that the checker accepts. x (ref 0) takes 0 to 2 time units from 0..4 with
// height h (ref 1) in 0..4; y (ref 2) takes 2 units from 0..4 with height k (ref 3); the
// objective 3h + 3k + x's length rewards a tall height over a long task. Every propagation level
// of the cumul: its energy and disjunctive passes read the heights too; every search type, so
// the free heights are decided by each.
TEST(OneMeaningSolveThreadsTest, ZeroLengthPulseTakesNoCapacity) {
  struct Case {
    const char* what;
    bool xOptional;
    int capacity;
    int kMax;
  };
  const Case cases[] = {
      {"x present, capacity 2", false, 2, 1},
      {"x optional, capacity 2", true, 2, 1},
      {"x present, capacity 1, k free", false, 1, 3},
  };
  for (const Case& c : cases) {
    int best = INT_MIN;
    for (int xs = 0; xs <= 4; ++xs) {
      for (int xl = c.xOptional ? -1 : 0; xl <= 2; ++xl) {  // -1: x absent
        for (int h = 0; h <= 4; ++h) {
          for (int ys = 0; ys <= 4; ++ys) {
            for (int k = 0; k <= c.kMax; ++k) {
              bool fits = true;
              for (int time = 0; time < 8 && fits; ++time) {
                const int load = (xl > 0 && xs <= time && time < xs + xl ? h : 0) + (ys <= time && time < ys + 2 ? k : 0);
                fits = load <= c.capacity;
              }
              if (fits) best = std::max(best, 3 * h + 3 * k + std::max(xl, 0));
            }
          }
        }
      }
    }
    const std::string refs =
        R"({"func":"intervalVar","args":[],"startMin":0,"startMax":4,"lengthMin":0,"lengthMax":2,"name":"x")" +
        std::string(c.xOptional ? R"(,"status":0})" : "}") +
        R"(,{"func":"intVar","args":[],"min":0,"max":4,"name":"h"})" +
        R"(,{"func":"intervalVar","args":[],"startMin":0,"startMax":4,"lengthMin":2,"lengthMax":2,"name":"y"})" +
        R"(,{"func":"intVar","args":[],"min":0,"max":)" + std::to_string(c.kMax) + R"(,"name":"k"})";
    const std::string cumul = call("cumulPlus", call("pulse", ref(0) + "," + ref(1)) + "," + call("pulse", ref(2) + "," + ref(3)));
    const std::string objective =
        call("maximize", call("intSum", "[" + call("intTimes", constant(3) + "," + ref(1)) + "," +
                                            call("intTimes", constant(3) + "," + ref(3)) + "," +
                                            call("lengthOr", ref(0) + ",0") + "]"));
    const std::string document = R"({"refs":[)" + refs + R"(],"model":[)" +
                                 call("cumulLe", cumul + "," + std::to_string(c.capacity)) + R"(],"objective":)" +
                                 objective + "}";
    for (uint32_t level : {1u, 2u, 3u}) {
      expectOptimum(document, best, std::string(c.what) + ", cumul level " + std::to_string(level), level);
    }
  }
  // The reverse: a constant height 2 under capacity 1 on an optional task of length 0 or 1 fits
  // only with length 0 (was let through at length 1 and refused by the checker); the objective is
  // the length, -1 when absent.
  const std::string single =
      R"({"refs":[{"func":"intervalVar","args":[],"startMax":3,"lengthMin":0,"lengthMax":1,"status":0,"name":"x"}],)"
      R"("model":[)" + call("cumulLe", call("pulse", ref(0) + ",2") + ",1") + R"(],"objective":)" +
      call("maximize", call("lengthOr", ref(0) + ",-1")) + "}";
  for (uint32_t level : {1u, 2u, 3u}) {
    expectOptimum(single, 0, "one constant pulse taller than the capacity, cumul level " + std::to_string(level), level);
  }
}

}  // namespace
}  // namespace morvane::master
