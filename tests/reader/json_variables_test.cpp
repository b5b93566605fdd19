// Variable declarations: bounds and presence from members, numbering and VariableIds.
#include <gtest/gtest.h>

#include <string>

#include "model/model.h"
#include "read_helpers.h"

namespace morvane::model {
namespace {

using testing::document;
using testing::lastNode;
using testing::readText;

// Reads one declaration as the only element of "refs", declared through a top-level reference.
testing::ReadResult declare(const std::string& call) {
  // The model holds only a reference to ref 0, so the declared variable is the first node built
  // and each test finds it at node(0).
  return readText(document(R"({"ref":0})", call));
}

TEST(JsonVariablesTest, IntegerAndBooleanVariables) {
  // Each case gives a declaration and what it must read as: with no min, max or status an intVar
  // is Present with bounds 0..1073741823; status 0 reads as Optional and 2 as Absent; a min above
  // the max, as 5..2, is kept as written; a boolVar's false and true read as 0 and 1.
  struct Case {
    const char* call;
    AstKind kind;
    int32_t min, max;
    PresenceStatus presence;
  } cases[] = {
      {R"({"func":"intVar","args":[]})", AstKind::IntVar, 0, 1073741823, PresenceStatus::Present},
      {R"({"func":"intVar","args":[],"min":-5,"max":9,"status":0})", AstKind::IntVar, -5, 9,
       PresenceStatus::Optional},
      {R"({"func":"intVar","args":[],"min":5,"max":2,"status":2})", AstKind::IntVar, 5, 2,
       PresenceStatus::Absent},
      {R"({"func":"boolVar","args":[],"min":false,"max":true})", AstKind::BoolVar, 0, 1,
       PresenceStatus::Present},
      {R"({"func":"boolVar","args":[],"min":true,"max":true,"status":0})", AstKind::BoolVar, 1, 1,
       PresenceStatus::Optional},
  };
  for (const Case& c : cases) {
    auto r = declare(c.call);
    ASSERT_EQ(r.error, "") << c.call;
    auto* node = r.model->node(0)->as<AstVarNode>();
    EXPECT_EQ(node->kind, c.kind);
    // The expression type follows the kind: BoolExpr for a boolVar, IntExpr for an intVar.
    EXPECT_EQ(node->type, c.kind == AstKind::BoolVar ? AstType::BoolExpr : AstType::IntExpr);
    EXPECT_EQ(node->argCount, 0u);
    // Neither kind carries a float range, whatever its bounds.
    EXPECT_FALSE(node->hasFloatRange());
    EXPECT_EQ(node->intMin(), c.min) << c.call;
    EXPECT_EQ(node->intMax(), c.max) << c.call;
    EXPECT_EQ(node->presenceStatus(), c.presence) << c.call;
    // The single numbered variable gets index 0 and the numbered flag, ids.intVars lists its
    // reference id 0, and the model counts one integer variable.
    EXPECT_EQ(node->varIndex, 0);
    EXPECT_TRUE(node->hasFlag(AstNode::NumberedVarFlag));
    EXPECT_EQ(r.ids.intVars, (std::vector<uint32_t>{0}));
    EXPECT_EQ(r.model->intVarCount(), 1u);
  }
}

TEST(JsonVariablesTest, IntervalVariables) {
  // With no bound members an interval reads as start 0..715827882, end -715827882..715827882 and
  // length 0..1431655764, and is Present.
  auto r = declare(R"({"func":"intervalVar","args":[]})");
  ASSERT_EQ(r.error, "");
  auto* node = r.model->node(0)->as<AstIntervalVar>();
  EXPECT_EQ(node->type, AstType::IntervalVar);
  EXPECT_EQ(node->startMin, 0);
  EXPECT_EQ(node->startMax, 715827882);
  EXPECT_EQ(node->endMin, -715827882);
  EXPECT_EQ(node->endMax, 715827882);
  EXPECT_EQ(node->lengthMin, 0);
  EXPECT_EQ(node->lengthMax, 1431655764);
  EXPECT_EQ(node->presenceStatus(), PresenceStatus::Present);
  EXPECT_EQ(node->varIndex, 0);
  // Intervals are listed in ids.intervalVars and leave ids.intVars empty.
  EXPECT_EQ(r.ids.intervalVars, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(r.ids.intVars.empty());

  // All six bounds given, endMin 3 above startMax 2 included; status 0 makes the interval
  // Optional, as it does an integer variable.
  r = declare(R"({"func":"intervalVar","args":[],"startMin":1,"startMax":2,"endMin":3,
                  "endMax":4,"lengthMin":5,"lengthMax":6,"status":0})");
  ASSERT_EQ(r.error, "");
  node = r.model->node(0)->as<AstIntervalVar>();
  EXPECT_EQ((std::vector<int32_t>{node->startMin, node->startMax, node->endMin, node->endMax,
                                  node->lengthMin, node->lengthMax}),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6}))
      << "kept as written, even when inconsistent";
  EXPECT_EQ(node->presenceStatus(), PresenceStatus::Optional);
}

TEST(JsonVariablesTest, FamiliesAreNumberedSeparately) {
  // Refs 0 to 3 are reached in top-level order; boolVar and intVar draw indices from one counter
  // and intervals from another, so each family counts 0 then 1.
  auto r = readText(document(R"({"ref":0},{"ref":1},{"ref":2},{"ref":3})",
                             R"({"func":"boolVar","args":[],"min":false,"max":true},
                                {"func":"intervalVar","args":[]},
                                {"func":"intVar","args":[]},
                                {"func":"intervalVar","args":[]})"));
  ASSERT_EQ(r.error, "");
  const auto& nodes = r.model->nodes();
  EXPECT_EQ(nodes[0]->as<AstVarNode>()->varIndex, 0);
  EXPECT_EQ(nodes[1]->as<AstIntervalVar>()->varIndex, 0);
  EXPECT_EQ(nodes[2]->as<AstVarNode>()->varIndex, 1) << "int and bool share one counter";
  EXPECT_EQ(nodes[3]->as<AstIntervalVar>()->varIndex, 1);
  // Each ids list holds the reference ids of its family in index order: integer refs 0 and 2,
  // interval refs 1 and 3.
  EXPECT_EQ(r.ids.intVars, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(r.ids.intervalVars, (std::vector<uint32_t>{1, 3}));
}

TEST(JsonVariablesTest, AuxiliaryVariablesMayStandAnywhere) {
  // Names starting with an underscore declare auxiliary variables, accepted as plain arguments
  // outside refs. intLe's arguments are read from the last, so the _boolVar inside intPresenceOf
  // is node 0, intPresenceOf node 1 and the _intVar node 2.
  auto r = readText(document(
      R"({"func":"intLe","args":[{"func":"_intVar","args":[],"max":4},
                                 {"func":"intPresenceOf","args":[{"func":"_boolVar","args":[],"min":false,"max":true}]}]})"));
  ASSERT_EQ(r.error, "");
  // An auxiliary variable stays unnumbered: varIndex -1 and no numbered flag.
  EXPECT_EQ(r.model->node(0)->as<AstVarNode>()->varIndex, -1);
  EXPECT_FALSE(r.model->node(0)->hasFlag(AstNode::NumberedVarFlag));
  EXPECT_EQ(r.model->node(0)->kind, AstKind::BoolVar);
  EXPECT_EQ(r.model->node(2)->kind, AstKind::IntVar);
  EXPECT_EQ(r.model->node(2)->as<AstVarNode>()->intMax(), 4);
  // Auxiliary variables enter neither ids nor the model's integer variable count.
  EXPECT_TRUE(r.ids.intVars.empty());
  EXPECT_EQ(r.model->intVarCount(), 0u);

  // Declared as the element of a ref, an auxiliary interval is still unnumbered.
  auto interval = declare(R"({"func":"_intervalVar","args":[]})");
  ASSERT_EQ(interval.error, "");
  EXPECT_EQ(interval.model->node(0)->as<AstIntervalVar>()->varIndex, -1);
  EXPECT_TRUE(interval.ids.intervalVars.empty());
}

TEST(JsonVariablesTest, DeclarationErrors) {
  // Messages give the function name as written, underscore included, then the kind being parsed.
  // Status must be an integer, and 3 and -1 are refused; intVar bounds must be integers and
  // boolVar bounds booleans, and a boolVar needs both min and max.
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {R"({"func":"intVar","args":[],"status":3})",
       "intVar: Error parsing IntVar: Invalid presence status: 3."},
      {R"({"func":"intVar","args":[],"status":-1})",
       "intVar: Error parsing IntVar: Invalid presence status: -1."},
      {R"({"func":"intVar","args":[],"min":1.5})",
       "intVar: Error parsing IntVar: Invalid type of field min."},
      {R"({"func":"_intVar","args":[],"max":true})",
       "_intVar: Error parsing IntVar: Invalid type of field max."},
      {R"({"func":"intVar","args":[1]})",
       "intVar: Error parsing IntVar: Invalid number of arguments. Expected 0, received 1."},
      {R"({"func":"boolVar","args":[],"min":false})",
       "boolVar: Error parsing BoolVar: Missing field 'max'."},
      {R"({"func":"boolVar","args":[],"min":0,"max":true})",
       "boolVar: Error parsing BoolVar: Invalid type of field min."},
      {R"({"func":"_boolVar","args":[],"max":true})",
       "_boolVar: Error parsing BoolVar: Missing field 'min'."},
      // Interval bounds are read as written, any 32-bit value; presolve clamps them.
      {R"({"func":"intervalVar","args":[],"lengthMax":2147483648})",
       "intervalVar: Error parsing IntervalVar: Value 2147483648 of field lengthMax is out of range "
       "-2147483648..2147483647."},
      {R"({"func":"_intervalVar","args":[],"status":"1"})",
       "_intervalVar: Error parsing IntervalVar: Invalid type of field status."},
  };
  // declare puts each call in as the element of ref 0, so these are errors of a referenced
  // declaration.
  for (const Case& c : cases) {
    EXPECT_EQ(declare(c.call).error, c.message) << c.call;
  }
}

TEST(JsonVariablesTest, NumberedVariableOutsideRefsFails) {
  // A variable whose name has no underscore is accepted only as the element of a reference.
  struct Case {
    const char* model;
    const char* message;
  } cases[] = {
      {R"({"func":"intPlus","args":[{"func":"intVar","args":[]},1]})",
       "intVar: Error parsing IntVar: JSON format error: variable not passed as a reference."},
      {R"({"func":"boolVar","args":[],"min":false,"max":true})",
       "boolVar: Error parsing BoolVar: JSON format error: variable not passed as a reference."},
      {R"({"func":"intervalVar","args":[]})",
       "intervalVar: Error parsing IntervalVar: JSON format error: variable not passed as a "
       "reference."},
  };
  for (const Case& c : cases) {
    // The model has a valid boolNot(true) first and the case as its second top-level element, with
    // no refs, so the error comes from the variable alone.
    EXPECT_EQ(readText(document(std::string("{\"func\":\"boolNot\",\"args\":[") + "true]}," +
                                c.model))
                  .error,
              c.message)
        << c.model;
  }
  // A variable nested inside a shared call is not itself the reference being built.
  EXPECT_EQ(readText(document(R"({"ref":0})",
                              R"({"func":"intLe","args":[{"func":"intVar","args":[]},1]})"))
                .error,
            "intVar: Error parsing IntVar: JSON format error: variable not passed as a reference.");
}

}  // namespace
}  // namespace morvane::model
