/*
 * Tests the n-ary minimum and maximum propagators. Their record keeps a count of candidate
 * operands, an outer watch, a second watch and an optional inner watch, plus per-operand callback
 * records whose function and role bits change as domains narrow. Hand-written cases trace watch
 * moves, the switch to the last-candidate demons, presence rules and backtracks. One test replays
 * a decision sequence in two engines, one of them compacted, and compares snapshots. A
 * parameterized random walk checks every fixpoint against all assignments enumerated from the
 * starting domains.
 */
#include "propagators/expr/nary_min_max.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "expr_fixture.h"
#include "nary_test_support.h"

namespace morvane::worker {
namespace {

// Does nothing and returns 0; used only to fill an operand's callback chain before compaction.
int32_t noopCallback(VarCallback*, VarHeader*) { return 0; }

class NaryMinMaxTest : public ExprFixture {
protected:
  // Finds the operand slot whose untagged reference matches var and returns its callback record;
  // if no slot matches, it adds a test failure and returns null.
  NaryOperandCallback* operandRecord(NaryMinMaxRecord* rec, const void* var) {
    const uint32_t r = ref(var);
    for (uint32_t i = 0; i < rec->operandCount; ++i) {
      if (untagged(rec->operands()[i].var) == r) {
        return w().callbackAllocator_.at<NaryOperandCallback>(rec->operands()[i].callback);
      }
    }
    ADD_FAILURE() << "no operand slot for the variable";
    return nullptr;
  }
  NaryResultCallback* resultRecord(NaryMinMaxRecord* rec) {
    return w().callbackAllocator_.at<NaryResultCallback>(rec->resultCallback);
  }
  // The watch slots and the result record's copies name the expected operands.
  void expectWatches(NaryMinMaxRecord* rec, const void* outer, const void* second, const void* inner) {
    EXPECT_EQ(untagged(rec->outerWatch.var), ref(outer));
    EXPECT_EQ(untagged(rec->secondWatch.var), ref(second));
    EXPECT_EQ(resultRecord(rec)->outerVar, rec->outerWatch.var);
    EXPECT_EQ(resultRecord(rec)->secondVar, rec->secondWatch.var);
    // A null inner means the record must have its inner watch switched off.
    if (inner) {
      ASSERT_EQ(rec->hasInnerWatch, 1);
      EXPECT_EQ(untagged(rec->innerWatch.var), ref(inner));
      EXPECT_EQ(resultRecord(rec)->innerVar, rec->innerWatch.var);
    } else {
      EXPECT_EQ(rec->hasInnerWatch, 0);
    }
  }
  // A setter that already returned false counts as a failure without propagating, matching the 1
  // that propagate returns on failure.
  int decide(bool ok) { return ok ? w().propagate() : 1; }
};

// The watches move as r and its operands change; a single candidate left is tied to r; and a
// backtrack brings the watched state back.
TEST_F(NaryMinMaxTest, MaximumFollowsItsWatchesToTheLastCandidateAndBack) {
  IntVar* x = var(1, 3);
  IntVar* y = var(2, 8, Optional);
  IntVar* z = var(0, 5, Optional);
  IntVar* r = naryResult();
  // x is present, so the maximum exists and r starts present. Its range runs from x's minimum 1 to
  // the largest maximum 8, and y, which holds that 8, takes the outer watch.
  postNary(NaryMaxRVar::post, r, {ref(x), ref(y), ref(z)});
  EXPECT_TRUE(r->isPresent());
  expectRange(r, 1, 8);
  NaryMinMaxRecord* rec = naryRecordOfResult(r);
  expectWatches(rec, y, x, x);
  ASSERT_EQ(start(), 0);
  expectRange(r, 1, 8);
  expectWatches(rec, y, x, x);
  EXPECT_EQ(operandRecord(rec, y)->roles, OuterWatch);
  EXPECT_EQ(operandRecord(rec, x)->roles, SecondWatch | InnerWatch);
  EXPECT_EQ(operandRecord(rec, z)->roles, 0);

  const TrailMark root = w().pushChoice();
  // r.max 4 caps every operand that could be the maximum, so y drops to [2, 4] and z to [0, 4].
  ASSERT_EQ(decide(r->setMax(4)), 0);
  expectRange(y, 2, 4);
  expectRange(z, 0, 4);
  expectRange(r, 1, 4);

  w().pushChoice();
  // With y gone, the outer watch moves to z, now the operand with the largest maximum (4 against
  // x's 3), and y's role bits clear.
  ASSERT_EQ(decide(y->setAbsent()), 0);
  expectWatches(rec, z, x, x);
  expectRange(r, 1, 4);
  EXPECT_EQ(operandRecord(rec, z)->roles, OuterWatch);
  EXPECT_EQ(operandRecord(rec, y)->roles, 0);

  w().pushChoice();
  // With z gone, x is the only candidate left. r takes x's range [1, 3], both sides switch to the
  // last-candidate demons, and z's record is switched off.
  ASSERT_EQ(decide(z->setAbsent()), 0);
  expectRange(r, 1, 3);
  EXPECT_EQ(resultRecord(rec)->function, &NaryMaxRVar::lastCandidateOnResult);
  EXPECT_EQ(operandRecord(rec, x)->function, &NaryMaxRVar::lastCandidateOnOperand);
  EXPECT_EQ(operandRecord(rec, z)->function, nullptr);
  EXPECT_EQ(rec->candidateCount, 1u);

  w().pushChoice();
  ASSERT_EQ(decide(x->setValue(2)), 0);
  expectRange(r, 2, 2);

  // Undoing to the root must restore the domains, the count of three candidates, the watches, the
  // demons and the role bits.
  w().undoTo(root);
  expectRange(r, 1, 8);
  expectRange(y, 2, 8);
  EXPECT_TRUE(y->isOptional());
  expectRange(z, 0, 5);
  EXPECT_EQ(rec->candidateCount, 3u);
  expectWatches(rec, y, x, x);
  EXPECT_EQ(resultRecord(rec)->function, &NaryMaxRVar::propagateOnResult);
  for (const void* v : {static_cast<const void*>(x), static_cast<const void*>(y), static_cast<const void*>(z)}) {
    EXPECT_EQ(operandRecord(rec, v)->function, &NaryMaxRVar::propagateOnOperand);
  }
  EXPECT_EQ(operandRecord(rec, y)->roles, OuterWatch);
  EXPECT_EQ(operandRecord(rec, x)->roles, SecondWatch | InnerWatch);
  EXPECT_EQ(operandRecord(rec, z)->roles, 0);
  // The same decisions again end as before, whatever the slot order left by the first run.
  ASSERT_EQ(decide(r->setMax(4)), 0);
  ASSERT_EQ(decide(y->setAbsent()), 0);
  ASSERT_EQ(decide(z->setAbsent()), 0);
  expectRange(r, 1, 3);
}

struct Dom {
  unsigned status;
  int32_t lo;
  int32_t hi;
};

// Presence and bounds at the first propagation, after raw changes to r made once it is posted.
struct OutcomeCase {
  const char* what;
  Dom ops[3];
  bool rAbsent;          // r made absent after posting
  int32_t rMax;          // or r.max lowered to this after posting (INT32_MAX: left alone)
  int result;
  Dom rAfter;
  Dom opsAfter[3];
};

TEST_F(NaryMinMaxTest, PresenceAndBoundsAtTheFirstPropagation) {
  constexpr unsigned O = Optional, P = Present, A = Absent;
  // In "present operand below the others", r's lower bound is the largest present minimum 5 and
  // its upper bound the largest maximum 9, from the optional z. With r.max lowered to 4, an
  // optional operand starting at 6 is made absent, while a present one starting at 5 fails.
  const OutcomeCase cases[] = {
      {"r absent with a present operand", {{P, 1, 3}, {O, 2, 8}, {O, 0, 5}}, true, INT32_MAX, 1, {}, {}},
      {"r absent, every operand optional", {{O, 1, 3}, {O, 2, 8}, {O, 0, 5}}, true, INT32_MAX, 0,
       {A, 0, 0}, {{A, 0, 0}, {A, 0, 0}, {A, 0, 0}}},
      {"every operand absent", {{A, 0, 0}, {A, 0, 0}, {A, 0, 0}}, false, INT32_MAX, 0, {A, 0, 0},
       {{A, 0, 0}, {A, 0, 0}, {A, 0, 0}}},
      {"optional operand above r.max", {{P, 1, 3}, {O, 6, 8}, {O, 0, 5}}, false, 4, 0, {P, 1, 4},
       {{P, 1, 3}, {A, 0, 0}, {O, 0, 4}}},
      {"present operand above r.max", {{P, 5, 6}, {O, 2, 8}, {O, 0, 5}}, false, 4, 1, {}, {}},
      {"every operand present", {{P, 1, 3}, {P, 2, 8}, {P, 0, 5}}, false, INT32_MAX, 0, {P, 2, 8},
       {{P, 1, 3}, {P, 2, 8}, {P, 0, 5}}},
      {"one candidate among absent operands", {{A, 0, 0}, {O, 2, 8}, {A, 0, 0}}, false, INT32_MAX, 0,
       {O, 2, 8}, {{A, 0, 0}, {O, 2, 8}, {A, 0, 0}}},
      {"present operand below the others", {{P, 1, 3}, {P, 5, 8}, {O, 0, 9}}, false, INT32_MAX, 0,
       {P, 5, 9}, {{P, 1, 3}, {P, 5, 8}, {O, 0, 9}}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* ops[3];
    for (int i = 0; i < 3; ++i) ops[i] = var(c.ops[i].lo, c.ops[i].hi, c.ops[i].status);
    IntVar* r = naryResult();
    postNary(NaryMaxRVar::post, r, {ref(ops[0]), ref(ops[1]), ref(ops[2])});
    if (c.rAbsent) r->assignAbsent();
    // r->max is written straight into the field, not through a setter.
    if (c.rMax != INT32_MAX) r->max = c.rMax;
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      // An absent variable's bounds are not compared.
      auto expect = [](const IntVar* v, const Dom& d) {
        ASSERT_EQ(v->header.presence(), d.status);
        if (d.status != Absent) {
          EXPECT_EQ(v->min, d.lo);
          EXPECT_EQ(v->max, d.hi);
        }
      };
      expect(r, c.rAfter);
      for (int i = 0; i < 3; ++i) expect(ops[i], c.opsAfter[i]);
    }
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(NaryMinMaxTest, PresentOperandBelowResultSwitchesItselfOff) {
  IntVar* x = var(1, 3);
  IntVar* y = var(5, 8);
  IntVar* z = var(0, 9, Optional);
  IntVar* r = naryResult();
  postNary(NaryMaxRVar::post, r, {ref(x), ref(y), ref(z)});
  ASSERT_EQ(start(), 0);
  NaryMinMaxRecord* rec = naryRecordOfResult(r);
  // x's maximum 3 is below y's present minimum 5, so x can never be the maximum and its demon is
  // switched off. Fixing x afterwards leaves r at [5, 9].
  EXPECT_EQ(operandRecord(rec, x)->function, nullptr);
  w().pushChoice();
  ASSERT_EQ(decide(x->setValue(3)), 0);
  expectRange(r, 5, 9);
}

TEST_F(NaryMinMaxTest, OptionalOperandOutOfReachStillMakesResultPresent) {
  IntVar* y = var(5, 8, Optional);
  IntVar* z = var(4, 9, Optional);
  IntVar* u = var(0, 2, Optional);
  IntVar* r = naryResult();
  postNary(NaryMaxRVar::post, r, {ref(y), ref(z), ref(u)});
  ASSERT_EQ(start(), 0);
  // Every operand is optional, so r stays optional, spanning from u's minimum 0 to z's maximum 9.
  expectRange(r, 0, 9);
  NaryMinMaxRecord* rec = naryRecordOfResult(r);
  w().pushChoice();
  ASSERT_EQ(decide(r->setMin(3)), 0);
  // No candidate holds 3: r.min rises to the smallest candidate min.
  expectRange(r, 4, 9);
  EXPECT_TRUE(r->isOptional());
  w().pushChoice();
  ASSERT_EQ(decide(u->setMax(1)), 0);
  // u can no longer reach r's minimum 4, so it keeps only the rule that its presence makes r
  // present. Once that rule fires, its demon is switched off.
  EXPECT_EQ(operandRecord(rec, u)->function, &NaryMaxRVar::operandPresentImpliesResult);
  w().pushChoice();
  ASSERT_EQ(decide(setVarPresent(u, kReasonChecked)), 0);
  EXPECT_TRUE(r->isPresent());
  EXPECT_EQ(operandRecord(rec, u)->function, nullptr);
}

TEST_F(NaryMinMaxTest, LastOptionalCandidateSharesPresenceWithResult) {
  IntVar* y = var(2, 8, Optional);
  IntVar* u = var(0, 1, Optional);
  IntVar* v = var(-5, 0, Optional);
  IntVar* r = naryResult();
  postNary(NaryMaxRVar::post, r, {ref(y), ref(u), ref(v)});
  ASSERT_EQ(start(), 0);
  NaryMinMaxRecord* rec = naryRecordOfResult(r);
  const TrailMark root = w().pushChoice();
  // Only y can reach 2, so the candidate count drops to 1. r stays optional with y's range [2, 8],
  // while u keeps only the presence rule.
  ASSERT_EQ(decide(r->setMin(2)), 0);
  EXPECT_EQ(rec->candidateCount, 1u);
  expectRange(r, 2, 8);
  EXPECT_TRUE(r->isOptional());
  EXPECT_EQ(operandRecord(rec, u)->function, &NaryMaxRVar::operandPresentImpliesResult);

  const TrailMark tied = w().pushChoice();
  // From here r and y share presence: r present makes y present, y absent leaves r, u and v
  // absent, and u present makes both r and y present.
  ASSERT_EQ(decide(setVarPresent(r, kReasonChecked)), 0);
  EXPECT_TRUE(y->isPresent());
  w().undoTo(tied);
  w().pushChoice();
  ASSERT_EQ(decide(y->setAbsent()), 0);
  EXPECT_TRUE(r->isAbsent());
  EXPECT_TRUE(u->isAbsent());
  EXPECT_TRUE(v->isAbsent());
  w().undoTo(tied);
  w().pushChoice();
  ASSERT_EQ(decide(setVarPresent(u, kReasonChecked)), 0);
  EXPECT_TRUE(r->isPresent());
  EXPECT_TRUE(y->isPresent());

  w().undoTo(root);
  EXPECT_EQ(rec->candidateCount, 3u);
  EXPECT_EQ(resultRecord(rec)->function, &NaryMaxRVar::propagateOnResult);
}

TEST_F(NaryMinMaxTest, TiesGoToTheFirstOperand) {
  IntVar* x = var(0, 5);
  IntVar* y = var(1, 5, Optional);
  IntVar* z = var(2, 5, Optional);
  IntVar* r = naryResult();
  postNary(NaryMaxRVar::post, r, {ref(x), ref(y), ref(z)});
  NaryMinMaxRecord* rec = naryRecordOfResult(r);
  // The inner watch goes to the smallest min among the optional operands, y, above r.min.
  expectWatches(rec, x, y, y);
  ASSERT_EQ(start(), 0);
  w().pushChoice();
  // Lowering x's maximum leaves y first among the operands still reaching 5, so the outer watch
  // moves to y.
  ASSERT_EQ(decide(x->setMax(4)), 0);
  EXPECT_EQ(untagged(rec->outerWatch.var), ref(y));
  expectRange(r, 0, 5);
}

TEST_F(NaryMinMaxTest, MinimumOfOptionalStartsFollowsTheLastInterval) {
  IntervalVar* a = interval(0, 10, 1, 1, Optional);
  IntervalVar* b = interval(5, 20, 1, 1, Optional);
  IntVar* r = naryResult();
  // The start attribute is ORed into each interval reference.
  postNary(NaryMinRItv::post, r, {ref(a) | AttrStart, ref(b) | AttrStart});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(r->isOptional());
  expectRange(r, 0, 20);
  w().pushChoice();
  // Without a, r's range comes from b's start alone: first [5, 20], then [7, 20] once b's start is
  // raised.
  ASSERT_EQ(decide(a->setAbsent()), 0);
  EXPECT_TRUE(r->isOptional());
  expectRange(r, 5, 20);
  w().pushChoice();
  ASSERT_EQ(decide(b->setAttributeRange(AttrStart, packRange(7, 30), Optional, kReasonSearch)), 0);
  expectRange(r, 7, 20);
  w().pushChoice();
  // b is the last candidate, so r absent makes b absent.
  ASSERT_EQ(decide(r->setAbsent()), 0);
  EXPECT_TRUE(b->isAbsent());
}

TEST_F(NaryMinMaxTest, MinimumMirrorsTheMaximum) {
  IntVar* x = var(-3, -1);
  IntVar* y = var(-8, -2, Optional);
  IntVar* z = var(-5, 0, Optional);
  IntVar* r = naryResult();
  // The minimum mirrors the maximum: y, with the smallest minimum -8, takes the outer watch, and r
  // starts present because x is present.
  postNary(NaryMinRVar::post, r, {ref(x), ref(y), ref(z)});
  EXPECT_TRUE(r->isPresent());
  expectRange(r, -8, -1);
  NaryMinMaxRecord* rec = naryRecordOfResult(r);
  expectWatches(rec, y, x, x);
  EXPECT_EQ(resultRecord(rec)->lastBound, -2147483647);
  ASSERT_EQ(start(), 0);
  w().pushChoice();
  // r.min -4 raises the operands that could be the minimum. Once y and z are absent, r takes x's
  // range [-3, -1].
  ASSERT_EQ(decide(r->setMin(-4)), 0);
  expectRange(y, -4, -2);
  expectRange(z, -4, 0);
  ASSERT_EQ(decide(y->setAbsent()), 0);
  EXPECT_EQ(untagged(rec->outerWatch.var), ref(z));
  ASSERT_EQ(decide(z->setAbsent()), 0);
  expectRange(r, -3, -1);
  ASSERT_EQ(decide(x->setValue(-2)), 0);
  expectRange(r, -2, -2);
}

// Domains, candidate counts, watches and demons, in one comparable list.
std::vector<int64_t> snapshot(const std::vector<IntVar*>& vars, NaryMinMaxRecord* const* recs, size_t nRecs) {
  Worker& w = thisWorker();
  std::vector<int64_t> s;
  for (const IntVar* v : vars) {
    s.push_back(v->header.presence());
    if (!v->isAbsent()) {
      s.push_back(v->min);
      s.push_back(v->max);
    }
  }
  for (size_t k = 0; k < nRecs; ++k) {
    NaryMinMaxRecord* rec = recs[k];
    s.push_back(rec->candidateCount);
    s.push_back(rec->outerWatch.var);
    s.push_back(rec->secondWatch.var);
    s.push_back(rec->innerWatch.var);
    auto* res = w.callbackAllocator_.at<NaryResultCallback>(rec->resultCallback);
    EXPECT_EQ(res->record, w.constraintAllocator_.offsetOf(rec));
    // 0 marks the general result demon and 1 any other function.
    s.push_back(res->function == &NaryMaxRVar::propagateOnResult ? 0 : 1);
    std::vector<std::pair<uint32_t, int64_t>> ops;
    for (uint32_t i = 0; i < rec->operandCount; ++i) {
      auto* cb = w.callbackAllocator_.at<NaryOperandCallback>(rec->operands()[i].callback);
      // The registered offsets still lead to the operand's own record.
      EXPECT_EQ(cb->operand, rec->operands()[i].var);
      // Each operand's demon kind and role bits are packed as kind * 8 + roles, then sorted by
      // variable so the list does not depend on slot order.
      int64_t kind = cb->function == &NaryMaxRVar::propagateOnOperand            ? 0
                     : cb->function == &NaryMaxRVar::operandPresentImpliesResult ? 1
                     : cb->function == &NaryMaxRVar::lastCandidateOnOperand      ? 2
                                                                                 : 3;
      ops.push_back({rec->operands()[i].var, kind * 8 + cb->roles});
    }
    std::sort(ops.begin(), ops.end());
    for (auto& [v, k2] : ops) s.push_back(k2);
  }
  return s;
}

// Two maxima sharing an operand, and a sequence of decisions, run in two engines: the second is
// compacted again at the root after a change of its callback layout. Each step must match, and a
// backtrack must bring back the root state.
TEST_F(NaryMinMaxTest, CompactionKeepsEveryStepAndBacktrackRestoresTheRoot) {
  // steps[run] collects one snapshot per decision of that run.
  std::vector<std::vector<int64_t>> steps[2];
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      destroyWorker();
      createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<IntVar*> ops;
    const int32_t ranges[6][3] = {{Present, 0, 4}, {Optional, 2, 9}, {Optional, 1, 9},
                                  {Optional, 3, 7}, {Present, -2, 5}, {Optional, 0, 6}};
    for (const auto& d : ranges) ops.push_back(var(d[1], d[2], unsigned(d[0])));
    IntVar* r1 = naryResult();
    IntVar* r2 = naryResult();
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    for (int i = 0; i < 6; ++i) first.push_back(ref(ops[i]));
    // r2 takes the first four operands in reverse order, so ops[0] to ops[3] are shared by both
    // maxima with different slot orders.
    for (int i = 3; i >= 0; --i) second.push_back(ref(ops[i]));
    postNary(NaryMaxRVar::post, r1, first);
    postNary(NaryMaxRVar::post, r2, second);
    ASSERT_EQ(start(), 0);
    NaryMinMaxRecord* recs[2] = {naryRecordOfResult(r1), naryRecordOfResult(r2)};
    std::vector<IntVar*> all = ops;
    all.push_back(r1);
    all.push_back(r2);
    if (run == 1) {
      // Records added to the first operand overflow its page, so compaction moves every chain.
      for (int i = 0; i < 4; ++i) {
        NaryOperandCallback dummy{};
        dummy.function = noopCallback;
        dummy.next = kNoCallback;
        ops[0]->addCallback(&dummy, sizeof dummy);
      }
      // The callback offset held by slot 5 must differ after compaction, showing the chains were
      // moved.
      const uint32_t before = recs[0]->operands()[5].callback;
      w().callbackRefs_.compact();
      EXPECT_NE(recs[0]->operands()[5].callback, before);
    }
    const std::vector<int64_t> rootState = snapshot(all, recs, 2);
    const TrailMark root = w().pushChoice();
    // Each step must propagate without failure; its snapshot is stored and a new choice point is
    // pushed for the next step.
    auto step = [&](bool ok) {
      ASSERT_EQ(decide(ok), 0);
      steps[run].push_back(snapshot(all, recs, 2));
      w().pushChoice();
    };
    step(r1->setMax(7));
    step(ops[1]->setAbsent());
    step(r2->setMin(4));
    step(setVarPresent(ops[3], kReasonChecked));
    step(ops[2]->setMax(5));
    step(ops[5]->setAbsent());
    step(r1->setMin(5));
    step(ops[3]->setValue(5));
    w().undoTo(root);
    EXPECT_EQ(snapshot(all, recs, 2), rootState);
  }
  ASSERT_EQ(steps[0].size(), steps[1].size());
  // Both runs must reach identical snapshots at every step.
  for (size_t i = 0; i < steps[0].size(); ++i) EXPECT_EQ(steps[0][i], steps[1][i]) << "step " << i;
}

// A random walk of decisions and backtracks over a small instance, checked at every fixpoint
// against every assignment of the starting domains: no supported value is pruned, a failure has no
// support, and with every operand fixed r is exactly their minimum or maximum.
struct WalkClass {
  const char* name;
  NaryPostFn post;
  bool isMin;
  bool attrs;
};

struct WalkParam {
  WalkClass cls;
  uint32_t seed;
};

// Names a parameter in test output as class_seed.
void PrintTo(const WalkParam& p, std::ostream* out) { *out << p.cls.name << "_" << p.seed; }

class NaryRandomWalkTest : public ::testing::TestWithParam<WalkParam> {
protected:
  void SetUp() override { createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { destroyWorker(); }
};

struct Option {
  bool present;
  int32_t value;
};

// A walk's variable: an IntVar, or an interval read through one attribute whose value fixes it.
struct WalkVar {
  IntVar* v = nullptr;
  IntervalVar* itv = nullptr;
  unsigned attr = 0;
  int32_t lo = 0;
  int32_t hi = 0;
  bool optional = false;

  VarHeader& header() const { return itv ? itv->header : v->header; }
  int32_t min() const { return itv ? itv->attrMin(attr) : v->min; }
  int32_t max() const { return itv ? itv->attrMax(attr) : v->max; }
  // An absent option needs the variable not present. A present option needs it not absent and its
  // value within the current bounds.
  bool allows(const Option& o) const {
    if (!o.present) return !header().isPresent();
    return !header().isAbsent() && o.value >= min() && o.value <= max();
  }
  // Fixed means absent, or present with a single value.
  bool fixed() const { return header().isAbsent() || (header().isPresent() && min() == max()); }
  bool narrow(int32_t a, int32_t b, unsigned status) {
    if (itv) return itv->setAttributeRange(attr, packRange(a, b), status, kReasonSearch);
    return v->setRange(a, b, status);
  }
};

struct Decision {
  size_t var;
  int32_t lo;
  int32_t hi;
  unsigned status;

  // An Absent decision admits only absent options. Any other decision admits absence unless it
  // made the variable present, and a value must lie in [lo, hi], which is open by default.
  bool admits(const Option& o) const {
    if (status == Absent) return !o.present;
    if (!o.present) return status != Present;
    return o.value >= lo && o.value <= hi;
  }
};

TEST_P(NaryRandomWalkTest, SoundAtEveryFixpointAndExactOnFullAssignments) {
  const WalkParam p = GetParam();
  std::mt19937 rng(p.seed);
  // pick draws from [a, b] by taking rng() modulo the width b - a + 1.
  auto pick = [&](int32_t a, int32_t b) { return a + int32_t(rng() % uint32_t(b - a + 1)); };
  Worker& w = thisWorker();
  // Two to four operands are drawn, and r takes the extra last slot.
  const size_t n = size_t(pick(2, 4));
  std::vector<WalkVar> vars(n + 1);
  std::vector<uint32_t> words;
  std::ostringstream instance;
  instance << p.cls.name << " seed " << p.seed << ":";
  for (size_t i = 0; i < n; ++i) {
    WalkVar& x = vars[i];
    x.lo = pick(-4, 3);
    x.hi = x.lo + pick(0, 3);
    const int kind = pick(0, 2);
    x.optional = kind != 0;
    // Kind 0 gives a present operand and kind 1 an optional one; kind 2 is absent one time in four
    // and optional otherwise.
    const PresenceStatus status = kind == 0 ? Present : (kind == 1 ? Optional : (pick(0, 3) ? Optional : Absent));
    instance << " [" << x.lo << "," << x.hi << "]" << (status == Present ? "P" : status == Optional ? "O" : "A");
    if (p.cls.attrs) {
      x.attr = unsigned(pick(0, 2));
      // A length cannot be negative, so both bounds are lifted to at least 0.
      if (x.attr == AttrLength) {
        x.lo = std::max(x.lo, 0);
        x.hi = std::max(x.hi, x.lo);
      }
      instance << "a" << x.attr;
      if (status == Absent) {
        x.itv = w.createAbsentIntervalVar(w.nextIntervalId_++, nullptr);
      } else if (x.attr == AttrStart) {
        x.itv = w.createIntervalVar(w.nextIntervalId_++, status, x.lo, x.hi, x.lo + 1, x.hi + 1, 1, 1, nullptr);
      } else if (x.attr == AttrEnd) {
        x.itv = w.createIntervalVar(w.nextIntervalId_++, status, x.lo - 1, x.hi - 1, x.lo, x.hi, 1, 1, nullptr);
      } else {
        x.itv = w.createIntervalVar(w.nextIntervalId_++, status, 0, 0, x.lo, x.hi, x.lo, x.hi, nullptr);
      }
      words.push_back(w.refOf(x.itv) | x.attr);
    } else {
      x.v = w.createIntVar(w.nextIntId_++, status == Present, x.lo, x.hi, nullptr);
      if (status == Absent) x.v->initAbsent(x.v->header.index);
      words.push_back(w.refOf(x.v));
    }
  }
  SCOPED_TRACE(instance.str());
  WalkVar& r = vars[n];
  r.v = naryResult();
  r.optional = true;
  postNary(p.cls.post, r.v, words);
  w.finishModel();

  // Every assignment of the starting domains, r's value following from the operands'.
  std::vector<std::vector<Option>> solutions;
  std::vector<std::vector<Option>> choices;
  for (size_t i = 0; i < n; ++i) {
    std::vector<Option> c;
    // An operand that is not present may be absent, and one that is not absent may take any value
    // of its starting range.
    if (!vars[i].header().isPresent()) c.push_back({false, 0});
    if (!vars[i].header().isAbsent()) {
      for (int32_t v = vars[i].lo; v <= vars[i].hi; ++v) c.push_back({true, v});
    }
    choices.push_back(c);
  }
  auto resultOf = [&](const std::vector<Option>& ops) {
    Option res{false, 0};
    for (const Option& o : ops) {
      if (!o.present) continue;
      if (!res.present || (p.cls.isMin ? o.value < res.value : o.value > res.value)) res = {true, o.value};
    }
    return res;
  };
  // idx counts through the cross product like an odometer, first operand fastest; the loop ends
  // when the last index wraps to 0.
  std::vector<size_t> idx(n, 0);
  for (;;) {
    std::vector<Option> sol;
    for (size_t i = 0; i < n; ++i) sol.push_back(choices[i][idx[i]]);
    sol.push_back(resultOf(sol));
    solutions.push_back(sol);
    size_t i = 0;
    while (i < n && ++idx[i] == choices[i].size()) idx[i++] = 0;
    if (i == n) break;
  }

  std::vector<Decision> path;
  std::vector<TrailMark> marks;
  // An assignment stays supported while every decision on the current path admits it.
  auto supported = [&](const std::vector<Option>& sol) {
    for (const Decision& d : path) {
      if (!d.admits(sol[d.var])) return false;
    }
    return true;
  };
  auto describePath = [&]() {
    std::ostringstream s;
    for (const Decision& d : path) s << " v" << d.var << (d.status == Absent ? "=absent" : "") << (d.status == Present ? "!" : "") << "[" << d.lo << "," << d.hi << "]";
    return s.str();
  };
  // At a fixpoint, each supported assignment must still be allowed by every domain, r included,
  // and a failure is sound only if nothing is supported. With every operand fixed, r must equal
  // the computed minimum or maximum, or be absent, and exactly one assignment may be supported.
  auto check = [&](int result) {
    size_t nSupported = 0;
    for (const auto& sol : solutions) {
      if (!supported(sol)) continue;
      ++nSupported;
      if (result != 0) {
        ADD_FAILURE() << "failed with a supported assignment after" << describePath();
        return false;
      }
      for (size_t i = 0; i <= n; ++i) {
        if (!vars[i].allows(sol[i])) {
          ADD_FAILURE() << "pruned variable " << i << " after" << describePath();
          return false;
        }
      }
    }
    if (result != 0) return true;
    bool allFixed = true;
    std::vector<Option> ops;
    for (size_t i = 0; i < n; ++i) {
      allFixed = allFixed && vars[i].fixed();
      ops.push_back({!vars[i].header().isAbsent(), vars[i].min()});
    }
    if (allFixed) {
      const Option expected = resultOf(ops);
      const bool exact = expected.present ? r.v->isPresent() && r.v->min == expected.value && r.v->max == expected.value
                                          : r.v->isAbsent();
      if (!exact || nSupported != 1) {
        ADD_FAILURE() << "inexact on a full assignment after" << describePath();
        return false;
      }
    }
    return true;
  };

  const int rootResult = w.propagate();
  ASSERT_TRUE(check(rootResult));
  if (rootResult != 0) return;
  for (int stepNo = 0; stepNo < 200; ++stepNo) {
    // Once a choice exists, the walk backtracks one decision three times in ten.
    if (!marks.empty() && pick(0, 9) < 3) {
      w.undoTo(marks.back());
      marks.pop_back();
      path.pop_back();
      continue;
    }
    // i may equal n, so r itself is also narrowed.
    const size_t i = size_t(pick(0, int32_t(n)));
    WalkVar& x = vars[i];
    if (x.header().isAbsent()) continue;
    Decision d{i, INT32_MIN, INT32_MAX, Optional};
    // Kinds 0 and 1 make a variable that is not present absent or present. Otherwise, and also for
    // a present variable, a value v from the current bounds becomes a new maximum (kind 2), a new
    // minimum (kind 3) or a fixed value.
    const int kind = pick(0, 4);
    if (kind == 0 && !x.header().isPresent()) {
      d.status = Absent;
    } else if (kind == 1 && !x.header().isPresent()) {
      d.status = Present;
    } else {
      const int32_t lo = x.min();
      const int32_t hi = x.max();
      const int32_t v = pick(lo, hi);
      if (kind == 2) {
        d.hi = v;
      } else if (kind == 3) {
        d.lo = v;
      } else {
        d.lo = d.hi = v;
      }
    }
    marks.push_back(w.pushChoice());
    path.push_back(d);
    int result = 1;
    if (x.narrow(d.lo, d.hi, d.status)) {
      result = w.propagate();
    } else {
      // No propagation runs after a failed setter, so its queued events are cleared before the
      // failure is checked and undone.
      w.varEventQueue_.clear();
    }
    ASSERT_TRUE(check(result)) << " at step " << stepNo;
    // A failed step is undone at once, so the path holds only decisions that reached a fixpoint.
    if (result != 0) {
      w.undoTo(marks.back());
      marks.pop_back();
      path.pop_back();
    }
  }
}

std::vector<WalkParam> walkParams() {
  // Four classes times 40 seeds give 160 walks.
  const WalkClass classes[] = {{"MaxVar", NaryMaxRVar::post, false, false},
                               {"MinVar", NaryMinRVar::post, true, false},
                               {"MaxItv", NaryMaxRItv::post, false, true},
                               {"MinItv", NaryMinRItv::post, true, true}};
  std::vector<WalkParam> out;
  for (const WalkClass& c : classes) {
    for (uint32_t seed = 1; seed <= 40; ++seed) out.push_back({c, seed});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, NaryRandomWalkTest, ::testing::ValuesIn(walkParams()),
                         [](const ::testing::TestParamInfo<WalkParam>& info) {
                           // Test names join the class name and the seed, as PrintTo does.
                           return std::string(info.param.cls.name) + "_" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace morvane::worker
