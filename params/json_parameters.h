#pragma once
// Solver parameters given in a model document: the "parameters" object, with one member per
// parameter and an optional "workers" array whose element i sets worker i alone.
//
// Keys are normalised (one leading underscore dropped, ASCII letters lower-cased) and looked up
// in `parameterJsonTable` (107 rows, catalogue order) or, inside a "workers" element, in
// `workerJsonTable` (the 95 rows that may be set per worker). Each row's setter reads the value
// with the typed reader of the parameter's JSON kind, which accepts only the forms proper to it
// (an integer reader refuses 2.0, the boolean reader refuses 1), then stores it as the text
// setters do: a global write reaches the template and every existing override.
//
// Every failure is an MrvException naming the parameter by its catalogue name; nothing is undone,
// so members applied before the failing one stay applied.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/json_value_fwd.h"

namespace morvane {

struct Parameters;
struct WorkerParameters;

template <class Record>
struct JsonParameterEntry {
  const char* name;  // lower case
  uint32_t length;
  void (*set)(Record& record, const JsonValue& value, const BigIntegers* bigIntegers);
};

inline constexpr std::size_t kJsonParameterCount = 107;
inline constexpr std::size_t kJsonWorkerParameterCount = 95;
extern const std::array<JsonParameterEntry<Parameters>, kJsonParameterCount> parameterJsonTable;
extern const std::array<JsonParameterEntry<WorkerParameters>, kJsonWorkerParameterCount>
    workerJsonTable;

// The row whose name equals the normalised key exactly, or null.
const JsonParameterEntry<Parameters>* findJsonParameter(std::string_view lowerName);
const JsonParameterEntry<WorkerParameters>* findJsonWorkerParameter(std::string_view lowerName);

// Applies a "parameters" object: its members in document order, then the "workers" elements.
// `bigIntegers` is what the document's parse kept, or null.
void readParameters(const JsonValue& value, Parameters& parameters,
                    const BigIntegers* bigIntegers = nullptr);

// The typed readers. `name` is the parameter's catalogue name, used only in messages. Given the
// document's `bigIntegers`, a message quotes an integer beyond 64 bits with all its digits, and a
// floating-point reader refuses one beyond a double's range, which no double holds.
bool readBoolValue(const JsonValue& value, std::string_view name,
                   const BigIntegers* bigIntegers = nullptr);
int32_t readInt32InRange(const JsonValue& value, int32_t lo, int32_t hi, std::string_view name,
                         const BigIntegers* bigIntegers = nullptr);
uint32_t readUInt32InRange(const JsonValue& value, uint32_t lo, uint32_t hi,
                           std::string_view name, const BigIntegers* bigIntegers = nullptr);
uint32_t readUInt32Value(const JsonValue& value, uint32_t max, std::string_view name,
                         const BigIntegers* bigIntegers = nullptr);
uint64_t readUInt64InRange(const JsonValue& value, uint64_t lo, uint64_t hi,
                           std::string_view name, const BigIntegers* bigIntegers = nullptr);
uint8_t readUInt8Value(const JsonValue& value, std::string_view name,
                       const BigIntegers* bigIntegers = nullptr);
// Any number; the strings "Infinity" and "-Infinity" (exactly so) are the infinities.
double readDoubleValue(const JsonValue& value, std::string_view name,
                       const BigIntegers* bigIntegers = nullptr);
double readDoubleInRange(const JsonValue& value, double lo, double hi, std::string_view name,
                         const BigIntegers* bigIntegers = nullptr);
// An index 0..count-1, or a string equal to one of `names` (lower case) once lower-cased.
uint32_t readEnumValue(const JsonValue& value, const std::string_view* names, uint32_t count,
                       std::string_view listText, std::string_view name,
                       const BigIntegers* bigIntegers = nullptr);
uint32_t readSearchTypeValue(const JsonValue& value, const std::string_view* names,
                             uint32_t count, const BigIntegers* bigIntegers = nullptr);

}  // namespace morvane
