// Graph walks must not recurse: a chain far deeper than a small thread stack allows is listed,
// copied, linked, rewritten and freed on a thread with a 256 KiB stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>

#include "model_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

constexpr uint32_t Depth = 100000;

struct DeepResult {
  size_t orderSize = 0;
  bool orderArgumentsFirst = false;
  size_t copyOrderSize = 0;
  bool replacedAtTheBottom = false;
  uint32_t liveAfterRelease = 0;
};

void* runDeepChain(void* out) {
  DeepResult& result = *static_cast<DeepResult*>(out);
  auto model = std::make_unique<Model>();
  AstNode* x = intVar(*model);
  AstNode* top = x;
  for (uint32_t i = 0; i < Depth; ++i) top = intNeg(*model, top);
  AstNode* root = intLe(*model, top, x);
  const uint32_t rootId = root->id;

  const std::vector<AstNode*> order = model->topologicalOrder();
  result.orderSize = order.size();
  result.orderArgumentsFirst = order.front() == x && order.back() == root;

  auto copy = std::make_unique<Model>(*model);
  result.copyOrderSize = copy->topologicalOrder().size();
  model.reset();  // frees the source while the copy lives on

  copy->initializeParentLinks();
  // Replace the negation right above x by a fresh chain of the same depth: linking walks it.
  AstNode* bottom = copy->node(1);
  AstNode* fresh = x = copy->node(0);
  for (uint32_t i = 0; i < Depth; ++i) fresh = intNeg(*copy, fresh);
  copy->replaceNode(bottom, fresh);
  result.replacedAtTheBottom = copy->node(2)->arg(0) == fresh;

  AstNode* copyRoot = copy->node(rootId);
  copyRoot->clearFlag(AstNode::RootFlag);
  copy->releaseNode(copyRoot);
  uint32_t live = 0;
  for (AstNode* n : copy->nodes()) live += n != nullptr;
  result.liveAfterRelease = live;
  copy.reset();
  return nullptr;
}

TEST(DeepGraphTest, DeepChainNeedsNoCallStack) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  DeepResult result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, runDeepChain, &result), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(result.orderSize, Depth + 2);
  EXPECT_TRUE(result.orderArgumentsFirst);
  EXPECT_EQ(result.copyOrderSize, Depth + 2);
  EXPECT_TRUE(result.replacedAtTheBottom);
  EXPECT_EQ(result.liveAfterRelease, 1u);  // only the numbered variable stays
}

}  // namespace
}  // namespace morvane::model
