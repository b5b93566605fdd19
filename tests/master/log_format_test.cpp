// The formatters of the text log and the colour sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "master/ansi_color.h"
#include "master/log_format.h"

namespace morvane {
namespace {

const AnsiColor kOff{};
const AnsiColor kCyan{{96, AnsiColor::NoCode, AnsiColor::NoCode}};

template <class Write>
std::string written(Write&& write) {
  std::ostringstream out;
  write(out);
  return out.str();
}

TEST(LogFormatTest, Durations) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "   00:00 "},
      {5.3, "   00:05 "},
      {9.4, "   00:09 "},
      {9.5, "   00:10 "},  // half to even: 10, and no leading "0" from 9.5 on
      {10.5, "   00:10 "},
      {11.5, "   00:12 "},
      {59, "   00:59 "},
      {59.6, "   00:60 "},  // rounded, not carried into the minutes
      {65.7, "   01:06 "},
      {3599.7, "   59:60 "},
      {3600, "01:00:00 "},
      {3725, "01:02:05 "},
      {86399, "23:59:59 "},
      {86400, "1:00:00:00 "},
      {90061, "1:01:01:01 "},
      {90000, "1:01:00:00 "},
      {36 * 86400.0 + 5, "36:00:00:05 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](std::ostream& o) { writeDuration(o, c.seconds); }), c.text)
        << c.seconds;
  }
}

TEST(LogFormatTest, DurationsWithDecimals) {
  struct Case {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {
      {5.234, 2, "00:05.23"},   {9.7, 2, "00:09.70"},        {0.4, 0, "00:00"},
      {3725.5, 2, "01:02:05.50"}, {9.996, 2, "00:10.00"},  // rounded to 10: no extra "0"
      {9.5, 0, "00:10"},        {10.5, 0, "00:10"},          {0, 2, "00:00.00"},
      {59.999, 2, "00:60.00"},  {86400 + 61.25, 1, "1:00:01:01.2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](std::ostream& o) { writeDurationWithDecimals(o, c.seconds, c.decimals); }),
              c.text)
        << c.seconds << " " << c.decimals;
  }
}

// The remainder comes from one fused multiply-add. Below 2^53 / 60 minutes 60 * m is exact and
// both ways agree; past it, rounding 60 * m first would make the seconds of 1e17 s 32, not 40.
// Just below a whole minute, the seconds round up to 60 and are not carried.
TEST(LogFormatTest, DurationRemainderIsExact) {
  EXPECT_EQ(written([&](std::ostream& o) { writeDuration(o, 1e17); }), "1157407407407:09:46:40 ");
  EXPECT_EQ(written([&](std::ostream& o) { writeDuration(o, std::nextafter(120.0, 0.0)); }),
            "   01:60 ");
  EXPECT_EQ(written([&](std::ostream& o) { writeDurationWithDecimals(o, 7200.125, 3); }),
            "02:00:00.125");
}

TEST(LogFormatTest, OutOfRangeDurationsAreDefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(written([&](std::ostream& o) { writeDuration(o, -5); }), "   00:00 ");
  EXPECT_EQ(written([&](std::ostream& o) { writeDuration(o, nan); }), "   00:00 ");
  EXPECT_EQ(written([&](std::ostream& o) { writeDurationWithDecimals(o, -1, 2); }), "00:00.00");
  // Past the minute counter's range the text is long but written whole, without a crash.
  const std::string huge =
      written([&](std::ostream& o) { writeDuration(o, std::numeric_limits<double>::max()); });
  EXPECT_GT(huge.size(), 300u);
  EXPECT_EQ(huge.back(), ' ');
}

TEST(LogFormatTest, MemorySizes) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {512, "512B"},
      {1023, "1023B"},
      {1024, "1kB"},
      {1536, "1.5kB"},
      {2048, "2kB"},
      {1024 * 1024 - 1, "1024kB"},  // 1023.999 kB rounds to four digits, all written
      {10000000, "9.5MB"},          // 9.54 rounds to n = 10: one decimal
      {123456789, "118MB"},
      {5 * 1024 + 512 - 1, "5.5kB"},
      {uint64_t(3) << 30, "3GB"},
      {uint64_t(1) << 40, "1TB"},
      {uint64_t(1) << 50, "1024TB"},  // stays in TB with all its digits
      {UINT64_MAX, "16777216TB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](std::ostream& o) { writeMemorySize(o, c.bytes, kOff); }), c.text)
        << c.bytes;
  }
  // Exact halves go away from zero, where printf would go to the even neighbour.
  EXPECT_EQ(written([&](std::ostream& o) { writeMemorySize(o, 1152, kOff); }), "1.13kB");
  EXPECT_EQ(written([&](std::ostream& o) { writeMemorySize(o, 10496, kOff); }), "10.3kB");
  // The number is coloured, the unit is not.
  EXPECT_EQ(written([&](std::ostream& o) { writeMemorySize(o, 1536, kCyan); }),
            "\033[96m1.5\033[0mkB");
}

// A caller's stream state survives every formatter: the next number prints as before.
TEST(LogFormatTest, FormattersLeaveTheStreamAsTheyFoundIt) {
  const auto check = [](auto&& format, const char* name) {
    std::ostringstream out;
    out << std::setprecision(3) << std::setfill('*');
    format(out);
    out << 3.14159 << '|' << std::setw(4) << 7;
    const std::string text = out.str();
    EXPECT_TRUE(text.ends_with("3.14|***7")) << name << ": " << text;
  };
  check([](std::ostream& o) { writeDuration(o, 5.3); }, "writeDuration");
  check([](std::ostream& o) { writeDurationWithDecimals(o, 5.3, 2); }, "writeDurationWithDecimals");
  check([](std::ostream& o) { writeMemorySize(o, 1536, kCyan); }, "writeMemorySize");

  // A width set before the call does not pad the formatter's text, nor is it left behind.
  std::ostringstream out;
  out << std::setw(20);
  writeDuration(out, 5.3);
  out << 1;
  EXPECT_EQ(out.str(), "   00:05 1");
}

TEST(LogFormatTest, ColourSequences) {
  struct Case {
    AnsiColor color;
    const char* text;
  } cases[] = {
      {{{34, 255, 255}}, "\033[34m"},
      {{{1, 31, 255}}, "\033[1;31m"},
      {{{1, 92, 255}}, "\033[1;92m"},
      {{{1, 4, 91}}, "\033[1;4;91m"},
      {{{1, 255, 91}}, "\033[1m"},  // a second 255 ends the sequence
  };
  for (const Case& c : cases) {
    std::ostringstream member, free;
    EXPECT_TRUE(c.color.write(member));
    EXPECT_TRUE(writeAnsiColor(c.color.codes, free));
    EXPECT_EQ(member.str(), c.text);
    EXPECT_EQ(free.str(), c.text);
  }
  // The colouring rule: sequence, text, reset when on; the text alone when off.
  EXPECT_EQ(written([](std::ostream& o) { writeColoredText(o, "x", kCyan); }),
            "\033[96mx\033[0m");
  EXPECT_EQ(written([](std::ostream& o) { writeColoredText(o, "x", kOff); }), "x");
  AnsiColor turnedOff = kCyan;
  turnedOff.turnOff();
  EXPECT_EQ(written([&](std::ostream& o) { writeColoredText(o, "", turnedOff); }), "");
}

}  // namespace
}  // namespace morvane
