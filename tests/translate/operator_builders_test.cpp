// The operator builders over the full catalogue: which variant and pattern each picks, the
// operand order it stores, the root range tests folded into a variable's domain, the presence
// links posted instead of nodes, and the n-ary grouping of sums and extrema with its levels.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/expr/expr_callback.h"
#include "propagators/expr/guard.h"
#include "propagators/expr/nary_min_max.h"
#include "propagators/expr/optional_sum.h"
#include "propagators/expr/plus_minus.h"
#include "propagators/expr/presence_links.h"
#include "propagators/expr/sum_r.h"
#include "translate/builder_fixture.h"

namespace morvane::worker {
namespace {

using K = ExprKind;

class OperatorBuilderTest : public testing::BuilderFixture {
protected:
  IntVar* var(int32_t lo, int32_t hi, PresenceStatus p = Present) {
    return createAuxIntVar(packRange(lo, hi), p);
  }
  const ExprNode* leaf(int32_t lo, int32_t hi, PresenceStatus p = Present) {
    return b().intVar(var(lo, hi, p));
  }
  IntervalVar* interval(PresenceStatus p) { return createAuxIntervalVar(p, 0, 10, 1, 12, 1, 2); }
  uint32_t auxCount() const { return thisWorker().intVars_.size; }
  int start() {
    finishWorkerModel();
    return runInitialPropagation();
  }
  // The records on a variable's chain, first attached first.
  std::vector<VarCallback*> chain(const VarHeader& h) {
    std::vector<VarCallback*> out;
    for (uint32_t off = h.firstCallback; off != kNoCallback;
         off = w().callbackAllocator_.at<VarCallback>(off)->next) {
      out.push_back(w().callbackAllocator_.at<VarCallback>(off));
    }
    return out;
  }
  IntVar* leafVar(const ExprNode* n) {
    EXPECT_EQ(n->patternId, kVarLeaf);
    return ExprNode::leafVar(n);
  }
};

TEST_F(OperatorBuilderTest, DifferenceInARangeFusesAsAConstraintAndIsCutWhenReified) {
  IntVar* x = var(0, 5);
  IntVar* y = var(0, 5);
  const ExprNode* posted = b().intInRange(b().intMinus(b().intVar(x), b().intVar(y)), 2, 3, true);
  EXPECT_EQ(posted->patternId, 393);
  b().post(posted);

  // b == (x - y in [2, 3]): the open pattern is not an operand, so x - y becomes a variable
  // (its root 49) and the test is InRange_PR(Var) with root 157.
  IntVar* x2 = var(0, 5);
  IntVar* y2 = var(0, 5);
  IntVar* flag = var(0, 1);
  const ExprNode* test = b().intInRange(b().intMinus(b().intVar(x2), b().intVar(y2)), 2, 3, false);
  EXPECT_EQ(test->patternId, 156);
  IntVar* difference = w().intVarAt(test->words()[0]);
  EXPECT_NE(difference, x2);
  EXPECT_EQ(difference->min, -5);
  EXPECT_EQ(difference->max, 5);
  const ExprNode* reified = b().intIdentity(b().boolVar(flag), test);
  EXPECT_EQ(reified->patternId, 157);
  b().post(reified);

  ASSERT_TRUE(x2->setValue(4));
  ASSERT_TRUE(y2->setValue(1));
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(x->min, 2);
  EXPECT_EQ(y->max, 3);
  EXPECT_EQ(difference->min, 3);
  EXPECT_EQ(difference->max, 3);
  EXPECT_EQ(flag->min, 1);
}

TEST_F(OperatorBuilderTest, ArithmeticVariantsAndOperandOrder) {
  IntVar* x = var(1, 4);
  IntVar* ox = var(1, 4, Optional);
  const uint32_t rx = w().refOf(x);
  const uint32_t rox = w().refOf(ox);
  struct Case {
    const char* what;
    const ExprNode* node;
    PatternId id;
    std::vector<uint32_t> words;  // leading payload words; empty: not checked
  };
  const Case cases[] = {
      {"x * 0, x present, is the constant 0", b().intTimes(b().intVar(x), b().intConstant(0)), 0,
       {0}},
      {"x * 0, x optional", b().intTimes(b().intVar(ox), b().intConstant(0)), 198, {rox}},
      {"2 * x", b().intTimes(b().intConstant(2), b().intVar(x)), 176, {2, rx}},
      {"x * 2: the constant first", b().intTimes(b().intVar(x), b().intConstant(2)), 176, {2, rx}},
      {"x * 2, x optional", b().intTimes(b().intVar(ox), b().intConstant(2)), 182, {2, rox}},
      {"x - 5 is x + (-5)", b().intMinus(b().intVar(x), b().intConstant(5)), 14,
       {uint32_t(-5), rx}},
      {"x - 5, x optional", b().intMinus(b().intVar(ox), b().intConstant(5)), 30,
       {uint32_t(-5), rox}},
      {"x / 3", b().intDiv(b().intVar(x), b().intConstant(3)), 208, {rx, 3}},
      {"optional x - present y: the present one first", b().intMinus(b().intVar(ox), b().intVar(x)),
       80, {rx, rox}},
      {"x * boolean: the boolean first", b().intTimes(b().intVar(x), b().boolVar(var(0, 1))), 186,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.node, nullptr);
    EXPECT_EQ(c.node->patternId, c.id);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(c.node->words()[i], c.words[i]) << i;
  }
  // (7 - x) + a / 2 is built bottom-up as ids 50 and 210, which the fused pattern 352 joins.
  IntervalVar* a = interval(Present);
  const ExprNode* fused = b().intPlus(b().intMinus(b().intConstant(7), b().intVar(x)),
                                      b().intDiv(b().endOf(a), b().intConstant(2)));
  EXPECT_EQ(fused->patternId, 352);
  EXPECT_EQ(fused->words()[0], 7u);
  EXPECT_EQ(fused->words()[1], rx);
  EXPECT_EQ(fused->words()[2], w().refOf(a) + 1);
  EXPECT_EQ(fused->words()[3], 2u);

  // x / 0: the divisor is a variable fixed at 0, left to the division demon.
  const ExprNode* byZero = b().intDiv(b().intVar(x), b().intConstant(0));
  EXPECT_EQ(byZero->patternId, 216);
  IntVar* zero = w().intVarAt(byZero->words()[1]);
  EXPECT_NE(zero, x);
  EXPECT_EQ(zero->min, 0);
  EXPECT_EQ(zero->max, 0);
}

// A root range test on a variable narrows its domain at once, and counts the change as
// propagation (a model variable here, index 0).
TEST_F(OperatorBuilderTest, RootRangeTestsFoldIntoTheVariable) {
  enum Outcome { Node, Narrowed, MadeAbsent, Infeasible };
  struct Case {
    const char* what;
    bool notIn;
    int32_t lo, hi;
    int32_t vlo, vhi;
    PresenceStatus presence;
    Outcome outcome;
    int32_t min, max;  // the variable after a fold
  };
  const Case cases[] = {
      {"not in [5, 7] inside [0, 10]: a demon keeps the hole", true, 5, 7, 0, 10, Present, Node, 0, 10},
      {"not in [5, 7] over [0, 6]", true, 5, 7, 0, 6, Present, Narrowed, 0, 4},
      {"not in [5, 7] over [6, 9]", true, 5, 7, 6, 9, Present, Narrowed, 8, 9},
      {"not in [5, 7] over [8, 9]: entailed", true, 5, 7, 8, 9, Present, Narrowed, 8, 9},
      {"not in [5, 7] over [0, 4]: entailed", true, 5, 7, 0, 4, Present, Narrowed, 0, 4},
      {"not in [5, 7] over present [6, 7]", true, 5, 7, 6, 7, Present, Infeasible, 0, 0},
      {"not in [5, 7] over optional [6, 7]", true, 5, 7, 6, 7, Optional, MadeAbsent, 0, 0},
      {"in [2, 4] over [0, 10]", false, 2, 4, 0, 10, Present, Narrowed, 2, 4},
      {"in [2, 4] over [3, 3]: entailed", false, 2, 4, 3, 3, Present, Narrowed, 3, 3},
      {"in [20, 30] over present [0, 10]", false, 20, 30, 0, 10, Present, Infeasible, 0, 0},
      {"in [20, 30] over optional [0, 10]", false, 20, 30, 0, 10, Optional, MadeAbsent, 0, 0},
      {"in [-2147483647, 5] over [0, 10]", false, -2147483647, 5, 0, 10, Present, Narrowed, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    setModelIntVarCount(1);
    IntVar* v = createIntVar(0, packRange(c.vlo, c.vhi), c.presence, "v");
    const uint32_t changedBefore = w().nbChangedVars_;
    const ExprNode* leafNode = b().intVar(v);
    if (c.outcome == Infeasible) {
      EXPECT_THROW(c.notIn ? b().intNotInRange(leafNode, c.lo, c.hi, true)
                           : b().intInRange(leafNode, c.lo, c.hi, true),
                   InfeasibilityException);
      continue;
    }
    const ExprNode* n = c.notIn ? b().intNotInRange(leafNode, c.lo, c.hi, true)
                                : b().intInRange(leafNode, c.lo, c.hi, true);
    if (c.outcome == Node) {
      EXPECT_EQ(n->patternId, 166);
      EXPECT_EQ(v->min, c.min);
      EXPECT_EQ(v->max, c.max);
      continue;
    }
    EXPECT_EQ(n, b().trueNode());
    if (c.outcome == MadeAbsent) {
      EXPECT_TRUE(v->isAbsent());
    } else {
      EXPECT_EQ(v->min, c.min);
      EXPECT_EQ(v->max, c.max);
    }
    const bool changed = c.outcome == MadeAbsent || c.min != c.vlo || c.max != c.vhi;
    EXPECT_EQ(w().nbChangedVars_ - changedBefore, changed ? 1u : 0u);
  }
}

TEST_F(OperatorBuilderTest, RootRelationsOfTwoPresencesArePresenceLinks) {
  IntervalVar* a = interval(Optional);
  IntervalVar* c = interval(Optional);
  IntVar* x = var(0, 3, Optional);
  // Or at the root: no node, one demon on each interval.
  EXPECT_EQ(b().boolOr(b().presenceOf(a), b().presenceOf(c), true), nullptr);
  ASSERT_EQ(chain(a->header).size(), 1u);
  EXPECT_EQ(chain(a->header)[0]->function, PresenceOr::propagateItvToItv);
  EXPECT_EQ(chain(c->header)[0]->function, PresenceOr::propagateItvToItv);
  // Used as a value it is a node over the two literals.
  EXPECT_EQ(b().boolOr(b().presenceOf(a), b().presenceOf(c), false)->patternId, 268);

  // Implication keeps its direction: forward on the interval, backward on the variable.
  IntervalVar* d = interval(Optional);
  EXPECT_EQ(b().boolImplies(b().presenceOf(d), b().intPresenceOf(b().intVar(x)), true), nullptr);
  EXPECT_EQ(chain(d->header)[0]->function, PresenceImplies::forwardItvToVar);
  EXPECT_EQ(chain(x->header)[0]->function, PresenceImplies::backwardVarToItv);

  // Nand with the variable first: the interval goes first all the same.
  IntervalVar* e = interval(Optional);
  IntVar* y = var(0, 3, Optional);
  EXPECT_EQ(b().boolNand(b().intPresenceOf(b().intVar(y)), b().presenceOf(e), true), nullptr);
  EXPECT_EQ(chain(e->header)[0]->function, PresenceNand::propagateItvToVar);
  EXPECT_EQ(chain(y->header)[0]->function, PresenceNand::propagateVarToItv);

  // And has no link: a node over both literals, which posted requires both.
  IntervalVar* f = interval(Optional);
  IntervalVar* g = interval(Optional);
  const ExprNode* both = b().boolAnd(b().presenceOf(f), b().presenceOf(g), true);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->patternId, 252);
  b().post(both);
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(f->header.isPresent());
  EXPECT_TRUE(g->header.isPresent());
}

TEST_F(OperatorBuilderTest, SumsAndExtremaOfFewOperands) {
  const ExprNode* ox = leaf(2, 5, Optional);
  const ExprNode* px = leaf(0, 3);
  const ExprNode* py = leaf(1, 2);

  IntVar* zero = leafVar(b().intSum(nullptr, 0));
  EXPECT_TRUE(zero->isPresent());
  EXPECT_EQ(zero->min, 0);
  EXPECT_EQ(zero->max, 0);
  EXPECT_EQ(b().intSum(&px, 1), px);
  EXPECT_EQ(b().intSum(&ox, 1)->patternId, 8);  // guard with default 0

  EXPECT_TRUE(leafVar(b().intMax(nullptr, 0))->isAbsent());
  EXPECT_EQ(b().intMax(&ox, 1), ox);
  const ExprNode* two[] = {px, py};
  EXPECT_EQ(b().intMax(two, 2)->patternId, 96);
  EXPECT_EQ(b().intMin(two, 2)->patternId, 126);

  // A present and an optional operand: an n-ary maximum on a new variable.
  const ExprNode* mixed[] = {px, ox};
  IntVar* r = leafVar(b().intMax(mixed, 2));
  ASSERT_FALSE(chain(r->header).empty());
  EXPECT_EQ(chain(r->header)[0]->function, NaryMaxRVar::propagateOnResult);
  EXPECT_TRUE(r->isPresent());
  EXPECT_EQ(r->max, 5);
}

TEST_F(OperatorBuilderTest, NaryGroupingByPatternId) {
  // Five variable leaves: one sum demon of five terms.
  std::vector<const ExprNode*> five;
  for (int i = 0; i < 5; ++i) five.push_back(leaf(0, i + 1));
  const uint32_t before = auxCount();
  IntVar* r = leafVar(b().intSum(five.data(), 5));
  EXPECT_EQ(auxCount(), before + 1);
  ASSERT_EQ(chain(r->header).size(), 1u);
  EXPECT_EQ(chain(r->header)[0]->function, SumR::propagateVar);
  EXPECT_EQ(reinterpret_cast<SumRCallback*>(chain(r->header)[0])->count, 5u);

  // An optional variable and two present attributes: the attribute pair is a binary sum cut to
  // a variable u; the n-ary sum over x and u is a group of two, so a binary sum r == g + u with x
  // guarded (absent counts 0) by g.
  IntVar* x = var(0, 4, Optional);
  IntervalVar* a1 = interval(Present);
  IntervalVar* a2 = interval(Present);
  const ExprNode* ops[] = {b().startOf(a1), b().intVar(x), b().lengthOf(a2)};
  const uint32_t before2 = auxCount();
  IntVar* s = leafVar(b().intSum(ops, 3));
  EXPECT_EQ(auxCount(), before2 + 3);
  ASSERT_EQ(chain(s->header).size(), 1u);
  const auto* plus = reinterpret_cast<ExprCallback*>(chain(s->header)[0]);
  EXPECT_EQ(plus->function, Plus_PR_PR::propagateVarVar);
  EXPECT_EQ(plus->words[0], w().refOf(s));
  IntVar* g = w().intVarAt(plus->words[1]);
  IntVar* u = w().intVarAt(plus->words[2]);
  ASSERT_FALSE(chain(g->header).empty());
  EXPECT_EQ(chain(g->header)[0]->function, Guard_OR_C::propagateVar);
  ASSERT_FALSE(chain(u->header).empty());
  EXPECT_EQ(chain(u->header)[0]->function, Plus_PR_PR::propagateAttrAttr);

  ASSERT_TRUE(x->setRange(3, 3, Present));
  ASSERT_TRUE(a1->setAttributeRange(0, packRange(4, 4), Optional, kReasonSearch));
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(s->min, 3 + 4 + 1);
  EXPECT_EQ(s->max, 3 + 4 + 2);
}

// The levels of the sum tree: auxiliary variables made (r included) and what ties the last one.
TEST_F(OperatorBuilderTest, LongSumsSplitIntoBalancedLevels) {
  struct Case {
    uint32_t n;
    bool weighted;
    uint32_t aux;        // variables made, r included
    bool binaryTop;      // r == u1 + u2 rather than a demon
    uint32_t topCount;   // terms of the demon into r
  };
  const Case cases[] = {
      {15, false, 1, false, 15}, {16, false, 3, true, 0},  {40, false, 4, false, 3},
      {226, false, 19, true, 0}, {7, true, 1, false, 7},   {8, true, 3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.weighted ? " weighted" : ""));
    std::vector<const ExprNode*> ops;
    std::vector<IntVar*> terms;
    int64_t expected = 0;
    for (uint32_t i = 0; i < c.n; ++i) {
      IntVar* t = var(0, 1);
      terms.push_back(t);
      if (c.weighted) {
        ops.push_back(b().intTimes(b().intConstant(int32_t(i % 3) + 1), b().intPresenceOf(b().intVar(
                                                                      var(0, 1, Optional)))));
      } else {
        ops.push_back(b().intVar(t));
      }
    }
    const uint32_t before = auxCount();
    IntVar* r = leafVar(b().intSum(ops.data(), c.n));
    EXPECT_EQ(auxCount() - before, c.aux);
    ASSERT_FALSE(chain(r->header).empty());
    VarCallback* top = chain(r->header)[0];
    if (c.binaryTop) {
      EXPECT_EQ(top->function, Plus_PR_PR::propagateVarVar);
    } else {
      EXPECT_EQ(reinterpret_cast<SumRCallback*>(top)->count, c.topCount);
    }
    if (c.weighted) continue;
    for (uint32_t i = 0; i < c.n; ++i) {
      ASSERT_TRUE(terms[i]->setValue(int32_t(i % 2)));
      expected += i % 2;
    }
    ASSERT_EQ(w().propagate(), 0);
    EXPECT_EQ(r->min, expected);
    EXPECT_EQ(r->max, expected);
  }
}

// Each group of a sum's grouping (a run of attributes or weighted literals, a group of a long
// sum) is a variable held to the range on its own. Where the whole's range does not imply that,
// the sum is one demon held only as a whole; it was grouped and refused values the whole takes
// (a + b + x == 10^9 with a = b = 7*10^8 was infeasible). Where the rest of the sum only pushes
// back toward the range, or the groups fit, the grouping stays.
TEST_F(OperatorBuilderTest, SumGroupsThatMayPassTheRangeGiveWayToOneWholeSum) {
  enum Shape { Attributes, Long, Weighted };
  struct Case {
    const char* what;
    Shape shape;
    // The grouped terms: two starts, or the first 9 of 18 variables, in [lo1, hi1] fixed to v1
    // (weighted literals: 8 of weight hi1, all present); the others (x, or the last 9) in
    // [lo2, hi2] fixed to v2.
    int32_t lo1, hi1, v1, lo2, hi2, v2;
    bool whole;  // one whole sum rather than the grouping
  };
  const Case cases[] = {
      {"attributes past the range, x pushes back", Attributes, 600000000, 700000000, 700000000,
       -1000000000, 0, -400000000, true},
      {"attributes within the range", Attributes, 0, 100, 100, -1000000000, 1000000000, 999999800,
       false},
      {"long sum, wide terms first", Long, 500000000, 600000000, 550000000, -600000000, -500000000,
       -500000000, true},
      {"long sum of wide terms that only add", Long, 0, 600000000, 100000000, 0, 600000000, 0,
       false},
      {"weighted literals past the range", Weighted, 0, 200000000, 0, -1000000000, 0, -600000000,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::vector<const ExprNode*> ops;
    std::vector<IntervalVar*> starts;
    std::vector<IntVar*> first;  // fixed to v1 (literals: made present)
    std::vector<IntVar*> rest;   // fixed to v2
    int64_t value = 0;
    if (c.shape == Attributes) {
      for (int k = 0; k < 2; ++k) {
        starts.push_back(createAuxIntervalVar(Present, c.lo1, c.hi1, c.lo1, c.hi1 + 10, 0, 10));
        ops.push_back(b().startOf(starts.back()));
        value += c.v1;
      }
    } else if (c.shape == Weighted) {
      for (int k = 0; k < 8; ++k) {
        first.push_back(var(0, 1, Optional));
        const ExprNode* literal = b().intPresenceOf(b().intVar(first.back()));
        ops.push_back(b().intTimes(b().intConstant(c.hi1), literal));
        value += c.hi1;
      }
    } else {
      for (int k = 0; k < 9; ++k) {
        first.push_back(var(c.lo1, c.hi1));
        ops.push_back(b().intVar(first.back()));
        value += c.v1;
      }
    }
    for (int k = 0; k < (c.shape == Long ? 9 : 1); ++k) {
      rest.push_back(var(c.lo2, c.hi2));
      ops.push_back(b().intVar(rest.back()));
      value += c.v2;
    }
    IntVar* r = leafVar(b().intSum(ops.data(), uint32_t(ops.size())));
    ASSERT_FALSE(chain(r->header).empty());
    EXPECT_EQ(chain(r->header)[0]->function == OptionalSum::propagate, c.whole);

    for (IntervalVar* i : starts) {
      ASSERT_TRUE(i->setAttributeRange(0, packRange(c.v1, c.v1), Present, kReasonSearch));
    }
    for (IntVar* v : first) {
      ASSERT_TRUE(c.shape == Weighted ? v->setRange(0, 1, Present) : v->setValue(c.v1));
    }
    for (IntVar* v : rest) ASSERT_TRUE(v->setValue(c.v2));
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(r->min, value);
    EXPECT_EQ(r->max, value);
  }
}

// A single term reaches the sum emitter only through the table: one demon of one term, r == x.
TEST_F(OperatorBuilderTest, SumEmitterOfOneTermIsOneDemon) {
  IntVar* x = var(2, 6);
  IntVar* r = var(-100, 100, Optional);
  const ExprNode* leafNode = b().intVar(x);
  const PatternEntry* e = b().patterns().find({uint32_t(K::SumR), kVarLeaf, kNoPattern});
  ASSERT_NE(e, nullptr);
  e->emitter.sum()(r, &leafNode, 1, &b());
  EXPECT_TRUE(r->isPresent());
  ASSERT_EQ(chain(r->header).size(), 1u);
  EXPECT_EQ(reinterpret_cast<SumRCallback*>(chain(r->header)[0])->count, 1u);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(r->min, 2);
  EXPECT_EQ(r->max, 6);
}

}  // namespace
}  // namespace morvane::worker
