// The scheduling functions of the model document: the node each row builds, its payload, and the
// argument checks with their messages.
#include <gtest/gtest.h>

#include <string>

#include "model/model.h"
#include "read_helpers.h"

namespace morvane::model {
namespace {

using testing::lastNode;
using testing::nameText;
using testing::readObjective;
using testing::ReadResult;

using namespace testing::presence_names;

// 0-2 intervals, 3 an integer variable, 4 a step function, 5 a sequence over intervals 0 and 1.
const std::string kRefs =
    R"({"func":"intervalVar","args":[],"name":"a"},{"func":"intervalVar","args":[],"name":"b"},)"
    R"({"func":"intervalVar","args":[],"name":"c"},{"func":"intVar","args":[]},)"
    R"({"func":"intStepFunction","args":[],"values":[[0,1],[5,2]]},)"
    R"({"func":"sequenceVar","args":[[{"ref":0},{"ref":1}]]})";

// Reads one call with the references above; the call's node is the last one made.
struct Built {
  // Owns the parsed document and the model that `node` points into, so the node is usable only
  // while this result lives.
  ReadResult result;
  // Stays null when the read reported an error, so callers that assert on it stop before
  // dereferencing.
  AstNode* node = nullptr;
};

// Reads the call as the objective of a document with no model elements and with kRefs as its
// references. It expects the read to succeed and, only then, takes the model's last non-null node
// as the call's node.
Built build(const std::string& call) {
  // Aggregate initialisation moves the read result in and leaves `node` at its null default until
  // the read is known to have succeeded.
  Built built{readObjective(call, kRefs)};
  EXPECT_EQ(built.result.error, "") << call;
  // lastNode walks the node list from the back and skips null entries. The row table relies on it:
  // cumulPlus must come out as CumulPlus rather than as its inner pulse, so the call's own node is
  // made after its arguments.
  if (built.result.error.empty()) built.node = lastNode(*built.result.model);
  return built;
}

// Counterpart of build for calls that must be rejected. An accepted call is reported here and
// yields "", which then also fails the caller's comparison with the expected message.
std::string buildError(const std::string& call) {
  ReadResult result = readObjective(call, kRefs);
  EXPECT_NE(result.error, "") << "accepted: " << call;
  return result.error;
}

// One row of the table: a call and what its node must look like after the read.
struct SchedulingRowCase {
  const char* call;
  AstKind kind;
  AstType type;
  // Compared with presenceStatus(). In the table, Present goes with intervalPresenceOf, lengthOr,
  // intAlternativeCost, sequenceVar and the search decisions, and Optional with every other row.
  PresenceStatus presence;
  // Counts the node's argument slots, not the JSON arguments. Values kept in the payload take no
  // slot: lengthOr [{"ref":0},7] has 1, stepAt [4,2] has 1, and intStepFunctionSumInRange with
  // four JSON arguments has 2.
  uint32_t argCount;
  // Worked values: endBeforeStart with two intervals has three slots and no delay, so slot 2 is
  // empty, 1<<2 = 4. sequenceVar with only the interval array leaves slot 1 empty, giving 2, and
  // noOverlap with only the sequence gives 2 as well.
  uint32_t emptySlots;  // bit i: argument slot i is empty
};

// References in the calls index kRefs: 0 to 2 intervals, 3 the integer variable, 4 the step
// function, 5 the sequence.
const SchedulingRowCase kRows[] = {
    {R"({"func":"intervalPresenceOf","args":[{"ref":0}]})", AstKind::IntervalPresenceOf, AstType::BoolExpr, Present, 1, 0},
    {R"({"func":"startOf","args":[{"ref":0}]})", AstKind::AttributeOf, AstType::IntExpr, Optional, 1, 0},
    {R"({"func":"lengthOr","args":[{"ref":0},7]})", AstKind::AttributeOr, AstType::IntExpr, Present, 1, 0},
    {R"({"func":"overlapLength","args":[{"ref":0},{"ref":1}]})", AstKind::OverlapLength, AstType::IntExpr, Optional, 2, 0},
    {R"({"func":"intAlternativeCost","args":[{"ref":0},[{"ref":1},{"ref":2}],[3,4]]})", AstKind::AlternativeCost, AstType::IntExpr, Present, 3, 0},
    {R"({"func":"endBeforeStart","args":[{"ref":0},{"ref":1}]})", AstKind::Precedence, AstType::Constraint, Optional, 3, 4},
    {R"({"func":"startAtEnd","args":[{"ref":0},{"ref":1},{"ref":3}]})", AstKind::Precedence, AstType::Constraint, Optional, 3, 0},
    {R"({"func":"alternative","args":[{"ref":0},[{"ref":1},{"ref":2}]]})", AstKind::Alternative, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"span","args":[{"ref":0},[]]})", AstKind::Span, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"sequenceVar","args":[[{"ref":0}]]})", AstKind::SequenceVar, AstType::SequenceVar, Present, 2, 2},
    {R"({"func":"sequenceVar","args":[[],[]]})", AstKind::SequenceVar, AstType::SequenceVar, Present, 2, 0},
    {R"({"func":"noOverlap","args":[{"ref":5}]})", AstKind::NoOverlap, AstType::Constraint, Optional, 2, 2},
    {R"({"func":"noOverlap","args":[{"ref":5},[[0,1],[1,0]]]})", AstKind::NoOverlap, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"pulse","args":[{"ref":0},2]})", AstKind::Pulse, AstType::CumulExpr, Optional, 2, 0},
    {R"({"func":"stepAtEnd","args":[{"ref":0},{"ref":3}]})", AstKind::StepAtStartOrEnd, AstType::CumulExpr, Optional, 2, 0},
    {R"({"func":"stepAt","args":[4,2]})", AstKind::StepAt, AstType::CumulExpr, Optional, 1, 0},
    {R"({"func":"cumulPlus","args":[{"func":"pulse","args":[{"ref":0},1]},{"func":"stepAt","args":[1,1]}]})", AstKind::CumulPlus, AstType::CumulExpr, Optional, 2, 0},
    {R"({"func":"cumulMinus","args":[{"func":"pulse","args":[{"ref":0},1]},{"func":"pulse","args":[{"ref":1},1]}]})", AstKind::CumulMinus, AstType::CumulExpr, Optional, 2, 0},
    {R"({"func":"cumulNeg","args":[{"func":"pulse","args":[{"ref":0},1]}]})", AstKind::CumulNeg, AstType::CumulExpr, Optional, 1, 0},
    {R"({"func":"cumulSum","args":[[{"func":"pulse","args":[{"ref":0},1]},{"func":"pulse","args":[{"ref":1},1]}]]})", AstKind::CumulSum, AstType::CumulExpr, Optional, 1, 0},
    {R"({"func":"cumulLe","args":[{"func":"pulse","args":[{"ref":0},1]},3]})", AstKind::CumulLe, AstType::Constraint, Optional, 1, 0},
    {R"({"func":"cumulGe","args":[{"func":"pulse","args":[{"ref":0},1]},-3]})", AstKind::CumulGe, AstType::Constraint, Optional, 1, 0},
    {R"({"func":"precedenceEnergyBefore","args":[{"ref":0},[{"ref":1},{"ref":2}],[3,4],5]})", AstKind::PrecedenceEnergy, AstType::Constraint, Optional, 3, 0},
    {R"({"func":"intStepFunctionSum","args":[{"ref":4},{"ref":0}]})", AstKind::StepFunctionSum, AstType::IntExpr, Optional, 2, 0},
    {R"({"func":"intStepFunctionSumInRange","args":[{"ref":4},{"ref":0},1,2]})", AstKind::StepFunctionSumInRange, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"intStepFunctionEval","args":[{"ref":4},{"ref":3}]})", AstKind::StepFunctionEval, AstType::IntExpr, Optional, 2, 0},
    {R"({"func":"intStepFunctionEvalInRange","args":[{"ref":4},2,1,2]})", AstKind::StepFunctionEvalInRange, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"intStepFunctionEvalNotInRange","args":[{"ref":4},{"ref":3},1,2]})", AstKind::StepFunctionEvalNotInRange, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"forbidExtent","args":[{"ref":0},{"ref":4}]})", AstKind::ForbidExtent, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"forbidStart","args":[{"ref":0},{"ref":4}]})", AstKind::ForbidStart, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"forbidEnd","args":[{"ref":0},{"ref":4}]})", AstKind::ForbidEnd, AstType::Constraint, Optional, 2, 0},
    {R"({"func":"decisionAbsentIntVar","args":[{"ref":3},true]})", AstKind::DecisionIntVar, AstType::SearchDecision, Present, 1, 0},
    {R"({"func":"decisionPresentIntervalVar","args":[{"ref":0},false]})", AstKind::DecisionIntervalVar, AstType::SearchDecision, Present, 1, 0},
    {R"({"func":"decisionOptionalLT","args":[{"ref":3},4,true]})", AstKind::DecisionIntVarBound, AstType::SearchDecision, Present, 1, 0},
    {R"({"func":"decisionOptionalEndLT","args":[{"ref":0},4,true]})", AstKind::DecisionIntervalVarBound, AstType::SearchDecision, Present, 1, 0},
};

// Checks every row's kind, type, presence, slot layout, root flag and starting ranges.
// SCOPED_TRACE tags each failure with its call, and an ASSERT ends the whole test at the first row
// that fails it.
TEST(SchedulingFunctionsTest, EveryRowBuildsItsNode) {
  for (const SchedulingRowCase& c : kRows) {
    SCOPED_TRACE(c.call);
    Built built = build(c.call);
    ASSERT_NE(built.node, nullptr);
    AstNode* node = built.node;
    EXPECT_EQ(node->kind, c.kind);
    EXPECT_EQ(node->type, c.type);
    EXPECT_EQ(node->presenceStatus(), c.presence);
    // Asserted before the loop so that arg(i) is never called with an index the node does not
    // have.
    ASSERT_EQ(node->argCount, c.argCount);
    for (uint32_t i = 0; i < node->argCount; ++i) {
      // Bit i of emptySlots set must match slot i holding null. For example, with emptySlots 4,
      // slots 0 and 1 must be filled and slot 2 must be null.
      EXPECT_EQ(node->arg(i) == nullptr, ((c.emptySlots >> i) & 1) != 0) << "slot " << i;
    }
    // Only constraints get RootFlag. Expressions, cumul expressions, sequences and search
    // decisions must not have it.
    EXPECT_EQ(node->hasFlag(AstNode::RootFlag), c.type == AstType::Constraint);
    if (c.type == AstType::Constraint) {
      // A freshly read constraint has its truth range open as [0, 1].
      EXPECT_EQ(node->as<AstConstraintNode>()->truthMin, 0);
      EXPECT_EQ(node->as<AstConstraintNode>()->truthMax, 1);
    }
    // Integer and boolean expressions start with the full integer range kValueMin..kValueMax and
    // no float range.
    if (c.type == AstType::IntExpr || c.type == AstType::BoolExpr) {
      EXPECT_FALSE(node->hasFloatRange());
      EXPECT_EQ(node->as<AstExprNode>()->intMin(), kValueMin);
      EXPECT_EQ(node->as<AstExprNode>()->intMax(), kValueMax);
    }
    if (c.type == AstType::CumulExpr) {
      // A cumul expression is read without any evaluation attached.
      EXPECT_EQ(node->as<AstCumulNode>()->cumulEvaluation, nullptr);
    }
  }
}

// The eight precedence functions share one node kind and differ only in precedenceType, which is
// each name's index in `names`. For example, startAtEnd must carry type 6.
TEST(SchedulingFunctionsTest, PrecedencesCarryTheirType) {
  const char* names[] = {"endBeforeEnd", "endBeforeStart", "startBeforeEnd", "startBeforeStart",
                         "endAtEnd",     "endAtStart",     "startAtEnd",     "startAtStart"};
  for (int32_t type = 0; type < 8; ++type) {
    // Intervals b and c (refs 1 and 2) with a delay of 5 in the third argument.
    Built built = build(std::string(R"({"func":")") + names[type] +
                        R"(","args":[{"ref":1},{"ref":2},5]})");
    ASSERT_NE(built.node, nullptr) << names[type];
    EXPECT_EQ(built.node->as<AstPrecedence>()->precedenceType, type) << names[type];
    // The literal delay 5 is stored as an IntConst node in slot 2, not in the payload.
    EXPECT_EQ(built.node->arg(2)->kind, AstKind::IntConst) << "a literal delay becomes a node";
  }
  // The first interval is argument 0, the second argument 1.
  Built built = build(R"({"func":"endBeforeStart","args":[{"ref":1},{"ref":2}]})");
  const Model& model = *built.result.model;
  // The names show that the JSON order is kept: ref 1 ("b") lands in slot 0 and ref 2 ("c") in
  // slot 1.
  EXPECT_EQ(nameText(model.nodeName(built.node->arg(0))), "b");
  EXPECT_EQ(nameText(model.nodeName(built.node->arg(1))), "c");
}

// Payload values that the reader stores on the node instead of in argument slots.
TEST(SchedulingFunctionsTest, PayloadFields) {
  {
    const char* calls[] = {R"({"func":"startOf","args":[{"ref":0}]})",
                           R"({"func":"endOf","args":[{"ref":0}]})",
                           R"({"func":"lengthOf","args":[{"ref":0}]})"};
    // The attribute code is the index in `calls`: 0 start, 1 end, 2 length.
    for (int32_t attribute = 0; attribute < 3; ++attribute) {
      Built built = build(calls[attribute]);
      EXPECT_EQ(built.node->as<AstAttributeOf>()->attribute, attribute) << calls[attribute];
    }
  }
  {
    const char* calls[] = {R"({"func":"startOr","args":[{"ref":0},-1]})",
                           R"({"func":"endOr","args":[{"ref":0},-1]})",
                           R"({"func":"lengthOr","args":[{"ref":0},true]})"};
    for (int32_t attribute = 0; attribute < 3; ++attribute) {
      Built built = build(calls[attribute]);
      EXPECT_EQ(built.node->as<AstAttributeOr>()->attribute, attribute) << calls[attribute];
      // The default comes from the second argument. startOr and endOr pass -1, and lengthOr's
      // `true` is stored as 1.
      EXPECT_EQ(built.node->as<AstAttributeOr>()->defaultValue, attribute == 2 ? 1 : -1);
    }
  }
  // stepAtStart and stepAtEnd share AstStepAtStartOrEnd and differ only in atEnd, 0 or 1.
  EXPECT_EQ(build(R"({"func":"stepAtStart","args":[{"ref":0},1]})")
                .node->as<AstStepAtStartOrEnd>()->atEnd, 0);
  EXPECT_EQ(build(R"({"func":"stepAtEnd","args":[{"ref":0},1]})")
                .node->as<AstStepAtStartOrEnd>()->atEnd, 1);
  {
    // The first argument, -40, becomes the time in the payload. The height (ref 3) is the node's
    // single slot, which is why its kind is IntVar.
    Built built = build(R"({"func":"stepAt","args":[-40,{"ref":3}]})");
    EXPECT_EQ(built.node->as<AstStepAt>()->time, -40);
    EXPECT_EQ(built.node->arg(0)->kind, AstKind::IntVar) << "the height is the only argument";
  }
  // The bound of cumulGe is kept as `limit` with its sign, so -3 stays -3.
  EXPECT_EQ(build(R"({"func":"cumulGe","args":[{"func":"stepAt","args":[1,1]},-3]})")
                .node->as<AstCumulBoundNode>()->limit, -3);
  {
    // Two empty arrays have equal lengths (0), so this call passes the length check. isAfter 0
    // marks the Before form, and the last argument, 6, becomes the capacity.
    Built before = build(R"({"func":"precedenceEnergyBefore","args":[{"ref":0},[],[],6]})");
    EXPECT_EQ(before.node->as<AstPrecedenceEnergy>()->isAfter, 0);
    EXPECT_EQ(before.node->as<AstPrecedenceEnergy>()->capacity, 6);
    // The After form with one interval and one height. Here the capacity is given as `true`.
    Built after =
        build(R"({"func":"precedenceEnergyAfter","args":[{"ref":0},[{"ref":1}],[2],true]})");
    EXPECT_EQ(after.node->as<AstPrecedenceEnergy>()->isAfter, 1);
    // The boolean capacity `true` is read as 1.
    EXPECT_EQ(after.node->as<AstPrecedenceEnergy>()->capacity, 1);
  }
  {
    // The last two arguments become the payload range, with lo -5 and hi 9.
    Built built = build(R"({"func":"intStepFunctionEvalInRange","args":[{"ref":4},2,-5,9]})");
    EXPECT_EQ(built.node->as<AstRangeConstraintNode>()->lo, -5);
    EXPECT_EQ(built.node->as<AstRangeConstraintNode>()->hi, 9);
  }
  {
    // The variant is each name's index in the array. All four calls pass ref 3, `true` as the
    // value and `false` as the flag.
    const char* intVarBound[] = {"decisionPresentLE", "decisionOptionalGT", "decisionPresentGE",
                                 "decisionOptionalLT"};
    for (int32_t variant = 0; variant < 4; ++variant) {
      Built built = build(std::string(R"({"func":")") + intVarBound[variant] +
                          R"(","args":[{"ref":3},true,false]})");
      const AstDecisionNode* decision = built.node->as<AstDecisionNode>();
      EXPECT_EQ(decision->variant, variant);
      EXPECT_EQ(decision->decisionValue, 1) << "true is accepted as 1";
      // The `false` flag is stored as 0, and none of these decisions is a root.
      EXPECT_EQ(decision->decisionFlag, 0);
      EXPECT_FALSE(built.node->hasFlag(AstNode::RootFlag));
    }
    const char* intervalBound[] = {"decisionPresentStartLE", "decisionOptionalStartGT",
                                   "decisionPresentStartGE", "decisionOptionalStartLT",
                                   "decisionPresentEndLE",   "decisionOptionalEndGT",
                                   "decisionPresentEndGE",   "decisionOptionalEndLT"};
    // The interval-bound variants run 0 to 7 in the order of `intervalBound`. Each call passes -7
    // as the value and `true` as the flag.
    for (int32_t variant = 0; variant < 8; ++variant) {
      Built built = build(std::string(R"({"func":")") + intervalBound[variant] +
                          R"(","args":[{"ref":0},-7,true]})");
      const AstDecisionNode* decision = built.node->as<AstDecisionNode>();
      EXPECT_EQ(decision->variant, variant);
      EXPECT_EQ(decision->decisionValue, -7);
      // The `true` flag is stored as 1.
      EXPECT_EQ(decision->decisionFlag, 1);
    }
    // The absent form is variant 1 and the present form variant 0. The present int-var call builds
    // even though it passes a literal 5 instead of a variable reference.
    EXPECT_EQ(build(R"({"func":"decisionAbsentIntervalVar","args":[{"ref":0},true]})")
                  .node->as<AstDecisionNode>()->variant, 1);
    EXPECT_EQ(build(R"({"func":"decisionPresentIntVar","args":[5,true]})")
                  .node->as<AstDecisionNode>()->variant, 0);
  }
}

TEST(SchedulingFunctionsTest, ArgumentChecks) {
  // Each call paired with the exact message it must raise. A message either names the 1-based
  // parameter with the expected and received kinds, or reports an invalid argument count. In
  // endBeforeStart [1,2.5,2.5] parameters 1 and 2 are also wrong, yet the expected message names
  // parameter 3.
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {R"({"func":"noOverlap","args":[[{"ref":0},{"ref":1}]]})",
       "noOverlap: parameter 1: Expected SequenceVar, got IntervalVarArray."},
      {R"({"func":"noOverlap","args":[{"ref":5},[]]})",
       "noOverlap: parameter 2: Expected IntMatrix, got an empty array []."},
      {R"({"func":"noOverlap","args":[]})",
       "noOverlap: Invalid number of arguments. Expected 1 to 2, received 0."},
      {R"({"func":"endBeforeStart","args":[{"ref":0},{"ref":1},2.5]})",
       "endBeforeStart: parameter 3: Expected IntExpr, got floating-point value 2.5."},
      {R"({"func":"endBeforeStart","args":[1,2.5,2.5]})",
       "endBeforeStart: parameter 3: Expected IntExpr, got floating-point value 2.5."},
      {R"({"func":"endBeforeStart","args":[1,{"ref":1}]})",
       "endBeforeStart: parameter 1: Expected IntervalVar, got integer value 1."},
      {R"({"func":"startAtStart","args":[{"ref":0}]})",
       "startAtStart: Invalid number of arguments. Expected 2 to 3, received 1."},
      {R"({"func":"startOf","args":[{"ref":3}]})",
       "startOf: parameter 1: Expected IntervalVar, got IntExpr."},
      {R"({"func":"overlapLength","args":[{"ref":0},{"ref":3}]})",
       "overlapLength: parameter 2: Expected IntervalVar, got IntExpr."},
      {R"({"func":"stepAt","args":[{"func":"intConst","args":[1]},2]})",
       "stepAt: parameter 1: Expected int, got IntExpr."},
      {R"({"func":"cumulSum","args":[[]]})",
       "cumulSum: parameter 1: Expected CumulExprArray, got an empty array []."},
      {R"({"func":"cumulLe","args":[{"ref":0},3]})",
       "cumulLe: parameter 1: Expected CumulExpr, got IntervalVar."},
      {R"({"func":"precedenceEnergyAfter","args":[{"ref":0},[],[]]})",
       "precedenceEnergyAfter: Invalid number of arguments. Expected 4, received 3."},
      // Unequal lengths used to be accepted, and later stages read heights past the array's end.
      {R"({"func":"precedenceEnergyBefore","args":[{"ref":0},[{"ref":1},{"ref":2}],[3],5]})",
       "precedenceEnergyBefore: Arrays of intervals (length 2) and heights (length 1) differ in "
       "length."},
      {R"({"func":"precedenceEnergyAfter","args":[{"ref":0},[],[3,4],5]})",
       "precedenceEnergyAfter: Arrays of intervals (length 0) and heights (length 2) differ in "
       "length."},
      {R"({"func":"precedenceEnergyAfter","args":[{"ref":3},[],[3,4],5]})",
       "precedenceEnergyAfter: parameter 1: Expected IntervalVar, got IntExpr."},
      {R"({"func":"intAlternativeCost","args":[{"ref":0},[{"ref":1}]]})",
       "intAlternativeCost: Invalid number of arguments. Expected 3, received 2."},
      {R"({"func":"intStepFunctionSum","args":[[[0,1],[1,0]],{"ref":0}]})",
       "intStepFunctionSum: parameter 1: Expected IntStepFunction, got IntMatrix."},
      {R"({"func":"forbidStart","args":[{"ref":4},{"ref":0}]})",
       "forbidStart: parameter 2: Expected IntStepFunction, got IntervalVar."},
      {R"({"func":"intStepFunctionEvalInRange","args":[{"ref":4},1,1.5,2]})",
       "intStepFunctionEvalInRange: parameter 3: Expected int, got floating-point value 1.5."},
      {R"({"func":"decisionPresentLE","args":[{"ref":3},2,1]})",
       "decisionPresentLE: parameter 3: Expected bool, got integer value 1."},
      {R"({"func":"decisionPresentIntervalVar","args":[{"ref":3},true]})",
       "decisionPresentIntervalVar: parameter 1: Expected IntervalVar, got IntExpr."},
      {R"({"func":"noGood","args":[[]]})",
       "noGood: parameter 1: Expected SearchDecisionArray, got an empty array []."},
      {R"({"func":"sequenceVar","args":[[{"ref":0}],[1.5]]})",
       "sequenceVar: parameter 2: Expected IntArray, got FloatArray."},
  };
  // buildError also reports any call that is accepted, so each case checks both the rejection and
  // the exact text.
  for (const Case& c : cases) {
    EXPECT_EQ(buildError(c.call), c.message) << c.call;
  }
}

}  // namespace
}  // namespace morvane::model
