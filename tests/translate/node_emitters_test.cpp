// Bounds and presence of the nodes the inner emitters build, through the catalogue's entries:
// each kind's rule, the presence rules, the value range's limits, and attribute lengths, which
// may pass that range (up to 1431655764) and are held to it when read as values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "pattern_build.h"
#include "propagators/expr/int_range.h"
#include "translate/builder_fixture.h"

namespace morvane::worker {
namespace {

using test::descriptorOf;

// The operand helpers and the expected bounds are built from these. An interval spanning -T..T can
// be 2T long, which equals the header's longest length 1431655764.
constexpr int32_t M = kValueMax;
constexpr int32_t L = kLengthMax;  // the longest interval
constexpr int32_t T = 715827882;   // the latest start or end

// An operand: 'v' a variable, 'c' a constant, 'l' the length of an interval, 's' its start.
struct Op {
  char kind;
  int32_t lo;
  int32_t hi;
  PresenceStatus status = Present;
};
Op var(int32_t lo, int32_t hi, PresenceStatus s = Present) { return {'v', lo, hi, s}; }
Op constant(int32_t c) { return {'c', c, c}; }
Op length(int32_t lo, int32_t hi, PresenceStatus s = Present) { return {'l', lo, hi, s}; }
Op start(int32_t lo, int32_t hi) { return {'s', lo, hi}; }

// pattern selects the catalogue descriptor whose emitter is called. infeasible expects an
// InfeasibilityException; otherwise presence, min and max are the node's expected bounds.
struct Case {
  std::string name;
  PatternId pattern;
  std::vector<Op> operands;
  std::vector<int32_t> words;  // data words (default, divisor, range)
  std::vector<uint8_t> bytes;  // data bytes (flag bytes)
  bool infeasible;
  unsigned presence = Present;
  int32_t min = 0;
  int32_t max = 0;
};

class EmitterBoundsTest : public testing::BuilderFixture {
protected:
  const ExprNode* leaf(const Op& o) {
    switch (o.kind) {
      case 'c':
        return b().intConstant(o.lo);
      case 'v': {
        IntVar* x = w().createIntVar(w().nextIntId_++, o.status == Present, o.lo, o.hi, nullptr);
        // A variable meant to be absent is created not present and then marked absent by its own
        // index.
        if (o.status == Absent) x->initAbsent(x->header.index);
        return b().intVar(x);
      }
      case 'l':
        // The start ranges over -T..T-lo and the end over -T+lo..T, so every length from lo up to
        // hi can still fit between them; length(0, L) therefore leaves start and end free across
        // -T..T.
        return b().lengthOf(w().createIntervalVar(w().nextIntervalId_++, o.status, -T, T - o.lo,
                                                  -T + o.lo, T, o.lo, o.hi, nullptr));
      default:
        // A start operand comes from an interval whose start and end share one window and whose
        // length is fixed at 0.
        return b().startOf(w().createIntervalVar(w().nextIntervalId_++, o.status, o.lo, o.hi,
                                                 o.lo, o.hi, 0, 0, nullptr));
    }
  }

  void run(const Case& c) {
    SCOPED_TRACE(c.name);
    const PatternDescriptor& d = descriptorOf(c.pattern);
    std::vector<const ExprNode*> ops;
    try {
      for (const Op& o : c.operands) ops.push_back(leaf(o));
    } catch (const InfeasibilityException&) {
      // A present length wholly beyond the value range has no leaf: such a row would pass without
      // ever reaching its emitter.
      ADD_FAILURE() << "an operand's leaf failed before the emitter";
      return;
    }
    // When both are given, the words are passed; when neither is, the emitter gets null.
    const void* data = !c.words.empty() ? static_cast<const void*>(c.words.data())
                       : !c.bytes.empty() ? static_cast<const void*>(c.bytes.data())
                                          : nullptr;
    // Recording the arena top lets the infeasible path check that a failing emitter allocated
    // nothing.
    const uint64_t top = b().arena().top;
    const ExprNode* node = nullptr;
    try {
      // The descriptor's kind decides the call form: binary and unary emitters also take the data
      // pointer, while the plain unary form takes only the operand.
      switch (emitterForm(d.kind)) {
        case EmitterForm::Binary:
          node = d.emitter.binary()(ops[0], ops[1], data, &b());
          break;
        case EmitterForm::Unary:
          node = d.emitter.unary()(ops[0], data, &b());
          break;
        default:
          node = d.emitter.plainUnary()(ops[0], &b());
          break;
      }
    } catch (const InfeasibilityException&) {
      EXPECT_TRUE(c.infeasible) << "unexpected InfeasibilityException";
      EXPECT_EQ(b().arena().top, top) << "the arena grew before the failure";
      return;
    }
    ASSERT_FALSE(c.infeasible) << "no InfeasibilityException";
    EXPECT_EQ(node->presence, c.presence);
    EXPECT_EQ(node->min, c.min);
    EXPECT_EQ(node->max, c.max);
  }
};

// Expected bounds follow interval arithmetic on the operands. A difference [-4, 6] - [1, 3] gives
// [-7, 5]; a product's corners -3·-2, -3·4, 5·-2, 5·4 give [-12, 20]; 7 divided by [0, 3] skips
// the divisor 0 and gives [2, 7]; an absent result carries the bounds -1..1.
TEST_F(EmitterBoundsTest, IntegerKinds) {
  // A sum past M fails when present. When its second operand is optional, it keeps the empty
  // bounds M + 1..M instead of failing.
  const Case cases[] = {
      {"sum beyond the maximum", 12, {var(M, M), var(1, 1)}, {}, {}, true},
      {"optional sum beyond the maximum keeps its empty bounds", 36,
       {var(M, M), var(1, 1, Optional)}, {}, {}, false, Absent, M + 1, M},
      {"sum clamped at the maximum", 12, {var(M - 23, M), var(0, 100)}, {}, {}, false, Present,
       M - 23, M},
      {"difference", 48, {var(-4, 6), var(1, 3)}, {}, {}, false, Present, -7, 5},
      {"difference with an optional first operand takes its presence", 80,
       {var(0, 5, Optional), var(1, 2)}, {}, {}, false, Optional, -2, 4},
      {"min", 126, {var(2, 9), var(-1, 4)}, {}, {}, false, Present, -1, 4},
      {"max of a present and an optional operand", 114, {var(2, 9), var(-1, 4, Optional)}, {},
       {0}, false, Optional, 2, 9},
      {"max with an absent operand", 114, {var(2, 9), var(0, 0, Absent)}, {}, {0}, false, Absent,
       -1, 1},
      {"product of corners", 202, {var(-3, 5), var(-2, 4)}, {}, {0}, false, Present, -12, 20},
      {"non-negative product beyond the maximum", 202, {var(40000, 50000), var(40000, 50000)},
       {}, {1}, true},
      {"optional product beyond the maximum", 204,
       {var(40000, 50000), var(40000, 50000, Optional)}, {}, {1}, false, Absent, -1, 1},
      {"present optional product beyond the maximum", 206,
       {var(40000, 50000), var(40000, 50000)}, {}, {0, 1}, true},
      {"constant times", 176, {constant(-3), var(2, 5)}, {}, {}, false, Present, -15, -6},
      {"zero times", 176, {constant(0), var(2, 5)}, {}, {}, false, Present, 0, 0},
      {"boolean times, b free", 186, {var(0, 1), var(3, 7)}, {}, {}, false, Present, 0, 7},
      {"boolean times of a negative range", 186, {var(0, 1), var(-4, -2)}, {}, {}, false,
       Present, -4, 0},
      {"boolean times, b true", 186, {var(1, 1), var(-4, -2)}, {}, {}, false, Present, -4, -2},
      {"boolean times, b false", 186, {var(0, 0), var(-4, -2)}, {}, {}, false, Present, 0, 0},
      {"optional boolean times its present factor", 194, {var(0, 1, Optional), var(3, 7)}, {},
       {}, false, Optional, 0, 7},
      {"quotient by 2", 208, {var(-7, 7)}, {2}, {}, false, Present, -3, 3},
      {"quotient by -2", 208, {var(5, 9)}, {-2}, {}, false, Present, -4, -2},
      {"divisor [0, 3]", 216, {var(7, 7), var(0, 3)}, {}, {}, false, Present, 2, 7},
      {"divisor [-3, 0]", 216, {var(7, 7), var(-3, 0)}, {}, {}, false, Present, -7, -2},
      {"divisor across 0", 216, {var(-7, 7), var(-2, 3)}, {}, {}, false, Present, -7, 7},
      {"divisor fixed at 0", 216, {var(3, 5), var(0, 0)}, {}, {}, false, Present, -3, 5},
      {"positive divisor of a negative dividend", 216, {var(-7, -5), var(2, 3)}, {}, {}, false,
       Present, -3, -1},
      {"abs across 0", 228, {var(-5, 3)}, {}, {}, false, Present, 0, 5},
      {"abs of a negative range", 228, {var(-5, -2)}, {}, {}, false, Present, 2, 5},
      {"guard of an optional operand", 8, {var(3, 8, Optional)}, {0}, {}, false, Present, 0, 8},
      {"guard of an absent operand", 8, {var(0, 0, Absent)}, {0}, {}, false, Present, 0, 0},
      {"times zero", 198, {var(3, 8, Optional)}, {}, {}, false, Optional, 0, 0},
  };
  for (const Case& c : cases) run(c);
}

// Interval lengths reach 1431655764, beyond the value range: the leaf of a length read as a value
// holds it to ±1073741823 (an optional interval none of whose lengths fit is absent; a present one
// has no leaf at all, see the interval variable's tests), and bounds over such leaves stay within
// the range (a sum of two lengths used to wrap to a negative maximum and fail a feasible model).
// The lengths that pass the range are held to its end, so the emitters meet them there.
TEST_F(EmitterBoundsTest, LengthsBeyondTheValueRangeAreHeldToIt) {
  // Each length [0, L] is read as [0, M], so a sum of two gives [0, M] rather than wrapping. Two
  // present lengths held at M sum to more than M and fail. A range test over [M-1, M] on a length
  // held to [M-1, M] is true, so its bounds are 1..1.
  const Case cases[] = {
      {"sum of two lengths", 22, {length(0, L), length(0, L)}, {}, {}, false, Present, 0, M},
      {"start minus a length", 62, {start(-T, 0), length(0, L)}, {}, {}, false, Present, -M, 0},
      {"constant plus a length", 20, {constant(5), length(0, L)}, {}, {}, false, Present, 5, M},
      {"max of two lengths", 106, {length(0, L), length(3, L)}, {}, {}, false, Present, 3, M},
      {"min of two lengths", 136, {length(0, L), length(0, L)}, {}, {}, false, Present, 0, M},
      {"abs of a length", 230, {length(0, L)}, {}, {}, false, Present, 0, M},
      {"guard of an optional length", 10, {length(0, L, Optional)}, {-5}, {}, false, Present, -5,
       M},
      {"a length divided by 1", 210, {length(0, L)}, {1}, {}, false, Present, 0, M},
      {"a length divided by -1", 210, {length(0, L)}, {-1}, {}, false, Present, -M, 0},
      {"a constant times a length", 178, {constant(2), length(0, L)}, {}, {}, false, Present, 0,
       M},
      {"two longest lengths held to the range sum beyond it", 22, {length(M, L), length(M, L)}, {},
       {}, true},
      {"two optional longest lengths are absent", 38,
       {length(L, L, Optional), length(L, L, Optional)}, {}, {0}, false, Absent, -1, 1},
      {"guard of an optional longest length", 10, {length(L, L, Optional)}, {-5}, {}, false,
       Present, -5, -5},
      {"max of the longest lengths held to the range", 106, {length(M - 1, L), length(M, L)}, {},
       {}, false, Present, M, M},
      {"optional max of the longest lengths", 118,
       {length(L, L, Optional), length(L, L, Optional)}, {}, {0}, false, Absent, -1, 1},
      {"longest length held to the range lies in its last two values", 158, {length(M - 1, L)},
       {M - 1, M}, {}, false, Present, 1, 1},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(EmitterBoundsTest, BooleanAndRangeKinds) {
  const Case cases[] = {
      {"not of 0", 244, {var(0, 0)}, {}, {}, false, Present, 1, 1},
      {"not of a free boolean", 244, {var(0, 1)}, {}, {}, false, Present, 0, 1},
      {"and", 250, {var(1, 1), var(0, 1)}, {}, {}, false, Present, 0, 1},
      {"or of two zeros", 266, {var(0, 0), var(0, 0)}, {}, {}, false, Present, 0, 0},
      {"nand of two ones", 314, {var(1, 1), var(1, 1)}, {}, {}, false, Present, 0, 0},
      {"true implies false", 330, {var(1, 1), var(0, 0)}, {}, {}, false, Present, 0, 0},
      {"false implies anything", 330, {var(0, 0), var(0, 1)}, {}, {}, false, Present, 1, 1},
      {"optional antecedent", 340, {var(0, 1, Optional), var(1, 1)}, {}, {}, false, Optional, 1,
       1},
      {"equal ones", 282, {var(1, 1), var(1, 1)}, {}, {}, false, Present, 1, 1},
      {"equal 0 and 1", 282, {var(0, 0), var(1, 1)}, {}, {}, false, Present, 0, 0},
      {"not equal free", 298, {var(0, 1), var(0, 1)}, {}, {}, false, Present, 0, 1},
      {"or with an absent second operand", 272, {var(0, 1), var(0, 0, Absent)}, {}, {}, false,
       Absent, -1, 1},
      {"or with an optional second operand", 272, {var(0, 1), var(1, 1, Optional)}, {}, {},
       false, Optional, 1, 1},
      {"and of two optional operands, one absent", 260,
       {var(0, 1, Optional), var(0, 0, Absent)}, {}, {0}, false, Absent, -1, 1},
      {"inside", 156, {var(3, 5)}, {3, 5}, {}, false, Present, 1, 1},
      {"above", 156, {var(6, 9)}, {3, 5}, {}, false, Present, 0, 0},
      {"across", 156, {var(0, 4)}, {3, 5}, {}, false, Present, 0, 1},
      {"not inside", 166, {var(3, 5)}, {3, 5}, {}, false, Present, 0, 0},
      {"not above", 166, {var(6, 9)}, {3, 5}, {}, false, Present, 1, 1},
      {"not across", 166, {var(0, 4)}, {3, 5}, {}, false, Present, 0, 1},
      {"optional inside", 162, {var(3, 5, Optional)}, {3, 5}, {}, false, Optional, 1, 1},
  };
  for (const Case& c : cases) run(c);
}

// Fused operands bring their own bounds: the kind's rule applies to them as to leaves.
TEST_F(EmitterBoundsTest, FusedNodesApplyTheRuleToTheirOperandNodes) {
  // (c - x) + a / k with c = 10, x in [0, 4], a in [3, 9], k = 2: [6 + 1, 10 + 4].
  const ExprNode* minus =
      descriptorOf(50).emitter.binary()(b().intConstant(10), leaf(var(0, 4)), nullptr, &b());
  // Pattern 210 reads k through its data pointer as the divisor, so start(3, 9) / 2 gives [1, 4].
  const int32_t k = 2;
  const ExprNode* quotient = descriptorOf(210).emitter.unary()(leaf(start(3, 9)), &k, &b());
  const ExprNode* sum = descriptorOf(352).emitter.binary()(minus, quotient, nullptr, &b());
  EXPECT_EQ(sum->min, 7);
  EXPECT_EQ(sum->max, 14);
  // The fused sum keeps both operands' data: the difference's constant 10 in word 0 and the
  // divisor 2 in word 3.
  EXPECT_EQ(sum->extraOffset, 16);
  EXPECT_EQ(sum->words()[0], uint32_t(10));
  EXPECT_EQ(sum->words()[3], uint32_t(2));
}

}  // namespace
}  // namespace morvane::worker
