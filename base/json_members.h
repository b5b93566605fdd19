#pragma once
// Reading plain JSON values, shared by the parameter reader and the model document reader: member
// access on an object and the description of a value inside an error message. Nothing here knows
// the model; the model-specific argument checks live with the document reader.
//
// Names compare byte for byte (an embedded NUL is part of the name); with duplicate names the
// first member in document order is taken. Failures throw `MrvException` with whole-sentence
// messages that callers prepend their context to.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace morvane {

// Describes a raw JSON value for the readers of parameters: "boolean value 1", "integer value 3",
// "double value 2.5", "string value \"abc\"", "an object", or "unknown type of value". An integer
// beyond 64 bits whose text `bigIntegers` kept is an "integer value" with all its digits.
void describeJsonValue(std::ostream& out, const rapidjson::Value& value,
                       const BigIntegers* bigIntegers = nullptr);
std::string describeJsonValue(const rapidjson::Value& value,
                              const BigIntegers* bigIntegers = nullptr);

// Member access on a JSON object; null when `object` is not an object or has no such member.
const rapidjson::Value* findMember(const rapidjson::Value& object, std::string_view name);
const rapidjson::Value& requireMember(const rapidjson::Value& object, std::string_view name);
const rapidjson::Value& requireArrayMember(const rapidjson::Value& object, std::string_view name);
int32_t optionalIntMember(const rapidjson::Value& object, std::string_view name,
                          int32_t defaultValue);
bool requireBoolMember(const rapidjson::Value& object, std::string_view name);

// A number the engine cannot hold is refused where it is read, not clamped or wrapped later:
// "Value " + value + " of " + item + " is out of range " + lo + ".." + hi + ".".
[[noreturn]] void throwOutOfRange(std::string_view item, int64_t value, int32_t lo, int32_t hi);
// The same for a value given as written, such as an integer beyond 64 signed bits.
[[noreturn]] void throwOutOfRange(std::string_view item, std::string_view value, int32_t lo,
                                  int32_t hi);
void requireWithin(std::string_view item, int64_t value, int32_t lo, int32_t hi);
// An integer beyond a double's range, written `value`, where a floating-point number is taken:
// the same message with the range of a double, its largest value written in full.
[[noreturn]] void throwBeyondDouble(std::string_view item, std::string_view value);

// The text of `value` when it is a number written as an integer (no fraction, no exponent) that
// does not fit 32 signed bits: as RapidJSON holds it up to 64 bits, as `bigIntegers` keeps it
// beyond (null: the document's record was not kept). Empty for any other value.
std::optional<std::string> wideIntegerText(const rapidjson::Value& value,
                                           const BigIntegers* bigIntegers);

// As optionalIntMember, for a member that must lie within [lo, hi]: an integer outside it, even
// one beyond 32 or 64 bits, fails with the out-of-range message naming "field " + name.
int32_t optionalIntMemberWithin(const rapidjson::Value& object, std::string_view name,
                                int32_t defaultValue, int32_t lo, int32_t hi,
                                const BigIntegers* bigIntegers);

}  // namespace morvane
