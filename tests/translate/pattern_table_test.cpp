// The pattern table on its own: the hash, registration order, the commutative rule and lookups
// that never insert.
#include <gtest/gtest.h>

#include "translate/pattern_table.h"

namespace morvane::worker {
namespace {

// Two emitters that differ only in address, so a test can tell which one an entry kept.
ExprNode* firstEmitter(const ExprNode*, const ExprNode*, const void*, ExpressionBuilder*) {
  return nullptr;
}
ExprNode* secondEmitter(const ExprNode*, const ExprNode*, const void*, ExpressionBuilder*) {
  return nullptr;
}

constexpr uint32_t kPlusPP = uint32_t(ExprKind::Plus_PR_PR);
constexpr uint32_t kPlusPO = uint32_t(ExprKind::Plus_PR_OR);

TEST(PatternTableTest, HashIsTheSpelledPolynomial) {
  EXPECT_EQ(patternHash({kPlusPP, 1, 1}), 512245u);
  // With the right child absent, the expected value spells the hash as a constant, plus 961 times
  // the kind, plus 31 times the left child.
  EXPECT_EQ(patternHash({7, 3, kNoPattern}), 571982u + 961u * 7 + 31u * 3);
  EXPECT_EQ(patternHash({67, kNoPattern, kNoPattern}), 506447u + 961u * 67 + 32u * 65535);
}

TEST(PatternTableTest, CommutativeKindsAreThoseWithOperandsOfOneType) {
  const ExprKind expected[] = {
      ExprKind::Identity_OR_OR, ExprKind::Plus_PR_PR, ExprKind::Plus_OR_OR,  ExprKind::Min_PR_PR,
      ExprKind::Min_OR_OR,      ExprKind::Max_PR_PR,  ExprKind::Max_OR_OR,   ExprKind::Times_PP_PP,
      ExprKind::Times_OP_OP,    ExprKind::Times_PR_PR, ExprKind::Times_OR_OR, ExprKind::And_PB_PB,
      ExprKind::And_OB_OB,      ExprKind::Or_PB_PB,   ExprKind::Or_OB_OB,    ExprKind::Eq_PB_PB,
      ExprKind::Eq_OB_OB,       ExprKind::Ne_PB_PB,   ExprKind::Ne_OB_OB,    ExprKind::Nand_PB_PB,
      ExprKind::Nand_OB_OB};
  bool commutative[kExprKindCount] = {};
  for (ExprKind k : expected) commutative[unsigned(k)] = true;
  // Checks every kind index below kExprKindCount, so a kind added to or dropped from the
  // commutative set fails here until the list changes.
  for (unsigned k = 0; k < kExprKindCount; ++k) EXPECT_EQ(isCommutative(k), commutative[k]) << k;
  EXPECT_FALSE(isCommutative(64 + 4));
}

TEST(PatternTableTest, IdsFollowRegistrationAndReRegisteringKeepsTheFirstEntry) {
  PatternTable table;
  PatternEntry* a = table.registerPattern(kPlusPP, 1, 2, firstEmitter);
  PatternEntry* b = table.registerPattern(kPlusPO, 0, 1, firstEmitter);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, 0);
  EXPECT_EQ(b->id, 1);
  EXPECT_TRUE(a->open());
  // Clearing the flags makes the entry not open, so the later check shows re-registration returns
  // the stored entry untouched rather than resetting it.
  a->flags = 0;
  PatternEntry* again = table.registerPattern(kPlusPP, 1, 2, secondEmitter);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->id, 0);
  EXPECT_EQ(again->emitter, Emitter(firstEmitter));
  EXPECT_FALSE(again->open());
  EXPECT_EQ(table.size(), 2u);
}

TEST(PatternTableTest, CommutativeRuleRefusesTheOtherOrderOnly) {
  PatternTable table;
  ASSERT_TRUE(table.registerPattern(kPlusPP, 3, 5, firstEmitter));
  // The swapped order of an existing commutative entry returns null and adds nothing.
  EXPECT_EQ(table.registerPattern(kPlusPP, 5, 3, firstEmitter), nullptr);
  EXPECT_EQ(table.size(), 1u);
  // Lookups do not swap the children either, so (5, 3) finds nothing even though (3, 5) exists.
  EXPECT_EQ(table.find({kPlusPP, 5, 3}), nullptr);
  // Equal children are never refused; kinds of operands of two types are not commutative.
  EXPECT_NE(table.registerPattern(kPlusPP, 4, 4, firstEmitter), nullptr);
  ASSERT_TRUE(table.registerPattern(kPlusPO, 3, 5, firstEmitter));
  PatternEntry* swapped = table.registerPattern(kPlusPO, 5, 3, firstEmitter);
  ASSERT_NE(swapped, nullptr);
  // Ids so far are 0 for (3, 5), 1 for (4, 4) and 2 for the first Plus_PR_OR entry, so the swapped
  // one takes 3 as its own entry.
  EXPECT_EQ(swapped->id, 3);
  // A root (Identity_OR_OR, 1, x) refuses (Identity_OR_OR, x, 1).
  table.registerRoot(7, secondEmitter);
  // registerRoot(7) stands for (Identity_OR_OR, 1, 7), so this swapped form is refused.
  EXPECT_EQ(table.registerPattern(uint32_t(ExprKind::Identity_OR_OR), 7, 1, firstEmitter), nullptr);
}

TEST(PatternTableTest, FindNeverInserts) {
  PatternTable table;
  table.registerPattern(kPlusPP, 1, 1, firstEmitter);
  // One miss on a child and one on the kind; neither adds an entry.
  EXPECT_EQ(table.find({kPlusPP, 1, 2}), nullptr);
  EXPECT_EQ(table.find({kPlusPO, 1, 1}), nullptr);
  EXPECT_EQ(table.size(), 1u);
  // So the next registration still takes the next id.
  EXPECT_EQ(table.registerPattern(kPlusPP, 1, 2, firstEmitter)->id, 1);
  // Clearing also restarts the ids, as the next registration gets id 0 again.
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.registerPattern(kPlusPP, 1, 2, firstEmitter)->id, 0);
}

}  // namespace
}  // namespace morvane::worker
