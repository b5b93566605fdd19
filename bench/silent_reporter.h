#pragma once
// A reporter that drops everything, for benchmarks that run presolve or a search.
#include "base/reporter.h"

namespace morvane::bench {

class SilentReporter : public Reporter {
public:
  void log(std::string_view) override {}
  void warning(std::string_view) override {}
  void error(std::string_view) override {}
  void trace(std::string_view) override {}
  void solution(const Solution&, bool, bool, double) override {}
  void lowerBound(const ObjectiveValue&, double) override {}
};

}  // namespace morvane::bench
