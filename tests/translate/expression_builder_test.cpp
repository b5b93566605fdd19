// The expression builder: its arena's life in the worker's list, the table it starts with, the
// leaves, materialisation, and the lookups with their cut rules (over stub patterns).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/expr/leaf_demons.h"
#include "translate/builder_fixture.h"
#include "translate/expression_builder.h"

namespace morvane::worker {
namespace {

// Adds helpers for checking the arena's link, making intervals with start 2..8, end 5..11 and
// length 3, and finishing and propagating the model.
class BuilderTest : public testing::BuilderFixture {
protected:
  // Compares header addresses rather than names, under the list's mutex, so only this builder's
  // own arena counts.
  bool arenaLinked() {
    std::lock_guard<std::mutex> lock(w().allocators_.mutex);
    for (AllocatorHeader* h = w().allocators_.first; h; h = h->next) {
      if (h == &builder_->arena().header) return true;
    }
    return false;
  }
  IntervalVar* interval(PresenceStatus p) {
    return createAuxIntervalVar(p, 2, 8, 5, 11, 3, 3);
  }
  int start() {
    finishWorkerModel();
    return runInitialPropagation();
  }
};

TEST_F(BuilderTest, ArenaIsInTheWorkersListOnlyWhileTheBuilderLives) {
  EXPECT_TRUE(arenaLinked());
  EXPECT_STREQ(b().arena().header.name, "ExpressionBuilderAllocator");
  const uint64_t before = w().memoryUsage();
  for (int i = 0; i < 2000; ++i) b().intConstant(i);
  EXPECT_GT(w().memoryUsage(), before);
  // Destroying the builder must unlink its arena; the check that follows holds the list lock while
  // it walks.
  builder_.reset();
  std::lock_guard<std::mutex> lock(w().allocators_.mutex);
  for (AllocatorHeader* h = w().allocators_.first; h; h = h->next) {
    EXPECT_STRNE(h->name, "ExpressionBuilderAllocator");
  }
}

TEST_F(BuilderTest, TableStartsWithTheLeavesAndTheirRoots) {
  const PatternTable& t = b().patterns();
  // 395 is the size of the full catalogue. Leaves 0..3 have no emitter and no flags, and their
  // roots 4..7 are open identity patterns over a variable leaf and that leaf.
  EXPECT_EQ(t.size(), 395u);
  for (PatternId leaf = 0; leaf < 4; ++leaf) {
    const PatternEntry* e = t.find({leaf, kNoPattern, kNoPattern});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, leaf);
    EXPECT_FALSE(e->emitter);
    EXPECT_EQ(e->flags, 0);
    const PatternEntry* root = t.find({uint32_t(ExprKind::Identity_OR_OR), kVarLeaf, leaf});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, 4 + leaf);
    EXPECT_TRUE(root->emitter);
    EXPECT_EQ(root->flags, PatternEntry::kOpen);
  }
}

TEST_F(BuilderTest, LeavesCarryBoundsPresenceAndClass) {
  struct Expect {
    const ExprNode* node;
    PatternId id;
    int32_t min, max;
    uint8_t presence, valueClass, knownPresent;
  };
  IntVar* x = createAuxIntVar(packRange(-4, 6), Optional);
  IntervalVar* present = interval(Present);
  IntervalVar* optional = interval(Optional);
  IntervalVar* absent = interval(Absent);
  const Expect cases[] = {
      {b().intConstant(-7), kConstLeaf, -7, -7, Present, 0, 1},
      {b().intVar(x), kVarLeaf, -4, 6, Optional, 0, 0},
      {b().boolVar(trueConstantVar()), kVarLeaf, 1, 1, Present, 1, 1},
      {b().endOf(present), kAttrLeaf, 5, 11, Present, 0, 1},
      {b().lengthOf(optional), kAttrLeaf, 3, 3, Optional, 0, 0},
      {b().startOf(absent), kAttrLeaf, 1073741823, -1073741823, Absent, 0, 0},
      {b().presenceOf(present), kPresLeaf, 1, 1, Present, 1, 1},
      {b().presenceOf(absent), kPresLeaf, 0, 0, Present, 1, 1},
      {b().presenceOf(optional), kPresLeaf, 0, 1, Present, 1, 1},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(c.node->patternId, c.id);
    EXPECT_EQ(c.node->min, c.min);
    EXPECT_EQ(c.node->max, c.max);
    EXPECT_EQ(c.node->presence, c.presence);
    EXPECT_EQ(c.node->valueClass, c.valueClass);
    EXPECT_EQ(c.node->knownPresent, c.knownPresent);
    // Every leaf has its extra bytes at offset 4, with the first byte 0.
    EXPECT_EQ(c.node->extraOffset, 4);
    EXPECT_EQ(c.node->extraBytes()[0], 0);
  }
  // An attribute word is the interval's reference plus the attribute tag; end adds 1.
  EXPECT_EQ(b().endOf(present)->words()[0], w().refOf(present) + 1);
  EXPECT_EQ(ExprNode::leafVar(b().intVar(x)), x);
}

TEST_F(BuilderTest, MaterialisedConstantIsAFixedVariableWithoutDemon) {
  IntVar* v = nullptr;
  const ExprNode* leaf = b().materialize(b().intConstant(5), &v);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(leaf->patternId, kVarLeaf);
  EXPECT_EQ(v->min, 5);
  EXPECT_EQ(v->max, 5);
  EXPECT_TRUE(v->isPresent());
  // kNoCallback shows that no demon was attached: a fixed constant needs none.
  EXPECT_EQ(v->header.firstCallback, kNoCallback);
}

TEST_F(BuilderTest, MaterialisedAbsentAttributeIsMadeAbsentByTheFirstPropagation) {
  IntVar* v = nullptr;
  b().materialize(b().startOf(interval(Absent)), &v);
  // The absence is not applied at materialisation; the new variable stays optional 0..1 until
  // propagation makes it absent.
  EXPECT_TRUE(v->isOptional());
  EXPECT_EQ(v->min, 0);
  EXPECT_EQ(v->max, 1);
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(v->isAbsent());
}

TEST_F(BuilderTest, MaterialisedAttributeStaysTiedToItsInterval) {
  IntervalVar* y = interval(Optional);
  IntVar* v = b().varOf(b().startOf(y));
  EXPECT_EQ(v->min, 2);
  EXPECT_EQ(v->max, 8);
  // Narrowing the variable and requiring it present must reach the interval through propagation:
  // it becomes present with start 4..6.
  ASSERT_TRUE(v->setRange(4, 6, Present));
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(y->header.isPresent());
  EXPECT_EQ(y->startMin, 4);
  EXPECT_EQ(y->startMax, 6);
}

TEST_F(BuilderTest, VariableLeafNeedsNoNewVariable) {
  IntVar* x = createAuxIntVar(packRange(0, 3), Present);
  const ExprNode* leaf = b().intVar(x);
  const uint32_t next = w().nextIntId_;
  EXPECT_EQ(b().asVarLeaf(leaf), leaf);
  EXPECT_EQ(b().varOf(leaf), x);
  // An unchanged nextIntId_ shows that neither asVarLeaf nor varOf created a variable.
  EXPECT_EQ(w().nextIntId_, next);
}

TEST_F(BuilderTest, TrueNodeIsMadeOnce) {
  const uint32_t next = w().nextIntId_;
  const ExprNode* t = b().trueNode();
  EXPECT_EQ(b().trueNode(), t);
  // Two calls add exactly one integer id, so the second call reuses the first node.
  EXPECT_EQ(w().nextIntId_, next + 1);
  EXPECT_EQ(t->valueClass, ExprNode::kBoolValue);
  EXPECT_EQ(ExprNode::leafVar(t)->min, 1);
}

TEST_F(BuilderTest, PostingAVariableLeafRequiresItTrue) {
  IntVar* x = createAuxIntVar(packRange(0, 1), Optional);
  b().post(b().boolVar(x));
  EXPECT_EQ(x->min, 1);
  b().post(b().intConstant(0));  // no post function: nothing happens
}

TEST_F(BuilderTest, OperandLookupMissesAnOpenRootThatARootLookupFinds) {
  IntVar* r = createAuxIntVar(packRange(0, 20), Present);
  IntervalVar* y = interval(Present);
  // The last argument chooses the kind of lookup. An operand lookup (false) skips open patterns,
  // so it returns null; a root lookup (true) finds pattern 6, the identity root over a variable
  // leaf and an attribute leaf.
  EXPECT_EQ(b().makeCommutative(ExprKind::Identity_OR_OR, b().intVar(r), b().endOf(y), nullptr, false),
            nullptr);
  ExprNode* root =
      b().makeCommutative(ExprKind::Identity_OR_OR, b().intVar(r), b().endOf(y), nullptr, true);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->patternId, 6);
  EXPECT_EQ(root->valueClass, ExprNode::kRootValue);
  // The root's 8 bytes hold two words: r's reference, then y's reference plus 1 for its end.
  EXPECT_EQ(root->extraOffset, 8);
  EXPECT_EQ(root->words()[0], w().refOf(r));
  EXPECT_EQ(root->words()[1], w().refOf(y) + 1);
  b().post(root);
  ASSERT_EQ(start(), 0);
  // After propagation r is narrowed to the end's range 5..11.
  EXPECT_EQ(r->min, 5);
  EXPECT_EQ(r->max, 11);
}

// Stub patterns: two composite operand shapes P and Q, and entries of a binary kind that record
// the operand ids they were emitted with.
PatternId emittedA;
PatternId emittedB;
// Records the pattern ids it was handed, so a test can see which operands were cut to variable
// leaves; the returned node's 4-byte payload holds nothing.
ExprNode* recordingEmitter(const ExprNode* a, const ExprNode* b, const void*, ExpressionBuilder* builder) {
  emittedA = a->patternId;
  emittedB = b->patternId;
  return builder->allocateNode(4, 1);
}
// The root of a stub shape: a node that constrains nothing.
ExprNode* inertRoot(const ExprNode*, const ExprNode*, const void*, ExpressionBuilder* builder) {
  return builder->allocateNode(4, 1);
}

// The catalogue is replaced by the leaves, their roots and the stubs, so that only the stubs fit.
class CutRuleTest : public BuilderTest {
protected:
  void SetUp() override {
    BuilderTest::SetUp();
    // The stubs are installed after the base SetUp has built the builder with its full catalogue.
    stubsOnly();
  }
  void stubsOnly() {
    PatternTable& t = b().patterns();
    // After the table is cleared, the leaves and their four roots are registered again and the
    // leaves' flags are reset to 0, matching the state of the full table.
    t.clear();
    for (PatternId leaf : {kConstLeaf, kVarLeaf, kAttrLeaf, kPresLeaf}) {
      t.registerPattern(uint32_t(leaf), kNoPattern, Emitter{});
    }
    t.registerRoot(kConstLeaf, emitRoot<IntAdaptor::postPropagate>);
    t.registerRoot(kVarLeaf, emitRoot<IntVarAdaptor::postPropagate>);
    t.registerRoot(kAttrLeaf, emitRoot<IntervalVarAttributeAdaptor::postPropagate>);
    t.registerRoot(kPresLeaf, emitRoot<PresenceAdaptor::postPropagate>);
    for (PatternId leaf : {kConstLeaf, kVarLeaf, kAttrLeaf, kPresLeaf}) {
      t.findOrInsert(PatternKey{uint32_t(leaf), kNoPattern, kNoPattern}).flags = 0;
    }
    // p_ and q_ are shapes over a variable leaf, each with an inert root; tests give them payload
    // sizes only through composite.
    p_ = addStub(ExprKind::Abs_PR);
    q_ = addStub(ExprKind::Abs_OR);
  }
  PatternId addStub(ExprKind kind) {
    PatternEntry* e = b().patterns().registerPattern(uint32_t(kind), kVarLeaf, Emitter{});
    b().patterns().registerRoot(e->id, inertRoot);
    e->flags = 0;
    return e->id;
  }
  void addClosed(ExprKind kind, PatternId first, PatternId second) {
    // Flags 0 make the entry closed, so operand lookups can find it.
    b().patterns().registerPattern(uint32_t(kind), first, second, recordingEmitter)->flags = 0;
  }
  // A composite operand of shape `id` with `payload` bytes.
  const ExprNode* composite(PatternId id, uint16_t payload) {
    // Nothing is written into the payload; only its size matters to the cut rule.
    ExprNode* n = b().allocateNode(payload, 1);
    n->patternId = id;
    n->max = 5;
    n->presence = Present;
    n->knownPresent = 1;
    return n;
  }

  PatternId p_ = 0;
  PatternId q_ = 0;
};

// Leaves are always cut, a constant becoming a variable leaf. When one operand is a leaf, cutting
// the composite alone is tried first, then both. Between two composites, cutting one operand works
// when an entry exists with that operand cut and the other kept. When both work, the larger
// payload is cut, and a tie cuts a. When only a works, it is cut unless it is the smaller one.
// When only b works, it is cut whatever its size. Otherwise both are cut, and null is returned if
// even that has no entry.
TEST_F(CutRuleTest, OperandsCutByWhatWorksAndByPayloadSize) {
  // a and b: 'c' constant leaf, 'v' variable leaf, 'P'/'Q' composite of the given payload size.
  struct Case {
    const char* what;
    char a;
    uint16_t aSize;
    char b;
    uint16_t bSize;
    std::vector<std::pair<char, char>> entries;  // registered (first, second), 'V' = variable leaf
    char emittedA, emittedB;                      // '-' when nothing fits
  };
  const Case cases[] = {
      {"two leaves are both cut", 'c', 4, 'v', 4, {{'V', 'V'}}, 'V', 'V'},
      {"leaf and composite: b alone", 'c', 4, 'Q', 8, {{'c', 'V'}, {'V', 'V'}}, 'c', 'V'},
      {"leaf and composite: b alone fails, both", 'c', 4, 'Q', 8, {{'V', 'V'}}, 'V', 'V'},
      {"composite and leaf: a alone", 'P', 8, 'c', 4, {{'V', 'c'}, {'V', 'V'}}, 'V', 'c'},
      {"both work: the larger is cut", 'P', 8, 'Q', 12, {{'V', 'Q'}, {'P', 'V'}}, 'P', 'V'},
      {"both work: a tie cuts a", 'P', 12, 'Q', 12, {{'V', 'Q'}, {'P', 'V'}}, 'V', 'Q'},
      {"only a works and is not smaller", 'P', 12, 'Q', 8, {{'V', 'Q'}, {'V', 'V'}}, 'V', 'Q'},
      {"only a works but is smaller: both", 'P', 8, 'Q', 12, {{'V', 'Q'}, {'V', 'V'}}, 'V', 'V'},
      {"only b works, whatever its size", 'P', 16, 'Q', 8, {{'P', 'V'}, {'V', 'V'}}, 'P', 'V'},
      {"neither works: both", 'P', 8, 'Q', 8, {{'V', 'V'}}, 'V', 'V'},
      {"nothing fits", 'P', 8, 'Q', 8, {{'P', 'P'}}, '-', '-'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new builder and the bare stubs, so entries registered by earlier
    // cases cannot fit.
    builder_.reset();
    builder_.emplace();
    stubsOnly();
    auto id = [&](char s) -> PatternId {
      return s == 'c' ? kConstLeaf : s == 'V' || s == 'v' ? kVarLeaf : s == 'P' ? p_ : q_;
    };
    auto operand = [&](char s, uint16_t size) -> const ExprNode* {
      if (s == 'c') return b().intConstant(3);
      if (s == 'v') return b().intVar(createAuxIntVar(packRange(0, 9), Present));
      return composite(id(s), size);
    };
    for (auto [first, second] : c.entries) addClosed(ExprKind::Minus_PR_PR, id(first), id(second));
    emittedA = emittedB = kNoPattern;
    const ExprNode* a = operand(c.a, c.aSize);
    const ExprNode* bb = operand(c.b, c.bSize);
    // An operand lookup: false excludes open patterns.
    ExprNode* n = b().makeBinary(ExprKind::Minus_PR_PR, a, bb, nullptr, false);
    if (c.emittedA == '-') {
      EXPECT_EQ(n, nullptr);
      continue;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(emittedA, id(c.emittedA));
    EXPECT_EQ(emittedB, id(c.emittedB));
    // The node's id is the entry of the operand pair the emitter actually received.
    EXPECT_EQ(n->patternId, b().patterns().find({uint32_t(ExprKind::Minus_PR_PR), emittedA, emittedB})->id);
  }
}

TEST_F(CutRuleTest, CommutativeLookupSwapsTheOperands) {
  // Only (q_, p_) is registered, so the commutative call with (p_, q_) finds it by swapping, and
  // the emitter sees q_ first.
  addClosed(ExprKind::Plus_PR_PR, q_, p_);
  emittedA = emittedB = kNoPattern;
  ASSERT_NE(b().makeCommutative(ExprKind::Plus_PR_PR, composite(p_, 8), composite(q_, 8), nullptr, false),
            nullptr);
  EXPECT_EQ(emittedA, q_);
  EXPECT_EQ(emittedB, p_);
  // The same key is not found by an ordered lookup: both operands are cut and nothing fits.
  EXPECT_EQ(b().makeBinary(ExprKind::Plus_PR_PR, composite(p_, 8), composite(q_, 8), nullptr, false),
            nullptr);
}

TEST_F(CutRuleTest, PresenceDispatchPutsThePresentOperandFirst) {
  addClosed(ExprKind::Plus_PR_PR, p_, q_);
  addClosed(ExprKind::Plus_PR_OR, p_, q_);
  addClosed(ExprKind::Plus_OR_OR, p_, q_);
  const ExprNode* present = composite(p_, 8);
  ExprNode* optional = b().allocateNode(8, 1);
  optional->patternId = q_;
  optional->presence = Optional;
  // The optional operand is passed first; the dispatch picks the kind for one present and one
  // optional operand and puts the present operand first, so the entry (p_, q_) fits.
  ExprNode* n = b().makeBinaryByPresence(ExprKind::Plus_PR_PR, ExprKind::Plus_PR_OR,
                                         ExprKind::Plus_OR_OR, optional, present);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->patternId, b().patterns().find({uint32_t(ExprKind::Plus_PR_OR), p_, q_})->id);
  EXPECT_EQ(emittedA, p_);
}

}  // namespace
}  // namespace morvane::worker
