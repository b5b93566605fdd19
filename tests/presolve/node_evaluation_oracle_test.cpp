// Node evaluation against enumeration, for the kinds whose meaning is easy to get wrong at the
// edges: the forbid constraints and noOverlap with intervals of length 0, and the integer kinds
// evaluated from their operands (square, modulo, count, the elements, overlap length). Each
// domain's placements or operand values are enumerated and judged by the plain definition; the
// evaluation must be sound (certainly: every one holds; not possibly: none holds; a range holds
// every value) and exact once everything is fixed.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>

#include "presolve_test_helpers.h"
#include "test_scale.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

AstIntervalVar* intervalDomain(Model& model, int32_t sMin, int32_t sMax, int32_t lMin,
                               int32_t lMax, PresenceStatus presence = Present) {
  AstIntervalVar* v = intervalVar(model, sMin, sMin + lMin, presence);
  v->startMax = sMax;
  v->lengthMax = lMax;
  v->endMax = sMax + lMax;
  return v;
}

// f is 0 before its first step.
int32_t stepValue(const std::vector<StepPoint>& f, int64_t t) {
  int32_t y = 0;
  for (const StepPoint& p : f) {
    if (p.x <= t) y = p.y;
  }
  return y;
}

// The interval occupies [s, e), and its start when e = s.
bool forbidHolds(AstKind kind, const std::vector<StepPoint>& f, int64_t s, int64_t e) {
  if (kind == AstKind::ForbidStart) return stepValue(f, s) != 0;
  if (kind == AstKind::ForbidEnd) return stepValue(f, e) != 0;
  for (int64_t t = s; t < std::max(e, s + 1); ++t) {
    if (stepValue(f, t) == 0) return false;
  }
  return true;
}

TEST(NodeEvaluationOracleTest, ForbidFlagsAgreeWithEveryPlacement) {
  const std::vector<std::vector<StepPoint>> functions = {
      {{0, 1}, {10, 0}, {20, 1}},          // the function: zero on [10, 20)
      {{5, -1}, {8, 0}, {9, 2}, {12, 0}},  // negative values, a one-point zero, zero to the end
      {},                                  // no step: zero everywhere
  };
  const AstKind kinds[] = {AstKind::ForbidExtent, AstKind::ForbidStart, AstKind::ForbidEnd};
  for (size_t fi = 0; fi < functions.size(); ++fi) {
    const std::vector<StepPoint>& f = functions[fi];
    for (int32_t sMin = 3; sMin <= 22; ++sMin) {
      for (int32_t width = 0; width <= 3; ++width) {
        for (int32_t lMin = 0; lMin <= 2; ++lMin) {
          for (int32_t lWidth = 0; lWidth <= 2; ++lWidth) {
            for (const AstKind kind : kinds) {
              Harness h;
              AstNode* interval =
                  intervalDomain(h.model, sMin, sMin + width, lMin, lMin + lWidth);
              AstNode* node = constraint(h.model, kind, {interval, h.model.createStepFunction(f)});
              h.probe.evaluateNode(node);
              const auto [certainly, possibly] = flagsOf(node);
              bool all = true;
              bool some = false;
              for (int32_t s = sMin; s <= sMin + width; ++s) {
                for (int32_t l = lMin; l <= lMin + lWidth; ++l) {
                  const bool holds = forbidHolds(kind, f, s, s + l);
                  all &= holds;
                  some |= holds;
                }
              }
              std::ostringstream where;
              where << astKindName(kind) << " function " << fi << ": start " << sMin << ".."
                    << sMin + width << ", length " << lMin << ".." << lMin + lWidth;
              if (certainly != 0) {
                EXPECT_TRUE(all) << where.str();
              }
              if (possibly == 0) {
                EXPECT_FALSE(some) << where.str();
              }
              if (width == 0 && lWidth == 0) {
                EXPECT_EQ(certainly, all ? 1 : 0) << where.str();
                EXPECT_EQ(possibly, all ? 1 : 0) << where.str();
              }
              EXPECT_EQ(node->presenceStatus(), Present) << where.str();
            }
          }
        }
      }
    }
  }
}

// One regression line per fixed placement that was judged wrong.
TEST(NodeEvaluationOracleTest, ForbidOfFixedIntervalsAtTheEdgesOfAZeroStep) {
  const std::vector<StepPoint> f = {{0, 1}, {10, 0}, {20, 1}};
  struct Case {
    AstKind kind;
    int32_t start;
    int32_t end;
    bool holds;
  };
  const Case cases[] = {
      {AstKind::ForbidExtent, 8, 8, true},     // was violated: the step after the point counted
      {AstKind::ForbidExtent, 9, 9, true},     // the same, one before the zero step
      {AstKind::ForbidExtent, 10, 10, false},  // a zero-length interval where zero begins
      {AstKind::ForbidExtent, 20, 20, true},   // ... and where it ends
      {AstKind::ForbidExtent, 5, 10, true},    // ending where the zero step begins
      {AstKind::ForbidExtent, 19, 21, false},
      {AstKind::ForbidStart, 20, 20, true},
      {AstKind::ForbidEnd, 0, 10, false},      // the end itself is tested, not the point before
      {AstKind::ForbidEnd, 0, 20, true},
  };
  for (const Case& c : cases) {
    Harness h;
    AstNode* node = constraint(h.model, c.kind,
                               {intervalVar(h.model, c.start, c.end), h.model.createStepFunction(f)});
    h.probe.evaluateNode(node);
    const int32_t expected = c.holds ? 1 : 0;
    EXPECT_EQ(flagsOf(node), std::make_pair(expected, expected))
        << astKindName(c.kind) << " [" << c.start << ", " << c.end << ")";
  }
}

// Pairwise: end(a) <= start(b) or end(b) <= start(a) for every two present intervals.
TEST(NodeEvaluationOracleTest, NoOverlapFlagsAgreeWithThePairwiseDefinition) {
  struct Domain {
    int32_t sMin, sMax, lMin, lMax;
    PresenceStatus presence;
  };
  const uint64_t rounds = test_scale::scaledCount(3000, 300);
  for (uint64_t seed = 1; seed <= rounds; ++seed) {
    std::mt19937 random(static_cast<uint32_t>(seed));
    auto pick = [&](int32_t lo, int32_t hi) {
      return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    std::vector<Domain> domains(pick(2, 3));
    for (Domain& d : domains) {
      d.sMin = pick(0, 5);
      d.sMax = d.sMin + (pick(0, 2) == 0 ? pick(0, 2) : 0);
      d.lMin = pick(0, 1) == 0 ? 0 : pick(0, 3);
      d.lMax = d.lMin + (pick(0, 2) == 0 ? pick(0, 2) : 0);
      const int32_t p = pick(0, 5);
      d.presence = p == 0 ? Absent : (p == 1 ? Optional : Present);
    }
    Harness h;
    std::vector<AstNode*> list;
    for (const Domain& d : domains) {
      list.push_back(intervalDomain(h.model, d.sMin, d.sMax, d.lMin, d.lMax, d.presence));
    }
    AstNode* const sequenceArgs[] = {array(h.model, AstKind::IntervalVarArray, list), nullptr};
    AstNode* sequence = h.model.createNode<AstSequenceVar>(AstKind::SequenceVar,
                                                           AstType::SequenceVar, sequenceArgs);
    AstNode* node = constraint(h.model, AstKind::NoOverlap, {sequence, nullptr});
    h.probe.evaluateNode(node);
    const auto [certainly, possibly] = flagsOf(node);

    // Every assignment: each interval absent (when it may be) or placed in its domain.
    bool all = true;
    bool some = false;
    std::vector<std::optional<std::pair<int32_t, int32_t>>> placed(domains.size());
    auto judge = [&]() {
      for (size_t a = 0; a < placed.size(); ++a) {
        for (size_t b = a + 1; b < placed.size(); ++b) {
          if (!placed[a] || !placed[b]) continue;
          if (!(placed[a]->second <= placed[b]->first || placed[b]->second <= placed[a]->first)) {
            return false;
          }
        }
      }
      return true;
    };
    auto enumerate = [&](auto&& self, size_t k) -> void {
      if (k == domains.size()) {
        const bool holds = judge();
        all &= holds;
        some |= holds;
        return;
      }
      const Domain& d = domains[k];
      if (d.presence != Present) {
        placed[k].reset();
        self(self, k + 1);
      }
      if (d.presence == Absent) return;
      for (int32_t s = d.sMin; s <= d.sMax; ++s) {
        for (int32_t l = d.lMin; l <= d.lMax; ++l) {
          placed[k] = std::make_pair(s, s + l);
          self(self, k + 1);
        }
      }
    };
    enumerate(enumerate, 0);

    std::ostringstream where;
    where << "seed " << seed << ":";
    bool fixed = true;
    for (const Domain& d : domains) {
      where << " [" << d.sMin << ".." << d.sMax << " + " << d.lMin << ".." << d.lMax << " "
            << int(d.presence) << "]";
      fixed &= d.presence != Optional && d.sMin == d.sMax && d.lMin == d.lMax;
    }
    if (certainly != 0) {
      EXPECT_TRUE(all) << where.str();
    }
    if (possibly == 0) {
      EXPECT_FALSE(some) << where.str();
    }
    if (fixed) {
      EXPECT_EQ(certainly, all ? 1 : 0) << where.str();
      EXPECT_EQ(possibly, all ? 1 : 0) << where.str();
    }
  }
}

// One regression line per fixed pair that was judged wrong (no transition matrix).
TEST(NodeEvaluationOracleTest, NoOverlapOfZeroLengthIntervals) {
  struct Case {
    int32_t aStart, aEnd, bStart, bEnd;
    bool holds;
  };
  const Case cases[] = {
      {1, 1, 0, 2, false},  // was accepted: a point strictly inside another interval
      {0, 0, 0, 2, true},   // at its start
      {2, 2, 0, 2, true},   // at its end
      {3, 3, 3, 3, true},   // two points at one time
      {1, 1, 0, 5, false},
  };
  for (const Case& c : cases) {
    Harness h;
    AstNode* intervals =
        array(h.model, AstKind::IntervalVarArray,
              {intervalVar(h.model, c.aStart, c.aEnd), intervalVar(h.model, c.bStart, c.bEnd)});
    AstNode* const sequenceArgs[] = {intervals, nullptr};
    AstNode* sequence = h.model.createNode<AstSequenceVar>(AstKind::SequenceVar,
                                                           AstType::SequenceVar, sequenceArgs);
    AstNode* node = constraint(h.model, AstKind::NoOverlap, {sequence, nullptr});
    h.probe.evaluateNode(node);
    const int32_t expected = c.holds ? 1 : 0;
    EXPECT_EQ(flagsOf(node), std::make_pair(expected, expected))
        << "[" << c.aStart << ", " << c.aEnd << ") and [" << c.bStart << ", " << c.bEnd << ")";
  }
}

// An integer operand for the kinds below: a range and a presence.
struct Operand {
  int32_t lo, hi;
  PresenceStatus presence;
};

// Values of the kinds on fixed operands; nullopt where the expression has no value (a divisor 0,
// an index outside the array, an absent chosen element).
using Values = std::vector<int64_t>;
std::optional<int64_t> direct(AstKind kind, const Values& v, const Values& array, int32_t counted) {
  switch (kind) {
    case AstKind::IntSquare:
      return v[0] * v[0];
    case AstKind::Modulo:
      if (v[1] == 0) return std::nullopt;
      return v[0] % v[1];
    case AstKind::IntCount: {
      int64_t n = 0;
      for (int64_t x : v) n += x == counted;
      return n;
    }
    default:  // IntElement over `array`
      if (v[0] < 0 || v[0] >= int64_t(array.size())) return std::nullopt;
      return array[v[0]];
  }
}

TEST(NodeEvaluationOracleTest, InterpretedIntegerKindsBoundEveryValue) {
  const AstKind kinds[] = {AstKind::IntSquare, AstKind::Modulo, AstKind::IntCount,
                           AstKind::IntElement, AstKind::IntExprElement};
  const Values constants = {7, -2, 0, 5};
  const uint64_t rounds = test_scale::scaledCount(4000, 400);
  for (uint64_t seed = 1; seed <= rounds; ++seed) {
    std::mt19937 random(static_cast<uint32_t>(seed));
    auto pick = [&](int32_t lo, int32_t hi) {
      return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    const AstKind kind = kinds[seed % std::size(kinds)];
    const size_t arity = kind == AstKind::IntSquare || kind == AstKind::IntElement ? 1
                         : kind == AstKind::Modulo                                    ? 2
                         : kind == AstKind::IntCount                                  ? 3
                                                                                      : 4;
    std::vector<Operand> operands(arity);
    for (Operand& o : operands) {
      o.lo = pick(-5, 5);
      o.hi = o.lo + (pick(0, 1) == 0 ? 0 : pick(0, 4));
      const int32_t p = pick(0, 7);
      o.presence = p == 0 ? Absent : (p == 1 ? Optional : Present);
    }
    const int32_t counted = pick(-2, 2);

    Harness h;
    std::vector<AstNode*> vars;
    for (const Operand& o : operands) vars.push_back(intVar(h.model, o.lo, o.hi, o.presence));
    AstNode* node = nullptr;
    switch (kind) {
      case AstKind::IntSquare:
        node = expr(h.model, kind, {vars[0]});
        break;
      case AstKind::Modulo:
        node = expr(h.model, kind, {vars[0], vars[1]});
        break;
      case AstKind::IntCount: {
        AstNode* const args[] = {array(h.model, AstKind::IntExprArray, vars)};
        AstIntCount* count = h.model.createNode<AstIntCount>(kind, AstType::IntExpr, args);
        count->setIntRange(kValueMin, kValueMax);
        count->setPresenceStatus(Optional);
        count->countedValue = counted;
        node = count;
        break;
      }
      case AstKind::IntElement: {
        std::vector<int32_t> values(constants.begin(), constants.end());
        node = expr(h.model, kind, {h.model.createIntArray(values), vars[0]});
        break;
      }
      default:  // the index first among the operands, the array the other three
        node = expr(h.model, kind,
                    {array(h.model, AstKind::IntExprArray, {vars[1], vars[2], vars[3]}), vars[0]});
        break;
    }
    h.probe.evaluateNode(node);

    // Enumerate the operands: absent (when they may be) or each value of their range.
    bool somePresentValue = false;  // the expression may be present with a value
    bool mayBeAbsent = false;
    int64_t lo = INT64_MAX;
    int64_t hi = INT64_MIN;
    Values v(arity);
    std::vector<bool> present(arity);
    auto record = [&]() {
      std::optional<int64_t> value;
      bool absent = false;
      if (kind == AstKind::IntCount) {
        Values counted_values;
        for (size_t k = 0; k < arity; ++k) {
          if (present[k]) counted_values.push_back(v[k]);
        }
        value = direct(kind, counted_values, {}, counted);
      } else if (kind == AstKind::IntExprElement) {
        if (!present[0]) {
          absent = true;
        } else if (v[0] < 0 || v[0] > 2) {
          value = std::nullopt;
        } else if (!present[1 + v[0]]) {
          absent = true;
        } else {
          value = v[1 + v[0]];
        }
      } else {
        for (size_t k = 0; k < arity; ++k) absent |= !present[k];
        if (!absent) value = direct(kind, v, constants, counted);
      }
      if (absent) {
        mayBeAbsent = true;
      } else if (value) {
        somePresentValue = true;
        lo = std::min(lo, *value);
        hi = std::max(hi, *value);
      }
    };
    auto enumerate = [&](auto&& self, size_t k) -> void {
      if (k == arity) return record();
      const Operand& o = operands[k];
      if (o.presence != Present) {
        present[k] = false;
        v[k] = 0;
        self(self, k + 1);
      }
      if (o.presence == Absent) return;
      present[k] = true;
      for (int32_t x = o.lo; x <= o.hi; ++x) {
        v[k] = x;
        self(self, k + 1);
      }
    };
    enumerate(enumerate, 0);

    std::ostringstream where;
    where << "seed " << seed << ": " << astKindName(kind) << " counted " << counted << ":";
    bool fixed = true;
    for (const Operand& o : operands) {
      where << " [" << o.lo << ".." << o.hi << " " << int(o.presence) << "]";
      fixed &= o.lo == o.hi && o.presence != Optional;
    }
    const PresenceStatus presence = node->presenceStatus();
    if (h.probe.infeasible()) {
      // Only a present node without any value may make the pass infeasible.
      EXPECT_FALSE(somePresentValue || mayBeAbsent) << where.str();
      continue;
    }
    if (presence == Absent) {
      EXPECT_FALSE(somePresentValue) << where.str();
      continue;
    }
    if (presence == Present) {
      EXPECT_FALSE(mayBeAbsent) << where.str();
    }
    if (!somePresentValue) continue;
    EXPECT_LE(rangeOf(node).min, lo) << where.str();
    EXPECT_GE(rangeOf(node).max, hi) << where.str();
    if (fixed) {
      EXPECT_EQ(rangeOf(node).min, lo) << where.str();
      EXPECT_EQ(rangeOf(node).max, hi) << where.str();
      EXPECT_EQ(presence, Present) << where.str();
    }
  }
}

// Was certain: x > element([-2, -2, 0], x) with x in -1..1 read only the elements x may pick, so
// presolve dropped it and with it the index's restriction to the array (x = -1 has no element).
TEST(NodeEvaluationOracleTest, ElementWhoseIndexMayLeaveTheArrayDecidesNothing) {
  Harness h;
  AstNode* x = intVar(h.model, -1, 1, Present);
  const std::vector<int32_t> values = {-2, -2, 0};
  AstNode* element = expr(h.model, AstKind::IntElement, {h.model.createIntArray(values), x});
  AstNode* greater = expr(h.model, AstKind::IntGt, {x, element}, AstType::BoolExpr);
  h.probe.evaluateNode(element);
  h.probe.evaluateNode(greater);
  EXPECT_FALSE(h.probe.infeasible());
  EXPECT_EQ(rangeOf(greater).min, 0);  // not certainly true
  EXPECT_EQ(rangeOf(greater).max, 1);
}

TEST(NodeEvaluationOracleTest, OverlapLengthBoundsEveryPlacement) {
  for (int32_t aStart = 0; aStart <= 6; aStart += 2) {
    for (int32_t bStart = 0; bStart <= 6; ++bStart) {
      for (int32_t width = 0; width <= 2; ++width) {
        for (int32_t lMin = 0; lMin <= 3; lMin += 3) {
          Harness h;
          AstNode* a = intervalDomain(h.model, aStart, aStart + width, lMin, lMin + 1);
          AstNode* b = intervalDomain(h.model, bStart, bStart, 2, 2 + width);
          AstNode* node = expr(h.model, AstKind::OverlapLength, {a, b});
          h.probe.evaluateNode(node);
          int64_t lo = INT64_MAX;
          int64_t hi = INT64_MIN;
          for (int32_t s = aStart; s <= aStart + width; ++s) {
            for (int32_t l = lMin; l <= lMin + 1; ++l) {
              for (int32_t m = 2; m <= 2 + width; ++m) {
                const int64_t overlap =
                    std::max(0, std::min(s + l, bStart + m) - std::max(s, bStart));
                lo = std::min(lo, overlap);
                hi = std::max(hi, overlap);
              }
            }
          }
          std::ostringstream where;
          where << "a " << aStart << ".." << aStart + width << " + " << lMin << ".." << lMin + 1
                << ", b " << bStart << " + 2.." << 2 + width;
          EXPECT_EQ(node->presenceStatus(), Present) << where.str();
          EXPECT_LE(rangeOf(node).min, lo) << where.str();
          EXPECT_GE(rangeOf(node).max, hi) << where.str();
        }
      }
    }
  }
  // Fixed: exact; an absent interval makes the expression absent.
  Harness h;
  AstNode* fixedNode = expr(h.model, AstKind::OverlapLength,
                            {intervalVar(h.model, 2, 7), intervalVar(h.model, 5, 9)});
  h.probe.evaluateNode(fixedNode);
  EXPECT_EQ(rangeOf(fixedNode).min, 2);
  EXPECT_EQ(rangeOf(fixedNode).max, 2);
  AstNode* absentNode = expr(h.model, AstKind::OverlapLength,
                             {intervalVar(h.model, 2, 7), intervalVar(h.model, 5, 9, Absent)});
  h.probe.evaluateNode(absentNode);
  EXPECT_EQ(absentNode->presenceStatus(), Absent);
}

}  // namespace
}  // namespace morvane::model
