/*
 * Computes the value bounds and presence of one expression node from its operands and a NodeSpec,
 * then allocates the node from the builder and fills its payload and flag bytes. emitNode first
 * picks presence through resultPresence, then bounds through booleanBounds or integerBounds
 * according to where the rule sits in BoundsRule. It then clamps the bounds or makes the result
 * absent, and only after that allocates, so an infeasible present result leaves the builder's
 * arena untouched. The payload is written in one forward pass: operand words, data words, own flag
 * bytes, then carried flag bytes.
 */
#include "translate/node_emitters.h"

#include <cassert>
#include <cstring>

#include "engine/infeasibility_exception.h"
#include "engine/var_header.h"
#include "propagators/expr/int_range.h"
#include "translate/expression_builder.h"

namespace morvane::worker {

namespace {

constexpr int64_t kM = kValueMax;

// Bounds held in 64 bits, so sums and products of 32-bit operand bounds cannot overflow before
// clamping.
struct EmitterBounds {
  int64_t lo;
  int64_t hi;
};

// Reads word i through memcpy, so the data needs no 4-byte alignment.
int32_t dataWord(const void* data, unsigned i) {
  assert(data);
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(data) + 4 * i, 4);
  return v;
}

// Byte i of the data argument; a caller without data passes zeros (the general product rule).
uint8_t dataByte(const void* data, unsigned i) {
  return data ? static_cast<const uint8_t*>(data)[i] : 0;
}

// Relies on the enum order: every rule from Not onward yields a boolean.
bool isBooleanRule(BoundsRule r) { return r >= BoundsRule::Not; }

unsigned resultPresence(PresenceRule rule, const ExprNode* a, const ExprNode* b) {
  switch (rule) {
    case PresenceRule::Present:
      return Present;
    case PresenceRule::First:
      return a->presence;
    case PresenceRule::Second:
      return b->presence;
    case PresenceRule::Both:
      // Absent (2) with either, present (1) with both, else optional (0).
      return ((a->presence ^ 1u) | (b->presence ^ 1u)) ^ 1u;
  }
  return Optional;
}

// x / [a, b] truncated toward zero, the value 0 taken out of the divisor (a divisor fixed at 0
// gives a placeholder hull: the demon then finds no value).
EmitterBounds divisionBounds(int64_t xmin, int64_t xmax, int64_t a, int64_t b) {
  // With both ends at zero, the hull spans the dividend's magnitudes on each side; for example, x
  // in [-3, 8] gives [-3, 8].
  if (a == 0 && b == 0) return {-abs64(xmin), abs64(xmax)};
  // A zero end becomes the nearest nonzero divisor on its side: [0, 4] becomes [1, 4], and [-4, 0]
  // becomes [-4, -1].
  if (b == 0) b = -1;
  if (a == 0) a = 1;
  // A divisor spanning both signs can reach -1 and 1, so the quotient can reach the dividend's
  // largest magnitude with either sign.
  if (a < 0 && b > 0) {
    const int64_t m = max64(abs64(xmin), abs64(xmax));
    return {-m, m};
  }
  // With positive divisors, a non-positive dividend is lowest over the smallest divisor; for
  // example, x in [-7, 7] over [2, 3] gives [-7/2, 7/2] = [-3, 3].
  if (a >= 1) return {xmin / (xmin <= 0 ? a : b), xmax / (xmax >= 0 ? a : b)};
  // Negative divisors flip the choice: x in [-7, 7] over [-3, -1] gives [7/-1, -7/-1] = [-7, 7].
  return {xmax / (xmax < 0 ? a : b), xmin / (xmin <= 0 ? b : a)};
}

// The exact bounds of an integer rule, before clamping.
EmitterBounds integerBounds(const NodeSpec& s, const ExprNode* x, const ExprNode* y, const void* data) {
  switch (s.rule) {
    case BoundsRule::Guard: {
      const int64_t d = dataWord(data, 0);
      if (x->presence == Present) return {x->min, x->max};
      if (x->presence == Absent) return {d, d};
      // An optional operand gives the hull of its range and the default, since either may turn out
      // to be the value.
      return {min64(x->min, d), max64(x->max, d)};
    }
    case BoundsRule::Plus:
      return {int64_t(x->min) + y->min, int64_t(x->max) + y->max};
    case BoundsRule::Minus:
      return {int64_t(x->min) - y->max, int64_t(x->max) - y->min};
    case BoundsRule::Min:
      return {min64(x->min, y->min), min64(x->max, y->max)};
    case BoundsRule::Max:
      return {max64(x->min, y->min), max64(x->max, y->max)};
    case BoundsRule::TimesConst: {
      // The first operand is a constant, so its min is its value; the sign of c decides which end
      // product is lower.
      const int64_t c = x->min;
      const int64_t p = c * y->min;
      const int64_t q = c * y->max;
      return {min64(p, q), max64(p, q)};
    }
    case BoundsRule::TimesBool:
      // A boolean factor fixed at 0 gives 0 and fixed at 1 gives y; otherwise 0 joins y's range.
      if (x->max == 0) return {0, 0};
      if (x->min == 1) return {y->min, y->max};
      return {min64(y->min, 0), max64(y->max, 0)};
    case BoundsRule::Times: {
      // When both factors are non-negative, the extremes are min*min and max*max. Otherwise all
      // four corners are compared; for example, [-2, 3] * [-4, 5] has corners 8, -10, -12 and 15,
      // which gives [-12, 15].
      if (dataByte(data, s.ownFlagBytes - 1) != 0) {
        return {int64_t(x->min) * y->min, int64_t(x->max) * y->max};
      }
      const int64_t p1 = int64_t(x->min) * y->min;
      const int64_t p2 = int64_t(x->min) * y->max;
      const int64_t p3 = int64_t(x->max) * y->min;
      const int64_t p4 = int64_t(x->max) * y->max;
      return {min64(min64(p1, p2), min64(p3, p4)), max64(max64(p1, p2), max64(p3, p4))};
    }
    case BoundsRule::DivConst: {
      const int64_t k = dataWord(data, 0);
      // A negative divisor reverses the ends: x in [3, 10] with k = -2 gives [-5, -1].
      if (k > 0) return {x->min / k, x->max / k};
      return {x->max / k, x->min / k};
    }
    case BoundsRule::Div:
      return divisionBounds(x->min, x->max, y->min, y->max);
    case BoundsRule::Abs:
      // For example, x in [-5, 3] gives [0, 5] and x in [-6, -2] gives [2, 6]; the lower bound is
      // 0 only when the range holds 0.
      return {max64(0, max64(x->min, -int64_t(x->max))), max64(x->max, -int64_t(x->min))};
    case BoundsRule::Zero:
      return {0, 0};
    default:
      break;
  }
  assert(false);
  return {0, 0};
}

// The bounds of a boolean rule: min 1 when the expression surely holds, max 1 when it can.
EmitterBounds booleanBounds(const NodeSpec& s, const ExprNode* x, const ExprNode* y, const void* data) {
  switch (s.rule) {
    case BoundsRule::Not:
      // Not is surely 1 when x is fixed at 0, and it can be 1 when x can be 0.
      return {x->max == 0, x->min == 0};
    case BoundsRule::And:
      return {x->min & y->min, x->max & y->max};
    case BoundsRule::Or:
      return {x->min | y->min, x->max | y->max};
    case BoundsRule::Nand:
      return {x->max == 0 || y->max == 0, x->min == 0 || y->min == 0};
    case BoundsRule::Implies:
      return {x->max <= y->min, x->min <= y->max};
    case BoundsRule::Eq:
      // Surely equal only when both operands are fixed at the same value; possibly equal when the
      // two ranges overlap.
      return {x->min == y->max && x->max == y->min, x->min <= y->max && y->min <= x->max};
    case BoundsRule::Ne:
      return {x->min > y->max || x->max < y->min, x->min != y->max || x->max != y->min};
    case BoundsRule::InRange: {
      const int32_t lo = dataWord(data, 0);
      const int32_t hi = dataWord(data, 1);
      return {lo <= x->min && x->max <= hi, lo <= x->max && x->min <= hi};
    }
    case BoundsRule::NotInRange: {
      const int32_t lo = dataWord(data, 0);
      const int32_t hi = dataWord(data, 1);
      return {x->max < lo || x->min > hi, x->min < lo || x->max > hi};
    }
    default:
      break;
  }
  assert(false);
  return {0, 0};
}

}  // namespace

ExprNode* emitNode(const NodeSpec& s, ExprPostFn post, const ExprNode* a, const ExprNode* b,
                   const void* data, ExpressionBuilder* builder) {
  unsigned presence = resultPresence(s.presence, a, b);
  EmitterBounds v{-1, 1};
  if (presence != Absent) {
    if (isBooleanRule(s.rule)) {
      v = booleanBounds(s, a, b, data);
    } else {
      v = integerBounds(s, a, b, data);
      if (v.lo > v.hi || v.lo > kM || v.hi < -kM) {
        // No value within the value range.
        if (s.presence == PresenceRule::Present || presence == Present) throwInfeasible();
        presence = Absent;
        if (s.rule == BoundsRule::Plus || s.rule == BoundsRule::Minus) {
          // Kept as computed, but stored within 32 bits and still empty.
          v = {min64(max64(v.lo, -kM), kM + 1), max64(min64(v.hi, kM), -kM - 1)};
        } else {
          v = {-1, 1};
        }
      } else {
        v = {max64(v.lo, -kM), min64(v.hi, kM)};
      }
    }
  }

  // secondFirst swaps only the payload order; the carried flag bytes below still come from a, then
  // b.
  const ExprNode* first = s.secondFirst ? b : a;
  const ExprNode* second = s.secondFirst ? a : b;
  const uint32_t operandBytes = first->extraOffset + (second ? second->extraOffset : 0);
  const uint32_t payload = operandBytes + 4u * s.dataWords;
  const uint32_t flagBytes = s.ownFlagBytes + s.carryFirst + s.carrySecond;
  // At least one flag byte is allocated, even when the spec asks for none.
  ExprNode* node = builder->allocateNode(payload, flagBytes ? flagBytes : 1);
  node->post = post;
  node->min = int32_t(v.lo);
  node->max = int32_t(v.hi);
  node->presence = uint8_t(presence);
  // Set from the rule alone, not from the computed presence, so a Both result over two present
  // operands is not marked known.
  node->knownPresent = s.presence == PresenceRule::Present ? 1 : 0;
  node->valueClass = isBooleanRule(s.rule) ? ExprNode::kBoolValue : ExprNode::kIntValue;

  auto* out = reinterpret_cast<uint8_t*>(node->words());
  std::memcpy(out, first->words(), first->extraOffset);
  out += first->extraOffset;
  if (second) {
    std::memcpy(out, second->words(), second->extraOffset);
    out += second->extraOffset;
  }
  if (s.dataWords) {
    assert(data);
    std::memcpy(out, data, 4u * s.dataWords);
    out += 4u * s.dataWords;
  }
  // Own flag bytes are read from the start of data; a null data yields zero bytes.
  for (unsigned i = 0; i < s.ownFlagBytes; ++i) *out++ = dataByte(data, i);
  if (s.carryFirst) {
    std::memcpy(out, a->extraBytes(), s.carryFirst);
    out += s.carryFirst;
  }
  // A nonzero carrySecond requires a non-null b.
  if (s.carrySecond) std::memcpy(out, b->extraBytes(), s.carrySecond);
  return node;
}

}  // namespace morvane::worker
