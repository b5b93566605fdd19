#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/literal.h"
#include "engine/model_building.h"
#include "engine/objective.h"
#include "engine/worker_fixture.h"

namespace morvane::worker {
namespace {

uint64_t literalRange(int32_t lo, int32_t hi) { return uint64_t(uint32_t(lo)) | (uint64_t(uint32_t(hi)) << 32); }

char statusChar(LiteralStatus s) {
  return s == LiteralStatus::True ? 'T' : (s == LiteralStatus::False ? 'F' : 'U');
}

class LiteralTest : public WorkerFixture {
public:
  IntVar* intVar(PresenceStatus p, int32_t lo, int32_t hi) {
    const uint32_t index = nextInt_++;
    setModelIntVarCount(nextInt_);
    if (p == Absent) return w().createAbsentIntVar(index, nullptr);
    return createIntVar(index, literalRange(lo, hi), p, nullptr);
  }
  IntervalVar* interval(PresenceStatus p, int32_t sMin, int32_t sMax, int32_t length) {
    const uint32_t index = nextInterval_++;
    setModelIntervalVarCount(nextInterval_);
    if (p == Absent) return createAbsentIntervalVar(index, nullptr);
    return createIntervalVar(index, p, sMin, sMax, sMin + length, sMax + length, length, length, nullptr);
  }
  // A variable of the kind's type whose named range (value, start or end) is [10, 20].
  void* varFor(LiteralKind kind, PresenceStatus p) {
    const uint8_t k = uint8_t(kind);
    if (isIntLiteralKind(kind)) return intVar(p, 10, 20);
    if (k >= 12) return interval(p, 5, 15, 5);
    return interval(p, 10, 20, 5);
  }

  uint32_t nextInt_ = 0;
  uint32_t nextInterval_ = 0;
};

constexpr PresenceStatus kPresences[] = {Absent, Optional, Present};
// Below the range, at its ends, inside it and above it.
constexpr int32_t kValues[] = {5, 10, 15, 20, 25};

// The status of every kind against the table of truth, per presence (absent, optional, present)
// and value (below, the minimum, inside, the maximum, above the range [10, 20]).
TEST_F(LiteralTest, StatusFollowsTheTableOfTruth) {
  // Kinds 0/2, 1/3, then the four bound kinds, shared by the integer, start and end families.
  const char* presenceKinds[2][3] = {{"FFFFF", "UUUUU", "TTTTT"}, {"TTTTT", "UUUUU", "FFFFF"}};
  const char* boundKinds[4][3] = {
      {"FFFFF", "FUUUU", "FUUTT"},  // present and q <= v
      {"TTTTT", "TUUUU", "TUUFF"},  // absent or q >= v + 1
      {"FFFFF", "UUUUF", "TTUUF"},  // present and q >= v
      {"TTTTT", "UUUUT", "FFUUT"},  // absent or q <= v - 1
  };
  for (uint8_t k = 0; k < kLiteralKindCount; ++k) {
    const auto kind = LiteralKind(k);
    for (int p = 0; p < 3; ++p) {
      const char* expected = k < 4 ? presenceKinds[k & 1][p] : boundKinds[k % 4][p];
      std::string got;
      for (int32_t v : kValues) got += statusChar(literalStatus(kind, varFor(kind, kPresences[p]), v));
      EXPECT_EQ(got, expected) << "kind " << int(k) << ", presence " << p;
    }
  }
}

// On every kind, presence and value: applying fails exactly on a FALSE literal, leaves it TRUE
// when it succeeds, and changes nothing when it already held.
TEST_F(LiteralTest, ApplyingMakesTheLiteralTrueUnlessItWasFalse) {
  for (uint8_t k = 0; k < kLiteralKindCount; ++k) {
    const auto kind = LiteralKind(k);
    for (PresenceStatus p : kPresences) {
      for (int32_t v : kValues) {
        void* var = varFor(kind, p);
        ++w().stamp_;
        const TrailMark mark = w().trail_.mark();
        const LiteralStatus before = literalStatus(kind, var, v);
        const bool ok = applyLiteral(kind, var, v, kReasonNoGood);
        const std::string where = "kind " + std::to_string(k) + ", presence " + std::to_string(p) +
                                  ", value " + std::to_string(v);
        EXPECT_EQ(ok, before != LiteralStatus::False) << where;
        if (ok) {
          EXPECT_EQ(literalStatus(kind, var, v), LiteralStatus::True) << where;
        }
        if (before == LiteralStatus::True) {
          EXPECT_EQ(w().trail_.mark(), mark) << where;
        }
        if (!isIntLiteralKind(kind) && ok && !static_cast<IntervalVar*>(var)->isAbsent()) {
          const auto* t = static_cast<IntervalVar*>(var);
          EXPECT_LE(t->startMin, t->startMax) << where;
          EXPECT_LE(t->endMin, t->endMax) << where;
          EXPECT_EQ(int64_t(t->endMin) - t->startMin, 5) << where;
        }
      }
    }
  }
}

TEST_F(LiteralTest, ApplyLiteralCases) {
  // Absent or x >= 6: the minimum rises on [3, 9] and x stays optional.
  IntVar* x = intVar(Optional, 3, 9);
  EXPECT_TRUE(applyLiteral(LiteralKind::IntNotLe, x, 5, kReasonNoGood));
  EXPECT_EQ(x->min, 6);
  EXPECT_EQ(x->max, 9);
  EXPECT_TRUE(x->isOptional());
  // On [2, 5] it cannot hold: an optional x becomes absent, a present one fails.
  IntVar* y = intVar(Optional, 2, 5);
  EXPECT_TRUE(applyLiteral(LiteralKind::IntNotLe, y, 5, kReasonNoGood));
  EXPECT_TRUE(y->isAbsent());
  EXPECT_FALSE(applyLiteral(LiteralKind::IntNotLe, intVar(Present, 2, 5), 5, kReasonNoGood));
  // v + 1 is taken in 64 bits: "absent or x >= 2147483648" holds only by absence.
  IntVar* z = intVar(Optional, -100, 1073741823);
  EXPECT_TRUE(applyLiteral(LiteralKind::IntNotLe, z, 2147483647, kReasonNoGood));
  EXPECT_TRUE(z->isAbsent());
  EXPECT_FALSE(applyLiteral(LiteralKind::IntNotLe, intVar(Present, -100, 1073741823), 2147483647, kReasonNoGood));
  EXPECT_FALSE(applyLiteral(LiteralKind::IntNotGe, intVar(Present, -100, 100), INT32_MIN, kReasonNoGood));

  // Present and end >= 30: fails on an absent interval; on an optional one with end [10, 40] it
  // makes it present with endMin 30, and a search decision marks nothing changed.
  EXPECT_FALSE(applyLiteral(LiteralKind::EndGe, interval(Absent, 0, 0, 0), 30, kReasonSearch));
  IntervalVar* t = interval(Optional, 0, 30, 10);
  const uint32_t changed = w().nbChangedVars_;
  EXPECT_TRUE(applyLiteral(LiteralKind::EndGe, t, 30, kReasonSearch));
  EXPECT_TRUE(t->isPresent());
  EXPECT_EQ(t->endMin, 30);
  EXPECT_EQ(t->startMin, 20);
  EXPECT_EQ(w().nbChangedVars_, changed);
  EXPECT_FALSE(t->header.has(FlagChanged));
}

// Under reason 18 presence and bound on one variable count once; an auxiliary integer never.
TEST_F(LiteralTest, PropagationCountsAChangedVariableOnce) {
  ++w().stamp_;
  IntVar* x = intVar(Optional, 0, 10);
  const uint32_t before = w().nbChangedVars_;
  EXPECT_TRUE(applyLiteral(LiteralKind::IntLe, x, 5, kReasonNoGood));
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(x->max, 5);
  EXPECT_TRUE(x->header.has(FlagChanged));
  EXPECT_EQ(w().nbChangedVars_, before + 1);
  EXPECT_TRUE(applyLiteral(LiteralKind::IntGe, x, 2, kReasonNoGood));
  EXPECT_EQ(w().nbChangedVars_, before + 1);

  IntervalVar* t = interval(Optional, 0, 10, 3);
  EXPECT_TRUE(applyLiteral(LiteralKind::StartNotLe, t, 4, kReasonNoGood));
  EXPECT_EQ(t->startMin, 5);
  EXPECT_EQ(w().nbChangedVars_, before + 2);

  IntVar* aux = createAuxIntVar(literalRange(0, 10), Optional);
  EXPECT_TRUE(applyLiteral(LiteralKind::IntGe, aux, 4, kReasonNoGood));
  EXPECT_TRUE(aux->isPresent());
  EXPECT_EQ(aux->min, 4);
  EXPECT_FALSE(aux->header.has(FlagChanged));
  EXPECT_EQ(w().nbChangedVars_, before + 2);
}

// The 12-byte form, byte for byte, and back through the worker's tables or its objective.
TEST_F(LiteralTest, SerializedFormAndDecode) {
  for (int i = 0; i < 8; ++i) interval(Present, 0, 10, 2);
  IntervalVar* t = intervalVarByIndex(7);
  const Literal literal{LiteralKind::EndNotLe, t, -5, 1};
  const SerializedLiteral s = literal.serialize();
  const unsigned char expected[12] = {0x0D, 0x01, 0x00, 0x00, 0xFB, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00};
  unsigned char bytes[12];
  std::memcpy(bytes, &s, 12);
  EXPECT_EQ(0, std::memcmp(bytes, expected, 12));

  const Literal back = Literal::decode(s);
  EXPECT_EQ(back.kind, LiteralKind::EndNotLe);
  EXPECT_EQ(back.var, t);
  EXPECT_EQ(back.value, -5);
  EXPECT_TRUE(back.positive());

  IntVar* a = intVar(Present, 0, 9);
  IntVar* b = intVar(Present, 0, 9);
  IntVar* levels[] = {a, b};
  setLexicographicObjective(true, levels, 2);
  // The objective level wins whatever the kind names; any nonzero byte is positive.
  const Literal onObjective = Literal::decode({LiteralKind::EndNotLe, 7, 1, 0, 3, 1});
  EXPECT_EQ(onObjective.var, b);
  EXPECT_TRUE(onObjective.positive());
  const Literal onInt = Literal::decode({LiteralKind::IntGe, 0, 0, 0, 3, a->header.index});
  EXPECT_EQ(onInt.var, a);
  EXPECT_FALSE(onInt.positive());
}

}  // namespace
}  // namespace morvane::worker
