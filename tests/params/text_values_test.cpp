// The value parsers: what each accepts and the exact message of every way a text can be wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "params/text_values.h"

namespace morvane {
namespace {

struct ParseCase {
  const char* parser;
  const char* text;
  const char* result;  // the value as text, or the message ending after "Parameter P: '<text>"
  bool fails;
};

// Dispatches on the parser key to the matching parse function, always with the parameter name "P",
// and renders the value as text: integers through std::to_string, booleans as "true" or "false".
// Any key not listed, such as "double", falls through to parseDoubleValue.
std::string run(const std::string& parser, const char* text) {
  // The names parseEnumValue matches against, with count 3. The rows show the match ignores case
  // ("ALWAYS" gives 2, "never" gives 0) and that a plain number is taken as the index itself.
  static constexpr std::string_view kColors[] = {"Never", "Auto", "Always"};
  char buffer[64];
  if (parser == "u64") return std::to_string(parseUInt64Value(text, "P"));
  if (parser == "u32") return std::to_string(parseUInt32Value(text, "P"));
  if (parser == "u8") return std::to_string(parseUInt8Value(text, "P"));
  if (parser == "i32") return std::to_string(parseInt32Value(text, "P"));
  if (parser == "bool") return parseBoolValue(text, "P") ? "true" : "false";
  if (parser == "enum") return std::to_string(parseEnumValue(text, "P", kColors, 3));
  // %g keeps six significant digits, so the subnormal 1e-320 prints as 9.99989e-321, and
  // infinities and NaN print as inf, -inf and nan.
  std::snprintf(buffer, sizeof buffer, "%g", parseDoubleValue(text, "P"));
  return buffer;
}

TEST(TextValuesTest, ParsersAcceptAndRefuseAsDocumented) {
  // Across the rows: empty text reads as 0 for the numeric and enum parsers but is refused by the
  // bool parser. Leading blanks pass and trailing blanks fail. A 0x prefix means hexadecimal and a
  // leading 0 means octal, so "010" is 8 and "08" is refused. Range failures and not-a-number
  // failures get different messages.
  const ParseCase cases[] = {
      {"u64", "", "0", false},
      {"u64", " 12", "12", false},
      {"u64", "12 ", "' is not an unsigned integer number.", true},
      {"u64", "0x10", "16", false},
      {"u64", "010", "8", false},
      {"u64", "08", "' is not an unsigned integer number.", true},
      {"u64", "-0", "0", false},
      {"u64", "18446744073709551615", "18446744073709551615", false},
      {"u64", "ten", "' is not an unsigned integer number.", true},
      {"u32", "4294967295", "4294967295", false},
      {"u32", "4294967296", "' is not 32bit unsigned integer.", true},
      {"u32", "-1", "' is not 32bit unsigned integer.", true},
      {"u32", "word", "' is not an unsigned integer number.", true},
      {"u8", "255", "255", false},
      {"u8", "256", "' is not 8bit unsigned integer.", true},
      {"u8", "x", "' is not an unsigned integer number.", true},
      {"i32", "", "0", false},
      {"i32", "-2147483648", "-2147483648", false},
      {"i32", "2147483647", "2147483647", false},
      {"i32", "2147483648", "' is not 32bit integer.", true},
      {"i32", "-2147483649", "' is not 32bit integer.", true},
      {"i32", "99999999999999999999", "' is not 32bit integer.", true},
      {"i32", "-0x10", "-16", false},
      {"i32", "1.5", "' is not an integer number.", true},
      {"double", "", "0", false},
      {"double", "0x1p4", "16", false},
      {"double", "-inf", "-inf", false},
      {"double", "nan", "nan", false},
      {"double", "1e-320", "9.99989e-321", false},
      {"double", "1e400", "' does not fit into double data type.", true},
      // Was read as minus infinity, while 1e400 was refused.
      {"double", "-1e400", "' does not fit into double data type.", true},
      {"double", "inf", "' does not fit into double data type.", true},
      {"double", "Infinity", "' does not fit into double data type.", true},
      {"double", "10s", "' is not a floating-point value.", true},
      {"bool", "TRUE", "true", false},
      {"bool", "On", "true", false},
      {"bool", "1", "true", false},
      {"bool", "False", "false", false},
      {"bool", "OFF", "false", false},
      {"bool", "0", "false", false},
      {"bool", "yes", "' is not a boolean constant.", true},
      {"bool", "", "' is not a boolean constant.", true},
      {"bool", " true", "' is not a boolean constant.", true},
      {"enum", "ALWAYS", "2", false},
      {"enum", "never", "0", false},
      {"enum", "", "0", false},
      {"enum", "7", "7", false},  // the enumerator range is the setter's business
      {"enum", "bright", "' is not a valid value.", true},
      {"enum", "-1", "' is not a valid value.", true},
      {"enum", "Auto ", "' is not a valid value.", true},
  };
  // The trace names the parser and the text, so a failing expectation points to its row.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.parser) + " '" + c.text + "'");
    if (!c.fails) {
      EXPECT_EQ(run(c.parser, c.text), c.result);
      continue;
    }
    // A failing row must throw std::runtime_error; reaching ADD_FAILURE means the text was
    // accepted.
    try {
      run(c.parser, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // The whole message is compared. For example, u32 with "-1" must give exactly "Parameter P:
      // '-1' is not 32bit unsigned integer."
      EXPECT_EQ(e.what(), std::string("Parameter P: '") + c.text + c.result);
    }
  }
}

// A negative number no longer wraps around to a huge one (-1 was 18446744073709551615), nor does
// one beyond 64 bits read as the largest value (it was 18446744073709551615, no limit at all):
// both are out of range, quoted as written. The range a text setter names is its parameter's
// (SettersTest).
TEST(TextValuesTest, UnsignedSixtyFourBitRefusesNumbersOutsideItsRange) {
  // Out-of-range messages start with "Value <number>" instead of the "Parameter P: '" prefix. The
  // number is quoted without leading blanks: " 99999999999999999999" is reported as "Value
  // 99999999999999999999".
  const std::string range = " for parameter P is out of required range 0..18446744073709551615.";
  // Four hundred digits is far past 64 bits. The message must still quote every digit.
  const std::string nines(400, '9');
  const std::pair<std::string, std::string> cases[] = {
      {"-1", "Value -1" + range},
      {" -99999999999999999999", "Value -99999999999999999999" + range},
      {"-x", "Parameter P: '-x' is not an unsigned integer number."},
      {"18446744073709551616", "Value 18446744073709551616" + range},
      {" 99999999999999999999", "Value 99999999999999999999" + range},
      {nines, "Value " + nines + range},
      {"0x10000000000000000", "Value 0x10000000000000000" + range},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      // Only a std::runtime_error with the exact message passes. "-x" holds no number after the
      // sign, so it gets the not-a-number message instead of the range message.
      parseUInt64Value(text.c_str(), "P");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), std::string(message));
    }
  }
}

}  // namespace
}  // namespace morvane
