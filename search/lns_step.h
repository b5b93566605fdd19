#pragma once
// `LnsStep`: the description of LNS's next step: neighbourhood, SetTimes heuristic, fail limit
// (0: a greedy dive), whether the step demands an improvement, and a priority solution (unused).
#include <cstdint>

#include "search/neighbourhood.h"
#include "search/set_times.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct LnsStep {
  Neighbourhood neighbourhood;
  SetTimesHeuristic heuristic = StartMinEndMaxHeuristics;
  uint64_t failLimit = 0;
  bool applyCut = false;
  const Solution* prioritySolution = nullptr;
};

}  // namespace morvane::worker
