// Reading a JSON file whole (JsonFile) against parsing the same text from memory (parseJson):
// the same verdict and the same document, for small texts that end at odd places and for files
// large enough to take their values from the reserved region, and beyond it.
#include "base/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/scratch_dir.h"

namespace morvane {
namespace {

class JsonFileTest : public morvane::testing::ScratchDirTest {
protected:
  std::string write(const std::string& text) {
    const std::string path = scratch_.file("document.json");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Reads `text` both ways; expects the given verdict from both and, when `compare`, equal
  // documents (the comparison recurses: not for the deepest texts).
  void expectBothWays(const std::string& text, bool valid, const std::string& label,
                      bool compare = true) {
    rapidjson::Document fromMemory;
    EXPECT_EQ(parseJson(fromMemory, text), valid) << label;
    JsonFile file;
    EXPECT_EQ(file.read(write(text)), valid ? JsonFileStatus::Ok : JsonFileStatus::InvalidJson)
        << label;
    if (valid && compare) {
      EXPECT_TRUE(file.document() == fromMemory) << label;
    }
  }
};

TEST_F(JsonFileTest, SmallTextsEndWhereAStreamEnds) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string text;
    bool valid;
    const char* label;
  } cases[] = {
      {R"({"model":[],"refs":[]})", true, "plain"},
      // A NUL byte used to end the text: what followed it was never read.
      {std::string(R"({"model":[]})") + '\0' + "garbage{{{", false, "a NUL byte after the value"},
      {std::string(R"({"model":[]} )") + '\0', false, "a NUL byte as the last byte"},
      {std::string(R"({"name":"a)") + '\0' + R"(b"})", false, "a NUL byte inside a string"},
      {"\xEF\xBB\xBF{}", false, "a byte order mark is not skipped"},
      {"{\"name\":\"\xFF\xFE\"}", true, "bytes that are not UTF-8 are kept as they are"},
      {"", false, "empty"},
      {"{} {}", false, "two values"},
      {R"({"a":[1,2)", false, "cut short"},
  };
  for (const Case& c : cases) expectBothWays(c.text, c.valid, c.label);
  expectBothWays(deep, true, "nested deeper than a thread's stack allows recursion", false);
}

TEST_F(JsonFileTest, LargeFilesGiveTheSameDocument) {
  // Objects of intervals (values about three times the text) and a long array of empty arrays
  // (values over five times the text: the region is outgrown and further chunks serve).
  std::string intervals = R"({"refs":[)";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) intervals += ',';
    intervals += R"({"func":"intervalVar","args":[],"lengthMin":)" + std::to_string(i) + "}";
  }
  intervals += "]}";
  std::string arrays = "[";
  for (int i = 0; i < 600000; ++i) arrays += i == 0 ? "[]" : ",[]";
  arrays += "]";
  ASSERT_GT(intervals.size(), size_t(1) << 20);
  ASSERT_GT(arrays.size(), size_t(1) << 20);
  expectBothWays(intervals, true, "intervals");
  expectBothWays(arrays, true, "arrays");
  expectBothWays(arrays.substr(0, arrays.size() - 1), false, "arrays cut short");
}

// The file is read through a buffer of 64 KiB: the end of the file and a last NUL byte must be
// told apart wherever they fall against its edge.
TEST_F(JsonFileTest, ANulByteIsNoEndOfFileAtTheReadBufferEdge) {
  for (const size_t at : {(size_t(1) << 16) - 2, (size_t(1) << 16) - 1, size_t(1) << 16}) {
    const std::string value = "{}" + std::string(at - 2, ' ');
    expectBothWays(value, true, "ends at " + std::to_string(at));
    expectBothWays(value + '\0', false, "a NUL byte at " + std::to_string(at));
  }
}

TEST_F(JsonFileTest, MissingFileAndFolder) {
  JsonFile missing;
  EXPECT_EQ(missing.read(scratch_.file("none.json")), JsonFileStatus::CannotOpen);
  const std::string folder = scratch_.file("folder");
  std::filesystem::create_directory(folder);
  JsonFile directory;
  EXPECT_EQ(directory.read(folder), JsonFileStatus::InvalidJson);
}

}  // namespace
}  // namespace morvane
