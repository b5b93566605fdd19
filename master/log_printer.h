#pragma once
// The writer of the text log, one per master. Every message is composed in full in a string
// stream and handed to `Reporter::log` in one call, so a message never interleaves with other
// output. Each message has a LogLevel threshold below which it writes nothing: 1 for the banner,
// the input, infeasibility in presolve, the search start, solutions, bounds, proven levels, the
// search end and the statistics; 2 for the parse time, "Presolving", "Presolved:", the error exit,
// the limit lines and the parameter listing. The progress line has none: the master schedules it
// only from LogLevel 2 on.
//
// The log level and the colours are fixed when the printer is made: colours are on when Color is
// Always, or Auto with a colour-capable standard output (`terminalSupportsColor`); otherwise the
// first code of all nine colours is 255. The printer keeps pointers to the reporter and to the
// master's parameters (neither owned, both outlive it); the two limit lines read TimeLimit and
// SolutionLimit at the call.
//
// The parameter listing shows, under "Parameters:", every listed parameter whose value differs
// from its catalogue default (one global line when all workers agree) and, for each per-worker
// parameter whose workers disagree, one line per worker of the solve. Trace levels are never
// listed. Nothing is written at log levels 0 and 1, nor when there is nothing to list.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "master/ansi_color.h"
#include "master/cpu_cores.h"

namespace morvane {

class ObjectiveValue;
class Reporter;
class Solution;
struct Parameters;
struct SolveResult;
struct WorkerParameters;
enum class WorkerLimit : uint8_t;

namespace model {
class Model;
}

class LogPrinter {
public:
  // The worker number of an external solution (the client's or the warm start): the 32-bit -1.
  // The solution lines also take a signed -1 widened to 64 bits as external.
  static constexpr uint64_t ExternalWorker = 4294967295u;

  LogPrinter(Reporter* reporter, const Parameters& parameters);

  // The "Parameters:" section for a solve with `nbWorkers` workers. Throws only the getters'
  // error of a gap tolerance that differs between workers (a NaN with overrides present).
  void printParameters(const Parameters& parameters, unsigned nbWorkers);

  // 80 "-" and "\n".
  void printSeparator(std::ostream& out) const;
  // "   <n> integer variables, <n> interval variables, <n> constraints, <memory>\n".
  void printModelSize(std::ostream& out, const model::Model& model) const;

  // The messages, in the order a solve writes them. `elapsed` is seconds since the solve began.
  // The banner, with one processor line per package (master/cpu_cores.h).
  void printBanner(std::span<const CpuPackage> packages);
  void printParseTime(double seconds);
  void printInput(const model::Model& model);
  void printPresolving(double elapsed);
  void printInfeasibleInPresolve(double elapsed);
  void printErrorExit(double elapsed);
  void printPresolved(const model::Model& model);
  void printSearchStart(uint32_t nbWorkers, const char* source, double elapsed);
  void printSolution(uint64_t worker, const ObjectiveValue& objective, bool verified,
                     double elapsed);
  // `result`: the code of the failed check, 1 infeasible, 2 time limit, 3 error. `written`: the
  // levels as the solution object wrote them (Solution::writtenLevels), quoted as written.
  void printUnverifiedSolution(uint64_t worker, const ObjectiveValue& objective, uint32_t result,
                               double elapsed, std::span<const std::string> written = {});
  void printExternalAfterLimit(const ObjectiveValue& objective, double elapsed,
                               std::span<const std::string> written = {});
  // Why client solutions went unanswered: dropped for want of room while presolve ran or during
  // the search (master/server.h), or left unchecked once the solve was ending.
  enum class DroppedExternal : uint8_t { DuringPresolve, BeyondInputBound, SolveEnding };
  // `count` client solutions that went unanswered, and why.
  void printDroppedExternal(uint64_t count, DroppedExternal why, double elapsed);
  void printExternalNotImproving(const ObjectiveValue& objective, double elapsed);
  void printBound(uint64_t worker, const ObjectiveValue& bound, double elapsed);
  // `level` counts from 1; an absent value is written "absent".
  void printProvenLevel(uint32_t level, double value, double elapsed);
  // A negative worker: the master ended the search (gap test); `best` null: no solution.
  void printSearchEnd(int64_t worker, const Solution* best, const ObjectiveValue& bound,
                      double elapsed);
  // A search end after a worker's solution failed verification: no optimality or infeasibility
  // is claimed.
  void printUnverifiedSearchEnd(int64_t worker, double elapsed);
  void printTimeLimit(double elapsed);
  void printSolutionLimit(double elapsed);
  // "Worker <n>: LNS step limit reached (<value>)." and the like, the value read from `limits`.
  void printWorkerLimit(uint32_t worker, WorkerLimit limit, const WorkerParameters& limits,
                        double elapsed);
  void printProgress(uint64_t branches, uint64_t fails, uint64_t lnsSteps, uint64_t restarts,
                     uint64_t memory, double elapsed);
  void printSummary(const SolveResult& result);

private:
  // Nothing below `threshold`; otherwise the text `compose` writes, in one log call.
  template <class Compose>
  void message(uint32_t threshold, Compose&& compose);
  // The same, opened by the time column.
  template <class Compose>
  void timedMessage(uint32_t threshold, double elapsed, Compose&& compose);
  // The time column and one coloured text that ends the line.
  void printTimedLine(uint32_t threshold, double elapsed, const AnsiColor& color,
                      const std::string& text);
  void printIgnoredExternal(const ObjectiveValue& objective, const char* reason, double elapsed,
                            std::span<const std::string> written);
  void printParameterLine(std::ostream& out, std::string_view name, std::string_view text,
                          std::string_view after);
  template <class Type>
  void printValue(std::ostream& out, std::string_view name, Type value);
  void printWorkerPrefix(std::ostream& out, uint32_t worker);

  Reporter* reporter_;
  const Parameters* parameters_;
  uint32_t logLevel_;
  AnsiColor successColor_{{92, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor objectiveColor_{{1, 92, AnsiColor::NoCode}};
  AnsiColor infoColor_{{94, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor nameColor_{{34, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor errorColor_{{91, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor boundColor_{{95, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor separatorColor_{{36, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor numberColor_{{96, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor warningColor_{{33, AnsiColor::NoCode, AnsiColor::NoCode}};
};

}  // namespace morvane
