/*
 * Reads members of RapidJSON objects and turns every failure into an `MrvException` with one
 * sentence of text. `findMember` is the single lookup that the require and optional readers build
 * on. Range failures share `throwOutside`, so integer bounds and the double range give the same
 * sentence. `wideIntegerText` and `describeJsonValue` consult `bigIntegers` for integers too wide
 * for RapidJSON's own types.
 */
#include "base/json_members.h"

#include <ostream>
#include <sstream>
#include <string>

#include "base/escaped_text.h"

namespace morvane {

void describeJsonValue(std::ostream& out, const rapidjson::Value& value,
                       const BigIntegers* bigIntegers) {
  // The kept text is tested before any type test, so an integer beyond 64 bits is shown with its
  // digits instead of passing `IsNumber` as a "double value".
  const std::string* written = bigIntegers != nullptr ? bigIntegers->find(value) : nullptr;
  if (written != nullptr) {
    out << "integer value " << *written;
  } else if (value.IsBool()) {
    // True prints as "boolean value 1".
    out << "boolean value " << (value.GetBool() ? 1 : 0);
  } else if (value.IsInt64()) {
    out << "integer value " << value.GetInt64();
  } else if (value.IsUint64()) {
    // Only values from 2^63 up to 2^64 - 1 reach this branch, since `IsInt64` already took every
    // smaller non-negative value.
    out << "integer value " << value.GetUint64();
  } else if (value.IsNumber()) {
    out << "double value " << value.GetDouble();
  } else if (value.IsString()) {
    // The explicit length keeps text after an embedded NUL.
    out << "string value \""
        << quotedText(std::string_view(value.GetString(), value.GetStringLength())) << '"';
  } else if (value.IsObject()) {
    out << "an object";
  } else {
    // Arrays and null also land here.
    out << "unknown type of value";
  }
}

std::string describeJsonValue(const rapidjson::Value& value, const BigIntegers* bigIntegers) {
  std::ostringstream out;
  // Both overloads produce the same text.
  describeJsonValue(out, value, bigIntegers);
  return out.str();
}

const rapidjson::Value* findMember(const rapidjson::Value& object, std::string_view name) {
  if (!object.IsObject()) {
    return nullptr;
  }
  // The scan runs in document order and returns at the first match, so the first of several
  // duplicate names wins.
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    const rapidjson::Value& key = it->name;
    // The explicit lengths make a name with an embedded NUL compare in full.
    if (key.GetStringLength() == name.size() &&
        std::string_view(key.GetString(), key.GetStringLength()) == name) {
      return &it->value;
    }
  }
  return nullptr;
}

const rapidjson::Value& requireMember(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value* value = findMember(object, name);
  if (value == nullptr) {
    // A non-object `object` also gives this message.
    throw MrvException("Missing field '" + std::string(name) + "'.");
  }
  return *value;
}

const rapidjson::Value& requireArrayMember(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value& value = requireMember(object, name);
  if (!value.IsArray()) {
    throw MrvException("Field '" + std::string(name) + "' is not an array.");
  }
  return value;
}

int32_t optionalIntMember(const rapidjson::Value& object, std::string_view name,
                          int32_t defaultValue) {
  const rapidjson::Value* value = findMember(object, name);
  if (value == nullptr) {
    return defaultValue;
  }
  // IsInt holds only for numbers written without fraction or exponent that fit 32 signed bits.
  if (!value->IsInt()) {
    // For example, 2.5, "3" and 3000000000 all fail here alike.
    throw MrvException("Invalid type of field " + std::string(name) + ".");
  }
  return value->GetInt();
}

namespace {

[[noreturn]] void throwOutside(std::string_view item, std::string_view value,
                               std::string_view range) {
  throw MrvException("Value " + std::string(value) + " of " + std::string(item) +
                     " is out of range " + std::string(range) + ".");
}

}  // namespace

// For example, item "field n", value "12" and range 0..10 give "Value 12 of field n is out of
// range 0..10.".
void throwOutOfRange(std::string_view item, std::string_view value, int32_t lo, int32_t hi) {
  throwOutside(item, value, std::to_string(lo) + ".." + std::to_string(hi));
}

void throwOutOfRange(std::string_view item, int64_t value, int32_t lo, int32_t hi) {
  throwOutOfRange(item, std::to_string(value), lo, hi);
}

void requireWithin(std::string_view item, int64_t value, int32_t lo, int32_t hi) {
  // Both bounds are inclusive, and a 64-bit `value` compares correctly even when it lies beyond 32
  // bits.
  if (value < lo || value > hi) throwOutOfRange(item, value, lo, hi);
}

void throwBeyondDouble(std::string_view item, std::string_view value) {
  throwOutside(item, value, "-1.7976931348623157e+308..1.7976931348623157e+308");
}

std::optional<std::string> wideIntegerText(const rapidjson::Value& value,
                                           const BigIntegers* bigIntegers) {
  // `IsInt64` also holds for every 32-bit value, so this test must come first.
  if (value.IsInt()) return std::nullopt;
  if (value.IsInt64()) return std::to_string(value.GetInt64());
  if (value.IsUint64()) return std::to_string(value.GetUint64());
  if (bigIntegers != nullptr) {
    // This is reached only when RapidJSON holds no 64-bit form of the value.
    if (const std::string* text = bigIntegers->find(value)) return *text;
  }
  return std::nullopt;
}

int32_t optionalIntMemberWithin(const rapidjson::Value& object, std::string_view name,
                                int32_t defaultValue, int32_t lo, int32_t hi,
                                const BigIntegers* bigIntegers) {
  const rapidjson::Value* value = findMember(object, name);
  if (value == nullptr) {
    return defaultValue;
  }
  const std::string item = "field " + std::string(name);
  if (value->IsInt()) {
    requireWithin(item, value->GetInt(), lo, hi);
    return value->GetInt();
  }
  // The bounds are 32-bit, so any wider integer is out of range and is reported with its digits
  // rather than as a wrong type.
  if (const std::optional<std::string> text = wideIntegerText(*value, bigIntegers)) {
    throwOutOfRange(item, *text, lo, hi);
  }
  // This catches non-integers, and integers beyond 64 bits whose text is not kept.
  throw MrvException("Invalid type of field " + std::string(name) + ".");
}

bool requireBoolMember(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value& value = requireMember(object, name);
  if (!value.IsBool()) {
    throw MrvException("Invalid type of field " + std::string(name) + ".");
  }
  return value.GetBool();
}

}  // namespace morvane
