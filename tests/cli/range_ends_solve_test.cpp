// Whole solves through build/corvala of intervals at the ends of their ranges, under every search
// type with one and two workers: lengths read as values, which must fit the value range
// (±1073741823) while a length reaches 1431655764, and interval bounds or values beyond the time
// range (±715827882), which a clamp must not move into it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/program_run.h"

namespace {

using morvane::testing::ProgramRun;
using morvane::testing::ProgramRunTest;

class RangeEndsSolveTest : public ProgramRunTest {};

std::string document(const std::string& interval, const std::string& model,
                     const std::string& objective, const std::string& warmStart = "") {
  return R"({"model":[{"ref":0})" + (model.empty() ? "" : "," + model) + R"(],"refs":[)" +
         interval + "]" + (objective.empty() ? "" : R"(,"objective":)" + objective) +
         (warmStart.empty() ? "" : R"(,"warmStart":)" + warmStart) + "}";
}

std::string call(const std::string& name, const std::string& args) {
  return R"({"func":")" + name + R"(","args":[)" + args + "]}";
}

// Start in -715827882..0, end in 0..715827882: lengths up to 1431655764, of which only those up to
// 1073741823 can be read as values.
const std::string kWide = R"({"func":"intervalVar","args":[],"startMin":-715827882,"startMax":0,)"
                          R"("endMin":0,"endMax":715827882})";
const std::string kLength = call("lengthOf", R"({"ref":0})");

// a at 600000000 and b at -600000000, 1200000100 apart; an optional delay in 0..1.
const std::string kFarA = R"({"func":"intervalVar","args":[],"startMin":600000000,)"
                          R"("startMax":600000000,"lengthMin":100,"lengthMax":100})";
const std::string kFarB = R"({"func":"intervalVar","args":[],"startMin":-600000000,)"
                          R"("startMax":-600000000,"lengthMin":1,"lengthMax":1})";
const std::string kDelay = R"({"func":"intVar","args":[],"min":0,"max":1,"status":0})";
const std::string kGuardedDelay = call("maximize", call("intGuard", R"({"ref":2},-1)"));

std::string precedence(const std::string& kind, const std::string& delay) {
  return call(kind, R"({"ref":0},{"ref":1},)" + delay);
}

struct Case {
  std::string label;
  std::string text;
  std::vector<std::string> extra;   // further engine options
  std::vector<std::string> lines;   // each must appear in the output
  std::optional<int64_t> optimum;   // when set, a claim of it: "(optimal)", or "(in tolerance)"
                                    // within the default relative gap of 0.0001
};

// The objective value of the claim, or nothing when there is none; `proved` tells "(optimal)".
std::optional<int64_t> claimedValue(const std::string& log, bool& proved) {
  static const std::regex claim(R"(Objective value: (-?[0-9]+) \((optimal|in tolerance)\))");
  std::smatch m;
  if (!std::regex_search(log, m, claim)) return std::nullopt;
  proved = m[2] == "optimal";
  return std::stoll(m[1]);
}

TEST_F(RangeEndsSolveTest, EverySearchEndsWithTheAnswerOfTheOneMeaning) {
  const std::vector<Case> cases = {
      // Was "1073652657" beside "Upper bound: 1431655764", without a claim.
      {"maximise a length", document(kWide, "", call("maximize", kLength)), {},
       {"Upper bound: 1073741823\n"}, 1073741823},
      // Was "1431655764 (in tolerance)" beside "Upper bound: 0", the warm start verified.
      {"maximise lengthOr over the whole time range",
       document(R"({"func":"intervalVar","args":[],"startMin":-1000000000,"startMax":-715827882,)"
                R"("endMin":715827882,"endMax":1000000000,"status":0})",
                "", call("maximize", call("lengthOr", R"({"ref":0},0)")),
                R"({"values":[{"id":0,"value":{"start":-715827882,"end":715827882}}],)"
                R"("objective":1431655764})"),
       {},
       {"Warning: Numerical overflow in interval length.",
        "Ignoring user-supplied solution 1431655764 because it is not verified: Verification "
        "failed.",
        "Upper bound: 0\n"},
       0},
      // Was "1431655764" verified beside "Lower bound: absent"; then infeasible without the
      // warning that evaluation gives the same overflow.
      {"minimise a length that cannot fit",
       document(R"({"func":"intervalVar","args":[],"startMin":-715827882,"startMax":-715827881,)"
                R"("endMin":715827882,"endMax":715827882})",
                "", call("minimize", kLength)),
       {}, {"Warning: Numerical overflow in interval length.", "The problem is infeasible."},
       std::nullopt},
      // Was infeasible without a warning.
      {"a length fixed beyond the range under a comparison",
       document(R"({"func":"intervalVar","args":[],"startMin":-700000000,"startMax":-700000000,)"
                R"("lengthMin":1400000000,"lengthMax":1400000000})",
                call("intGe", kLength + ",0"), ""),
       {}, {"Warning: Numerical overflow in interval length.", "The problem is infeasible."},
       std::nullopt},
      // Each was "Error: Conversion not implemented: -lengthOf(IntervalVar_0)" or the like.
      {"minimise the negated length",
       document(kWide, "", call("minimize", call("intNeg", kLength))), {},
       {"Lower bound: -1073741823\n"}, -1073741823},
      {"negated abs",
       document(kWide, "", call("minimize", call("intNeg", call("intAbs", kLength)))), {},
       {"Lower bound: -1073741823\n"}, -1073741823},
      {"negated max2",
       document(kWide, "", call("minimize", call("intNeg", call("intMax2", kLength + ",0")))), {},
       {"Lower bound: -1073741823\n"}, -1073741823},
      {"negated guard",
       document(kWide, "", call("minimize", call("intNeg", call("intGuard", kLength + ",0")))), {},
       {"Lower bound: -1073741823\n"}, -1073741823},
      {"a sum of the negated length",
       document(kWide, call("intLe", call("intSum", "[" + call("intNeg", kLength) + "]") + ",0"),
                ""),
       {"--solutionLimit", "1"}, {"Solution [Verified]"}, std::nullopt},
      // Was "715827882 (optimal)": the minimum 800000000 was clamped down to the range's end.
      {"a start minimum beyond the time range",
       document(R"({"func":"intervalVar","args":[],"startMin":800000000,"startMax":900000000})", "",
                call("minimize", call("startOf", R"({"ref":0})"))),
       {}, {"The problem is infeasible."}, std::nullopt},
      // Was verified: the start was clamped to -715827882 after the value was imposed.
      {"a warm start before the time range",
       document(R"({"func":"intervalVar","args":[],"startMin":-800000000,"startMax":-715827880,)"
                R"("lengthMin":0,"lengthMax":2})",
                "", call("minimize", call("startOf", R"({"ref":0})")),
                R"({"values":[{"id":0,"value":{"start":-750000000,"end":-750000000}}],)"
                R"("objective":-715827882})"),
       {},
       {"Error: Fail to set the variable [-750000000----750000000] as in the solution.",
        "Lower bound: -715827882\n"},
       -715827882},
      // A precedence whose delay is an optional variable, or an expression over one, between
      // points further apart than the value range: present, the delay cannot hold, so it is
      // absent. Each was "Problem found infeasible during presolve.".
      {"an optional delay between points too far apart",
       document(kFarA + "," + kFarB + "," + kDelay, precedence("endBeforeStart", R"({"ref":2})"),
                kGuardedDelay),
       {}, {}, -1},
      {"an optional delay expression between points too far apart, at form",
       document(kFarA + "," + kFarB + "," + kDelay,
                precedence("startAtEnd", call("intPlus", R"({"ref":2},5)")), kGuardedDelay),
       {}, {}, -1},
      // Was "1 (optimal)": b's start was held to a's + 1073741823, below 500000000.
      {"a present delay between points that may lie further apart",
       document(R"({"func":"intervalVar","args":[],"startMin":-600000000,"startMax":-600000000,)"
                R"("lengthMin":100,"lengthMax":100},)"
                R"({"func":"intervalVar","args":[],"startMin":-600000000,"startMax":600000000,)"
                R"("lengthMin":1,"lengthMax":1},{"func":"intVar","args":[],"min":0,"max":1})",
                precedence("endBeforeStart", R"({"ref":2})"),
                call("maximize",
                     call("intPlus", R"({"ref":2},)" +
                                         call("intGe", call("startOf", R"({"ref":1})") + ",500000000")))),
       {}, {}, 2},
  };
  for (const Case& c : cases) {
    for (const char* search : {"LNS", "FDS", "FDSLB", "SetTimes"}) {
      for (const char* workers : {"1", "2"}) {
        std::vector<std::string> arguments = {"--model", writeModel("range_ends.json", c.text),
                                              "--searchType", search, "--nbWorkers", workers,
                                              "--timeLimit", "60", "--color", "Never"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r = run(arguments);
        const std::string label = c.label + ", " + search + ", " + workers + " worker(s)\n" + r.out;
        EXPECT_EQ(r.status, 0) << label << r.err;
        for (const std::string& line : c.lines) {
          EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << label;
        }
        EXPECT_EQ(r.out.find("Ignoring solution"), std::string::npos) << label;
        EXPECT_EQ(r.out.find("Time limit reached"), std::string::npos) << label;
        bool proved = false;
        const std::optional<int64_t> value = claimedValue(r.out, proved);
        if (!c.optimum) {
          EXPECT_FALSE(value) << label;
          continue;
        }
        if (!value) {
          ADD_FAILURE() << "no claim\n" << label;
        } else if (proved) {
          EXPECT_EQ(*value, *c.optimum) << label;
        } else {
          EXPECT_LE(std::abs(double(*value - *c.optimum)), 0.0001 * std::abs(double(*value)))
              << label;
        }
      }
    }
  }
}

}  // namespace
