// Every root pattern and every pattern posted as a constraint, built through the catalogue's
// emitters over the oracle's variables and posted, against the brute-force oracle. The relation
// is the pattern's formula evaluated in expression order (operands in tree order, a unary kind's
// constants after its operand), so a payload laid out in another order than its demon reads
// fails. Constants, the presence of the operands in optional slots and the non-negativity flags
// are drawn at random from a seed fixed per pattern.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/worker.h"
#include "expr/oracle.h"
#include "pattern_build.h"

namespace morvane::worker {
namespace {

using oracle::Operand;
using oracle::OperandKind;
using oracle::OracleCase;
using oracle::Value;
using test::descriptorOf;
using K = ExprKind;

// Relies on the order of ExprKind: every kind from Not_PB onward counts as boolean, plus
// PresenceAdaptor.
bool isBooleanKind(K k) { return k >= K::Not_PB || k == K::PresenceAdaptor; }
// The range kinds are taken to be contiguous in ExprKind, from InRange_PR to NotInRange_OR.
bool isRangeKind(K k) { return k >= K::InRange_PR && k <= K::NotInRange_OR; }
// Only these kinds also get an enforce_ case, where the pattern itself is posted as a constraint.
bool hasEnforcePost(K k) { return isRangeKind(k) || isBooleanKind(k); }
bool isProduct(K k) { return k == K::Times_PR_PR || k == K::Times_PR_OR || k == K::Times_OR_OR; }

// Which operand slots of a kind admit an optional operand (from the kind's suffixes).
void optionalSlots(K k, bool& first, bool& second) {
  // An O in a kind's suffix marks an optional slot, a P a present one; kinds not listed, such as
  // Plus_PR_PR, leave both false.
  first = second = false;
  switch (k) {
    case K::Plus_PR_OR: case K::Minus_PR_OR: case K::Min_PR_OR: case K::Max_PR_OR:
    case K::Times_C_OR: case K::Times_PB_OR: case K::Times_PR_OR: case K::Div_PR_OR:
    case K::And_PB_OB: case K::Or_PB_OB: case K::Eq_PB_OB: case K::Ne_PB_OB:
    case K::Nand_PB_OB: case K::Implies_PB_OB:
      second = true;
      break;
    case K::Minus_OR_PR: case K::Times_OB_PR: case K::Div_OR_PR: case K::Implies_OB_PB:
    case K::Guard_OR_C: case K::Div_OR_C: case K::InRange_OR: case K::NotInRange_OR:
    case K::Abs_OR: case K::TimesZero_OR: case K::Not_OB:
      first = true;
      break;
    case K::Plus_OR_OR: case K::Minus_OR_OR: case K::Min_OR_OR: case K::Max_OR_OR:
    case K::Times_OB_OR: case K::Times_OR_OR: case K::Div_OR_OR: case K::And_OB_OB:
    case K::Or_OB_OB: case K::Eq_OB_OB: case K::Ne_OB_OB: case K::Nand_OB_OB:
    case K::Implies_OB_OB:
      first = second = true;
      break;
    default:
      break;
  }
}

// Whether operand `slot` of the kind is a boolean.
bool booleanSlot(K k, unsigned slot) {
  // A range kind tests an integer operand; the four mixed Times kinds have a boolean first operand
  // and an integer second one; any other kind from Not_PB onward has only boolean operands.
  if (isRangeKind(k)) return false;
  if (k == K::Times_PB_PR || k == K::Times_PB_OR || k == K::Times_OB_PR || k == K::Times_OB_OR) {
    return slot == 0;
  }
  return k >= K::Not_PB;
}

// Draws the operands of pattern `id` in expression order and its flag bytes in preorder.
class Generator {
public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Recurses in the order the oracle and the builder read: a leaf draws one operand; a composite
  // pushes its flag bytes, then draws its first and second subtrees, then its own data constants.
  // For a product, the last flag byte is the non-negativity flag, drawn as 0 or 1. Once an
  // ancestor sets nonNegative, it passes down unchanged, so every leaf below it is drawn
  // non-negative.
  void operands(PatternId id, bool optional, bool boolean, bool nonNegative, bool nonZero) {
    if (id <= kPresLeaf) {
      leaf(id, optional, boolean, nonNegative, nonZero);
      return;
    }
    const PatternDescriptor& d = descriptorOf(id);
    const unsigned nFlags = test::flagBytesOf(d.kind);
    for (unsigned i = 0; i < nFlags; ++i) {
      const bool nonNegByte = isProduct(d.kind) && i + 1 == nFlags;
      flags.push_back(nonNegByte ? uint8_t(pick(0, 1)) : 0);
    }
    const bool nonNeg = nonNegative || (isProduct(d.kind) && flags.back() == 1);
    bool opt1;
    bool opt2;
    optionalSlots(d.kind, opt1, opt2);
    // The operand multiplied by a constant is drawn non-zero, but only the first operand; the
    // second gets nonZero false.
    const bool timesConst = d.kind == K::Times_C_PR || d.kind == K::Times_C_OR;
    operands(d.first, opt1, booleanSlot(d.kind, 0), nonNeg, timesConst);
    if (d.second != kNoPattern) operands(d.second, opt2, booleanSlot(d.kind, 1), nonNeg, false);
    // Data roles map to constants: 'k' gives a non-zero value, 'l' gives a pair lo and hi with lo
    // not above hi (for lo = -1, hi comes from -1..3), and any other role gives a value in -3..3.
    for (const char* r = test::dataRolesOf(d.kind); *r; ++r) {
      switch (*r) {
        case 'k':
          ops.push_back(oracle::constant(pickNonZero()));
          break;
        case 'l': {
          const int32_t lo = pick(-3, 3);
          ops.push_back(oracle::constant(lo));
          ops.push_back(oracle::constant(pick(lo, 3)));
          // The role character paired with 'l' is consumed here, so the pair yields exactly two
          // constants.
          ++r;
          break;
        }
        default:
          ops.push_back(oracle::constant(pick(-3, 3)));
          break;
      }
    }
  }

  std::vector<Operand> ops;
  std::vector<uint8_t> flags;

private:
  // Inclusive on both ends: pick(-3, 3) takes the generator's output modulo 7 and subtracts 3.
  int32_t pick(int32_t lo, int32_t hi) { return lo + int32_t(rng_() % uint32_t(hi - lo + 1)); }
  int32_t pickNonZero() {
    // Draws from -3..2 and moves every non-negative draw up by one, so 0 becomes 1 and 2 becomes
    // 3, giving -3..-1 or 1..3.
    const int32_t v = pick(-3, 2);
    return v >= 0 ? v + 1 : v;
  }
  // An optional slot holds an optional operand three times in four.
  bool optionalDraw(bool slot) { return slot && pick(0, 3) != 0; }

  // For a constant, the first test that applies decides: boolean gives 0 or 1, then non-zero, then
  // non-negative (0..3), else -3..3. A variable is made optional three times in four when its slot
  // allows it, and its lower bound is raised to 0 when non-negative. An attribute gets a number
  // from 0..2. Any other leaf is a presence of an interval and is never drawn optional.
  void leaf(PatternId id, bool optional, bool boolean, bool nonNegative, bool nonZero) {
    switch (id) {
      case kConstLeaf:
        ops.push_back(oracle::constant(boolean      ? pick(0, 1)
                                       : nonZero    ? pickNonZero()
                                       : nonNegative ? pick(0, 3)
                                                     : pick(-3, 3)));
        break;
      case kVarLeaf: {
        Operand o = boolean ? oracle::boolVar(optionalDraw(optional)) : oracle::var(optionalDraw(optional));
        if (nonNegative && !boolean) o.lo = 0;
        ops.push_back(o);
        break;
      }
      case kAttrLeaf:
        ops.push_back(oracle::attr(unsigned(pick(0, 2)), optionalDraw(optional)));
        break;
      default:
        ops.push_back(oracle::presItv());
        break;
    }
  }

  std::mt19937 rng_;
};

// The value of a pattern over operand values taken in expression order.
struct Eval {
  // An absent operand makes the whole value absent, except under Guard_OR_C. undefined marks a
  // division by zero, and absence takes precedence over it.
  bool absent = false;
  bool undefined = false;
  int64_t v = 0;
};

// Reads values from index i in the order Generator pushed them: the first subtree, the second
// subtree, then the kind's data constants. i is passed by reference so that each call advances it
// past what it consumed.
Eval evaluate(PatternId id, const std::vector<Value>& values, size_t& i) {
  if (id <= kPresLeaf) {
    const Value& x = values[i++];
    return {!x.present, false, x.v};
  }
  const PatternDescriptor& d = descriptorOf(id);
  const Eval a = evaluate(d.first, values, i);
  const Eval b = d.second != kNoPattern ? evaluate(d.second, values, i) : Eval{};
  int64_t data[2] = {0, 0};
  const char* roles = test::dataRolesOf(d.kind);
  for (unsigned j = 0; roles[j]; ++j) data[j] = values[i++].v;
  // The guard replaces an absent operand by its constant and passes a present one through
  // unchanged, including when that operand is undefined.
  if (d.kind == K::Guard_OR_C) return a.absent ? Eval{false, false, data[0]} : a;
  if (a.absent || b.absent) return {true, false, 0};
  if (a.undefined || b.undefined) return {false, true, 0};
  const int64_t x = a.v;
  const int64_t y = b.v;
  switch (d.kind) {
    case K::Plus_PR_PR: case K::Plus_PR_OR: case K::Plus_OR_OR:
      return {false, false, x + y};
    case K::Minus_PR_PR: case K::Minus_PR_OR: case K::Minus_OR_PR: case K::Minus_OR_OR:
      return {false, false, x - y};
    case K::Min_PR_PR: case K::Min_PR_OR: case K::Min_OR_OR:
      return {false, false, std::min(x, y)};
    case K::Max_PR_PR: case K::Max_PR_OR: case K::Max_OR_OR:
      return {false, false, std::max(x, y)};
    case K::Times_C_PR: case K::Times_C_OR: case K::Times_PB_PR: case K::Times_OB_OR:
    case K::Times_OB_PR: case K::Times_PB_OR: case K::Times_PR_PR: case K::Times_OR_OR:
    case K::Times_PR_OR:
      return {false, false, x * y};
    case K::TimesZero_OR:
      return {false, false, 0};
    case K::Div_PR_C: case K::Div_OR_C:
      // C++ division truncates toward zero, so -7 / 2 gives -3; the engine's division is checked
      // against this.
      return {false, false, x / data[0]};
    case K::Div_PR_PR: case K::Div_PR_OR: case K::Div_OR_PR: case K::Div_OR_OR:
      if (y == 0) return {false, true, 0};
      return {false, false, x / y};
    case K::Abs_PR: case K::Abs_OR:
      return {false, false, x < 0 ? -x : x};
    case K::InRange_PR: case K::InRange_OR:
      // Comparison results become 1 or 0, which is what the enforce relation compares against.
      return {false, false, data[0] <= x && x <= data[1]};
    case K::NotInRange_PR: case K::NotInRange_OR:
      return {false, false, x < data[0] || x > data[1]};
    case K::Not_PB: case K::Not_OB:
      return {false, false, x == 0};
    case K::And_PB_PB: case K::And_PB_OB: case K::And_OB_OB:
      return {false, false, x && y};
    case K::Or_PB_PB: case K::Or_PB_OB: case K::Or_OB_OB:
      return {false, false, x || y};
    case K::Eq_PB_PB: case K::Eq_PB_OB: case K::Eq_OB_OB:
      return {false, false, x == y};
    case K::Ne_PB_PB: case K::Ne_PB_OB: case K::Ne_OB_OB:
      return {false, false, x != y};
    case K::Nand_PB_PB: case K::Nand_PB_OB: case K::Nand_OB_OB:
      return {false, false, !(x && y)};
    case K::Implies_PB_PB: case K::Implies_PB_OB: case K::Implies_OB_PB: case K::Implies_OB_OB:
      return {false, false, !x || y};
    default:
      ADD_FAILURE() << "no formula for pattern " << id;
      return {false, true, 0};
  }
}

// Builds the pattern (and its root over operand 0 when `root`) with the emitters and posts it.
oracle::BuildFn builder(PatternId id, bool root, std::vector<uint8_t> flags) {
  // Captures flags by value, so the closure stays valid after makeCase returns. Words are consumed
  // in the same order as the oracle's operands: for a root case, words[0] is the result variable
  // and the pattern's operands start at 1.
  return [id, root, flags](const std::vector<uint32_t>& words) {
    Worker& w = thisWorker();
    ExpressionBuilder b;
    size_t i = root ? 1 : 0;
    size_t f = 0;
    test::PatternSource src;
    src.leaf = [&](PatternId leaf) -> const ExprNode* {
      const uint32_t word = words[i++];
      switch (leaf) {
        case kConstLeaf:
          return b.intConstant(int32_t(word));
        case kVarLeaf:
          return b.intVar(w.intVarAt(word));
        case kAttrLeaf:
          // An attribute word carries both parts: intervalVarAt resolves the interval, and the low
          // bits under kVarRefTagMask give the attribute number.
          return b.attributeOf(w.intervalVarAt(word), word & kVarRefTagMask);
        default:
          return b.presenceOf(w.intervalVarAt(word));
      }
    };
    src.data = [&](char) { return int32_t(words[i++]); };
    src.flag = [&] { return flags[f++]; };
    const ExprNode* x = test::buildPattern(b, id, src);
    if (root) {
      // The root is built by the pattern's own root emitter over the result variable and the
      // pattern node, and it is this root that gets posted.
      b.post(descriptorOf(id).rootEmitter.binary()(b.intVar(w.intVarAt(words[0])), x, nullptr, &b));
    } else {
      b.post(x);
    }
    // Catches a builder that read fewer words than the oracle drew operands.
    EXPECT_EQ(i, words.size()) << "operands left over";
  };
}

OracleCase makeCase(PatternId id, bool root) {
  // The seed is fixed for each pattern and kind of case, so runs repeat exactly, and the root and
  // enforce cases of one pattern draw differently.
  Generator g(id * 2u + (root ? 1 : 0));
  if (root) g.ops.push_back(oracle::optVar());
  // Only a bare leaf pattern is offered an optional slot at the top; composites decide optional
  // slots by their kind.
  g.operands(id, id <= kPresLeaf, false, false, false);
  const std::vector<Operand> ops = g.ops;
  // An enforce case holds when the expression is absent, or defined and equal to 1. A root case
  // holds when the result is absent exactly when the expression is absent, and otherwise present
  // and equal to it. For example, Plus over 2 and 3 requires values[0] to be present with value 5.
  oracle::Relation rel = [id, root](const std::vector<Value>& values) {
    size_t i = root ? 1 : 0;
    const Eval x = evaluate(id, values, i);
    if (!root) return x.absent || (!x.undefined && x.v == 1);
    if (x.absent) return !values[0].present;
    return !x.undefined && values[0].present && values[0].v == x.v;
  };
  // Named after the root pattern's id, or the constrained pattern's.
  const PatternId named = !root ? id : id <= kPresLeaf ? PatternId(id + 4) : PatternId(id + 1);
  OracleCase c{std::string(root ? "root_" : "enforce_") + std::to_string(named), nullptr, ops,
               g.flags, std::move(rel)};
  c.build = builder(id, root, g.flags);
  return c;
}

std::vector<OracleCase> emitterCases() {
  std::vector<OracleCase> cases;
  for (const PatternDescriptor& d : patternDescriptors()) {
    // Open patterns get no root case of their own.
    if (!d.open) cases.push_back(makeCase(d.id, true));
    if (hasEnforcePost(d.kind)) cases.push_back(makeCase(d.id, false));
  }
  return cases;
}

class EmitterOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(EmitterOracleTest, BuiltNodesKeepSupportsAndDecideFixedAssignments) {
  oracle::checkOracle(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Patterns, EmitterOracleTest, ::testing::ValuesIn(emitterCases()),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace morvane::worker
