#pragma once
// The reporter of a solve from a model file: everything goes to standard output (warnings and
// errors too), flushed after every call so that the log shows while the solve runs. A warning
// or an error is one line, "Warning: " or "Error: " (coloured when colours are on), the text and
// "\n", built whole and written at once. Solutions and bounds add nothing: the log shows them.
//
// A write that fails (a closed descriptor, a pipe whose reader has gone while SIGPIPE is
// ignored, a full disk; not a full non-blocking pipe, which the program's standard output waits
// on: base/descriptor_output.h) loses the log, and with it every answer of the solve: the first
// failure goes to the master as an error, which stops the search. The stream keeps its failed
// state, so the program can tell at its end that the output was lost.
#include <string_view>

#include "base/reporter.h"
#include "engine/message_queue.h"
#include "engine/messages.h"
#include "master/ansi_color.h"

namespace morvane {

struct Parameters;

// The error that a failed write of standard output sends to the master.
inline constexpr std::string_view OutputFailedText = "Writing to standard output failed.";

class StandardReporter : public Reporter {
public:
  // Colours on for Color Always, or Auto while standard output accepts them.
  explicit StandardReporter(const Parameters& parameters);

  // Where the first failed write is reported (the master's inbox); null: nowhere. Called on the
  // master's thread, as every other call.
  void reportOutputFailureTo(MessageQueue<ToMasterMessage>* inbox) { inbox_ = inbox; }

  void log(std::string_view text) override;
  void warning(std::string_view text) override;
  void error(std::string_view text) override;
  void trace(std::string_view text) override;
  void solution(const Solution& solution, bool verified, bool verificationPassed,
                double solveTime) override;
  void lowerBound(const ObjectiveValue& bound, double solveTime) override;

private:
  void writeAndFlush(std::string_view text);
  void writePrefixedLine(const AnsiColor& color, std::string_view prefix, std::string_view text);

  AnsiColor errorColor{{91, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor warningColor{{33, AnsiColor::NoCode, AnsiColor::NoCode}};
  MessageQueue<ToMasterMessage>* inbox_ = nullptr;
  bool failureReported_ = false;
};

}  // namespace morvane
