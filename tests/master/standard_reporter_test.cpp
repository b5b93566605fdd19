// StandardReporter: what reaches standard output for each operation, with and without colours.
#include <gtest/gtest.h>

#include <string>

#include "master/standard_reporter.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane {
namespace {

// Builds parameters that set only the colour mode and whether the terminal takes colour, so the
// cases below differ in colour alone.
Parameters withColor(ColorMode color, bool terminal) {
  Parameters parameters;
  parameters.color = color;
  parameters.terminalSupportsColor = terminal;
  return parameters;
}

// What the calls write, once the reporter's writer thread has written it.
template <class Call>
std::string stdoutOf(StandardReporter& reporter, Call&& call) {
  ::testing::internal::CaptureStdout();
  call();
  // The reporter's writer thread writes the text, so capture must stay open until waitUntilWritten
  // returns; ending it straight after the call could miss output not yet written.
  reporter.waitUntilWritten();
  return ::testing::internal::GetCapturedStdout();
}

TEST(StandardReporterTest, WarningsAndErrorsAreOnePrefixedLine) {
  struct Case {
    ColorMode color;
    bool terminal;
    const char* warning;
    const char* error;
  } cases[] = {
      {ColorMode::Always, false, "\033[33mWarning: \033[0mx\n", "\033[91mError: \033[0mx\n"},
      {ColorMode::Auto, true, "\033[33mWarning: \033[0mx\n", "\033[91mError: \033[0mx\n"},
      // Auto with standard output redirected, and Never on a colour terminal: no escape at all.
      {ColorMode::Auto, false, "Warning: x\n", "Error: x\n"},
      {ColorMode::Never, true, "Warning: x\n", "Error: x\n"},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh reporter, so no case reuses a reporter made with another case's
    // colour setting.
    StandardReporter reporter(withColor(c.color, c.terminal));
    EXPECT_EQ(stdoutOf(reporter, [&] { reporter.warning("x"); }), c.warning)
        << static_cast<int>(c.color) << c.terminal;
    EXPECT_EQ(stdoutOf(reporter, [&] { reporter.error("x"); }), c.error)
        << static_cast<int>(c.color) << c.terminal;
  }
  // An empty text still gets its prefix and newline.
  StandardReporter plain(withColor(ColorMode::Never, false));
  EXPECT_EQ(stdoutOf(plain, [&] { plain.warning(""); }), "Warning: \n");
  EXPECT_EQ(stdoutOf(plain, [&] { plain.error(""); }), "Error: \n");
}

TEST(StandardReporterTest, LogAndTraceWriteTheTextUnchanged) {
  StandardReporter reporter(withColor(ColorMode::Always, true));
  // Log adds no newline of its own: a text without one stays without one, and embedded newlines
  // pass through unchanged, even with colours forced on.
  EXPECT_EQ(stdoutOf(reporter, [&] { reporter.log("no final newline"); }), "no final newline");
  EXPECT_EQ(stdoutOf(reporter, [&] { reporter.log("two\nlines\n"); }), "two\nlines\n");
  EXPECT_EQ(stdoutOf(reporter, [&] { reporter.trace("t"); }), "t");
  EXPECT_EQ(stdoutOf(reporter, [&] { reporter.log(""); }), "");
}

TEST(StandardReporterTest, SolutionsAndBoundsAddNothing) {
  StandardReporter reporter(withColor(ColorMode::Always, true));
  // The solution comes from Solution::create, so it is released by Solution::destroy once the
  // capture is done.
  Solution* solution = Solution::create(1, 1, ObjectiveValue::single(3, true));
  // Both calls share one capture, so the expected empty string shows that neither a solution nor a
  // lower bound writes anything to standard output.
  EXPECT_EQ(stdoutOf(reporter, [&] {
              reporter.solution(*solution, true, true, 1.5);
              reporter.lowerBound(ObjectiveValue::single(2, true), 1.5);
            }),
            "");
  Solution::destroy(solution);
}

}  // namespace
}  // namespace morvane
