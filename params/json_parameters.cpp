/*
 * Reads a parsed JSON object of solver parameters into a Parameters record and its per-worker
 * overrides. Typed readers check a value's JSON kind and range and throw MrvException with the
 * expected and received value; the catalogue macro generates one reader per parameter that picks
 * its reader through readJsonValue and stores through the range-checked setter or directly. Two
 * name tables, global and worker, map lower-case names to those readers through compile-time
 * perfect hashes. readParameters first applies every global member in document order, then the
 * exact "workers" array, growing the override list from the template.
 */
#include "params/json_parameters.h"

// RapidJSON comes in through base/json.h only (it installs the checked accessors).
#include "base/json.h"

#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/escaped_text.h"
#include "base/json_members.h"
#include "base/mrv_exception.h"
#include "params/lower_names.h"
#include "params/parameters.h"
#include "params/perfect_hash.h"

namespace morvane {
namespace {

// ---------------------------------------------------------------------------------------------
// Messages.

[[noreturn]] void throwInvalid(std::string_view name, std::string_view expected,
                               const JsonValue& value, const BigIntegers* bigIntegers) {
  // The message reads "Invalid value for parameter <name>: expected <expected>, got <value>." with
  // the received value described by describeJsonValue, which is also given the big-integer record.
  std::string message = "Invalid value for parameter ";
  message += name;
  message += ": expected ";
  message += expected;
  message += ", got ";
  message += describeJsonValue(value, bigIntegers);
  message += ".";
  throw MrvException(std::move(message));
}

// Builds the expected text from the bounds, so lo 1 and hi 10 give "integer in range 1..10".
template <class T>
[[noreturn]] void throwIntegerRange(std::string_view name, T lo, T hi, const JsonValue& value,
                                    const BigIntegers* bigIntegers) {
  throwInvalid(name, "integer in range " + std::to_string(lo) + ".." + std::to_string(hi), value,
               bigIntegers);
}

// Bounds as an output stream writes a double by default: 0.01, 0.99999, inf.
std::string doubleText(double value) {
  // Default stream formatting keeps six significant digits, so a bound of 0.123456789 prints as
  // 0.123457.
  std::ostringstream out;
  out << value;
  return out.str();
}

// ---------------------------------------------------------------------------------------------
// The enumerations as JSON reads them: value names in lower case, and the list of the message.

template <class E>
struct JsonEnum;

// Names are lower case in enumerator order, so a name's position is its value; the static_assert
// keeps the count equal to EnumNames. listText is the "expected" part of the message.
#define MORVANE_JSON_ENUM(E, List, ...)                                                   \
  template <>                                                                             \
  struct JsonEnum<E> {                                                                    \
    static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});         \
    static constexpr std::string_view listText = List;                                    \
    static_assert(names.size() == EnumNames<E>::names.size());                            \
  };
MORVANE_JSON_ENUM(SearchType, "LNS, FDS, FDSLB or SetTimes", "lns", "fds", "fdslb", "settimes")
MORVANE_JSON_ENUM(ColorMode, "Never, Auto or Always", "never", "auto", "always")
MORVANE_JSON_ENUM(FDSRatingAverageComparison, "Off, Global or Depth", "off", "global", "depth")
MORVANE_JSON_ENUM(FDSReductionFactor, "Normal, Zero or Random", "normal", "zero", "random")
MORVANE_JSON_ENUM(FDSStrongBranchingCriterion, "Both, Left or Right", "both", "left", "right")
MORVANE_JSON_ENUM(FDSRestartStrategy, "Geometric, Nested or Luby", "geometric", "nested", "luby")
MORVANE_JSON_ENUM(FDSLBStrategy, "Minimum, Random or Split", "minimum", "random", "split")
#undef MORVANE_JSON_ENUM

void lowerInPlace(std::string& text) {
  // Only ASCII A to Z are changed; every other byte, including UTF-8 bytes, is left as it is.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The reader of a parameter's JSON kind, chosen from its stored type and its range: enumerations
// come back as their numbers.
template <class Type, bool Ranged>
SetterArg<Type> readJsonValue(const JsonValue& value, SetterArg<Type> lo, SetterArg<Type> hi,
                              std::string_view name, const BigIntegers* big) {
  // For enumerations, bool and uint8 the lo and hi arguments go unused; SearchType has its own
  // reader, which names the parameter "SearchType" in its message.
  if constexpr (std::is_same_v<Type, SearchType>) {
    return readSearchTypeValue(value, JsonEnum<Type>::names.data(),
                               static_cast<uint32_t>(JsonEnum<Type>::names.size()), big);
  } else if constexpr (std::is_enum_v<Type>) {
    return readEnumValue(value, JsonEnum<Type>::names.data(),
                         static_cast<uint32_t>(JsonEnum<Type>::names.size()),
                         JsonEnum<Type>::listText, name, big);
  } else if constexpr (std::is_same_v<Type, bool>) {
    return readBoolValue(value, name, big);
  } else if constexpr (std::is_same_v<Type, double>) {
    if constexpr (Ranged) return readDoubleInRange(value, lo, hi, name, big);
    return readDoubleValue(value, name, big);
  } else if constexpr (std::is_same_v<Type, uint64_t>) {
    // Without a catalogue range a uint64 accepts its whole range, and the message then quotes
    // 0..18446744073709551615.
    if constexpr (Ranged) return readUInt64InRange(value, lo, hi, name, big);
    return readUInt64InRange(value, 0, std::numeric_limits<uint64_t>::max(), name, big);
  } else if constexpr (std::is_same_v<Type, uint32_t>) {
    // readUInt32Value is readUInt32InRange with lo 0, so both branches check the same range.
    if constexpr (Ranged) {
      return lo == 0 ? readUInt32Value(value, hi, name, big)
                     : readUInt32InRange(value, lo, hi, name, big);
    }
    return readUInt32Value(value, std::numeric_limits<uint32_t>::max(), name, big);
  } else if constexpr (std::is_same_v<Type, uint8_t>) {
    // A uint8 is read as a uint32 in 0..255 and then narrowed.
    return readUInt8Value(value, name, big);
  } else {
    static_assert(std::is_same_v<Type, int32_t>);
    if constexpr (Ranged) return readInt32InRange(value, lo, hi, name, big);
    return readInt32InRange(value, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(), name, big);
  }
}

// The catalogue's Check token chooses between the ranged and unranged readers: Range gives true
// and Plain gives false.
#define MORVANE_JSON_RANGED_Range true
#define MORVANE_JSON_RANGED_Plain false

}  // namespace

// ---------------------------------------------------------------------------------------------
// The typed readers.

bool readBoolValue(const JsonValue& value, std::string_view name,
                   const BigIntegers* bigIntegers) {
  // Nothing is converted: the string "true" or the number 1 is refused.
  if (!value.IsBool()) throwInvalid(name, "boolean value ", value, bigIntegers);
  return value.GetBool();
}

int32_t readInt32InRange(const JsonValue& value, int32_t lo, int32_t hi, std::string_view name,
                         const BigIntegers* bigIntegers) {
  // IsInt holds only for integers that fit an int32, so 3.0, 3.5 and 2^31 all get the range
  // message; with lo -1 and hi 100, the value 200 reads "integer in range -1..100".
  if (!value.IsInt()) throwIntegerRange(name, lo, hi, value, bigIntegers);
  const int32_t v = value.GetInt();
  if (v < lo || v > hi) throwIntegerRange(name, lo, hi, value, bigIntegers);
  return v;
}

uint32_t readUInt32InRange(const JsonValue& value, uint32_t lo, uint32_t hi,
                           std::string_view name, const BigIntegers* bigIntegers) {
  // IsUint is false for negative numbers, so -1 is reported as out of range and never wraps to a
  // large unsigned value.
  if (!value.IsUint()) throwIntegerRange(name, lo, hi, value, bigIntegers);
  const uint32_t v = value.GetUint();
  if (v < lo || v > hi) throwIntegerRange(name, lo, hi, value, bigIntegers);
  return v;
}

uint32_t readUInt32Value(const JsonValue& value, uint32_t max, std::string_view name,
                         const BigIntegers* bigIntegers) {
  return readUInt32InRange(value, 0, max, name, bigIntegers);
}

uint64_t readUInt64InRange(const JsonValue& value, uint64_t lo, uint64_t hi,
                           std::string_view name, const BigIntegers* bigIntegers) {
  // IsUint64 refuses fractions and negative numbers; the range check then applies the catalogue
  // bounds.
  if (!value.IsUint64()) throwIntegerRange(name, lo, hi, value, bigIntegers);
  const uint64_t v = value.GetUint64();
  if (v < lo || v > hi) throwIntegerRange(name, lo, hi, value, bigIntegers);
  return v;
}

uint8_t readUInt8Value(const JsonValue& value, std::string_view name,
                       const BigIntegers* bigIntegers) {
  // The check against 255 makes the narrowing cast exact.
  return static_cast<uint8_t>(readUInt32InRange(value, 0, 255, name, bigIntegers));
}

namespace {

// The value as a double, or false when it is neither a number a double holds nor one of the two
// strings: an integer beyond a double's range is no such number, and no infinity either.
bool jsonDouble(const JsonValue& value, const BigIntegers* bigIntegers, double& result) {
  // With a big-integer record, an integer it marks as beyond a double is refused; with a null
  // record every JSON number is accepted through GetDouble.
  if (value.IsNumber()) {
    if (bigIntegers != nullptr && bigIntegers->findBeyondDouble(value) != nullptr) return false;
    result = value.GetDouble();
    return true;
  }
  if (value.IsString()) {
    const std::string_view text(value.GetString(), value.GetStringLength());
    // Matching is exact and case-sensitive: "infinity" or "Inf" fall through and fail, and no
    // string gives a NaN.
    if (text == "Infinity") {
      result = std::numeric_limits<double>::infinity();
      return true;
    }
    if (text == "-Infinity") {
      result = -std::numeric_limits<double>::infinity();
      return true;
    }
  }
  return false;
}

}  // namespace

double readDoubleValue(const JsonValue& value, std::string_view name,
                       const BigIntegers* bigIntegers) {
  double result = 0;
  // The starting 0 is never returned; either jsonDouble writes result or the call throws.
  if (!jsonDouble(value, bigIntegers, result)) {
    throwInvalid(name, "floating-point number ", value, bigIntegers);
  }
  return result;
}

double readDoubleInRange(const JsonValue& value, double lo, double hi, std::string_view name,
                         const BigIntegers* bigIntegers) {
  const double result = readDoubleValue(value, name, bigIntegers);
  // The test is written as a negation so that a NaN would fail as well. With lo 0 and hi 1,
  // "Infinity" is refused with "floating-point number in range 0..1".
  if (!(lo <= result && result <= hi)) {
    throwInvalid(name, "floating-point number in range " + doubleText(lo) + ".." + doubleText(hi),
                 value, bigIntegers);
  }
  return result;
}

uint32_t readEnumValue(const JsonValue& value, const std::string_view* names, uint32_t count,
                       std::string_view listText, std::string_view name,
                       const BigIntegers* bigIntegers) {
  // A non-negative integer is taken as the enumerator's number: with three names the range is
  // 0..2, and 3 gets the integer-range message, not the list. A string matches a name whatever its
  // case.
  if (value.IsUint()) return readUInt32Value(value, count - 1, name, bigIntegers);
  if (value.IsString()) {
    std::string text(value.GetString(), value.GetStringLength());
    lowerInPlace(text);
    for (uint32_t i = 0; i < count; ++i) {
      if (names[i] == text) return i;
    }
  }
  // Any other kind, or a string that matches no name, gets the list text, for example "expected
  // Never, Auto or Always".
  throwInvalid(name, listText, value, bigIntegers);
}

uint32_t readSearchTypeValue(const JsonValue& value, const std::string_view* names,
                             uint32_t count, const BigIntegers* bigIntegers) {
  // The message always names the parameter "SearchType", whatever the caller passed.
  return readEnumValue(value, names, count, JsonEnum<SearchType>::listText, "SearchType",
                       bigIntegers);
}

// ---------------------------------------------------------------------------------------------
// The setters: read, then store through the range-checked setter where the parameter has a
// range (its range equals the JSON range, so it never refuses here), directly otherwise.

#define MORVANE_JSON_APPLY_Range(record, Name, field, Scope, Type, value) (record).set##Name(value)
// Enumeration readers return uint32, so the cast to Type turns the number back into the enum
// before the scope's store macro writes it.
#define MORVANE_JSON_APPLY_Plain(record, Name, field, Scope, Type, value) \
  MORVANE_STORE_##Scope(record, field, static_cast<Type>(value))
#define MORVANE_JSON_WORKER_APPLY_Range(record, Name, field, Type, value) (record).set##Name(value)
#define MORVANE_JSON_WORKER_APPLY_Plain(record, Name, field, Type, value) \
  ((record).field = static_cast<Type>(value))

// Defines Parameters::read<Name> for each catalogue row, and WorkerParameters::read<Name> where
// MORVANE_IF_WORKER_ keeps it for the scope. Both read with the catalogue's Lo and Hi as the JSON
// range and quote the catalogue Name in messages.
#define MORVANE_DEFINE_JSON_SETTERS(Name, field, Scope, Type, Check, Lo, Hi, ...)               \
  void Parameters::read##Name(Parameters& record, const JsonValue& json,                       \
                              const BigIntegers* big) {                                        \
    const SetterArg<Type> value = readJsonValue<Type, MORVANE_JSON_RANGED_##Check>(            \
        json, static_cast<SetterArg<Type>>(Lo), static_cast<SetterArg<Type>>(Hi), #Name, big); \
    MORVANE_JSON_APPLY_##Check(record, Name, field, Scope, Type, value);                        \
  }                                                                                             \
  MORVANE_IF_WORKER_##Scope(                                                                    \
    void WorkerParameters::read##Name(WorkerParameters& record, const JsonValue& json,         \
                                      const BigIntegers* big) {                                \
      const SetterArg<Type> value = readJsonValue<Type, MORVANE_JSON_RANGED_##Check>(          \
          json, static_cast<SetterArg<Type>>(Lo), static_cast<SetterArg<Type>>(Hi), #Name,     \
          big);                                                                                 \
      MORVANE_JSON_WORKER_APPLY_##Check(record, Name, field, Type, value);                      \
    })
// Expands the definitions once for each catalogue row, in catalogue order.
MORVANE_PARAMETERS(MORVANE_DEFINE_JSON_SETTERS)
#undef MORVANE_DEFINE_JSON_SETTERS

// ---------------------------------------------------------------------------------------------
// The name tables.

namespace {

// Every parameter gets a global row; the worker table only gets rows for the scopes where
// MORVANE_IF_WORKER_ keeps the reader, so its size is kJsonWorkerParameterCount.
#define MORVANE_JSON_GLOBAL_ROW(Name, ...)                                                   \
  JsonParameterEntry<Parameters>{lower_names::Name.text, lower_names::Name.length,           \
                                 &Parameters::read##Name},
#define MORVANE_JSON_WORKER_ROW(Name, field, Scope, ...)                                      \
  MORVANE_IF_WORKER_##Scope(JsonParameterEntry<WorkerParameters>{                             \
      lower_names::Name.text, lower_names::Name.length, &WorkerParameters::read##Name},)

constexpr std::array<JsonParameterEntry<Parameters>, kJsonParameterCount> kGlobalRows{
    MORVANE_PARAMETERS(MORVANE_JSON_GLOBAL_ROW)};
constexpr std::array<JsonParameterEntry<WorkerParameters>, kJsonWorkerParameterCount> kWorkerRows{
    MORVANE_PARAMETERS(MORVANE_JSON_WORKER_ROW)};
#undef MORVANE_JSON_GLOBAL_ROW
#undef MORVANE_JSON_WORKER_ROW

constexpr auto kGlobalNames = namesOf(kGlobalRows);
constexpr auto kWorkerNames = namesOf(kWorkerRows);
// Each hash returns an index into its own names array, or a negative value when the name is
// absent; the lookups below turn that into a table row or null.
constexpr auto kGlobalHash = buildPerfectHash<2048>(kGlobalNames);
constexpr auto kWorkerHash = buildPerfectHash<2048>(kWorkerNames);

// The key with one leading underscore dropped, lower-cased.
std::string normaliseKey(const JsonValue& key) {
  // Example: "_SearchType" becomes "searchtype". Only one underscore is dropped, so "__x" becomes
  // "_x" and matches nothing.
  std::string_view text(key.GetString(), key.GetStringLength());
  if (!text.empty() && text.front() == '_') text.remove_prefix(1);
  std::string lower(text);
  lowerInPlace(lower);
  return lower;
}

// The key as a message quotes it.
std::string keyAsWritten(const JsonValue& key) {
  // Messages quote the key as the document wrote it, not its normalised form.
  return quotedText(std::string_view(key.GetString(), key.GetStringLength()));
}

}  // namespace

const std::array<JsonParameterEntry<Parameters>, kJsonParameterCount> parameterJsonTable =
    kGlobalRows;
const std::array<JsonParameterEntry<WorkerParameters>, kJsonWorkerParameterCount>
    workerJsonTable = kWorkerRows;

const JsonParameterEntry<Parameters>* findJsonParameter(std::string_view lowerName) {
  const int index = kGlobalHash.find(lowerName, kGlobalNames);
  return index < 0 ? nullptr : &parameterJsonTable[static_cast<std::size_t>(index)];
}

const JsonParameterEntry<WorkerParameters>* findJsonWorkerParameter(std::string_view lowerName) {
  const int index = kWorkerHash.find(lowerName, kWorkerNames);
  return index < 0 ? nullptr : &workerJsonTable[static_cast<std::size_t>(index)];
}

void readParameters(const JsonValue& value, Parameters& parameters,
                    const BigIntegers* bigIntegers) {
  // Anything but an object, including an array or null, is refused as a whole.
  if (!value.IsObject()) throw MrvException("Cannot parse solver parameters.");

  for (const auto& member : value.GetObject()) {
    const std::string key = normaliseKey(member.name);
    // "workers" is applied after every global member, whatever its place.
    if (key == "workers") continue;
    // An empty key, or a lone "_", normalises to empty and is reported as unknown.
    const JsonParameterEntry<Parameters>* entry = key.empty() ? nullptr : findJsonParameter(key);
    if (entry == nullptr) {
      throw MrvException("Unknown parameter '" + keyAsWritten(member.name) + "'.");
    }
    // Members are applied in document order, so when a key appears twice (including "A" and "_a")
    // the later one wins.
    entry->set(parameters, member.value, bigIntegers);
  }

  // Only the exact key: "Workers" and "_workers" were passed over above and change nothing.
  const JsonValue* workers = nullptr;
  // Takes the first member named exactly "workers"; a later duplicate is ignored.
  for (const auto& member : value.GetObject()) {
    if (std::string_view(member.name.GetString(), member.name.GetStringLength()) == "workers") {
      workers = &member.value;
      break;
    }
  }
  if (workers == nullptr) return;
  // A workers member that is not an array is refused; global members have already been applied by
  // this point.
  if (!workers->IsArray()) throw MrvException("Field 'workers' is not an array.");

  std::vector<WorkerParameters>& overrides = parameters.workerOverrides;
  const auto elements = workers->GetArray();
  // Overrides that already exist, for example from the command line, are updated in place;
  // overrides past the array's length stay as they are.
  for (rapidjson::SizeType i = 0; i < elements.Size(); ++i) {
    // New overrides start from the template with the command line and the document's global
    // members applied.
    while (overrides.size() <= i) overrides.push_back(parameters.workerTemplate);
    // The growth loop runs before the null check, so with no overrides yet, [null, {...}] leaves
    // two overrides, the first a plain template copy.
    const JsonValue& element = elements[i];
    if (element.IsNull()) continue;
    if (!element.IsObject()) throw MrvException("Cannot parse worker parameters.");
    // Keys are looked up in the worker table only, so a global-only parameter is reported as an
    // unknown worker parameter.
    for (const auto& member : element.GetObject()) {
      const std::string key = normaliseKey(member.name);
      const JsonParameterEntry<WorkerParameters>* entry =
          key.empty() ? nullptr : findJsonWorkerParameter(key);
      if (entry == nullptr) {
        throw MrvException("Unknown worker parameter '" + keyAsWritten(member.name) + "'.");
      }
      // As with the globals, a later duplicate key in one element overwrites the earlier one.
      entry->set(overrides[i], member.value, bigIntegers);
    }
  }
}

}  // namespace morvane
