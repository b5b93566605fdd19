#pragma once
// node's syntax check of a script program, saved as a module in a scratch directory of its own:
// the check parses the program (imports included) without running or resolving anything. Used
// where the script form of a model must be a program a user can run.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/cli/scratch_dir.h"

namespace morvane::testing {

inline bool nodeAvailable() { return std::system("node --version > /dev/null 2>&1") == 0; }

// "" when node parses `program`, else node's verdict.
inline std::string nodeCheck(const std::string& program) {
  ScratchDir dir;
  if (!dir.made()) return "cannot make a temporary directory";
  const std::string path = dir.file("program.mjs"), log = dir.file("node.txt");
  std::ofstream(path) << program;
  const std::string call = "node --check '" + path + "' > '" + log + "' 2>&1";
  if (std::system(call.c_str()) == 0) return "";
  std::ifstream file(log);
  std::stringstream verdict;
  verdict << file.rdbuf();
  return "node --check failed: " + verdict.str();
}

}  // namespace morvane::testing
