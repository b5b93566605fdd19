#pragma once
// Parsers of the text values of engine options, one per value type. Each takes the value text and
// the parameter's catalogue name (used only in messages) and returns the typed value, or throws
// std::runtime_error "Parameter <Name>: '<text>' <reason>." Number conversions are the C
// library's (strtoull, strtoll, strtod, base 0 for integers) and must consume the whole text;
// leading white space is skipped, an empty text reads as 0.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "params/enums.h"

namespace morvane {

// The whole range of an unsigned 64-bit parameter, as range messages write it.
inline constexpr std::string_view kUInt64RangeText = "0..18446744073709551615";

// A negative number (but -0) and a number beyond 64 bits are refused with the range message of
// the setters, naming `rangeText`, the number quoted as written.
uint64_t parseUInt64Value(const char* text, std::string_view name,
                          std::string_view rangeText = kUInt64RangeText);
uint32_t parseUInt32Value(const char* text, std::string_view name);
uint8_t parseUInt8Value(const char* text, std::string_view name);
int32_t parseInt32Value(const char* text, std::string_view name);
// Refuses plus infinity and a number beyond a double's range of either sign; the text -inf
// (minus infinity) and NaN pass.
double parseDoubleValue(const char* text, std::string_view name);
// true/on/1 and false/off/0, in any letter case.
bool parseBoolValue(const char* text, std::string_view name);
// A value name in any letter case, else any 32-bit unsigned number (not checked against the
// enumeration; the range-checked setter does that).
uint32_t parseEnumValue(const char* text, std::string_view name, const std::string_view* names,
                        std::size_t count);

// The parser of a stored type: enumerations come back as their numbers. `rangeText` is the
// parameter's range as its messages write it, empty for a parameter that takes any value of its
// type.
template <class T>
auto parseTextValue(const char* text, std::string_view name, std::string_view rangeText = {}) {
  if constexpr (std::is_enum_v<T>) {
    return parseEnumValue(text, name, EnumNames<T>::names.data(), EnumNames<T>::names.size());
  } else if constexpr (std::is_same_v<T, bool>) {
    return parseBoolValue(text, name);
  } else if constexpr (std::is_same_v<T, double>) {
    return parseDoubleValue(text, name);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return parseUInt64Value(text, name, rangeText.empty() ? kUInt64RangeText : rangeText);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return parseUInt32Value(text, name);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return parseUInt8Value(text, name);
  } else {
    static_assert(std::is_same_v<T, int32_t>);
    return parseInt32Value(text, name);
  }
}

}  // namespace morvane
