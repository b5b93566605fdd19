// The script form ("toJS") of every model document seed that reads must be a program node
// parses. It once was not for boolean variables (written as `m.boolVar(false..true)`) and for
// empty arrays (`intExprArray[]`).
//
// node starts slowly, so the programs are checked together first: each one without its import
// line, inside a block of one module that imports once (a block takes the function and the
// declarations a program holds). Only when that fails is each program checked alone, to name
// the seeds at fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/mrv_exception.h"
#include "model/model.h"
#include "model/reader/model_reader.h"
#include "model/writer/model_writer.h"
#include "params/parameters.h"
#include "tests/writer/node_check.h"

namespace morvane::fuzz {
namespace {

// The script of one seed read as the program reads a model file, or "" when it does not read
// (or the writer refuses its parameters, its documented error).
std::string scriptOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(bytes.c_str(), bytes.size());
  if (document.HasParseError()) return "";
  Parameters parameters;
  model::Model model;
  model::VariableIds ids;
  try {
    model::readModel(document, model, parameters, ids);
  } catch (const MrvException&) {
    return "";
  }
  std::ostringstream out;
  try {
    model::writeScriptModel(out, model, parameters);
  } catch (const std::runtime_error&) {
    return "";
  }
  return out.str();
}

TEST(SeedScriptsTest, EveryReadableModelDocumentSeedWritesAScriptNodeParses) {
  ASSERT_TRUE(testing::nodeAvailable()) << "node is needed: scripts/setup.sh installs it";
  const std::filesystem::path dir =
      std::filesystem::path(CORVALA_FUZZ_DIR) / "corpus" / "model_document";
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  std::vector<std::pair<std::string, std::string>> programs;  // seed name, script
  for (const auto& seed : seeds) {
    std::string script = scriptOf(seed);
    if (!script.empty()) programs.emplace_back(seed.filename().string(), std::move(script));
  }
  // Most seeds are models that read; a wrong folder or a reader refusing all would check nothing.
  ASSERT_GT(programs.size(), seeds.size() / 2) << "of " << seeds.size() << " seeds in " << dir;

  const std::string header = "import * as Zy from '@brimwell/corvala';\n";
  std::string together = header;
  for (const auto& [name, script] : programs) {
    ASSERT_EQ(script.rfind(header, 0), 0u) << name << "\n" << script;
    together += "{  // " + name + "\n" + script.substr(header.size()) + "}\n";
  }
  if (testing::nodeCheck(together).empty()) return;
  for (const auto& [name, script] : programs) {
    EXPECT_EQ(testing::nodeCheck(script), "") << "seed " << name << "\n" << script;
  }
}

}  // namespace
}  // namespace morvane::fuzz
