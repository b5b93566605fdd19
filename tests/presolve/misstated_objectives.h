#pragma once
// The ways a solution can misstate its objective, for the oracles that hold the solution checker
// to the levels a model gives: each must be refused wherever the true levels pass.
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

}  // namespace morvane::model::testing
