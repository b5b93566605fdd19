#pragma once
// The reporter of a solve from a model file: everything goes to standard output (warnings and
// errors too). A warning or an error is one line, "Warning: " or "Error: " (coloured when colours
// are on), the text and "\n", built whole and handed over at once. Solutions and bounds add
// nothing: the log shows them.
//
// A writer thread of its own writes standard output (base/output_queue.h): every call hands its
// text whole to a bounded queue, in order, and the writer flushes once it has written what was
// queued, so that the log shows while the solve runs. The master thus never waits in the kernel
// on a reader that has stopped reading (a pipe, a terminal held with Ctrl-S): while the queue is
// full it waits in the queue, where its waiter still stops the workers at the time limit or a
// Ctrl-C. `finishOutput` (the destructor too) writes what is queued and ends the writer; a solve
// calls it before its master goes, so that everything it reported is written before the program
// goes on.
//
// A write that fails (a closed descriptor, a pipe whose reader has gone while SIGPIPE is
// ignored, a full disk; not a full non-blocking pipe, which the program's standard output waits
// on: base/descriptor_output.h) loses the log, and with it every answer of the solve: the writer
// ends, and the failure goes to the master as an error, which stops the search. The stream keeps
// its failed state, so the program can tell at its end that the output was lost.
#include <atomic>
#include <string>
#include <string_view>

#include "base/output_queue.h"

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

  // Writes what is queued, then ends the writer.
  ~StandardReporter() override;
  StandardReporter(const StandardReporter&) = delete;
  StandardReporter& operator=(const StandardReporter&) = delete;

  // Where the failed write is reported (the master's inbox, which must outlive the writer: call
  // `finishOutput` before it goes); null: nowhere.
  void reportOutputFailureTo(MessageQueue<ToMasterMessage>* inbox) { inbox_.store(inbox); }
  // Waits until everything handed over so far has been written and flushed.
  void waitUntilWritten() { output_.waitUntilWritten(); }
  // Writes what is queued and ends the writer: nothing is written after it.
  void finishOutput() { output_.finish(); }

  void log(std::string_view text) override;
  void warning(std::string_view text) override;
  void error(std::string_view text) override;
  void trace(std::string_view text) override;
  void solution(const Solution& solution, bool verified, bool verificationPassed,
                double solveTime) override;
  void lowerBound(const ObjectiveValue& bound, double solveTime) override;

private:
  void writePrefixedLine(const AnsiColor& color, std::string_view prefix, std::string_view text);
  // The writer's side: one text into standard output, and its flush; false once it has failed.
  bool writeText(const std::string& text);
  bool flushOutput();
  // The failed state of standard output, reported to the master once.
  bool failed();

  AnsiColor errorColor{{91, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor warningColor{{33, AnsiColor::NoCode, AnsiColor::NoCode}};
  std::atomic<MessageQueue<ToMasterMessage>*> inbox_{nullptr};
  OutputQueue output_;
};

}  // namespace morvane
