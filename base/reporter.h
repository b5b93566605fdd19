#pragma once
// The output channel of a solve. Everything the master says goes through one `Reporter`: the
// text log of a model file (`StandardReporter` in master/, standard output) or the messages of
// the client protocol. Presolve and the workers report through this interface, so it sits below
// all of them; its implementations live with the master. Only the master's thread calls it, so
// implementations take no locks.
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
};

}  // namespace morvane
