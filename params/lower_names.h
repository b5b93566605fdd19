#pragma once
// The parameter names in lower case, made at compile time from the catalogue's PascalCase names:
// the keys of the command-line and JSON name tables, which both match a name once lower-cased.
// `lowerName<Name>` is a constant array of characters with its terminating zero; `namesOf` turns
// a table of rows {name, length, ...} into the string views a perfect hash is built over.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/catalogue.h"

namespace morvane {

template <std::size_t N>
struct LowerName {
  char text[N]{};
  constexpr LowerName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      const char c = name[i];
      text[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  static constexpr uint32_t length = N - 1;
};

namespace lower_names {
#define MORVANE_LOWER_NAME(Name, ...) inline constexpr LowerName Name{#Name};
MORVANE_PARAMETERS(MORVANE_LOWER_NAME)
#undef MORVANE_LOWER_NAME
}  // namespace lower_names

// The name of each row as a view, for a perfect hash over the rows of a table.
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> namesOf(const std::array<Row, N>& rows) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = std::string_view(rows[i].name, rows[i].length);
  return names;
}

}  // namespace morvane
