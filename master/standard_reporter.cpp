#include "master/standard_reporter.h"

#include <iostream>
#include <sstream>
#include <string>

namespace morvane {

StandardReporter::StandardReporter(const Parameters& parameters) {
  if (!colorsEnabled(parameters)) {
    errorColor.turnOff();
    warningColor.turnOff();
  }
}

void StandardReporter::log(std::string_view text) { writeAndFlush(text); }

void StandardReporter::warning(std::string_view text) {
  writePrefixedLine(warningColor, "Warning: ", text);
}

void StandardReporter::error(std::string_view text) {
  writePrefixedLine(errorColor, "Error: ", text);
}

void StandardReporter::trace(std::string_view text) { writeAndFlush(text); }

void StandardReporter::solution(const Solution&, bool, bool, double) {}

void StandardReporter::lowerBound(const ObjectiveValue&, double) {}

void StandardReporter::writeAndFlush(std::string_view text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
  if (!std::cout.fail() || failureReported_ || inbox_ == nullptr) return;
  // Once: the error's own report fails the same way.
  failureReported_ = true;
  inbox_->pushError(std::string(OutputFailedText));
}

void StandardReporter::writePrefixedLine(const AnsiColor& color, std::string_view prefix,
                                         std::string_view text) {
  std::ostringstream line;
  writeColored(line, color, [&](std::ostream& o) { o << prefix; });
  line << text << '\n';
  writeAndFlush(line.view());
}

}  // namespace morvane
