// Range-checked setters and the text setters built on them, driven by the catalogue: every
// bound is accepted, every value just outside is refused with the range message and changes
// nothing, and every text setter writes its own parameter and no other.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "params/command_line.h"
#include "params/parameters.h"
#include "tests/params/catalogue_rows.h"

namespace morvane {
namespace {

using testing::CatalogueRow;
using testing::catalogueRows;
using testing::Kind;
using testing::snapshot;

// findCommandLineOption looks up lower-case names, so the name is lowered first. A missing name
// throws logic_error, which setGlobal does not catch, so a bad row name fails the test instead of
// posing as a refused value.
const ParameterTableEntry& entryFor(const std::string& name) {
  std::string lower;
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const ParameterTableEntry* entry = findCommandLineOption(lower);
  if (entry == nullptr) throw std::logic_error("no option " + name);
  return *entry;
}

// The error text of setting `text` globally, or "" when accepted.
std::string setGlobal(Parameters& p, const std::string& name, const std::string& text) {
  try {
    entryFor(name).setGlobal(p, text.c_str());
    return "";
  } catch (const std::runtime_error& e) {
    // The setters report refusals as runtime_error, and the message is returned for comparison.
    return e.what();
  }
}

// For example, "Value 4 for parameter LogLevel is out of required range 0..3.".
std::string rangeMessage(const std::string& value, const CatalogueRow& row) {
  return "Value " + value + " for parameter " + row.name + " is out of required range " +
         row.rangeText + ".";
}

// The range text is the bounds as the setter's messages print them: integers in decimal, doubles
// with six decimals and Infinity, or the short form 0..1.
TEST(SettersTest, RangeTextsAgreeWithTheBounds) {
  for (const CatalogueRow& row : catalogueRows()) {
    // Only rows with a range have bounds to check.
    if (!row.ranged) continue;
    SCOPED_TRACE(row.name);
    // Integral rows print their bounds as the decimal texts stored in lo and hi.
    if (row.kind != Kind::Double) {
      EXPECT_EQ(row.rangeText, row.lo + ".." + row.hi);
      continue;
    }
    if (row.rangeText == "0..1") {
      EXPECT_EQ(row.lo + ".." + row.hi, "0..1");
      continue;
    }
    // %f gives six decimals, so bounds 0 and 0.99999 print as 0.000000..0.999990. Infinite bounds
    // print as Infinity.
    const auto six = [](const std::string& bound) {
      if (bound == "inf") return std::string("Infinity");
      if (bound == "-inf") return std::string("-Infinity");
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%f", std::strtod(bound.c_str(), nullptr));
      return std::string(buffer);
    };
    EXPECT_EQ(row.rangeText, six(row.lo) + ".." + six(row.hi));
  }
}

// A value just outside a bound, as text, or "" when the bound is the limit of the type.
std::string justBelow(const CatalogueRow& row) {
  // Double bounds are stepped by 0.5, and -inf has nothing below it. Int32 subtracts in long long,
  // so -1 becomes -2. Unsigned rows with lower bound 0 have nothing below.
  if (row.kind == Kind::Double) {
    if (row.lo == "-inf") return "";
    return std::to_string(std::strtod(row.lo.c_str(), nullptr) - 0.5);
  }
  if (row.kind == Kind::Int32) return std::to_string(std::stoll(row.lo) - 1);
  if (row.lo == "0") return "";
  return std::to_string(std::stoull(row.lo) - 1);
}
// For example, hi "0.99999" gives to_string(1.49999) = "1.499990", and hi "3" gives "4". The
// largest value of each type has nothing above it, so it returns "".
std::string justAbove(const CatalogueRow& row) {
  if (row.kind == Kind::Double) {
    if (row.hi == "inf") return "";
    return std::to_string(std::strtod(row.hi.c_str(), nullptr) + 0.5);
  }
  if (row.hi == std::to_string(std::numeric_limits<uint64_t>::max())) return "";
  if (row.kind == Kind::UInt32 && row.hi == "4294967295") return "";
  if (row.kind == Kind::Int32 && row.hi == "2147483647") return "";
  return std::to_string(std::stoull(row.hi) + 1);
}

TEST(SettersTest, BoundsAcceptedAndNeighboursRefusedWithoutChange) {
  for (const CatalogueRow& row : catalogueRows()) {
    if (!row.ranged) continue;
    SCOPED_TRACE(row.name);
    Parameters p;
    // Two overrides, so a refused per-worker set can be checked on override 1 while override 0
    // stays a plain copy.
    p.workerOverrides.assign(2, p.workerTemplate);
    // Both bounds themselves must be accepted and stored. templateValue gives the stored value as
    // text in the same form as lo and hi.
    EXPECT_EQ(setGlobal(p, row.name, row.lo), "");
    EXPECT_EQ(row.templateValue(p), row.lo);
    // An infinite upper bound is not set through text here; only the lower bound is checked.
    if (row.hi != "inf") {
      EXPECT_EQ(setGlobal(p, row.name, row.hi), "");
      EXPECT_EQ(row.templateValue(p), row.hi);
    }
    // Taken after the bounds were set, so each refusal below must leave these values exactly.
    const auto before = snapshot(p);
    const auto overrideBefore = snapshot(p.workerOverrides[1]);
    for (const std::string& outside : {justBelow(row), justAbove(row)}) {
      if (outside.empty()) continue;
      char printed[64];
      // Double messages print the value with %g: "1.499990" appears as "1.49999". Integral rows
      // quote the text unchanged.
      std::snprintf(printed, sizeof printed, "%g", std::strtod(outside.c_str(), nullptr));
      const std::string value = row.kind == Kind::Double ? printed : outside;
      EXPECT_EQ(setGlobal(p, row.name, outside), rangeMessage(value, row));
      // Per-worker rows are also refused through the worker setter, with the same message.
      if (!row.global) {
        try {
          entryFor(row.name).setWorker(p.workerOverrides[1], outside.c_str());
          ADD_FAILURE() << outside << " accepted for one worker";
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(e.what(), rangeMessage(value, row));
        }
      }
    }
    EXPECT_EQ(snapshot(p), before);
    EXPECT_EQ(snapshot(p.workerOverrides[1]), overrideBefore);
  }
}

// Catches a setter wired to another parameter's field, and flags sharing one byte.
TEST(SettersTest, EachTextSetterWritesItsOwnParameterOnly) {
  // Snapshot entries are indexed like the catalogue rows, so before[i] is row i's value.
  const auto& rows = catalogueRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CatalogueRow& row = rows[i];
    SCOPED_TRACE(row.name);
    Parameters p;
    p.workerOverrides.assign(2, p.workerTemplate);
    const auto before = snapshot(p);
    // otherValueText picks a text that differs from the current value, so a correct setter must
    // change entry i.
    const std::string text = testing::otherValueText(row, before[i]);
    ASSERT_EQ(setGlobal(p, row.name, text), "") << text;
    const auto after = snapshot(p);
    for (std::size_t j = 0; j < rows.size(); ++j) {
      if (j == i) {
        EXPECT_NE(after[j], before[j]);
      } else {
        EXPECT_EQ(after[j], before[j]) << rows[j].name << " changed";
      }
    }
    // A global set of a per-worker parameter also writes each existing override, so they stay
    // equal to the template.
    if (row.inWorker) {
      // A global set reaches every existing override.
      EXPECT_EQ(snapshot(p.workerOverrides[0]), snapshot(p.workerTemplate));
      EXPECT_EQ(snapshot(p.workerOverrides[1]), snapshot(p.workerTemplate));
    }
    // A per-worker set on override 1 must change only field i there, and leave override 0 and the
    // template as they were.
    if (!row.global) {
      Parameters q;
      q.workerOverrides.assign(2, q.workerTemplate);
      entryFor(row.name).setWorker(q.workerOverrides[1], text.c_str());
      const auto changed = snapshot(q.workerOverrides[1]);
      const auto untouched = snapshot(q.workerTemplate);
      EXPECT_EQ(snapshot(q.workerOverrides[0]), untouched);
      for (std::size_t j = 0; j < rows.size(); ++j) {
        // True exactly at j == i: row i changed and no other row did.
        EXPECT_EQ(changed[j] != untouched[j], j == i) << rows[j].name;
      }
    }
  }
}

struct SetterCase {
  const char* name;
  const char* text;
  // The expected message, or "" when the value must be accepted.
  const char* error;  // "" when accepted
};

TEST(SettersTest, MessagesOfTheDocumentedCases) {
  // The quoted value is the number as read, not the input text: %g turns 1.0000001 into 1 and
  // 1234567 into 1.23457e+06. Unsigned rows refuse negative texts, including " -0x10" with its
  // leading space and hex. "-0" is accepted as zero. A NaN prints as "nan" whatever its spelling.
  const SetterCase cases[] = {
      {"LogLevel", "3", ""},
      {"LogLevel", "4", "Value 4 for parameter LogLevel is out of required range 0..3."},
      {"FDSEpsilon", "0.99999", ""},
      {"FDSEpsilon", "1.0",
       "Value 1 for parameter FDSEpsilon is out of required range 0.000000..0.999990."},
      {"LNSTier1Size", "1", ""},
      {"LNSTier1Size", "1000", ""},
      {"TimeLimit", "-1", "Value -1 for parameter TimeLimit is out of required range 0.000000..Infinity."},
      {"DiscreteLowCapacityLimit", "-1",
       "Value -1 for parameter DiscreteLowCapacityLimit is out of required range 0..128."},
      {"LNSPortionAlpha", "-0.5", "Value -0.5 for parameter LNSPortionAlpha is out of required range 0..1."},
      {"LNSPortionAlpha", "1.0000001", "Value 1 for parameter LNSPortionAlpha is out of required range 0..1."},
      {"SimpleLBWorker", "-1", ""},
      {"SimpleLBWorker", "-2",
       "Value -2 for parameter SimpleLBWorker is out of required range -1..2147483647."},
      {"LNSFirstFailLimit", "0",
       "Value 0 for parameter LNSFirstFailLimit is out of required range 1..18446744073709551615."},
      {"FDSInitialRestartLimit", "9223372036854775808",
       "Value 9223372036854775808 for parameter FDSInitialRestartLimit is out of required range "
       "1..9223372036854775807."},
      // Negative numbers were wrapped by strtoull: -2 became the limit 18446744073709551614.
      {"SolutionLimit", "-2",
       "Value -2 for parameter SolutionLimit is out of required range 0..18446744073709551615."},
      {"WorkerRestartLimit", " -0x10",
       "Value -0x10 for parameter WorkerRestartLimit is out of required range "
       "0..18446744073709551615."},
      {"FDSInitialRestartLimit", "-2",
       "Value -2 for parameter FDSInitialRestartLimit is out of required range "
       "1..9223372036854775807."},
      {"LNSFirstFailLimit", "-1",
       "Value -1 for parameter LNSFirstFailLimit is out of required range "
       "1..18446744073709551615."},
      {"WorkerFailLimit", "-0", ""},
      {"NoOverlapPropagationLevel", "0",
       "Value 0 for parameter NoOverlapPropagationLevel is out of required range 1..4."},
      {"LogPeriod", "0.005", "Value 0.005 for parameter LogPeriod is out of required range 0.010000..Infinity."},
      {"LogPeriod", "0.00000025",
       "Value 2.5e-07 for parameter LogPeriod is out of required range 0.010000..Infinity."},
      {"FDSRatingAverageLength", "1234567",
       "Value 1234567 for parameter FDSRatingAverageLength is out of required range 0..254."},
      {"FDSFixedAlpha", "1234567",
       "Value 1.23457e+06 for parameter FDSFixedAlpha is out of required range 0..1."},
      {"LNSTrainingObjectiveLimit", "-inf", ""},
      {"LNSSameSolutionPeriod", "2147483648",
       "Value 2147483648 for parameter LNSSameSolutionPeriod is out of required range 1..2147483647."},
      {"SearchType", "7", "Value 7 for parameter SearchType is out of required range 0..3."},
      {"FDSRestartStrategy", "5", "Value 5 for parameter FDSRestartStrategy is out of required range 0..2."},
      // A NaN lies outside every range even though it compares false with both bounds.
      {"TimeLimit", "nan", "Value nan for parameter TimeLimit is out of required range 0.000000..Infinity."},
      {"FDSEpsilon", "NaN", "Value nan for parameter FDSEpsilon is out of required range 0.000000..0.999990."},
      {"LNSHeuristicsAlpha", "nan", "Value nan for parameter LNSHeuristicsAlpha is out of required range 0..1."},
      // The gap tolerances take any number but NaN, which would put every value within them.
      {"AbsoluteGapTolerance", "nan",
       "Value nan for parameter AbsoluteGapTolerance is out of required range -Infinity..Infinity."},
      {"RelativeGapTolerance", "-inf", ""},
      // Parameters without a range take any value of their type, NaN included.
      {"SetTimesExtendsCoef", "nan", ""},
      {"SetTimesExtendsCoef", "-3", ""},
  };
  // A fresh record for each case, so a value accepted earlier cannot affect a later one.
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    Parameters p;
    EXPECT_EQ(setGlobal(p, c.name, c.text), c.error);
  }
}

// The numeric setter takes an infinite limit directly. A refused NaN leaves the previous infinity
// in place.
TEST(SettersTest, TimeLimitAcceptsInfinityThroughItsSetter) {
  Parameters p;
  p.setTimeLimit(10);
  p.setTimeLimit(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isinf(p.timeLimit));
  EXPECT_THROW(p.setTimeLimit(std::numeric_limits<double>::quiet_NaN()), std::runtime_error);
  EXPECT_TRUE(std::isinf(p.timeLimit));
}

// A global set writes the template and every override. A worker set writes only its own override.
// A later global set overwrites that override again, after which the consistency getter agrees.
TEST(SettersTest, GlobalSetReachesOverridesAndWorkerSetOnlyItsOwn) {
  Parameters p;
  p.workerOverrides.assign(2, p.workerTemplate);
  p.setFDSEpsilon(0.2);
  EXPECT_EQ(p.workerTemplate.fdsEpsilon, 0.2);
  EXPECT_EQ(p.workerOverrides[0].fdsEpsilon, 0.2);
  EXPECT_EQ(p.workerOverrides[1].fdsEpsilon, 0.2);
  p.workerOverrides[1].setFDSEpsilon(0.3);
  EXPECT_EQ(p.workerTemplate.fdsEpsilon, 0.2);
  EXPECT_EQ(p.workerOverrides[0].fdsEpsilon, 0.2);
  EXPECT_EQ(p.workerOverrides[1].fdsEpsilon, 0.3);
  p.setFDSEpsilon(0.4);
  EXPECT_EQ(p.workerOverrides[1].fdsEpsilon, 0.4);
  EXPECT_EQ(p.getFDSEpsilon(), 0.4);
  // Gap tolerances are global although held per worker.
  Parameters::parseRelativeGapTolerance(p, "0.5");
  EXPECT_EQ(p.workerOverrides[0].relativeGapTolerance, 0.5);
  EXPECT_EQ(p.workerOverrides[1].relativeGapTolerance, 0.5);
  // logLevel is held only on the record itself, not in the worker records.
  p.setLogLevel(3);
  EXPECT_EQ(p.logLevel, 3u);
}

}  // namespace
}  // namespace morvane
