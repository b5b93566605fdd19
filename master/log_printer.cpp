#include "master/log_printer.h"

#include <cmath>
#include <sstream>
#include <string>
#include <type_traits>

#include "master/reporter.h"
#include "params/parameters.h"
#include "params/worker_agreement.h"

namespace morvane {

namespace {

constexpr std::string_view kIndent = "   ";

// LogPeriod and TimeLimit are durations; the listing gives them their unit.
constexpr std::string_view unitOf(std::string_view name) {
  return name == "LogPeriod" || name == "TimeLimit" ? "second" : "";
}

// Exact for integers, enumerations and booleans; for doubles a NaN differs from everything.
template <class Type>
bool differs(Type value, Type reference) {
  return !(value == reference);
}

}  // namespace

LogPrinter::LogPrinter(const Parameters& parameters, Reporter& reporter)
    : reporter_(reporter), logLevel_(parameters.logLevel) {
  const bool useColor =
      parameters.color == ColorMode::Always ||
      (parameters.color == ColorMode::Auto && parameters.terminalSupportsColor);
  if (!useColor) {
    nameColor_.turnOff();
    valueColor_.turnOff();
    workerColor_.turnOff();
  }
}

template <class Piece>
void LogPrinter::colored(std::ostream& out, const AnsiColor& color, Piece&& piece) {
  if (!color.isOn()) {
    piece(out);
    return;
  }
  color.write(out);
  piece(out);
  out << AnsiColor::Reset;
}

void LogPrinter::printName(std::ostream& out, std::string_view name) {
  colored(out, nameColor_, [&](std::ostream& o) { o << name; });
  out << " = ";
}

void LogPrinter::printUInt64Parameter(std::ostream& out, std::string_view name, uint64_t value) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { o << value; });
  out << '\n';
}

void LogPrinter::printUInt32Parameter(std::ostream& out, std::string_view name, uint32_t value) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { o << value; });
  out << '\n';
}

void LogPrinter::printInt32Parameter(std::ostream& out, std::string_view name, int32_t value) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { o << value; });
  out << '\n';
}

void LogPrinter::printUInt8Parameter(std::ostream& out, std::string_view name, uint8_t value) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { o << static_cast<unsigned>(value); });
  out << '\n';
}

void LogPrinter::printBoolParameter(std::ostream& out, std::string_view name, bool value) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { o << (value ? '1' : '0'); });
  out << '\n';
}

namespace {

// General notation with six significant digits, whatever the state of the stream; a NaN of
// either sign is "nan".
void writeDouble(std::ostream& out, double value) {
  if (std::isnan(value)) {
    out << "nan";
    return;
  }
  std::ostringstream text;
  text << value;
  out << text.str();
}

}  // namespace

void LogPrinter::printDoubleParameter(std::ostream& out, std::string_view name, double value) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { writeDouble(o, value); });
  out << '\n';
}

void LogPrinter::printDoubleParameterWithUnit(std::ostream& out, std::string_view name,
                                              double value, std::string_view unit) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { writeDouble(o, value); });
  out << ' ' << unit;
  if (value != 1.0) out << 's';
  out << '\n';
}

void LogPrinter::printEnumParameter(std::ostream& out, std::string_view name, uint32_t value,
                                    std::string_view valueName) {
  printName(out, name);
  colored(out, valueColor_, [&](std::ostream& o) { o << valueName; });
  out << " (" << value << ")\n";
}

void LogPrinter::printWorkerPrefix(std::ostream& out, uint32_t worker) {
  out << kIndent;
  colored(out, workerColor_, [&](std::ostream& o) { o << "Worker " << worker; });
  out << ' ';
}

template <class Type>
void LogPrinter::printValue(std::ostream& out, std::string_view name, Type value) {
  if constexpr (std::is_enum_v<Type>) {
    const auto& names = EnumNames<Type>::names;
    const uint32_t number = static_cast<uint32_t>(value);
    printEnumParameter(out, name, number, number < names.size() ? names[number] : "");
  } else if constexpr (std::is_same_v<Type, bool>) {
    printBoolParameter(out, name, value);
  } else if constexpr (std::is_same_v<Type, double>) {
    const std::string_view unit = unitOf(name);
    if (unit.empty()) {
      printDoubleParameter(out, name, value);
    } else {
      printDoubleParameterWithUnit(out, name, value, unit);
    }
  } else if constexpr (std::is_same_v<Type, uint64_t>) {
    printUInt64Parameter(out, name, value);
  } else if constexpr (std::is_same_v<Type, uint32_t>) {
    printUInt32Parameter(out, name, value);
  } else if constexpr (std::is_same_v<Type, uint8_t>) {
    printUInt8Parameter(out, name, value);
  } else {
    static_assert(std::is_same_v<Type, int32_t>);
    printInt32Parameter(out, name, value);
  }
}

// Rows of the catalogue that the listing covers: every parameter but the trace levels.
#define MORVANE_IF_LISTED_Listed(...) __VA_ARGS__
#define MORVANE_IF_LISTED_Trace(...)

// The global line of one parameter, when its value is not the default.
#define MORVANE_GLOBAL_LINE_Global(Name, field, Type)                                      \
  if (differs<Type>(parameters.field, defaults::Name)) {                                   \
    buffer << kIndent;                                                                      \
    printValue<Type>(buffer, #Name, parameters.field);                                      \
  }
#define MORVANE_GLOBAL_LINE_Gap(Name, field, Type)                                         \
  if (const Type value = parameters.get##Name(); differs<Type>(value, defaults::Name)) {   \
    buffer << kIndent;                                                                      \
    printValue<Type>(buffer, #Name, value);                                                 \
  }
#define MORVANE_GLOBAL_LINE_Worker(Name, field, Type)                                      \
  if (agreement.field) {                                                                    \
    if (const Type value = parameters.get##Name(); differs<Type>(value, defaults::Name)) { \
      buffer << kIndent;                                                                    \
      printValue<Type>(buffer, #Name, value);                                               \
    }                                                                                       \
  }
#define MORVANE_GLOBAL_LINE(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, \
                            Report, ...)                                                 \
  MORVANE_IF_LISTED_##Report(MORVANE_GLOBAL_LINE_##Scope(Name, field, Type))

// The line of worker `worker` for a per-worker parameter whose workers disagree.
#define MORVANE_WORKER_LINE_Worker(Name, field, Type)      \
  if (!agreement.field) {                                   \
    printWorkerPrefix(buffer, worker);                      \
    printValue<Type>(buffer, #Name, record.field);          \
  }
#define MORVANE_WORKER_LINE_Gap(Name, field, Type)
#define MORVANE_WORKER_LINE_Global(Name, field, Type)
#define MORVANE_WORKER_LINE(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, \
                            Report, ...)                                                 \
  MORVANE_IF_LISTED_##Report(MORVANE_WORKER_LINE_##Scope(Name, field, Type))

void LogPrinter::printParameters(const Parameters& parameters, unsigned nbWorkers) {
  if (logLevel_ <= 1) return;
  std::ostringstream buffer;

  // Once, not per worker: a solve may have as many workers as overrides.
  const WorkerAgreement agreement = workerAgreement(parameters);
  MORVANE_PARAMETERS(MORVANE_GLOBAL_LINE)

  if (nbWorkers > 0 && !parameters.workerOverrides.empty()) {
    for (uint32_t worker = 0; worker < nbWorkers; ++worker) {
      const WorkerParameters& record = parameters.forWorker(worker);
      MORVANE_PARAMETERS(MORVANE_WORKER_LINE)
    }
  }

  const std::string lines = buffer.str();
  if (lines.empty()) return;
  reporter_.log("Parameters:\n" + lines);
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
