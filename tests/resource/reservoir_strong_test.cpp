#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/bound_update_list.h"
#include "propagators/resource/reservoir.h"
#include "reservoir_fixture.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

using StrongInput = ReservoirStepInput;

std::string strongJoin(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& x : items) s += (s.empty() ? "" : ", ") + x;
  return s;
}

// A tiny reservoir for the brute-force oracle: every step has its own interval (fixed length) and
// its own height variable, or constants.
struct StrongOracleStep {
  uint8_t timeKind;
  int32_t time;  // constant time
  int32_t sMin, sMax, length;
  bool intervalOptional;
  uint8_t heightKind;  // input kind: 0 variable, 1 negated, 2 constant
  int32_t height;      // constant height
  int32_t hLo, hHi;
  bool heightOptional;

  // An optional step of variable height on an interval reaches the reservoir through copies whose
  // presence is one: the interval and the height variable are both optional and present together.
  bool tied() const { return timeKind != StepAtConstant && heightKind != ReservoirStepInput::kInputConstant && heightOptional; }
};

struct StrongOracleValue {
  bool intervalPresent;
  int32_t start;
  bool heightPresent;
  int32_t height;
};

struct StrongOracleInstance {
  std::vector<StrongOracleStep> steps;
  int32_t levelMin, levelMax;
  bool settle;

  std::string describe() const {
    std::ostringstream o;
    o << "level [" << levelMin << "," << levelMax << "]" << (settle ? " settled" : "");
    for (const StrongOracleStep& s : steps) {
      o << " | " << (s.timeKind == StepAtConstant ? "t=" : (s.timeKind == StepAtStart ? "start " : "end "));
      if (s.timeKind == StepAtConstant) {
        o << s.time;
      } else {
        o << "[" << s.sMin << "," << s.sMax << "]+" << s.length << (s.intervalOptional ? "?" : "");
      }
      if (s.heightKind == StrongInput::kInputConstant) {
        o << " h=" << s.height;
      } else {
        o << (s.heightKind == StrongInput::kInputNegated ? " h=-" : " h=") << "[" << s.hLo << "," << s.hHi << "]"
          << (s.heightOptional ? "?" : "");
      }
    }
    return o.str();
  }

  // Every value a step's variables can take.
  std::vector<StrongOracleValue> values(const StrongOracleStep& s) const {
    std::vector<StrongOracleValue> out;
    const bool varTime = s.timeKind != StepAtConstant;
    const bool varHeight = s.heightKind != StrongInput::kInputConstant;
    for (int ip = varTime && s.intervalOptional ? 0 : 1; ip <= 1; ++ip) {
      for (int32_t st = varTime && ip ? s.sMin : 0; st <= (varTime && ip ? s.sMax : 0); ++st) {
        for (int hp = varHeight && s.heightOptional ? 0 : 1; hp <= 1; ++hp) {
          if (s.tied() && hp != ip) continue;
          for (int32_t h = varHeight && hp ? s.hLo : 0; h <= (varHeight && hp ? s.hHi : 0); ++h) {
            out.push_back({ip == 1, st, hp == 1, h});
          }
        }
      }
    }
    return out;
  }

  bool feasible(const std::vector<StrongOracleValue>& a) const {
    std::vector<std::pair<int32_t, int64_t>> events;
    for (size_t i = 0; i < steps.size(); ++i) {
      const StrongOracleStep& s = steps[i];
      if (s.timeKind != StepAtConstant && !a[i].intervalPresent) continue;
      if (s.heightKind != StrongInput::kInputConstant && !a[i].heightPresent) continue;
      const int32_t t = s.timeKind == StepAtConstant ? s.time : a[i].start + (s.timeKind == StepAtEnd ? s.length : 0);
      const int64_t h = s.heightKind == StrongInput::kInputConstant
                            ? s.height
                            : (s.heightKind == StrongInput::kInputNegated ? -a[i].height : a[i].height);
      events.emplace_back(t, h);
    }
    std::sort(events.begin(), events.end());
    int64_t level = 0;
    if (level < levelMin || level > levelMax) return false;
    for (size_t k = 0; k < events.size(); ++k) {
      level += events[k].second;
      if (k + 1 < events.size() && events[k + 1].first == events[k].first) continue;
      if (level < levelMin || level > levelMax) return false;
    }
    return true;
  }
};

StrongOracleInstance strongOracleInstance(std::mt19937& rng) {
  StrongOracleInstance in;
  const uint32_t n = 2 + rng() % 3;
  const int32_t shape = int32_t(rng() % 4);
  in.levelMin = shape == 0 ? kInt32Min : -int32_t(rng() % 4);
  in.levelMax = shape == 1 ? kInt32Max : int32_t(rng() % 6);
  if (in.levelMin > in.levelMax) in.levelMin = in.levelMax;
  in.settle = rng() % 2 == 0;
  for (uint32_t i = 0; i < n; ++i) {
    StrongOracleStep s{};
    const uint32_t tk = rng() % 5;
    s.timeKind = tk < 2 ? StepAtStart : (tk < 4 ? StepAtEnd : StepAtConstant);
    s.time = int32_t(rng() % 11);
    s.length = int32_t(rng() % 3);
    s.sMin = int32_t(rng() % 9);
    s.sMax = std::min<int32_t>(10 - s.length, s.sMin + int32_t(rng() % 4));
    if (s.sMax < s.sMin) s.sMax = s.sMin;
    s.intervalOptional = rng() % 3 == 0;
    const uint32_t hk = rng() % 5;
    s.heightKind = hk < 3 ? StrongInput::kInputConstant : (hk == 3 ? StrongInput::kInputVariable : StrongInput::kInputNegated);
    s.height = int32_t(rng() % 7) - 3;
    s.hLo = int32_t(rng() % 7) - 3;
    s.hHi = std::min(3, s.hLo + int32_t(rng() % 3));
    s.heightOptional = rng() % 4 == 0;
    if (s.timeKind != StepAtConstant && s.heightKind != StrongInput::kInputConstant) {
      s.heightOptional = s.intervalOptional = s.heightOptional || s.intervalOptional;
    }
    in.steps.push_back(s);
  }
  return in;
}

class ReservoirStrongTest : public ReservoirFixture {
protected:
  void SetUp() override {
    ReservoirFixture::SetUp();
    restartReservoir(64, 2);
  }

  // Runs the strong pass and reads its list in order; the list goes back unapplied.
  LevelOutcome runStrongPass(Reservoir* r) {
    PassResult p = Reservoir::strongLevelPass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    EXPECT_EQ(list->reason, kReasonReservoirStrongLevel);
    LevelOutcome out = readList(*list);
    w().boundUpdateList_ = list;
    return out;
  }
  // Builds the instance in a fresh worker at ReservoirPropagationLevel 2, its variables fixed to
  // `fixed` when given.
  Reservoir* buildOracle(const StrongOracleInstance& in, const std::vector<StrongOracleValue>* fixed = nullptr) {
    restartReservoir(64, 2);
    std::vector<StepSpec> specs;
    struct Domain {
      PresenceStatus presence;
      int32_t lo, hi;
    };
    // The domain of a variable: its range and presence, or the one value it is fixed to.
    auto domain = [&](bool optional, int32_t lo, int32_t hi, bool present, int32_t value) {
      if (!fixed) return Domain{optional ? Optional : Present, lo, hi};
      return present ? Domain{Present, value, value} : Domain{Absent, lo, lo};
    };
    for (size_t i = 0; i < in.steps.size(); ++i) {
      const StrongOracleStep& s = in.steps[i];
      const StrongOracleValue v = fixed ? (*fixed)[i] : StrongOracleValue{};
      StepSpec spec{s.timeKind, s.time, s.heightKind, s.height};
      if (s.timeKind != StepAtConstant) {
        const Domain d = domain(s.intervalOptional, s.sMin, s.sMax, v.intervalPresent, v.start);
        spec.time = int32_t(intervals_.size());
        addInterval(d.presence, d.lo, d.hi, d.lo + s.length, d.hi + s.length, s.length, s.length);
      }
      if (s.heightKind != StrongInput::kInputConstant) {
        const Domain d = domain(s.heightOptional, s.hLo, s.hHi, v.heightPresent, v.height);
        spec.height = int32_t(ints_.size());
        addInt(d.presence, d.lo, d.hi);
      }
      specs.push_back(spec);
    }
    Reservoir* r = build(specs);
    r->restrictLevel(packRange(in.levelMin, in.levelMax));
    finish();
    return r;
  }

  // In settled instances the level pass runs first, as it does before the strong pass in
  // propagation: when it finds no failure, the fixed groups at the front join the settled prefix.
  // False when it fails.
  bool settleOracle(const StrongOracleInstance& in, Reservoir* r) {
    if (!in.settle) return true;
    const bool ok = BoundUpdateList::apply(Reservoir::levelPass(&r->header).argument);
    w().varEventQueue_.clear();
    return ok;
  }

  // Runs the strong pass and applies its list; false on failure. `deductions` gets the list.
  bool strongRound(Reservoir* r, std::string* deductions, uint32_t* size) {
    PassResult p = Reservoir::strongLevelPass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    if (size) *size = list->size;
    if (deductions) *deductions = strongJoin(readList(*list).items);
    const bool ok = BoundUpdateList::apply(list);
    w().varEventQueue_.clear();
    return ok;
  }

  // Whether the domains still hold the solution `a`.
  bool holds(const StrongOracleInstance& in, const std::vector<StrongOracleValue>& a) {
    uint32_t x = 0;
    uint32_t h = 0;
    for (size_t i = 0; i < in.steps.size(); ++i) {
      const StrongOracleStep& s = in.steps[i];
      if (s.timeKind != StepAtConstant) {
        const IntervalVar* v = intervals_[x++];
        if (a[i].intervalPresent ? v->isAbsent() || v->startMin > a[i].start || v->startMax < a[i].start
                                 : v->isPresent()) {
          return false;
        }
      }
      if (s.heightKind != StrongInput::kInputConstant) {
        const IntVar* v = ints_[h++];
        if (a[i].heightPresent ? v->isAbsent() || v->min > a[i].height || v->max < a[i].height : v->isPresent()) {
          return false;
        }
      }
    }
    return true;
  }

  LevelOutcome readList(BoundUpdateList& list) {
    static const char* const kOps[] = {"startMin", "startMax",        "endMin", "endMax", "lengthMin",
                                       "lengthMax", "intervalPresent", "intMin", "intMax", "intPresent"};
    LevelOutcome out{list.ok != 0, {}};
    for (uint32_t k = 0; k < list.size; ++k) {
      const BoundUpdate& u = list.items()[k];
      out.items.push_back(std::string(kOps[u.op]) + " " + name(u.op, u.var) + " " + std::to_string(u.value));
    }
    return out;
  }
};



std::string strongDescribeValues(const std::vector<StrongOracleValue>& a) {
  std::ostringstream o;
  for (const StrongOracleValue& v : a) {
    o << " (" << (v.intervalPresent ? std::to_string(v.start) : "absent") << ", "
      << (v.heightPresent ? std::to_string(v.height) : "absent") << ")";
  }
  return o.str();
}

// Tiny reservoirs (2 to 4 steps at starts, ends or constant times in 0..10, heights -3..3 constant,
// variable or negated, some intervals and heights optional, sometimes with a settled prefix): a
// few rounds of the strong pass, each applied, never remove a value of a solution, and a pass that
// fails leaves none; with every variable fixed, the pass fails exactly the infeasible reservoirs.
TEST_F(ReservoirStrongTest, OracleKeepsEverySolutionAndFailsFixedInfeasibleOnes) {
  const uint64_t instances = test_scale::scaledCount(600);
  uint32_t tested = 0;
  uint32_t pruned = 0;
  uint32_t infeasible = 0;
  for (uint32_t seed = 1; tested < instances && seed < 20000; ++seed) {
    std::mt19937 rng(seed);
    const StrongOracleInstance in = strongOracleInstance(rng);
    std::vector<std::vector<StrongOracleValue>> per;
    uint64_t total = 1;
    for (const StrongOracleStep& s : in.steps) {
      per.push_back(in.values(s));
      total *= per.back().size();
    }
    if (total > 4000) continue;
    ++tested;
    std::vector<std::vector<StrongOracleValue>> all;
    std::vector<std::vector<StrongOracleValue>> solutions;
    std::vector<size_t> digit(per.size(), 0);
    for (;;) {
      std::vector<StrongOracleValue> a;
      for (size_t i = 0; i < per.size(); ++i) a.push_back(per[i][digit[i]]);
      if (in.feasible(a)) solutions.push_back(a);
      all.push_back(a);
      size_t i = 0;
      while (i < per.size() && ++digit[i] == per[i].size()) digit[i++] = 0;
      if (i == per.size()) break;
    }
    if (solutions.empty()) ++infeasible;
    const std::string where = "seed " + std::to_string(seed) + ": " + in.describe();

    Reservoir* r = buildOracle(in);
    const bool settled = settleOracle(in, r);
    if (!settled) {
      ASSERT_TRUE(solutions.empty()) << where << "\nthe level pass failed";
    }
    for (int round = 0; settled && round < 4; ++round) {
      uint32_t size = 0;
      std::string deductions;
      const bool ok = strongRound(r, &deductions, &size);
      if (!ok) {
        ASSERT_TRUE(solutions.empty()) << where << "\nfailed with solutions, round " << round << ": " << deductions;
        break;
      }
      for (const auto& a : solutions) {
        ASSERT_TRUE(holds(in, a)) << where << "\nround " << round << " removed" << strongDescribeValues(a) << "\nby "
                                  << deductions;
      }
      if (size == 0) break;
      ++pruned;
    }

    for (int k = 0; k < 4; ++k) {
      const std::vector<StrongOracleValue>& a = all[rng() % all.size()];
      Reservoir* f = buildOracle(in, &a);
      const bool ok = settleOracle(in, f) && strongRound(f, nullptr, nullptr);
      ASSERT_EQ(ok, in.feasible(a)) << where << "\nfixed to" << strongDescribeValues(a);
    }
  }
  // The instances must exercise the pass: some prune, some are infeasible.
  EXPECT_EQ(tested, instances);
  EXPECT_GT(pruned, instances / 12);
  EXPECT_GT(infeasible, instances / 30);
}

// One reservoir of the table: intervals {presence, startMin, startMax, endMin, endMax, lengthMin,
// lengthMax}, integer variables {presence, min, max}, the steps over them and the level range.
struct StrongCase {
  const char* name;
  std::vector<std::vector<int32_t>> intervals;
  std::vector<std::vector<int32_t>> ints;
  std::vector<StepSpec> steps;
  int32_t levelMin, levelMax;
  bool ok;
  std::vector<std::string> items;
};

// Exact lists on small reservoirs (level range [0, 5] unless said otherwise). x0 is the interval
// of the step under test, B the constant step +4 at 2 that leaves 1 of room from 2 on.
TEST_F(ReservoirStrongTest, DeductionsAndEdges) {
  using In = StrongInput;
  const std::vector<int32_t> free0to10{Present, 0, 10, 0, 10, 0, 0};
  const std::vector<int32_t> optional0to10{Optional, 0, 10, 0, 10, 0, 0};
  const StepSpec b = constantStep(2, 4);
  constexpr int32_t kLargeStep = 500000000;
  auto endStep = [](uint8_t kind, int32_t h) { return StepSpec{StepAtEnd, 0, kind, h}; };
  const StrongCase cases[] = {
      // Nothing active: zero heights and absent intervals drop out.
      {"no active item", {{Absent, 0, 10, 0, 10, 0, 0}}, {}, {endStep(In::kInputConstant, 3), constantStep(4, 0)}, 0, 5, true, {}},
      // A single group at the start of time: one event, no leading one.
      {"all at the start of time", {}, {}, {constantStep(kTimeMin, 3), constantStep(kTimeMin, -1)}, 0, 2, true, {}},
      {"all at the start of time, above the range", {}, {}, {constantStep(kTimeMin, 3)}, 0, 2, false, {}},
      // +1 fits at its earliest event; +2 only from 5 on, once -4 has happened.
      {"room at the earliest event", {free0to10}, {}, {endStep(In::kInputConstant, 1), b}, 0, 5, true, {}},
      {"room at a later event", {free0to10}, {}, {endStep(In::kInputConstant, 2), b, constantStep(5, -4)}, 0, 5, true,
       {"endMin x0 5"}},
      // No room before its latest time: the earliest time becomes the latest, then counted at its
      // old earliest event the step overfills the window ending at 10. The deduction stays in the
      // failed list.
      {"no room: latest time, then the window fails", {free0to10}, {}, {endStep(In::kInputConstant, 2), b}, 0, 5, false,
       {"endMin x0 10"}},
      // Fixed in time: no search for room, its height joins the windows and fails them.
      {"fixed in time", {{Present, 3, 3, 3, 3, 0, 0}}, {}, {endStep(In::kInputConstant, 2), b}, 0, 5, false, {}},
      // Optional: the earliest time is raised but the step is not counted, so nothing fails; its
      // constant height fits no event, so the interval is emptied, and the mirrored half finds no
      // room after its earliest time either.
      {"optional without room", {optional0to10}, {}, {endStep(In::kInputConstant, 2), b}, 0, 5, true,
       {"endMin x0 10", "startMin x0 2147483647", "endMax x0 0"}},
      {"optional never counted in a window", {{Optional, 0, 4, 0, 4, 0, 0}}, {}, {endStep(In::kInputConstant, 3), constantStep(6, 3)},
       0, 5, true, {"startMin x0 2147483647", "endMax x0 0"}},
      // -3 must happen from 2 on (forward sweep) and by 6 (backward walk: the window ending at 6
      // has no rise slack), and is needed; the mirrored walk finds 2 again.
      {"needed optional negative step", {optional0to10}, {}, {endStep(In::kInputConstant, -3), constantStep(2, 5), constantStep(6, 3)},
       0, 5, true, {"endMin x0 2", "endMax x0 6", "intervalPresent x0 0", "endMin x0 2", "intervalPresent x0 0"}},
      // Heights: at least -2 (the level may not fall below 0 after +4 and -2), at most 1.
      {"variable height at least", {free0to10}, {{Present, -5, 0}}, {endStep(In::kInputVariable, 0), b, constantStep(6, -2)}, 0, 5,
       true, {"intMin h0 -2"}},
      {"negated height at least", {free0to10}, {{Present, 0, 5}}, {endStep(In::kInputNegated, 0), b, constantStep(6, -2)}, 0, 5,
       true, {"intMax h0 2"}},
      {"negated height at most", {free0to10}, {{Present, -5, 0}}, {endStep(In::kInputNegated, 0), b}, 0, 5, true, {"intMin h0 -1"}},
      // Large heights under a range open below (which stays at the reservoir's own lowest level),
      // window sums close to the 32-bit limit: -H must happen by 4, where the second +H would
      // overfill.
      {"large heights, one-sided range", {free0to10}, {},
       {endStep(In::kInputConstant, -kLargeStep), constantStep(2, kLargeStep), constantStep(4, kLargeStep),
        constantStep(5, -kLargeStep), constantStep(6, kLargeStep)},
       kInt32Min, 600000000, true, {"endMax x0 4"}},
      {"large heights, room at a later event", {free0to10}, {},
       {endStep(In::kInputConstant, 2 << 27), constantStep(2, 4 << 27), constantStep(5, -(4 << 27))}, 0, 5 << 27, true,
       {"endMin x0 5"}},
      // Three steps that may each take -(2^30 - 1) are open together: their sum leaves the 32-bit
      // range, and nothing is forced (each alone may follow the +7e8 at 5).
      {"open sums beyond 32 bits", {free0to10, free0to10, free0to10}, {{Present, -kValueMax, 0}, {Present, -kValueMax, 0}, {Present, -kValueMax, 0}},
       {{StepAtEnd, 0, In::kInputVariable, 0}, {StepAtEnd, 1, In::kInputVariable, 1}, {StepAtEnd, 2, In::kInputVariable, 2},
        constantStep(5, 700000000)},
       kInt32Min, 10, true, {}},
      // Margins above 2^30 (the level range is wider): +1.2e9 fits from 1 on, after -6e8, and
      // nowhere before.
      {"margins above 2^30", {free0to10}, {}, {endStep(In::kInputConstant, 1200000000), constantStep(1, -600000000)}, kTimeMin,
       kTimeMax, true, {"endMin x0 1"}},
      // A constant time takes part and gets no time deduction.
      {"constant time", {}, {{Present, 0, 5}}, {{StepAtConstant, 6, In::kInputVariable, 0}, b}, 0, 5, true, {"intMax h0 1"}},
  };
  for (const StrongCase& c : cases) {
    restartReservoir(64, 2);
    for (const auto& v : c.intervals) addInterval(PresenceStatus(v[0]), v[1], v[2], v[3], v[4], v[5], v[6]);
    for (const auto& v : c.ints) addInt(PresenceStatus(v[0]), v[1], v[2]);
    Reservoir* r = build(c.steps);
    r->restrictLevel(packRange(c.levelMin, c.levelMax));
    finish();
    const TemporaryMark before = w().temporaryAllocator_.mark();
    PassResult p = Reservoir::strongLevelPass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    const LevelOutcome out = readList(*list);
    const TemporaryMark after = w().temporaryAllocator_.mark();
    EXPECT_EQ(list->reason, kReasonReservoirStrongLevel) << c.name;
    EXPECT_EQ(out.ok, c.ok) << c.name;
    EXPECT_EQ(out.items, c.items) << c.name << ": " << strongJoin(out.items);
    // Scratch goes back on every return.
    EXPECT_TRUE(before.usedInChunk == after.usedInChunk && before.chunkIndex == after.chunkIndex &&
                before.bigBlockCount == after.bigBlockCount)
        << c.name;
    if (!c.ok && !c.intervals.empty()) {
      // A failed list applies nothing.
      const IntervalVar before0 = *intervals_[0];
      EXPECT_FALSE(BoundUpdateList::apply(list)) << c.name;
      EXPECT_TRUE(intervals_[0]->endMin == before0.endMin && intervals_[0]->startMax == before0.startMax) << c.name;
    } else {
      w().boundUpdateList_ = list;
    }
  }
}

// The reservoir's own propagation: at ReservoirPropagationLevel 1 only the level pass runs; at 2
// the strong pass also runs and finds that the optional step +1..+2 at 7 is needed (without it the
// level ends below -3), which leaves -3 at 7 only.
TEST_F(ReservoirStrongTest, RunsOnlyAtLevelTwo) {
  for (uint32_t level = 1; level <= 2; ++level) {
    restartReservoir(64, level);
    IntervalVar* x0 = addInterval(Optional, 5, 7, 5, 7, 0, 0);
    addInterval(Present, 6, 6, 7, 7, 1, 1);
    IntervalVar* x2 = addInterval(Present, 7, 9, 7, 9, 0, 0);
    addInterval(Present, 7, 8, 9, 10, 2, 2);
    addInt(Optional, -2, -1);
    addInt(Present, -3, -2);
    Reservoir* r = build({{StepAtStart, 0, StrongInput::kInputNegated, 0},
                          {StepAtStart, 1, StrongInput::kInputConstant, 1},
                          {StepAtEnd, 2, StrongInput::kInputConstant, -3},
                          {StepAtEnd, 3, StrongInput::kInputVariable, 1}});
    r->restrictLevel(packRange(-3, 1));
    w().finishModel();
    ASSERT_EQ(w().propagate(), 0) << "level " << level;
    EXPECT_EQ(x0->startMin, 7) << "level " << level;
    EXPECT_EQ(x0->isPresent(), level == 2);
    EXPECT_EQ(x2->endMax, level == 2 ? 7 : 9);
  }
}

}  // namespace
}  // namespace morvane::worker
