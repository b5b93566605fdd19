/*
 * Tests the parent links that let replaceNode redirect every user of a node at once. After
 * initializeParentLinks, a node with a single user keeps NoSharedSlotFlag, and its parentLink is
 * that user's argument slot, its home cell. A node with several users instead gets a cell from the
 * model's link slot chunks, and each user's slot holds a tagged link word whose low two bits are
 * masked off to reach that cell. replaceNode writes the new node into the old home cell so users
 * follow it, and chains of links are shortened when resolved or by shortenLinkChains. Nodes added
 * after linking are linked with linkSubtree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// neg's only user is the constraint at id 2, so neg's home cell is that constraint's first slot. x
// is used by both neg and the constraint, so neg's slot holds a link to x's shared cell.
TEST(NodeLinksTest, SingleUserSlotIsTheHomeCell) {
  Model model;
  AstNode* x = intVar(model);
  AstNode* neg = intNeg(model, x);
  intLe(model, neg, x);
  model.initializeParentLinks();
  EXPECT_TRUE(neg->hasFlag(AstNode::NoSharedSlotFlag));
  EXPECT_EQ(neg->parentLink, model.node(2)->argSlot(0));
  EXPECT_FALSE(x->hasFlag(AstNode::NoSharedSlotFlag));
  EXPECT_TRUE(isLink(*neg->argSlot(0)));
  EXPECT_EQ(neg->arg(0), x);
  for (AstNode* n : model.nodes()) EXPECT_FALSE(n->hasFlag(AstNode::UnlinkedArgsFlag));
}

// Each of the 1001 variables fills both slots of its sum, so all of them need shared cells, and
// 1001 of these take two chunks.
TEST(NodeLinksTest, The1001stSharedNodeOpensASecondChunk) {
  Model model;
  std::vector<AstNode*> shared;
  for (int i = 0; i < 1001; ++i) {
    AstNode* x = intVar(model);
    intPlus(model, x, x);
    shared.push_back(x);
  }
  model.initializeParentLinks();
  EXPECT_EQ(model.linkSlotChunkCount(), 2u);
  for (AstNode* x : shared) {
    EXPECT_FALSE(x->hasFlag(AstNode::NoSharedSlotFlag));
    // Each sum is created right after its variable, so it sits at the next id.
    AstNode* user = model.node(x->id + 1);
    EXPECT_EQ(user->arg(0), x);
    EXPECT_EQ(user->arg(1), x);
  }
}

// Holds a model together with the nodes of the graph built below, for tests that replace x.
struct TwoUsers {
  Model model;
  AstNode* v;
  AstNode* x;
  AstNode* a;
  AstNode* b;
};

// x = -v used by a and b, both root constraints.
void buildTwoUsers(TwoUsers& m, bool xNumbered) {
  // Ids: v 0, x 1, constant 2, a 3, constant 4, b 5; a uses x as its first argument and b as its
  // second.
  m.v = intVar(m.model);
  m.x = xNumbered ? intVar(m.model) : intNeg(m.model, m.v);
  m.a = intLe(m.model, m.x, intConst(m.model, 1));
  m.b = intLe(m.model, intConst(m.model, 2), m.x);
  m.model.initializeParentLinks();
}

TEST(NodeLinksTest, ReplacingANodeRedirectsAllItsUsers) {
  TwoUsers m;
  buildTwoUsers(m, false);
  const uint32_t xId = m.x->id;
  AstNode* y = intConst(m.model, 7);
  // x is not numbered, so it is freed once both users move to y, and v loses its only user.
  m.model.replaceNode(m.x, y);
  EXPECT_EQ(m.a->arg(0), y);
  EXPECT_EQ(m.b->arg(1), y);
  EXPECT_EQ(y->useCount, 2u);
  EXPECT_EQ(m.model.node(xId), nullptr);
  EXPECT_EQ(m.model.kindCount(AstKind::IntNeg), 0u);
  EXPECT_EQ(m.v->useCount, 0u);  // numbered: kept without users
  EXPECT_NE(m.model.node(m.v->id), nullptr);
}

TEST(NodeLinksTest, ReplacedNumberedVariableStaysWithoutUsers) {
  TwoUsers m;
  buildTwoUsers(m, true);
  AstNode* y = intConst(m.model, 7);
  m.model.replaceNode(m.x, y);
  // A numbered variable survives replacement with no users.
  EXPECT_EQ(m.model.node(m.x->id), m.x);
  EXPECT_EQ(m.x->useCount, 0u);
  EXPECT_EQ(m.a->arg(0), y);
  // Was writing the new users' links into the old home cell, sending a and b back to x.
  AstNode* again = intPlus(m.model, m.x, m.x);
  // linkSubtree links a node created after initializeParentLinks; giving x two new users must
  // leave a and b resolving to y.
  m.model.linkSubtree(again, nullptr);
  EXPECT_EQ(m.a->arg(0), y);
  EXPECT_EQ(m.b->arg(1), y);
  EXPECT_EQ(again->arg(0), m.x);
  EXPECT_EQ(again->arg(1), m.x);
}

// f uses x itself, so the replacement must move only a and b: x keeps one use, from f, and stays
// in the table.
TEST(NodeLinksTest, ReplacingByANodeThatUsesTheOldOne) {
  TwoUsers m;
  buildTwoUsers(m, false);
  AstNode* f = intPlus(m.model, m.x, intConst(m.model, 1));
  m.model.replaceNode(m.x, f);
  EXPECT_EQ(m.a->arg(0), f);
  EXPECT_EQ(m.b->arg(1), f);
  EXPECT_EQ(f->arg(0), m.x);
  EXPECT_EQ(m.x->useCount, 1u);
  EXPECT_EQ(f->useCount, 2u);
  EXPECT_EQ(m.model.node(m.x->id), m.x);
}

TEST(NodeLinksTest, EveryCaseOfReplacementKeepsUsersAndCounts) {
  // old with one user or two (shared slot), new with no, one or two earlier users.
  for (int oldUsers : {1, 2}) {
    for (int newUsers : {0, 1, 2}) {
      Model model;
      AstNode* v = intVar(model);
      AstNode* old = intNeg(model, v);
      AstNode* w = intVar(model);
      AstNode* fresh = intNeg(model, w);
      std::vector<AstNode*> oldUsersList;
      std::vector<AstNode*> newUsersList;
      for (int i = 0; i < oldUsers; ++i) oldUsersList.push_back(intLe(model, old, v));
      for (int i = 0; i < newUsers; ++i) newUsersList.push_back(intLe(model, w, fresh));
      model.initializeParentLinks();
      model.replaceNode(old, fresh);
      const std::string where =
          "old users " + std::to_string(oldUsers) + ", new users " + std::to_string(newUsers);
      for (AstNode* u : oldUsersList) EXPECT_EQ(u->arg(0), fresh) << where;
      for (AstNode* u : newUsersList) EXPECT_EQ(u->arg(1), fresh) << where;
      // fresh ends with every user of either group, for example 2 + 2 = 4.
      EXPECT_EQ(fresh->useCount, uint32_t(oldUsers + newUsers)) << where;
      // Only fresh's negation is left after the first replacement; after the second, none is left.
      EXPECT_EQ(model.kindCount(AstKind::IntNeg), 1u) << where;
      // And once more: the replacement replaced in turn.
      AstNode* third = intConst(model, 5);
      model.replaceNode(fresh, third);
      for (AstNode* u : oldUsersList) EXPECT_EQ(u->arg(0), third) << where;
      for (AstNode* u : newUsersList) EXPECT_EQ(u->arg(1), third) << where;
      EXPECT_EQ(third->useCount, uint32_t(oldUsers + newUsers)) << where;
      EXPECT_EQ(model.kindCount(AstKind::IntNeg), 0u) << where;
    }
  }
}

TEST(NodeLinksTest, ChainOfTwoLinksIsShortenedOnFirstResolution) {
  TwoUsers m;
  buildTwoUsers(m, false);
  AstNode* y = intNeg(m.model, m.v);
  AstNode* z = intNeg(m.model, m.v);
  // y and z get two users of their own, hence shared slots, so that replacements forward.
  m.model.linkSubtree(intLe(m.model, y, z), nullptr);
  m.model.linkSubtree(intLe(m.model, y, z), nullptr);
  m.model.replaceNode(m.x, y);
  m.model.replaceNode(y, z);
  uint64_t* slot = m.a->argSlot(0);
  // Masking the two tag bits turns the link word into the address of the cell it points to.
  uint64_t* first = reinterpret_cast<uint64_t*>(*slot & ~uint64_t{3});
  // a's slot leads through x's home and y's home before it reaches z.
  ASSERT_TRUE(isLink(*first));  // slot -> x's home -> y's home -> z's home
  // resolveArgReadOnly follows the whole chain without writing anything, so the slot still points
  // at the first cell.
  EXPECT_EQ(resolveArgReadOnly(slot), z);
  EXPECT_EQ(*slot & ~uint64_t{3}, reinterpret_cast<uintptr_t>(first));  // read-only wrote nothing
  // arg() resolves and also shortens the chain: afterwards a's slot points straight at a cell
  // holding z.
  EXPECT_EQ(m.a->arg(0), z);
  uint64_t* cell = reinterpret_cast<uint64_t*>(*slot & ~uint64_t{3});
  EXPECT_FALSE(isLink(*cell));
  EXPECT_EQ(*cell, reinterpret_cast<uintptr_t>(z));
}

TEST(NodeLinksTest, ShortenLinkChainsLeavesNothingToWrite) {
  TwoUsers m;
  buildTwoUsers(m, false);
  AstNode* y = intNeg(m.model, m.v);
  AstNode* z = intNeg(m.model, m.v);
  // y and z get two users of their own, hence shared slots, so that replacements forward.
  m.model.linkSubtree(intLe(m.model, y, z), nullptr);
  m.model.linkSubtree(intLe(m.model, y, z), nullptr);
  m.model.replaceNode(m.x, y);
  m.model.replaceNode(y, z);
  const uint64_t* first = reinterpret_cast<uint64_t*>(*m.a->argSlot(0) & ~uint64_t{3});
  ASSERT_TRUE(isLink(*first));
  // After shortenLinkChains, no link word points at another link.
  m.model.shortenLinkChains();
  std::vector<uint64_t> before;
  for (AstNode* n : m.model.nodes()) {
    if (n == nullptr) continue;
    for (uint32_t i = 0; i < n->argCount; ++i) {
      uint64_t word = *n->argSlot(i);
      if (isLink(word)) {
        EXPECT_FALSE(isLink(*reinterpret_cast<uint64_t*>(word & ~uint64_t{3})));
      }
      before.push_back(word);
    }
  }
  m.model.topologicalOrder();  // resolves every slot
  size_t k = 0;
  for (AstNode* n : m.model.nodes()) {
    if (n == nullptr) continue;
    // A full walk resolves every slot, yet no word changes, since shortening left nothing to
    // rewrite.
    for (uint32_t i = 0; i < n->argCount; ++i) EXPECT_EQ(*n->argSlot(i), before[k++]);
  }
  EXPECT_EQ(m.a->arg(0), z);
}

TEST(NodeLinksTest, ReplacingARootWithoutUsersMovesTheRootFlag) {
  Model model;
  AstNode* x = intVar(model);
  AstNode* c = intLe(model, intNeg(model, x), x);
  model.initializeParentLinks();
  // Built without the root flag and linked on its own, so it has no users when it takes c's place.
  AstNode* replacement = intLe(model, x, intConst(model, 0), false);
  model.linkSubtree(replacement, nullptr);
  const uint32_t cId = c->id;
  model.replaceNode(c, replacement);
  // c had no users to redirect; the replacement takes over its root flag, and c is freed along
  // with its negation.
  EXPECT_TRUE(replacement->hasFlag(AstNode::RootFlag));
  EXPECT_EQ(model.node(cId), nullptr);
  EXPECT_EQ(model.kindCount(AstKind::IntNeg), 0u);
  EXPECT_EQ(x->useCount, 1u);
}

TEST(NodeLinksTest, ReleaseKeepsRootsAndNumberedVariables) {
  Model model;
  AstNode* x = intVar(model);
  AstNode* neg = intNeg(model, x);
  AstNode* c = intLe(model, neg, intConst(model, 3));
  model.initializeParentLinks();
  // A root is kept: nothing is freed and neg keeps its use.
  model.releaseNode(c);
  EXPECT_EQ(model.node(c->id), c);
  EXPECT_EQ(neg->useCount, 1u);
  c->clearFlag(AstNode::RootFlag);
  model.releaseNode(c);
  // With the flag cleared, c and then its negation and constant are freed in turn; x is numbered
  // and stays, with no uses left.
  EXPECT_EQ(model.node(2), nullptr);
  EXPECT_EQ(model.node(1), nullptr);
  EXPECT_EQ(model.node(3), nullptr);
  EXPECT_EQ(model.node(0), x);
  EXPECT_EQ(x->useCount, 0u);
  EXPECT_EQ(model.kindCount(AstKind::IntLe), 0u);
}

// Was writing into the freed slot of a released user when the variable was shared again.
TEST(NodeLinksTest, VariableReusedAfterItsOnlyUserWasReleased) {
  Model model;
  AstNode* x = intVar(model);
  AstNode* c = intLe(model, x, intConst(model, 3));
  model.initializeParentLinks();
  // x's only user was c, so x's home cell is c's first slot.
  EXPECT_EQ(x->parentLink, c->argSlot(0));
  c->clearFlag(AstNode::RootFlag);
  model.releaseNode(c);
  AstNode* again = intPlus(model, x, x);
  // Linking after the release gives x two users in again and must not touch c's freed slot.
  model.linkSubtree(again, nullptr);
  EXPECT_EQ(again->arg(0), x);
  EXPECT_EQ(again->arg(1), x);
  EXPECT_EQ(x->useCount, 2u);
}

}  // namespace
}  // namespace morvane::model
