/*
 * Checks that copy-constructing a Model reproduces its graph: the same table positions, with holes
 * left where nodes were freed, arguments pointing at the copy's own nodes, names duplicated rather
 * than shared, literal payloads copied with their node, and equal kind and variable counts.
 * smallModel builds the common source, and expectSameGraph compares a source with its copy slot by
 * slot. A copy keeps neither the model name, the warm start nor per-node evaluation records. Its
 * argument slots come out unlinked, so initializeParentLinks must run on it before replaceNode.
 * Either model can be destroyed first.
 */
#include <gtest/gtest.h>

#include <memory>

#include "model/solution.h"
#include "model_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// x, y numbered; c = (x + y) <= y, named; objective minimize x; an unnamed constant.
std::unique_ptr<Model> smallModel() {
  // Ids follow creation order: x 0, y 1, the sum 2, c 3, the objective 4, the constant 5. All six
  // appear in a topological order, the constant as a start point of its own because nothing uses
  // it.
  auto model = std::make_unique<Model>();
  AstNode* x = intVar(*model);
  AstNode* y = intVar(*model);
  AstNode* c = intLe(*model, intPlus(*model, x, y), y);
  model->setNodeName(x, "x");
  model->setNodeName(c, "limit");
  optimize(*model, x, 0);
  intConst(*model, 9);
  model->setName("small");
  // The solution is created for two integer variables, matching the two numbered ones, x and y.
  model->setWarmStart(Solution::create(2, 0, ObjectiveValue::single(3, true)));
  return model;
}

void expectSameGraph(Model& source, Model& copy) {
  // Asserted rather than expected, because the loop below indexes both tables with the same
  // position.
  ASSERT_EQ(source.nodes().size(), copy.nodes().size());
  EXPECT_EQ(ids(source.topologicalOrder()), ids(copy.topologicalOrder()));
  for (size_t i = 0; i < source.nodes().size(); ++i) {
    AstNode* s = source.nodes()[i];
    AstNode* c = copy.nodes()[i];
    if (s == nullptr) {
      EXPECT_EQ(c, nullptr) << i;
      continue;
    }
    ASSERT_NE(c, nullptr) << i;
    // Same id but a distinct object, so neither model's nodes can reach into the other's memory.
    EXPECT_NE(s, c);
    EXPECT_EQ(c->id, i);
    // Each copied node's owner pointer must name the copy, not the source.
    EXPECT_EQ(c->model, &copy);
    EXPECT_EQ(c->kind, s->kind);
    EXPECT_EQ(c->useCount, s->useCount);
    EXPECT_EQ(c->hasFlag(AstNode::RootFlag), s->hasFlag(AstNode::RootFlag));
    EXPECT_EQ(c->hasFlag(AstNode::NumberedVarFlag), s->hasFlag(AstNode::NumberedVarFlag));
    // Like a freshly created node, the copy has no parent link yet and must be linked before any
    // replacement.
    EXPECT_TRUE(c->hasFlag(AstNode::UnlinkedArgsFlag | AstNode::NoSharedSlotFlag));
    EXPECT_EQ(c->parentLink, nullptr);
    for (uint32_t j = 0; j < s->argCount; ++j) {
      AstNode* sa = s->arg(j);
      // Reads the raw slot word instead of calling arg(), so that a link word left in the copy
      // would be caught here rather than silently resolved.
      const uint64_t word = *c->argSlot(j);
      EXPECT_FALSE(isLink(word));
      AstNode* ca = reinterpret_cast<AstNode*>(word);
      if (sa == nullptr) {
        EXPECT_EQ(ca, nullptr);
      } else {
        // Same argument id in both models, but the pointer must point into the copy's own table.
        EXPECT_EQ(ca, copy.nodes()[sa->id]);
      }
    }
    const std::string* sn = source.nodeName(s);
    const std::string* cn = copy.nodeName(c);
    EXPECT_EQ(sn == nullptr, cn == nullptr);
    if (sn != nullptr && cn != nullptr) {
      EXPECT_EQ(*sn, *cn);
      // Equal text at different addresses, so freeing either model leaves the other's names
      // readable.
      EXPECT_NE(sn, cn);
    }
  }
  for (uint32_t k = 0; k < AstKindCount; ++k) {
    EXPECT_EQ(copy.kindCount(AstKind(k)), source.kindCount(AstKind(k)));
  }
  EXPECT_EQ(copy.intVarCount(), source.intVarCount());
}

TEST(ModelCopyTest, KeepsIdsOrderNamesButNoModelNameNorWarmStart) {
  auto source = smallModel();
  Model copy(*source);
  expectSameGraph(*source, copy);
  EXPECT_EQ(copy.name(), nullptr);
  EXPECT_EQ(copy.warmStart(), nullptr);
  EXPECT_EQ(copy.objectiveSense(), source->objectiveSense());
  EXPECT_EQ(copy.nameMemory(), source->nameMemory());  // still counts the source's name
}

TEST(ModelCopyTest, EitherModelCanBeDestroyedFirst) {
  for (bool sourceFirst : {true, false}) {
    auto source = smallModel();
    auto copy = std::make_unique<Model>(*source);
    Model* survivor = sourceFirst ? copy.get() : source.get();
    if (sourceFirst) {
      source.reset();
    } else {
      copy.reset();
    }
    // The survivor is intact: walk it, read its names and free it.
    EXPECT_EQ(survivor->topologicalOrder().size(), 6u);
    ASSERT_NE(survivor->nodeName(survivor->node(0)), nullptr);
    EXPECT_EQ(*survivor->nodeName(survivor->node(0)), "x");
  }
}

// a fills both argument slots; the copy must keep it as one node with a use count of 2, not split
// it into two.
TEST(ModelCopyTest, SharedArgumentStaysOneNode) {
  Model source;
  AstNode* a = intVar(source);
  intPlus(source, a, a);
  Model copy(source);
  AstNode* f = copy.node(1);
  EXPECT_EQ(f->arg(0), f->arg(1));
  EXPECT_EQ(copy.node(0)->useCount, 2u);
}

TEST(ModelCopyTest, LiteralValuesAreCopiedWithTheNode) {
  Model source;
  const int32_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A 3 by 3 matrix filled from the nine values, so n is 3 and values() holds 1 to 9 in order.
  source.createIntMatrix(3, values);
  const double floats[] = {0.5, 1.5};
  source.createFloatArray(floats);
  Model copy(source);
  AstIntMatrix* m = copy.node(0)->as<AstIntMatrix>();
  ASSERT_EQ(m->n, 3u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m->values()[i], i + 1);
  // Writing 50 into the copy's fifth cell leaves the source's 5: the values are stored separately.
  m->values()[4] = 50;
  EXPECT_EQ(source.node(0)->as<AstIntMatrix>()->values()[4], 5);
  EXPECT_EQ(copy.node(1)->as<AstFloatArray>()->values()[1], 1.5);
  // Equal node memory shows that the inline payload bytes are counted in the copy as in the
  // source.
  EXPECT_EQ(copy.nodeMemory(), source.nodeMemory());
}

TEST(ModelCopyTest, EvaluationRecordsStayWithTheirModel) {
  Model source;
  AstNode* interval = source.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  AstNode* const args[] = {interval, intConst(source, 1)};
  AstPulse* pulse = source.createNode<AstPulse>(AstKind::Pulse, AstType::CumulExpr, args);
  pulse->cumulEvaluation = CumulEvaluation::create(2, 2);
  {
    Model copy(source);
    AstPulse* copied = copy.node(pulse->id)->as<AstPulse>();
    // The record does not follow the node into the copy, so each model frees only what it set
    // itself.
    EXPECT_EQ(copied->cumulEvaluation, nullptr);
    copied->cumulEvaluation = CumulEvaluation::create(5, 1);
  }  // the copy frees its own record only (checked by ASan)
  EXPECT_NE(pulse->cumulEvaluation, nullptr);
  EXPECT_EQ(pulse->cumulEvaluation->firstCount, 2u);
}

// Was pairing source positions with the wrong copies once the table had holes.
TEST(ModelCopyTest, DeletedNodesKeepTheirPositions) {
  Model source;
  AstNode* x = intVar(source);
  AstNode* dropped = intLe(source, intNeg(source, x), intConst(source, 1));
  AstNode* y = intVar(source);
  AstNode* kept = intLe(source, intPlus(source, x, y), intConst(source, 2));
  source.setNodeName(kept, "kept");
  // Released here after linking, as the other release tests also do.
  source.initializeParentLinks();
  // releaseNode keeps a node that still carries RootFlag, so the flag is dropped first.
  dropped->clearFlag(AstNode::RootFlag);
  // Frees dropped together with its negation and constant, which have no other user, while x stays
  // as a numbered variable; the table is left with holes below ids still in use.
  source.releaseNode(dropped);
  ASSERT_EQ(source.node(1), nullptr);
  ASSERT_EQ(source.node(3), nullptr);
  Model copy(source);
  expectSameGraph(source, copy);
  ASSERT_NE(copy.nodeName(copy.node(kept->id)), nullptr);
  EXPECT_EQ(*copy.nodeName(copy.node(kept->id)), "kept");
  // kept's first argument is x + y, whose second argument must resolve to y at the same id in the
  // copy.
  EXPECT_EQ(copy.node(kept->id)->arg(0)->arg(1)->id, y->id);
  // The copy links and rewrites like any other.
  copy.initializeParentLinks();
  AstNode* three = intConst(copy, 3);
  copy.replaceNode(copy.node(kept->id)->arg(1), three);
  EXPECT_EQ(copy.node(kept->id)->arg(1), three);
}

}  // namespace
}  // namespace morvane::model
