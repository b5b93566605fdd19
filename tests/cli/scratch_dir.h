#pragma once
// A directory of its own for one test's files (models written for the program, its captured
// outputs), made under the test temporary directory and removed with everything in it when the
// test ends, whether it passed, failed or stopped at an assertion. ctest runs the tests of a
// program as parallel processes, so a fixed file name would be shared between them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace morvane::testing {

class ScratchDir {
public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "corvala_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // False when the directory could not be made.
  bool made() const { return !path_.empty(); }
  // The path of `name` inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The fixture of the tests that run the program: each test gets a fresh directory.
class ScratchDirTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(scratch_.made()) << "cannot make a temporary directory"; }

  ScratchDir scratch_;
};

}  // namespace morvane::testing
