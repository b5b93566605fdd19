/*
 * Implements the standard-output reporter. Every reported text is pushed whole to an output queue,
 * whose writer thread calls writeText and flushOutput. A failure seen by the writer goes once to
 * the inbox set for it.
 */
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
  // The writer's callbacks capture this, so the writer must end before the object goes. The
  // destructor's body finishes output_ before any member is destroyed.
  output_.start({[this](const std::string& text) { return writeText(text); },
                 [this] { return flushOutput(); }});
}

StandardReporter::~StandardReporter() { output_.finish(); }

void StandardReporter::log(std::string_view text) { output_.push(std::string(text)); }

void StandardReporter::warning(std::string_view text) {
  writePrefixedLine(warningColor, "Warning: ", text);
}

void StandardReporter::error(std::string_view text) {
  writePrefixedLine(errorColor, "Error: ", text);
}

void StandardReporter::trace(std::string_view text) { output_.push(std::string(text)); }

void StandardReporter::solution(const Solution&, bool, bool, double) {}

void StandardReporter::lowerBound(const ObjectiveValue&, double) {}

bool StandardReporter::writeText(const std::string& text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  return !failed();
}

bool StandardReporter::flushOutput() {
  std::cout.flush();
  return !failed();
}

bool StandardReporter::failed() {
  if (!std::cout.fail()) return false;
  // The writer ends at its first failure: this runs once.
  if (MessageQueue<ToMasterMessage>* inbox = inbox_.load()) {
    inbox->pushError(std::string(OutputFailedText));
  }
  return true;
}

void StandardReporter::writePrefixedLine(const AnsiColor& color, std::string_view prefix,
                                         std::string_view text) {
  std::ostringstream line;
  // Only the prefix is coloured; the text follows it uncoloured.
  writeColored(line, color, [&](std::ostream& o) { o << prefix; });
  line << text << '\n';
  output_.push(std::move(line).str());
}

}  // namespace morvane
