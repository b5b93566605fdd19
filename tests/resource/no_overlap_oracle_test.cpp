#include <gtest/gtest.h>

#include "interval/oracle.h"
#include "engine/interval_var.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {
namespace {

using namespace interval_oracle;

// Present intervals pairwise apart, with gap(a, b) between an interval of type a and a following
// one of type b.
HoldsFn apart(std::vector<std::vector<int32_t>> gaps) {
  return [gaps](const Assignment& a) {
    const auto& v = a.intervals;
    for (size_t i = 0; i < v.size(); ++i) {
      for (size_t j = i + 1; j < v.size(); ++j) {
        if (!v[i].present || !v[j].present) continue;
        int64_t gij = gaps.empty() ? 0 : gaps[i % gaps.size()][j % gaps.size()];
        int64_t gji = gaps.empty() ? 0 : gaps[j % gaps.size()][i % gaps.size()];
        if (!(v[i].end() + gij <= v[j].start || v[j].end() + gji <= v[i].start)) return false;
      }
    }
    return true;
  };
}

Case noOverlapCase(std::string name, uint32_t level, uint32_t n) {
  Case c;
  c.name = std::move(name);
  c.params.noOverlapPropagationLevel = level;
  c.intervals = n;
  c.lengthMin = 1;
  c.post = [](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
    NoOverlap::post(createSequenceResource(v.data(), uint32_t(v.size()), nullptr, 0), nullptr);
  };
  c.holds = apart({});
  return c;
}

// One test per case, so that the slow cases spread over the test shards.
class NoOverlapOracleTest : public ::testing::TestWithParam<Case> {};

TEST_P(NoOverlapOracleTest, KeepsSolutionsAndDecidesFixedAssignments) { checkOracle(GetParam()); }

// Lengths are 1 to 4 here; zeroLengths below adds length 0.
std::vector<Case> everyLevel() {
  std::vector<Case> cases;
  for (uint32_t level : {1u, 2u, 3u, 4u}) {
    for (uint32_t n : {2u, 3u, 4u}) {
      cases.push_back(noOverlapCase("level " + std::to_string(level) + " n " + std::to_string(n), level, n));
    }
  }
  return cases;
}

// Lengths 0 to 2: an interval of length 0 may touch another's start or end but not lie strictly
// inside it (the pairwise meaning the checker and presolve use too).
std::vector<Case> zeroLengths() {
  std::vector<Case> cases;
  for (uint32_t level : {1u, 2u, 3u, 4u}) {
    for (uint32_t n : {2u, 3u}) {
      Case c = noOverlapCase("zero lengths level " + std::to_string(level) + " n " + std::to_string(n), level, n);
      c.lengthMin = 0;
      c.lengthMax = 2;
      cases.push_back(c);
    }
  }
  Case fixed = noOverlapCase("zero lengths fixed, level 2 n 3", 2, 3);
  fixed.lengthMin = 0;
  fixed.lengthMax = 2;
  fixed.fixedLengths = true;
  fixed.postOnDomains = true;
  fixed.budget = fixed.fixedBudget = 300;
  fixed.randomInstances = 50;
  cases.push_back(fixed);
  return cases;
}

// Level 2 with fixed lengths: the horizon variant alone.
std::vector<Case> horizonVariant() {
  std::vector<Case> cases;
  for (uint32_t n : {2u, 3u, 4u}) {
    Case c = noOverlapCase("level 2 fixed length 2, n " + std::to_string(n), 2, n);
    c.lengthMin = c.lengthMax = 2;
    cases.push_back(c);
    Case d = noOverlapCase("level 2 fixed lengths posted per instance, n " + std::to_string(n), 2, n);
    d.fixedLengths = true;
    d.postOnDomains = true;
    d.budget = d.fixedBudget = 1000;
    d.randomInstances = 100;
    cases.push_back(d);
  }
  return cases;
}

std::vector<Case> originsAtTheTimeLimits() {
  std::vector<Case> cases;
  // At the top, starts up to 8 past the origin and lengths up to 4 end at the limit.
  for (int32_t origin : {kTimeMin, kTimeMax - 12}) {
    for (uint32_t level : {1u, 2u, 3u, 4u}) {
      Case c = noOverlapCase("level " + std::to_string(level) + " origin " + std::to_string(origin), level, 3);
      c.origin = origin;
      c.randomInstances = 0;
      cases.push_back(c);
    }
  }
  return cases;
}

std::vector<Case> transitionTimes() {
  std::vector<Case> cases;
  for (auto gaps : {std::vector<std::vector<int32_t>>{{0, 3}, {2, 0}}, {{1, 0}, {2, 1}}}) {
    for (uint32_t n : {2u, 3u}) {
      Case c;
      c.name = "transitions " + std::to_string(gaps[0][1]) + " n " + std::to_string(n);
      c.intervals = n;
      c.lengthMin = 1;
      c.timeMax = 10;
      c.post = [gaps](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
        std::vector<int32_t> types;
        for (size_t i = 0; i < v.size(); ++i) types.push_back(int32_t(i % 2));
        const int32_t values[] = {gaps[0][0], gaps[0][1], gaps[1][0], gaps[1][1]};
        Resource* r = createSequenceResource(v.data(), uint32_t(v.size()), types.data(), uint32_t(types.size()));
        NoOverlap::post(r, makeTransitionMatrix(2, values));
      };
      c.holds = apart(gaps);
      cases.push_back(c);
      c.name += " zero lengths";
      c.lengthMin = 0;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, NoOverlapOracleTest, ::testing::ValuesIn(everyLevel()),
                         caseTestName);
INSTANTIATE_TEST_SUITE_P(ZeroLengths, NoOverlapOracleTest, ::testing::ValuesIn(zeroLengths()),
                         caseTestName);
INSTANTIATE_TEST_SUITE_P(HorizonVariant, NoOverlapOracleTest, ::testing::ValuesIn(horizonVariant()),
                         caseTestName);
INSTANTIATE_TEST_SUITE_P(OriginsAtTheTimeLimits, NoOverlapOracleTest,
                         ::testing::ValuesIn(originsAtTheTimeLimits()), caseTestName);
INSTANTIATE_TEST_SUITE_P(TransitionTimes, NoOverlapOracleTest, ::testing::ValuesIn(transitionTimes()),
                         caseTestName);

// Four tasks of three types under asymmetric matrices: the time from a to b differs from the time
// from b to a, so a filter reading the wrong direction removes solutions or keeps violations.
TEST(NoOverlapAsymmetricOracleTest, TransitionsOnFourTasks) {
  const std::vector<std::vector<std::vector<int32_t>>> matrices = {
      {{0, 3, 1}, {0, 0, 2}, {3, 1, 0}}, {{1, 0, 3}, {2, 1, 0}, {0, 3, 2}}};
  for (size_t k = 0; k < matrices.size(); ++k) {
    const auto gaps = matrices[k];
    Case c;
    c.name = "asymmetric transitions " + std::to_string(k) + " n 4";
    c.intervals = 4;
    c.lengthMin = 1;
    c.timeMax = 15;
    c.post = [gaps](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>&) {
      std::vector<int32_t> types, values;
      for (size_t i = 0; i < v.size(); ++i) types.push_back(int32_t(i % 3));
      for (const auto& row : gaps) values.insert(values.end(), row.begin(), row.end());
      Resource* r = createSequenceResource(v.data(), uint32_t(v.size()), types.data(), uint32_t(types.size()));
      NoOverlap::post(r, makeTransitionMatrix(3, values.data()));
    };
    // The oracle's intervals are typed i % 3, as the gaps are indexed.
    c.holds = apart(gaps);
    SCOPED_TRACE(c.name);
    checkOracle(c);
  }
}

}  // namespace
}  // namespace morvane::worker
