#pragma once
// The output channel of a solve. Everything the master says goes through one `Reporter`: the
// text log of a model file (`StandardReporter`, standard output) or the messages of the client
// protocol. Only the master's thread calls it, so implementations take no locks. Presolve and the
// solution check send their warnings and errors through it too.
//
// A log text is passed whole and may hold several lines, each ending in "\n"; an implementation
// writes it as one unit, so that a section of the log never interleaves with other output. The
// other operations of a solve (warnings, errors, traces, solutions, bounds) join this interface
// with the master that reports them.
#include <string_view>

namespace morvane {

class Reporter {
public:
  virtual ~Reporter() = default;
  virtual void log(std::string_view text) = 0;
  // A warning (presolve's, for example) or an error the user must see; several lines allowed.
  virtual void warning(std::string_view text) = 0;
  virtual void error(std::string_view text) = 0;
};

// Writes the text log to standard output, flushing after every text.
class StandardReporter : public Reporter {
public:
  void log(std::string_view text) override;
  // One "Warning: " or "Error: " line per call, the text as given.
  void warning(std::string_view text) override;
  void error(std::string_view text) override;
};

}  // namespace morvane
