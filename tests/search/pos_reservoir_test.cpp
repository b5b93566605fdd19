// The partial-order schedule of a reservoir, built from a reservoir posted as the translation
// posts it and a solution: which steps become events, and the arcs of both methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/model_building.h"
#include "pos_fixture.h"
#include "search/pos/builders.h"
#include "propagators/resource/reservoir.h"

namespace morvane::worker::testing {
namespace {

// A step: interval index (-1: the constant time `time`), at its end, and its height: a constant,
// or the integer variable `var` (negated when `negated`).
struct PosStep {
  int32_t interval;
  bool atEnd;
  int32_t height;
  int32_t var = -1;
  bool negated = false;
  int32_t time = 0;
};

class PosReservoirTest : public PosFixture {
protected:
  void restartWith(uint32_t algorithm, uint32_t seed = 5) {
    WorkerParameters params;
    params.lnsReservoirPOSAlgorithm = algorithm;
    params.randomSeed = seed;
    restart(params);
    ints_.clear();
  }
  // `n` optional intervals and `k` optional height variables, numbered as model variables.
  void variables(uint32_t n, uint32_t k) {
    for (uint32_t i = 0; i < n; ++i) interval(Optional, 0, 100, 0, 100);
    setModelIntVarCount(k);
    for (uint32_t i = 0; i < k; ++i) ints_.push_back(createIntVar(i, packRange(-10, 10), Optional, nullptr));
  }
  Reservoir* reservoir(const std::vector<PosStep>& steps) {
    std::vector<ReservoirStepInput> in;
    for (const PosStep& s : steps) {
      ReservoirStepInput x{};
      if (s.interval < 0) {
        x.timeKind = StepAtConstant;
        x.time = uint64_t(uint32_t(s.time));
      } else {
        x.timeKind = s.atEnd ? StepAtEnd : StepAtStart;
        x.time = reinterpret_cast<uint64_t>(intervalVarByIndex(uint32_t(s.interval)));
      }
      if (s.var < 0) {
        x.heightKind = ReservoirStepInput::kInputConstant;
        x.height = uint64_t(uint32_t(s.height));
      } else {
        x.heightKind = s.negated ? ReservoirStepInput::kInputNegated : ReservoirStepInput::kInputVariable;
        x.height = reinterpret_cast<uint64_t>(ints_[size_t(s.var)]);
      }
      in.push_back(x);
    }
    return Reservoir::post(in.data(), uint32_t(in.size()));
  }
  // The solution's interval times, and its integer values (absent: kInt32Max).
  std::vector<std::string> arcs(Reservoir* r, const std::vector<std::pair<int32_t, int32_t>>& times,
                                const std::vector<int32_t>& values = {}) {
    Solution* s = solution(times);
    for (uint32_t i = 0; i < values.size(); ++i) s->setIntValue(i, values[i]);
    PosPart* part = keep(buildReservoirPos(&packer(), r, s));
    EXPECT_EQ(part->resource, r);
    EXPECT_EQ(part->direct, postEventArcPacked);
    EXPECT_EQ(part->relinked, postEventArc);
    std::vector<std::string> out = arcsOf(part);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<IntVar*> ints_;
};

TEST_F(PosReservoirTest, Matching) {
  struct Case {
    const char* name;
    int32_t levelMin, levelMax;
    std::vector<std::string> arcs;
  };
  // Productions of 3 at the end of 0 (time 2) and of the negated variable 1 (value -2, so +2) at
  // the start of 3 (time 6); consumptions of 2 at the start of 1 (time 4) and of 3 at the end of
  // 2 (time 8); an absent interval 4, a step of height 0 and a variable absent in the solution are
  // no events.
  const Case cases[] = {
      {"no level bounds: the initial stock and room cover everything", kReservoirLevelMin, kReservoirLevelMax, {}},
      {"bounded above only: the initial room covers everything", kReservoirLevelMin, 9, {}},
      {"bounded below by 0: consumptions come after the productions that supply them", 0, kReservoirLevelMax,
       {"0.e->1.s", "0.e->2.e", "3.s->2.e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartWith(0);
    variables(5, 3);
    Reservoir* r = reservoir({{0, true, 3},
                              {1, false, -2},
                              {2, true, -3},
                              {3, false, 0, 1, true},
                              {4, false, 5},
                              {0, false, 0},
                              {1, true, 0, 2}});
    r->restrictLevel(packRange(c.levelMin, c.levelMax));
    EXPECT_EQ(arcs(r, {{0, 2}, {4, 5}, {6, 8}, {6, 9}, {9, 3}}, {0, -2, kInt32Max}), c.arcs);
  }
}

TEST_F(PosReservoirTest, ArcsFromConstantsToConstantsAreLeftOut) {
  restartWith(0);
  variables(1, 0);
  // Stock 4 at the constant time 1 supplies the constant consumption at 3 and the start of 0.
  Reservoir* r = reservoir({{-1, false, 4, -1, false, 1}, {-1, false, -1, -1, false, 3}, {0, false, -3}});
  r->restrictLevel(packRange(0, 100));
  EXPECT_EQ(arcs(r, {{5, 6}}), (std::vector<std::string>{"c1->0.s"}));
}

TEST_F(PosReservoirTest, ChainsOfProductionsOnlyAreOneChain) {
  restartWith(1);
  variables(3, 0);
  Reservoir* r = reservoir({{0, false, 2}, {1, true, 1}, {2, false, 4}});
  r->restrictLevel(packRange(0, 100));
  EXPECT_EQ(arcs(r, {{5, 6}, {0, 1}, {9, 9}}), (std::vector<std::string>{"0.s->2.s", "1.e->0.s"}));
}

TEST_F(PosReservoirTest, TheSeedFixesTheOrderOfEqualTimes) {
  auto chain = [&](uint32_t seed) {
    restartWith(1, seed);
    variables(4, 0);
    Reservoir* r = reservoir({{0, false, 1}, {1, false, 1}, {2, false, 1}, {3, false, 1}});
    return arcs(r, {{7, 8}, {7, 8}, {7, 8}, {7, 8}});
  };
  const std::vector<std::string> first = chain(3);
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(chain(3), first);
  bool varies = false;
  for (uint32_t seed = 4; seed < 20 && !varies; ++seed) varies = chain(seed) != first;
  EXPECT_TRUE(varies);
}

}  // namespace
}  // namespace morvane::worker::testing
