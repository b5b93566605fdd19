// The program as a whole: runs build/corvala and checks standard output, standard error and the
// exit status of the help, engine-option errors and the two modes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/scratch_dir.h"

// Passed to posix_spawn so the child runs with the test's own environment.
extern char** environ;

namespace {

// Status stays -1 when the child could not be spawned, and both outputs stay empty.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

using morvane::testing::slurp;

class MainTest : public morvane::testing::ScratchDirTest {
protected:
  Outcome runCorvala(const std::vector<std::string>& args);
};

// Runs corvala with `args`, standard input empty, both outputs captured through files.
Outcome MainTest::runCorvala(const std::vector<std::string>& args) {
  // The same two scratch files serve every call; O_TRUNC below empties them, so each Outcome holds
  // only its own run's output.
  const std::string outPath = scratch_.file("out.txt"), errPath = scratch_.file("err.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a run without --model meets end of input at once instead of
  // waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{CORVALA_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The char pointers point into `all`, which must stay alive and unchanged until posix_spawn has
  // copied the arguments.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, CORVALA_BINARY, &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code; a child killed by a signal gives 128 plus the signal number, as
  // a shell reports it (signal 11 gives 139).
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Both files are read only after waitpid, when the child has finished writing them.
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

const std::string kExample = CORVALA_EXAMPLES_DIR "/jobshop_3x3.json";

TEST_F(MainTest, HelpPrintsUsageAndEngineOptionsAndExitsOne) {
  // An invalid engine option next to --help is never examined.
  const Outcome run = runCorvala({"--help", "--logLevel", "9"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  const std::string golden = slurp(CORVALA_TEST_DATA_DIR "/engine_options_help.txt");
  // Pins the golden file's size, so that an edited or truncated file fails here rather than in the
  // longer comparison below.
  ASSERT_EQ(golden.size(), 4657u);
  // Output must be the usage text, then this heading, then the golden text, with nothing after.
  const std::string tail = "Engine options:\n" + golden;
  ASSERT_GE(run.out.size(), tail.size());
  // Standard output is a file here, so the heading carries no colour.
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  const std::string usage = run.out.substr(0, run.out.size() - tail.size());
  EXPECT_NE(usage.find("corvala"), std::string::npos);
  EXPECT_NE(usage.find("--model TEXT"), std::string::npos);
  EXPECT_NE(usage.find("Instead of running a server, read model from the given file."), std::string::npos);
  EXPECT_NE(usage.find("--help"), std::string::npos);
  // There is no short "-h," alias; the last test below passes -h on to the engine-option parser.
  EXPECT_EQ(usage.find("-h,"), std::string::npos);
}

TEST_F(MainTest, EngineOptionErrorsGoToStandardErrorWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Every case must exit with 1, write exactly this text to standard error, and write nothing to
  // standard output.
  const Case cases[] = {
      {{"--logLevel", "4"}, "Value 4 for parameter LogLevel is out of required range 0..3.\n"},
      {{"--model", kExample, "--timeLimit"}, "Missing value for command line option: --timeLimit\n"},
      {{"--timeLimit", "nan", "--model", kExample},
       "Value nan for parameter TimeLimit is out of required range 0.000000..Infinity.\n"},
      {{"--worker4294967296.searchType", "FDS"},
       "Invalid worker specification: --worker4294967296.searchType\n"},
      {{"--worker1.nbWorkers=2"}, "Parameter cannot be used for individual workers: --worker1.nbWorkers\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome run = runCorvala(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(MainTest, ModelFileIsOpenedAndParsed) {
  const std::string invalid = scratch_.file("invalid.json");
  // Valid JSON followed by extra text must be refused as a whole document.
  std::ofstream(invalid) << "{\"model\": []} trailing";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--model", "/nonexistent/model.json"}, "Cannot open file '/nonexistent/model.json'.\n"},
      {{"--model", ""}, "Cannot open file ''.\n"},
      {{"--model", invalid}, "Invalid JSON model.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome run = runCorvala(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(MainTest, ValidModelWithUnknownOptionsEndsWithStatusZero) {
  // Unknown engine options and their values are ignored without a message.
  const std::string minimal = CORVALA_TEST_DATA_DIR "/models/minimal.json";
  // Mixes the "--model=path" form with separate-value options, and puts the unknown option before
  // the model.
  const Outcome run = runCorvala({"--noSuchOption", "3", "--model=" + minimal, "--timeLimit", "10"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Total duration:"), std::string::npos) << run.out;
}

TEST_F(MainTest, WithoutModelTheServerReadsStandardInput) {
  // "-h" is no help flag: it is handed to the engine-option parser, kept, and ignored. The
  // server then finds its input empty.
  const Outcome run = runCorvala({"-h", "somefile.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "{\"msg\":\"error\",\"data\":\"Communication protocol error: unexpected EOF while "
            "reading input stream.\"}\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(MainTest, CommandLineParseErrorOfCLI11) {
  const Outcome run = runCorvala({"--model"});
  // Only the option's name is checked in the message; the rest of the parser's wording is left
  // free.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--model"), std::string::npos);
}

}  // namespace
