// Node evaluation: one node's presence and value from its arguments' current state, one rule per
// kind. Every computation that adds, subtracts or multiplies bounds, transition times or step
// heights is done in 64 bits (interval lengths reach 1431655764, beyond the expression range),
// then clamped where the kind's rule says so, or saturated into 32 bits when the result cannot
// leave the range of its operands. Each evaluator reads only its node's direct arguments (array
// nodes' elements included); the cumulative profile, which walks a sub-graph, is cached on the
// expression node (model/cumul_evaluation.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/limits.h"
#include "base/saturating.h"
#include "model/cumul_evaluation.h"
#include "model/precedence_energy_rules.h"
#include "model/presolve/node_builders.h"
#include "model/presolve/transformer.h"

namespace morvane::model {

namespace {

using PS = PresenceStatus;

constexpr int64_t kEvalValueMax = kValueMax;
constexpr int64_t kEvalNoLowerBound = kInt32Min;

struct EvalRange {
  int64_t lo;
  int64_t hi;
  bool fixed() const { return lo == hi; }
};

PS evalPresenceOf(const AstNode* n) { return n->presenceStatus(); }
bool evalIsAbsent(const AstNode* n) { return evalPresenceOf(n) == PS::Absent; }
bool evalIsPresent(const AstNode* n) { return evalPresenceOf(n) == PS::Present; }
bool evalIsOptional(const AstNode* n) { return evalPresenceOf(n) == PS::Optional; }

PS evalPairPresence(const AstNode* a, const AstNode* b) {
  if (evalIsAbsent(a) || evalIsAbsent(b)) return PS::Absent;
  return evalIsPresent(a) && evalIsPresent(b) ? PS::Present : PS::Optional;
}

EvalRange evalRangeOf(const AstNode* n) {
  const AstExprNode* e = n->as<AstExprNode>();
  return {e->intMin(), e->intMax()};
}

bool meet(EvalRange a, EvalRange b) { return a.lo <= b.hi && b.lo <= a.hi; }

// A float operand's bounds: its doubles, or its integer range (integer expressions are float
// operands too). Every integer bound is exact as a double, so comparing bounds decides exactly.
struct FloatBounds {
  double lo;
  double hi;
  bool fixed() const { return lo == hi; }
};

FloatBounds floatBoundsOf(const AstNode* n) {
  const AstExprNode* e = n->as<AstExprNode>();
  if (e->hasFloatRange()) return {e->floatMin(), e->floatMax()};
  return {double(e->intMin()), double(e->intMax())};
}

constexpr double Infinity = std::numeric_limits<double>::infinity();
bool fixedEqual(EvalRange a, EvalRange b) { return a.fixed() && b.fixed() && a.lo == b.lo; }

void setRange(AstNode* n, int64_t lo, int64_t hi) {
  n->as<AstExprNode>()->setIntRange(saturateI32(lo), saturateI32(hi));
}
void setBool(AstNode* n, bool lo, bool hi) { setRange(n, lo ? 1 : 0, hi ? 1 : 0); }
void setFlags(AstNode* n, bool certainly, bool possibly) {
  AstConstraintNode* c = n->as<AstConstraintNode>();
  c->truthMin = certainly ? 1 : 0;
  c->truthMax = possibly ? 1 : 0;
}
void setState(AstNode* n, PS presence, bool certainly, bool possibly) {
  n->setPresenceStatus(presence);
  setFlags(n, certainly, possibly);
}

// A comparison of two ranges (integer or floating), decided where the bounds decide it.
enum class Relation : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
template <class R>
void compare(AstNode* n, Relation relation, R a, R b) {
  const bool meets = a.lo <= b.hi && b.lo <= a.hi;
  const bool equal = a.lo == a.hi && b.lo == b.hi && a.lo == b.lo;
  switch (relation) {
    case Relation::Eq:
      return setBool(n, equal, meets);
    case Relation::Ne:
      return setBool(n, !meets, !equal);
    case Relation::Lt:
      return setBool(n, a.hi < b.lo, a.lo < b.hi);
    case Relation::Le:
      return setBool(n, a.hi <= b.lo, a.lo <= b.hi);
    case Relation::Gt:
      return setBool(n, a.lo > b.hi, a.hi > b.lo);
    case Relation::Ge:
      return setBool(n, a.lo >= b.hi, a.hi >= b.lo);
  }
}

// Clamping of a computed range into the expression range; false on overflow.
bool clampRange(int64_t lo, int64_t hi, int32_t& outLo, int32_t& outHi) {
  if (hi < kEvalNoLowerBound) return false;
  const int64_t h = std::min(hi, kEvalValueMax);
  const int64_t l = std::max(std::min<int64_t>(lo, INT32_MAX), -kEvalValueMax);
  if (h < l) return false;
  outLo = static_cast<int32_t>(l);
  outHi = static_cast<int32_t>(h);
  return true;
}

// Interval attributes: 0 start, 1 end, 2 length. A length may pass the value range (up to
// 1431655764); read as a value it must fit, as every value must (AttributeOf and AttributeOr
// clamp it, and a length wholly beyond is an overflow).
EvalRange attributeRange(const AstNode* interval, int32_t attribute) {
  const AstIntervalVar& v = *interval->as<AstIntervalVar>();
  switch (attribute) {
    case 0:
      return {v.startMin, v.startMax};
    case 1:
      return {v.endMin, v.endMax};
    default:
      return {v.lengthMin, v.lengthMax};
  }
}

bool isFixedInterval(const AstIntervalVar& v) {
  return v.startMin == v.startMax && v.endMin == v.endMax && v.lengthMin == v.lengthMax;
}

// Step functions: 0 before the first x, then y of the last point at or before the time.
struct Steps {
  const StepPoint* points;
  uint32_t count;
};

Steps stepsOf(const AstNode* f) {
  const AstStepFunction* s = f->as<AstStepFunction>();
  return {s->points(), s->count};
}

// The integral from the earliest time to t, exact (128 bits).
__int128 prefixIntegral(Steps f, int64_t t) {
  __int128 sum = 0;
  for (uint32_t k = 0; k < f.count && f.points[k].x < t; ++k) {
    const int64_t next = k + 1 < f.count ? std::min<int64_t>(f.points[k + 1].x, t) : t;
    sum += __int128(f.points[k].y) * (next - f.points[k].x);
  }
  return sum;
}

int64_t integral(Steps f, int64_t u, int64_t v) {
  const __int128 d = prefixIntegral(f, v) - prefixIntegral(f, u);
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int64_t>(d);
}

// Smallest and largest value of f over [x1, x2].
EvalRange stepRange(Steps f, int64_t x1, int64_t x2) {
  if (f.count == 0) return {0, 0};
  int64_t lo = INT64_MAX;
  int64_t hi = INT64_MIN;
  if (x1 < f.points[0].x) lo = hi = 0;
  for (uint32_t k = 0; k < f.count; ++k) {
    const int64_t begin = f.points[k].x;
    const int64_t end = k + 1 < f.count ? f.points[k + 1].x : INT64_MAX;
    if (begin <= x2 && end > x1) {
      lo = std::min<int64_t>(lo, f.points[k].y);
      hi = std::max<int64_t>(hi, f.points[k].y);
    }
  }
  if (lo > hi) return {0, 0};
  return {lo, hi};
}

// Whether f takes the value 0 (zero) or some other value (!zero) at a point of [x1, x2]; f is 0
// before its first step and everywhere when it has none.
bool stepValueMet(Steps f, int64_t x1, int64_t x2, bool zero) {
  if (x2 < x1) return false;
  if (f.count == 0 || x1 < f.points[0].x) {
    if (zero) return true;
    if (f.count == 0) return false;
  }
  for (uint32_t k = 0; k < f.count; ++k) {
    const int64_t begin = f.points[k].x;
    const int64_t end = k + 1 < f.count ? f.points[k + 1].x : INT64_MAX;
    if (begin <= x2 && end > x1 && (f.points[k].y == 0) == zero) return true;
  }
  return false;
}

// EvalRange of a step-function sum over an interval.
EvalRange stepSumRange(Steps f, const AstIntervalVar& i) {
  const int64_t lo = i.startMax < i.endMin ? integral(f, i.startMax, i.endMin) : 0;
  return {lo, integral(f, i.startMin, i.endMax)};
}

// Relations of bound decisions: 0 <=, 1 >, 2 >=, 3 <. Kinds 0 and 2 require presence.
void decideBound(AstNode* node, const AstNode* var, EvalRange r, int32_t relation, int64_t c) {
  const bool holdsWhenAbsent = relation == 1 || relation == 3;
  if (evalIsAbsent(var)) {
    setFlags(node, holdsWhenAbsent, holdsWhenAbsent);
    return;
  }
  bool certainly = false;
  bool possibly = false;
  switch (relation) {
    case 0:
      certainly = r.hi <= c;
      possibly = r.lo <= c;
      break;
    case 1:
      certainly = r.lo > c;
      possibly = r.hi > c;
      break;
    case 2:
      certainly = r.lo >= c;
      possibly = r.hi >= c;
      break;
    default:
      certainly = r.hi < c;
      possibly = r.lo < c;
      break;
  }
  if (evalIsOptional(var)) {
    if (holdsWhenAbsent) {
      possibly = true;
    } else {
      certainly = false;
    }
  }
  setFlags(node, certainly, possibly);
}

class Evaluator {
public:
  explicit Evaluator(Transformer& pass) : pass_(pass) {}

  void evaluate(AstNode* node);

private:
  // The overflow rule: warn; a node that would be present makes the pass infeasible and stays as
  // it was. An optional one must be absent, but only its operands can make it so: absent on its
  // own, it would be folded away and leave them free to take the values that overflow. It stays
  // optional with the value it had, and whoever enforces the node makes it absent: the engine,
  // or constant folding where one variable beneath decides its presence.
  void overflow(AstNode* node, PS wouldBe, const char* message) {
    pass_.overflowWarning(node, message);
    if (wouldBe == PS::Present) {
      pass_.markInfeasible();
    } else {
      node->setPresenceStatus(PS::Optional);
      pass_.noteOptionalOverflow(node);
    }
  }
  void clamped(AstNode* node, PS presence, int64_t lo, int64_t hi, const char* message) {
    int32_t l = 0;
    int32_t h = 0;
    if (!clampRange(lo, hi, l, h)) {
      overflow(node, presence, message);
      return;
    }
    node->setPresenceStatus(presence);
    setRange(node, l, h);
  }

  void binary(AstNode* node);
  void unary(AstNode* node);
  void floatComparison(AstNode* node);
  void floatArithmetic(AstNode* node);
  void divide(AstNode* node, PS presence, EvalRange a, EvalRange b);
  void modulo(AstNode* node, PS presence, EvalRange a, EvalRange b);
  void square(AstNode* node);
  void count(AstNode* node);
  void element(AstNode* node);
  void overlapLength(AstNode* node);
  void identity(AstNode* node);
  void sum(AstNode* node);
  void minMax(AstNode* node, bool isMin);
  void linear(AstNode* node);
  void lex(AstNode* node);
  void attributeOr(AstNode* node);
  void alternativeCost(AstNode* node);
  void precedence(AstNode* node);
  void alternative(AstNode* node);
  void span(AstNode* node);
  void noOverlap(AstNode* node);
  void precedenceEnergy(AstNode* node);
  void stepFunction(AstNode* node);
  void forbid(AstNode* node);
  void decision(AstNode* node);
  void noGood(AstNode* node);

  Transformer& pass_;
};

// The kinds over two integer or boolean arguments with the pair presence.
void Evaluator::binary(AstNode* node) {
  AstNode* x = node->arg(0);
  AstNode* y = node->arg(1);
  const PS presence = evalPairPresence(x, y);
  if (presence == PS::Absent) {
    node->setPresenceStatus(PS::Absent);
    return;
  }
  const EvalRange a = evalRangeOf(x);
  const EvalRange b = evalRangeOf(y);
  switch (node->kind) {
    case AstKind::IntPlus:
      return clamped(node, presence, a.lo + b.lo, a.hi + b.hi,
                     "Arithmetic overflow in operator plus.");
    case AstKind::IntMinus:
      return clamped(node, presence, a.lo - b.hi, a.hi - b.lo,
                     "Arithmetic overflow in operator minus.");
    case AstKind::IntTimes: {
      const int64_t p[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
      return clamped(node, presence, *std::min_element(p, p + 4), *std::max_element(p, p + 4),
                     "Arithmetic overflow during multiplication.");
    }
    case AstKind::IntDiv:
      return divide(node, presence, a, b);
    case AstKind::Modulo:
      return modulo(node, presence, a, b);
    default:
      break;
  }
  node->setPresenceStatus(presence);
  switch (node->kind) {
    case AstKind::BoolOr:
    case AstKind::IntMax2:
      return setRange(node, std::max(a.lo, b.lo), std::max(a.hi, b.hi));
    case AstKind::BoolAnd:
    case AstKind::IntMin2:
      return setRange(node, std::min(a.lo, b.lo), std::min(a.hi, b.hi));
    case AstKind::BoolImplies:
      return setRange(node, std::max(b.lo, 1 - a.hi), std::max(b.hi, 1 - a.lo));
    case AstKind::BoolEq:
    case AstKind::IntEq:
      return compare(node, Relation::Eq, a, b);
    case AstKind::BoolNe:
    case AstKind::IntNe:
      return compare(node, Relation::Ne, a, b);
    case AstKind::BoolNand:
      return setBool(node, a.hi == 0 || b.hi == 0, !(a.lo == 1 && b.lo == 1));
    case AstKind::IntLt:
      return compare(node, Relation::Lt, a, b);
    case AstKind::IntLe:
      return compare(node, Relation::Le, a, b);
    case AstKind::IntGt:
      return compare(node, Relation::Gt, a, b);
    case AstKind::IntGe:
      return compare(node, Relation::Ge, a, b);
    default:
      assert(false && "not a binary kind");
  }
}

// a div b, truncating toward zero; a divisor range touching 0 leaves 0 out.
void Evaluator::divide(AstNode* node, PS presence, EvalRange a, EvalRange b) {
  const char* message = "Division by zero.";
  if (b.lo == 0 && b.hi == 0) return overflow(node, presence, message);
  if (b.hi == 0) b.hi = -1;
  if (b.lo == 0) b.lo = 1;
  int64_t lo = 0;
  int64_t hi = 0;
  if (b.lo > 0) {
    lo = a.lo / (a.lo > 0 ? b.hi : b.lo);
    hi = a.hi / (a.hi >= 0 ? b.lo : b.hi);
  } else if (b.hi < 0) {
    lo = a.hi / (a.hi < 0 ? b.lo : b.hi);
    hi = a.lo / (a.lo <= 0 ? b.hi : b.lo);
  } else {
    const int64_t m = std::max(std::abs(a.lo), std::abs(a.hi));
    lo = -m;
    hi = m;
  }
  if (hi < lo) return overflow(node, presence, message);
  node->setPresenceStatus(presence);
  setRange(node, lo, hi);
}

// a mod b, the remainder of the truncating division: it takes a's sign and stays below |b|.
void Evaluator::modulo(AstNode* node, PS presence, EvalRange a, EvalRange b) {
  if (b.lo == 0 && b.hi == 0) return overflow(node, presence, "Division by zero.");
  node->setPresenceStatus(presence);
  if (a.fixed() && b.fixed()) return setRange(node, a.lo % b.lo, a.lo % b.lo);
  const int64_t largestA = std::max(std::abs(a.lo), std::abs(a.hi));
  const int64_t smallestB = b.lo > 0 ? b.lo : (b.hi < 0 ? -b.hi : 1);
  if (largestA < smallestB) return setRange(node, a.lo, a.hi);  // every |a| < every |b|
  const int64_t m = std::max(std::abs(b.lo), std::abs(b.hi)) - 1;
  setRange(node, a.lo >= 0 ? 0 : -std::min(-a.lo, m), a.hi <= 0 ? 0 : std::min(a.hi, m));
}

// x * x: the smallest absolute value squared (0 when the range holds 0) to the largest squared.
// A range that passes the value range's end ends at 32767^2, the largest square within it, not at
// the end: an expression over the square then fits where the square's values do, and a
// comparison that its bounds decide is decided.
void Evaluator::square(AstNode* node) {
  AstNode* x = node->arg(0);
  const PS presence = evalPresenceOf(x);
  if (presence == PS::Absent) return node->setPresenceStatus(PS::Absent);
  const EvalRange a = evalRangeOf(x);
  const int64_t low = a.lo > 0 ? a.lo : (a.hi < 0 ? -a.hi : 0);
  int64_t high = std::max(-a.lo, a.hi);
  if (low <= kSquareRootMax) high = std::min<int64_t>(high, kSquareRootMax);
  clamped(node, presence, low * low, high * high, "Arithmetic overflow during multiplication.");
}

// The number of elements equal to the counted value: absent elements count nothing, optional
// ones may count. Always present.
void Evaluator::count(AstNode* node) {
  AstNode* array = node->arg(0);
  const int64_t c = node->as<AstIntCount>()->countedValue;
  int64_t lo = 0;
  int64_t hi = 0;
  for (uint32_t k = 0; k < array->argCount; ++k) {
    AstNode* x = array->arg(k);
    if (evalIsAbsent(x)) continue;
    const EvalRange r = evalRangeOf(x);
    if (r.lo <= c && c <= r.hi) ++hi;
    if (evalIsPresent(x) && r.lo == c && r.hi == c) ++lo;
  }
  node->setPresenceStatus(PS::Present);
  setRange(node, lo, hi);
}

// values[index] (IntElement) or expressions[index] (IntExprElement), the index counted from 0.
// An index outside the array leaves no value (the overflow rule); the expression form takes the
// chosen element's presence as well as the index's.
void Evaluator::element(AstNode* node) {
  AstNode* index = node->arg(1);
  if (evalIsAbsent(index)) return node->setPresenceStatus(PS::Absent);
  const bool ofExpressions = node->kind == AstKind::IntExprElement;
  AstNode* values = node->arg(0);
  const int64_t n = ofExpressions ? values->argCount : values->as<AstIntArray>()->count;
  const EvalRange r = evalRangeOf(index);
  const int64_t first = std::max<int64_t>(r.lo, 0);
  const int64_t last = std::min<int64_t>(r.hi, n - 1);
  if (last < first) {
    return overflow(node, evalPresenceOf(index), "Index out of range in element expression.");
  }
  // An index that may still leave the array decides nothing: the bounds of the elements it may
  // pick would let a comparison over them look certain and be dropped with the index's own
  // restriction to the array, which the out-of-range values break.
  if (r.lo < 0 || r.hi > n - 1) return;
  int64_t lo = INT64_MAX;
  int64_t hi = INT64_MIN;
  bool allPresent = evalIsPresent(index);
  for (int64_t k = first; k <= last; ++k) {
    EvalRange v{0, 0};
    if (ofExpressions) {
      AstNode* x = values->arg(uint32_t(k));
      allPresent &= evalIsPresent(x);
      if (evalIsAbsent(x)) continue;
      v = evalRangeOf(x);
    } else {
      v.lo = v.hi = values->as<AstIntArray>()->values()[k];
    }
    lo = std::min(lo, v.lo);
    hi = std::max(hi, v.hi);
  }
  if (hi < lo) return node->setPresenceStatus(PS::Absent);  // every element it may pick is absent
  node->setPresenceStatus(allPresent ? PS::Present : PS::Optional);
  setRange(node, lo, hi);
}

// max(0, min(end a, end b) - max(start a, start b)), at most either length; absent with either.
void Evaluator::overlapLength(AstNode* node) {
  AstNode* first = node->arg(0);
  AstNode* second = node->arg(1);
  const PS presence = evalPairPresence(first, second);
  node->setPresenceStatus(presence);
  if (presence == PS::Absent) return;
  const AstIntervalVar& a = *first->as<AstIntervalVar>();
  const AstIntervalVar& b = *second->as<AstIntervalVar>();
  const int64_t hi =
      std::min<int64_t>({std::max<int64_t>(0, int64_t(std::min(a.endMax, b.endMax)) -
                                                  std::max(a.startMin, b.startMin)),
                         a.lengthMax, b.lengthMax});
  const int64_t lo = std::max<int64_t>(
      0, int64_t(std::min(a.endMin, b.endMin)) - std::max(a.startMax, b.startMax));
  setRange(node, std::min(lo, hi), hi);
}

// The kinds over one argument whose presence they copy (absent keeps the old value).
void Evaluator::unary(AstNode* node) {
  AstNode* x = node->arg(0);
  const PS presence = evalPresenceOf(x);
  node->setPresenceStatus(presence);
  if (presence == PS::Absent) return;
  if (node->kind == AstKind::AttributeOf) {
    const EvalRange a = attributeRange(x, node->as<AstAttributeOf>()->attribute);
    return clamped(node, presence, a.lo, a.hi, kLengthOverflowMessage);
  }
  const EvalRange a = evalRangeOf(x);
  switch (node->kind) {
    case AstKind::ReusableBoolExpr:
    case AstKind::ReusableIntExpr:
      return setRange(node, a.lo, a.hi);
    case AstKind::BoolNot:
      return setRange(node, 1 - a.hi, 1 - a.lo);
    case AstKind::IntNeg:
      return setRange(node, -a.hi, -a.lo);
    case AstKind::IntAbs:
      return setRange(node, std::max({-a.hi, a.lo, int64_t{0}}), std::max(-a.lo, a.hi));
    case AstKind::IntInRange: {
      const AstRangeTestNode* t = node->as<AstRangeTestNode>();
      if (t->hi < t->lo) return setBool(node, false, false);
      return setBool(node, a.lo >= t->lo && a.hi <= t->hi, a.hi >= t->lo && a.lo <= t->hi);
    }
    case AstKind::IntNotInRange: {
      const AstRangeTestNode* t = node->as<AstRangeTestNode>();
      if (t->hi < t->lo) return setBool(node, true, true);
      return setBool(node, a.hi < t->lo || a.lo > t->hi, a.lo < t->lo || a.hi > t->hi);
    }
    default:
      assert(false && "not a unary kind");
  }
}

// The float comparisons decide only what their operands' bounds decide exactly; everything else
// stays undecided (0..1), so that the constraint stays in the model. A float comparison is never
// left in the state the reader built it with: that state (the integer range of an expression)
// would read as a satisfied constraint.
void Evaluator::floatComparison(AstNode* node) {
  AstNode* x = node->arg(0);
  AstNode* y = node->arg(1);
  const PS presence = evalPairPresence(x, y);
  node->setPresenceStatus(presence);
  if (presence == PS::Absent) return;
  const FloatBounds a = floatBoundsOf(x);
  const FloatBounds b = floatBoundsOf(y);
  // NaN bounds, or a range that is empty, decide nothing.
  if (!(a.lo <= a.hi) || !(b.lo <= b.hi)) return setBool(node, false, true);
  // The six float comparison kinds follow one another in the order of Relation.
  static_assert(uint32_t(AstKind::FloatGe) - uint32_t(AstKind::FloatEq) == uint32_t(Relation::Ge));
  const auto relation = static_cast<Relation>(static_cast<uint32_t>(node->kind) -
                                              static_cast<uint32_t>(AstKind::FloatEq));
  compare(node, relation, a, b);
}

// Float arithmetic over one or two operands, with the integer kinds' presence rule. The value is
// known only when every operand is fixed and the result is finite; otherwise the range is the
// whole line, as the reader built it (bounds computed in floating point would need outward
// rounding to be sound, and the engine converts no float expression).
void Evaluator::floatArithmetic(AstNode* node) {
  AstNode* x = node->arg(0);
  const bool unary = node->argCount == 1;
  AstNode* y = unary ? x : node->arg(1);
  const PS presence = evalPairPresence(x, y);
  node->setPresenceStatus(presence);
  if (presence == PS::Absent) return;
  AstExprNode* e = node->as<AstExprNode>();
  const FloatBounds a = floatBoundsOf(x);
  const FloatBounds b = floatBoundsOf(y);
  if (node->kind == AstKind::ReusableFloatExpr) return e->setFloatRange(a.lo, a.hi);
  if (!a.fixed() || !b.fixed()) return e->setFloatRange(-Infinity, Infinity);
  double v = 0;
  switch (node->kind) {
    case AstKind::FloatNeg:
      v = -a.lo;
      break;
    case AstKind::FloatAbs:
      v = std::fabs(a.lo);
      break;
    case AstKind::FloatSquare:
      v = a.lo * a.lo;
      break;
    case AstKind::FloatPlus:
      v = a.lo + b.lo;
      break;
    case AstKind::FloatMinus:
      v = a.lo - b.lo;
      break;
    case AstKind::FloatTimes:
      v = a.lo * b.lo;
      break;
    case AstKind::FloatDiv:
      v = a.lo / b.lo;
      break;
    case AstKind::FloatMin2:
      v = std::min(a.lo, b.lo);
      break;
    case AstKind::FloatMax2:
      v = std::max(a.lo, b.lo);
      break;
    default:
      assert(false && "not a float arithmetic kind");
  }
  if (!std::isfinite(v)) return e->setFloatRange(-Infinity, Infinity);
  e->setFloatRange(v, v);
}

void Evaluator::identity(AstNode* node) {
  AstNode* x = node->arg(0);
  AstNode* y = node->arg(1);
  node->setPresenceStatus(PS::Present);
  if (x == y) return setFlags(node, true, true);
  if (evalIsAbsent(x)) return setFlags(node, evalIsAbsent(y), !evalIsPresent(y));
  if (evalIsAbsent(y)) return setFlags(node, false, !evalIsPresent(x));
  const EvalRange a = evalRangeOf(x);
  const EvalRange b = evalRangeOf(y);
  const bool possibly = (evalIsOptional(x) && evalIsOptional(y)) || meet(a, b);
  setFlags(node, evalIsPresent(x) && evalIsPresent(y) && fixedEqual(a, b), possibly);
}

// Absent elements count 0; an optional element may count 0 as well.
void Evaluator::sum(AstNode* node) {
  AstNode* array = node->arg(0);
  int64_t lo = 0;
  int64_t hi = 0;
  for (uint32_t k = 0; k < array->argCount; ++k) {
    AstNode* x = array->arg(k);
    if (evalIsAbsent(x)) continue;
    const EvalRange r = evalRangeOf(x);
    const bool optional = evalIsOptional(x);
    lo += optional && r.lo > 0 ? 0 : r.lo;
    hi += optional && r.hi < 0 ? 0 : r.hi;
  }
  int32_t l = 0;
  int32_t h = 0;
  node->setPresenceStatus(PS::Present);
  if (!clampRange(lo, hi, l, h)) {
    pass_.warning("Numerical overflow in sum expression.");
    pass_.markInfeasible();
    return;
  }
  setRange(node, l, h);
}

void Evaluator::minMax(AstNode* node, bool isMin) {
  AstNode* array = node->arg(0);
  // Written for the minimum; the maximum is the same on negated values.
  const int64_t sign = isMin ? 1 : -1;
  int64_t lower = INT64_MAX;
  int64_t presentUpper = INT64_MAX;
  int64_t optionalUpper = INT64_MIN;
  bool somePresent = false;
  for (uint32_t k = 0; k < array->argCount; ++k) {
    AstNode* x = array->arg(k);
    if (evalIsAbsent(x)) continue;
    const EvalRange r = evalRangeOf(x);
    const int64_t lo = isMin ? r.lo : -r.hi;
    const int64_t hi = isMin ? r.hi : -r.lo;
    lower = std::min(lower, lo);
    if (evalIsPresent(x)) {
      somePresent = true;
      presentUpper = std::min(presentUpper, hi);
    } else {
      optionalUpper = std::max(optionalUpper, hi);
    }
  }
  const int64_t upper = somePresent ? presentUpper : optionalUpper;
  if (upper < lower) {
    node->setPresenceStatus(PS::Absent);
    return;
  }
  node->setPresenceStatus(somePresent ? PS::Present : PS::Optional);
  if (isMin) {
    setRange(node, lower, upper);
  } else {
    setRange(node, sign * upper, sign * lower);
  }
}

// sum of coefficient * expression + constant, in the optional form (an absent term makes the
// node absent) or the present form (an absent term counts 0).
void Evaluator::linear(AstNode* node) {
  const AstLinearExpr* payload = node->as<AstLinearExpr>();
  const bool optionalForm = payload->isOptional != 0;
  const AstIntArray* coefficients = node->arg(0)->as<AstIntArray>();
  AstNode* terms = node->arg(1);
  const char* message = "Numerical overflow in linear expression.";
  int64_t lo = payload->constant;
  int64_t hi = payload->constant;
  PS presence = PS::Present;
  bool absent = false;
  bool someNotPresent = false;
  bool overflowingTerm = false;
  const uint32_t n = std::min(coefficients->count, terms->argCount);
  for (uint32_t k = 0; k < n; ++k) {
    AstNode* x = terms->arg(k);
    if (evalIsAbsent(x)) {
      if (optionalForm) absent = true;
      someNotPresent = true;
      continue;
    }
    if (!evalIsPresent(x)) someNotPresent = true;
    const int64_t c = coefficients->values()[k];
    const EvalRange r = evalRangeOf(x);
    int32_t tlo = 0;
    int32_t thi = 0;
    if (clampRange(std::min(c * r.lo, c * r.hi), std::max(c * r.lo, c * r.hi), tlo, thi)) {
      int64_t termLo = tlo;
      int64_t termHi = thi;
      if (evalIsOptional(x)) {
        if (optionalForm) {
          presence = PS::Optional;
        } else {
          termLo = std::min<int64_t>(termLo, 0);
          termHi = std::max<int64_t>(termHi, 0);
        }
      }
      lo += termLo;
      hi += termHi;
      continue;
    }
    pass_.overflowWarning(node, message);
    if (evalIsPresent(x)) {
      pass_.markInfeasible();
      node->setPresenceStatus(PS::Present);
      return;
    }
    // The term must be absent, which only its own operands can make it: the node keeps no range
    // that would let it be folded away without them (as the overflow rule keeps a node).
    overflowingTerm = true;
    if (optionalForm) presence = PS::Optional;
  }
  if (absent) {
    node->setPresenceStatus(PS::Absent);
    return;
  }
  if (overflowingTerm) {
    node->setPresenceStatus(presence);
    setRange(node, -kEvalValueMax, kEvalValueMax);
    return;
  }
  int32_t l = 0;
  int32_t h = 0;
  if (clampRange(lo, hi, l, h)) {
    node->setPresenceStatus(presence);
    setRange(node, l, h);
    return;
  }
  if (someNotPresent && optionalForm) {
    node->setPresenceStatus(PS::Optional);
    setRange(node, -kEvalValueMax, kEvalValueMax);
    return;
  }
  pass_.warning(message);
  pass_.markInfeasible();
  node->setPresenceStatus(PS::Present);
}

// x compared with y position by position; absent positions are skipped.
void Evaluator::lex(AstNode* node) {
  AstNode* xs = node->arg(0);
  AstNode* ys = node->arg(1);
  bool lt = false;
  bool gt = false;
  bool ended = false;
  const uint32_t n = std::min(xs->argCount, ys->argCount);
  for (uint32_t k = 0; k < n; ++k) {
    AstNode* x = xs->arg(k);
    AstNode* y = ys->arg(k);
    if (evalIsAbsent(x) || evalIsAbsent(y)) continue;
    const EvalRange a = evalRangeOf(x);
    const EvalRange b = evalRangeOf(y);
    if (b.hi > a.lo) lt = true;
    if (b.lo < a.hi) gt = true;
    if ((a.hi < b.lo || a.lo > b.hi) && evalIsPresent(x) && evalIsPresent(y)) {
      ended = true;
      break;
    }
  }
  const bool end = !ended;
  node->setPresenceStatus(PS::Present);
  switch (node->kind) {
    case AstKind::IntLexLe:
      return setFlags(node, !gt, lt || end);
    case AstKind::IntLexLt:
      return setFlags(node, !end && !gt, lt);
    case AstKind::IntLexGe:
      return setFlags(node, !lt, gt || end);
    default:
      return setFlags(node, !end && !lt, gt);
  }
}

// IntGuard (value or default) and AttributeOr: Present, the default when the argument is absent.
// An attribute read as a value is held to the value range: a present interval whose length cannot
// fit is an overflow, an optional one can only be absent.
void Evaluator::attributeOr(AstNode* node) {
  AstNode* x = node->arg(0);
  int64_t d = 0;
  EvalRange r{0, 0};
  bool fits = true;
  if (node->kind == AstKind::IntGuard) {
    d = node->as<AstIntGuard>()->absentValue;
    if (!evalIsAbsent(x)) r = evalRangeOf(x);
  } else {
    const AstAttributeOr* payload = node->as<AstAttributeOr>();
    d = payload->defaultValue;
    if (!evalIsAbsent(x)) {
      r = attributeRange(x, payload->attribute);
      int32_t lo = 0;
      int32_t hi = 0;
      fits = clampRange(r.lo, r.hi, lo, hi);
      r = {lo, hi};
    }
  }
  if (!fits && evalIsPresent(x)) return overflow(node, PS::Present, kLengthOverflowMessage);
  node->setPresenceStatus(PS::Present);
  if (evalIsAbsent(x) || !fits) return setRange(node, d, d);
  if (evalIsOptional(x)) return setRange(node, std::min(r.lo, d), std::max(r.hi, d));
  setRange(node, r.lo, r.hi);
}

void Evaluator::alternativeCost(AstNode* node) {
  AstNode* main = node->arg(0);
  AstNode* options = node->arg(1);
  const AstIntArray* weights = node->arg(2)->as<AstIntArray>();
  node->setPresenceStatus(PS::Present);
  if (evalIsAbsent(main) || options->argCount == 0) return setRange(node, 0, 0);
  int64_t lo = evalIsPresent(main) ? INT32_MAX : 0;
  int64_t hi = evalIsPresent(main) ? -INT32_MAX : 0;
  const uint32_t n = std::min(options->argCount, weights->count);
  for (uint32_t k = 0; k < n; ++k) {
    AstNode* option = options->arg(k);
    if (evalIsAbsent(option)) continue;
    const int64_t w = weights->values()[k];
    if (evalIsPresent(option)) {
      lo = hi = w;
      break;
    }
    lo = std::min(lo, w);
    hi = std::max(hi, w);
  }
  if (hi < lo) return setRange(node, 0, 0);
  setRange(node, lo, hi);
}

// first point + delay <= second point (= for the equality forms).
void Evaluator::precedence(AstNode* node) {
  AstNode* first = node->arg(0);
  AstNode* second = node->arg(1);
  AstNode* delay = node->arg(2);
  if (evalIsAbsent(first) || evalIsAbsent(second) || (delay != nullptr && evalIsAbsent(delay))) {
    return setState(node, PS::Absent, true, false);
  }
  const int32_t form = node->as<AstPrecedence>()->precedenceType;
  const EvalRange p = attributeRange(first, (form & 2) != 0 ? 0 : 1);
  const EvalRange s = attributeRange(second, (form & 1) != 0 ? 0 : 1);
  const EvalRange d = delay != nullptr ? evalRangeOf(delay) : EvalRange{0, 0};
  const int64_t f1 = p.lo + d.lo;
  const int64_t f2 = p.hi + d.hi;
  const bool allPresent =
      evalIsPresent(first) && evalIsPresent(second) && (delay == nullptr || evalIsPresent(delay));
  const PS presence = allPresent ? PS::Present : PS::Optional;
  if ((form & 4) == 0) return setState(node, presence, s.lo >= f2, s.hi >= f1);
  if (s.lo == f2 && s.hi == f1) return setState(node, presence, true, true);
  setState(node, presence, false, s.hi >= f1 && f2 >= s.lo);
}

// Alternative and span with an absent main interval: violated when a member is present.
bool absentMain(AstNode* node, AstNode* main, AstNode* members) {
  if (!evalIsAbsent(main)) return false;
  bool somePresent = false;
  bool someOptional = false;
  for (uint32_t k = 0; k < members->argCount; ++k) {
    AstNode* m = members->arg(k);
    somePresent |= evalIsPresent(m);
    someOptional |= evalIsOptional(m);
  }
  if (somePresent) {
    setState(node, PS::Present, false, false);
  } else if (someOptional) {
    setState(node, PS::Optional, false, false);
  } else {
    setState(node, PS::Absent, true, false);
  }
  return true;
}

void Evaluator::alternative(AstNode* node) {
  AstNode* main = node->arg(0);
  AstNode* options = node->arg(1);
  if (absentMain(node, main, options)) return;
  const PS mainPresence = evalPresenceOf(main);
  if (options->argCount == 0) return setState(node, mainPresence, false, false);
  const AstIntervalVar& m = *main->as<AstIntervalVar>();
  uint32_t compatible = 0;
  const AstNode* single = nullptr;
  bool presentCompatible = false;
  bool incompatibleOptional = false;
  for (uint32_t k = 0; k < options->argCount; ++k) {
    AstNode* option = options->arg(k);
    if (evalIsAbsent(option)) continue;
    const AstIntervalVar& o = *option->as<AstIntervalVar>();
    const bool fits = meet({o.startMin, o.startMax}, {m.startMin, m.startMax}) &&
                      meet({o.endMin, o.endMax}, {m.endMin, m.endMax}) &&
                      meet({o.lengthMin, o.lengthMax}, {m.lengthMin, m.lengthMax});
    if (!fits) {
      if (evalIsPresent(option)) return setState(node, PS::Present, false, false);
      incompatibleOptional = true;
      continue;
    }
    if (evalIsPresent(option)) {
      if (presentCompatible) return setState(node, PS::Present, false, false);
      presentCompatible = true;
    }
    ++compatible;
    single = option;
  }
  if (compatible == 0) return setState(node, mainPresence, false, false);
  // Certain only with the main present too: an absent main beside a present option is a breach.
  if (compatible == 1 && !incompatibleOptional && evalIsPresent(single) && evalIsPresent(main)) {
    const AstIntervalVar& o = *single->as<AstIntervalVar>();
    if (m.startMin == m.startMax && m.endMin == m.endMax && o.startMin == o.startMax &&
        o.endMin == o.endMax && o.startMin == m.startMin && o.endMin == m.endMin) {
      return setState(node, mainPresence, true, true);
    }
  }
  setState(node, mainPresence, false, true);
}

void Evaluator::span(AstNode* node) {
  AstNode* main = node->arg(0);
  AstNode* members = node->arg(1);
  if (absentMain(node, main, members)) return;
  if (members->argCount == 0) {
    return setState(node, evalIsPresent(main) ? PS::Present : PS::Optional, false, false);
  }
  const AstIntervalVar& m = *main->as<AstIntervalVar>();
  const bool mainStartFixed = evalIsPresent(main) && m.startMin == m.startMax;
  const bool mainEndFixed = evalIsPresent(main) && m.endMin == m.endMax;
  bool uncertain = false;
  bool startCandidate = false;
  bool endCandidate = false;
  bool startMatched = false;
  bool endMatched = false;
  bool somePresent = false;
  for (uint32_t k = 0; k < members->argCount; ++k) {
    AstNode* member = members->arg(k);
    if (evalIsAbsent(member)) continue;
    const AstIntervalVar& v = *member->as<AstIntervalVar>();
    if (m.lengthMax < v.lengthMin || v.startMax < m.startMin || m.endMax < v.endMin) {
      if (evalIsPresent(member)) return setState(node, PS::Present, false, false);
      uncertain = true;
      continue;
    }
    startCandidate |= v.startMin <= m.startMax;
    endCandidate |= v.endMax >= m.endMin;
    uncertain |= v.startMin < m.startMax || v.endMax > m.endMin;
    if (evalIsPresent(member)) {
      somePresent = true;
      startMatched |= mainStartFixed && v.startMin == v.startMax && v.startMin == m.startMin;
      endMatched |= mainEndFixed && v.endMin == v.endMax && v.endMin == m.endMin;
    }
  }
  if (startMatched && endMatched && !uncertain) return setState(node, PS::Present, true, true);
  const PS presence = evalIsPresent(main) || somePresent ? PS::Present : PS::Optional;
  setState(node, presence, false, startCandidate && endCandidate);
}

// noOverlap is pairwise: end(a) <= start(b) or end(b) <= start(a). An interval of length 0 at t
// therefore may not lie strictly inside another's extent, which the sweep over extents does not
// see: its extent is empty. Violated: a present interval without a compulsory part whose whole
// window [start min, end max] lies strictly inside another present interval's compulsory part
// (the parts are disjoint here, the sweep has checked it). Possible: a non-absent interval whose
// window is one point t (start min = end max) strictly inside another's possible extent; a
// wider window meets any such extent on a whole unit, which the sweep counts.
struct ZeroLengthVerdict {
  bool violated = false;
  bool possible = false;
};

ZeroLengthVerdict zeroLengthInside(AstNode* intervals) {
  std::vector<std::pair<int64_t, int64_t>> parts;
  std::vector<int64_t> starts;
  std::vector<int64_t> ends;
  for (uint32_t k = 0; k < intervals->argCount; ++k) {
    AstNode* interval = intervals->arg(k);
    if (evalIsAbsent(interval)) continue;
    const AstIntervalVar& v = *interval->as<AstIntervalVar>();
    if (evalIsPresent(interval) && v.startMax < v.endMin) parts.push_back({v.startMax, v.endMin});
    if (v.startMin < v.endMax) {
      starts.push_back(v.startMin);
      ends.push_back(v.endMax);
    }
  }
  std::sort(parts.begin(), parts.end());
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  ZeroLengthVerdict verdict;
  for (uint32_t k = 0; k < intervals->argCount; ++k) {
    AstNode* interval = intervals->arg(k);
    if (evalIsAbsent(interval)) continue;
    const AstIntervalVar& v = *interval->as<AstIntervalVar>();
    if (evalIsPresent(interval) && v.startMax >= v.endMin) {
      // The last part starting before the window; disjoint parts also end in that order.
      auto after = std::lower_bound(parts.begin(), parts.end(),
                                    std::pair<int64_t, int64_t>{v.startMin, INT64_MIN});
      if (after != parts.begin() && std::prev(after)->second > v.endMax) {
        verdict.violated = true;
        return verdict;
      }
    }
    if (v.startMin == v.endMax) {
      // Extents with start < t, less those with end <= t (which all start before t).
      const int64_t t = v.startMin;
      const auto begun = std::lower_bound(starts.begin(), starts.end(), t) - starts.begin();
      const auto ended = std::upper_bound(ends.begin(), ends.end(), t) - ends.begin();
      verdict.possible |= begun > ended;
    }
  }
  return verdict;
}

void Evaluator::noOverlap(AstNode* node) {
  AstNode* sequence = node->arg(0);
  AstNode* intervals = sequence->arg(0);
  AstNode* matrixNode = node->arg(1);
  const uint32_t n = intervals->argCount;
  node->setPresenceStatus(PS::Present);
  if (matrixNode == nullptr) {
    // (time, change of possible extents, change of compulsory parts)
    struct Event {
      int64_t time;
      int32_t possible;
      int32_t compulsory;
    };
    std::vector<Event> events;
    for (uint32_t k = 0; k < n; ++k) {
      AstNode* interval = intervals->arg(k);
      if (evalIsAbsent(interval)) continue;
      const AstIntervalVar& v = *interval->as<AstIntervalVar>();
      events.push_back({v.startMin, 1, 0});
      events.push_back({v.endMax, -1, 0});
      if (evalIsPresent(interval) && v.startMax < v.endMin) {
        events.push_back({v.startMax, 0, 1});
        events.push_back({v.endMin, 0, -1});
      }
    }
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.time < b.time; });
    int32_t possible = 0;
    int32_t compulsory = 0;
    bool overlapPossible = false;
    for (size_t k = 0; k < events.size(); ++k) {
      possible += events[k].possible;
      compulsory += events[k].compulsory;
      if (k + 1 < events.size() && events[k + 1].time == events[k].time) continue;
      if (compulsory > 1) return setFlags(node, false, false);
      overlapPossible |= possible > 1;
    }
    const ZeroLengthVerdict zero = zeroLengthInside(intervals);
    if (zero.violated) return setFlags(node, false, false);
    return setFlags(node, !overlapPossible && !zero.possible, true);
  }
  for (uint32_t k = 0; k < n; ++k) {
    AstNode* interval = intervals->arg(k);
    if (evalIsAbsent(interval)) continue;
    if (!evalIsPresent(interval) || !isFixedInterval(*interval->as<AstIntervalVar>())) {
      return setFlags(node, false, true);
    }
  }
  const AstIntMatrix* matrix = matrixNode->as<AstIntMatrix>();
  AstNode* typesNode = sequence->arg(1);
  const AstIntArray* types = typesNode != nullptr ? typesNode->as<AstIntArray>() : nullptr;
  // A type outside the matrix (which the model checker refuses) has no transition time.
  auto typeOf = [&](uint32_t k) -> int64_t {
    return types != nullptr ? (k < types->count ? types->values()[k] : -1) : int64_t(k);
  };
  auto transition = [&](int64_t from, int64_t to) -> int64_t {
    if (from < 0 || to < 0 || from >= matrix->n || to >= matrix->n) return 0;
    return matrix->values()[from * matrix->n + to];
  };
  for (uint32_t p = 0; p < n; ++p) {
    AstNode* a = intervals->arg(p);
    if (evalIsAbsent(a)) continue;
    const AstIntervalVar& u = *a->as<AstIntervalVar>();
    for (uint32_t q = p + 1; q < n; ++q) {
      AstNode* b = intervals->arg(q);
      if (evalIsAbsent(b)) continue;
      const AstIntervalVar& v = *b->as<AstIntervalVar>();
      if (int64_t(v.startMin) < int64_t(u.endMin) + transition(typeOf(p), typeOf(q)) &&
          int64_t(u.startMin) < int64_t(v.endMin) + transition(typeOf(q), typeOf(p))) {
        return setFlags(node, false, false);
      }
    }
  }
  setFlags(node, true, true);
}

// Every present task ends before the target starts (Before), or starts after it ends (After),
// and the target respects the bound the tasks' capacity implies, as the engine's variant computes
// it; an absent target imposes nothing. The bound is judged once every time is fixed: before
// that the node is at best possible.
void Evaluator::precedenceEnergy(AstNode* node) {
  AstNode* target = node->arg(0);
  AstNode* tasks = node->arg(1);
  const auto* energy = node->as<AstPrecedenceEnergy>();
  const bool after = energy->isAfter != 0;
  node->setPresenceStatus(PS::Present);
  if (evalIsAbsent(target)) return setFlags(node, true, true);
  const AstIntervalVar& t = *target->as<AstIntervalVar>();
  auto isFixed = [](const AstIntervalVar& v) { return v.startMin == v.startMax && v.endMin == v.endMax; };
  bool certainly = true;
  bool possibly = true;
  bool allFixed = evalIsPresent(target) && isFixed(t);
  std::vector<EnergyTaskValue> values(tasks->argCount);
  for (uint32_t k = 0; k < tasks->argCount; ++k) {
    AstNode* task = tasks->arg(k);
    if (evalIsAbsent(task)) continue;
    const AstIntervalVar& v = *task->as<AstIntervalVar>();
    allFixed &= evalIsPresent(task) && isFixed(v);
    values[k] = {true, v.startMin, v.endMin};
    if (after) {
      certainly &= v.startMin >= t.endMax;
      if (evalIsPresent(task)) possibly &= v.startMax >= t.endMin;
    } else {
      certainly &= v.endMax <= t.startMin;
      if (evalIsPresent(task)) possibly &= v.endMin <= t.startMax;
    }
  }
  const auto* heights = node->arg(2)->as<AstIntArray>();
  if (allFixed && heights->count == tasks->argCount) {
    const bool holds = precedenceEnergyHolds(after, t.startMin, t.endMin, values.data(), heights->values(),
                                             tasks->argCount, energy->capacity);
    return setFlags(node, holds, holds);
  }
  // Not fixed yet: the precedences may decide it, the bound not (unless the tasks all fit).
  std::vector<uint32_t> kept(tasks->argCount);
  if (heights->count == tasks->argCount &&
      planPrecedenceEnergy(heights->values(), tasks->argCount, energy->capacity, kept.data()).shape !=
          PrecedenceEnergyShape::None) {
    certainly = false;
  }
  setFlags(node, certainly, possibly || !evalIsPresent(target));
}

// The sums and evaluations of a step function and their range constraints.
void Evaluator::stepFunction(AstNode* node) {
  const Steps f = stepsOf(node->arg(0));
  AstNode* x = node->arg(1);
  const bool overInterval =
      node->kind == AstKind::StepFunctionSum || node->kind == AstKind::StepFunctionSumInRange;
  const bool isExpression =
      node->kind == AstKind::StepFunctionSum || node->kind == AstKind::StepFunctionEval;
  if (evalIsAbsent(x)) {
    if (isExpression) {
      node->setPresenceStatus(PS::Absent);
      return setRange(node, INT32_MAX, -INT32_MAX);
    }
    return setState(node, PS::Absent, true, false);
  }
  const PS presence = evalPresenceOf(x);
  EvalRange r{0, 0};
  if (overInterval) {
    r = stepSumRange(f, *x->as<AstIntervalVar>());
  } else {
    const EvalRange a = evalRangeOf(x);
    r = stepRange(f, a.lo, a.hi);
  }
  if (node->kind == AstKind::StepFunctionSum) {
    // A value like any other: a sum beyond the value range is an overflow.
    return clamped(node, presence, r.lo, r.hi, "Numerical overflow in sum expression.");
  }
  if (isExpression) {
    node->setPresenceStatus(presence);
    return setRange(node, r.lo, r.hi);
  }
  const AstRangeConstraintNode* bounds = node->as<AstRangeConstraintNode>();
  const int64_t lo = bounds->lo;
  const int64_t hi = bounds->hi;
  if (node->kind == AstKind::StepFunctionEvalNotInRange) {
    if (hi < lo) return setState(node, presence, true, true);
    return setState(node, presence, hi < r.lo || r.hi < lo, hi < r.hi || r.lo < lo);
  }
  if (hi < lo) return setState(node, presence, false, false);
  setState(node, presence, hi >= r.hi && r.lo >= lo, hi >= r.lo && r.hi >= lo);
}

// The interval may occupy no point where f is 0. It occupies its extent [start, end) and, when
// its length is 0, its start: so a zero-length interval may sit where a zero step ends but not
// where one begins, and any interval may end exactly where one begins. forbidStart and forbidEnd
// test f at the start and at the end itself.
void Evaluator::forbid(AstNode* node) {
  AstNode* interval = node->arg(0);
  const Steps f = stepsOf(node->arg(1));
  if (evalIsAbsent(interval)) return setState(node, PS::Absent, true, false);
  const PS presence = evalPresenceOf(interval);
  const AstIntervalVar& v = *interval->as<AstIntervalVar>();
  if (node->kind != AstKind::ForbidExtent) {
    const EvalRange r = node->kind == AstKind::ForbidStart ? EvalRange{v.startMin, v.startMax}
                                                       : EvalRange{v.endMin, v.endMax};
    return setState(node, presence, !stepValueMet(f, r.lo, r.hi, true),
                    stepValueMet(f, r.lo, r.hi, false));
  }
  // Every placement occupies points within [start min, max(end max - 1, start max)], and always
  // occupies its start and the compulsory part [start max, end min).
  const int64_t lastOccupied = std::max<int64_t>(int64_t(v.endMax) - 1, v.startMax);
  const bool certainly = !stepValueMet(f, v.startMin, lastOccupied, true);
  const bool possibly = stepValueMet(f, v.startMin, v.startMax, false) &&
                        !stepValueMet(f, v.startMax, int64_t(v.endMin) - 1, true);
  setState(node, presence, certainly, possibly);
}

void Evaluator::decision(AstNode* node) {
  const AstDecisionNode* d = node->as<AstDecisionNode>();
  AstNode* var = node->arg(0);
  switch (node->kind) {
    case AstKind::DecisionIntVar:
    case AstKind::DecisionIntervalVar:
      if (evalIsOptional(var)) return setFlags(node, false, true);
      if (d->variant == 1) return setFlags(node, evalIsAbsent(var), !evalIsPresent(var));
      return setFlags(node, evalIsPresent(var), !evalIsAbsent(var));
    case AstKind::DecisionIntVarBound:
      return decideBound(node, var, evalIsAbsent(var) ? EvalRange{0, 0} : evalRangeOf(var), d->variant,
                         d->decisionValue);
    default: {
      const int32_t attribute = d->variant < 4 ? 0 : 1;
      return decideBound(node, var, attributeRange(var, attribute), d->variant % 4,
                         d->decisionValue);
    }
  }
}

void Evaluator::noGood(AstNode* node) {
  AstNode* decisions = node->arg(0);
  node->setPresenceStatus(PS::Present);
  for (uint32_t k = 0; k < decisions->argCount; ++k) {
    AstNode* decision = decisions->arg(k);
    const AstDecisionNode* d = decision->as<AstDecisionNode>();
    if (d->truthMin != d->truthMax) return setFlags(node, false, true);
    const bool flag = d->decisionFlag != 0;
    if ((d->truthMin != 0) != flag) return setFlags(node, flag, flag);
  }
  setFlags(node, true, true);
}

void Evaluator::evaluate(AstNode* node) {
  if (isBoolOperator(node->kind)) return node->kind == AstKind::BoolNot ? unary(node) : binary(node);
  switch (node->kind) {
    case AstKind::ReusableBoolExpr:
    case AstKind::ReusableIntExpr:
    case AstKind::IntNeg:
    case AstKind::IntInRange:
    case AstKind::IntNotInRange:
    case AstKind::IntAbs:
    case AstKind::AttributeOf:
      return unary(node);
    case AstKind::IntPlus:
    case AstKind::IntMinus:
    case AstKind::IntTimes:
    case AstKind::IntDiv:
    case AstKind::IntEq:
    case AstKind::IntNe:
    case AstKind::IntLt:
    case AstKind::IntLe:
    case AstKind::IntGt:
    case AstKind::IntGe:
    case AstKind::IntMin2:
    case AstKind::IntMax2:
    case AstKind::Modulo:
      return binary(node);
    case AstKind::IntSquare:
      return square(node);
    case AstKind::IntCount:
      return count(node);
    case AstKind::IntElement:
    case AstKind::IntExprElement:
      return element(node);
    case AstKind::OverlapLength:
      return overlapLength(node);
    case AstKind::FloatEq:
    case AstKind::FloatNe:
    case AstKind::FloatLt:
    case AstKind::FloatLe:
    case AstKind::FloatGt:
    case AstKind::FloatGe:
      return floatComparison(node);
    case AstKind::ReusableFloatExpr:
    case AstKind::FloatNeg:
    case AstKind::FloatAbs:
    case AstKind::FloatSquare:
    case AstKind::FloatPlus:
    case AstKind::FloatMinus:
    case AstKind::FloatTimes:
    case AstKind::FloatDiv:
    case AstKind::FloatMin2:
    case AstKind::FloatMax2:
      return floatArithmetic(node);
    case AstKind::IntPresenceOf:
    case AstKind::IntervalPresenceOf: {
      AstNode* x = node->arg(0);
      node->setPresenceStatus(PS::Present);
      return setBool(node, evalIsPresent(x), !evalIsAbsent(x));
    }
    case AstKind::IntGuard:
    case AstKind::AttributeOr:
      return attributeOr(node);
    case AstKind::IntIdentity:
      return identity(node);
    case AstKind::IntSum:
      return sum(node);
    case AstKind::IntMin:
      return minMax(node, true);
    case AstKind::IntMax:
      return minMax(node, false);
    case AstKind::LinearExpr:
      return linear(node);
    case AstKind::IntLexLe:
    case AstKind::IntLexLt:
    case AstKind::IntLexGe:
    case AstKind::IntLexGt:
      return lex(node);
    case AstKind::AlternativeCost:
      return alternativeCost(node);
    case AstKind::Precedence:
      return precedence(node);
    case AstKind::Alternative:
      return alternative(node);
    case AstKind::Span:
      return span(node);
    case AstKind::NoOverlap:
      return noOverlap(node);
    case AstKind::Pulse:
    case AstKind::StepAtStartOrEnd:
    case AstKind::StepAt:
    case AstKind::CumulPlus:
    case AstKind::CumulMinus:
    case AstKind::CumulNeg:
    case AstKind::CumulSum:
      return dropCumulProfile(node);
    case AstKind::CumulLe:
    case AstKind::CumulGe: {
      const CumulEvaluation& profile = computeCumulProfile(node->arg(0));
      const int32_t limit = node->as<AstCumulBoundNode>()->limit;
      const CumulVerdict verdict = node->kind == AstKind::CumulLe ? cumulLeVerdict(profile, limit)
                                                                  : cumulGeVerdict(profile, limit);
      return setState(node, PS::Present, verdict.certainly, verdict.possibly);
    }
    case AstKind::PrecedenceEnergy:
      return precedenceEnergy(node);
    case AstKind::StepFunctionSum:
    case AstKind::StepFunctionSumInRange:
    case AstKind::StepFunctionEval:
    case AstKind::StepFunctionEvalInRange:
    case AstKind::StepFunctionEvalNotInRange:
      return stepFunction(node);
    case AstKind::ForbidExtent:
    case AstKind::ForbidStart:
    case AstKind::ForbidEnd:
      return forbid(node);
    case AstKind::DecisionIntVar:
    case AstKind::DecisionIntervalVar:
    case AstKind::DecisionIntVarBound:
    case AstKind::DecisionIntervalVarBound:
      return decision(node);
    case AstKind::NoGood:
      return noGood(node);
    default:
      // Constants, variables, arrays, step functions, the float sums, extrema, linear
      // expressions and elements keep the state they were built with: a value range over
      // everything, which decides nothing.
      return;
  }
}

}  // namespace

ExactRange stepFunctionSumRange(const AstNode* sum) {
  const EvalRange r =
      stepSumRange(stepsOf(sum->argReadOnly(0)), *sum->argReadOnly(1)->as<AstIntervalVar>());
  return {r.lo, r.hi};
}

void Transformer::evaluateNode(AstNode* node) {
  Evaluator evaluator(*this);
  evaluator.evaluate(node);
}

}  // namespace morvane::model
