#pragma once
// The catalogue as data for table-driven tests: one row per parameter with generic access to its
// value as text, so a test can sweep all 107 parameters and see which values a call changed.
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "params/parameters.h"

namespace morvane::testing {

template <class T>
std::string valueText(T value) {
  if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<uint32_t>(value));
  } else if constexpr (std::is_same_v<T, double>) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else {
    return std::to_string(value);
  }
}

enum class Kind { UInt64, UInt32, UInt8, Int32, Double, Bool, Enum };

template <class T>
constexpr Kind kindOf() {
  if constexpr (std::is_enum_v<T>) return Kind::Enum;
  else if constexpr (std::is_same_v<T, bool>) return Kind::Bool;
  else if constexpr (std::is_same_v<T, double>) return Kind::Double;
  else if constexpr (std::is_same_v<T, uint64_t>) return Kind::UInt64;
  else if constexpr (std::is_same_v<T, uint32_t>) return Kind::UInt32;
  else if constexpr (std::is_same_v<T, uint8_t>) return Kind::UInt8;
  else return Kind::Int32;
}

struct CatalogueRow {
  std::string name;
  bool global;     // Global or Gap: no per-worker setter
  bool inWorker;   // held in WorkerParameters
  bool ranged;
  bool hasGetter;
  Kind kind;
  std::string lo, hi;  // valueText of the bounds (ranged rows)
  std::string rangeText;
  std::string (*templateValue)(const Parameters&);
  std::string (*workerValue)(const WorkerParameters&);  // null when not held per worker
  void (*callGetter)(const Parameters&);                // null without a getter
};

#define MORVANE_TEST_IS_Range true
#define MORVANE_TEST_IS_Plain false
#define MORVANE_TEST_GLOBAL_Global true
#define MORVANE_TEST_GLOBAL_Gap true
#define MORVANE_TEST_GLOBAL_Worker false
#define MORVANE_TEST_IN_WORKER_Global false
#define MORVANE_TEST_IN_WORKER_Gap true
#define MORVANE_TEST_IN_WORKER_Worker true
#define MORVANE_TEST_WORKER_VALUE_Global(field) nullptr
#define MORVANE_TEST_WORKER_VALUE_Gap(field) \
  [](const WorkerParameters& w) { return valueText(w.field); }
#define MORVANE_TEST_WORKER_VALUE_Worker(field) MORVANE_TEST_WORKER_VALUE_Gap(field)

#define MORVANE_TEST_ROW(Name, field, Scope, Type, Check, Lo, Hi, RangeText, Default, Report, \
                         ...)                                                              \
  rows.push_back(CatalogueRow{                                                             \
      #Name, MORVANE_TEST_GLOBAL_##Scope, MORVANE_TEST_IN_WORKER_##Scope,                  \
      MORVANE_TEST_IS_##Check, false, kindOf<Type>(),                                      \
      valueText(static_cast<SetterArg<Type>>(Lo)), valueText(static_cast<SetterArg<Type>>(Hi)), \
      RangeText,                                                                           \
      [](const Parameters& p) { return valueText(MORVANE_TEMPLATE_VALUE_##Scope(p, field)); }, \
      MORVANE_TEST_WORKER_VALUE_##Scope(field), nullptr});                                 \
  MORVANE_IF_GETTER_##Scope##_##Report(rows.back().hasGetter = true;                       \
                                       rows.back().callGetter = [](const Parameters& p) {  \
                                         (void)p.get##Name();                              \
                                       };)

inline const std::vector<CatalogueRow>& catalogueRows() {
  static const std::vector<CatalogueRow> table = [] {
    std::vector<CatalogueRow> rows;
    MORVANE_PARAMETERS(MORVANE_TEST_ROW)
    return rows;
  }();
  return table;
}

// Every parameter's value (template values for per-worker ones), in catalogue order.
inline std::vector<std::string> snapshot(const Parameters& p) {
  std::vector<std::string> values;
  for (const CatalogueRow& row : catalogueRows()) values.push_back(row.templateValue(p));
  return values;
}

inline std::vector<std::string> snapshot(const WorkerParameters& w) {
  std::vector<std::string> values;
  for (const CatalogueRow& row : catalogueRows()) {
    values.push_back(row.workerValue ? row.workerValue(w) : "-");
  }
  return values;
}

// A text the parameter accepts that differs from its default `current` (its value text).
inline std::string otherValueText(const CatalogueRow& row, const std::string& current) {
  switch (row.kind) {
    case Kind::Bool: return current == "1" ? "false" : "true";
    case Kind::Enum: return current == "0" ? "1" : "0";
    default: break;
  }
  if (row.ranged) {
    // A bound that is not infinite and not the current value.
    if (row.lo != current) return row.lo;
    return row.hi;
  }
  return current == "3" ? "4" : "3";
}

}  // namespace morvane::testing
