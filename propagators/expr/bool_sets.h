#pragma once
// Boolean operands as small sets, and the one support rule every boolean connective demon follows.
//
// A connective is a 4-bit truth table: bit 2a + b holds a ∘ b, a being the value of the record's
// first operand and b of its second. A negation is the table of "not a" with b a fixed 0; an
// implication whose record holds the consequent first is the table of "b implies a".
//
// Root demons (r == a ∘ b) read value sets: bit 0 for the value 0, bit 1 for the value 1 (an absent
// variable has none). Constraint demons read possibility sets, which add bit 2 for absence. Both
// rules are tabulated at compile time per connective, so a demon costs a few loads and no branch
// per connective; the tables are derived from the truth table alone.
#include <array>
#include <cstdint>

#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

inline constexpr unsigned kConnNot = 0b0011;        // not a
inline constexpr unsigned kConnAnd = 0b1000;        // a and b
inline constexpr unsigned kConnOr = 0b1110;         // a or b
inline constexpr unsigned kConnEq = 0b1001;         // a == b
inline constexpr unsigned kConnNe = 0b0110;         // a != b
inline constexpr unsigned kConnNand = 0b0111;       // not (a and b)
inline constexpr unsigned kConnImplies = 0b1011;    // a implies b
inline constexpr unsigned kConnImpliedBy = 0b1101;  // b implies a

inline constexpr unsigned kPossibleAbsent = 4;

// The values of {0, 1} inside [min, max].
constexpr unsigned boolSetOf(int32_t min, int32_t max) {
  return unsigned(min <= 0 && max >= 0) | unsigned(min <= 1 && max >= 1) << 1;
}
// The least and greatest value of a non-empty value set.
constexpr int32_t boolSetMin(unsigned s) { return (s & 1) ? 0 : 1; }
constexpr int32_t boolSetMax(unsigned s) { return (s & 2) ? 1 : 0; }

// The value set of a leaf as read at entry.
inline unsigned valueSet(const LeafState& s) {
  return s.status == Absent ? 0 : boolSetOf(s.min, s.max);
}

// The missing second operand of a negation: a fixed 0, never narrowed.
struct NoLeaf {
  static LeafState read(uint32_t) { return {0, 0, Present}; }
  static bool narrow(uint32_t, int64_t, int64_t, unsigned) { return true; }
  static bool makeAbsent(uint32_t) { return true; }
};

// Root rule: from the value sets of r, a and b, the set r' = D(r) ∩ {a ∘ b} and the values of a
// and of b that reach r' with some value of the other's entry set. Packed r' | ka << 2 | kb << 4.
constexpr uint8_t rootRule(unsigned table, unsigned dr, unsigned da, unsigned db) {
  unsigned x = 0;
  for (unsigned a = 0; a < 2; ++a) {
    for (unsigned b = 0; b < 2; ++b) {
      if ((da >> a & 1) && (db >> b & 1)) x |= 1u << (table >> (2 * a + b) & 1);
    }
  }
  const unsigned rp = dr & x;
  unsigned ka = 0;
  unsigned kb = 0;
  for (unsigned a = 0; a < 2; ++a) {
    for (unsigned b = 0; b < 2; ++b) {
      if ((da >> a & 1) && (db >> b & 1) && (rp >> (table >> (2 * a + b) & 1) & 1)) {
        ka |= 1u << a;
        kb |= 1u << b;
      }
    }
  }
  return uint8_t(rp | ka << 2 | kb << 4);
}

template <unsigned Table>
struct RootRuleTable {
  static constexpr std::array<uint8_t, 64> make() {
    std::array<uint8_t, 64> t{};
    for (unsigned i = 0; i < 64; ++i) t[i] = rootRule(Table, i & 3, i >> 2 & 3, i >> 4 & 3);
    return t;
  }
  static constexpr std::array<uint8_t, 64> rule = make();
};

// Constraint rule verdicts.
inline constexpr unsigned kNarrow = 0;
inline constexpr unsigned kEntailed = 1;
inline constexpr unsigned kFailed = 2;

// Constraint rule: a combination is accepted when an operand is absent or the values satisfy the
// connective. From the possibility sets of a and b: entailed when every combination is accepted,
// failed when none is, else the possibilities of each operand that occur in an accepted
// combination. Packed verdict | ka << 2 | kb << 5.
constexpr uint8_t constraintRule(unsigned table, unsigned pa, unsigned pb) {
  unsigned ka = 0;
  unsigned kb = 0;
  bool all = true;
  for (unsigned a = 0; a < 3; ++a) {
    for (unsigned b = 0; b < 3; ++b) {
      if (!(pa >> a & 1) || !(pb >> b & 1)) continue;
      const bool accepted = a == 2 || b == 2 || (table >> (2 * a + b) & 1);
      if (accepted) {
        ka |= 1u << a;
        kb |= 1u << b;
      } else {
        all = false;
      }
    }
  }
  const unsigned verdict = all ? kEntailed : (ka == 0 ? kFailed : kNarrow);
  return uint8_t(verdict | ka << 2 | kb << 5);
}

template <unsigned Table>
struct ConstraintRuleTable {
  static constexpr std::array<uint8_t, 64> make() {
    std::array<uint8_t, 64> t{};
    for (unsigned i = 0; i < 64; ++i) t[i] = constraintRule(Table, i & 7, i >> 3);
    return t;
  }
  static constexpr std::array<uint8_t, 64> rule = make();
};

}  // namespace morvane::worker
