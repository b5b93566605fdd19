// Replays every saved fuzz finding (fuzz/regressions/<target>/) and every seed
// (fuzz/corpus/<target>/) through the entry its fuzz target uses, in the regular builds: a
// finding that comes back shows as a broken promise here, or as a crash or sanitizer report in
// the sanitizer build. One test per file, named after the target and the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"

namespace morvane::fuzz {
namespace {

using Entry = std::string (*)(const uint8_t*, std::size_t);

struct SavedInput {
  std::string target;
  std::filesystem::path path;
  Entry entry;
};

std::vector<SavedInput> savedInputs() {
  const std::pair<const char*, Entry> targets[] = {{"model_document", &runModelDocument},
                                                   {"solution", &runSolution},
                                                   {"command_line", &runCommandLine},
                                                   {"protocol", &runProtocol}};
  std::vector<SavedInput> inputs;
  for (const char* folder : {"regressions", "corpus"}) {
    for (const auto& [target, entry] : targets) {
      const std::filesystem::path dir = std::filesystem::path(CORVALA_FUZZ_DIR) / folder / target;
      std::vector<std::filesystem::path> files;
      for (const auto& file : std::filesystem::directory_iterator(dir)) {
        if (file.is_regular_file() && file.path().filename().string()[0] != '.') {
          files.push_back(file.path());
        }
      }
      std::sort(files.begin(), files.end());
      for (const auto& path : files) inputs.push_back({target, path, entry});
    }
  }
  return inputs;
}

class ReplayTest : public ::testing::TestWithParam<SavedInput> {};

TEST_P(ReplayTest, KeepsThePromise) {
  const SavedInput& input = GetParam();
  std::ifstream file(input.path, std::ios::binary);
  ASSERT_TRUE(file.is_open()) << input.path;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  EXPECT_EQ(input.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
      << input.path;
}

std::string testName(const ::testing::TestParamInfo<SavedInput>& info) {
  std::string name = info.param.path.parent_path().parent_path().filename().string() + "_" +
                     info.param.target + "_" + info.param.path.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Saved, ReplayTest, ::testing::ValuesIn(savedInputs()), testName);

}  // namespace
}  // namespace morvane::fuzz
