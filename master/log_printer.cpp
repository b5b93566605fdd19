/*
 * Sets up the printer and writes its shared pieces and the parameter listing. The constructor
 * fixes the log level and, when colours are disabled, turns every colour member off. The separator
 * and model-size helpers write into a caller's stream, so each message composes them inside its
 * own single log call. printParameters expands the MORVANE_PARAMETERS catalogue twice, through
 * macros that paste each row's Scope and Report tokens into a helper name: first one global line
 * per non-default parameter, then the disagreeing per-worker values for each worker. All listing
 * lines collect in one buffer, which is sent with its heading in one reporter call.
 */
#include "master/log_printer.h"

#include <cmath>
#include <sstream>
#include <string>
#include <type_traits>

#include "base/reporter.h"
#include "master/log_format.h"
#include "master/solve_result.h"
#include "model/model.h"
#include "params/parameters.h"
#include "params/worker_agreement.h"

namespace morvane {

namespace {

constexpr std::string_view kIndent = "   ";

// LogPeriod and TimeLimit are durations; the listing gives them their unit.
constexpr std::string_view unitOf(std::string_view name) {
  // Exact-name match; any other double parameter gets no unit. TimeLimit 1 is listed "1 second",
  // and 30 "30 seconds".
  return name == "LogPeriod" || name == "TimeLimit" ? "second" : "";
}

// Exact for integers, enumerations and booleans; for doubles a NaN differs from everything.
template <class Type>
bool differs(Type value, Type reference) {
  // A NaN value is therefore listed even when its default is also NaN.
  return !(value == reference);
}

// General notation with six significant digits, whatever the state of the stream; a NaN of
// either sign is "nan".
std::string doubleText(double value) {
  if (std::isnan(value)) return "nan";
  // A fresh stream has default precision 6: 0.1 gives "0.1" and 1234567 gives "1.23457e+06".
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

LogPrinter::LogPrinter(Reporter* reporter, const Parameters& parameters)
    : reporter_(reporter), parameters_(&parameters), logLevel_(parameters.logLevel) {
  if (!colorsEnabled(parameters)) {
    // Each of the nine colour members appears in this list, so all are turned off together.
    for (AnsiColor* color : {&successColor_, &objectiveColor_, &infoColor_, &nameColor_,
                             &errorColor_, &boundColor_, &separatorColor_, &numberColor_,
                             &warningColor_}) {
      color->turnOff();
    }
  }
}

void LogPrinter::printSeparator(std::ostream& out) const {
  writeColored(out, separatorColor_, [](std::ostream& o) { o << std::string(80, '-'); });
  out << '\n';
}

void LogPrinter::printModelSize(std::ostream& out, const model::Model& model) const {
  const ModelCounts counts = countModel(model);
  // A zero count is drawn in zeroColor rather than the number colour: the separator colour for the
  // variable counts, the error colour for constraints.
  const auto count = [&](uint32_t n, const AnsiColor& zeroColor) {
    writeColored(out, n == 0 ? zeroColor : numberColor_, [&](std::ostream& o) { o << n; });
  };
  out << kIndent;
  count(counts.nbIntVars, separatorColor_);
  out << " integer variables, ";
  count(counts.nbIntervalVars, separatorColor_);
  out << " interval variables, ";
  count(counts.nbConstraints, errorColor_);
  out << " constraints, ";
  writeMemorySize(out, model.memoryUsage(), numberColor_);
  out << '\n';
}

// One line of the listing: the name, " = ", the value text, whatever follows it, "\n".
void LogPrinter::printParameterLine(std::ostream& out, std::string_view name,
                                    std::string_view text, std::string_view after) {
  // Only the name and the value text are coloured; " = " and `after` stay plain.
  writeColored(out, nameColor_, [&](std::ostream& o) { o << name; });
  out << " = ";
  writeColored(out, numberColor_, [&](std::ostream& o) { o << text; });
  out << after << '\n';
}

namespace {

struct ValueText {
  std::string text;
  std::string after;  // uncoloured: a unit, or an enumeration's number
};

// How the listing writes a value of each parameter type.
template <class Type>
ValueText listedValue(std::string_view name, Type value) {
  if constexpr (std::is_enum_v<Type>) {
    const auto& names = EnumNames<Type>::names;
    const uint32_t number = static_cast<uint32_t>(value);
    // The name is looked up by the enumerator's number and is empty when the number lies beyond
    // the table; the number always follows, so value 2 gives names[2] and " (2)".
    return {std::string(number < names.size() ? names[number] : ""),
            " (" + std::to_string(number) + ")"};
  } else if constexpr (std::is_same_v<Type, bool>) {
    // Booleans are listed as "1" or "0", not as true or false.
    return {value ? "1" : "0", ""};
  } else if constexpr (std::is_same_v<Type, double>) {
    const std::string_view unit = unitOf(name);
    if (unit.empty()) return {doubleText(value), ""};
    // Plural unless the value is 1.
    return {doubleText(value), " " + std::string(unit) + (value != 1.0 ? "s" : "")};
  } else {
    // Any other parameter type fails to compile here.
    static_assert(std::is_integral_v<Type>);
    return {std::to_string(value), ""};
  }
}

}  // namespace

template <class Type>
void LogPrinter::printValue(std::ostream& out, std::string_view name, Type value) {
  // The explicit Type picks the branch of listedValue from the catalogue row, not from the deduced
  // argument.
  const ValueText listed = listedValue<Type>(name, value);
  printParameterLine(out, name, listed.text, listed.after);
}

void LogPrinter::printWorkerPrefix(std::ostream& out, uint32_t worker) {
  out << kIndent;
  // E.g. "   Worker 3 ", after which printValue writes the name and value on the same line.
  writeColored(out, boundColor_, [&](std::ostream& o) { o << "Worker " << worker; });
  out << ' ';
}

// Rows of the catalogue that the listing covers: every parameter but the trace levels.
#define MORVANE_IF_LISTED_Listed(...) __VA_ARGS__
// A Trace row pastes to this empty macro, so it produces no code in either pass.
#define MORVANE_IF_LISTED_Trace(...)

// The global line of one parameter, when its value is not the default.
#define MORVANE_GLOBAL_LINE_Global(Name, field, Type)                                      \
  if (differs<Type>(parameters.field, defaults::Name)) {                                   \
    buffer << kIndent;                                                                      \
    printValue<Type>(buffer, #Name, parameters.field);                                      \
  }
// The value comes from the getter, which may throw; the partly filled buffer is then discarded,
// since it is only sent at the end.
#define MORVANE_GLOBAL_LINE_Gap(Name, field, Type)                                         \
  if (const Type value = parameters.get##Name(); differs<Type>(value, defaults::Name)) {   \
    buffer << kIndent;                                                                      \
    printValue<Type>(buffer, #Name, value);                                                 \
  }
// Listed globally only when all workers agree; the common value is read through the getter.
#define MORVANE_GLOBAL_LINE_Worker(Name, field, Type)                                      \
  if (agreement.field) {                                                                    \
    if (const Type value = parameters.get##Name(); differs<Type>(value, defaults::Name)) { \
      buffer << kIndent;                                                                    \
      printValue<Type>(buffer, #Name, value);                                               \
    }                                                                                       \
  }
// Check, Lo, Hi, RangeText, Default and any further columns of the row are ignored; only Scope and
// Report choose the expansion.
#define MORVANE_GLOBAL_LINE(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, \
                            Report, ...)                                                 \
  MORVANE_IF_LISTED_##Report(MORVANE_GLOBAL_LINE_##Scope(Name, field, Type))

// The line of worker `worker` for a per-worker parameter whose workers disagree.
#define MORVANE_WORKER_LINE_Worker(Name, field, Type)      \
  if (!agreement.field) {                                   \
    printWorkerPrefix(buffer, worker);                      \
    printValue<Type>(buffer, #Name, record.field);          \
  }
// Gap and Global rows have no per-worker line.
#define MORVANE_WORKER_LINE_Gap(Name, field, Type)
#define MORVANE_WORKER_LINE_Global(Name, field, Type)
#define MORVANE_WORKER_LINE(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, \
                            Report, ...)                                                 \
  MORVANE_IF_LISTED_##Report(MORVANE_WORKER_LINE_##Scope(Name, field, Type))

void LogPrinter::printParameters(const Parameters& parameters, unsigned nbWorkers) {
  // Tests the level copied at construction, not parameters.logLevel.
  if (logLevel_ <= 1) return;
  std::ostringstream buffer;

  // Once, not per worker: a solve may have as many workers as overrides.
  const WorkerAgreement agreement = workerAgreement(parameters);
  // Each row expands in catalogue order, so the global lines follow that order.
  MORVANE_PARAMETERS(MORVANE_GLOBAL_LINE)

  if (nbWorkers > 0 && !parameters.workerOverrides.empty()) {
    for (uint32_t worker = 0; worker < nbWorkers; ++worker) {
      const WorkerParameters& record = parameters.forWorker(worker);
      MORVANE_PARAMETERS(MORVANE_WORKER_LINE)
    }
  }

  const std::string lines = buffer.str();
  if (lines.empty()) return;
  reporter_->log("Parameters:\n" + lines);
}

#undef MORVANE_GLOBAL_LINE
#undef MORVANE_GLOBAL_LINE_Global
#undef MORVANE_GLOBAL_LINE_Gap
#undef MORVANE_GLOBAL_LINE_Worker
#undef MORVANE_WORKER_LINE
#undef MORVANE_WORKER_LINE_Worker
#undef MORVANE_WORKER_LINE_Gap
#undef MORVANE_WORKER_LINE_Global
#undef MORVANE_IF_LISTED_Listed
#undef MORVANE_IF_LISTED_Trace

}  // namespace morvane
