#include "params/text_values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "params/parameters.h"

namespace morvane {
namespace {

[[noreturn]] void fail(std::string_view name, const char* text, const char* ending) {
  std::string message = "Parameter ";
  message.append(name).append(": '").append(text).append(ending);
  throw std::runtime_error(message);
}

bool equalsIgnoringCase(const char* text, std::string_view word) {
  std::size_t i = 0;
  for (; text[i] != '\0'; ++i) {
    if (i == word.size()) return false;
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(word[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return i == word.size();
}

// strtoull's own rules: overflow gives the largest value and a minus sign negates modulo 2^64,
// so "-1" wraps to the largest value too; the callers refuse what they cannot store. `overflow`
// tells an overflow from a text that is the largest value.
uint64_t convertUnsigned(const char* text, std::string_view name, bool* overflow = nullptr) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*end != '\0') fail(name, text, "' is not an unsigned integer number.");
  if (overflow != nullptr) *overflow = errno == ERANGE;
  return value;
}

}  // namespace

uint64_t parseUInt64Value(const char* text, std::string_view name, std::string_view rangeText) {
  bool overflow = false;
  const uint64_t value = convertUnsigned(text, name, &overflow);
  // A wrapped negative number would turn a limit of -2 into 18446744073709551614, and one beyond
  // 64 bits would read as the largest value: either is no limit at all. Both are refused as out
  // of range, quoted as written, as JSON refuses them. "-0" is 0.
  const char* number = text;
  while (std::isspace(static_cast<unsigned char>(*number))) ++number;
  if ((*number == '-' && value != 0) || overflow) {
    throwParameterOutOfRange(number, name, rangeText);
  }
  return value;
}

uint32_t parseUInt32Value(const char* text, std::string_view name) {
  const uint64_t value = convertUnsigned(text, name);
  if (value > std::numeric_limits<uint32_t>::max()) fail(name, text, "' is not 32bit unsigned integer.");
  return static_cast<uint32_t>(value);
}

uint8_t parseUInt8Value(const char* text, std::string_view name) {
  const uint64_t value = convertUnsigned(text, name);
  if (value > std::numeric_limits<uint8_t>::max()) fail(name, text, "' is not 8bit unsigned integer.");
  return static_cast<uint8_t>(value);
}

int32_t parseInt32Value(const char* text, std::string_view name) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 0);
  if (*end != '\0') fail(name, text, "' is not an integer number.");
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    fail(name, text, "' is not 32bit integer.");
  }
  return static_cast<int32_t>(value);
}

double parseDoubleValue(const char* text, std::string_view name) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (*end != '\0') fail(name, text, "' is not a floating-point value.");
  // A number beyond a double's range, of either sign, is refused, not read as an infinity; the
  // text -inf is minus infinity itself.
  const bool overflow = std::isinf(value) && errno == ERANGE;
  if (value == std::numeric_limits<double>::infinity() || overflow) {
    fail(name, text, "' does not fit into double data type.");
  }
  return value;
}

bool parseBoolValue(const char* text, std::string_view name) {
  for (std::string_view word : {"true", "on", "1"}) {
    if (equalsIgnoringCase(text, word)) return true;
  }
  for (std::string_view word : {"false", "off", "0"}) {
    if (equalsIgnoringCase(text, word)) return false;
  }
  fail(name, text, "' is not a boolean constant.");
}

uint32_t parseEnumValue(const char* text, std::string_view name, const std::string_view* names,
                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (equalsIgnoringCase(text, names[i])) return static_cast<uint32_t>(i);
  }
  try {
    return parseUInt32Value(text, name);
  } catch (const std::runtime_error&) {
    // The number's own complaint would mislead: the text was meant as a value name.
  }
  fail(name, text, "' is not a valid value.");
}

// The text setters: parse, then store through the range-checked setter where the parameter has a
// range, directly otherwise.
#define MORVANE_APPLY_Range(record, Name, field, Scope, Type, value) (record).set##Name(value)
#define MORVANE_APPLY_Plain(record, Name, field, Scope, Type, value) \
  MORVANE_STORE_##Scope(record, field, static_cast<Type>(value))
#define MORVANE_WORKER_APPLY_Range(record, Name, field, Type, value) (record).set##Name(value)
#define MORVANE_WORKER_APPLY_Plain(record, Name, field, Type, value) \
  ((record).field = static_cast<Type>(value))

#define MORVANE_DEFINE_TEXT_SETTERS(Name, field, Scope, Type, Check, Lo, Hi, RangeText, ...)  \
  void Parameters::parse##Name(Parameters& record, const char* text) {                       \
    const SetterArg<Type> value = parseTextValue<Type>(text, #Name, RangeText);              \
    MORVANE_APPLY_##Check(record, Name, field, Scope, Type, value);                           \
  }                                                                                           \
  MORVANE_IF_WORKER_##Scope(                                                                  \
    void WorkerParameters::parse##Name(WorkerParameters& record, const char* text) {         \
      const SetterArg<Type> value = parseTextValue<Type>(text, #Name, RangeText);            \
      MORVANE_WORKER_APPLY_##Check(record, Name, field, Type, value);                         \
    })
MORVANE_PARAMETERS(MORVANE_DEFINE_TEXT_SETTERS)
#undef MORVANE_DEFINE_TEXT_SETTERS

}  // namespace morvane
