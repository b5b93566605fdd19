// The messages of the text log, each composed whole and sent to the reporter in one call.

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/escaped_text.h"
#include "base/json_members.h"
#include "base/reporter.h"
#include "engine/messages.h"
#include "master/log_format.h"
#include "master/log_printer.h"
#include "master/solve_result.h"
#include "model/model.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane {

namespace {

// Thresholds: the smallest LogLevel at which a message is written.
constexpr uint32_t Essential = 1;  // banner, input, solutions, bounds, search end, statistics
// message() returns early when logLevel_ is below the threshold, so Essential lines appear from
// LogLevel 1 and Detailed ones from 2. A threshold of 0, as the progress line uses, can never be
// below the unsigned level, so it always writes.
constexpr uint32_t Detailed = 2;   // parse time, presolve, error exit, limits

// Levels as doubles over the bound's levels, an absent level equal only to an absent one.
bool equalsBound(const ObjectiveValue& value, const ObjectiveValue& bound) {
  // Only the bound's levels are compared, so an empty bound equals any value; both callers test
  // bound.count() before relying on a match.
  for (uint32_t i = 0; i < bound.count(); ++i) {
    const double a = value.levelOrAbsent(i);
    const double b = bound.level(i);
    // Two NaNs count as a match; a NaN against a number fails the test below, since every
    // comparison with NaN is false.
    if (std::isnan(a) && std::isnan(b)) continue;
    if (!(a == b)) return false;
  }
  return true;
}

// External solutions carry worker -1. A 32-bit -1 arrives here as 4294967295, or as 2^64 - 1 when
// the signed id of a solution message is widened directly; both are external.
bool isExternal(uint64_t worker) {
  // Only the low 32 bits are compared: 4294967295 and 2^64 - 1 both truncate to the same bits as
  // ExternalWorker, while worker 3 stays 3 and is not external.
  return static_cast<uint32_t>(worker) == static_cast<uint32_t>(LogPrinter::ExternalWorker);
}

// "st", "nd", "rd" or "th" after the last digit alone: 11, 12 and 13 too.
const char* ordinalSuffix(uint32_t n) {
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// printf leaves the caller's stream flags untouched and always gives fixed notation with two
// decimals, e.g. a rate of 400 gives "400.00" and 1.5 gives "1.50".
std::string fixedTwoDecimals(double value) {
  char text[400];  // the widest double in %.2f takes 312 characters
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

// Composing into a private ostringstream and logging once keeps a message whole; the cast hands
// the lambdas a plain std::ostream&.
template <class Compose>
void LogPrinter::message(uint32_t threshold, Compose&& compose) {
  if (logLevel_ < threshold) return;
  std::ostringstream out;
  compose(static_cast<std::ostream&>(out));
  // The view points into the stream's buffer and stays valid only while out lives, that is, during
  // this call.
  reporter_->log(out.view());
}

template <class Compose>
void LogPrinter::timedMessage(uint32_t threshold, double elapsed, Compose&& compose) {
  // The time column is written into the same stream first, so the time and its text reach the
  // reporter as one piece.
  message(threshold, [&](std::ostream& out) {
    writeDuration(out, elapsed);
    compose(out);
  });
}

void LogPrinter::printTimedLine(uint32_t threshold, double elapsed, const AnsiColor& color,
                                const std::string& text) {
  timedMessage(threshold, elapsed,
               [&](std::ostream& out) { writeColoredText(out, text.c_str(), color); });
}

void LogPrinter::printBanner(std::span<const CpuPackage> packages) {
  message(Essential, [&](std::ostream& out) {
    printSeparator(out);
    out << std::string(32, ' ');
    writeColoredText(out, "Brimwell Corvala", infoColor_);
    out << '\n' << std::string(32, ' ') << "version 2024.1.0\n";
    for (const CpuPackage& package : packages) {
      const std::string text = "CPU: " + package.name + " (" + std::to_string(package.nbCores) +
                               " physical cores)";
      // Centred in 80 columns: a 50-character line gets (80 - 50) / 2 = 15 blanks, and a line of
      // 80 or more characters gets none, which also keeps the unsigned subtraction from wrapping.
      out << std::string(text.size() < 80 ? (80 - text.size()) / 2 : 0, ' ') << text << '\n';
    }
    printSeparator(out);
  });
}

void LogPrinter::printParseTime(double seconds) {
  message(Detailed, [&](std::ostream& out) {
    out << "Input parse time: ";
    writeColored(out, numberColor_,
                 [&](std::ostream& o) { writeDurationWithDecimals(o, seconds, 0); });
    out << '\n';
  });
}

void LogPrinter::printInput(const model::Model& model) {
  message(Essential, [&](std::ostream& out) {
    out << "Input:";
    if (const std::string* name = model.name()) {
      out << ' ';
      writeColoredText(out, quotedText(*name).c_str(), objectiveColor_);
    }
    out << '\n';
    printModelSize(out, model);
  });
}

void LogPrinter::printPresolving(double elapsed) {
  timedMessage(Detailed, elapsed, [&](std::ostream& out) {
    writeColoredText(out, "Presolving", infoColor_);
    out << "..\n";
  });
}

void LogPrinter::printInfeasibleInPresolve(double elapsed) {
  printTimedLine(Essential, elapsed, errorColor_, "Problem found infeasible during presolve.\n");
}

void LogPrinter::printErrorExit(double elapsed) {
  printTimedLine(Detailed, elapsed, errorColor_, "Exiting because of an error.\n");
}

void LogPrinter::printPresolved(const model::Model& model) {
  message(Detailed, [&](std::ostream& out) {
    out << "Presolved:\n";
    printModelSize(out, model);
  });
}

void LogPrinter::printSearchStart(uint32_t nbWorkers, const char* source, double elapsed) {
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    writeColoredText(out, "Starting search using ", infoColor_);
    writeColored(out, numberColor_, [&](std::ostream& o) { o << nbWorkers; });
    out << ' ';
    writeColoredText(out, nbWorkers <= 1 ? "worker" : "workers", infoColor_);
    out << " (" << source << ").\n";
    printSeparator(out);
  });
}

void LogPrinter::printSolution(uint64_t worker, const ObjectiveValue& objective, bool verified,
                               double elapsed) {
  const bool external = isExternal(worker);
  // One blank between pieces and none at the end: an external solution has no worker part, and a
  // script that matches "External solution 11 [Verified]" to the line's end must find it.
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    // Traced: a verified worker solution gives "Solution 11 [Verified] Worker 3" and an unverified
    // one "Solution 11 Worker 3"; an external one gives "External solution 11 [Verified]" or
    // "External solution 11", with no objective text when it has no levels.
    writeColored(out, successColor_, [&](std::ostream& o) {
      o << (external ? "External solution" : "Solution");
      if (objective.count() > 0) printObjectiveValue(o << ' ', objective);
      // The blank after the coloured part is written only when something follows it: a [Verified]
      // tag or a worker part.
      if (verified || !external) o << ' ';
    });
    if (verified) {
      out << '[';
      writeColoredText(out, "Verified", successColor_);
      out << ']';
      if (!external) out << ' ';
    }
    if (!external) out << "Worker " << worker;
    out << '\n';
  });
}

void LogPrinter::printUnverifiedSolution(uint64_t worker, const ObjectiveValue& objective,
                                         uint32_t result, double elapsed,
                                         std::span<const std::string> written) {
  const bool external = isExternal(worker);
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    writeColored(out, errorColor_, [&](std::ostream& o) {
      o << "Ignoring " << (external ? "user-supplied " : "") << "solution ";
      // With no levels, the objective and its blank are skipped: "Ignoring solution because it is
      // not verified: ".
      if (objective.count() > 0) printObjectiveValue(o, objective, written) << ' ';
      o << "because it is not verified: ";
    });
    // Codes 1 and 3 are written in the error colour and 2 in the warning colour; any other code
    // leaves the reason out, and the '.' follows the colon directly.
    switch (result) {
      case 1: writeColoredText(out, "Verification failed", errorColor_); break;
      case 2: writeColoredText(out, "Verification limit", warningColor_); break;
      case 3: writeColoredText(out, "Verification error", errorColor_); break;
      default: break;
    }
    out << '.';
    // External lines name no worker, e.g. "...: Verification failed." against "...: Verification
    // failed. Worker 2".
    if (!external) out << " Worker " << worker;
    out << '\n';
  });
}

void LogPrinter::printIgnoredExternal(const ObjectiveValue& objective, const char* reason,
                                      double elapsed, std::span<const std::string> written) {
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    writeColored(out, warningColor_, [&](std::ostream& o) {
      o << "Ignoring external solution ";
      // Unlike the solution lines, this writes the objective even when it has no levels; the
      // reason follows outside the colour.
      printObjectiveValue(o, objective, written);
    });
    out << " (" << reason << ").\n";
  });
}

void LogPrinter::printExternalAfterLimit(const ObjectiveValue& objective, double elapsed,
                                         std::span<const std::string> written) {
  printIgnoredExternal(objective, "solution limit reached", elapsed, written);
}

void LogPrinter::printDroppedExternal(uint64_t count, DroppedExternal why, double elapsed) {
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    writeColored(out, warningColor_, [&](std::ostream& o) {
      // Plural for any count but 1: "Ignoring 1 external solution", "Ignoring 3 external
      // solutions".
      o << "Ignoring " << count << " external solution" << (count == 1 ? "" : "s");
    });
    switch (why) {
      case DroppedExternal::DuringPresolve:
        out << " (sent during presolve beyond the input bound).\n";
        break;
      case DroppedExternal::BeyondInputBound:
        out << " (sent beyond the input bound).\n";
        break;
      case DroppedExternal::SolveEnding:
        out << " (not checked: the solve was ending).\n";
        break;
    }
  });
}

void LogPrinter::printExternalNotImproving(const ObjectiveValue& objective, double elapsed) {
  printIgnoredExternal(objective, "does not improve the best solution", elapsed, {});
}

void LogPrinter::printBound(uint64_t worker, const ObjectiveValue& bound, double elapsed) {
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    writeColored(out, boundColor_, [&](std::ostream& o) {
      // "Lower" for a minimising bound, "Upper" otherwise; the worker number follows outside the
      // colour.
      o << (bound.minimize() ? "Lower" : "Upper") << " bound ";
      printObjectiveValue(o, bound);
    });
    out << " Worker " << worker << '\n';
  });
}

void LogPrinter::printProvenLevel(uint32_t level, double value, double elapsed) {
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    writeColored(out, boundColor_, [&](std::ostream& o) {
      o << "Reached optimality in " << level << ordinalSuffix(level) << " objective: ";
      // NaN marks an absent level; other values go through the stream's own formatting, e.g. level
      // 2 with value 35 gives "Reached optimality in 2nd objective: 35".
      if (std::isnan(value)) {
        o << "absent";
      } else {
        o << value;
      }
    });
    out << '\n';
  });
}

void LogPrinter::printSearchEnd(int64_t worker, const Solution* best, const ObjectiveValue& bound,
                                double elapsed) {
  // The wording around the result, and the result in its colour.
  const char* before = "Current best solution is ";
  const char* result = "optimal";
  const char* after = ".";
  const AnsiColor* resultColor = &successColor_;
  // The cases are tried in order, and best is tested for null before the later branches
  // dereference it. No solution means infeasible, a solution without levels means the space was
  // exhausted, and an empty or unequal bound gives the tolerance wording; only an equal bound
  // leaves "Current best solution is optimal."
  if (best == nullptr) {
    before = "The problem is ";
    result = "infeasible";
    resultColor = &errorColor_;
  } else if (best->objectiveValue().count() == 0) {
    before = "Search space ";
    result = "completely";
    after = " explored.";
  } else if (bound.count() == 0 || !equalsBound(best->objectiveValue(), bound)) {
    before = "Reached ";
    result = "optimality tolerance";
  }
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    // A negative worker drops the prefix: "Worker 4: Reached optimality tolerance." against
    // "Reached optimality tolerance.".
    if (worker >= 0) out << "Worker " << worker << ": ";
    writeColoredText(out, before, infoColor_);
    writeColoredText(out, result, *resultColor);
    writeColoredText(out, after, infoColor_);
    out << '\n';
  });
}

void LogPrinter::printUnverifiedSearchEnd(int64_t worker, double elapsed) {
  timedMessage(Essential, elapsed, [&](std::ostream& out) {
    if (worker >= 0) out << "Worker " << worker << ": ";
    writeColoredText(out, "Search ended; its proof is ", infoColor_);
    writeColoredText(out, "unverified", errorColor_);
    writeColoredText(out, " as a solution failed verification.", infoColor_);
    out << '\n';
  });
}

void LogPrinter::printTimeLimit(double elapsed) {
  std::ostringstream text;
  // Streamed through a fresh ostringstream, so six significant digits in general notation: 3600
  // gives "3600 seconds" and 0.25 gives "0.25 seconds".
  text << "Time limit reached (" << parameters_->timeLimit << " seconds).\n";
  printTimedLine(Detailed, elapsed, warningColor_, text.str());
}

void LogPrinter::printSolutionLimit(double elapsed) {
  printTimedLine(Detailed, elapsed, warningColor_,
                 "Solution limit reached (" + std::to_string(parameters_->solutionLimit) +
                     ").\n");
}

void LogPrinter::printWorkerLimit(uint32_t worker, WorkerLimit limit, const WorkerParameters& limits,
                                  double elapsed) {
  // Indexed by the numeric value of `limit`: entry 0 is an empty placeholder, so values 1 to 5
  // name fail, branch, solution, LNS step and restart. Worker 2 at its LNS step limit of 1000
  // gives "Worker 2: LNS step limit reached (1000)."
  const std::pair<const char*, uint64_t> named[] = {{"", 0},
                                                    {"fail", limits.workerFailLimit},
                                                    {"branch", limits.workerBranchLimit},
                                                    {"solution", limits.workerSolutionLimit},
                                                    {"LNS step", limits.workerLNSStepLimit},
                                                    {"restart", limits.workerRestartLimit}};
  const auto& [name, value] = named[uint32_t(limit)];
  printTimedLine(Detailed, elapsed, warningColor_,
                 "Worker " + std::to_string(worker) + ": " + name + " limit reached (" +
                     std::to_string(value) + ").\n");
}

void LogPrinter::printProgress(uint64_t branches, uint64_t fails, uint64_t lnsSteps,
                               uint64_t restarts, uint64_t memory, double elapsed) {
  const std::pair<uint64_t, const char*> columns[] = {
      {branches, "Br "}, {fails, "F "}, {lnsSteps, "LNS "}, {restarts, "R "}};
  timedMessage(0, elapsed, [&](std::ostream& out) {
    for (const auto& [count, label] : columns) {
      const std::string digits = std::to_string(count);
      // Each count is right-aligned in 11 columns inside its colour: 12345 gets 6 blanks, and a
      // count of 11 or more digits gets none; the label follows uncoloured.
      const std::string field = std::string(digits.size() < 11 ? 11 - digits.size() : 0, ' ');
      writeColoredText(out, (field + digits).c_str(), numberColor_);
      out << label;
    }
    writeMemorySize(out, memory, numberColor_);
    out << '\n';
  });
}

void LogPrinter::printSummary(const SolveResult& result) {
  const ObjectiveValue& bound = result.bound;
  const double duration = result.duration;
  message(Essential, [&](std::ostream& out) {
    printSeparator(out);
    // With no solution, the first line is "The problem is infeasible." when the search was proved,
    // and "No solution found." otherwise.
    if (result.nbSolutions == 0) {
      writeColoredText(out, result.proof ? "The problem is infeasible." : "No solution found.",
                       errorColor_);
      out << '\n';
    }
    if (result.bestSolution != nullptr && result.bestSolution->objectiveValue().count() > 0) {
      const ObjectiveValue& objective = result.bestSolution->objectiveValue();
      // Each label is padded to 20 characters, so every value starts in the same column.
      out << "   Objective value: ";
      writeColored(out, objectiveColor_,
                   [&](std::ostream& o) { printObjectiveValue(o, objective); });
      // A solve that ended in error claims no optimality: its bound may come from an engine
      // that disagrees with the solution checker.
      if (!result.error && bound.count() > 0 && equalsBound(objective, bound)) {
        out << " (";
        writeColoredText(out, "optimal", objectiveColor_);
        out << ')';
      } else if (bound.count() > 0 && result.proof) {
        out << " (";
        writeColoredText(out, "in tolerance", infoColor_);
        out << ')';
      }
      out << '\n';
    }
    // The bound line appears whenever the bound has levels, even with no solution.
    if (bound.count() > 0) {
      out << "       " << (bound.minimize() ? "Lower" : "Upper") << " bound: ";
      writeColored(out, successColor_, [&](std::ostream& o) { printObjectiveValue(o, bound); });
      out << '\n';
    }
    if (result.nbSolutions > 0) {
      out << "         Solutions: ";
      writeColored(out, successColor_, [&](std::ostream& o) { o << result.nbSolutions; });
      out << '\n';
    }
    const std::pair<const char*, uint64_t> counters[] = {
        {"         LNS steps: ", result.nbLNSSteps},
        {"          Restarts: ", result.nbRestarts},
        {"          Branches: ", result.nbBranches},
        {"             Fails: ", result.nbFails}};
    // Rates use the total duration: 1000 branches in 2.5 seconds gives "1000 (400.00 per second)".
    for (const auto& [label, count] : counters) {
      // A duration of 0 (or NaN) gives every rate 0.
      const double rate = duration > 0 ? static_cast<double>(count) / duration : 0.0;
      out << label;
      // Copied in: clang 14 cannot capture a structured binding.
      writeColored(out, numberColor_, [value = count](std::ostream& o) { o << value; });
      out << " (";
      writeColoredText(out, fixedTwoDecimals(rate).c_str(), numberColor_);
      out << " per second)\n";
    }
    out << "    Total duration: ";
    writeColored(out, numberColor_,
                 [&](std::ostream& o) { writeDurationWithDecimals(o, duration, 2); });
    out << "\n            Memory: ";
    writeMemorySize(out, result.memoryUsed, numberColor_);
    out << '\n';
    printSeparator(out);
  });
}

}  // namespace morvane
