#pragma once
// A brute-force soundness oracle for interval and resource propagators. A case posts its
// constraints on n engine intervals (and optionally a few integer variables) and gives a plain
// predicate on fixed values; the oracle then checks two properties:
//  - soundness: from starting domains (presence present, optional or absent; start, end and length
//    ranges), propagation to a fixpoint fails only when no assignment within the domains satisfies
//    the predicate, and otherwise keeps every value and presence of every satisfying assignment;
//  - decision: with every variable fixed (absent, or present with a start and a length),
//    propagation fails exactly when the predicate is false;
//  - search: a depth-first search that fixes one variable at a time (presence, start, length),
//    propagating after each decision and undoing on the way back, reaches exactly the solutions
//    within the instance's domains; this exercises the state kept across decisions and undos.
// Small instances (2 to 4 intervals, times within [origin, origin + timeMax]) take their domains
// from a menu of windows, exhaustively when the combinations fit the budget, else a seeded sample;
// every assignment within the domains is enumerated. Larger instances draw a random solution and
// random domains around it, and check that solution plus sampled assignments within the domains.
// Failures print the case, the seed and the instance (domains before and after propagation).
//
// By default the case is posted once on the widest domains; each instance then narrows the
// domains under a choice point, propagates and undoes, as search does. `postOnDomains` posts on
// each instance's domains in a fresh worker instead, for posting code that reads the domains.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/var_header.h"
#include "params/parameters.h"

namespace morvane::worker {
struct IntVar;
struct IntervalVar;
}  // namespace morvane::worker

namespace morvane::worker::interval_oracle {

struct IntervalDomain {
  PresenceStatus status;
  int32_t startMin, startMax, endMin, endMax, lengthMin, lengthMax;
};
// Tightens the bounds through start + length = end; false when a present domain is empty (an
// empty optional one becomes absent).
bool normalise(IntervalDomain& d);

struct IntDomain {
  PresenceStatus status;
  int32_t min, max;
};
struct Instance {
  std::vector<IntervalDomain> intervals;
  std::vector<IntDomain> ints;
};

struct IntervalValue {
  bool present;
  int32_t start;
  int32_t length;
  int32_t end() const { return start + length; }
};
struct IntValue {
  bool present;
  int32_t value;
};
struct Assignment {
  std::vector<IntervalValue> intervals;
  std::vector<IntValue> ints;
};

// Posts the constraints on the case's variables (intervals and ints in index order).
using PostFn =
    std::function<void(const std::vector<IntervalVar*>& intervals, const std::vector<IntVar*>& ints)>;
// Whether a fixed assignment satisfies the constraints.
using HoldsFn = std::function<bool(const Assignment& a)>;

struct Case {
  std::string name;
  PostFn post;
  HoldsFn holds;
  // What the posting code may take for granted (as presence implications that other constraints
  // enforce): assignments where it is false are neither solutions nor decided. Empty: everything.
  HoldsFn assumed;
  WorkerParameters params{};
  // Interval and integer variable counts of the small instances (2 to 4 intervals).
  uint32_t intervals = 2;
  uint32_t ints = 0;
  // Starts of the small instances lie within [origin, origin + timeMax] (of the random part within
  // [origin, origin + randomTimeMax]) and ends up to lengthMax later; lengths within [lengthMin,
  // lengthMax]; integer values within [intMin, intMax]. Times must stay within ±715827882.
  int32_t origin = 0;
  int32_t timeMax = 8;
  int32_t lengthMin = 0;
  int32_t lengthMax = 4;
  int32_t intMin = 0;
  int32_t intMax = 8;
  // Intervals (resp. integer variables) may be optional or absent; otherwise always present.
  bool optional = true;
  bool intsOptional = false;
  // Every interval has a fixed length in every instance.
  bool fixedLengths = false;
  bool postOnDomains = false;
  // Instances of the small part (sampled when the menu gives more); fixed assignments likewise.
  uint64_t budget = 4000;
  uint64_t fixedBudget = 4000;
  // Assignments enumerated within one instance's domains; above it they are sampled.
  uint64_t enumerationLimit = 200000;
  // The random part: instance count, interval count and time span (0 instances: skipped).
  uint32_t randomInstances = 200;
  // Instances of the small part also solved by search (those with at most kSearchLeaves
  // assignments).
  uint32_t searchInstances = 40;
  uint32_t randomIntervals = 7;
  int32_t randomTimeMax = 30;
  // 0: derived from the name.
  uint32_t seed = 0;
};

struct Report {
  uint64_t instances = 0;          // instances propagated
  uint64_t feasibleInstances = 0;  // of which had a solution within their domains
  uint64_t fixedChecked = 0;       // fixed assignments decided
  uint64_t searched = 0;           // instances solved by search
  uint64_t violations = 0;
  std::vector<std::string> messages;  // the first few violations
};

// Runs both checks and returns what was found.
Report runOracle(const Case& c);
// Runs both checks and reports each violation (the first few in full) as a test failure. Under the
// sanitizers it runs a share of the case's instances (test_scale.h).
void checkOracle(const Case& c);
// A case's name as a test name (a suite instantiated over cases runs one test per case, so
// that the cases spread over the test shards): letters and digits kept, any other character '_'.
std::string caseTestName(const ::testing::TestParamInfo<Case>& info);

std::string describe(const Instance& instance);
std::string describe(const Assignment& a);

// Test parameters print as their name.
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

}  // namespace morvane::worker::interval_oracle
