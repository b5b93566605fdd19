// The script form is a program a user runs: node must parse it. Checked on the golden script
// files and on names that would make an identifier begin with a digit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "params/parameters.h"
#include "tests/writer/node_check.h"
#include "writer_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;
using morvane::testing::nodeAvailable;
using morvane::testing::nodeCheck;

TEST(ScriptSyntaxTest, GoldenScriptsParse) {
  ASSERT_TRUE(nodeAvailable()) << "node is needed for this test: scripts/setup.sh installs it";
  for (const char* name : {"jobshop.js", "empty_model_default_parameters.js",
                           "parameters_global.js", "parameters_workers.js"}) {
    SCOPED_TRACE(name);
    std::ifstream file(std::string(CORVALA_TEST_DATA_DIR "/writer/") + name);
    std::stringstream program;
    program << file.rdbuf();
    ASSERT_FALSE(program.str().empty());
    EXPECT_EQ(nodeCheck(program.str()), "");
  }
}

// "1abc" used to be declared as `let 1abc$0 = ...`, which made the whole program a syntax error.
TEST(ScriptSyntaxTest, IdentifiersNeverBeginWithADigit) {
  ASSERT_TRUE(nodeAvailable()) << "node is needed for this test: scripts/setup.sh installs it";
  Model model;
  model.setName("7 seas");
  AstNode* a = intervalVar(model, "1abc");
  AstNode* b = intervalVar(model, "-2 b");  // a digit once the dash and the blank are dropped
  AstNode* c = intVar(model, 0, 3, "3");
  AstNode* d = intVar(model, 0, 3, "x9");
  auto* precedence = node<AstPrecedence>(model, AstKind::Precedence, AstType::Constraint,
                                         {a, b, intConst(model, 0)});
  precedence->precedenceType = 1;
  precedence->setFlag(AstNode::RootFlag);
  AstNode* less = boolExpr(model, AstKind::IntLe, {c, d});
  less->setFlag(AstNode::RootFlag);
  std::ostringstream out;
  writeScriptModel(out, model, Parameters());
  const std::string program = out.str();
  EXPECT_EQ(nodeCheck(program), "") << program;
  for (const char* declared : {"let _1abc$0 = ", "let _2b$1 = ", "let _3$2 = ", "let x9$3 = "}) {
    EXPECT_NE(program.find(declared), std::string::npos) << declared << "\n" << program;
  }
  // Inside strings names stay as they are.
  EXPECT_NE(program.find(".setName(\"1abc\")"), std::string::npos) << program;
  EXPECT_NE(program.find("m.setName(\"7seas\")"), std::string::npos) << program;
}

}  // namespace
}  // namespace morvane::model
