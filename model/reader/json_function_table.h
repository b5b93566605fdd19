#pragma once
// The model functions of the JSON document by name. `jsonFunctionTable` lists one row per
// function name with its builder; lookups go through a perfect hash computed at compile time, so
// a lookup hashes the name at most twice, reads one row and compares it exactly (case included),
// without allocating.
#include <cstdint>
#include <span>
#include <string_view>

#include "model/reader/model_reader.h"

namespace morvane::model {

struct JsonFunctionEntry {
  const char* name;
  uint32_t nameLength;
  FunctionBuilder builder;

  constexpr std::string_view view() const { return {name, nameLength}; }
};

// The rows, in the order of the model language's function list.
std::span<const JsonFunctionEntry> jsonFunctions();

// The row whose name equals `name` exactly, or null.
const JsonFunctionEntry* findJsonFunction(std::string_view name);

}  // namespace morvane::model
