/*
 * Tests the boolean connectives in their value form, where a result variable r must equal an
 * operation on one or two operands. Each table case gives the presence and range of r, x1 and x2,
 * posts the connective, and checks what the first propagation in start() leaves, or that start()
 * returns 1. restart() then gives a fresh worker, so no case sees the variables or records of
 * another. Further tests cover presence literals marked with ref(...) | 1, constant operands
 * passed as word(...), which variables carry records, and demons that stay on after the root.
 */
#include "expr_fixture.h"
#include "propagators/expr/bool_connectives.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class BoolValuesTest : public ExprFixture {
protected:
  // Replaces the worker with a fresh one built from default parameters, with no mapping, master or
  // inbox.
  void restart() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
};

// r == x1 ∘ x2 over two boolean IntVars: the states after the first propagation.
struct Case {
  const char* what;
  void (*post)(const ExprNode*);
  // Each state is a presence status with the bounds lo and hi; the after-states are left empty in
  // cases that expect failure.
  VarState r, x1, x2;
  // When set, the post passes one extra word, 0, for that byte.
  uint8_t links;  // 1 when the kind ends with the presenceLinks byte
  // The value start() must return: 0 when propagation succeeds, 1 in the cases marked as failure.
  int result;
  VarState rAfter, x1After, x2After;
};


// Read a case as r == x1 op x2. For example, "and, x1 = 1, r = 0" forces x2 to 0, since 1 and x2
// must be false.
TEST_F(BoolValuesTest, ConnectivesOverTwoVariables) {
  const Case cases[] = {
      {"and, x1 = 1: nothing", And_PB_PB::postPropagateVarVar, {P, 0, 1}, {P, 1, 1}, {P, 0, 1}, 0, 0,
       {P, 0, 1}, {P, 1, 1}, {P, 0, 1}},
      {"and, x1 = 1, r = 0: x2 = 0", And_PB_PB::postPropagateVarVar, {P, 0, 0}, {P, 1, 1}, {P, 0, 1}, 0, 0,
       {P, 0, 0}, {P, 1, 1}, {P, 0, 0}},
      {"and, x1 = 0 forces r = 0", And_PB_PB::postPropagateVarVar, {O, 0, 1}, {P, 0, 0}, {P, 0, 1}, 0, 0,
       {P, 0, 0}, {P, 0, 0}, {P, 0, 1}},
      {"implies, r = 0: x1 = 1, x2 = 0", Implies_PB_PB::postPropagateVarVar, {P, 0, 0}, {P, 0, 1}, {P, 0, 1},
       0, 0, {P, 0, 0}, {P, 1, 1}, {P, 0, 0}},
      {"implies, r = 1, x2 = 0: x1 = 0", Implies_PB_PB::postPropagateVarVar, {P, 1, 1}, {P, 0, 1}, {P, 0, 0},
       0, 0, {P, 1, 1}, {P, 0, 0}, {P, 0, 0}},
      {"eq, r = 0, x1 = 1: x2 = 0", Eq_PB_PB::postPropagateVarVar, {P, 0, 0}, {P, 1, 1}, {P, 0, 1}, 0, 0,
       {P, 0, 0}, {P, 1, 1}, {P, 0, 0}},
      {"ne, r = 0, x2 = 1: x1 = 1", Ne_PB_PB::postPropagateVarVar, {P, 0, 0}, {P, 0, 1}, {P, 1, 1}, 0, 0,
       {P, 0, 0}, {P, 1, 1}, {P, 1, 1}},
      {"nand, r = 0: both 1", Nand_PB_PB::postPropagateVarVar, {P, 0, 0}, {P, 0, 1}, {P, 0, 1}, 0, 0,
       {P, 0, 0}, {P, 1, 1}, {P, 1, 1}},
      {"absent r under present operands", Or_PB_PB::postPropagateVarVar, {A, 0, 1}, {P, 0, 1}, {P, 0, 1}, 0, 1,
       {}, {}, {}},
      {"or, x2 optional: r and x2 stay optional, x2 = 1", Or_PB_OB::postPropagateVarVar, {O, 1, 1}, {P, 0, 0},
       {O, 0, 1}, 0, 0, {O, 1, 1}, {P, 0, 0}, {O, 1, 1}},
      {"and, x2 optional, no value for r: both absent", And_PB_OB::postPropagateVarVar, {O, 1, 1}, {P, 0, 0},
       {O, 0, 1}, 0, 0, {A, 0, 0}, {P, 0, 0}, {A, 0, 0}},
      {"and, x2 optional, present r without value: failure", And_PB_OB::postPropagateVarVar, {P, 1, 1},
       {P, 0, 0}, {O, 0, 1}, 0, 1, {}, {}, {}},
      {"and, r absent: x2 absent, x1 kept", And_PB_OB::postPropagateVarVar, {A, 0, 1}, {P, 0, 1}, {O, 0, 1}, 0,
       0, {A, 0, 0}, {P, 0, 1}, {A, 0, 0}},
      {"and, r absent and x2 present: failure", And_PB_OB::postPropagateVarVar, {A, 0, 1}, {P, 0, 1},
       {P, 0, 1}, 0, 1, {}, {}, {}},
      {"or, both optional at 0, r = 1: r absent only", Or_OB_OB::postPropagateVarVar, {O, 1, 1}, {O, 0, 0},
       {O, 0, 0}, 1, 0, {A, 0, 0}, {O, 0, 0}, {O, 0, 0}},
      {"or, both at 0 and x1 present, r = 1: x2 absent too", Or_OB_OB::postPropagateVarVar, {O, 1, 1},
       {P, 0, 0}, {O, 0, 0}, 1, 0, {A, 0, 0}, {P, 0, 0}, {A, 0, 0}},
      {"and, both optional, r present: both present", And_OB_OB::postPropagateVarVar, {P, 0, 1}, {O, 0, 1},
       {O, 0, 1}, 1, 0, {P, 0, 1}, {P, 0, 1}, {P, 0, 1}},
      {"and, both optional, x1 present, r = 1: x2 = 1, x1 untouched", And_OB_OB::postPropagateVarVar,
       {O, 1, 1}, {P, 0, 1}, {O, 0, 1}, 1, 0, {O, 1, 1}, {P, 0, 1}, {O, 1, 1}},
      {"implies, antecedent optional, consequent first in the record", Implies_OB_PB::postPropagateVarVar,
       {P, 0, 0}, {P, 0, 1}, {O, 0, 1}, 0, 0, {P, 0, 0}, {P, 0, 0}, {P, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r.lo, c.r.hi, c.r.status);
    IntVar* x1 = var(c.x1.lo, c.x1.hi, c.x1.status);
    IntVar* x2 = var(c.x2.lo, c.x2.hi, c.x2.status);
    if (c.links) {
      post(c.post, {ref(r), ref(x1), ref(x2)}, {0});
    } else {
      post(c.post, {ref(r), ref(x1), ref(x2)});
    }
    // ASSERT stops the test at the first mismatch, so later cases never run on a state left by a
    // failed one.
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      const IntVar* vars[] = {r, x1, x2};
      const VarState* after[] = {&c.rAfter, &c.x1After, &c.x2After};
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i == 0 ? "r" : (i == 1 ? "x1" : "x2"));
        EXPECT_EQ(vars[i]->header.presence(), after[i]->status);
        // An absent variable's bounds carry no meaning, so only its presence is compared.
        if (after[i]->status != Absent) expectRange(vars[i], after[i]->lo, after[i]->hi);
      }
    }
    // Every case creates new variables, so the worker is rebuilt rather than reused.
    restart();
  }
}

// Both are optional at 0. r == not x cannot hold with both values at 0, so both are made absent.
TEST_F(BoolValuesTest, NegationOfAnOptionalOperand) {
  IntVar* r = var(0, 0, Optional);
  IntVar* x = var(0, 0, Optional);
  post(Not_OB::postPropagateVar, {ref(r), ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(r->isAbsent());
  EXPECT_TRUE(x->isAbsent());
}

// p1 is present, so p1 == p2 holds exactly when p2 is present: r = 1 makes b present and r = 0
// makes it absent.
TEST_F(BoolValuesTest, PresenceLiteralsFollowTheResult) {
  // r == (p1 == p2), p1's interval present: p2's interval follows r.
  for (int32_t rv : {0, 1}) {
    SCOPED_TRACE(rv);
    IntVar* r = var(rv, rv);
    IntervalVar* a = interval(0, 10, 1, 1, Present);
    IntervalVar* b = interval(0, 10, 1, 1, Optional);
    post(Eq_PB_PB::postPropagatePresPres, {ref(r), ref(a), ref(b)});
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(b->header.presence(), rv ? unsigned(Present) : unsigned(Absent));
    restart();
  }
  // r == not (p1 and x1), r = 0: p1's variable must be present and x1 = 1.
  IntVar* r = var(0, 0);
  IntVar* p = var(3, 4, Optional);
  IntVar* x = var(0, 1);
  // ref(p) | 1 makes the constraint read p's presence rather than its value. r = 0 needs p1 and x1
  // both true, so p becomes present and x becomes 1.
  post(Nand_PB_PB::postPropagatePresVar, {ref(r), ref(p) | 1, ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(p->isPresent());
  expectRange(x, 1, 1);
  restart();
  r = var(0, 0);
  // Here p is already absent, so p1 is false and the nand is true. That contradicts r = 0, and
  // start() reports failure.
  p = var(3, 4, Absent);
  x = var(0, 1);
  post(Nand_PB_PB::postPropagatePresVar, {ref(r), ref(p) | 1, ref(x)});
  EXPECT_EQ(start(), 1);
}

// x1 implies 0 is true only when x1 is false, so r = 1 forces the optional x to be present at 0.
TEST_F(BoolValuesTest, ConstantOperands) {
  // r == (x1 implies 0), x1 optional, r present at 1: x1 present and 0.
  IntVar* r = var(1, 1);
  IntVar* x = var(0, 1, Optional);
  post(Implies_OB_PB::postPropagateVarConst, {ref(r), word(0), ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(x->isPresent());
  expectRange(x, 0, 0);
  restart();
  // 1 and x makes r equal to x; 0 and x fixes r to 0 and leaves x free.
  r = var(0, 1);
  x = var(1, 1);
  post(And_PB_PB::postPropagateConstVar, {ref(r), word(1), ref(x)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 1, 1);
  restart();
  r = var(0, 1);
  x = var(0, 1);
  post(And_PB_PB::postPropagateConstVar, {ref(r), word(0), ref(x)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 0, 0);
  expectRange(x, 0, 1);
}

// Each post puts one record on each variable it reads. r and x are read by both posts, the
// interval by one, and the constant word(1) gets no record.
TEST_F(BoolValuesTest, RecordsSitOnEveryVariableReadAndOnNoConstant) {
  IntVar* r = var(0, 1);
  IntVar* x = var(0, 1);
  IntervalVar* a = interval(0, 5, 1, 1, Optional);
  post(And_PB_PB::postPropagateConstVar, {ref(r), word(1), ref(x)});
  post(Or_PB_PB::postPropagatePresVar, {ref(r), ref(a), ref(x)});
  EXPECT_EQ(chainLength(r->header), 2u);
  EXPECT_EQ(chainLength(x->header), 2u);
  EXPECT_EQ(chainLength(a->header), 1u);
  // A variable read twice carries two copies; a constraint has no result word.
  IntVar* y = var(0, 1, Optional);
  // y appears as both operands, so one post leaves two records on it; the Not post then adds a
  // second record to the interval.
  post(Eq_OB_OB::postEnforceVarVar, {ref(y), ref(y)}, {0});
  post(Not_PB::postEnforcePres, {ref(a)});
  EXPECT_EQ(chainLength(y->header), 2u);
  EXPECT_EQ(chainLength(a->header), 2u);
}

// x1 and x2 are fixed at 1, so root propagation fixes r to 1. The records on r and x1 still hold a
// function, which means they stay enabled.
TEST_F(BoolValuesTest, RootDemonsStayOnAfterTheirResultIsFixed) {
  IntVar* r = var(0, 1);
  IntVar* x1 = var(1, 1);
  IntVar* x2 = var(1, 1);
  post(Or_PB_PB::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 1, 1);
  EXPECT_NE(firstRecord(r->header)->function, nullptr);
  EXPECT_NE(firstRecord(x1->header)->function, nullptr);
}

}  // namespace
}  // namespace morvane::worker
