#pragma once
// The reporter of a solve from a model file: everything goes to standard output (warnings and
// errors too), flushed after every call so that the log shows while the solve runs. A warning
// or an error is one line, "Warning: " or "Error: " (coloured when colours are on), the text and
// "\n", built whole and written at once. Solutions and bounds add nothing: the log shows them.
#include <string_view>

#include "base/reporter.h"
#include "master/ansi_color.h"

namespace morvane {

struct Parameters;

class StandardReporter : public Reporter {
public:
  // Colours on for Color Always, or Auto while standard output accepts them.
  explicit StandardReporter(const Parameters& parameters);

  void log(std::string_view text) override;
  void warning(std::string_view text) override;
  void error(std::string_view text) override;
  void trace(std::string_view text) override;
  void solution(const Solution& solution, bool verified, bool verificationPassed,
                double solveTime) override;
  void lowerBound(const ObjectiveValue& bound, double solveTime) override;

private:
  void writePrefixedLine(const AnsiColor& color, std::string_view prefix, std::string_view text);

  AnsiColor errorColor{{91, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor warningColor{{33, AnsiColor::NoCode, AnsiColor::NoCode}};
};

}  // namespace morvane
