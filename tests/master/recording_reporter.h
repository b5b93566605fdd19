#pragma once
// A reporter that keeps every call, for tests of what the log printer sends.
#include <string>
#include <string_view>
#include <vector>

#include "base/reporter.h"

namespace morvane::testing {

class RecordingReporter : public Reporter {
public:
  void log(std::string_view text) override { logs.emplace_back(text); }
  void warning(std::string_view text) override { others.push_back("warning " + std::string(text)); }
  void error(std::string_view text) override { others.push_back("error " + std::string(text)); }
  void trace(std::string_view text) override { others.push_back("trace " + std::string(text)); }
  void solution(const Solution&, bool, bool, double) override { others.push_back("solution"); }
  void lowerBound(const ObjectiveValue&, double) override { others.push_back("lowerBound"); }

  // All logged texts, concatenated.
  std::string all() const {
    std::string text;
    for (const std::string& log : logs) text += log;
    return text;
  }

  std::vector<std::string> logs;
  std::vector<std::string> others;  // every call but log: the printer must make none
};

}  // namespace morvane::testing
