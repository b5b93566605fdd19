// The end-to-end claims oracle: random small models, written as JSON documents, go through the
// whole program (reader, presolve, translation, workers, master) under every search type, one
// and two workers, two seeds, and with and without presolve's optional passes; every claim of
// each run (solutions, bounds, "optimal", "in tolerance", "infeasible", no proof) is held against
// the optimum found by enumerating every assignment with the model's own meaning.
//
// Environment, for long runs:
//   CORVALA_CLAIMS_COUNT   models per family (default: a few, fewer under the sanitizers);
//   CORVALA_CLAIMS_SEED    the first model seed (default 1);
//   CORVALA_CLAIMS_FAMILY  comma-separated family names to run, switched-off ones included;
//   CORVALA_CLAIMS_ALL=1   run the switched-off families too;
//   CORVALA_CLAIMS_SHOW    how many failing models are printed in full (default 5).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "claims/claims_families.h"
#include "claims/claims_run.h"
#include "test_scale.h"

namespace morvane::claims {
namespace {

// Families whose known faults are not mended yet: they stay in the suite, switched off with the
// reason, and run with CORVALA_CLAIMS_ALL=1 or when named in CORVALA_CLAIMS_FAMILY.
const std::map<std::string, std::string> kSwitchedOff = {
    {"integer", "waits for i52: LNS and SetTimes read undecided integer variables at their minimum"},
    {"intervalsWithIntegers", "waits for i52 (free integers beside intervals) and i54 (lexicographic proofs)"},
    {"impliedPoints", "waits for i52: presences of intervals with implied points are never searched"},
    {"sharedMeanings", "waits for i53a/i53b: presolve, the checker and the engine give kinds two meanings"},
    {"lexicographic", "waits for i54: partial exhaustions proved as whole, FDSLB bounds past the optimum"},
};

constexpr uint64_t kMaxAssignments = 20000;

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

bool named(const std::string& family) {
  const char* text = std::getenv("CORVALA_CLAIMS_FAMILY");
  if (text == nullptr || *text == '\0') return false;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == family) return true;
  }
  return false;
}

bool selected(const std::string& family) {
  const char* text = std::getenv("CORVALA_CLAIMS_FAMILY");
  return text == nullptr || *text == '\0' || named(family);
}

// The model of one seed, redrawn from the same generator while enumeration would be too long.
ClaimModel draw(const Family& family, uint64_t seed) {
  std::mt19937 rng(uint32_t(seed * 7919 + 17));
  ClaimModel model = family.generate(rng);
  while (model.assignmentCount() > kMaxAssignments) model = family.generate(rng);
  return model;
}

void runFamily(const Family& family, uint32_t workers) {
  const auto off = kSwitchedOff.find(family.name);
  if (!selected(family.name)) GTEST_SKIP() << "not in CORVALA_CLAIMS_FAMILY";
  if (off != kSwitchedOff.end() && !named(family.name) && envNumber("CORVALA_CLAIMS_ALL", 0) == 0) {
    GTEST_SKIP() << "switched off: " << off->second;
  }
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(12, 2));
  const uint64_t first = envNumber("CORVALA_CLAIMS_SEED", 1);
  const SearchType searches[] = {SearchType::LNS, SearchType::SetTimes, SearchType::FDS,
                                 SearchType::FDSLB};
  uint64_t failingModels = 0, failingRuns = 0, runs = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const ClaimModel model = draw(family, seed);
    const std::string document = model.document();
    const Truth truth = model.enumerate();
    std::ostringstream failures;
    bool failed = false;
    for (SearchType search : searches) {
      // Seed 1 with the default presolve, seed 2 with its optional passes.
      for (uint32_t variant = 0; variant < 2; ++variant) {
        RunConfig config{search, workers, 1 + variant, variant == 1};
        const RunOutcome outcome = runClaims(model, document, truth, config);
        ++runs;
        if (outcome.problems.empty()) continue;
        ++failingRuns;
        failed = true;
        failures << "  " << describe(config) << ":\n";
        for (const std::string& p : outcome.problems) failures << "    " << p << "\n";
        if (failingModels < 2) failures << "    log:\n" << outcome.log << "\n";
      }
    }
    if (failed) {
      // The first few failing models in full; the count of the others at the end.
      if (++failingModels <= envNumber("CORVALA_CLAIMS_SHOW", 5)) {
        ADD_FAILURE() << "family " << family.name << ", model seed " << seed << "\n"
                      << "document: " << document << "\n"
                      << "enumerated: " << truth.feasible << " of " << truth.assignments
                      << " assignments feasible, optimum " << printLevels(truth.optimum)
                      << (truth.feasible ? " at " + truth.witness : std::string()) << "\n"
                      << failures.str();
      }
    }
  }
  EXPECT_EQ(failingModels, 0u) << "family " << family.name << ": " << failingModels << " of "
                               << count << " models and " << failingRuns << " of " << runs
                               << " runs contradicted the enumerated truth";
}

class ClaimsTest : public ::testing::TestWithParam<Family> {};
class ClaimsThreadsTest : public ::testing::TestWithParam<Family> {};

TEST_P(ClaimsTest, EveryClaimOfOneWorkerAgreesWithEnumeration) { runFamily(GetParam(), 1); }
TEST_P(ClaimsThreadsTest, EveryClaimOfTwoWorkersAgreesWithEnumeration) { runFamily(GetParam(), 2); }

}  // namespace

// Test names show the family, not the bytes of the record.
void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

namespace {

std::string familyName(const ::testing::TestParamInfo<Family>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, ClaimsTest, ::testing::ValuesIn(families().begin(), families().end()),
                         familyName);
INSTANTIATE_TEST_SUITE_P(Families, ClaimsThreadsTest,
                         ::testing::ValuesIn(families().begin(), families().end()), familyName);

}  // namespace
}  // namespace morvane::claims
