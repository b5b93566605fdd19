// Random small expressions of the model's operators (depth up to 3, variables over -3..3, some
// optional, some interval attributes and presence literals) built through the operator builders
// and posted, as an identity root r == e or as a constraint, against the brute-force oracle: no
// supported value or presence is lost, and with everything fixed the engine fails exactly when
// the model is false. The relation is the model's meaning: an absent operand makes an operator
// absent, except guards (the default), sums (absent terms count 0) and n-ary extrema (absent
// operands left out, absent when all are); a constraint holds when it is true or absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "expr/oracle.h"
#include "translate/expression_builder.h"

namespace morvane::worker {
namespace {

using oracle::Operand;
using oracle::OperandKind;
using oracle::OracleCase;
using oracle::Value;

// The order matters: generate draws boolean operators as the enum range Not..NotInRange and
// integer operators as Guard..Min, and kOpNames is indexed by the enum's value.
enum class ModelOp {
  Leaf, Not, Or, And, Implies, Eq, Ne, Nand, PresenceOf, InRange, NotInRange,
  Guard, Plus, Minus, Times, Div, Abs, Min2, Max2, Sum, Max, Min,
};

// Listed in the same order as ModelOp. The binary Min2 and Max2 print as "min" and "max", and the
// n-ary Max and Min print as "maxN" and "minN".
const char* const kOpNames[] = {"leaf", "not", "or", "and", "implies", "eq", "ne", "nand",
                                "presenceOf", "inRange", "notInRange", "guard", "plus", "minus",
                                "times", "div", "abs", "min", "max", "sum", "maxN", "minN"};

// Stored in one flat vector. Children are generated before their parent is added, so each index in
// kids points to an earlier entry.
struct Expr {
  ModelOp op = ModelOp::Leaf;
  int operand = -1;        // leaves: index into the operands
  std::vector<int> kids;   // index into the expressions
  int32_t c1 = 0;          // guard default, range low
  int32_t c2 = 0;          // range high
};

// absent and undefined are tracked separately: undefined comes from a division by zero and spreads
// upward unless an absent operand settles the result first.
struct ModelEval {
  bool absent = false;
  bool undefined = false;
  int64_t v = 0;
};

// Caps the non-constant operands, including operand 0 of an identity root. Once the cap is
// reached, leaf generators return constants.
constexpr size_t kMaxVariables = 4;

class RandomModel {
public:
  explicit RandomModel(uint32_t seed) : rng_(seed) {}

  // The expression a constraint (`root`) or an identity root over operand 0 stands for.
  int make(bool constraint) {
    // In an identity root, operand 0 is the optional variable r that stands for the expression, so
    // the expression's own operands start at index 1.
    if (!constraint) operands.push_back(oracle::optVar());
    // A constraint is always boolean; an identity root is boolean one time in three.
    const bool boolean = constraint || pick(0, 2) == 0;
    return generate(3, boolean, constraint);
  }

  ModelEval evaluate(int e, const std::vector<Value>& values) const {
    const Expr& x = exprs[size_t(e)];
    if (x.op == ModelOp::Leaf) {
      const Operand& o = operands[size_t(x.operand)];
      if (o.kind == OperandKind::Const) return {false, false, o.value};
      const Value& v = values[size_t(x.operand)];
      // A presence leaf is never absent: its value is read straight from the assignment.
      if (o.kind == OperandKind::PresItv) return {false, false, v.v};
      return {!v.present, false, v.v};
    }
    std::vector<ModelEval> k;
    for (int kid : x.kids) k.push_back(evaluate(kid, values));
    switch (x.op) {
      // Presence of an undefined operand stays undefined; otherwise it is 1 when the operand is
      // present and 0 when it is absent.
      case ModelOp::PresenceOf:
        if (k[0].undefined) return {false, true, 0};
        return {false, false, k[0].absent ? 0 : 1};
      case ModelOp::Guard:
        return k[0].absent ? ModelEval{false, false, x.c1} : k[0];
      // Absent terms are skipped, so a sum with no present terms, or with no terms at all, is 0.
      case ModelOp::Sum: {
        ModelEval out;
        for (const ModelEval& a : k) {
          if (a.absent) continue;
          if (a.undefined) return {false, true, 0};
          out.v += a.v;
        }
        return out;
      }
      // Absent operands are left out. If none remain, including the zero-operand case, the
      // extremum is absent; for example, maxN(x?) with x absent is absent.
      case ModelOp::Max:
      case ModelOp::Min: {
        std::optional<int64_t> best;
        for (const ModelEval& a : k) {
          if (a.absent) continue;
          if (a.undefined) return {false, true, 0};
          if (!best || (x.op == ModelOp::Max ? a.v > *best : a.v < *best)) best = a.v;
        }
        if (!best) return {true, false, 0};
        return {false, false, *best};
      }
      default:
        break;
    }
    // Absence is checked before undefinedness, so absent wins: plus(x?, div(1, 0)) with x absent
    // is absent, not undefined.
    for (const ModelEval& a : k) {
      if (a.absent) return {true, false, 0};
    }
    for (const ModelEval& a : k) {
      if (a.undefined) return {false, true, 0};
    }
    const int64_t a = k[0].v;
    const int64_t b = k.size() > 1 ? k[1].v : 0;
    switch (x.op) {
      case ModelOp::Not: return {false, false, a == 0};
      case ModelOp::Or: return {false, false, a || b};
      case ModelOp::And: return {false, false, a && b};
      case ModelOp::Implies: return {false, false, !a || b};
      case ModelOp::Eq: return {false, false, a == b};
      case ModelOp::Ne: return {false, false, a != b};
      case ModelOp::Nand: return {false, false, !(a && b)};
      case ModelOp::InRange: return {false, false, x.c1 <= a && a <= x.c2};
      case ModelOp::NotInRange: return {false, false, a < x.c1 || a > x.c2};
      case ModelOp::Plus: return {false, false, a + b};
      case ModelOp::Minus: return {false, false, a - b};
      case ModelOp::Times: return {false, false, a * b};
      // C++ division truncates toward zero, so -7 / 2 gives -3, which the engine's quotient must
      // match.
      case ModelOp::Div: return b == 0 ? ModelEval{false, true, 0} : ModelEval{false, false, a / b};
      case ModelOp::Abs: return {false, false, a < 0 ? -a : a};
      case ModelOp::Min2: return {false, false, std::min(a, b)};
      case ModelOp::Max2: return {false, false, std::max(a, b)};
      default: break;
    }
    ADD_FAILURE() << "no meaning for an operator";
    return {false, true, 0};
  }

  // Builds expression e on the builder over the operand words; `root` is passed to the top one.
  const ExprNode* build(ExpressionBuilder& b, int e, const std::vector<uint32_t>& words,
                        bool root) const {
    const Expr& x = exprs[size_t(e)];
    Worker& w = thisWorker();
    if (x.op == ModelOp::Leaf) {
      const Operand& o = operands[size_t(x.operand)];
      const uint32_t word = words[size_t(x.operand)];
      switch (o.kind) {
        case OperandKind::Const: return b.intConstant(o.value);
        case OperandKind::Var:
          // A variable whose domain is exactly 0..1 is built as a boolean variable; any other
          // domain gives an integer variable.
          return o.hi - o.lo == 1 && o.lo == 0 ? b.boolVar(w.intVarAt(word)) : b.intVar(w.intVarAt(word));
        case OperandKind::Attr:
          // The attribute's index travels in the operand word's tag bits, and the same word
          // locates the interval.
          return b.attributeOf(w.intervalVarAt(word), word & kVarRefTagMask);
        default: return b.presenceOf(w.intervalVarAt(word));
      }
    }
    std::vector<const ExprNode*> k;
    for (int kid : x.kids) k.push_back(build(b, kid, words, false));
    switch (x.op) {
      case ModelOp::Not: return b.boolNot(k[0]);
      case ModelOp::Or: return b.boolOr(k[0], k[1], root);
      case ModelOp::And: return b.boolAnd(k[0], k[1], root);
      case ModelOp::Implies: return b.boolImplies(k[0], k[1], root);
      case ModelOp::Eq: return b.boolEq(k[0], k[1], root);
      case ModelOp::Ne: return b.boolNe(k[0], k[1], root);
      case ModelOp::Nand: return b.boolNand(k[0], k[1], root);
      case ModelOp::PresenceOf: return b.intPresenceOf(k[0]);
      case ModelOp::InRange: return b.intInRange(k[0], x.c1, x.c2, root);
      case ModelOp::NotInRange: return b.intNotInRange(k[0], x.c1, x.c2, root);
      case ModelOp::Guard: return b.intGuard(k[0], x.c1);
      case ModelOp::Plus: return b.intPlus(k[0], k[1]);
      case ModelOp::Minus: return b.intMinus(k[0], k[1]);
      case ModelOp::Times: return b.intTimes(k[0], k[1]);
      case ModelOp::Div: return b.intDiv(k[0], k[1]);
      case ModelOp::Abs: return b.intAbs(k[0]);
      case ModelOp::Min2: return b.intMin2(k[0], k[1]);
      case ModelOp::Max2: return b.intMax2(k[0], k[1]);
      case ModelOp::Sum: return b.intSum(k.data(), uint32_t(k.size()));
      case ModelOp::Max: return b.intMax(k.data(), uint32_t(k.size()));
      case ModelOp::Min: return b.intMin(k.data(), uint32_t(k.size()));
      default: return nullptr;
    }
  }

  // Gives the expression's text form for the test name: p is a presence literal, a an attribute, x
  // a variable, and ? marks an optional operand.
  std::string describe(int e) const {
    const Expr& x = exprs[size_t(e)];
    std::ostringstream s;
    if (x.op == ModelOp::Leaf) {
      const Operand& o = operands[size_t(x.operand)];
      if (o.kind == OperandKind::Const) return std::to_string(o.value);
      s << (o.kind == OperandKind::PresItv ? "p" : o.kind == OperandKind::Attr ? "a" : "x")
        << x.operand << (o.optional ? "?" : "");
      return s.str();
    }
    s << kOpNames[int(x.op)] << '(';
    for (size_t i = 0; i < x.kids.size(); ++i) s << (i ? ", " : "") << describe(x.kids[i]);
    if (x.op == ModelOp::Guard) s << ", " << x.c1;
    if (x.op == ModelOp::InRange || x.op == ModelOp::NotInRange) s << ", " << x.c1 << ", " << x.c2;
    s << ')';
    return s.str();
  }

  std::vector<Operand> operands;
  std::vector<Expr> exprs;

private:
  // Draws uniformly enough from the inclusive range [lo, hi]; pick(0, 3) == 0 therefore happens
  // one time in four.
  int32_t pick(int32_t lo, int32_t hi) { return lo + int32_t(rng_() % uint32_t(hi - lo + 1)); }
  // Counts every operand that is not a constant, including operand 0 of an identity root.
  size_t variables() const {
    size_t n = 0;
    for (const Operand& o : operands) n += o.kind != OperandKind::Const;
    return n;
  }
  int add(Expr x) {
    exprs.push_back(std::move(x));
    return int(exprs.size()) - 1;
  }
  int leafOf(Operand o) {
    operands.push_back(o);
    return add({ModelOp::Leaf, int(operands.size()) - 1, {}, 0, 0});
  }
  bool isConstant(int e) const {
    const Expr& x = exprs[size_t(e)];
    return x.op == ModelOp::Leaf && operands[size_t(x.operand)].kind == OperandKind::Const;
  }
  int constant(int32_t lo, int32_t hi) { return leafOf(oracle::constant(pick(lo, hi))); }

  int intLeaf() {
    // Even below the cap, one leaf in five is a constant in -3..3.
    if (variables() >= kMaxVariables || pick(0, 4) == 0) return constant(-3, 3);
    const bool optional = pick(0, 2) == 0;
    // One time in three the leaf is an interval attribute with index 0, 1 or 2.
    if (pick(0, 2) == 0) return leafOf(oracle::attr(unsigned(pick(0, 2)), optional));
    return leafOf(oracle::var(optional));
  }
  int boolLeaf() {
    if (variables() >= kMaxVariables) return constant(0, 1);
    if (pick(0, 1) == 0) return leafOf(oracle::presItv());
    return leafOf(oracle::boolVar(pick(0, 2) == 0));
  }
  // A leaf or a composite expression; a range test posted as a constraint never sits on a bare
  // variable (a leaf, or an n-ary operator of one operand), whose domain it would narrow at once,
  // before the oracle sets its domains.
  int generate(int depth, bool boolean, bool root = false) {
    // Depth 0 always gives a leaf. Below the top, one node in four stops early as a leaf; the top
    // node of a constraint never does.
    if (depth == 0 || (!root && pick(0, 3) == 0)) return boolean ? boolLeaf() : intLeaf();
    Expr x;
    if (boolean) {
      x.op = ModelOp(pick(int(ModelOp::Not), int(ModelOp::NotInRange)));
      switch (x.op) {
        case ModelOp::Not:
          x.kids = {generate(depth - 1, true)};
          break;
        case ModelOp::PresenceOf:
          x.kids = {generate(depth - 1, false)};
          break;
        case ModelOp::InRange:
        case ModelOp::NotInRange: {
          int kid = generate(depth - 1, false);
          const ModelOp kidOp = exprs[size_t(kid)].op;
          // Wrapping the kid in Abs puts the range test on a composite node, so posting it does
          // not narrow a bare variable's domain.
          if (root && (kidOp == ModelOp::Leaf || kidOp == ModelOp::Sum || kidOp == ModelOp::Max || kidOp == ModelOp::Min)) {
            kid = add({ModelOp::Abs, -1, {kid}, 0, 0});
          }
          x.kids = {kid};
          x.c1 = pick(-3, 3);
          x.c2 = pick(x.c1, 3);
          break;
        }
        default:
          x.kids = {generate(depth - 1, true), generate(depth - 1, true)};
          break;
      }
      return add(x);
    }
    x.op = ModelOp(pick(int(ModelOp::Guard), int(ModelOp::Min)));
    switch (x.op) {
      case ModelOp::Guard:
        x.kids = {generate(depth - 1, false)};
        x.c1 = pick(-3, 3);
        break;
      case ModelOp::Abs:
        x.kids = {generate(depth - 1, false)};
        break;
      case ModelOp::Div: {
        // Divisors without 0: a constant or a variable over 1..3.
        x.kids = {generate(depth - 1, false)};
        if (variables() < kMaxVariables && pick(0, 1) == 0) {
          Operand d = oracle::var(pick(0, 2) == 0);
          d.lo = 1;
          x.kids.push_back(leafOf(d));
        } else {
          // Non-negative draws are moved up by one, so divisors fall in -3..-1 or 1..3 and are
          // never 0.
          const int32_t c = pick(-3, 2);
          x.kids.push_back(leafOf(oracle::constant(c >= 0 ? c + 1 : c)));
        }
        break;
      }
      case ModelOp::Sum:
      case ModelOp::Max:
      case ModelOp::Min: {
        // n can be 0: an empty sum then evaluates to 0, and an empty maxN or minN is absent.
        const int n = pick(0, 3);
        for (int i = 0; i < n; ++i) x.kids.push_back(generate(depth - 1, false));
        break;
      }
      case ModelOp::Times:
        // Sometimes a boolean factor.
        x.kids = {generate(depth - 1, pick(0, 3) == 0), generate(depth - 1, false)};
        // Presolve folds a product of two constants: it never reaches the builders.
        if (isConstant(x.kids[0]) && isConstant(x.kids[1])) x.op = ModelOp::Plus;
        break;
      default:
        x.kids = {generate(depth - 1, false), generate(depth - 1, false)};
        break;
    }
    return add(x);
  }

  std::mt19937 rng_;
};

// The record handed to addCallback by address and size: the function, a link to the next callback,
// and padding.
struct FailingCallback {
  CallbackFn function;
  uint32_t next;
  uint32_t padding;
};
int32_t alwaysFail(VarCallback*, VarHeader*) { return 1; }

// Even seeds make constraints and odd seeds make identity roots. The shared_ptr keeps the model
// alive inside both closures after makeCase returns.
OracleCase makeCase(uint32_t seed) {
  auto m = std::make_shared<RandomModel>(seed);
  const bool constraint = seed % 2 == 0;
  const int top = m->make(constraint);
  OracleCase c;
  c.name = "seed" + std::to_string(seed) + "_" + (constraint ? "constraint_" : "root_") +
           m->describe(top);
  // Every character that is not alphanumeric becomes '_', so the description can serve as a test
  // name.
  for (char& ch : c.name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  c.operands = m->operands;
  c.relation = [m, top, constraint](const std::vector<Value>& values) {
    const ModelEval e = m->evaluate(top, values);
    // A constraint holds when it is absent, or when it is defined and equal to 1.
    if (constraint) return e.absent || (!e.undefined && e.v == 1);
    // If the expression is absent, r must be absent. Otherwise r must be present and equal to a
    // defined value, so an undefined expression admits no assignment.
    if (e.absent) return !values[0].present;
    return !e.undefined && values[0].present && values[0].v == e.v;
  };
  c.build = [m, top, constraint](const std::vector<uint32_t>& words) {
    Worker& w = thisWorker();
    // The operands as the model states them: present ones present, booleans over 0..1.
    for (size_t i = 0; i < m->operands.size(); ++i) {
      const Operand& o = m->operands[i];
      if (o.kind == OperandKind::Var) {
        IntVar* v = w.intVarAt(words[i]);
        v->min = o.lo;
        v->max = o.hi;
        if (!o.optional) v->header.setPresence(Present);
      } else if (o.kind == OperandKind::Attr && !o.optional) {
        w.intervalVarAt(words[i])->header.setPresence(Present);
      }
    }
    ExpressionBuilder b;
    try {
      if (constraint) {
        // build returns null only for an operator it has no case for; nothing is posted then.
        if (const ExprNode* n = m->build(b, top, words, true)) b.post(n);
      } else {
        const ExprNode* e = m->build(b, top, words, false);
        // Posts r == e, with r read from operand 0's variable.
        b.post(b.intIdentity(b.intVar(w.intVarAt(words[0])), e));
      }
    } catch (const InfeasibilityException&) {
      // Found false while building (a root range test folded on a present variable): every
      // check must then fail, which the oracle holds against the model's solutions.
      const FailingCallback record{alwaysFail, kNoCallback, 0};
      // A present auxiliary fixed at 0 carries the failing record, so the failure shows up when
      // the case is propagated rather than at build time.
      createAuxIntVar(packRange(0, 0), Present)->addCallback(&record, sizeof record);
    }
  };
  c.wakeAll = true;
  return c;
}

std::vector<OracleCase> modelCases() {
  std::vector<OracleCase> cases;
  // Seeds 1..400 give 200 constraint cases and 200 identity-root cases.
  for (uint32_t seed = 1; seed <= 400; ++seed) cases.push_back(makeCase(seed));
  return cases;
}

class ModelOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ModelOracleTest, BuiltExpressionsKeepSupportsAndDecideFixedAssignments) {
  oracle::checkOracle(GetParam());
}

INSTANTIATE_TEST_SUITE_P(RandomExpressions, ModelOracleTest, ::testing::ValuesIn(modelCases()),
                         oracle::CaseName());

}  // namespace
}  // namespace morvane::worker
