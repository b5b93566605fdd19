#pragma once
// The ways a solution can misstate its objective, for the oracles that hold the solution checker
// to the levels a model gives: each must be refused wherever the true levels pass; and the other
// ways to state the true levels, which must pass as they do.
#include <cmath>
#include <vector>

namespace morvane::model::testing {

// Given the true levels (NaN for an absent one): each level off by one, each present level
// stated absent, each absent one stated present (0), one level too few and one too many.
inline std::vector<std::vector<double>> misstatedObjectives(const std::vector<double>& levels) {
  std::vector<std::vector<double>> wrong;
  for (size_t i = 0; i < levels.size(); ++i) {
    std::vector<double> off = levels;
    off[i] = std::isnan(levels[i]) ? 0 : levels[i] + 1;
    wrong.push_back(off);
    if (!std::isnan(levels[i])) {
      off[i] = std::nan("");
      wrong.push_back(off);
    }
  }
  if (!levels.empty()) wrong.emplace_back(levels.begin(), levels.end() - 1);
  std::vector<double> more = levels;
  more.push_back(levels.empty() ? 0 : levels.back());
  wrong.push_back(more);
  return wrong;
}

// Given the true levels: each present level stated as a fraction that truncates to it (2.5
// states 2, -2.5 states -2), absent levels absent; for a model without objective, the absent
// objective [null]. A verified solution carries the true levels whichever it stated.
inline std::vector<std::vector<double>> restatedObjectives(const std::vector<double>& levels) {
  if (levels.empty()) return {{std::nan("")}};
  std::vector<double> fractions = levels;
  for (double& level : fractions) {
    if (!std::isnan(level)) level += level < 0 ? -0.5 : 0.5;
  }
  return {fractions};
}

}  // namespace morvane::model::testing
