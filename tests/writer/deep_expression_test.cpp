#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <sstream>

#include "writer_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

constexpr uint32_t ChainLength = 500000;
constexpr size_t SmallStack = 256 * 1024;

// Runs `work` on a thread whose whole stack is 256 KiB: a printer that recursed once per level
// would overflow it long before the end of the chain.
void runOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, SmallStack), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// x + x + ... nested to the left (leftNested) or x + (x + (...)) nested to the right.
AstNode* buildChain(Model& model, AstNode* x, bool leftNested) {
  AstNode* chain = x;
  for (uint32_t i = 0; i < ChainLength; ++i) {
    chain = leftNested ? expr(model, AstKind::IntPlus, {chain, x})
                       : expr(model, AstKind::IntPlus, {x, chain});
  }
  return chain;
}

TEST(DeepExpressionTest, LeftNestedChainPrintsInBothFormsOnASmallStack) {
  Model model;
  AstNode* x = intVar(model, 0, 1, "x");
  AstNode* chain = buildChain(model, x, true);
  std::string text;
  std::string script;
  runOnSmallStack([&] {
    text = printText(chain);
    script = printScript(chain);
  });
  // ChainLength + 1 operands joined by " + ", no parentheses.
  const std::string term = "x_0";
  EXPECT_EQ(text.size(), (ChainLength + 1) * term.size() + ChainLength * 3);
  EXPECT_EQ(text.substr(0, 15), "x_0 + x_0 + x_0");
  EXPECT_EQ(text.find('('), std::string::npos);
  // m.plus( ... nested ChainLength times, then x$0 and ", x$0)" per level.
  EXPECT_EQ(script.size(), ChainLength * std::string("m.plus(").size() + 3 +
                               ChainLength * std::string(", x$0)").size());
  EXPECT_EQ(script.substr(script.size() - 12), ", x$0), x$0)");
}

TEST(DeepExpressionTest, RightNestedChainParenthesisesEveryLevelOnASmallStack) {
  Model model;
  AstNode* x = intVar(model, 0, 1, "x");
  AstNode* chain = buildChain(model, x, false);
  AstNode* root = boolExpr(model, AstKind::IntLe, {chain, x});
  root->setFlag(AstNode::RootFlag);
  std::string text;
  std::string dump;
  runOnSmallStack([&] {
    text = printText(chain);
    std::ostringstream out;
    writeTextModel(out, model);
    dump = out.str();
  });
  EXPECT_EQ(text.size(), (ChainLength + 1) * 3 + ChainLength * 3 + (ChainLength - 1) * 2);
  EXPECT_EQ(text.substr(0, 16), "x_0 + (x_0 + (x_");
  const std::string innermost = "x_0 + x_0" + std::string(ChainLength - 1, ')');
  EXPECT_EQ(text.substr(text.size() - innermost.size()), innermost);
  // The whole model: the variable's declaration, then the root line holding the chain.
  EXPECT_EQ(dump, "x_0 = intVar(0..1);\n" + text + " <= x_0;\n");
}

}  // namespace
}  // namespace morvane::model
