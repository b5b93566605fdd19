#pragma once
// The output channel of a solve. Everything a solve says goes through one `Reporter`: the text
// log, warnings, errors, new solutions and new bounds. The command line uses `StandardReporter`
// (master/, standard output); the server turns each call into a message of the client protocol.
// Presolve and the workers report through this interface, so it sits below all of them; its
// implementations live with the master. Only the master's thread calls it (the master, the log
// printer, presolve, the solution checker), so implementations take no locks.
//
// A log text is passed whole and may hold several lines, each ending in "\n"; an implementation
// writes it as one unit, so that a section of the log never interleaves with other output. A
// warning or an error is one message without its final newline. `solution` and `lowerBound`
// come with every new best solution (input numbering) and every new bound; a reporter whose log
// shows them already may ignore them.
#include <string_view>

namespace morvane {

class ObjectiveValue;
class Solution;

class Reporter {
public:
  virtual ~Reporter() = default;
  virtual void log(std::string_view text) = 0;
  virtual void warning(std::string_view text) = 0;
  virtual void error(std::string_view text) = 0;
  virtual void trace(std::string_view text) = 0;
  // `verified`: checked against the input model; `verificationPassed` is true whenever the
  // master calls it, since solutions that fail the check are not reported.
  virtual void solution(const Solution& solution, bool verified, bool verificationPassed,
                        double solveTime) = 0;
  // A lower bound when minimising, an upper bound when maximising.
  virtual void lowerBound(const ObjectiveValue& bound, double solveTime) = 0;
};

// Drops everything: for runs whose output nobody reads (benchmarks, fuzzing).
class NullReporter : public Reporter {
public:
  void log(std::string_view) override {}
  void warning(std::string_view) override {}
  void error(std::string_view) override {}
  void trace(std::string_view) override {}
  void solution(const Solution&, bool, bool, double) override {}
  void lowerBound(const ObjectiveValue&, double) override {}
};

}  // namespace morvane
