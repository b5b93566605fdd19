#include "master/waiting_solutions.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "engine/search_engine.h"

namespace morvane::master {

namespace {

// Whether `later` takes the place of `kept`: better. Without objective, or between values of
// different level counts (which no worker sends), nothing is superseded.
bool supersedes(const Solution& later, const Solution& kept) {
  const ObjectiveValue& a = later.objectiveValue();
  const ObjectiveValue& b = kept.objectiveValue();
  if (a.count() == 0) return false;
  return worker::sameLevelCount(a, b) && worker::isStrictlyBetter(a, b);
}

}  // namespace

void keepBestWorkerSolution(std::deque<ToMasterMessage>& batch) {
  std::deque<ToMasterMessage> kept;
  // Where the worker solution kept for the current run lies in `kept`; none at a run's start.
  constexpr size_t kNone = SIZE_MAX;
  size_t runBest = kNone;
  for (ToMasterMessage& message : batch) {
    auto* s = std::get_if<ToMasterSolutionFound>(&message);
    if (s != nullptr && s->workerId < 0) {
      runBest = kNone;  // an external solution ends the run
    } else if (s != nullptr && runBest != kNone) {
      auto& best = std::get<ToMasterSolutionFound>(kept[runBest]);
      if (supersedes(*s->solution, *best.solution)) {
        best = std::move(*s);  // the one replaced is freed here
        continue;
      }
      if (s->solution->objectiveValue().count() != 0) continue;  // superseded: dropped
    } else if (s != nullptr) {
      runBest = kept.size();
    }
    kept.push_back(std::move(message));
  }
  batch.swap(kept);
}

}  // namespace morvane::master
