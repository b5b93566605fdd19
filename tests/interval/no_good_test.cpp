#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/messages.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "propagators/interval/no_good.h"

namespace morvane::worker {
namespace {

uint64_t noGoodRange(int32_t lo, int32_t hi) { return uint64_t(uint32_t(lo)) | (uint64_t(uint32_t(hi)) << 32); }

Literal pos(LiteralKind k, void* var, int32_t v = 0) { return {k, var, v, 1}; }
Literal neg(LiteralKind k, void* var, int32_t v = 0) { return {k, var, v, 0}; }

class NoGoodTest : public WorkerFixture {
public:
  IntVar* intVar(PresenceStatus p, int32_t lo, int32_t hi) {
    setModelIntVarCount(nextInt_ + 1);
    return createIntVar(nextInt_++, noGoodRange(lo, hi), p, nullptr);
  }
  NoGood* post(std::vector<Literal> literals) { return NoGood::post(literals.data(), uint32_t(literals.size())); }
  // Finishes the engine and runs the start callbacks and the first propagation.
  int start() {
    finishWorkerModel();
    return runInitialPropagation();
  }
  // A search decision followed by propagation: 0 fixpoint, 1 failure.
  int decide(LiteralKind k, void* var, int32_t v) {
    ++w().stamp_;
    if (!applyLiteral(k, var, v, kReasonSearch)) return 1;
    return w().propagate();
  }
  VarCallback* callbackAt(uint32_t offset) { return w().callbackAllocator_.at<VarCallback>(offset); }
  // The functions of the live callbacks on a variable's chain, in order.
  std::vector<CallbackFn> liveCallbacks(const VarHeader* var) {
    std::vector<CallbackFn> out;
    for (uint32_t c = var->firstCallback; c != kNoCallback; c = callbackAt(c)->next) {
      if (callbackAt(c)->function) out.push_back(callbackAt(c)->function);
    }
    return out;
  }
  uint32_t chainLength(const VarHeader* var) {
    uint32_t n = 0;
    for (uint32_t c = var->firstCallback; c != kNoCallback; c = callbackAt(c)->next) ++n;
    return n;
  }

  uint32_t nextInt_ = 0;
};

const CallbackFn kWatch = &NoGood::propagateWatch;
const CallbackFn kAdvance = &NoGood::propagateAdvance;
const CallbackFn kUnit = &NoGood::propagateUnit;

// (l0 positive, l1 refuted, l2 positive, l3 refuted) with l0 true and l2 undecided: the start
// callback refutes l1 and watches l2; once l2 holds, l3 is refuted and the record entailed.
TEST_F(NoGoodTest, RefutedLiteralsAfterTheWatchAreEnforcedAsItHolds) {
  IntVar* x0 = intVar(Present, 0, 10);
  IntVar* x1 = intVar(Present, 0, 10);
  IntVar* x2 = intVar(Present, 0, 10);
  IntVar* t = intVar(Optional, 0, 1);
  NoGood* g = post({pos(LiteralKind::IntLe, x0, 10), neg(LiteralKind::IntGe, x1, 5),
                    pos(LiteralKind::IntLe, x2, 3), neg(LiteralKind::IntPresent, t)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(x1->max, 4);
  EXPECT_TRUE(x1->header.has(FlagChanged));
  EXPECT_EQ(g->watch_, 2);
  EXPECT_EQ(g->nextWatch_, NoGood::kNone);
  EXPECT_EQ(liveCallbacks(&x2->header), std::vector<CallbackFn>{kWatch});
  EXPECT_EQ(liveCallbacks(&t->header), std::vector<CallbackFn>{kUnit});
  EXPECT_TRUE(t->isOptional());

  ASSERT_EQ(decide(LiteralKind::IntLe, x2, 3), 0);
  EXPECT_TRUE(t->isAbsent());
  EXPECT_EQ(g->watch_, NoGood::kEntailed);
  EXPECT_TRUE(liveCallbacks(&x2->header).empty());
  EXPECT_TRUE(liveCallbacks(&t->header).empty());
}

// (l0 positive, l1 refuted, l2 positive), all undecided: main watch on l0, a unit callback on l1,
// second watch on l2. l1 turning true refutes l0 and entails the record.
TEST_F(NoGoodTest, UnitCallbackRefutesTheWatchedLiteral) {
  IntVar* x0 = intVar(Present, 0, 10);
  IntVar* x1 = intVar(Present, 0, 10);
  IntVar* x2 = intVar(Present, 0, 10);
  NoGood* g = post({pos(LiteralKind::IntLe, x0, 4), neg(LiteralKind::IntGe, x1, 5), pos(LiteralKind::IntLe, x2, 3)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(g->watch_, 0);
  EXPECT_EQ(g->nextWatch_, 2);
  ASSERT_NE(g->nextWatchCallback_, kNoCallback);
  EXPECT_EQ(callbackAt(g->nextWatchCallback_)->function, kAdvance);
  EXPECT_EQ(liveCallbacks(&x1->header), std::vector<CallbackFn>{kUnit});

  const TrailMark mark = w().pushChoice();
  ASSERT_EQ(decide(LiteralKind::IntGe, x1, 5), 0);
  EXPECT_EQ(x0->min, 5);
  EXPECT_EQ(g->watch_, NoGood::kEntailed);
  EXPECT_TRUE(liveCallbacks(&x2->header).empty());

  // The second watch going false leaves the unit callback in charge.
  w().undoTo(mark);
  EXPECT_EQ(g->watch_, 0);
  ASSERT_EQ(decide(LiteralKind::IntGe, x2, 4), 0);
  EXPECT_EQ(g->watch_, 0);
  EXPECT_EQ(g->nextWatch_, NoGood::kNone);
  EXPECT_EQ(g->nextWatchCallback_, kNoCallback);
  ASSERT_EQ(decide(LiteralKind::IntGe, x1, 6), 0);
  EXPECT_EQ(x0->min, 5);
}

// With kind 4 (present and x <= 5) at the watch, the refuted literal turning true enforces
// "absent or x >= 6": an optional x with max <= 5 becomes absent, one with a larger max gets
// min 6 and stays optional, a present x with max <= 5 fails.
TEST_F(NoGoodTest, EnforcingTheNegationOfAnUpperBound) {
  struct Case {
    const char* name;
    int32_t max;
    bool makePresent;
    int expected;  // propagation result
    bool absent;
    int32_t min;
  };
  const Case cases[] = {
      {"optional, max 5", 5, false, 0, true, 0},
      {"optional, max 9", 9, false, 0, false, 6},
      {"present, max 5", 5, true, 1, false, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    nextInt_ = 0;
    IntVar* y = intVar(Optional, 0, 1);
    IntVar* x = intVar(Optional, 0, c.max);
    NoGood* g = post({pos(LiteralKind::IntLe, x, 5), neg(LiteralKind::IntPresent, y)});
    ASSERT_EQ(start(), 0) << c.name;
    ASSERT_EQ(g->watch_, 0) << c.name;
    ++w().stamp_;
    // y is queued first, so its unit callback runs before the watch sees x.
    ASSERT_TRUE(applyLiteral(LiteralKind::IntPresent, y, 0, kReasonSearch));
    if (c.makePresent) {
      ASSERT_TRUE(applyLiteral(LiteralKind::IntPresent, x, 0, kReasonSearch));
    }
    EXPECT_EQ(w().propagate(), c.expected) << c.name;
    if (c.expected != 0) continue;
    EXPECT_EQ(x->isAbsent(), c.absent) << c.name;
    if (!c.absent) {
      EXPECT_TRUE(x->isOptional()) << c.name;
      EXPECT_EQ(x->min, c.min) << c.name;
    }
    EXPECT_EQ(g->watch_, NoGood::kEntailed) << c.name;
  }
}

// Records that forbid nothing never change a variable.
TEST_F(NoGoodTest, EmptyAndAllPositiveRecordsForbidNothing) {
  IntVar* x0 = intVar(Present, 0, 10);
  IntVar* x1 = intVar(Optional, 0, 10);
  NoGood* empty = post({});
  NoGood* positives = post({pos(LiteralKind::IntLe, x0, 4), pos(LiteralKind::IntGe, x1, 2)});
  NoGood* falseFirst = post({pos(LiteralKind::IntGe, x0, 11), neg(LiteralKind::IntLe, x1, 3)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(empty->watch_, NoGood::kEntailed);
  EXPECT_EQ(falseFirst->watch_, NoGood::kEntailed);
  EXPECT_EQ(positives->watch_, 0);
  EXPECT_EQ(positives->nextWatch_, 1);
  ASSERT_EQ(decide(LiteralKind::IntLe, x0, 4), 0);
  ASSERT_EQ(decide(LiteralKind::IntPresent, x1, 0), 0);
  ASSERT_EQ(decide(LiteralKind::IntGe, x1, 2), 0);
  EXPECT_EQ(positives->watch_, NoGood::kEntailed);
  EXPECT_EQ(x0->min, 0);
  EXPECT_EQ(x0->max, 4);
  EXPECT_EQ(x1->min, 2);
  EXPECT_EQ(x1->max, 10);
  EXPECT_EQ(w().nbChangedVars_, 0u);
}

// When the watch moves onto the second watch's literal, that callback changes its function and
// nothing is attached.
TEST_F(NoGoodTest, WatchMovingOntoTheSecondWatchReusesItsCallback) {
  IntVar* x0 = intVar(Present, 0, 10);
  IntVar* x1 = intVar(Present, 0, 10);
  NoGood* g = post({pos(LiteralKind::IntLe, x0, 4), pos(LiteralKind::IntLe, x1, 4), neg(LiteralKind::IntLe, x0, 2)});
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(g->nextWatch_, 1);
  const uint32_t second = g->nextWatchCallback_;
  const uint32_t chain = chainLength(&x1->header);
  ASSERT_EQ(decide(LiteralKind::IntLe, x0, 4), 0);
  EXPECT_EQ(g->watch_, 1);
  EXPECT_EQ(callbackAt(second)->function, kWatch);
  EXPECT_EQ(chainLength(&x1->header), chain);
  // x0 <= 2 is refuted under both: once x1 <= 4 holds, x0 >= 3 follows.
  ASSERT_EQ(decide(LiteralKind::IntLe, x1, 4), 0);
  EXPECT_EQ(x0->min, 3);
}

// A refuted literal at position 0 is enforced by the start callback; a received no-good whose
// enforcement fails makes `postPendingNoGoods` report the failure.
TEST_F(NoGoodTest, RefutedFirstLiteralIsEnforcedAtTheStart) {
  IntVar* x = intVar(Present, 0, 10);
  IntVar* y = intVar(Present, 0, 10);
  post({neg(LiteralKind::IntGe, x, 5)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(x->max, 4);

  auto receive = [&](const Literal& l) {
    NoGoodPtr block = makeNoGood(1);
    const SerializedLiteral s = l.serialize();
    std::memcpy(block.get() + 1, &s, sizeof s);
    ToWorkerNoGood message{std::move(block)};
    w().onNoGoodMessage(message);
  };
  receive(neg(LiteralKind::IntLe, y, 6));
  EXPECT_EQ(w().postPendingNoGoods(), 0);
  EXPECT_EQ(y->min, 7);
  receive(neg(LiteralKind::IntPresent, y));
  EXPECT_EQ(w().postPendingNoGoods(), 1);
}

// Undo restores the watch fields and every callback function word; compacting the callback block
// changes nothing that propagation deduces.
TEST_F(NoGoodTest, UndoAndCompactionKeepTheWatchState) {
  std::vector<IntVar*> x;
  for (int i = 0; i < 4; ++i) x.push_back(intVar(Optional, 0, 10));
  std::vector<NoGood*> records = {
      post({pos(LiteralKind::IntLe, x[0], 5), neg(LiteralKind::IntGe, x[1], 3), pos(LiteralKind::IntPresent, x[2]),
            neg(LiteralKind::IntNotLe, x[3], 4)}),
      post({pos(LiteralKind::IntPresent, x[3]), pos(LiteralKind::IntGe, x[2], 6), neg(LiteralKind::IntLe, x[0], 7)}),
      post({neg(LiteralKind::IntAbsent, x[1]), pos(LiteralKind::IntLe, x[1], 8), neg(LiteralKind::IntGe, x[0], 9)}),
  };
  struct State {
    std::vector<int32_t> fields;
    std::vector<std::vector<CallbackFn>> callbacks;
    std::vector<int32_t> bounds;
    bool operator==(const State&) const = default;
  };
  auto state = [&] {
    State s;
    for (NoGood* g : records) s.fields.insert(s.fields.end(), {g->watch_, g->nextWatch_, int32_t(g->nextWatchCallback_ != kNoCallback)});
    for (IntVar* v : x) {
      s.callbacks.push_back(liveCallbacks(&v->header));
      s.bounds.insert(s.bounds.end(), {int32_t(v->header.presence()), v->min, v->max});
    }
    return s;
  };
  ASSERT_EQ(start(), 0);
  const State root = state();
  auto play = [&] {
    const TrailMark mark = w().pushChoice();
    EXPECT_EQ(decide(LiteralKind::IntPresent, x[3], 0), 0);
    EXPECT_EQ(decide(LiteralKind::IntLe, x[0], 5), 0);
    EXPECT_EQ(decide(LiteralKind::IntPresent, x[2], 0), 0);
    const State after = state();
    w().undoTo(mark);
    EXPECT_TRUE(state() == root);
    return after;
  };
  const State before = play();
  // Maximums: x0 decided; x1 >= 3 refuted under x0 <= 5; x2 >= 6 refuted under x3 present and
  // x0 <= 5; "absent or x3 >= 5" refuted under x0 <= 5 and x2 present.
  EXPECT_EQ(before.bounds[0 * 3 + 2], 5);
  EXPECT_EQ(before.bounds[1 * 3 + 2], 2);
  EXPECT_EQ(before.bounds[2 * 3 + 2], 5);
  EXPECT_EQ(before.bounds[3 * 3 + 2], 4);
  w().callbackRefs_.compact();
  const State after = play();
  EXPECT_TRUE(after == before);
}

// At a root kept for good (the trail committed), the entailed records on top of the constraint
// block give their bytes and callback references back, newest first, up to the first live one.
// A record can be entailed with a callback still live: that callback is disabled, else it would
// act on the record that reuses the bytes.
TEST_F(NoGoodTest, SettledRecordsOnTopGiveTheirMemoryBack) {
  IntVar* x0 = intVar(Present, 0, 10);
  IntVar* x1 = intVar(Present, 0, 10);
  IntVar* x2 = intVar(Present, 0, 10);
  post({pos(LiteralKind::IntLe, x0, 4), neg(LiteralKind::IntGe, x1, 5)});
  ASSERT_EQ(start(), 0);
  const uint64_t liveTop = w().constraintAllocator_.top;
  const uint32_t references = w().callbackRefs_.references.size;
  // Watches x2 <= 9, a unit callback on x1 >= 3; entailed once the next record, refuted at the
  // root, makes x2 >= 10, with its unit callback left live.
  NoGood* path = post({pos(LiteralKind::IntLe, x2, 9), neg(LiteralKind::IntGe, x1, 3), pos(LiteralKind::IntLe, x0, 9)});
  NoGood* refuted = post({neg(LiteralKind::IntLe, x2, 9)});
  ASSERT_TRUE(w().runStartCallbacks());
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(x2->min, 10);
  EXPECT_EQ(path->watch_, NoGood::kEntailed);
  EXPECT_EQ(refuted->watch_, NoGood::kEntailed);
  EXPECT_EQ(liveCallbacks(&x1->header), (std::vector<CallbackFn>{kUnit, kUnit}));
  const uint32_t pathOffset = w().constraintAllocator_.offsetOf(path);

  w().trail_.commit();
  reclaimSettledNoGoods();
  EXPECT_EQ(w().constraintAllocator_.top, liveTop);
  EXPECT_EQ(w().callbackRefs_.references.size, references);
  EXPECT_EQ(w().noGoodRecords_.size, 1u);
  EXPECT_EQ(liveCallbacks(&x1->header), std::vector<CallbackFn>{kUnit});

  // The bytes go to the next record; x1 >= 3 must not wake the old unit callback, which would
  // refute this record's watched x0 <= 5.
  NoGood* next = post({pos(LiteralKind::IntLe, x0, 5), neg(LiteralKind::IntGe, x1, 8)});
  EXPECT_EQ(w().constraintAllocator_.offsetOf(next), pathOffset);
  ASSERT_TRUE(w().runStartCallbacks());
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(next->watch_, 0);
  ASSERT_EQ(decide(LiteralKind::IntGe, x1, 3), 0);
  EXPECT_EQ(x0->min, 0);
  EXPECT_EQ(x0->max, 10);
  // A live record on top stops the reclaim.
  w().trail_.commit();
  reclaimSettledNoGoods();
  EXPECT_EQ(w().noGoodRecords_.size, 2u);
}

// Random no-goods over small optional integers against enumeration: along random decisions and
// backtracks, every assignment that satisfies the no-goods and the decisions stays within the
// domains, a failure leaves no such assignment, and a fixed fixpoint satisfies every no-good.
TEST_F(NoGoodTest, AgreesWithEnumerationOnRandomRecords) {
  constexpr int kVars = 4;
  constexpr int32_t kMax = 3;
  const LiteralKind kinds[] = {LiteralKind::IntPresent, LiteralKind::IntAbsent, LiteralKind::IntLe,
                               LiteralKind::IntNotLe,   LiteralKind::IntGe,     LiteralKind::IntNotGe};
  // A value of -1 stands for absent.
  auto holds = [](const Literal& l, int varIndex, const std::vector<int>& a) {
    const int q = a[varIndex];
    const bool present = q >= 0;
    switch (l.kind) {
      case LiteralKind::IntPresent: return present;
      case LiteralKind::IntAbsent: return !present;
      case LiteralKind::IntLe: return present && q <= l.value;
      case LiteralKind::IntNotLe: return !present || q >= int64_t(l.value) + 1;
      case LiteralKind::IntGe: return present && q >= l.value;
      default: return !present || q <= int64_t(l.value) - 1;
    }
  };
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    TearDown();
    SetUp();
    nextInt_ = 0;
    std::mt19937 rng(seed);
    auto draw = [&](int n) { return int(rng() % uint32_t(n)); };
    std::vector<IntVar*> vars;
    for (int i = 0; i < kVars; ++i) vars.push_back(intVar(draw(3) == 0 ? Present : Optional, 0, kMax));
    struct Stored {
      std::vector<Literal> literals;
      std::vector<int> vars;
    };
    std::vector<Stored> records;
    std::string text;
    for (int r = 0, n = 2 + draw(3); r < n; ++r) {
      Stored s;
      for (int j = 0, m = draw(6); j < m; ++j) {
        const int v = draw(kVars);
        s.vars.push_back(v);
        s.literals.push_back({kinds[draw(6)], vars[v], draw(kMax + 3) - 1, uint8_t(draw(2))});
        text += " [" + std::to_string(int(s.literals.back().kind)) + " x" + std::to_string(v) + " " +
                std::to_string(s.literals.back().value) + (s.literals.back().positive() ? "+]" : "-]");
      }
      text += " |";
      NoGood::post(s.literals.data(), uint32_t(s.literals.size()));
      records.push_back(std::move(s));
    }
    auto satisfies = [&](const std::vector<int>& a) {
      for (const Stored& s : records) {
        bool prefix = true;
        for (size_t j = 0; j < s.literals.size() && prefix; ++j) {
          const bool h = holds(s.literals[j], s.vars[j], a);
          if (!s.literals[j].positive() && h) return false;
          if (s.literals[j].positive()) prefix = h;
        }
      }
      return true;
    };
    auto within = [&](const std::vector<int>& s) {
      for (int i = 0; i < kVars; ++i) {
        const IntVar* v = vars[i];
        if (s[i] < 0 ? v->isPresent() : (v->isAbsent() || s[i] < v->min || s[i] > v->max)) return false;
      }
      return true;
    };
    std::vector<std::vector<int>> solutions;
    std::vector<int> a(kVars, -1);
    for (int code = 0; code < 625; ++code) {  // 5 ^ 4: absent or 0..3 for each variable
      for (int i = 0, c = code; i < kVars; ++i, c /= 5) a[i] = c % 5 - 1;
      if (satisfies(a) && within(a)) solutions.push_back(a);
    }
    struct Decision {
      LiteralKind kind;
      int var;
      int32_t value;
      TrailMark mark;
    };
    std::vector<Decision> decisions;
    auto live = [&](const std::vector<int>& s) {
      for (const Decision& d : decisions) {
        if (!holds({d.kind, nullptr, d.value, 1}, d.var, s)) return false;
      }
      return true;
    };
    auto check = [&](int result, int step) {
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ":" + text;
      bool anyLive = false;
      for (const auto& s : solutions) {
        if (!live(s)) continue;
        anyLive = true;
        if (result == 0) {
          EXPECT_TRUE(within(s)) << "a solution was removed, " << where;
        }
      }
      if (result != 0) {
        EXPECT_FALSE(anyLive) << "failed with a solution left, " << where;
      }
      if (result == 0) {
        bool fixed = true;
        std::vector<int> current(kVars);
        for (int i = 0; i < kVars; ++i) {
          const IntVar* v = vars[i];
          if (v->isAbsent()) {
            current[i] = -1;
          } else if (v->isPresent() && v->min == v->max) {
            current[i] = v->min;
          } else {
            fixed = false;
          }
        }
        if (fixed) {
          EXPECT_TRUE(satisfies(current)) << "a violating assignment stands, " << where;
        }
      }
    };
    int result = start();
    check(result, 0);
    if (result != 0) continue;
    for (int step = 1; step <= 40; ++step) {
      if (result != 0 || (!decisions.empty() && draw(4) == 0)) {
        if (decisions.empty()) break;
        const size_t keep = size_t(draw(int(decisions.size())));
        w().undoTo(decisions[keep].mark);
        decisions.resize(keep);
        result = 0;
        continue;
      }
      const int v = draw(kVars);
      const Decision d{kinds[draw(6)], v, draw(kMax + 1), w().pushChoice()};
      if (literalStatus(d.kind, vars[v], d.value) != LiteralStatus::Undecided) {
        w().undoTo(d.mark);
        continue;
      }
      decisions.push_back(d);
      ASSERT_TRUE(applyLiteral(d.kind, vars[v], d.value, kReasonSearch));
      result = w().propagate();
      check(result, step);
    }
  }
}

}  // namespace
}  // namespace morvane::worker
