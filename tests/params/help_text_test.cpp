// The engine-options help text, compared byte for byte with the reference text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "params/parameters.h"

namespace morvane {
namespace {

// Captures what printHelp writes to a stream as a string, so each test can compare the whole help
// text at once.
std::string helpText(const Parameters& p) {
  std::ostringstream out;
  p.printHelp(out);
  return out.str();
}

TEST(HelpTextTest, MatchesTheReferenceTextByteForByte) {
  // Binary mode keeps line endings as stored, so the byte-for-byte comparison sees no newline
  // translation.
  std::ifstream file(CORVALA_TEST_DATA_DIR "/engine_options_help.txt", std::ios::binary);
  ASSERT_TRUE(file.is_open());
  const std::string golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string text = helpText(Parameters());
  EXPECT_EQ(text, golden);
  // The size, line count and final newline also pin the text, so a reference file rewritten from
  // wrong output still fails.
  EXPECT_EQ(text.size(), 4657u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 78);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\t'), std::string::npos);
}

// The help must be the same whether the record holds defaults or changed values.
TEST(HelpTextTest, DoesNotDependOnTheValues) {
  Parameters p;
  Parameters::parseSearchType(p, "FDS");
  p.setColor(0);
  EXPECT_EQ(helpText(p), helpText(Parameters()));
}

}  // namespace
}  // namespace morvane
