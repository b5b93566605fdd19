#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "engine/int_var.h"
#include "engine/literal.h"
#include "engine/objective.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

const double kNaN = ObjectiveValue::absentLevel();

ObjectiveValue lex(std::vector<double> levels, bool minimize = true) {
  return ObjectiveValue::levels(levels, minimize);
}

class ObjectiveCutTest : public ::testing::Test {
protected:
  void start(double relative, double absolute) {
    WorkerParameters params;
    params.relativeGapTolerance = relative;
    params.absoluteGapTolerance = absolute;
    createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
    started_ = true;
    for (int i = 0; i < 3; ++i) {
      vars_.push_back(thisWorker().createIntVar(thisWorker().nextIntId_++, true, -1073741823, 1073741823, nullptr));
    }
  }
  void TearDown() override {
    if (started_) destroyWorker();
  }
  Objective objective(bool minimize, uint32_t count) {
    return Objective{minimize, vars_.data(), count};
  }

  std::vector<IntVar*> vars_;
  bool started_ = false;
};

// The single-level cut's kind (3 at most, 4 at least) and value.
void expectSingle(const ObjectiveCut& cut, uint32_t tag, int32_t value) {
  ASSERT_EQ(cut.tag(), tag);
  if (tag == 3) {
    EXPECT_EQ(std::get<SetMaxCut>(cut.alternative()).value, value);
  } else {
    EXPECT_EQ(std::get<SetMinCut>(cut.alternative()).value, value);
  }
}

std::vector<int32_t> listValues(const ObjectiveCut& cut) {
  std::vector<int32_t> out;
  if (cut.tag() == 1) {
    const auto& l = std::get<LexSetMinCut>(cut.alternative()).records;
    for (uint32_t i = 0; i < l.size(); ++i) out.push_back(l[i].value);
  } else if (cut.tag() == 2) {
    const auto& l = std::get<LexSetMaxCut>(cut.alternative()).records;
    for (uint32_t i = 0; i < l.size(); ++i) out.push_back(l[i].value);
  }
  return out;
}

// The improving cut asks for the larger of the two gaps (at least one unit), the probe admits
// one unit past the bound widened by the larger gap.
TEST_F(ObjectiveCutTest, SingleLevelMakersTakeTheLargerGap) {
  struct Case {
    const char* name;
    double relative, absolute;
    bool minimize;
    double value;
    int32_t improving;  // makeImprovingCut
    int32_t notWorse;   // makeNotWorseCut
    int32_t probe;      // makeMinimumProbeCut with the value as the bound
  };
  const Case cases[] = {
      // Was 99 and 100: the relative gap counted only within an absolute tolerance of 0.
      {"5% of 100", 0.05, 0, true, 100, 95, 100, 104},
      // The probe admits no value beyond the larger tolerance of the bound: -95 would lie 5 above
      // it, more than 5% of 95 (was -95).
      {"5% of -100", 0.05, 0, true, -100, -105, -100, -96},
      {"1% of 100", 0.01, 0, true, 100, 99, 100, 100},
      {"absolute 5", 0, 5, true, 100, 95, 100, 104},
      {"5% of 100, absolute 3", 0.05, 3, true, 100, 95, 100, 104},
      {"2% of 100, absolute 5", 0.02, 5, true, 100, 95, 100, 104},
      {"5% of -100, absolute 10", 0.05, 10, true, -100, -110, -100, -91},
      // The default relative tolerance acts once a value passes 10,000 (was 100019).
      {"default tolerance, 100020", 0.0001, 0, true, 100020, 100009, 100020, 100030},
      {"no tolerance, bound 10", 0, 0, true, 10, 9, 10, 10},
      // Maximising: the target lies above the value, the probe below the bound.
      {"maximising 7.5", 0, 0, false, 7.5, 9, 7, 8},
      {"maximising 5% of 100, absolute 3", 0.05, 3, false, 100, 105, 100, 96},
      {"maximising 5% of -100, absolute 10", 0.05, 10, false, -100, -90, -100, -109},
      {"maximising 10", 0, 0, false, 10, 11, 10, 10},
      {"target below the range", 0, 0, true, -1073741823, -2147483647, -1073741823, -1073741823},
      {"target above the range", 0, 0, false, 1073741823, 2147483647, 1073741823, 1073741823},
      {"value far above", 0, 0, true, 3e9, 1073741823, 2147483645, 2147483647},
      {"absent, minimising", 0, 0, true, kNaN, 1073741823, 1073741823, 2147483647},
      // Was the impossible 2147483647: the first absent solution would have been "optimal".
      {"absent, maximising", 0, 0, false, kNaN, -1073741823, -1073741823, 1073741823},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.relative, c.absolute);
    const Objective o = objective(c.minimize, 1);
    const ObjectiveValue v = ObjectiveValue::single(c.value, c.minimize);
    const uint32_t tag = c.minimize ? 3 : 4;
    expectSingle(makeImprovingCut(o, v), tag, c.improving);
    expectSingle(makeNotWorseCut(o, v), tag, c.notWorse);
    expectSingle(makeMinimumProbeCut(o, v), tag, c.probe);
    expectSingle(makeCutAtValue(o, 17), tag, 17);
    destroyWorker();
    started_ = false;
    vars_.clear();
  }
}

TEST_F(ObjectiveCutTest, RefutedProbeProvesTheNextValue) {
  start(0, 0);
  const ObjectiveCut probe = makeMinimumProbeCut(objective(true, 1), ObjectiveValue::single(10, true));
  expectSingle(probe, 3, 10);
  const ObjectiveValue proven = probe.provenBound();
  ASSERT_EQ(proven.count(), 1u);
  EXPECT_EQ(proven.level(0), 11);
  EXPECT_TRUE(proven.minimize());
}

// What "in tolerance" claims holds for every cut: the bound an exhausted improving cut proves
// lies within the larger tolerance of the value it was made from, and so does every value a
// probe at a bound admits. The cut asks for no more than the gap: two units below it (one below
// its value), the claim would fail.
TEST_F(ObjectiveCutTest, ExhaustedCutsAndProbesKeepTheClaim) {
  const double relatives[] = {0, 0.0001, 0.01, 0.05, 0.3, 0.9};
  const double absolutes[] = {0, 0.5, 1, 3, 50};
  const double far[] = {1e6 + 3, 98765431, -98765431};
  std::vector<double> values;
  for (double v = -300; v <= 300; v += 7) values.push_back(v);
  values.insert(values.end(), std::begin(far), std::end(far));
  for (const double r : relatives) {
    for (const double a : absolutes) {
      start(r, a);
      for (const bool minimize : {true, false}) {
        const Objective o = objective(minimize, 1);
        const double worse = minimize ? 1 : -1;
        for (const double v : values) {
          SCOPED_TRACE(::testing::Message() << "r " << r << " a " << a << " minimize " << minimize
                                            << " value " << v);
          const ObjectiveCut cut = makeImprovingCut(o, ObjectiveValue::single(v, minimize));
          const double proven = cut.provenBound().level(0);
          EXPECT_TRUE(isWithinLargerTolerance(minimize, proven, v, r, a)) << proven;
          EXPECT_FALSE(isWithinLargerTolerance(minimize, proven - 2 * worse, v, r, a)) << proven;
          const ObjectiveCut probe = makeMinimumProbeCut(o, ObjectiveValue::single(v, minimize));
          const int32_t admitted = minimize ? std::get<SetMaxCut>(probe.alternative()).value
                                            : std::get<SetMinCut>(probe.alternative()).value;
          EXPECT_TRUE(isWithinLargerTolerance(minimize, v, admitted, r, a)) << admitted;
        }
      }
      destroyWorker();
      started_ = false;
      vars_.clear();
    }
  }
}

TEST_F(ObjectiveCutTest, LexicographicMakersKeepTheLevelsAtTheirBound) {
  start(0, 0);
  const int32_t T = kCutTerminator;
  const int32_t H = kCutHeldAbsent;
  struct Case {
    const char* name;
    bool minimize;
    ObjectiveValue bound;
    ObjectiveValue value;
    std::vector<int32_t> improving;
    std::vector<int32_t> notWorse;
    double relative = 0;  // RelativeGapTolerance
  };
  Case cases[] = {
      {"two levels at their bound", true, lex({5, 3, 0}), lex({5, 3, 9}), {5, 3, 8}, {5, 3, 9}},
      {"first level above its bound", true, lex({5, 3, 0}), lex({6, 3, 9}), {5, T, T}, {6, T, T}},
      {"all levels at their bound", true, lex({5, 3, 9}), lex({5, 3, 9}), {5, 3, 8}, {5, 3, 9}},
      {"no bound known", true, ObjectiveValue::none(), lex({5, 3, 9}), {4, T, T}, {5, T, T}},
      {"maximising", false, lex({5, 3, 20}), lex({5, 3, 9}), {5, 3, 10}, {5, 3, 9}},
      // Was the terminator itself: the level that must improve restricted nothing.
      {"maximising beyond the range", false, ObjectiveValue::none(false), lex({1073741823, 0, 0}, false),
       {1073741824, T, T}, {1073741823, T, T}},
      // Was {1073741823, T, T}: the absent level known absent was asked to be present again.
      {"absent level kept", true, lex({kNaN, 4, 0}), lex({kNaN, 4, 9}), {H, 4, 8}, {H, 4, 9}},
      {"absent level to improve", true, lex({0, 1, 0}), lex({0, kNaN, 5}), {0, 1073741823, T}, {0, T, T}},
      {"maximising, absent level kept", false, lex({kNaN, 4}, false), lex({kNaN, 2}, false), {H, 3}, {H, 2}},
      // A level whose bound lies within the larger gap of the best is held and the next one must
      // improve (was asked to improve again and again: by both gaps at once it was still open).
      {"within 5% of the bound", true, lex({96, 0}), lex({100, 50}), {100, 47}, {100, 50}, 0.05},
      {"beyond 5% of the bound", true, lex({94, 0}), lex({100, 50}), {95, T}, {100, T}, 0.05},
      {"maximising within 5%", false, lex({104, 90}, false), lex({100, 50}, false), {100, 53}, {100, 50}, 0.05},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    thisWorker().objectiveBound_ = c.bound;
    thisWorker().params_.relativeGapTolerance = c.relative;
    const Objective o = objective(c.minimize, c.value.count());
    const ObjectiveCut improving = makeImprovingCut(o, c.value);
    const ObjectiveCut notWorse = makeNotWorseCut(o, c.value);
    EXPECT_EQ(improving.tag(), c.minimize ? 2u : 1u);
    EXPECT_EQ(listValues(improving), c.improving);
    EXPECT_EQ(listValues(notWorse), c.notWorse);
    EXPECT_TRUE(improving.isViolatedBy(c.value));
    EXPECT_FALSE(notWorse.isViolatedBy(c.value));
  }
}

// A cut of three maximised levels over the fixture's variables.
ObjectiveCut lexMinCut(const std::vector<IntVar*>& vars, std::vector<int32_t> values) {
  LexSetMinCut cut{CutList<SetMinCut>(uint32_t(values.size()))};
  for (uint32_t i = 0; i < values.size(); ++i) cut.records[i] = {vars[i], values[i]};
  return ObjectiveCut(std::move(cut));
}

// The known bound is merged level by level, so what an exhausted lexicographic cut proves must
// bound every level of the optimum. Maximising three levels with gaps 1 and 0.5 from the bound
// [1; 4; 2], the solution [0; 4; 0] was held at level 0 (within the gap of 1) and level 1 and
// asked level 2 for 1; the optimum [1; 1; 2] is better at level 0 and escapes that cut, so its
// refutation proves nothing on level 2 (it proved 0: merged with [1; 1; ...] from the next
// proof, the false bound [1; 1; 0]). A search from the root improves such a level first, by one
// unit; levels held at their bound, or the last held level alone short of it, hold and prove.
TEST_F(ObjectiveCutTest, LexLevelsHeldShortOfTheirBoundProveNothingAfterThem) {
  start(0.5, 1);
  Worker& w = thisWorker();
  const int32_t T = kCutTerminator;
  const double top = 1073741823;
  struct Case {
    const char* name;
    ObjectiveValue bound;
    ObjectiveValue best;
    std::vector<int32_t> improving;  // the cut a search from the root takes from the best
    std::vector<int32_t> held;       // a cut refuted under the bound
    std::vector<double> proven;
  };
  Case cases[] = {
      {"first level held short of its bound", lex({1, 4, 2}, false), lex({0, 4, 0}, false), {1, T, T}, {0, 4, 1},
       {1, 4, 2}},
      {"held levels at their bound", lex({1, 4, 2}, false), lex({1, 4, 0}, false), {1, 4, 1}, {1, 4, 1}, {1, 4, 0}},
      {"last held level short of its bound", lex({1, 4, 2}, false), lex({1, 3, 0}, false), {1, 3, 1}, {1, 3, 1},
       {1, 4, 0}},
      {"one held level short of its bound", lex({1, 4, 2}, false), lex({0, 1, 0}, false), {0, 2, T}, {0, 2, T},
       {1, 1, top}},
      {"absent level held under an absent bound", lex({kNaN, 4, 2}, false), lex({kNaN, 4, 0}, false),
       {kCutHeldAbsent, 4, 1}, {kCutHeldAbsent, 4, 1}, {kNaN, 4, 0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.objectiveBound_ = c.bound;
    EXPECT_EQ(listValues(makeProvingImprovingCut(objective(false, 3), c.best)), c.improving);
    w.search_.cut_ = lexMinCut(vars_, c.held);
    const ObjectiveValue proven = w.provenByExhaustedCut();
    ASSERT_EQ(proven.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      if (std::isnan(c.proven[i])) {
        EXPECT_TRUE(std::isnan(proven.level(i))) << "level " << i;
      } else {
        EXPECT_EQ(proven.level(i), c.proven[i]) << "level " << i;
      }
    }
  }
  // The whole story: the refutation of the first case's cut, then of the level-1 cut that the
  // optimum builds, merged as the worker and the master merge them, keep the optimum in bound.
  w.objectiveBound_ = lex({1, 4, 2}, false);
  w.search_.cut_ = lexMinCut(vars_, {0, 4, 1});
  (void)mergeObjectiveBound(w.objectiveBound_, w.provenByExhaustedCut());
  w.search_.cut_ = makeImprovingCut(objective(false, 3), lex({1, 1, 2}, false));
  ASSERT_EQ(listValues(w.search_.cut_), (std::vector<int32_t>{1, 2, T}));
  (void)mergeObjectiveBound(w.objectiveBound_, w.provenByExhaustedCut());
  EXPECT_EQ(w.objectiveBound_.level(0), 1);
  EXPECT_EQ(w.objectiveBound_.level(1), 1);
  EXPECT_GE(w.objectiveBound_.level(2), 2);
}

// At a restart FDS reads the root's domains under its cut. Under a lexicographic cut they bound
// the solutions the cut admits, not the optimum: maximising, the root read [8; 6; 9] under a cut
// on level 0 once sent its 6 and 9, past an optimum whose level 0 the cut excluded. Only the level
// the cut asks to improve is read, and only when the held levels before the last sit at their
// known bound; a single level, or no cut, reads every level as before.
TEST_F(ObjectiveCutTest, BoundUnderALexCutReadsOnlyTheImprovingLevel) {
  start(0, 0);
  Worker& w = thisWorker();
  const int32_t T = kCutTerminator;
  IntVar* levels[3] = {w.createIntVar(w.nextIntId_++, true, 0, 8, nullptr),
                       w.createIntVar(w.nextIntId_++, true, 0, 6, nullptr),
                       w.createIntVar(w.nextIntId_++, true, 0, 9, nullptr)};
  const std::vector<IntVar*> vars(levels, levels + 3);
  setLexicographicObjective(false, levels, 3);
  struct Case {
    const char* name;
    ObjectiveCut cut;
    ObjectiveValue known;
    std::vector<double> sent;
  };
  Case cases[] = {
      {"no cut", ObjectiveCut(), lex({20, 20, 20}, false), {8, 6, 9}},
      {"a cut on level 0 alone", lexMinCut(vars, {1, T, T}), lex({20, 20, 20}, false), {8, 20, 20}},
      {"held levels at their bound", lexMinCut(vars, {8, 6, 1}), lex({8, 6, 20}, false), {8, 6, 9}},
      {"the last held level short of its bound", lexMinCut(vars, {8, 5, 1}), lex({8, 7, 20}, false),
       {8, 7, 9}},
      {"the first held level short of its bound", lexMinCut(vars, {8, 6, 1}), lex({10, 7, 20}, false),
       {10, 7, 20}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.search_.cut_ = c.cut;
    w.objectiveBound_ = c.known;
    const ObjectiveValue sent = w.boundUnderCut();
    ASSERT_EQ(sent.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(sent.level(i), c.sent[i]) << "level " << i;
  }
  // No known bound to keep the other levels at: nothing is read.
  w.search_.cut_ = lexMinCut(vars, {1, T, T});
  w.objectiveBound_ = ObjectiveValue::none(false);
  EXPECT_EQ(w.boundUnderCut().count(), 0u);
  // One level: the domain, whatever the cut and the known bound.
  setObjective(false, levels[1]);
  w.search_.cut_ = makeCutAtValue(w.objective_, 3);
  w.objectiveBound_ = ObjectiveValue::single(20, false);
  const ObjectiveValue single = w.boundUnderCut();
  ASSERT_EQ(single.count(), 1u);
  EXPECT_EQ(single.level(0), 6);
  w.search_.cut_ = ObjectiveCut();
}

TEST_F(ObjectiveCutTest, ImpossibleLevelOfALexMinCutFailsToApply) {
  start(0, 0);
  const ObjectiveCut cut = makeImprovingCut(objective(false, 2), lex({1073741823, 0}, false));
  const TrailMark mark = thisWorker().pushChoice();
  EXPECT_FALSE(cut.apply());
  thisWorker().undoTo(mark);
  EXPECT_TRUE(cut.isViolatedBy(lex({1073741823, 5}, false)));
}

TEST_F(ObjectiveCutTest, ViolationTighteningAndProvenBoundsOfLists) {
  start(0, 0);
  const int32_t T = kCutTerminator;
  auto maxCut = [&](std::vector<int32_t> values) {
    LexSetMaxCut c{CutList<SetMaxCut>(uint32_t(values.size()))};
    for (uint32_t i = 0; i < values.size(); ++i) c.records[i] = {vars_[i], values[i]};
    return ObjectiveCut(std::move(c));
  };
  auto minCut = [&](std::vector<int32_t> values) {
    LexSetMinCut c{CutList<SetMinCut>(uint32_t(values.size()))};
    for (uint32_t i = 0; i < values.size(); ++i) c.records[i] = {vars_[i], values[i]};
    return ObjectiveCut(std::move(c));
  };
  const ObjectiveCut cut = maxCut({5, 3, T});
  EXPECT_FALSE(cut.isViolatedBy(lex({5, 3, 0})));
  EXPECT_TRUE(cut.isViolatedBy(lex({5, 4, 0})));
  EXPECT_FALSE(cut.isViolatedBy(lex({4, 9, 9})));
  // An absent bound level: nothing present is left where the cut asks for presence.
  EXPECT_TRUE(cut.isViolatedBy(lex({kNaN, 9, 9})));
  EXPECT_TRUE(cut.isViolatedBy(ObjectiveValue::single(6, true)));  // compared with record 0 only
  EXPECT_FALSE(cut.isViolatedBy(ObjectiveValue::none()));
  EXPECT_TRUE(minCut({5, 3, T}).isViolatedBy(lex({5, 2, 0}, false)));

  EXPECT_TRUE(cut.isTighterThan(maxCut({5, T, T})));
  EXPECT_TRUE(minCut({5, 3, T}).isTighterThan(minCut({5, T, T})));
  EXPECT_FALSE(cut.isTighterThan(maxCut({5, 3, T})));
  EXPECT_FALSE(maxCut({5, 3, T}).isTighterThan(cut));
  EXPECT_TRUE(cut.isTighterThan(ObjectiveCut()));
  EXPECT_FALSE(ObjectiveCut().isTighterThan(cut));
  EXPECT_FALSE(ObjectiveCut().isTighterThan(ObjectiveCut()));
  // A better first level with a looser second one admits what the other excluded: not tighter
  // (was, and under gap tolerances a worker swapped it in and exhausted it unsearched).
  EXPECT_FALSE(minCut({7, 4, T}).isTighterThan(minCut({6, 6, T})));
  EXPECT_FALSE(maxCut({4, T, T}).isTighterThan(maxCut({5, 3, T})));
  EXPECT_TRUE(minCut({7, 6, T}).isTighterThan(minCut({6, 6, T})));
  EXPECT_TRUE(maxCut({4, 3, 2}).isTighterThan(maxCut({5, 3})));
  EXPECT_TRUE(ObjectiveCut(SetMaxCut{vars_[0], 4}).isTighterThan(ObjectiveCut(SetMaxCut{vars_[0], 5})));
  EXPECT_TRUE(ObjectiveCut(SetMinCut{vars_[0], 6}).isTighterThan(ObjectiveCut(SetMinCut{vars_[0], 5})));
  // Admitting no more: the same cut or a tighter one, never one looser at some level (an
  // exhausted cut proves the first kind exhausted too).
  EXPECT_TRUE(cut.admitsNoMoreThan(maxCut({5, 3, T})));
  EXPECT_TRUE(cut.admitsNoMoreThan(maxCut({5, T, T})));
  EXPECT_FALSE(maxCut({5, T, T}).admitsNoMoreThan(cut));
  EXPECT_FALSE(minCut({7, 4, T}).admitsNoMoreThan(minCut({6, 6, T})));
  EXPECT_FALSE(minCut({6, 6, T}).admitsNoMoreThan(minCut({7, 4, T})));
  EXPECT_TRUE(cut.admitsNoMoreThan(ObjectiveCut()));
  EXPECT_FALSE(ObjectiveCut().admitsNoMoreThan(cut));
  EXPECT_TRUE(ObjectiveCut().admitsNoMoreThan(ObjectiveCut()));
  EXPECT_TRUE(ObjectiveCut(SetMaxCut{vars_[0], 5}).admitsNoMoreThan(ObjectiveCut(SetMaxCut{vars_[0], 5})));
  EXPECT_FALSE(ObjectiveCut(SetMinCut{vars_[0], 5}).admitsNoMoreThan(ObjectiveCut(SetMinCut{vars_[0], 6})));

  const ObjectiveValue maxBound = cut.provenBound();
  ASSERT_EQ(maxBound.count(), 3u);
  EXPECT_TRUE(maxBound.minimize());
  EXPECT_EQ(maxBound.level(0), 5);
  EXPECT_EQ(maxBound.level(1), 4);
  EXPECT_EQ(maxBound.level(2), -1073741823);

  // A min list opened by the terminator restricts nothing, is violated by nothing and proves
  // the top of the range at every level.
  const ObjectiveCut open = minCut({T, T, T});
  EXPECT_FALSE(open.isViolatedBy(lex({-5, -5, -5}, false)));
  const ObjectiveValue openBound = open.provenBound();
  EXPECT_FALSE(openBound.minimize());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(openBound.level(i), 1073741823);
  const TrailMark mark = thisWorker().pushChoice();
  EXPECT_TRUE(open.apply());
  EXPECT_EQ(vars_[0]->min, -1073741823);
  thisWorker().undoTo(mark);

  // A refuted cut that asked only for presence proves the level absent (was 2147483648).
  EXPECT_TRUE(std::isnan(ObjectiveCut(SetMaxCut{vars_[0], 2147483647}).provenBound().level(0)));
  EXPECT_TRUE(std::isnan(ObjectiveCut(SetMinCut{vars_[0], -1073741823}).provenBound().level(0)));
  const ObjectiveValue presence = maxCut({5, 1073741823, T}).provenBound();
  EXPECT_EQ(presence.level(0), 5);
  EXPECT_TRUE(std::isnan(presence.level(1)));
  EXPECT_EQ(presence.level(2), -1073741823);

  // A level held absent ties with an absent bound level, restricts nothing and proves it absent.
  const int32_t H = kCutHeldAbsent;
  const ObjectiveCut held = maxCut({H, 3, T});
  EXPECT_TRUE(held.isViolatedBy(lex({kNaN, 4, 0})));
  EXPECT_FALSE(held.isViolatedBy(lex({kNaN, 3, 0})));
  EXPECT_FALSE(held.isViolatedBy(lex({2, 9, 9})));
  EXPECT_TRUE(minCut({H, 3}).isViolatedBy(lex({kNaN, 2}, false)));
  const ObjectiveValue heldBound = held.provenBound();
  EXPECT_TRUE(std::isnan(heldBound.level(0)));
  EXPECT_EQ(heldBound.level(1), 4);
  EXPECT_EQ(held.restrictedLevels(), 2u);
  EXPECT_TRUE(maxCut({5, H, 4}).isTighterThan(maxCut({5, T, T})));
  EXPECT_FALSE(maxCut({5, H, 4}).isTighterThan(maxCut({5, 9, T})));
  {
    const TrailMark heldMark = thisWorker().pushChoice();
    EXPECT_TRUE(held.apply());
    EXPECT_EQ(vars_[0]->max, 1073741823);
    EXPECT_EQ(vars_[1]->max, 3);
    thisWorker().undoTo(heldMark);
    thisWorker().varEventQueue_.clear();
  }

  const ObjectiveValue six = ObjectiveCut(SetMinCut{vars_[0], 7}).provenBound();
  EXPECT_EQ(six.level(0), 6);
  EXPECT_FALSE(six.minimize());
  EXPECT_EQ(ObjectiveCut().provenBound().count(), 0u);
}

TEST_F(ObjectiveCutTest, ApplyRequiresPresenceAndRestrictsTheBound) {
  start(0, 0);
  Worker& w = thisWorker();
  IntVar* optional = w.createIntVar(w.nextIntId_++, false, 0, 10, nullptr);
  IntVar* absent = w.createAbsentIntVar(w.nextIntId_++, nullptr);
  const TrailMark mark = w.pushChoice();
  w.nbChangedVars_ = 0;
  EXPECT_TRUE(ObjectiveCut(SetMaxCut{optional, 20}).apply());
  EXPECT_TRUE(optional->isPresent());
  EXPECT_EQ(optional->max, 10);
  EXPECT_TRUE(ObjectiveCut(SetMinCut{optional, 4}).apply());
  EXPECT_EQ(optional->min, 4);
  EXPECT_EQ(w.nbChangedVars_, 1u);  // counted once per stamp
  EXPECT_FALSE(ObjectiveCut(SetMaxCut{optional, 3}).apply());
  EXPECT_FALSE(ObjectiveCut(SetMaxCut{absent, 3}).apply());
  EXPECT_TRUE(ObjectiveCut().apply());
  w.undoTo(mark);
  EXPECT_TRUE(optional->isOptional());
  EXPECT_EQ(optional->min, 0);
  w.varEventQueue_.clear();
}

TEST_F(ObjectiveCutTest, NoObjectiveMakesNoCut) {
  start(0, 0);
  const Objective none = objective(true, 0);
  EXPECT_EQ(makeImprovingCut(none, ObjectiveValue::single(3, true)).tag(), 0u);
  EXPECT_EQ(makeNotWorseCut(none, ObjectiveValue::single(3, true)).tag(), 0u);
  EXPECT_EQ(makeMinimumProbeCut(none, ObjectiveValue::single(3, true)).tag(), 0u);
  EXPECT_EQ(makeCutAtValue(none, 3).tag(), 0u);
}

// The cut as literals on the objective levels; the list grows from 4 records in temporary memory.
TEST_F(ObjectiveCutTest, AppendLiteralsWritesOneLiteralPerRestrictingLevel) {
  start(0, 0);
  struct Expected {
    LiteralKind kind;
    int32_t value;
    uint32_t level;
    bool positive;
  };
  auto appended = [](const ObjectiveCut& cut, bool positive, SerializedLiteralList& list) {
    cut.appendLiterals(positive, list);
    std::vector<Expected> out;
    for (uint32_t i = 0; i < list.count; ++i) {
      const SerializedLiteral& l = list.records[i];
      EXPECT_EQ(l.onObjective, 1);
      out.push_back({l.kind, l.value, l.index, l.positive != 0});
    }
    return out;
  };
  auto same = [](const std::vector<Expected>& a, const std::vector<Expected>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind != b[i].kind || a[i].value != b[i].value || a[i].level != b[i].level ||
          a[i].positive != b[i].positive) {
        return false;
      }
    }
    return true;
  };
  const TemporaryScope scope(thisWorker().temporaryAllocator_);
  LexSetMaxCut maxList{CutList<SetMaxCut>(3)};
  maxList.records[0] = {vars_[0], 5};
  maxList.records[1] = {vars_[1], 3};
  maxList.records[2] = {vars_[2], kCutTerminator};
  LexSetMinCut minList{CutList<SetMinCut>(2)};
  minList.records[0] = {vars_[0], -4};
  minList.records[1] = {vars_[1], 8};
  LexSetMinCut terminated{CutList<SetMinCut>(2)};
  terminated.records[0] = {vars_[0], kCutTerminator};
  terminated.records[1] = {vars_[1], 1};
  LexSetMaxCut heldFirst{CutList<SetMaxCut>(3)};
  heldFirst.records[0] = {vars_[0], kCutHeldAbsent};
  heldFirst.records[1] = {vars_[1], 3};
  heldFirst.records[2] = {vars_[2], kCutHeldAbsent};
  struct Case {
    const char* name;
    ObjectiveCut cut;
    bool positive;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"no cut", ObjectiveCut(), true, {}},
      {"at least 9", ObjectiveCut(SetMinCut{vars_[0], 9}), false, {{LiteralKind::IntGe, 9, 0, false}}},
      {"at most 2147483647", ObjectiveCut(SetMaxCut{vars_[0], 2147483647}), true,
       {{LiteralKind::IntLe, 2147483647, 0, true}}},
      {"lex max, refuted", ObjectiveCut(maxList), false,
       {{LiteralKind::IntLe, 5, 0, true}, {LiteralKind::IntLe, 3, 1, false}}},
      {"lex max, positive", ObjectiveCut(maxList), true,
       {{LiteralKind::IntLe, 5, 0, true}, {LiteralKind::IntLe, 3, 1, true}}},
      {"lex min, refuted", ObjectiveCut(minList), false,
       {{LiteralKind::IntGe, -4, 0, true}, {LiteralKind::IntGe, 8, 1, false}}},
      {"lex min starting with the terminator", ObjectiveCut(terminated), false, {}},
      // A level held absent writes no literal; the refuted one is the last that restricts.
      {"lex max with held absent levels", ObjectiveCut(heldFirst), false, {{LiteralKind::IntLe, 3, 1, false}}},
  };
  for (const Case& c : cases) {
    SerializedLiteralList list;
    EXPECT_TRUE(same(appended(c.cut, c.positive, list), c.expected)) << c.name;
  }
  // Appended after what the list holds, growing from 4 to 8 records and keeping the first ones.
  SerializedLiteralList list;
  list.push({LiteralKind::IntervalPresent, 1, 0, 0, 0, 7});
  EXPECT_EQ(list.capacity, 4u);
  for (int i = 0; i < 2; ++i) ObjectiveCut(maxList).appendLiterals(true, list);
  EXPECT_EQ(list.count, 5u);
  EXPECT_EQ(list.capacity, 8u);
  EXPECT_EQ(list.records[0].kind, LiteralKind::IntervalPresent);
  EXPECT_EQ(list.records[0].index, 7u);
  EXPECT_EQ(list.records[4].value, 3);
}

TEST_F(ObjectiveCutTest, PrintWritesEachRestrictingRecord) {
  start(0, 0);
  Worker& w = thisWorker();
  w.intNames_.growTo(w.bigPageAllocator_, 0, nullptr);
  IntVar* o = w.createIntVar(w.nextIntId_++, true, 0, 9, "cost");
  std::ostringstream single;
  ObjectiveCut(SetMaxCut{o, 4}).print(single);
  EXPECT_EQ(single.str(), "Objective cut: setMax 4 cost[present: 0..9]");
  std::ostringstream none;
  ObjectiveCut().print(none);
  EXPECT_EQ(none.str(), "No objective cut");
  LexSetMinCut list{CutList<SetMinCut>(2)};
  list.records[0] = {o, 3};
  list.records[1] = {o, kCutTerminator};
  std::ostringstream lexText;
  ObjectiveCut(std::move(list)).print(lexText);
  EXPECT_EQ(lexText.str(), "Objective cut:\nObjective cut: setMin 3 cost[present: 0..9]\n");
}

TEST_F(ObjectiveCutTest, SolutionValueAndCurrentBoundReadTheDomains) {
  start(0, 0);
  Worker& w = thisWorker();
  IntVar* a = w.createIntVar(w.nextIntId_++, true, 2, 6, nullptr);
  IntVar* gone = w.createAbsentIntVar(w.nextIntId_++, nullptr);
  IntVar* levels[2] = {a, gone};
  setLexicographicObjective(false, levels, 2);
  const ObjectiveValue bound = w.objective_.currentBound();
  ASSERT_EQ(bound.count(), 2u);
  EXPECT_EQ(bound.level(0), 6);
  EXPECT_TRUE(std::isnan(bound.level(1)));
  const ObjectiveValue value = w.objective_.solutionValue();
  EXPECT_EQ(value.level(0), 2);
  EXPECT_FALSE(value.minimize());
  setObjective(true, a);
  EXPECT_EQ(w.objective_.currentBound().level(0), 2);
  EXPECT_EQ(w.objective_.count, 1u);
}

}  // namespace
}  // namespace morvane::worker
