#include <cstring>
#include <string>

#include "expr_fixture.h"
#include "propagators/expr/bool_connectives.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class BoolConstraintsTest : public ExprFixture {
protected:
  // A boolean from '0', '1' or '?'.
  IntVar* boolean(char d, unsigned status) {
    return var(d == '1' ? 1 : 0, d == '0' ? 0 : 1, status);
  }
  // Runs the copy of the record on `v`'s chain once, outside propagation.
  int32_t runOnce(IntVar* v) {
    w().finishModel();
    w().varEventQueue_.clear();
    w().pushChoice();
    VarCallback* rec = firstRecord(v->header);
    return rec->function(rec, &v->header);
  }
  void restart() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
  // The state of a boolean operand after a run, in the tables' terms: "0", "1", "?", "absent",
  // with "opt " in front while it is optional.
  static std::string state(const IntVar* v) {
    if (v->isAbsent()) return "absent";
    std::string s = v->isOptional() ? "opt " : "";
    return s + (v->min == v->max ? char('0' + v->min) : '?');
  }
};

// The outcome of one run: "fail", "entailed", or the operands' states after it ("nothing" when
// they are unchanged and the demon stays on).
struct Row {
  char a, b;
  const char* outcome[6];  // And, Or, Eq, Ne, Nand, Implies
};

// Both operands present.
constexpr Row kPresentRows[] = {
    {'0', '0', {"fail", "fail", "entailed", "fail", "entailed", "entailed"}},
    {'0', '1', {"fail", "entailed", "fail", "entailed", "entailed", "entailed"}},
    {'0', '?', {"fail", "b:=1", "b:=0", "b:=1", "entailed", "entailed"}},
    {'1', '0', {"fail", "entailed", "fail", "entailed", "entailed", "fail"}},
    {'1', '1', {"entailed", "entailed", "entailed", "fail", "fail", "entailed"}},
    {'1', '?', {"b:=1", "entailed", "b:=1", "b:=0", "b:=0", "b:=1"}},
    {'?', '0', {"fail", "a:=1", "a:=0", "a:=1", "entailed", "a:=0"}},
    {'?', '1', {"a:=1", "entailed", "a:=1", "a:=0", "a:=0", "entailed"}},
    {'?', '?', {"a:=1,b:=1", "nothing", "nothing", "nothing", "nothing", "nothing"}},
};

// a present, b optional (its values are those it takes if present).
constexpr Row kOptionalRows[] = {
    {'0', '0', {"b absent", "b absent", "entailed", "b absent", "entailed", "entailed"}},
    {'0', '1', {"b absent", "entailed", "b absent", "entailed", "entailed", "entailed"}},
    {'0', '?', {"b absent", "b:=1", "b:=0", "b:=1", "entailed", "entailed"}},
    {'1', '0', {"b absent", "entailed", "b absent", "entailed", "entailed", "b absent"}},
    {'1', '1', {"entailed", "entailed", "entailed", "b absent", "b absent", "entailed"}},
    {'1', '?', {"b:=1", "entailed", "b:=1", "b:=0", "b:=0", "b:=1"}},
    {'?', '0', {"b absent", "nothing", "nothing", "nothing", "entailed", "nothing"}},
    {'?', '1', {"nothing", "entailed", "nothing", "nothing", "nothing", "entailed"}},
    {'?', '?', {"b:=1", "nothing", "nothing", "nothing", "nothing", "nothing"}},
};

using PostFn = void (*)(const ExprNode*);
constexpr PostFn kPresentPosts[] = {
    And_PB_PB::postEnforceVarVar, Or_PB_PB::postEnforceVarVar,   Eq_PB_PB::postEnforceVarVar,
    Ne_PB_PB::postEnforceVarVar,  Nand_PB_PB::postEnforceVarVar, Implies_PB_PB::postEnforceVarVar};
constexpr PostFn kOptionalPosts[] = {
    And_PB_OB::postEnforceVarVar, Or_PB_OB::postEnforceVarVar,   Eq_PB_OB::postEnforceVarVar,
    Ne_PB_OB::postEnforceVarVar,  Nand_PB_OB::postEnforceVarVar, Implies_PB_OB::postEnforceVarVar};
constexpr const char* kStems[] = {"And", "Or", "Eq", "Ne", "Nand", "Implies"};

// Checks one row: the result, whether the copy that ran switched off, and the operands' states.
void expectOutcome(const std::string& outcome, int32_t result, bool disabled, const std::string& a,
                   const std::string& b, const std::string& aBefore, const std::string& bBefore) {
  if (outcome == "fail") {
    EXPECT_EQ(result, 1);
    return;
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(disabled, outcome == "entailed");
  std::string aAfter = aBefore;
  std::string bAfter = bBefore;
  const bool bOptional = bBefore.rfind("opt ", 0) == 0;
  const bool aOptional = aBefore.rfind("opt ", 0) == 0;
  if (outcome.find("a:=") != std::string::npos) {
    aAfter = std::string(aOptional ? "opt " : "") + outcome[outcome.find("a:=") + 3];
  }
  if (outcome.find("b:=") != std::string::npos) {
    bAfter = std::string(bOptional ? "opt " : "") + outcome[outcome.find("b:=") + 3];
  }
  if (outcome == "a absent") aAfter = "absent";
  if (outcome == "b absent") bAfter = "absent";
  EXPECT_EQ(a, aAfter);
  EXPECT_EQ(b, bAfter);
}

TEST_F(BoolConstraintsTest, ResultTablesRowByRow) {
  for (int table = 0; table < 2; ++table) {
    const Row* rows = table == 0 ? kPresentRows : kOptionalRows;
    for (int i = 0; i < 9; ++i) {
      for (int s = 0; s < 6; ++s) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << (table ? "b optional: " : "present: ") << kStems[s]
                                        << " a=" << row.a << " b=" << row.b);
        IntVar* a = boolean(row.a, Present);
        IntVar* b = boolean(row.b, table ? Optional : Present);
        post(table ? kOptionalPosts[s] : kPresentPosts[s], {ref(a), ref(b)}, {});
        const std::string aBefore = state(a);
        const std::string bBefore = state(b);
        const int32_t result = runOnce(a);
        expectOutcome(row.outcome[s], result, firstRecord(a->header)->function == nullptr, state(a),
                      state(b), aBefore, bBefore);
        restart();
      }
    }
  }
  // An optional antecedent a and a present consequent b; the record holds b first.
  struct ImpliesRow {
    char a, b;
    const char* outcome;
  };
  const ImpliesRow implied[] = {
      {'0', '0', "entailed"}, {'0', '1', "entailed"}, {'0', '?', "entailed"},
      {'1', '0', "a absent"}, {'1', '1', "entailed"}, {'1', '?', "nothing"},
      {'?', '0', "a:=0"},     {'?', '1', "entailed"}, {'?', '?', "nothing"},
  };
  for (const ImpliesRow& row : implied) {
    SCOPED_TRACE(testing::Message() << "optional antecedent: a=" << row.a << " b=" << row.b);
    IntVar* a = boolean(row.a, Optional);
    IntVar* b = boolean(row.b, Present);
    post(Implies_OB_PB::postEnforceVarVar, {ref(b), ref(a)}, {});
    const std::string aBefore = state(a);
    const std::string bBefore = state(b);
    const int32_t result = runOnce(b);
    expectOutcome(row.outcome, result, firstRecord(b->header)->function == nullptr, state(a),
                  state(b), aBefore, bBefore);
    restart();
  }
  // Negation, present and optional.
  const ImpliesRow negation[] = {
      {'0', 'P', "entailed"}, {'1', 'P', "fail"},     {'?', 'P', "a:=0"},
      {'0', 'O', "entailed"}, {'1', 'O', "a absent"}, {'?', 'O', "a:=0"},
  };
  for (const ImpliesRow& row : negation) {
    SCOPED_TRACE(testing::Message()
                 << "not: x=" << row.a << (row.b == 'P' ? " present" : " optional"));
    IntVar* a = boolean(row.a, row.b == 'P' ? Present : Optional);
    post(row.b == 'P' ? Not_PB::postEnforceVar : Not_OB::postEnforceVar, {ref(a)}, {});
    const std::string aBefore = state(a);
    const int32_t result = runOnce(a);
    expectOutcome(row.outcome, result, firstRecord(a->header)->function == nullptr, state(a), "",
                  aBefore, "");
    restart();
  }
}

TEST_F(BoolConstraintsTest, AbsentOptionalOperandEntailsEveryConnective) {
  for (int s = 0; s < 6; ++s) {
    SCOPED_TRACE(kStems[s]);
    IntVar* a = boolean('1', Present);
    IntVar* b = var(0, 1, Absent);
    post(kOptionalPosts[s], {ref(a), ref(b)}, {});
    EXPECT_EQ(runOnce(a), 0);
    EXPECT_EQ(firstRecord(a->header)->function, nullptr);
    restart();
  }
}

TEST_F(BoolConstraintsTest, OrFixesTheOtherOperandAndEachCopySwitchesOffOnItsOwnRun) {
  IntVar* x1 = var(0, 1);
  IntVar* x2 = var(0, 1);
  post(Or_PB_PB::postEnforceVarVar, {ref(x1), ref(x2)});
  ASSERT_EQ(start(), 0);
  EXPECT_NE(firstRecord(x1->header)->function, nullptr);
  EXPECT_NE(firstRecord(x2->header)->function, nullptr);
  const TrailMark before = w().pushChoice();
  ASSERT_TRUE(x1->setRange(0, 0, Present));
  ASSERT_EQ(w().propagate(), 0);
  expectRange(x2, 1, 1);
  // x1's copy ran before the narrowing, x2's copy ran after it and found the clause entailed.
  EXPECT_NE(firstRecord(x1->header)->function, nullptr);
  EXPECT_EQ(firstRecord(x2->header)->function, nullptr);
  // x1's copy switches off at its next run.
  w().pushChoice();
  ASSERT_TRUE(x1->setRange(0, 0, Present));
  w().varEventQueue_.push(&x1->header, w().callbackAllocator_.base);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(firstRecord(x1->header)->function, nullptr);
  // A backtrack to before the first run brings both copies back.
  w().undoTo(before);
  EXPECT_NE(firstRecord(x1->header)->function, nullptr);
  EXPECT_NE(firstRecord(x2->header)->function, nullptr);
  expectRange(x2, 0, 1);
}

TEST_F(BoolConstraintsTest, PresenceLiterals) {
  // p == x, both optional at first: nothing; once x is present at 1, p's interval is made present.
  IntervalVar* itv = interval(0, 10, 1, 1, Optional);
  IntVar* x = var(1, 1, Optional);
  post(Eq_PB_OB::postEnforcePresVar, {ref(itv), ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(itv->isOptional());
  w().pushChoice();
  ASSERT_TRUE(x->setRange(1, 1, Present));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(itv->isPresent());
  restart();
  // not (p1 and p2): both present fails; one optional becomes absent.
  IntVar* v1 = var(0, 5);
  IntVar* v2 = var(0, 5, Optional);
  post(Nand_PB_PB::postEnforcePresPres, {ref(v1) | 1, ref(v2) | 1});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(v2->isAbsent());
  restart();
  IntVar* p1 = var(0, 5);
  IntervalVar* p2 = interval(0, 10, 1, 1, Present);
  post(Nand_PB_PB::postEnforcePresPres, {ref(p1) | 1, ref(p2)});
  EXPECT_EQ(start(), 1);
}

TEST_F(BoolConstraintsTest, OptionalOperandsLoseTheirValueButStayOptional) {
  // c != x with c = 1: x is fixed to 0 and stays optional.
  IntVar* x = var(0, 1, Optional);
  post(Ne_PB_OB::postEnforceConstVar, {word(1), ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(x->isOptional());
  expectRange(x, 0, 0);
  restart();
  // x1 and x2 both optional at 0: nothing until x1 is present, then x2 is made absent.
  IntVar* x1 = var(0, 0, Optional);
  IntVar* x2 = var(0, 0, Optional);
  post(And_OB_OB::postEnforceVarVar, {ref(x1), ref(x2)}, {0});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(x1->isOptional());
  EXPECT_TRUE(x2->isOptional());
  w().pushChoice();
  ASSERT_TRUE(x1->setRange(0, 0, Present));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(x2->isAbsent());
}

}  // namespace
}  // namespace morvane::worker
