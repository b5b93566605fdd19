// The model document's "parameters", "warmStart" and scheduling functions as the program reports
// them: messages on standard error behind "Error: " and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/cli/scratch_dir.h"

namespace {

struct DocumentRun {
  int status = -1;
  std::string err;
};

using morvane::testing::slurp;

class DocumentTest : public morvane::testing::ScratchDirTest {
protected:
  DocumentRun runModel(const std::string& name, const std::string& text);
};

// Runs the program on a model file holding `text`.
DocumentRun DocumentTest::runModel(const std::string& name, const std::string& text) {
  const std::string model = scratch_.file(name);
  std::ofstream(model) << text;
  const std::string err = scratch_.file("err.txt");
  const std::string command = std::string("'") + CORVALA_BINARY + "' --model '" +
                              model + "' </dev/null >/dev/null 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  DocumentRun result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.err = slurp(err);
  return result;
}

// A model with one integer variable at ref 0 and one interval at ref 1, then `rest`.
std::string model(const std::string& rest) {
  return R"({"model":[{"ref":0},{"ref":1}],"refs":[{"func":"intVar","args":[],"min":0,"max":9},)"
         R"({"func":"intervalVar","args":[]}])" +
         rest + "}";
}

TEST_F(DocumentTest, ErrorsOfTheDocumentMembers) {
  const std::string tooLongForADouble(400, '9');
  struct Case {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"unknown_id.json", model(R"(,"warmStart":{"values":[{"id":7,"value":3}]})"),
       "Error: Error parsing solution: invalid id of a variable in solution message.\n"},
      {"bad_interval.json", model(R"(,"warmStart":{"values":[{"id":1,"value":{"start":1}}]})"),
       "Error: Error parsing solution: invalid value for interval variable in 'solution' message "
       "(end field).\n"},
      {"log_level.json", model(R"(,"parameters":{"logLevel":2.0})"),
       "Error: Invalid value for parameter LogLevel: expected integer in range 0..3, got double "
       "value 2.\n"},
      {"two_underscores.json", model(R"(,"parameters":{"__timeLimit":5})"),
       "Error: Unknown parameter '__timeLimit'.\n"},
      {"worker_time.json", model(R"(,"parameters":{"workers":[{"timeLimit":1}]})"),
       "Error: Unknown worker parameter 'timeLimit'.\n"},
      // A bound the engine cannot hold is refused before anything is solved.
      {"wide_bound.json",
       R"({"refs":[{"func":"intVar","args":[],"min":0,"max":2000000000}],)"
       R"("model":[{"func":"intGe","args":[{"ref":0},1500000000]}],)"
       R"("objective":{"func":"maximize","args":[{"ref":0}]}})",
       "Error: intVar: Error parsing IntVar: Value 2000000000 of field max is out of range "
       "-1073741823..1073741823.\n"},
      {"no_overlap.json",
       model(R"(,"objective":{"func":"noOverlap","args":[[{"ref":1}]]})"),
       "Error: noOverlap: parameter 1: Expected SequenceVar, got IntervalVarArray.\n"},
      // Integers beyond 32 bits get the range message, as those between 2^30 and 2^31 do; they
      // used to be described as floating-point values.
      {"beyond_32_bits.json",
       model(R"(,"objective":{"func":"minimize","args":[{"func":"intPlus","args":[)"
             R"({"ref":0},2147483648]}]})"),
       "Error: intPlus: parameter 2: Value 2147483648 of an integer constant is out of range "
       "-1073741823..1073741823.\n"},
      // Beyond 64 bits too: RapidJSON holds a double there, and the message said "Expected
      // IntExpr, got floating-point value 1e+23".
      {"beyond_64_bits.json",
       model(R"(,"objective":{"func":"minimize","args":[{"func":"intPlus","args":[)"
             R"({"ref":0},-100000000000000000000000]}]})"),
       "Error: intPlus: parameter 2: Value -100000000000000000000000 of an integer constant is "
       "out of range -1073741823..1073741823.\n"},
      // Beyond a double's range: was "Invalid JSON model.".
      {"beyond_a_double.json",
       R"({"refs":[{"func":"intVar","args":[],"min":0,"max":)" + tooLongForADouble +
           R"(}],"model":[{"ref":0}]})",
       "Error: intVar: Error parsing IntVar: Value " + tooLongForADouble +
           " of field max is out of range -1073741823..1073741823.\n"},
      {"wide_interval_bound.json",
       R"({"refs":[{"func":"intervalVar","args":[],"endMax":3000000000}],"model":[{"ref":0}]})",
       "Error: intervalVar: Error parsing IntervalVar: Value 3000000000 of field endMax is out of "
       "range -2147483648..2147483647.\n"},
      // A NUL inside a name, written as an escape rather than cutting the text.
      {"nul_name.json", R"({"refs":[],"model":[{"func":"ab\u0000cd","args":[]}]})",
       "Error: Unknown function 'ab\\u0000cd'.\n"},
      // Any control character too: an ESC reached the terminal and began an escape sequence
      // there, a line break split the line. A backslash stays as it is, so the typed \x1b reads
      // as the ESC does.
      {"control_name.json",
       R"({"refs":[],"model":[{"func":"a\u001b[31mb\nc\\x1b","args":[]}]})",
       "Error: Unknown function 'a\\x1b[31mb\\nc\\x1b'.\n"},
  };
  for (const Case& c : cases) {
    DocumentRun r = runModel(c.name, c.text);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(DocumentTest, AcceptedMembers) {
  // Without an objective a worker ends at its first solution only under LNS: an FDS or SetTimes
  // worker would enumerate the whole interval range, with no time limit to stop it.
  const std::string accepted[] = {
      model(R"(,"warmStart":{"values":[{"id":0,"value":3},{"id":1,"value":null}]})"),
      // The absent objective as the server writes it: was "invalid 'objective' field".
      model(R"(,"warmStart":{"values":[{"id":0,"value":3}],"objective":null})"),
      model(R"(,"parameters":{"_timeLimit":5,"workers":[null,{"searchType":"lns"}]})"),
      model(R"(,"objective":{"func":"minimize","args":[{"func":"endOf","args":[{"ref":1}]}]})"),
  };
  int i = 0;
  for (const std::string& text : accepted) {
    DocumentRun r = runModel("accepted" + std::to_string(i++) + ".json", text);
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(r.err, "") << text;
  }
}

}  // namespace
