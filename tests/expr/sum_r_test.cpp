#include "propagators/expr/sum_r.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/infeasibility_exception.h"
#include "expr_fixture.h"
#include "propagators/expr/plus_minus.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class SumRTest : public ExprFixture {
protected:
  // Operand nodes of one or two words each; `present` is their known-present byte.
  struct Operands {
    std::vector<std::vector<uint64_t>> buffers;
    std::vector<const ExprNode*> nodes;

    void add(std::initializer_list<uint32_t> words, bool present) {
      buffers.emplace_back((sizeof(ExprNode) + 8 + 7) / 8, 0);
      auto* node = reinterpret_cast<ExprNode*>(buffers.back().data());
      node->knownPresent = present;
      node->presence = present ? Present : Optional;
      node->extraOffset = uint16_t(4 * words.size());
      unsigned i = 0;
      for (uint32_t w : words) node->words()[i++] = w;
      nodes.push_back(node);
    }
  };

  void reset() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(SumRTest, ThreeTermsNarrowEachToWhatTheOthersLeave) {
  struct Case {
    const char* what;
    unsigned s3;
    int32_t x3[2];
    int32_t r[2];
    int result;
    int32_t after[2];
    unsigned s3After;
  };
  const Case cases[] = {
      {"all present", Present, {0, 10}, {28, 30}, 0, {8, 10}, Present},
      // x3 contributes [0, 10] while optional; at least 8 is needed from it, so it must be present.
      {"optional term forced present", Optional, {5, 10}, {28, 30}, 0, {8, 10}, Present},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x[3] = {var(0, 10), var(0, 10), var(c.x3[0], c.x3[1], c.s3)};
    Operands ops;
    for (IntVar* v : x) ops.add({ref(v)}, v->isPresent());
    SumR::postPropagateVar(r, ops.nodes.data(), 3, nullptr);
    ASSERT_EQ(start(), c.result);
    expectRange(r, c.r[0], c.r[1]);
    for (IntVar* v : x) expectRange(v, c.after[0], c.after[1]);
    EXPECT_EQ(x[2]->header.presence(), c.s3After);
    reset();
  }
}

TEST_F(SumRTest, OptionalTermThatCannotFitIsAbsentThenMissed) {
  IntVar* r = var(3, 3);
  IntVar* x1 = var(0, 1);
  IntVar* x3 = var(5, 6, Optional);
  IntVar* x4 = var(0, 0);
  Operands ops;
  ops.add({ref(x1)}, true);
  ops.add({ref(x3)}, false);
  ops.add({ref(x4)}, true);
  SumR::postPropagateVar(r, ops.nodes.data(), 3, nullptr);
  // [lo, hi] for x3 is [2, 3]: x3 cannot take it and so is absent, but its 0 falls outside too.
  EXPECT_EQ(start(), 1);
}

TEST_F(SumRTest, CountOfPresentLiterals) {
  struct Case {
    int32_t r[2];
    unsigned after;
  };
  const Case cases[] = {{{0, 2}, Absent}, {{5, 5}, Present}, {{2, 4}, Optional}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r[1]);
    IntVar* r = var(c.r[0], c.r[1]);
    IntervalVar* present[2] = {interval(0, 5, 1, 1, Present), interval(0, 5, 1, 1, Present)};
    IntVar* optional[3] = {var(0, 1, Optional), var(0, 1, Optional), var(0, 1, Optional)};
    Operands ops;
    for (IntervalVar* a : present) ops.add({ref(a)}, true);
    for (IntVar* v : optional) ops.add({ref(v) | 1}, true);
    SumR::postPropagatePres(r, ops.nodes.data(), 5, nullptr);
    ASSERT_EQ(start(), 0);
    for (IntVar* v : optional) EXPECT_EQ(v->header.presence(), c.after);
    reset();
  }
}

TEST_F(SumRTest, WeightedCountNeedsTwoRuns) {
  IntVar* r = var(5, 7);
  IntVar* p1 = var(0, 1, Optional);
  IntervalVar* p2 = interval(0, 5, 1, 1, Optional);
  Operands ops;
  ops.add({word(3), ref(p1) | 1}, true);
  ops.add({word(5), ref(p2)}, true);
  ops.add({word(-2), ref(var(0, 0, Absent)) | 1}, true);
  SumR::postPropagateTimesConstPres(r, ops.nodes.data(), 3, nullptr);
  ASSERT_EQ(start(), 0);
  // p2 must be present (5 of at least 5); with it 3 * p1 leaves no room: p1 is absent.
  EXPECT_TRUE(p2->isPresent());
  EXPECT_TRUE(p1->isAbsent());
  expectRange(r, 5, 5);
}

TEST_F(SumRTest, FixedTermsReturnAtTheEarlyExitWithoutTouchingAnything) {
  IntVar* r = var(6, 6);
  IntVar* x[3] = {var(1, 1), var(2, 2), var(3, 3)};
  Operands ops;
  for (IntVar* v : x) ops.add({ref(v)}, true);
  SumR::postPropagateVar(r, ops.nodes.data(), 3, nullptr);
  w().finishModel();
  w().varEventQueue_.clear();
  w().pushChoice();
  const TrailMark before = w().trail_.mark();
  VarCallback* record = firstRecord(r->header);
  ASSERT_EQ(record->function, &SumR::propagateVar);
  EXPECT_EQ(SumR::propagateVar(record, &r->header), 0);
  EXPECT_EQ(w().trail_.mark(), before);
  EXPECT_EQ(w().nbChangedVars_, 0u);
}

TEST_F(SumRTest, FifteenTermsNearTheValueLimit) {
  // Fifteen terms near ±1073741823 add up far beyond 32 bits, in every partial sum and in the
  // slack against the widest term: a sum formed in 32 bits wraps around and prunes or accepts
  // what it must not.
  constexpr int32_t M = 1073741823;
  struct Term {
    int32_t lo;
    int32_t hi;
    int count;
  };
  struct Case {
    const char* what;
    std::vector<Term> terms;  // fifteen in all
    int32_t r[2];
    int result;
    int32_t last[2];  // the last term after propagation
    int32_t rAfter[2];
  };
  const Case cases[] = {
      {"wide terms and r are left alone", {{-M, M, 15}}, {-M, M}, 0, {-M, M}, {-M, M}},
      {"large terms cannot meet r", {{M - 20, M, 15}}, {-M, M}, 1, {}, {}},
      {"opposite terms cancel and the last takes r", {{M, M, 7}, {-M, -M, 7}, {-M, M, 1}},
       {5, 5}, 0, {5, 5}, {5, 5}},
      {"the sum's range is cut to r's", {{0, M, 14}, {M, M, 1}}, {-M, M}, 0, {M, M}, {M, M}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    std::vector<IntVar*> x;
    Operands ops;
    for (const Term& t : c.terms) {
      for (int i = 0; i < t.count; ++i) {
        x.push_back(var(t.lo, t.hi));
        ops.add({ref(x.back())}, true);
      }
    }
    ASSERT_EQ(x.size(), 15u);
    SumR::postPropagateVar(r, ops.nodes.data(), 15, nullptr);
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      expectRange(r, c.rAfter[0], c.rAfter[1]);
      expectRange(x.back(), c.last[0], c.last[1]);
    }
    reset();
  }
}

// The bounds one sum r = x1 + ... + xn of present terms leaves: r within the terms' total, each
// term within what r leaves it beside the others. False when a range is empty.
bool sumBounds(std::vector<int64_t>& lo, std::vector<int64_t>& hi, int64_t& rlo, int64_t& rhi) {
  int64_t total[2] = {0, 0};
  for (std::size_t i = 0; i < lo.size(); ++i) {
    total[0] += lo[i];
    total[1] += hi[i];
  }
  rlo = std::max(rlo, total[0]);
  rhi = std::min(rhi, total[1]);
  if (rlo > rhi) return false;
  for (std::size_t i = 0; i < lo.size(); ++i) {
    const int64_t otherLo = total[0] - lo[i];
    const int64_t otherHi = total[1] - hi[i];
    lo[i] = std::max(lo[i], rlo - otherHi);
    hi[i] = std::min(hi[i], rhi - otherLo);
  }
  return true;
}

TEST_F(SumRTest, LongSumsNarrowLikeOneSum) {
  // Sums of more than fifteen terms are cut into groups summed into auxiliaries; the caller sees
  // only r and the terms, which must end exactly where one sum over all terms puts them.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    const int n = std::uniform_int_distribution<int>(16, 50)(random);
    std::vector<int64_t> lo(n);
    std::vector<int64_t> hi(n);
    std::ostringstream instance;
    std::vector<IntVar*> x;
    Operands ops;
    for (int i = 0; i < n; ++i) {
      lo[i] = std::uniform_int_distribution<int>(-20, 20)(random);
      hi[i] = lo[i] + std::uniform_int_distribution<int>(0, 30)(random);
      instance << " [" << lo[i] << ", " << hi[i] << "]";
      x.push_back(var(int32_t(lo[i]), int32_t(hi[i])));
      ops.add({ref(x.back())}, true);
    }
    int64_t totalLo = 0;
    int64_t totalHi = 0;
    for (int i = 0; i < n; ++i) {
      totalLo += lo[i];
      totalHi += hi[i];
    }
    // An r near one end of the total, so that it moves the terms, or just beyond it.
    const int64_t k = std::uniform_int_distribution<int>(-3, 25)(random);
    const int64_t width = std::uniform_int_distribution<int>(0, 10)(random);
    int64_t rlo = seed % 2 == 0 ? totalHi - k : totalLo + k - width;
    int64_t rhi = rlo + width;
    instance << " r [" << rlo << ", " << rhi << "]";
    SCOPED_TRACE("seed " + std::to_string(seed) + ":" + instance.str());
    IntVar* r = var(int32_t(rlo), int32_t(rhi));
    SumR::postPropagateVar(r, ops.nodes.data(), uint32_t(n), nullptr);
    const bool feasible = sumBounds(lo, hi, rlo, rhi);
    ASSERT_EQ(start(), feasible ? 0 : 1);
    if (feasible) {
      expectRange(r, int32_t(rlo), int32_t(rhi));
      for (int i = 0; i < n; ++i) expectRange(x[i], int32_t(lo[i]), int32_t(hi[i]));
      // Fixing r at its top then fixes every term at the top left to it, across the groups.
      w().pushChoice();
      ASSERT_TRUE(r->setRange(int32_t(rhi), int32_t(rhi), Present));
      int64_t fixedLo = rhi;
      int64_t fixedHi = rhi;
      ASSERT_TRUE(sumBounds(lo, hi, fixedLo, fixedHi));
      ASSERT_EQ(w().propagate(), 0);
      for (int i = 0; i < n; ++i) expectRange(x[i], int32_t(lo[i]), int32_t(hi[i]));
    }
    reset();
  }
}

TEST_F(SumRTest, LongWeightedCountsNarrowLikeOneSum) {
  // Fifteen weighted literals 1 * p1 + ... + 15 * p15, more than one demon takes.
  struct Case {
    int32_t r[2];
    unsigned status;  // of every literal after propagation
  };
  const Case cases[] = {{{120, 120}, Present}, {{0, 0}, Absent}, {{1, 119}, Optional}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r[0]);
    IntVar* r = var(-1073741823, 1073741823);
    std::vector<IntVar*> p;
    Operands ops;
    for (int i = 0; i < 15; ++i) {
      p.push_back(var(0, 1, Optional));
      ops.add({word(i + 1), ref(p.back()) | 1}, true);
    }
    SumR::postPropagateTimesConstPres(r, ops.nodes.data(), 15, nullptr);
    ASSERT_EQ(start(), 0);
    expectRange(r, 0, 120);
    w().pushChoice();
    ASSERT_TRUE(r->setRange(c.r[0], c.r[1], Present));
    ASSERT_EQ(w().propagate(), 0);
    for (IntVar* v : p) EXPECT_EQ(v->header.presence(), c.status);
    reset();
  }
}

TEST_F(SumRTest, AbsentResultIsInfeasibleAtPost) {
  IntVar* r = var(0, 0, Absent);
  IntVar* x = var(0, 1);
  Operands ops;
  ops.add({ref(x)}, true);
  EXPECT_THROW(SumR::postPropagateVar(r, ops.nodes.data(), 1, nullptr), InfeasibilityException);
}

}  // namespace
}  // namespace morvane::worker
