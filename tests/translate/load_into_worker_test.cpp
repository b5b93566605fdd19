// The conversion driver: its three answers, what it hands the worker, and the errors that end it.
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "model/writer/model_writer.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"
#include "search/set_times.h"
#include "translate/conversion_error.h"
#include "translate/convert_fixture.h"

namespace morvane::worker::testing {
namespace {

// Name of the allocator conversion uses; each test checks it is released after load, whatever load
// answered or threw.
constexpr const char* kArena = "ExpressionBuilderAllocator";

using LoadTest = ConvertFixture;

// An empty model loads with answer 0, and the worker receives presolve's three structures in order
// and the set-times dominance permission.
TEST_F(LoadTest, EmptyOrderLoadsAndHandsOverStructuresAndDominance) {
  result_.lnsStructures_ = {5, 7, 11};
  result_.setTimesDominance_ = true;
  EXPECT_EQ(load(), 0);
  ASSERT_EQ(w().nbStructures_, 3u);
  EXPECT_EQ(w().structures_[2], 11u);
  EXPECT_TRUE(thisSearchWorker().setTimes_.dominanceFlags_ & SetTimes::kDominanceAllowed);
  EXPECT_FALSE(hasAllocator(kArena));
}

TEST_F(LoadTest, DominanceStaysClearWhenPresolveFoundNone) {
  EXPECT_EQ(load(), 0);
  EXPECT_FALSE(thisSearchWorker().setTimes_.dominanceFlags_ & SetTimes::kDominanceAllowed);
}

// With the stop flag raised before loading, only the first of the two intervals is converted, load
// answers 2, and the structures are not handed over.
TEST_F(LoadTest, StopFlagLetsTheFirstNodeThroughAndAnswersTwo) {
  build().interval(0, 10, 2);
  build().interval(0, 10, 3);
  result_.lnsStructures_ = {1};
  w().stopFlag_.store(1);
  EXPECT_EQ(load(), 2);
  EXPECT_EQ(w().intervalVars_.size, 1u);
  EXPECT_EQ(w().nbStructures_, 0u);
  EXPECT_FALSE(hasAllocator(kArena));
}

// A false constant at the root makes load answer 1 at once.
TEST_F(LoadTest, RootFalseConstantIsInfeasible) {
  build().boolConst(0, /*root=*/true);
  EXPECT_EQ(load(), 1);
  EXPECT_FALSE(hasAllocator(kArena));
}

// An absent false constant at the root does not make the model infeasible.
TEST_F(LoadTest, RootTrueAndAbsentConstantsLoad) {
  build().boolConst(1, true);
  build().boolConst(0, true, model::PresenceStatus::Absent);
  EXPECT_EQ(loadAndPropagate(), 0);
}

// Both errors used to be printed while the conversion went on without the node.
TEST_F(LoadTest, KindsWithoutConversionEndWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<AstNode*(ModelBuilder&)> make;
    std::function<std::string(AstNode*)> message;
  };
  // Builds the expected message from the node's printed expression, with the prefix the converter
  // uses for kinds it has no conversion for.
  auto printed = [](AstNode* n) {
    std::ostringstream out;
    model::printExpression(out, n);
    return "Conversion not implemented: " + out.str();
  };
  const Case cases[] = {
      {"intEq",
       [](ModelBuilder& b) {
         AstNode* const args[] = {b.intVar(0, 5), b.intConst(3)};
         auto* n = b.m.createNode<model::AstIntEq>(AstKind::IntEq, AstType::BoolExpr, args);
         n->setIntRange(0, 1);
         n->setFlag(AstNode::RootFlag);
         return n;
       },
       printed},
      {"cumulPlus",
       [](ModelBuilder& b) {
         return b.m.createNode<model::AstCumulPlus>(AstKind::CumulPlus, AstType::CumulExpr);
       },
       [](AstNode*) {
         return std::string("Internal error: AstCumulPlus should not exist after presolve.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    ModelBuilder b = build();
    AstNode* node = c.make(b);
    // The expected text is taken before load, from the node as built.
    const std::string expected = c.message(node);
    try {
      load();
      ADD_FAILURE() << "the conversion went on";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), expected);
    }
    // The arena is released even when load ends by throwing.
    EXPECT_FALSE(hasAllocator(kArena));
  }
}

// Numbered variables keep their model index and name; unnumbered ones become auxiliaries indexed
// after them: the optional integer is intVar(2), the two unnumbered intervals are intervals 2 and
// 3.
TEST_F(LoadTest, VariablesKeepIndexAndNameAndAuxiliariesComeAfter) {
  model::AstVarNode* x = build().intVar(0, 9);
  model().setNodeName(x, "x");
  auto* flag = model().createNode<model::AstBoolVar>(AstKind::BoolVar, AstType::BoolExpr);
  flag->setIntRange(0, 1);
  // The flag takes the next integer index, so it becomes intVar(1), with the max 1 of its range.
  flag->varIndex = model().numberIntVar();
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model().setNodeName(a, "a");
  a->setValueFlag(AstNode::StartImpliedFlag);
  model::AstIntervalVar* both = build().interval(0, 10, 2);
  both->setValueFlag(AstNode::BothEndsImpliedFlag);
  build().intVar(3, 4, /*numbered=*/false, model::PresenceStatus::Optional);
  build().interval(5, 6, 1, model::PresenceStatus::Optional, /*numbered=*/false);
  build().interval(0, 0, 0, model::PresenceStatus::Absent, /*numbered=*/false);
  ASSERT_EQ(load(), 0);

  EXPECT_STREQ(w().intNames_[0], "x");
  EXPECT_EQ(intVar(0)->max, 9);
  EXPECT_EQ(intVar(1)->max, 1);
  EXPECT_STREQ(w().intervalNames_[0], "a");
  // The implied marks presolve left.
  EXPECT_FALSE(interval(0)->header.has(FlagStartNotImplied));
  EXPECT_TRUE(interval(0)->header.has(FlagEndNotImplied));
  EXPECT_FALSE(interval(1)->header.has(FlagStartNotImplied | FlagEndNotImplied));
  // The model has two integers and two intervals: auxiliaries are numbered from there.
  IntVar* aux = intVar(2);
  EXPECT_TRUE(aux->header.has(FlagAuxiliary));
  EXPECT_TRUE(aux->isOptional());
  EXPECT_EQ(aux->min, 3);
  ASSERT_EQ(w().intervalVars_.size, 4u);
  EXPECT_EQ(interval(2)->startMin, 5);
  EXPECT_TRUE(interval(2)->header.isOptional());
  EXPECT_TRUE(interval(3)->header.isAbsent());
}

// Precedences in both directions between present a and absent b post no callback on either
// interval.
TEST_F(LoadTest, AbsentIntervalsPrecedencePostsNothing) {
  model::AstIntervalVar* a = build().interval(0, 10, 2);
  model::AstIntervalVar* b = build().interval(0, 10, 2, model::PresenceStatus::Absent);
  build().precedence(a, b, 1);
  build().precedence(b, a, 1);
  ASSERT_EQ(load(), 0);
  EXPECT_EQ(interval(0)->header.firstCallback, kNoCallback);
  EXPECT_EQ(interval(1)->header.firstCallback, kNoCallback);
}

// Which of the precedence's intervals count as present: the callback on a is the one of the
// flags the driver passed. a's always-flag asserts that b present implies a present (relation
// 2), b's the reverse (relation 1).
TEST_F(LoadTest, FixedDelayPrecedenceTakesPresenceFlagsFromStatusAndRelation) {
  using P = model::PresenceStatus;
  struct Case {
    P a, b;
    uint8_t relation;
    int32_t type;
    bool aAlways, bAlways;
  };
  // A present status makes that side's flag true whatever the relation; for two optionals,
  // relation 1 sets only b's, 2 only a's, 3 both, and 0 and 4 neither.
  const Case cases[] = {
      {P::Present, P::Present, 0, 1, true, true},   {P::Optional, P::Optional, 0, 1, false, false},
      {P::Optional, P::Optional, 1, 3, false, true}, {P::Optional, P::Optional, 2, 0, true, false},
      {P::Optional, P::Optional, 3, 2, true, true},  {P::Optional, P::Optional, 4, 1, false, false},
      {P::Optional, P::Present, 1, 3, false, true},  {P::Present, P::Optional, 2, 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "relation " << int(c.relation) << " type " << c.type);
    restart();
    model::AstIntervalVar* a = build().interval(0, 10, 2, c.a);
    model::AstIntervalVar* b = build().interval(0, 10, 2, c.b);
    model::AstPrecedence* p = build().precedence(a, b, c.type, build().intConst(4));
    p->setPresenceRelation(c.relation);
    ASSERT_EQ(load(), 0);
    auto* onA = w().callbackAllocator_.at<PrecedenceCallbackData>(interval(0)->header.firstCallback);
    // The callback index packs four bits: type bit 1, then aAlways, type bit 0, then bAlways; the
    // row with relation 1 and type 3 gives 8 + 0 + 2 + 1 = 11.
    const unsigned k = unsigned((c.type & 2) != 0) * 8 + unsigned(c.aAlways) * 4 +
                       unsigned((c.type & 1) != 0) * 2 + unsigned(c.bAlways);
    EXPECT_EQ(onA->function, precedencePredCallbacks[k]);
    EXPECT_EQ(onA->delay, 4);
  }
}

// The chain's bounds come from the lengths 3, 4 and 5: b starts at 0 + 3 or later and c at 3 + 4,
// while c's start max 20 leaves b 20 - 4 = 16 and a 16 - 3 = 13; adding noOverlap changes none of
// them.
TEST_F(LoadTest, PrecedenceChainPropagatesAndNoOverlapKeepsIt) {
  for (bool withNoOverlap : {false, true}) {
    SCOPED_TRACE(withNoOverlap ? "with noOverlap" : "precedences only");
    restart();
    model::AstIntervalVar* a = build().interval(0, 20, 3);
    model::AstIntervalVar* b = build().interval(0, 20, 4);
    model::AstIntervalVar* c = build().interval(0, 20, 5);
    build().precedence(a, b, 1);
    build().precedence(b, c, 1);
    if (withNoOverlap) build().noOverlap({a, b, c});
    ASSERT_EQ(loadAndPropagate(), 0);
    expectStart(interval(0), 0, 13);
    expectStart(interval(1), 3, 16);
    expectStart(interval(2), 7, 20);
  }
}

// y first would end at 15 or later, past x's start max 10, so x goes first: x must end by y's
// start max 10, which fixes x at 0 and y at 10.
TEST_F(LoadTest, NoOverlapOfTwoLongIntervalsFixesBoth) {
  model::AstIntervalVar* x = build().interval(0, 10, 10);
  model::AstIntervalVar* y = build().interval(5, 10, 10);
  build().noOverlap({x, y});
  ASSERT_EQ(loadAndPropagate(), 0);
  expectStart(interval(0), 0, 0);
  expectStart(interval(1), 10, 10);
}

// The rows of the interval constraints: each one's propagator acts once loaded.
TEST_F(LoadTest, AlternativeRowMakesTheLastPossibleOptionPresent) {
  using P = model::PresenceStatus;
  // With one option absent the other is the only way left, so it is made present and main's start
  // narrows to its [4, 6].
  model::AstIntervalVar* main = build().interval(0, 20, 5);
  model::AstIntervalVar* gone = build().interval(0, 20, 5, P::Absent);
  model::AstIntervalVar* last = build().interval(4, 6, 5, P::Optional);
  AstNode* options = build().array(AstKind::IntervalVarArray, AstType::IntervalVarArray, {gone, last});
  AstNode* const args[] = {main, options};
  model().createNode<model::AstAlternative>(AstKind::Alternative, AstType::Constraint, args)
      ->setFlag(AstNode::RootFlag);
  ASSERT_EQ(loadAndPropagate(), 0);
  EXPECT_TRUE(interval(2)->header.isPresent());
  expectStart(interval(0), 4, 6);
}

// The span starts with any length and end; normalizeIntervalDomain must accept that domain before
// it is used.
TEST_F(LoadTest, SpanRowCoversItsMembers) {
  model::AstIntervalVar* s = build().interval(0, 50, 0);
  s->lengthMax = kLengthMax;
  s->endMax = kTimeMax;
  ASSERT_TRUE(s->normalizeIntervalDomain());
  model::AstIntervalVar* a = build().interval(2, 5, 3);
  model::AstIntervalVar* b = build().interval(10, 12, 2);
  AstNode* members = build().array(AstKind::IntervalVarArray, AstType::IntervalVarArray, {a, b});
  AstNode* const args[] = {s, members};
  model().createNode<model::AstSpan>(AstKind::Span, AstType::Constraint, args)
      ->setFlag(AstNode::RootFlag);
  ASSERT_EQ(loadAndPropagate(), 0);
  // The span takes a's start range [2, 5] and b's end range, 10 + 2 to 12 + 2, as its own end
  // range.
  expectStart(interval(0), 2, 5);
  EXPECT_EQ(interval(0)->endMin, 12);
  EXPECT_EQ(interval(0)->endMax, 14);
}

// The matrix is read row by row, so going from type 0 to type 1 costs 5: x fixed at 0 with length
// 10 leaves y no room before it, so y starts at 10 + 5 = 15 or later.
TEST_F(LoadTest, NoOverlapRowWithTransitionTimes) {
  model::AstIntervalVar* x = build().interval(0, 0, 10);
  model::AstIntervalVar* y = build().interval(0, 30, 10);
  AstNode* list = build().array(AstKind::IntervalVarArray, AstType::IntervalVarArray, {x, y});
  const int32_t typeValues[] = {0, 1};
  AstNode* types = model().createIntArray(typeValues);
  AstNode* const seqArgs[] = {list, types};
  AstNode* seq = model().createNode<AstNode>(AstKind::SequenceVar, AstType::SequenceVar, seqArgs);
  const int32_t times[] = {0, 5, 5, 0};
  AstNode* matrix = model().createIntMatrix(2, times);
  AstNode* const args[] = {seq, matrix};
  model().createNode<model::AstNoOverlap>(AstKind::NoOverlap, AstType::Constraint, args)
      ->setFlag(AstNode::RootFlag);
  ASSERT_EQ(loadAndPropagate(), 0);
  EXPECT_EQ(interval(1)->startMin, 15);
}

// Pulses of height 2 (times the scale) on a fixed at 0 and b starting in [0, bStartMax], both of
// length 5, and a pulse of variable height in [0, 6] (times the scale) on c, far from both, under
// each cumulLe of the list in turn. The scale 100 takes the timetable past its discrete variant.
TEST_F(LoadTest, PulseCapacityRowPropagates) {
  // Heights add up where pulses overlap: 2 + 2 exceeds 3 but not 4, so under capacity 3 b is
  // pushed to a's end at 5; with b fixed at 0 the overlap cannot be avoided; scaled by 100, 200 +
  // 200 exceeds 300 and 399 alike.
  struct Case {
    const char* what;
    int32_t scale;
    int32_t bStartMax;
    std::vector<int32_t> capacities;
    int expected;  // 0 fixpoint, 1 infeasible
    int32_t bStartMin;
  } cases[] = {
      {"overlap pushed past a", 1, 10, {3}, 0, 5},
      {"room for both", 1, 10, {4}, 0, 0},
      {"a smaller second capacity lowers it", 1, 10, {5, 3}, 0, 5},
      {"a larger second capacity changes nothing", 1, 10, {3, 5}, 0, 5},
      {"two fixed overlapping pulses", 1, 0, {3}, 1, 0},
      {"general timetable pushes", 100, 10, {300}, 0, 5},
      {"general timetable, infeasible", 100, 0, {399}, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    restart();
    model::AstIntervalVar* a = build().interval(0, 0, 5);
    model::AstIntervalVar* b = build().interval(0, k.bStartMax, 5);
    model::AstIntervalVar* c = build().interval(50, 50, 1);
    model::AstVarNode* h = build().intVar(0, 6 * k.scale);
    AstNode* sum = build().cumulSum({build().pulse(a, build().intConst(2 * k.scale)),
                                     build().pulse(b, build().intConst(2 * k.scale)),
                                     build().pulse(c, h)});
    // Each capacity posts a separate limit on the same sum, so the smallest one is the one that
    // binds.
    for (int32_t capacity : k.capacities) build().cumulLimit(AstKind::CumulLe, sum, capacity);
    ASSERT_EQ(loadAndPropagate(), k.expected);
    if (k.expected != 0) continue;
    expectStart(interval(1), k.bStartMin, k.bStartMax);
    // The height variable is kept within the capacity in force.
    EXPECT_EQ(intVar(0)->max, *std::min_element(k.capacities.begin(), k.capacities.end()));
  }
}

// The objective's levels map to the worker's integers in order, and direction 1 leaves minimize
// false; with no levels the count is 0 and minimize is not checked.
TEST_F(LoadTest, ObjectivesOfConsecutiveLevels) {
  for (uint32_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    restart();
    std::vector<AstNode*> levels;
    for (uint32_t i = 0; i < n; ++i) levels.push_back(build().intVar(0, int32_t(10 + i)));
    AstNode* array = model().createNode<AstNode>(AstKind::IntExprArray, AstType::IntExprArray, levels);
    build().objective(AstKind::OptimizeConsecutively, array, 1);
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(w().objective_.count, n);
    if (n > 0) {
      EXPECT_FALSE(w().objective_.minimize);
    }
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(w().objective_.vars[i], intVar(i));
  }
}

// The tied variable takes the attribute's range 5 to 11, which is a's start [2, 8] plus its length
// 3, and direction 0 makes the objective a minimization.
TEST_F(LoadTest, ObjectiveOnAnAttributeGetsATiedVariable) {
  model::AstIntervalVar* a = build().interval(2, 8, 3);
  build().objective(AstKind::Optimize, build().attribute(a, 1), 0);
  ASSERT_EQ(loadAndPropagate(), 0);
  ASSERT_EQ(w().objective_.count, 1u);
  EXPECT_TRUE(w().objective_.minimize);
  EXPECT_EQ(w().objective_.vars[0]->min, 5);
  EXPECT_EQ(w().objective_.vars[0]->max, 11);
}

}  // namespace
}  // namespace morvane::worker::testing
