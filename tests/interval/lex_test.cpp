/*
 * Tests the lexicographic order x <=lex y over pairs of operands. An operand can be a constant, a
 * present or optional integer variable, or an interval attribute. A table checks what the start
 * procedure leaves: domains, the watch and next-watch positions, and the callbacks on the watched
 * pair. Further tests follow the watches through search steps and undo, absent operands, strict
 * failure and callback compaction. LexWalk then makes random decisions and undos, and after each
 * propagation compares the domains against a brute-force enumeration of the domains before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "propagators/interval/lex.h"

namespace morvane::worker {
namespace {

// An operand of a test: a constant, or a present or optional integer variable over [lo, hi].
struct Spec {
  // A constant uses lo only. Var makes a present variable and OptVar an optional one.
  enum Kind { Const, Var, OptVar } kind;
  int32_t lo, hi;
};
Spec c(int32_t v) { return {Spec::Const, v, v}; }
Spec var(int32_t lo, int32_t hi) { return {Spec::Var, lo, hi}; }
Spec opt(int32_t lo, int32_t hi) { return {Spec::OptVar, lo, hi}; }

class LexTest : public WorkerFixture {
public:
  // Posts x <=lex y (strict: closed by (1, 0)) over fresh variables; returns the record.
  LexPairs* post(const std::vector<Spec>& x, const std::vector<Spec>& y, bool strict) {
    // Positions are paired by index, so y must have at least as many entries as x.
    std::vector<LexOperandPair> pairs;
    for (size_t i = 0; i < x.size(); ++i) {
      LexOperandPair p{};
      // xs_ and ys_ receive one entry per position, null for a constant, so xs_[i] stays aligned
      // with position i.
      operand(x[i], p.kindX, p.x, xs_);
      operand(y[i], p.kindY, p.y, ys_);
      pairs.push_back(p);
    }
    // If every earlier pair is equal or dropped, the closing pair (1, 0) is greater and the order
    // fails. This rules out full equality without adding entries to xs_ or ys_.
    if (strict) pairs.push_back({LexConst, 1, LexConst, 0});
    record_ = IntLex::post(pairs.data(), uint32_t(pairs.size()));
    return record_;
  }
  // Returns 0 when the start procedure succeeds and 1 when it fails.
  int start() {
    finishWorkerModel();
    return runInitialPropagation();
  }
  void operand(const Spec& s, uint32_t& kind, uint64_t& value, std::vector<IntVar*>& vars) {
    if (s.kind == Spec::Const) {
      kind = LexConst;
      // The constant is kept as its 32-bit pattern in the 64-bit value field, so a negative lo is
      // stored unsigned.
      value = uint32_t(s.lo);
      vars.push_back(nullptr);
      return;
    }
    // The flag passed is true for Var and false for OptVar.
    IntVar* v = w().createIntVar(next_++, s.kind == Spec::Var, s.lo, s.hi, nullptr);
    kind = LexVar;
    // For a variable operand, the value field holds the variable's address.
    value = reinterpret_cast<uintptr_t>(v);
    vars.push_back(v);
  }
  static std::string show(const IntVar* v) {
    if (!v) return "c";
    if (v->isAbsent()) return "-";
    // For example, "?3..4" is an optional variable over [3, 4], "-" is absent and "c" is a
    // constant.
    return (v->isOptional() ? "?" : "") + std::to_string(v->min) + ".." + std::to_string(v->max);
  }
  // x's operands, then "|", then y's. For example, "0..4 4..5 | 1..5 0..3".
  std::string state() {
    std::string s;
    for (IntVar* v : xs_) s += show(v) + " ";
    s += "|";
    for (IntVar* v : ys_) s += " " + show(v);
    return s;
  }
  CallbackFn functionAt(uint32_t offset) {
    // kNoLexCallback reads as null, so a missing or disabled callback compares equal to none.
    return offset == kNoLexCallback ? nullptr : w().callbackAllocator_.at<VarCallback>(offset)->function;
  }

  uint32_t next_ = 0;
  std::vector<IntVar*> xs_, ys_;
  LexPairs* record_ = nullptr;
};

// The start procedure: bounds after it, its watch positions and the watched pair's callbacks.
TEST_F(LexTest, StartProcedureTable) {
  struct Case {
    const char* name;
    std::vector<Spec> x, y;
    bool strict;
    int result;
    std::string after;
    // Positions are indexes into the pairs, and -1 means none.
    int32_t watch, nextWatch;
    CallbackFn watchFn;
  };
  const CallbackFn none = nullptr;
  // In "second pair greater", x's second operand is at least 4 and y's at most 3. Position 0 must
  // therefore be strict: x's first operand shrinks to [0, 4], y's rises to [1, 5], and no next
  // watch remains. In "equal first position", the equal constants pass the decision to position 1,
  // where x <= y narrows both to [3, 6].
  const std::vector<Case> cases = {
      {"equal constants", {c(1), c(2)}, {c(1), c(2)}, false, 0, "c c | c c", -1, 0, none},
      {"equal constants, strict", {c(1), c(2)}, {c(1), c(2)}, true, 1, "", 0, 0, none},
      {"second pair greater", {var(0, 5), var(4, 5)}, {var(0, 5), var(0, 3)}, false, 0,
       "0..4 4..5 | 1..5 0..3", 0, -1, IntLex::propagatePair},
      {"single open pair, strict", {var(0, 5)}, {var(0, 5)}, true, 0, "0..4 | 1..5", 0, -1,
       IntLex::propagatePair},
      {"optional x above present y drops", {opt(4, 5), var(0, 5)}, {var(0, 3), var(0, 5)}, false, 0,
       "- 0..5 | 0..3 0..5", 1, -1, IntLex::propagate},
      {"both optional and greater: watched", {opt(4, 5), var(0, 5)}, {opt(0, 3), var(0, 5)}, false, 0,
       "?4..5 0..5 | ?0..3 0..5", 0, 1, IntLex::propagate},
      {"optional narrowed, present side kept", {opt(3, 5), var(0, 5)}, {var(0, 4), var(0, 5)}, false, 0,
       "?3..4 0..5 | 0..4 0..5", 0, 1, IntLex::propagate},
      {"equal first position, v <= w", {c(1), var(3, 9)}, {c(1), var(0, 6)}, false, 0,
       "c 3..6 | c 3..6", 1, -1, IntLex::propagate},
      {"constants behind greater: u < w", {var(0, 9), c(5)}, {var(0, 9), c(3)}, false, 0,
       "0..8 c | 1..9 c", 0, -1, IntLex::propagatePair},
      {"watched pair less: order holds", {var(0, 2), var(0, 9)}, {var(3, 5), var(0, 1)}, false, 0,
       "0..2 0..9 | 3..5 0..1", -1, 0, none},
      {"present pair greater fails", {c(1), var(6, 9)}, {c(1), var(0, 5)}, false, 1, "", 0, 0, none},
      {"no pairs", {}, {}, false, 0, "|", -1, 0, none},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh worker for each case, with operand lists and indexes cleared.
    TearDown();
    SetUp();
    xs_.clear();
    ys_.clear();
    next_ = 0;
    LexPairs* r = post(k.x, k.y, k.strict);
    // Before the start procedure nothing is watched.
    EXPECT_EQ(r->watch_, -1);
    EXPECT_EQ(r->nextWatch_, -1);
    ASSERT_EQ(start(), k.result);
    if (k.result == 0) {
      EXPECT_EQ(state(), k.after);
      EXPECT_EQ(r->watch_, k.watch);
      EXPECT_EQ(r->nextWatch_, k.nextWatch);
      for (int s = 0; s < 2; ++s) {
        // A constant operand has no callback, so its side expects none whatever the case's
        // function.
        const bool constant = r->watch_ >= 0 && (s == 0 ? r->pairs()[r->watch_].xKind : r->pairs()[r->watch_].yKind) == LexConst;
        EXPECT_EQ(functionAt(r->watchCallbacks_[s]), constant ? none : k.watchFn) << "side " << s;
      }
    }
  }
}

// An absent interval's attribute drops its pair; the next position is compared instead.
TEST_F(LexTest, AbsentIntervalAttributeIsSkipped) {
  // Positions whose operand belongs to an absent interval are dropped.
  IntervalVar* a = createAbsentIntervalVar(0, nullptr);
  IntVar* u = w().createIntVar(0, true, 0, 9, nullptr);
  IntVar* v = w().createIntVar(1, true, 0, 4, nullptr);
  IntervalVar* b = createIntervalVar(1, Present, 0, 10, 0, 20, 0, 20, nullptr);
  const std::vector<LexOperandPair> pairs = {
      {LexStart, reinterpret_cast<uintptr_t>(a), LexConst, 0},
      {LexVar, reinterpret_cast<uintptr_t>(u), LexEnd, reinterpret_cast<uintptr_t>(b)},
      {LexConst, 7, LexVar, reinterpret_cast<uintptr_t>(v)}};
  LexPairs* r = IntLex::post(pairs.data(), 3);
  ASSERT_EQ(start(), 0);
  // Position 2 is greater, so position 1 must be strict: u < end of b.
  EXPECT_EQ(r->watch_, 1);
  EXPECT_EQ(r->nextWatch_, -1);
  EXPECT_EQ(u->max, 9);
  EXPECT_EQ(b->endMin, 1);
  // Raising u's min to 5 lifts b's end min to 6 through the strict pair u < end of b.
  ASSERT_EQ(u->setMin(5), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(b->endMin, 6);
}

// Callbacks during search, each step with its undo.
TEST_F(LexTest, WatchedPairsDuringSearch) {
  // Watch 0, second watch 1.
  LexPairs* r = post({var(0, 5), var(0, 5), var(0, 5)}, {var(0, 5), var(3, 5), var(0, 5)}, false);
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(r->watch_, 0);
  ASSERT_EQ(r->nextWatch_, 1);
  // The offsets of the next watch's callbacks on the x and y sides, followed across the steps
  // below.
  const uint32_t nx = r->nextWatchCallbacks_[0], ny = r->nextWatchCallbacks_[1];

  // The second pair becoming less disables only the callback that saw it.
  TrailMark m = w().pushChoice();
  // x's second operand at most 2 against y's at least 3 makes the pair less on x's side.
  ASSERT_EQ(xs_[1]->setMax(2), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(r->nextWatch_, 1);
  EXPECT_EQ(functionAt(nx), nullptr);
  EXPECT_EQ(functionAt(ny), IntLex::propagateWatch);
  w().undoTo(m);
  EXPECT_EQ(functionAt(nx), IntLex::propagateWatch);

  // The second pair becoming greater makes the watched pair strict.
  m = w().pushChoice();
  // x's second operand at least 5 against y's at most 4 forces x's first operand < y's first
  // operand: [0, 4] and [1, 5].
  ASSERT_EQ(xs_[1]->setMin(5), 1);
  ASSERT_EQ(ys_[1]->setMax(4), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(state(), "0..4 5..5 0..5 | 1..5 3..4 0..5");
  EXPECT_EQ(r->nextWatch_, -1);
  EXPECT_EQ(functionAt(r->watchCallbacks_[0]), IntLex::propagatePair);
  w().undoTo(m);
  EXPECT_EQ(r->nextWatch_, 1);
  EXPECT_EQ(functionAt(r->watchCallbacks_[0]), IntLex::propagate);

  // The watched pair dropping moves the watch onto the second watch, taking over its callbacks.
  m = w().pushChoice();
  // Fixing both first operands to 2 makes the watched pair equal, so it no longer decides
  // anything.
  ASSERT_EQ(xs_[0]->setValue(2), 1);
  ASSERT_EQ(ys_[0]->setValue(2), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(r->watch_, 1);
  EXPECT_EQ(r->watchCallbacks_[0], nx);
  EXPECT_EQ(functionAt(nx), IntLex::propagate);
  EXPECT_EQ(r->nextWatch_, 2);
  EXPECT_EQ(state(), "2..2 0..5 0..5 | 2..2 3..5 0..5");
  w().undoTo(m);
  EXPECT_EQ(r->watch_, 0);
  EXPECT_EQ(r->nextWatch_, 1);
  EXPECT_EQ(functionAt(nx), IntLex::propagateWatch);

  // Every pair equal: the order holds and nothing is watched.
  m = w().pushChoice();
  // With all three pairs fixed equal and no closing pair, the order holds.
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(xs_[i]->setValue(3), 1);
    ASSERT_EQ(ys_[i]->setValue(3), 1);
  }
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(r->watch_, -1);
  w().undoTo(m);
}

// A strict watched pair whose optional operand becomes absent fails.
TEST_F(LexTest, StrictPairLosingAnOperandFails) {
  LexPairs* r = post({opt(0, 5)}, {var(0, 5)}, true);
  ASSERT_EQ(start(), 0);
  // x is narrowed but stays optional, and y keeps [0, 5].
  EXPECT_EQ(state(), "?0..4 | 0..5");
  EXPECT_EQ(functionAt(r->watchCallbacks_[0]), IntLex::propagatePair);
  const TrailMark m = w().pushChoice();
  // With x absent, only the closing (1, 0) remains, and it is greater, so propagation fails.
  ASSERT_EQ(xs_[0]->setAbsent(), 1);
  EXPECT_EQ(w().propagate(), 1);
  w().undoTo(m);
  // Making x present over its current range lets the strict pair raise y's min to 1.
  ASSERT_EQ(xs_[0]->setRange(0, 4, Present), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(state(), "0..4 | 1..5");
}

// The record's callback offsets follow the callbacks when the block is compacted.
TEST_F(LexTest, CallbackOffsetsSurviveCompaction) {
  LexPairs* r = post({var(0, 5), var(0, 5)}, {var(0, 5), var(0, 5)}, false);
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(r->nextWatch_, 1);
  // Compaction moves the callbacks, and the record's stored offsets must be updated to their new
  // places.
  w().callbackRefs_.compact();
  for (uint32_t off : {r->watchCallbacks_[0], r->watchCallbacks_[1]}) EXPECT_EQ(functionAt(off), IntLex::propagate);
  for (uint32_t off : {r->nextWatchCallbacks_[0], r->nextWatchCallbacks_[1]}) {
    EXPECT_EQ(functionAt(off), IntLex::propagateWatch);
  }
  // The watch callback's data points back at its record.
  EXPECT_EQ(w().callbackAllocator_.at<LexWatchData>(r->watchCallbacks_[1])->record, r);
  const TrailMark m = w().pushChoice();
  // The relocated callbacks still work: position 1 becomes greater, so position 0 turns strict.
  ASSERT_EQ(xs_[1]->setMin(4), 1);
  ASSERT_EQ(ys_[1]->setMax(3), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(state(), "0..4 4..5 | 1..5 0..3");
  w().undoTo(m);
}

// A random walk of decisions and undos; after every propagation the domains are checked against
// the brute-force solutions of the domains it started from.
class LexWalk : public LexTest, public ::testing::WithParamInterface<uint32_t> {
public:
  // An operand is optional when neither absent nor present is set.
  struct Dom {
    bool absent, present;
    int32_t lo, hi;
  };
  Dom domOf(size_t side, size_t i) {
    const IntVar* v = (side ? ys_ : xs_)[i];
    // A constant reads as present and fixed at its spec's lo.
    if (!v) return {false, true, specs_[side][i].lo, specs_[side][i].lo};
    return {v->isAbsent(), v->isPresent(), v->min, v->max};
  }
  // Options of one operand: kAbsent for absence, else values.
  static constexpr int32_t kAbsent = -100;
  static std::vector<int32_t> options(const Dom& d) {
    std::vector<int32_t> o;
    if (!d.present) o.push_back(kAbsent);
    if (!d.absent) for (int32_t v = d.lo; v <= d.hi; ++v) o.push_back(v);
    return o;
  }
  // Whether some assignment within `doms` with operand (side, i) pinned to `pin` satisfies the
  // order (the pair (1, 0) closes a strict one). Every operand is its own variable.
  bool satisfiable(const std::vector<Dom> (&doms)[2], size_t pinSide, size_t pinI, int32_t pin) const {
    const size_t n = doms[0].size();
    std::function<bool(size_t)> sat = [&](size_t i) -> bool {
      if (i == n) return !strict_;
      auto opts = [&](size_t side) {
        return side == pinSide && i == pinI ? std::vector<int32_t>{pin} : options(doms[side][i]);
      };
      for (int32_t a : opts(0)) {
        for (int32_t b : opts(1)) {
          if (a == kAbsent || b == kAbsent || a == b) {
            if (sat(i + 1)) return true;
          } else if (a < b) {
            return true;
          }
        }
      }
      return false;
    };
    return sat(0);
  }
  std::vector<Dom> snapshot(size_t side) {
    std::vector<Dom> d;
    for (size_t i = 0; i < xs_.size(); ++i) d.push_back(domOf(side, i));
    return d;
  }
  // Propagates (or runs the start procedure) and checks the result against brute force.
  void propagateAndCheck(const std::function<int()>& run, int& result) {
    // Brute force is checked against the domains before propagation, so removals are judged
    // against what was possible then.
    const std::vector<Dom> before[2] = {snapshot(0), snapshot(1)};
    result = run();
    // Side 9 matches neither side, so nothing is pinned and this asks only whether any solution
    // exists.
    const bool any = satisfiable(before, 9, 0, 0);
    if (result != 0) {
      ASSERT_FALSE(any) << "failed with a solution left";
      return;
    }
    bool full = true;
    for (size_t side = 0; side < 2; ++side) {
      for (size_t i = 0; i < xs_.size(); ++i) {
        const Dom now = domOf(side, i);
        // The domains are full only when every operand has a single option: present and fixed, or
        // absent.
        if (options(now).size() != 1) full = false;
        for (int32_t o : options(before[side][i])) {
          // A value with no solution may be removed. A value with a solution must survive.
          if (!satisfiable(before, side, i, o)) continue;
          const std::vector<int32_t> left = options(now);
          ASSERT_NE(std::find(left.begin(), left.end(), o), left.end())
              << "supported value " << o << " removed from side " << side << " position " << i
              << ": " << state();
        }
      }
    }
    if (full) {
      ASSERT_TRUE(any) << "violated full assignment accepted: " << state();
    }
  }

  // Kept so that domOf can read a constant's value, which has no variable.
  std::vector<Spec> specs_[2];
  bool strict_ = false;
};

TEST_P(LexWalk, NoSupportedValueRemovedAndFullAssignmentsDecided) {
  // Seeding with the parameter makes each instance reproducible.
  std::mt19937 rng(GetParam());
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    TearDown();
    SetUp();
    xs_.clear();
    ys_.clear();
    next_ = 0;
    const int n = pick(2, 5);
    strict_ = pick(0, 1) == 1;
    for (auto& s : specs_) s.clear();
    for (int i = 0; i < n; ++i) {
      for (auto& s : specs_) {
        const int k = pick(0, 9);
        const int32_t lo = pick(0, 2);
        // pick(0, 9) chooses a kind: 0 or 1 gives a constant, 2 to 5 a present variable, 6 to 9 an
        // optional one. Each operand gets a width of 0 to 2 above lo.
        s.push_back(k < 2 ? c(lo) : k < 6 ? var(lo, lo + pick(0, 2)) : opt(lo, lo + pick(0, 2)));
      }
    }
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + " round " + std::to_string(round));
    post(specs_[0], specs_[1], strict_);
    int result = 0;
    propagateAndCheck([&] { return start(); }, result);
    // An ASSERT inside propagateAndCheck leaves only that helper, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    std::vector<TrailMark> marks;
    for (int step = 0; result == 0 && step < 60; ++step) {
      if (!marks.empty() && pick(0, 3) == 0) {
        // Keeps a random prefix of the marks and undoes to the last one kept. For example, with 3
        // marks and pick 0, the walk undoes to marks[0], which is then popped, returning to before
        // the first decision.
        marks.resize(size_t(pick(0, int32_t(marks.size()) - 1)) + 1);
        w().undoTo(marks.back());
        marks.pop_back();
        continue;
      }
      std::vector<IntVar*> free;
      // A free variable has something left to decide. An optional variable with one value still
      // counts, because its presence is open.
      for (IntVar* v : xs_) if (v && !v->isAbsent() && !(v->isPresent() && v->min == v->max)) free.push_back(v);
      for (IntVar* v : ys_) if (v && !v->isAbsent() && !(v->isPresent() && v->min == v->max)) free.push_back(v);
      if (free.empty()) break;
      // Every decision gets its own mark, so it can be undone later.
      marks.push_back(w().pushChoice());
      IntVar* v = free[size_t(pick(0, int32_t(free.size()) - 1))];
      const int32_t value = pick(v->min, v->max);
      switch (pick(0, 4)) {
        // Only presence is decided: an optional variable becomes absent half the time, and is
        // otherwise made present.
        case 0: (void)v->setRange(v->min, v->max, v->isOptional() && pick(0, 1) ? Absent : Present); break;
        case 1: (void)v->setMin(value); break;
        case 2: (void)v->setMax(value); break;
        default: (void)v->setValue(value); break;
      }
      propagateAndCheck([&] { return w().propagate(); }, result);
      if (HasFatalFailure()) return;
      // A failed decision is undone and the walk goes on from the state before it.
      if (result != 0) {
        w().undoTo(marks.back());
        marks.pop_back();
        result = 0;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LexWalk, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace morvane::worker
