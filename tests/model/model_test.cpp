/*
 * Unit tests for Model's basic bookkeeping: node creation and where argument slots sit in memory,
 * use counts, per-kind counters, memory accounting, literal nodes with inline payloads,
 * topological order, makeReusable wrapping, model and node names, objective sense, warm start
 * ownership and node deletion. Each test builds a fresh Model through the shared helpers, and its
 * ids follow creation order. The checks on enum numbers and memory totals pin the layout that
 * other code depends on.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <string_view>

#include "model/solution.h"
#include "model_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

TEST(ModelTest, EmptyModel) {
  Model model;
  EXPECT_TRUE(model.nodes().empty());
  // Even an empty model already has one chunk of cells for shared nodes.
  EXPECT_EQ(model.linkSlotChunkCount(), 1u);
  EXPECT_EQ(model.nodeMemory(), 0u);
  EXPECT_EQ(model.nameMemory(), 0u);
  EXPECT_EQ(model.name(), nullptr);
  EXPECT_EQ(model.warmStart(), nullptr);
  EXPECT_FALSE(model.objectiveSense().has_value());
  EXPECT_EQ(model.topologicalOrder().size(), 0u);
  for (uint32_t k = 0; k < AstKindCount; ++k) EXPECT_EQ(model.kindCount(AstKind(k)), 0u);
}

TEST(ModelTest, KindsAndTypesKeepTheirNumbers) {
  // Pins a few enum values and printed names, so reordering or renaming AstKind or AstType fails
  // here.
  EXPECT_EQ(static_cast<int>(AstKind::SearchDecisionArray), 12);
  EXPECT_EQ(static_cast<int>(AstKind::Precedence), 84);
  EXPECT_EQ(static_cast<int>(AstKind::CumulSum), 95);
  EXPECT_EQ(static_cast<int>(AstKind::NoGood), 111);
  EXPECT_EQ(astKindName(AstKind::CumulPlus), "CumulPlus");
  EXPECT_EQ(astTypeName(AstType::IntStepFunction), "IntStepFunction");
  EXPECT_EQ(static_cast<int>(AstType::IntStepFunction), 20);
}

TEST(ModelTest, NodeCreationCountsArgumentsKindsAndMemory) {
  Model model;
  AstNode* x = intVar(model);
  AstNode* y = intVar(model);
  AstNode* sum = intPlus(model, x, y);
  EXPECT_EQ(sum->id, 2u);
  EXPECT_EQ(sum->argCount, 2u);
  EXPECT_EQ(sum->arg(0), x);
  EXPECT_EQ(sum->arg(1), y);
  // Argument 0 lies right in front of the fields, argument 1 in front of it.
  EXPECT_EQ(*(reinterpret_cast<uint64_t*>(sum) - 1), reinterpret_cast<uintptr_t>(x));
  EXPECT_EQ(*(reinterpret_cast<uint64_t*>(sum) - 2), reinterpret_cast<uintptr_t>(y));
  // x is used once by the sum, while the sum itself has no user yet.
  EXPECT_EQ(x->useCount, 1u);
  EXPECT_EQ(sum->useCount, 0u);
  // Until initializeParentLinks runs, a new node counts as having no shared slot and unlinked
  // arguments.
  EXPECT_TRUE(sum->hasFlag(AstNode::NoSharedSlotFlag));
  EXPECT_TRUE(sum->hasFlag(AstNode::UnlinkedArgsFlag));
  EXPECT_EQ(sum->parentLink, nullptr);
  EXPECT_EQ(model.kindCount(AstKind::IntVar), 2u);
  EXPECT_EQ(model.kindCount(AstKind::IntPlus), 1u);
  EXPECT_EQ(model.intVarCount(), 2u);
  // The extra 16 bytes are the two 8-byte argument slots stored in front of the sum; the two
  // variables have no arguments and add nothing beyond their own size.
  EXPECT_EQ(model.nodeMemory(), 2 * sizeof(AstIntVar) + sizeof(AstIntPlus) + 16);

  // An absent optional argument keeps its slot.
  AstNode* interval = model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  // A null argument keeps its place, so argCount is 3; interval fills two slots and so is counted
  // twice.
  AstNode* const precArgs[] = {interval, interval, nullptr};
  AstNode* prec = model.createNode<AstPrecedence>(AstKind::Precedence, AstType::Constraint, precArgs);
  EXPECT_EQ(prec->argCount, 3u);
  EXPECT_EQ(prec->arg(2), nullptr);
  EXPECT_EQ(interval->useCount, 2u);
}

TEST(ModelTest, LiteralNodesKeepTheirValuesInline) {
  Model model;
  const int32_t ints[] = {3, -1, 7};
  AstIntArray* a = model.createIntArray(ints);
  ASSERT_EQ(a->count, 3u);
  EXPECT_EQ(a->values()[2], 7);
  const StepPoint steps[] = {{0, 0}, {10, 5}};
  AstStepFunction* f = model.createStepFunction(steps);
  EXPECT_EQ(f->points()[1].x, 10);
  EXPECT_EQ(f->points()[1].y, 5);
  // 12 bytes are the three 4-byte integers; 16 bytes are the two step points at 8 bytes each.
  EXPECT_EQ(model.nodeMemory(), sizeof(AstIntArray) + 12 + sizeof(AstStepFunction) + 16);
}

// Each node comes after all its arguments, and the last argument's subtree is walked first: b0, b,
// then a0, a, and finally f.
TEST(ModelTest, TopologicalOrderListsTheLastArgumentFirst) {
  Model model;
  AstNode* a0 = intVar(model);
  AstNode* a = intNeg(model, a0);
  AstNode* b0 = intVar(model);
  AstNode* b = intNeg(model, b0);
  AstNode* f = intLe(model, a, b);
  const std::vector<uint32_t> expected = {b0->id, b->id, a0->id, a->id, f->id};
  EXPECT_EQ(ids(model.topologicalOrder()), expected);
  // The walk clears its visit marks, so a later walk starts clean.
  for (AstNode* n : model.nodes()) EXPECT_FALSE(n->hasFlag(AstNode::VisitMark));
}

// a is reached twice through f but listed once.
TEST(ModelTest, TopologicalOrderListsASharedNodeOnce) {
  Model model;
  AstNode* a = intVar(model);
  AstNode* f = intPlus(model, a, a);
  EXPECT_EQ(a->useCount, 2u);
  const std::vector<uint32_t> expected = {a->id, f->id};
  EXPECT_EQ(ids(model.topologicalOrder()), expected);
  model.initializeParentLinks();
  // With two users, a leaves the single-user state once linked, yet both of f's slots still
  // resolve to it.
  EXPECT_FALSE(a->hasFlag(AstNode::NoSharedSlotFlag));
  EXPECT_EQ(f->arg(0), a);
  EXPECT_EQ(f->arg(1), a);
}

TEST(ModelTest, TopologicalOrderStartsAtEveryNodeWithoutUsers) {
  Model model;
  AstNode* x = intVar(model);      // 0: used
  AstNode* unused = intVar(model); // 1: declaration nothing refers to
  AstNode* c = intLe(model, x, intConst(model, 3));  // 2: const, 3: c
  // Start points are the nodes without users, unused (1) and c (3). c's subtree is walked from its
  // last argument, so the constant at id 2 comes before x at id 0.
  const std::vector<uint32_t> expected = {unused->id, 2, x->id, c->id};
  EXPECT_EQ(ids(model.topologicalOrder()), expected);
}

// Constants and interval variables come back as they are. A boolean expression gets a
// ReusableBoolExpr wrapper that holds it as its only use.
TEST(ModelTest, MakeReusableWrapsOnlyWhatNeedsIt) {
  Model model;
  AstNode* c = intConst(model, 4);
  EXPECT_EQ(model.makeReusable(c), c);
  AstNode* interval = model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  EXPECT_EQ(model.makeReusable(interval), interval);
  AstNode* t = model.createNode<AstBoolConst>(AstKind::BoolConst, AstType::BoolExpr);
  AstNode* wrapper = model.makeReusable(t);
  ASSERT_NE(wrapper, t);
  EXPECT_EQ(wrapper->kind, AstKind::ReusableBoolExpr);
  EXPECT_EQ(wrapper->type, AstType::BoolExpr);
  EXPECT_EQ(wrapper->arg(0), t);
  EXPECT_EQ(t->useCount, 1u);
  // The wrapper starts optional, with no float range and the integer maximum shown.
  EXPECT_EQ(wrapper->presenceStatus(), PresenceStatus::Optional);
  EXPECT_FALSE(wrapper->hasFloatRange());
  EXPECT_EQ(wrapper->as<AstExprNode>()->intMax(), 1073741823);

  AstNode* const args[] = {c};
  AstNode* fneg = model.createNode<AstFloatNeg>(AstKind::FloatNeg, AstType::FloatExpr, args);
  // A float expression gets a ReusableFloatExpr wrapper whose float range starts unbounded below.
  AstNode* fwrap = model.makeReusable(fneg);
  EXPECT_EQ(fwrap->kind, AstKind::ReusableFloatExpr);
  EXPECT_TRUE(fwrap->hasFloatRange());
  EXPECT_EQ(fwrap->as<AstExprNode>()->floatMin(), -std::numeric_limits<double>::infinity());
}

TEST(ModelTest, NamesAndTheirMemory) {
  Model model;
  AstNode* x = intVar(model);
  model.setName("jobshop");
  ASSERT_NE(model.name(), nullptr);
  EXPECT_EQ(*model.name(), "jobshop");
  // Each name costs its length plus one: "jobshop" is 7 + 1 = 8.
  EXPECT_EQ(model.nameMemory(), 8u);
  model.setNodeName(x, "x");
  model.setNodeName(x, "start");
  ASSERT_NE(model.nodeName(x), nullptr);
  EXPECT_EQ(*model.nodeName(x), "start");
  // Renaming replaces the old name entirely: 8 for the model plus 6 for "start" makes 14, and
  // nothing stays counted for "x".
  EXPECT_EQ(model.nameMemory(), 14u);
  model.setNodeName(x, nullptr);
  EXPECT_EQ(model.nodeName(x), nullptr);
  EXPECT_EQ(model.nameMemory(), 8u);
  model.setName(nullptr);
  EXPECT_EQ(model.name(), nullptr);
  EXPECT_EQ(model.nameMemory(), 0u);
  // A NUL is part of a name: kept and counted whole.
  const std::string_view withNul("my\0model", 8);
  model.setName(withNul);
  ASSERT_NE(model.name(), nullptr);
  EXPECT_EQ(*model.name(), withNul);
  // Eight bytes including the NUL, plus one, gives 9.
  EXPECT_EQ(model.nameMemory(), 9u);
}

// Two objectives with different senses: the one with the lower id, sense 1, is reported, not the
// later 0.
TEST(ModelTest, ObjectiveSenseOfTheLowestId) {
  Model model;
  AstNode* x = intVar(model);
  optimize(model, x, 1);
  optimize(model, x, 0);
  ASSERT_TRUE(model.objectiveSense().has_value());
  EXPECT_EQ(*model.objectiveSense(), 1);
}

TEST(ModelTest, MemoryUsageCountsNodesNamesAndTables) {
  Model model;
  const uint64_t empty = model.memoryUsage();
  // An empty model already counts its fixed tables, so the total lies well above sizeof(Model).
  EXPECT_GE(empty, sizeof(Model) + 8000);
  AstNode* x = intVar(model);
  model.setNodeName(x, "x");
  // At least the node, 2 bytes for "x" and 8 bytes more.
  EXPECT_GE(model.memoryUsage(), empty + sizeof(AstIntVar) + 2 + 8);
}

TEST(ModelTest, WarmStartIsOwned) {
  Model model;
  // Setting a second warm start replaces the first, and the model frees the one it replaces.
  model.setWarmStart(Solution::create(1, 0, ObjectiveValue::none()));
  model.setWarmStart(Solution::create(2, 0, ObjectiveValue::single(1, true)));
  EXPECT_EQ(model.warmStart()->nbIntVars(), 2u);  // the first one is freed (checked by ASan)
}

// deleteNode clears the table entry, lowers the kind count, drops the node's name from the name
// memory and frees the pulse's evaluation record.
TEST(ModelTest, DeleteNodeFreesTheEvaluationRecord) {
  Model model;
  AstNode* interval = model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  AstNode* const args[] = {interval, intConst(model, 2)};
  AstPulse* pulse = model.createNode<AstPulse>(AstKind::Pulse, AstType::CumulExpr, args);
  pulse->cumulEvaluation = CumulEvaluation::create(3, 4);
  model.setNodeName(pulse, "p");
  const uint32_t id = pulse->id;
  model.deleteNode(pulse);
  EXPECT_EQ(model.node(id), nullptr);
  EXPECT_EQ(model.kindCount(AstKind::Pulse), 0u);
  EXPECT_EQ(model.nameMemory(), 0u);
}

}  // namespace
}  // namespace morvane::model
