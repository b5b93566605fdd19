// The four lexicographic constraints through the converter: the pairs posted, their order and
// the strict closing pair, and what the first propagation makes of them.
#include <string>
#include <vector>

#include "propagators/interval/lex.h"
#include "translate/convert_fixture.h"

namespace morvane::worker::testing {
namespace {

class LexConversionTest : public ConvertFixture {
protected:
  AstNode* ints(std::initializer_list<AstNode*> elements) {
    return build().array(AstKind::IntExprArray, AstType::IntExprArray, elements);
  }
  AstNode* lex(AstKind kind, AstNode* a, AstNode* b) {
    AstNode* const args[] = {a, b};
    AstNode* n = model().createNode<model::AstConstraintNode>(kind, AstType::Constraint, args);
    n->setFlag(AstNode::RootFlag);
    return n;
  }
  // Loads the model and takes the record of its lexicographic start callback.
  int loadLex() {
    const int loaded = load();
    record_ = nullptr;
    for (uint32_t i = 0; i < w().startCallbacks_.size; ++i) {
      if (w().startCallbacks_[i].fn == IntLex::propagateFull) record_ = static_cast<LexPairs*>(w().startCallbacks_[i].object);
    }
    return loaded;
  }
  // The same, then the first propagation: 0 fixpoint, 1 failure.
  int loadLexAndPropagate() {
    if (loadLex() != 0) return 10;
    finishWorkerModel();
    return runInitialPropagation();
  }
  LexPairs* record() { return record_; }
  LexPairs* record_ = nullptr;
};

TEST_F(LexConversionTest, EachFormPostsItsPairs) {
  struct Case {
    AstKind kind;
    bool swapped, strict;
  };
  for (const Case k : {Case{AstKind::IntLexLe, false, false}, Case{AstKind::IntLexLt, false, true},
                       Case{AstKind::IntLexGe, true, false}, Case{AstKind::IntLexGt, true, true}}) {
    SCOPED_TRACE(std::string(model::astKindName(k.kind)));
    restart();
    model::AstVarNode* a = build().intVar(0, 9);
    model::AstVarNode* b = build().intVar(0, 9);
    lex(k.kind, ints({a, build().intConst(4)}), ints({b, build().intConst(6)}));
    ASSERT_EQ(loadLex(), 0);
    LexPairs* r = record();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->count_, k.strict ? 3u : 2u);
    EXPECT_EQ(r->watch_, -1);
    const VarRef first = w().refOf(intVar(0)), second = w().refOf(intVar(1));
    EXPECT_EQ(r->pairs()[0].xKind, LexVar);
    EXPECT_EQ(VarRef(r->pairs()[0].xRef), k.swapped ? second : first);
    EXPECT_EQ(VarRef(r->pairs()[0].yRef), k.swapped ? first : second);
    EXPECT_EQ(r->pairs()[1].xRef, k.swapped ? 6 : 4);
    EXPECT_EQ(r->pairs()[1].yRef, k.swapped ? 4 : 6);
    if (k.strict) {
      EXPECT_EQ(r->pairs()[2].xKind, LexConst);
      EXPECT_EQ(r->pairs()[2].xRef, 1);
      EXPECT_EQ(r->pairs()[2].yRef, 0);
    }
  }
}

TEST_F(LexConversionTest, FirstPropagationOfTheTranslatedForms) {
  // "intLexLt" of equal constants is infeasible; "intLexLe" of them holds.
  lex(AstKind::IntLexLt, ints({build().intConst(2), build().intConst(3)}),
      ints({build().intConst(2), build().intConst(3)}));
  EXPECT_EQ(loadLexAndPropagate(), 1);

  restart();
  lex(AstKind::IntLexLe, ints({build().intConst(2)}), ints({build().intConst(2)}));
  EXPECT_EQ(loadLexAndPropagate(), 0);

  // Two empty arrays: a record without pairs, whose start callback holds at once.
  restart();
  lex(AstKind::IntLexLe, ints({}), ints({}));
  ASSERT_EQ(loadLexAndPropagate(), 0);
  ASSERT_NE(record(), nullptr);
  EXPECT_EQ(record()->count_, 0u);
  EXPECT_TRUE(IntLex::propagateFull(record(), nullptr));

  // x = [1, v], y = [1, w]: v <= w on the bounds.
  restart();
  model::AstVarNode* v = build().intVar(3, 9);
  model::AstVarNode* wv = build().intVar(0, 6);
  lex(AstKind::IntLexLe, ints({build().intConst(1), v}), ints({build().intConst(1), wv}));
  ASSERT_EQ(loadLexAndPropagate(), 0);
  EXPECT_EQ(intVar(0)->min, 3);
  EXPECT_EQ(intVar(0)->max, 6);
  EXPECT_EQ(intVar(1)->min, 3);
  EXPECT_EQ(intVar(1)->max, 6);

  // x = [u, 5], y = [w, 3], all present: u < w, as "intLexGe" with the arrays the other way.
  restart();
  model::AstVarNode* u = build().intVar(0, 9);
  model::AstVarNode* w2 = build().intVar(0, 9);
  lex(AstKind::IntLexGe, ints({w2, build().intConst(3)}), ints({u, build().intConst(5)}));
  ASSERT_EQ(loadLexAndPropagate(), 0);
  EXPECT_EQ(intVar(0)->max, 8);
  EXPECT_EQ(intVar(1)->min, 1);

  // An interval's start in x with the interval absent drops its position.
  restart();
  model::AstIntervalVar* a = build().interval(0, 10, 2, model::PresenceStatus::Absent);
  model::AstVarNode* p = build().intVar(5, 9);
  model::AstVarNode* q = build().intVar(0, 7);
  lex(AstKind::IntLexLe, ints({build().attribute(a, 0), p}), ints({build().intConst(0), q}));
  ASSERT_EQ(loadLexAndPropagate(), 0);
  EXPECT_EQ(intVar(0)->max, 7);
  EXPECT_EQ(intVar(1)->min, 5);
}

// The four callback offsets are registered with the compactor and follow the records it moves.
TEST_F(LexConversionTest, CallbackOffsetsSurviveCompaction) {
  model::AstVarNode* x0 = build().intVar(0, 5);
  model::AstVarNode* x1 = build().intVar(0, 5);
  model::AstVarNode* y0 = build().intVar(0, 5);
  model::AstVarNode* y1 = build().intVar(0, 5);
  lex(AstKind::IntLexLe, ints({x0, x1}), ints({y0, y1}));
  ASSERT_EQ(loadLexAndPropagate(), 0);
  ASSERT_NE(record(), nullptr);
  LexPairs* r = record();
  ASSERT_EQ(r->watch_, 0);
  ASSERT_EQ(r->nextWatch_, 1);
  w().callbackRefs_.compact();
  auto fn = [&](uint32_t off) { return w().callbackAllocator_.at<VarCallback>(off)->function; };
  EXPECT_EQ(fn(r->watchCallbacks_[0]), IntLex::propagate);
  EXPECT_EQ(fn(r->watchCallbacks_[1]), IntLex::propagate);
  EXPECT_EQ(fn(r->nextWatchCallbacks_[0]), IntLex::propagateWatch);
  EXPECT_EQ(fn(r->nextWatchCallbacks_[1]), IntLex::propagateWatch);
  // The second pair made greater forces x0 < y0 through the relocated callbacks.
  w().pushChoice();
  ASSERT_EQ(intVar(1)->setMin(4), 1);
  ASSERT_EQ(intVar(3)->setMax(3), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(intVar(0)->max, 4);
  EXPECT_EQ(intVar(2)->min, 1);
}

}  // namespace
}  // namespace morvane::worker::testing
