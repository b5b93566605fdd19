// The result messages: "summary" members in their order and under their conditions, "domains"
// with the bounds left out at their defaults.
#include "base/json.h"  // before anything that includes RapidJSON

#include <cpuinfo.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "master/propagate_result.h"
#include "master/server_reporter.h"
#include "master/solve_result.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "tests/server/reporter_output.h"

namespace morvane::master {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs `send` on a reporter and returns every line it wrote; `ids` are the ids written for the
// variables by position, the integer list first, then the interval list.
template <class Send>
std::string sent(Send&& send, model::VariableIds ids = {}) {
  return reporterOutput(send, std::move(ids));
}

// RapidJSON walks an object's members in parse order, so the vector lets a test compare the order
// they were written in as well as their names.
std::vector<std::string> memberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  for (const auto& m : object.GetObject()) names.emplace_back(m.name.GetString());
  return names;
}

// Each counter differs from the others, so a value written under the wrong member shows.
// nbBranches at 5000000000 is past 32 bits and must appear whole in the line.
SolveResult solveResult() {
  SolveResult r;
  r.duration = 2;
  r.nbSolutions = 4;
  r.proof = true;
  r.nbBranches = 5000000000ull;
  r.nbFails = 6;
  r.nbLNSSteps = 7;
  r.nbRestarts = 8;
  r.memoryUsed = 9;
  r.nbIntVars = 1;
  r.nbIntervalVars = 2;
  r.nbConstraints = 3;
  r.nbWorkers = 2;
  return r;
}

TEST(ServerResultsTest, SummaryMembersInOrderWithTheirConditions) {
  // cpuinfo must be initialised before its packages are read. The expected "cpu" value is their
  // names joined by ", ".
  ASSERT_TRUE(cpuinfo_initialize());
  std::string cpu;
  for (uint32_t i = 0; i < cpuinfo_get_packages_count(); ++i) {
    cpu += (i > 0 ? ", " : "") + std::string(cpuinfo_get_package(i)->name);
  }
  const std::vector<std::string> always = {
      "duration", "nbSolutions", "proof", "nbBranches", "nbFails", "nbLNSSteps", "nbRestarts",
      "error", "memoryUsed", "nbIntVars", "nbIntervalVars", "nbConstraints", "solver",
      "nbWorkers"};
  // A second level of NaN stands for an absent level, which the summary writes as null:
  // [4.0,null].
  const double levels[] = {4, kNaN};

  struct Case {
    const char* name;
    std::optional<int32_t> sense;
    Solution* best;
    ObjectiveValue bound;
    std::vector<std::string> tail;  // the members after the always-present ones
    std::string end;                // the line from "cpu" on, past the cpu names
  };
  // The objective appears only with a best solution that has one, and lowerBound only with a
  // bound. A none objective or a null best solution leaves the member out, as an unset sense
  // leaves out objectiveSense.
  Case cases[] = {
      {"no objective, no bound", std::nullopt, Solution::create(0, 0, ObjectiveValue::none()),
       ObjectiveValue::none(), {"cpu"}, "\"}}"},
      {"no solution, a bound", 0, nullptr, ObjectiveValue::single(11, true),
       {"objectiveSense", "cpu", "lowerBound"}, "\",\"lowerBound\":11.0}}"},
      {"maximised, absent objective", 1, Solution::create(0, 0, ObjectiveValue::single(kNaN, false)),
       ObjectiveValue::single(20, false), {"objectiveSense", "cpu", "objective", "lowerBound"},
       "\",\"objective\":null,\"lowerBound\":20.0}}"},
      {"two levels", 0, Solution::create(0, 0, ObjectiveValue::levels(levels, true)),
       ObjectiveValue::levels(levels, true), {"objectiveSense", "cpu", "objective", "lowerBound"},
       "\",\"objective\":[4.0,null],\"lowerBound\":[4.0,null]}}"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolveResult result = solveResult();
    result.objectiveSense = c.sense;
    // From here the result holds the case's solution; a null pointer leaves it without one.
    result.bestSolution.reset(c.best);
    result.bound = c.bound;
    const std::string line = sent([&](ServerReporter& r) { r.sendSummary(result); });
    rapidjson::Document message;
    message.Parse(line.c_str());
    // Indexing `message` below needs a parsed document, so a parse error ends the case here.
    ASSERT_FALSE(message.HasParseError()) << line;
    std::vector<std::string> names = always;
    names.insert(names.end(), c.tail.begin(), c.tail.end());
    // The expected names are the always-present ones followed by the case's tail, so an
    // out-of-order member fails here even when the set is right.
    EXPECT_EQ(memberNames(message["data"]), names) << line;
    const std::string head =
        "{\"msg\":\"summary\",\"data\":{\"duration\":2.0,\"nbSolutions\":4,\"proof\":true,"
        "\"nbBranches\":5000000000,\"nbFails\":6,\"nbLNSSteps\":7,\"nbRestarts\":8,"
        "\"error\":false,\"memoryUsed\":9,\"nbIntVars\":1,\"nbIntervalVars\":2,"
        "\"nbConstraints\":3,\"solver\":\"Corvala 2024.1.0\",\"nbWorkers\":2,";
    // Byte for byte: durations come with a fraction (2.0), while counts and memory come without
    // one.
    EXPECT_EQ(line.substr(0, head.size()), head);
    if (c.sense) {
      // Sense 0 is written as "minimize" and any other value as "maximize".
      EXPECT_EQ(message["data"]["objectiveSense"].GetString(),
                std::string(*c.sense == 0 ? "minimize" : "maximize"));
    }
    EXPECT_EQ(message["data"]["cpu"].GetString(), cpu);
    // The extra character is the trailing line feed. For an end of "\"}}" the last four characters
    // must be "\"}}\n".
    EXPECT_EQ(line.substr(line.size() - c.end.size() - 1), c.end + "\n");
  }
  cpuinfo_deinitialize();
}

TEST(ServerResultsTest, DomainsLeaveOutDefaultBounds) {
  worker::DomainSnapshot* snapshot = worker::DomainSnapshot::create(3, 3);
  snapshot->intEntry(0) = {-1073741823, 1073741823, 1};  // both bounds at their defaults
  snapshot->intEntry(1) = {5, 5, 0};                     // fixed, optional
  snapshot->intEntry(2) = {1, 2, 2};                     // absent: its bounds are not shown
  // Interval entries are presence, start min and max, end min and max, length min and max. Entry 0
  // sits at the time range's ends with lengths 0 to 1431655764, which are all defaults, so only
  // its presence is written.
  snapshot->intervalEntry(0) = {1, -715827882, 715827882, -715827882, 715827882, 0, 1431655764};
  snapshot->intervalEntry(1) = {0, -3, 4, 1, 9, 2, 6};
  snapshot->intervalEntry(2) = {2, 0, 0, 0, 0, 0, 0};
  PropagateResult result;
  result.duration = 0.25;
  result.memoryUsed = 100;
  result.nbIntVars = 3;
  result.nbIntervalVars = 3;
  result.nbConstraints = 1;
  result.domains.reset(snapshot);
  // The id 4294967295 must be written as an unsigned value, not as -1.
  EXPECT_EQ(sent([&](ServerReporter& r) { r.sendDomains(result); },
                 model::VariableIds{{10, 11, 12}, {20, 4294967295u, 22}}),
            "{\"msg\":\"domains\",\"data\":{\"error\":false,\"infeasible\":false,\"limitHit\":false,"
            "\"duration\":0.25,\"memoryUsed\":100,\"nbIntVars\":3,\"nbIntervalVars\":3,"
            "\"nbConstraints\":1,\"domains\":["
            "{\"id\":10,\"domain\":{\"presence\":1}},"
            "{\"id\":11,\"domain\":{\"presence\":0,\"min\":5,\"max\":5}},"
            "{\"id\":12,\"domain\":{\"presence\":2}},"
            "{\"id\":20,\"domain\":{\"presence\":1}},"
            "{\"id\":4294967295,\"domain\":{\"presence\":0,\"startMin\":-3,\"startMax\":4,"
            "\"endMin\":1,\"endMax\":9,\"lengthMin\":2,\"lengthMax\":6}},"
            "{\"id\":22,\"domain\":{\"presence\":2}}]}}\n");
}

TEST(ServerResultsTest, DomainsOfAPropagationThatDidNotEndAreNull) {
  // Status 1 sets infeasible, 2 sets limitHit and 3 sets error. With no snapshot stored, "domains"
  // is null and every count stays 0.
  struct Case {
    int32_t status;
    const char* flags;
  } cases[] = {
      {1, "\"error\":false,\"infeasible\":true,\"limitHit\":false"},
      {2, "\"error\":false,\"infeasible\":false,\"limitHit\":true"},
      {3, "\"error\":true,\"infeasible\":false,\"limitHit\":false"},
  };
  for (const Case& c : cases) {
    PropagateResult result;
    result.status = c.status;
    EXPECT_EQ(sent([&](ServerReporter& r) { r.sendDomains(result); }),
              std::string("{\"msg\":\"domains\",\"data\":{") + c.flags +
                  ",\"duration\":0.0,\"memoryUsed\":0,\"nbIntVars\":0,\"nbIntervalVars\":0,"
                  "\"nbConstraints\":0,\"domains\":null}}\n");
  }
  // A model without variables: an empty array.
  PropagateResult empty;
  // A snapshot of no variables is written as [], unlike the null written when there is no
  // snapshot.
  empty.domains.reset(worker::DomainSnapshot::create(0, 0));
  const std::string line = sent([&](ServerReporter& r) { r.sendDomains(empty); });
  EXPECT_NE(line.find("\"domains\":[]}}"), std::string::npos) << line;
}

}  // namespace
}  // namespace morvane::master
