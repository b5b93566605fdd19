#include "master/waiting_solutions.h"

#include <utility>
#include <variant>

#include "engine/search_engine.h"

namespace morvane::master {

namespace {

ToMasterSolutionFound* workerSolution(ToMasterMessage& message) {
  auto* s = std::get_if<ToMasterSolutionFound>(&message);
  return s != nullptr && s->workerId >= 0 ? s : nullptr;
}

// Whether `later` takes the place of `kept`: better, or any later one without objective. Values
// of different level counts (which no worker sends) cannot be compared: the one kept stands.
bool supersedes(const Solution& later, const Solution& kept) {
  const ObjectiveValue& a = later.objectiveValue();
  const ObjectiveValue& b = kept.objectiveValue();
  if (a.count() == 0) return true;
  return worker::sameLevelCount(a, b) && worker::isStrictlyBetter(a, b);
}

}  // namespace

void keepBestWorkerSolution(std::deque<ToMasterMessage>& batch) {
  size_t first = batch.size(), best = batch.size(), count = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    ToMasterSolutionFound* s = workerSolution(batch[i]);
    if (s == nullptr) continue;
    ++count;
    if (first == batch.size()) {
      first = best = i;
    } else if (supersedes(*s->solution, *std::get<ToMasterSolutionFound>(batch[best]).solution)) {
      best = i;
    }
  }
  if (count < 2) return;
  std::swap(batch[first], batch[best]);
  std::deque<ToMasterMessage> kept;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i != first && workerSolution(batch[i]) != nullptr) continue;
    kept.push_back(std::move(batch[i]));
  }
  batch.swap(kept);
}

}  // namespace morvane::master
