// The presence implication network: implications from root constraints between two presence
// tests and from alternatives and spans, the relation written into nodes over two optional
// operands, presences fixed by a literal that reaches its own negation, infeasibility, the
// warning for expressions that can never be present, and auxiliary variables kept out.
#include <gtest/gtest.h>

#include <string>

#include "model/presolve/log_net_transformer.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

const char* const kLogNetWarning =
    "The following expression is absent because the parameters cannot be both present at the "
    "same time:\n            ";

// a, b, c optional intervals (refs 0-2), d present (ref 3), e auxiliary optional (ref 4).
const std::string kLogNetRefs =
    R"({"func":"intervalVar","args":[],"name":"a","endMax":50,"status":0},)"
    R"({"func":"intervalVar","args":[],"name":"b","endMax":50,"status":0},)"
    R"({"func":"intervalVar","args":[],"name":"c","endMax":50,"status":0},)"
    R"({"func":"intervalVar","args":[],"name":"d","endMax":50},)"
    R"({"func":"_intervalVar","args":[],"endMax":50,"status":0})";

std::string presence(int r) {
  return R"({"func":"intervalPresenceOf","args":[)" + ref(r) + "]}";
}
std::string logic(const char* func, int x, int y) {
  return R"({"func":")" + std::string(func) + R"(","args":[)" + presence(x) + "," + presence(y) +
         "]}";
}
// startOf(x) + startOf(y) <= 100: the sum is an optional node over two optional operands.
std::string startSum(int x, int y) {
  return R"({"func":"intLe","args":[{"func":"intPlus","args":[{"func":"startOf","args":[)" +
         ref(x) + R"(]},{"func":"startOf","args":[)" + ref(y) + "]}]},100]}";
}

AstNode* logNetNamed(const Normalizing& n, const char* name) {
  for (AstNode* node : n.model.nodes()) {
    const std::string* text = node != nullptr ? n.model.nodeName(node) : nullptr;
    if (text != nullptr && *text == name) return node;
  }
  return nullptr;
}

AstNode* logNetSum(const Normalizing& n) {
  for (AstNode* node : n.roots(AstKind::IntLe)) return node->arg(0);
  return nullptr;
}

TEST(LogNetTransformerTest, RelationsBetweenTwoOptionalOperands) {
  struct Case {
    std::string constraints;
    uint8_t relation;
  };
  const Case cases[] = {
      {logic("boolImplies", 0, 1) + "," + logic("boolImplies", 1, 0), 3},
      {logic("boolEq", 0, 1), 3},
      {logic("boolImplies", 0, 1), 1},
      {logic("boolImplies", 1, 0), 2},
      // Through a chain: a => c => b.
      {logic("boolImplies", 0, 2) + "," + logic("boolImplies", 2, 1), 1},
      {logic("boolNand", 0, 1), 4},
      {logic("boolNe", 0, 1), 4},
      // Or says nothing of a pair of presents; an implication on another pair nothing of this one.
      {logic("boolOr", 0, 1), 0},
      {logic("boolImplies", 0, 2), 0},
          // Options imply their main interval: c is the main of a and b, and c => a, so b => a.
      {R"({"func":"alternative","args":[)" + ref(2) + ",[" + ref(0) + "," + ref(1) + "]]}," +
           logic("boolImplies", 2, 0),
       2},
  };
  for (const Case& c : cases) {
    Normalizing n(c.constraints + "," + startSum(0, 1), kLogNetRefs);
    n.parameters.warningLevel = 0;
    ASSERT_EQ(n.run<LogNetTransformer>(), PresolveStatus::Ok) << c.constraints;
    AstNode* sum = logNetSum(n);
    ASSERT_NE(sum, nullptr) << c.constraints << "\n" << n.text();
    EXPECT_EQ(sum->presenceRelation(), c.relation) << c.constraints;
    EXPECT_TRUE(n.reporter.warnings.empty());
    // No presence is decided in these networks.
    for (AstNode* node : n.model.nodes()) {
      if (node != nullptr && node->kind == AstKind::IntervalVar && node->as<AstIntervalVar>()->varIndex != 3) {
        EXPECT_EQ(node->presenceStatus(), Optional) << c.constraints;
      }
    }
  }
}

TEST(LogNetTransformerTest, ExclusiveOperandsWarnAndKeepANonRootExpression) {
  for (uint32_t level : {2u, 0u}) {
    Normalizing n(logic("boolNand", 0, 1) + "," + startSum(0, 1), kLogNetRefs);
    n.parameters.warningLevel = level;
    AstNode* sum = logNetSum(n);
    std::ostringstream printed;
    printExpression(printed, sum);
    ASSERT_EQ(n.run<LogNetTransformer>(), PresolveStatus::Ok);
    EXPECT_EQ(logNetSum(n), sum);
    EXPECT_EQ(sum->presenceRelation(), 4);
    if (level == 0) {
      EXPECT_TRUE(n.reporter.warnings.empty());
    } else {
      ASSERT_EQ(n.reporter.warnings.size(), 1u);
      EXPECT_EQ(n.reporter.warnings[0], kLogNetWarning + printed.str());
    }
  }
}

TEST(LogNetTransformerTest, ExclusiveRootConstraintIsDropped) {
  // A precedence between two intervals that are never both present holds whatever they are.
  const std::string precedence =
      R"({"func":"endBeforeStart","args":[)" + ref(0) + "," + ref(1) + "]}";
  Normalizing n(logic("boolNand", 0, 1) + "," + precedence, kLogNetRefs);
  n.parameters.warningLevel = 0;
  ASSERT_EQ(n.count(AstKind::Precedence), 1u);
  ASSERT_EQ(n.run<LogNetTransformer>(), PresolveStatus::Ok);
  EXPECT_EQ(n.count(AstKind::Precedence), 0u) << n.text();
  EXPECT_EQ(n.roots().size(), 1u);
}

TEST(LogNetTransformerTest, PresencesFixedAndInfeasibility) {
  struct Case {
    std::string constraints;
    PresolveStatus status;
    PresenceStatus a;
    PresenceStatus b;
  };
  const Case cases[] = {
      // a present would need b both present and absent.
      {logic("boolImplies", 0, 1) + "," + logic("boolNand", 0, 1), PresolveStatus::Ok, Absent,
       Optional},
      // a absent would need b both present and absent.
      {logic("boolOr", 0, 1) + "," + logic("boolOr", 0, 2) + "," + logic("boolNand", 1, 2),
       PresolveStatus::Ok, Present, Optional},
      {logic("boolEq", 0, 1) + "," + logic("boolNe", 0, 1), PresolveStatus::Infeasible, Optional,
       Optional},
      // d is present: the implications that name it are dropped and nothing is decided.
      {logic("boolOr", 3, 0) + "," + logic("boolNand", 3, 0), PresolveStatus::Ok, Optional,
       Optional},
  };
  for (const Case& c : cases) {
    Normalizing n(c.constraints, kLogNetRefs);
    n.parameters.warningLevel = 0;
    AstNode* a = logNetNamed(n, "a");
    AstNode* b = logNetNamed(n, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(n.run<LogNetTransformer>(), c.status) << c.constraints;
    if (c.status != PresolveStatus::Ok) continue;
    EXPECT_EQ(a->presenceStatus(), c.a) << c.constraints;
    // Intervals no constraint names are not in the model.
    if (b != nullptr) {
      EXPECT_EQ(b->presenceStatus(), c.b) << c.constraints;
    }
  }
}

TEST(LogNetTransformerTest, AuxiliaryIntervalsHaveNoLiteral) {
  // e is auxiliary: as an option, in presence tests and in a sum it adds nothing and reads no
  // table with its missing number.
  const std::string constraints =
      R"({"func":"alternative","args":[)" + ref(0) + ",[" + ref(4) + "," + ref(1) + "]]}," +
      R"({"func":"span","args":[)" + ref(4) + ",[" + ref(2) + "]]}," + logic("boolNand", 4, 0) +
      "," + logic("boolImplies", 1, 4) + "," + startSum(4, 1) + "," + startSum(1, 0);
  Normalizing n(constraints, kLogNetRefs);
  n.parameters.warningLevel = 0;
  ASSERT_EQ(n.run<LogNetTransformer>(), PresolveStatus::Ok);
  std::vector<AstNode*> sums;
  for (AstNode* root : n.roots(AstKind::IntLe)) sums.push_back(root->arg(0));
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[0]->presenceRelation(), 0);
  // b is an option of a: b => a.
  EXPECT_EQ(sums[1]->presenceRelation(), 1);
  for (AstNode* node : n.model.nodes()) {
    if (node != nullptr && node->kind == AstKind::IntervalVar) {
      EXPECT_EQ(node->presenceStatus(), Optional);
    }
  }
  EXPECT_TRUE(n.reporter.warnings.empty());
}

TEST(LogNetTransformerTest, ModelWithoutPresenceReasoningIsUntouched) {
  Normalizing n(startSum(0, 1), kLogNetRefs);
  const std::string before = n.text();
  ASSERT_EQ(n.run<LogNetTransformer>(), PresolveStatus::Ok);
  EXPECT_EQ(n.text(), before);
  EXPECT_EQ(logNetSum(n)->presenceRelation(), 0);
}

}  // namespace
}  // namespace morvane::model
