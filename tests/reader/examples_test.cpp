// The sample models shipped in examples/ must read without error.
#include "base/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/model.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"

namespace morvane::model {
namespace {

// Reads every .json file directly inside the examples directory, without descending into
// subfolders. A JSON parse error aborts the whole test through ASSERT. A reader error is only
// recorded through ADD_FAILURE, so the remaining samples are still read.
TEST(ExamplesTest, EverySampleReads) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CORVALA_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    ++count;
    // Ties each failure message to the file that produced it.
    SCOPED_TRACE(entry.path().string());
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document document;
    document.Parse(text.str().c_str());
    ASSERT_FALSE(document.HasParseError());
    Model model;
    Parameters parameters;
    VariableIds ids;
    try {
      readModel(document, model, parameters, ids);
    } catch (const MrvException& error) {
      ADD_FAILURE() << error.message();
    }
  }
  // Makes an empty or misplaced examples directory fail instead of passing with nothing read.
  EXPECT_GT(count, 0);
}

// Reads one named sample with no try block and no parse check, so a reader exception fails the
// test through gtest's own handling of uncaught exceptions.
TEST(ExamplesTest, JobShopIsThreeMachinesOfThreeOperations) {
  std::ifstream file(std::string(CORVALA_EXAMPLES_DIR) + "/jobshop_3x3.json");
  std::stringstream text;
  text << file.rdbuf();
  rapidjson::Document document;
  document.Parse(text.str().c_str());
  Model model;
  Parameters parameters;
  VariableIds ids;
  readModel(document, model, parameters, ids);
  EXPECT_EQ(model.intervalVarCount(), 9u);
  EXPECT_EQ(model.kindCount(AstKind::Precedence), 6u);
  EXPECT_EQ(model.kindCount(AstKind::NoOverlap), 3u);
  EXPECT_EQ(model.kindCount(AstKind::SequenceVar), 3u);
  EXPECT_EQ(model.objectiveSense(), 0) << "the makespan is minimised";
  // The time limit comes from the document itself, which shows that readModel fills the parameters
  // as well as the model.
  EXPECT_EQ(parameters.timeLimit, 10.0) << "the sample's own parameters are applied";
}

}  // namespace
}  // namespace morvane::model
