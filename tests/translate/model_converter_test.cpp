// The converter's shared operations, node by node: constants, reusable expressions, pulse
// cumuls, lexicographic operands, the literal list of a no-good and the registry of
// partial-order-schedule builders.
#include <optional>

#include "propagators/interval/no_good.h"
#include "propagators/resource/reservoir.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"
#include "search/search_worker.h"
#include "translate/conversion_error.h"
#include "translate/convert_fixture.h"
#include "translate/model_converter.h"

namespace morvane::worker::testing {
namespace {

// Shorthands over the fixture's builder and model. Each test builds all of its AST nodes first and
// then converts them, mostly through convertAll, so a node created after that call has no
// conversion unless a test converts it itself.
class ConverterTest : public ConvertFixture {
protected:
  AstNode* pulse(AstNode* interval, AstNode* height) { return build().pulse(interval, height); }
  AstNode* cumulSum(std::initializer_list<AstNode*> terms) { return build().cumulSum(terms); }
  // Creates a search-decision node over a single operand and writes the three decision fields onto
  // it. The no-good test below checks how variant, value and flag come back as a literal's kind,
  // value and flag.
  AstNode* decision(AstKind kind, AstNode* operand, int32_t variant, int32_t value, uint8_t flag) {
    AstNode* const args[] = {operand};
    auto* n = model().createNode<model::AstDecisionNode>(kind, AstType::SearchDecision, args);
    n->variant = variant;
    n->decisionValue = value;
    n->decisionFlag = flag;
    return n;
  }
};

// True, false and absent boolean constants resolve to the worker's shared constant variables
// rather than to fresh leaves, while an integer constant becomes a constant leaf carrying its
// value as min.
TEST_F(ConverterTest, BooleanConstantsAreTheWorkersSharedVariables) {
  AstNode* t = build().boolConst(1);
  AstNode* f = build().boolConst(0);
  // Its value is 0, like the false constant, but its absent status must send it to the absent
  // constant variable and not to the false one.
  AstNode* absent = build().boolConst(0, false, model::PresenceStatus::Absent);
  AstNode* seven = build().intConst(7);
  ModelConverter& c = convertAll();
  EXPECT_EQ(ExprNode::leafVar(c.exprOf(t)), trueConstantVar());
  EXPECT_EQ(ExprNode::leafVar(c.exprOf(f)), falseConstantVar());
  EXPECT_EQ(ExprNode::leafVar(c.exprOf(absent)), absentConstantVar());
  EXPECT_EQ(c.exprOf(seven)->patternId, kConstLeaf);
  EXPECT_EQ(c.exprOf(seven)->min, 7);
}

// A node created after convertAll has no expression, so asking for it must raise a ConversionError
// whose message begins with the internal-error prefix.
TEST_F(ConverterTest, AnOperandNotConvertedIsAnInternalError) {
  AstNode* x = build().intVar(0, 3);
  ModelConverter& c = convertAll();
  AstNode* late = build().intVar(0, 3);
  EXPECT_NO_THROW(c.exprOf(x));
  try {
    c.exprOf(late);
    ADD_FAILURE() << "a missing operand was accepted";
  } catch (const ConversionError& e) {
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the
    // message starts with the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Internal error: ", 0), 0u) << e.what();
  }
}

// Covers three cases: a reusable with no user takes its operand's own expression; a reusable read
// by two users becomes one variable leaf backed by one auxiliary variable; a reusable over a plain
// variable reuses that variable's expression and adds nothing.
TEST_F(ConverterTest, ReusableUsedOnceAddsNoVariableUsedTwiceSharesOne) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstAttributeOf* start = build().attribute(a, 0);
  AstNode* const args[] = {start};
  AstNode* once = model().createNode<model::AstReusableIntExpr>(AstKind::ReusableIntExpr,
                                                                AstType::IntExpr, args);
  AstNode* twice = model().createNode<model::AstReusableIntExpr>(AstKind::ReusableIntExpr,
                                                                 AstType::IntExpr, args);
  AstNode* const varArgs[] = {build().intVar(0, 5)};
  AstNode* ofVar = model().createNode<model::AstReusableIntExpr>(AstKind::ReusableIntExpr,
                                                                 AstType::IntExpr, varArgs);
  // Two arrays both list `twice` and `ofVar`, which gives each of them two users; `once` is left
  // with none.
  for (int user = 0; user < 2; ++user) {
    build().array(AstKind::IntExprArray, AstType::IntExprArray, {twice, ofVar});
  }
  // The model's integer count before conversion is the baseline, so nextIntId_ afterwards shows
  // how many auxiliaries conversion added.
  const uint32_t modelInts = model().intVarCount();
  ModelConverter& c = convertAll();
  EXPECT_EQ(c.exprOf(once), c.exprOf(start));
  const ExprNode* shared = c.exprOf(twice);
  EXPECT_EQ(shared->patternId, kVarLeaf);
  EXPECT_EQ(c.exprOf(ofVar), c.exprOf(varArgs[0]));
  // One auxiliary variable in all, which every user of the reusable reads.
  EXPECT_EQ(w().nextIntId_, modelInts + 1);
  EXPECT_EQ(c.varOf(twice), ExprNode::leafVar(shared));
  // A repeated varOf must hand back the same variable without allocating again, which the
  // unchanged nextIntId_ on the next line confirms.
  EXPECT_EQ(c.varOf(twice), c.varOf(twice));
  EXPECT_EQ(w().nextIntId_, modelInts + 1);
}

// A pulse adds no task when its height is the constant 0, when its interval is absent, or when its
// height variable is fixed at 0. A cumul made only of such pulses still gets a Resource, with zero
// tasks.
TEST_F(ConverterTest, PulsesOfNoHeightOrAbsentIntervalAreNoTasks) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstIntervalVar* gone = build().interval(0, 10, 2, model::PresenceStatus::Absent);
  model::AstVarNode* h = build().intVar(0, 4);
  // An optional variable whose domain is just 0, so its pulse can never add height.
  model::AstVarNode* zero = build().intVar(0, 0, true, model::PresenceStatus::Optional);
  AstNode* empty = cumulSum({pulse(a, build().intConst(0)), pulse(gone, build().intConst(3)),
                             pulse(a, zero)});
  // pulse(gone, h) is dropped because its interval is absent, which leaves two tasks, both on
  // interval a.
  AstNode* mixed = cumulSum({pulse(a, build().intConst(2)), pulse(gone, h), pulse(a, h)});
  ModelConverter& c = convertAll();
  ASSERT_NE(c.cumulOf(empty), nullptr);
  EXPECT_EQ(c.cumulOf(empty)->taskCount_, 0u);
  const Resource* r = c.cumulOf(mixed);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->taskCount_, 2u);
  // Both tasks share one interval and therefore one start minimum, so their order in this view is
  // not settled. The loop tells them apart by t.index instead of by position.
  const ResourceTask* tasks = r->tasks(Resource::ByStartMin);
  for (uint32_t i = 0; i < 2; ++i) {
    const ResourceTask& t = tasks[i];
    EXPECT_EQ(untagged(t.intervalWord), w().refOf(interval(0)));
    // Task 0 is the constant pulse: its height of 2 sits in heightOrType with no height variable.
    // Task 1 refers to intVar(0), the first integer variable built, which is h.
    if (t.index == 0) {
      EXPECT_EQ(t.heightOrType, 2);
      EXPECT_EQ(t.heightVar, kNoHeightVar);
    } else {
      EXPECT_EQ(t.heightVar, w().refOf(intVar(0)));
    }
  }
}

// Each element pair becomes one lex operand pair tagged by kind. Attribute 0 reads as a start, 1
// as an end and 2 as a length; a constant stores its value, and a variable or interval stores its
// address.
TEST_F(ConverterTest, LexicographicOperandsByKind) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstVarNode* x = build().intVar(0, 5);
  AstNode* left = build().array(AstKind::IntExprArray, AstType::IntExprArray,
                                {build().attribute(a, 0), build().intConst(7), x});
  AstNode* right = build().array(AstKind::IntExprArray, AstType::IntExprArray,
                                 {build().attribute(a, 2), build().attribute(a, 1), build().intConst(-1)});
  AstNode* shorter = build().array(AstKind::IntExprArray, AstType::IntExprArray, {x});
  ModelConverter& c = convertAll();
  c.collectLexPairs(left, right);
  const std::vector<LexOperandPair>& pairs = c.lexPairs();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].kindX, LexStart);
  // An interval operand is stored as its address cast to uintptr_t.
  EXPECT_EQ(pairs[0].x, reinterpret_cast<uintptr_t>(interval(0)));
  EXPECT_EQ(pairs[0].kindY, LexLength);
  EXPECT_EQ(pairs[1].kindX, LexConst);
  EXPECT_EQ(uint32_t(pairs[1].x), 7u);
  EXPECT_EQ(pairs[1].kindY, LexEnd);
  EXPECT_EQ(pairs[2].kindX, LexVar);
  EXPECT_EQ(pairs[2].x, reinterpret_cast<uintptr_t>(intVar(0)));
  // A negative constant is stored as its 32-bit pattern, so the cast back through uint32_t
  // recovers -1.
  EXPECT_EQ(int32_t(uint32_t(pairs[2].y)), -1);
  // A right side shorter than the left is refused, not read past its end.
  EXPECT_THROW(c.collectLexPairs(left, shorter), ConversionError);
}

// The literals were read as variable references of the decision's operand even when presolve
// had folded a decided variable into a constant.
TEST_F(ConverterTest, NoGoodLiteralsNameEngineVariablesEvenForFoldedOperands) {
  // The second decision's operand is the constant 4, not a variable, so the converter must supply
  // an engine variable for the literal to name.
  model::AstVarNode* x = build().intVar(0, 9);
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  AstNode* folded = build().intConst(4);
  AstNode* decisions = build().array(
      AstKind::SearchDecisionArray, AstType::SearchDecisionArray,
      {decision(AstKind::DecisionIntVar, x, 1, 0, 1),
       decision(AstKind::DecisionIntVarBound, folded, 2, 6, 0),
       decision(AstKind::DecisionIntervalVar, a, 0, 0, 0),
       decision(AstKind::DecisionIntervalVarBound, a, 5, -3, 1)});
  ModelConverter& c = convertAll();
  // The no-good is created after convertAll, so its literals can be read first and the node posted
  // separately below.
  AstNode* const args[] = {decisions};
  AstNode* noGood = model().createNode<model::AstNoGood>(AstKind::NoGood, AstType::Constraint, args);
  const std::vector<Literal> literals = c.noGoodLiterals(noGood);
  ASSERT_EQ(literals.size(), 4u);
  EXPECT_EQ(literals[0].kind, LiteralKind::IntAbsent);
  EXPECT_EQ(literals[0].var, intVar(0));
  EXPECT_EQ(literals[0].flag, 1);
  EXPECT_EQ(literals[1].kind, LiteralKind::IntGe);
  EXPECT_EQ(literals[1].value, 6);
  // For the folded operand, the literal names an auxiliary variable fixed at 4, the constant's
  // value, rather than no variable at all.
  auto* fixed = static_cast<IntVar*>(literals[1].var);
  EXPECT_TRUE(fixed->header.has(FlagAuxiliary));
  EXPECT_EQ(fixed->min, 4);
  EXPECT_EQ(fixed->max, 4);
  EXPECT_EQ(literals[2].kind, LiteralKind::IntervalPresent);
  EXPECT_EQ(literals[2].var, interval(0));
  EXPECT_EQ(literals[3].kind, LiteralKind::EndNotLe);
  EXPECT_EQ(literals[3].value, -3);
  // The driver posts them: one record with the four literals, run by the next propagation.
  const uint32_t before = w().startCallbacks_.size;
  c.convert(noGood);
  ASSERT_EQ(w().startCallbacks_.size, before + 1);
  const auto* record = static_cast<const NoGood*>(w().startCallbacks_[before].object);
  EXPECT_EQ(record->count_, 4u);
}

// LNS builds one part per registered builder, in registry order, and draws for them in that order:
// every resource registers as it is created, except a noOverlap with transition times over fewer
// than two tasks, which posts nothing and orders nothing.
TEST_F(ConverterTest, ResourcesRegisterTheirScheduleBuildersInCreationOrder) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstIntervalVar* b = build().interval(0, 10, 2);
  model::AstIntervalVar* c = build().interval(0, 10, 2);
  // Builds a sequence over the given intervals with every type 0 and a 1×1 transition matrix of 1,
  // then puts a root NoOverlap over that sequence.
  auto noOverlapWithTypes = [&](std::initializer_list<AstNode*> intervals) {
    AstNode* list = build().array(AstKind::IntervalVarArray, AstType::IntervalVarArray, intervals);
    const std::vector<int32_t> typeValues(intervals.size(), 0);
    AstNode* const seqArgs[] = {list, model().createIntArray(typeValues)};
    AstNode* seq = model().createNode<AstNode>(AstKind::SequenceVar, AstType::SequenceVar, seqArgs);
    const int32_t times[] = {1};
    AstNode* const args[] = {seq, model().createIntMatrix(1, times)};
    model().createNode<model::AstNoOverlap>(AstKind::NoOverlap, AstType::Constraint, args)
        ->setFlag(AstNode::RootFlag);
  };
  build().noOverlap({a, b, c});
  AstNode* pulses = cumulSum({pulse(a, build().intConst(2)), pulse(b, build().intConst(1))});
  noOverlapWithTypes({a, b, c});
  // A noOverlap with transition times over one interval registers nothing, so the reservoir lands
  // at index 3 rather than 4.
  noOverlapWithTypes({c});
  AstNode* const stepArgs[] = {a, build().intConst(1)};
  AstNode* steps = cumulSum({model().createNode<model::AstStepAtStartOrEnd>(AstKind::StepAtStartOrEnd,
                                                                            AstType::CumulExpr, stepArgs)});
  ModelConverter& converter = convertAll();
  const AccountedArray<PosBuilder>& registry = thisSearchWorker().posPacker_.builders_;
  ASSERT_EQ(registry.size, 4u);
  EXPECT_EQ(registry[0].builder, buildNoOverlapPos);
  EXPECT_EQ(registry[1].builder, buildCumulPos);
  EXPECT_EQ(registry[1].resource, converter.cumulOf(pulses));
  EXPECT_EQ(registry[2].builder, buildNoOverlapPos);
  // The two noOverlap entries must point to different resources even though both cover a, b and c.
  EXPECT_NE(registry[2].resource, registry[0].resource);
  EXPECT_EQ(registry[3].builder, buildReservoirPos);
  EXPECT_EQ(registry[3].resource, converter.reservoirOf(steps));
}

// A pulse capacity and a sum of steps convert (the loading tests propagate them); a lower limit on
// pulses and a pulse that may go negative, which would need a reservoir of pulses, do not.
TEST_F(ConverterTest, CumulGeOnPulsesAndNegativePulsesAreRefused) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  AstNode* pulses = cumulSum({pulse(a, build().intConst(2))});
  AstNode* le = build().cumulLimit(AstKind::CumulLe, pulses, 3);
  AstNode* ge = build().cumulLimit(AstKind::CumulGe, pulses, 1);
  model::AstVarNode* down = build().intVar(-2, 3);
  AstNode* negative = cumulSum({pulse(a, down)});
  AstNode* const stepArgs[] = {a, build().intConst(1)};
  AstNode* step = model().createNode<model::AstStepAtStartOrEnd>(AstKind::StepAtStartOrEnd,
                                                                 AstType::CumulExpr, stepArgs);
  AstNode* steps = cumulSum({step});
  // Conversion is done by hand instead of through convertAll, so the four nodes under test can be
  // skipped in topological order and then converted one at a time, catching each error.
  setModelIntVarCount(model().intVarCount());
  setModelIntervalVarCount(model().intervalVarCount());
  converter_.emplace(model());
  ModelConverter& c = *converter_;
  // Topological order converts operands before the nodes that use them, so the limits find their
  // cumul already built.
  for (AstNode* node : model().topologicalOrder()) {
    if (node == le || node == ge || node == negative || node == steps) continue;
    c.convert(node);
  }
  // Returns the ConversionError text, or "converted" when convert returns normally.
  auto message = [&](AstNode* node) {
    try {
      c.convert(node);
    } catch (const ConversionError& e) {
      return std::string(e.what());
    }
    return std::string("converted");
  };
  EXPECT_EQ(message(le), "converted");
  // Converting the CumulLe limit sets its limit of 3 as the pulses' capacity.
  EXPECT_EQ(c.cumulOf(pulses)->capacity_, 3);
  EXPECT_EQ(message(ge), "Not implemented reservoir feature.");
  EXPECT_EQ(message(negative), "Not implemented reservoir feature.");
  EXPECT_EQ(message(steps), "converted");
}

}  // namespace
}  // namespace morvane::worker::testing
