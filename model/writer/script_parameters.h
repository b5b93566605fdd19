#pragma once
// The assignments of the script program's parameters object: `parameters.name = value;` lines in
// the client library's spelling of each parameter name. One writer per stored value type, so a
// one-byte counter prints as a number and an enumeration as its quoted value name.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "params/enums.h"

namespace morvane::model {

// LNSTier1Size -> lnsTier1Size, FDSLBStrategy -> fdsLBStrategy, NbWorkers -> nbWorkers.
std::string scriptParameterName(std::string_view name);

// Each writes the script name, " = ", the value and ";\n".
void writeParameterAssignment(std::ostream& out, std::string_view name, uint32_t value);
void writeParameterAssignment(std::ostream& out, std::string_view name, uint64_t value);
void writeParameterAssignment(std::ostream& out, std::string_view name, int32_t value);
void writeParameterAssignment(std::ostream& out, std::string_view name, uint8_t value);
void writeParameterAssignment(std::ostream& out, std::string_view name, bool value);
// At the stream's current precision: 6 digits, or 17 once the model wrote a double.
void writeParameterAssignment(std::ostream& out, std::string_view name, double value);
// The value's name in double quotes.
void writeEnumAssignment(std::ostream& out, std::string_view name, uint32_t value,
                         const std::string_view* valueNames, uint32_t valueCount);

template <class E>
requires std::is_enum_v<E>
void writeParameterAssignment(std::ostream& out, std::string_view name, E value) {
  const auto& names = EnumNames<E>::names;
  writeEnumAssignment(out, name, static_cast<uint32_t>(value), names.data(),
                      static_cast<uint32_t>(names.size()));
}

}  // namespace morvane::model
