#pragma once
#ifndef CORVALA_BINARY
#error "Define CORVALA_BINARY (the path of the built program), as tests/CMakeLists.txt does."
#endif
#ifndef CORVALA_TEST_DATA_DIR
#error "Define CORVALA_TEST_DATA_DIR (the path of tests/data), as tests/CMakeLists.txt does."
#endif
// Runs build/corvala from a test, as a shell would: the arguments quoted,
// standard input from a file, both outputs captured into files of the test's
// own directory and read back with the exit status. Models the test writes go
// into the same directory; saved ones are read from tests/data/models.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/scratch_dir.h"

namespace morvane::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The text in single quotes for the shell.
inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The path of a saved model of tests/data/models.
inline std::string savedModel(const std::string& name) {
  return std::string(CORVALA_TEST_DATA_DIR) + "/models/" + name;
}

class ProgramRunTest : public ScratchDirTest {
protected:
  // Runs the program with the arguments, standard input read from `input`
  // (empty by default); `prefix` is put before the command in the shell (for
  // example a ulimit).
  ProgramRun run(const std::vector<std::string>& arguments, const std::string& prefix = "",
                 const std::string& input = "/dev/null") {
    const std::string out = scratch_.file("out.txt");
    const std::string err = scratch_.file("err.txt");
    std::string command = prefix + shellQuote(CORVALA_BINARY);
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    command += " <" + shellQuote(input) + " >" + shellQuote(out) + " 2>" + shellQuote(err);
    const int raw = std::system(command.c_str());
    ProgramRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
  }

  // Writes a model text to a file of the test's directory and returns its path.
  std::string writeModel(const std::string& name, const std::string& text) {
    const std::string path = scratch_.file(name);
    std::ofstream(path) << text;
    return path;
  }
};

}  // namespace morvane::testing
