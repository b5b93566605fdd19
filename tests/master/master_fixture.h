#pragma once
// Shared pieces of the master tests: a reporter that keeps every call in order, models read
// from small documents, and helpers over the master's slots and queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/reporter.h"
#include "engine/allocator_list.h"
#include "engine/allocators.h"
#include "engine/search_engine.h"
#include "master/master.h"
#include "model/solution.h"
#include "reader/read_helpers.h"

namespace morvane::master::testing {

// Every call, in order: "log <text>", "warning <text>", "error <text>", "solution", "lowerBound".
class OrderedReporter : public Reporter {
public:
  void log(std::string_view text) override { calls.push_back("log " + std::string(text)); }
  void warning(std::string_view text) override { calls.push_back("warning " + std::string(text)); }
  void error(std::string_view text) override { calls.push_back("error " + std::string(text)); }
  void trace(std::string_view text) override { calls.push_back("trace " + std::string(text)); }
  void solution(const Solution&, bool, bool, double) override { calls.push_back("solution"); }
  void lowerBound(const ObjectiveValue&, double) override { calls.push_back("lowerBound"); }

  // How many calls contain `part`.
  size_t count(std::string_view part) const {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.find(part) != std::string::npos;
    }));
  }
  // Index of the first call containing `part`, or -1.
  long indexOf(std::string_view part) const {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].find(part) != std::string::npos) return long(i);
    }
    return -1;
  }
  std::string all() const {
    std::string text;
    for (const std::string& c : calls) text += c + "|";
    return text;
  }

  std::vector<std::string> calls;
};

// Two chained intervals of lengths 3 and 4, minimising the end of the second (optimum 7), with a
// warm start of objective 11.
inline const char* const kChainModel = R"({"name": "chain",
 "model": [{"func": "endBeforeStart", "args": [{"ref": 0}, {"ref": 1}]}],
 "refs": [{"func": "intervalVar", "args": [], "lengthMin": 3, "lengthMax": 3, "name": "a"},
          {"func": "intervalVar", "args": [], "lengthMin": 4, "lengthMax": 4, "name": "b"}],
 "objective": {"func": "minimize", "args": [{"func": "endOf", "args": [{"ref": 1}]}]},
 "warmStart": {"values": [{"id": 0, "value": {"start": 2, "end": 5}},
                          {"id": 1, "value": {"start": 7, "end": 11}}], "objective": 11}})";

inline std::unique_ptr<model::Model> readModelText(const std::string& text) {
  model::testing::ReadResult result = model::testing::readText(text);
  EXPECT_EQ(result.error, "");
  return std::move(result.model);
}

// A solution of the chain model (input numbering) with the given placements; the warm start
// tells which interval is which.
inline SolutionPtr chainSolution(const model::Model& chain, int32_t aStart, int32_t bStart) {
  SolutionPtr s(Solution::clone(chain.warmStart()));
  s->objectiveValue() = ObjectiveValue::single(bStart + 4, true);
  for (uint32_t j = 0; j < 2; ++j) {
    const bool isA = s->intervalEnd(j) - s->intervalStart(j) == 3;
    const int32_t start = isA ? aStart : bStart;
    s->setInterval(j, start, start + (isA ? 3 : 4));
  }
  return s;
}

// A solution without variables whose objective has the given levels.
inline SolutionPtr objectiveOnly(std::vector<double> levels, bool minimize = true) {
  return SolutionPtr(Solution::create(0, 0, ObjectiveValue::levels(levels, minimize)));
}

// Empties a slot's queue; the index of each message's alternative, in order.
inline std::vector<size_t> takeKinds(WorkerSlot& slot) {
  std::vector<size_t> kinds;
  while (std::optional<ToWorkerMessage> m = slot.queue.tryPop()) kinds.push_back(m->index());
  return kinds;
}

}  // namespace morvane::master::testing
