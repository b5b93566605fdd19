/*
 * Implements the parameter records' behaviour. Compile-time checks confirm the catalogue's row
 * counts and the worker record's layout. The generated range-checked setters and consistency
 * getters share one range check and one inconsistency error, and this file also decides colour
 * output. A setter checks first and stores only afterwards; a global store reaches the template
 * and every override through storeInAllWorkers, and a Color store then re-derives useColor.
 * Terminal capability comes from TERM and isatty, and each answer is computed once and kept in a
 * function-local static.
 */
#include "params/parameters.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace morvane {
namespace {

// The catalogue's own counts; a row with a wrong column shows up here first.
#define MORVANE_COUNT_ALL(...) +1
// Each row adds +1 only where its Check column selects it, so the sums below are plain constant
// integer expressions starting at 0.
#define MORVANE_COUNT_RANGE(Name, field, Scope, Type, Check, ...) MORVANE_IF_RANGE_##Check(+1)
#define MORVANE_COUNT_WORKER(Name, field, Scope, ...) MORVANE_IF_WORKER_##Scope(+1)
#define MORVANE_COUNT_GETTER(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, \
                             Report, ...)                                               \
  MORVANE_IF_GETTER_##Scope##_##Report(+1)
static_assert(0 MORVANE_PARAMETERS(MORVANE_COUNT_ALL) == 107);
static_assert(0 MORVANE_PARAMETERS(MORVANE_COUNT_RANGE) == 78);
static_assert(0 MORVANE_PARAMETERS(MORVANE_COUNT_WORKER) == 95);
static_assert(0 MORVANE_PARAMETERS(MORVANE_COUNT_GETTER) == 83);
#undef MORVANE_COUNT_ALL
#undef MORVANE_COUNT_RANGE
#undef MORVANE_COUNT_WORKER
#undef MORVANE_COUNT_GETTER

// 37 eight-byte fields, 47 four-byte fields, two bytes, two flag bytes, useColor.
static_assert(offsetof(WorkerParameters, lnsTraceLevel) == 37 * 8);
// The 8-bit fields start right after the 47 four-byte fields.
static_assert(offsetof(WorkerParameters, fdsMaxCounterAfterSolution) == 37 * 8 + 47 * 4);
// The 4 bytes past the 32-bit fields are the two uint8_t counters and the two bytes of one-bit
// flags.
static_assert(offsetof(WorkerParameters, useColor) == 37 * 8 + 47 * 4 + 4);

std::string valueText(uint64_t value) { return std::to_string(value); }
std::string valueText(uint32_t value) { return std::to_string(value); }
std::string valueText(int32_t value) { return std::to_string(value); }
// %g keeps six significant digits, so 0.1234567 is quoted as 0.123457 and the message may show a
// rounded value.
std::string valueText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// T is SetterArg of the parameter type, so enumerations are range-checked as their uint32_t
// numbers.
template <class T>
void checkRange(T value, T lo, T hi, const char* name, const char* rangeText) {
  if constexpr (std::is_floating_point_v<T>) {
    // Written so that NaN, which compares false both ways, is refused too.
    if (!(value >= lo && value <= hi)) {
      throwParameterOutOfRange(valueText(value), name, rangeText);
    }
  } else {
    if (value < lo || value > hi) throwParameterOutOfRange(valueText(value), name, rangeText);
  }
}

[[noreturn]] void throwInconsistent(const char* name) {
  throw std::runtime_error(std::string("Parameter ") + name +
                           " has different values for different workers.");
}

bool terminalIsColorCapable() {
  // Substring matching accepts TERM values such as xterm-256color or screen.xterm.
  static const bool capable = [] {
    const char* term = std::getenv("TERM");
    if (term == nullptr) return false;
    for (const char* name : {"ansi", "color", "console", "cygwin", "gnome", "konsole", "kterm",
                             "linux", "msys", "putty", "rxvt", "screen", "vt100", "xterm"}) {
      if (std::strstr(term, name) != nullptr) return true;
    }
    return false;
  }();
  return capable;
}

}  // namespace

void throwParameterOutOfRange(std::string_view value, std::string_view name,
                              std::string_view rangeText) {
  std::string message = "Value ";
  message.append(value).append(" for parameter ").append(name);
  message.append(" is out of required range ").append(rangeText).append(".");
  throw std::runtime_error(message);
}

bool supportsColor(std::ostream& stream) {
  if (!terminalIsColorCapable()) return false;
  const std::streambuf* buffer = stream.rdbuf();
  // Streams are told apart by their buffer, so a stream sharing cout's buffer counts as standard
  // output, and any other stream, such as a file, gets no colour.
  if (buffer == std::cout.rdbuf()) {
    static const bool outIsTerminal = isatty(STDOUT_FILENO) != 0;
    return outIsTerminal;
  }
  if (buffer == std::cerr.rdbuf() || buffer == std::clog.rdbuf()) {
    static const bool errIsTerminal = isatty(STDERR_FILENO) != 0;
    return errIsTerminal;
  }
  return false;
}

// The constructor creates no overrides, so updateUseColor here sets only the template's flag;
// overrides copied from the template later inherit it.
Parameters::Parameters() : terminalSupportsColor(supportsColor(std::cout)) { updateUseColor(); }

void Parameters::updateUseColor() {
  // Never and any other mode give false, Always gives true regardless of the terminal, and Auto
  // follows the cached terminal check.
  const bool use = color == ColorMode::Always || (color == ColorMode::Auto && terminalSupportsColor);
  storeInAllWorkers([&](WorkerParameters& worker) { worker.useColor = use; });
}

// The check comes before the store, so a refused value leaves every record unchanged. For a
// ColorMode row, updateUseColor runs after the store so useColor matches the new mode in all
// records. The WorkerParameters variant writes only its own record and never touches useColor.
#define MORVANE_DEFINE_SETTERS(Name, field, Scope, Type, Check, Lo, Hi, RangeText, ...)        \
  MORVANE_IF_RANGE_##Check(                                                                    \
    void Parameters::set##Name(SetterArg<Type> value) {                                        \
      checkRange<SetterArg<Type>>(value, Lo, Hi, #Name, RangeText);                            \
      MORVANE_STORE_##Scope(*this, field, static_cast<Type>(value));                           \
      if constexpr (std::is_same_v<Type, ColorMode>) updateUseColor();                         \
    })                                                                                         \
  MORVANE_IF_WORKER_RANGE_##Scope##_##Check(                                                   \
    void WorkerParameters::set##Name(SetterArg<Type> value) {                                  \
      checkRange<SetterArg<Type>>(value, Lo, Hi, #Name, RangeText);                            \
      field = static_cast<Type>(value);                                                        \
    })
MORVANE_PARAMETERS(MORVANE_DEFINE_SETTERS)
#undef MORVANE_DEFINE_SETTERS

// Equality is the type's own: for doubles a NaN differs from everything and +0 equals -0.
#define MORVANE_DEFINE_GETTER(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default,    \
                              Report, ...)                                                    \
  MORVANE_IF_GETTER_##Scope##_##Report(                                                       \
    Type Parameters::get##Name() const {                                                      \
      const Type value = workerTemplate.field;                                                \
      for (const WorkerParameters& override : workerOverrides) {                              \
        if (!(override.field == value)) throwInconsistent(#Name);                             \
      }                                                                                       \
      return value;                                                                           \
    })
MORVANE_PARAMETERS(MORVANE_DEFINE_GETTER)
#undef MORVANE_DEFINE_GETTER

}  // namespace morvane
