#include "master/standard_reporter.h"

#include <iostream>
#include <sstream>
#include <string>

namespace morvane {

namespace {

void writeAndFlush(std::string_view text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
}

}  // namespace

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

void StandardReporter::writePrefixedLine(const AnsiColor& color, std::string_view prefix,
                                         std::string_view text) {
  std::ostringstream line;
  writeColored(line, color, [&](std::ostream& o) { o << prefix; });
  line << text << '\n';
  writeAndFlush(line.view());
}

}  // namespace morvane
