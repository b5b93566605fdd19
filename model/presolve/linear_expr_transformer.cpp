#include "model/presolve/linear_expr_transformer.h"

#include <algorithm>
#include <cstdlib>

#include "model/presolve/node_builders.h"

namespace morvane::model {

namespace {

using PS = PresenceStatus;

constexpr int64_t B = kValueMax;

bool inValueRange(int64_t v) { return v >= -B && v <= B; }

// Exact for negative numerators, where C++ division truncates toward zero.
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
int64_t ceilDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

bool isFixedLeaf(const AstNode* n) {
  switch (n->kind) {
    case AstKind::IntConst:
    case AstKind::BoolConst:
    case AstKind::IntVar:
    case AstKind::BoolVar:
      return isPresentFixed(n);
    default:
      return false;
  }
}

// The kinds flatten opens into their operands (a product only with a fixed factor).
bool opensInForm(AstKind kind) {
  switch (kind) {
    case AstKind::BoolNot:
    case AstKind::IntNeg:
    case AstKind::IntPlus:
    case AstKind::IntMinus:
    case AstKind::IntTimes:
    case AstKind::IntSum:
    case AstKind::LinearExpr:
      return true;
    default:
      return false;
  }
}

bool isAttributePoint(const AstNode* n) {
  return n->kind == AstKind::AttributeOf && n->as<AstAttributeOf>()->attribute != 2;
}

}  // namespace

void IntLinearExprTransformer::loadLinearNode(AstNode* node) {
  const AstLinearExpr* linear = node->as<AstLinearExpr>();
  const AstIntArray* coefficients = node->arg(0)->as<AstIntArray>();
  AstNode* expressions = node->arg(1);
  terms_.clear();
  const uint32_t n = std::min(coefficients->count, expressions->argCount);
  for (uint32_t k = 0; k < n; ++k) {
    terms_.push_back({coefficients->values()[k], false, expressions->arg(k)});
  }
  constant_ = linear->constant;
  mode_ = node->presenceStatus();
}

void IntLinearExprTransformer::loadExpr(AstNode* x) {
  mode_ = x->presenceStatus();
  if (mode_ == PS::Absent) {
    terms_.clear();
    constant_ = 0;
    return;
  }
  pending_.push_back({1, false, x});
  flatten();
}

void IntLinearExprTransformer::loadDifference(AstNode* x, AstNode* y) {
  mode_ = isPresentNode(x) && isPresentNode(y) ? PS::Present : PS::Optional;
  pending_.push_back({1, false, x});
  pending_.push_back({-1, false, y});
  flatten();
}

bool IntLinearExprTransformer::addToConstant(int64_t k, int64_t value) {
  const int64_t sum = constant_ + k * value;
  if (!inValueRange(sum)) return false;
  constant_ = static_cast<int32_t>(sum);
  return true;
}

void IntLinearExprTransformer::openLinearExpr(int32_t k, AstNode* n) {
  const AstIntArray* coefficients = n->arg(0)->as<AstIntArray>();
  AstNode* expressions = n->arg(1);
  const uint32_t count = std::min(coefficients->count, expressions->argCount);
  bool fits = inValueRange(constant_ + int64_t(k) * n->as<AstLinearExpr>()->constant);
  for (uint32_t i = 0; fits && i < count; ++i) {
    fits = inValueRange(int64_t(k) * coefficients->values()[i]);
  }
  if (!fits) return appendWhole(k, n);
  addToConstant(k, n->as<AstLinearExpr>()->constant);
  for (uint32_t i = count; i-- > 0;) {
    pending_.push_back({k * coefficients->values()[i], false, expressions->arg(i)});
  }
}

bool IntLinearExprTransformer::operandTermsFit(int64_t k, const AstNode* n) {
  auto fits = [](int64_t coefficient, const AstNode* term) {
    return term == nullptr || fitsValueRange(scaledTermRange(coefficient, term));
  };
  switch (n->kind) {
    case AstKind::IntNeg:
      return fits(-k, n->argReadOnly(0));
    case AstKind::IntPlus:
    case AstKind::IntMinus:
      return fits(k, n->argReadOnly(0)) && fits(k, n->argReadOnly(1));
    case AstKind::IntTimes: {
      const AstNode* a = n->argReadOnly(0);
      const AstNode* b = n->argReadOnly(1);
      if (isFixedLeaf(b)) return fits(k * minOf(b), a);
      if (isFixedLeaf(a)) return fits(k * minOf(a), b);
      return true;
    }
    case AstKind::IntSum: {
      const AstNode* elements = n->argReadOnly(0);
      for (uint32_t i = 0; i < elements->argCount; ++i) {
        if (!fits(k, elements->argReadOnly(i))) return false;
      }
      return true;
    }
    case AstKind::LinearExpr: {
      const AstIntArray* coefficients = n->argReadOnly(0)->as<AstIntArray>();
      const AstNode* expressions = n->argReadOnly(1);
      const uint32_t count = std::min(coefficients->count, expressions->argCount);
      for (uint32_t i = 0; i < count; ++i) {
        if (!fits(k * coefficients->values()[i], expressions->argReadOnly(i))) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

void IntLinearExprTransformer::flatten() {
  terms_.clear();
  constant_ = 0;
  while (!pending_.empty()) {
    const LinearTerm entry = pending_.back();
    pending_.pop_back();
    const int32_t k = entry.coefficient;
    AstNode* n = entry.node;
    if (isAbsentNode(n)) {
      if (mode_ == PS::Present) continue;
      mode_ = PS::Absent;
      terms_.clear();
      pending_.clear();
      return;
    }
    // Before the fixed test: a range the clamp cut to one value is no constant.
    if (mayLeaveValueRange(n)) {
      appendWhole(k, n);
      continue;
    }
    // A fixed node that the form opens is opened rather than folded: an operand beneath it may
    // hold a value cut by the clamp, which must stay whole.
    if (isPresentFixed(n) && !opensInForm(n->kind)) {
      if (!addToConstant(k, minOf(n))) appendWhole(k, n);
      continue;
    }
    if (mode_ == PS::Present) {
      if (k == 0) continue;
      if (!isPresentNode(n)) {
        appendWhole(k, n);
        continue;
      }
    }
    // Opened, k * n gives its operands the coefficients k (or k times a factor); each such term
    // must fit on its own, where k * (x - c) may fit and k * x not: n then stays whole.
    if (!operandTermsFit(k, n)) {
      appendWhole(k, n);
      continue;
    }
    switch (n->kind) {
      case AstKind::BoolNot:
        if (!addToConstant(k, 1)) {
          appendWhole(k, n);
        } else {
          pending_.push_back({-k, false, n->arg(0)});
        }
        break;
      case AstKind::IntNeg:
        pending_.push_back({-k, false, n->arg(0)});
        break;
      case AstKind::IntPlus:
        pending_.push_back({k, false, n->arg(1)});
        pending_.push_back({k, false, n->arg(0)});
        break;
      case AstKind::IntMinus:
        pending_.push_back({-k, false, n->arg(1)});
        pending_.push_back({k, false, n->arg(0)});
        break;
      case AstKind::IntTimes: {
        AstNode* a = n->arg(0);
        AstNode* b = n->arg(1);
        AstNode* other = nullptr;
        int64_t factor = 0;
        // A factor is a constant, or a variable fixed to one value: an expression's single value
        // may be one the clamp cut.
        if (isFixedLeaf(b)) {
          factor = minOf(b);
          other = a;
        } else if (isFixedLeaf(a)) {
          factor = minOf(a);
          other = b;
        }
        const int64_t product = k * factor;
        if (other == nullptr || !inValueRange(product)) {
          appendWhole(k, n);
        } else {
          pending_.push_back({static_cast<int32_t>(product), false, other});
        }
        break;
      }
      case AstKind::IntSum: {
        AstNode* elements = n->arg(0);
        // Absent elements count 0: outside a present form it opens only when none can be absent.
        bool open = true;
        for (uint32_t i = 0; mode_ != PS::Present && open && i < elements->argCount; ++i) {
          open = isPresentNode(elements->arg(i));
        }
        if (!open) {
          appendWhole(k, n);
          break;
        }
        for (uint32_t i = 0; i < elements->argCount; ++i) {
          pending_.push_back({k, false, elements->arg(i)});
        }
        break;
      }
      case AstKind::LinearExpr: {
        const bool optionalForm = n->as<AstLinearExpr>()->isOptional != 0;
        bool open = (mode_ == PS::Present && !optionalForm) ||
                    (mode_ == PS::Optional && optionalForm);
        if (!open) {
          AstNode* expressions = n->arg(1);
          open = true;
          for (uint32_t i = 0; open && i < expressions->argCount; ++i) {
            open = isPresentNode(expressions->arg(i));
          }
        }
        if (open) {
          openLinearExpr(k, n);
        } else {
          appendWhole(k, n);
        }
        break;
      }
      case AstKind::IntGuard:
        // Over a present operand the guard is the operand: opened, a comparison of the two
        // merges them instead of leaving bounds propagation to close x < guard(x) step by step.
        if (isPresentNode(n->arg(0))) {
          pending_.push_back({k, false, n->arg(0)});
        } else {
          appendWhole(k, n);
        }
        break;
      default:
        appendWhole(k, n);
        break;
    }
  }
}

bool IntLinearExprTransformer::foldFixedTerms() {
  bool folded = false;
  for (LinearTerm& t : terms_) {
    if (isPresentFixed(t.node) && !mayLeaveValueRange(t.node) &&
        addToConstant(t.coefficient, minOf(t.node))) {
      t.marked = true;
      folded = true;
    }
  }
  if (folded) removeMarked();
  return folded;
}

void IntLinearExprTransformer::removeMarked() {
  std::erase_if(terms_, [](const LinearTerm& t) { return t.marked; });
}

void IntLinearExprTransformer::dropNeutralTerms() {
  switch (mode_) {
    case PS::Present:
      std::erase_if(terms_,
                    [](const LinearTerm& t) { return t.coefficient == 0 || isAbsentNode(t.node); });
      break;
    case PS::Optional:
      std::erase_if(terms_, [](const LinearTerm& t) {
        return t.coefficient == 0 && isPresentNode(t.node);
      });
      break;
    case PS::Absent:
      break;
  }
}

void IntLinearExprTransformer::sortAndMerge() {
  std::sort(terms_.begin(), terms_.end(), [](const LinearTerm& a, const LinearTerm& b) {
    return a.node->id < b.node->id;  // ids are unsigned
  });
  bool anyMarked = false;
  size_t head = 0;
  for (size_t i = 1; i < terms_.size(); ++i) {
    const int64_t merged = int64_t(terms_[head].coefficient) + terms_[i].coefficient;
    // A merge whose coefficient, or whose term (a term of a linear expression must fit on its
    // own), would leave the value range keeps the terms apart: x + x may fit where 2 * x cannot.
    if (terms_[i].node == terms_[head].node && inValueRange(merged) &&
        fitsValueRange(scaledTermRange(merged, terms_[i].node))) {
      terms_[head].coefficient = static_cast<int32_t>(merged);
      terms_[i].marked = true;
      anyMarked = true;
    } else {
      head = i;
    }
  }
  if (anyMarked) removeMarked();
}

void IntLinearExprTransformer::canonicalize() {
  sortAndMerge();
  dropNeutralTerms();
}

IntLinearExprTransformer::Bounds IntLinearExprTransformer::computeBounds() const {
  const Bounds fullRange{kValueMin, kValueMax, mode_};
  int64_t lower = constant_;
  int64_t upper = constant_;
  bool present = true;
  for (const LinearTerm& t : terms_) {
    if (isAbsentNode(t.node)) {
      if (mode_ == PS::Optional) return {NoUpperBound, NoLowerBound, PS::Absent};
      continue;
    }
    const int64_t a = int64_t(t.coefficient) * minOf(t.node);
    const int64_t b = int64_t(t.coefficient) * maxOf(t.node);
    int64_t low = std::clamp<int64_t>(std::min(a, b), -B, NoUpperBound);
    const int64_t largest = std::max(a, b);
    int64_t high = std::min<int64_t>(largest, B);
    if (largest < NoLowerBound || high < low) return fullRange;
    if (!isPresentNode(t.node)) {
      if (mode_ == PS::Present) {
        low = std::min<int64_t>(low, 0);
        high = std::max<int64_t>(high, 0);
      } else {
        present = false;
      }
    }
    lower += low;
    upper += high;
  }
  if (upper < NoLowerBound) return fullRange;
  upper = std::min(upper, B);
  lower = std::clamp<int64_t>(lower, -B, NoUpperBound);
  if (lower > upper) return fullRange;
  return {static_cast<int32_t>(lower), static_cast<int32_t>(upper),
          present ? PS::Present : PS::Optional};
}

AstNode* IntLinearExprTransformer::buildNode() {
  if (mode_ == PS::Absent) return newAbsentConst(*model_);
  if (terms_.empty()) return newIntConst(*model_, constant_);
  if (terms_.size() == 1 && constant_ == 0) {
    const LinearTerm& t = terms_[0];
    AstNode* node = t.node;
    if (t.coefficient != 1) {
      AstNode* const args[] = {newIntConst(*model_, t.coefficient), t.node};
      node = newExpr(*model_, AstKind::IntTimes, AstType::IntExpr, args);
      evaluateNode(node);
    }
    if (mode_ == PS::Present && !isPresentNode(node)) {
      // Absence counts 0 in a present form.
      AstNode* const args[] = {node};
      AstIntGuard* guard = newExpr<AstIntGuard>(*model_, AstKind::IntGuard, AstType::IntExpr, args);
      guard->absentValue = 0;
      evaluateNode(guard);
      node = guard;
    }
    return node;
  }
  coefScratch_.clear();
  nodeScratch_.clear();
  for (const LinearTerm& t : terms_) {
    coefScratch_.push_back(t.coefficient);
    nodeScratch_.push_back(t.node);
  }
  AstNode* const args[] = {model_->createIntArray(coefScratch_),
                           newNodeArray(*model_, AstKind::IntExprArray, nodeScratch_)};
  AstLinearExpr* linear =
      newExpr<AstLinearExpr>(*model_, AstKind::LinearExpr, AstType::IntExpr, args);
  linear->isOptional = mode_ == PS::Present ? 0 : 1;
  linear->constant = constant_;
  evaluateNode(linear);
  return linear;
}

ExactRange IntLinearExprTransformer::termsRange() const {
  ExactRange sum{0, 0};
  for (const LinearTerm& t : terms_) {
    if (isAbsentNode(t.node)) continue;
    const ExactRange r = scaledTermRange(t.coefficient, t.node);
    sum.lo += r.lo;
    sum.hi += r.hi;
  }
  return sum;
}

bool IntLinearExprTransformer::termsMayLeaveValueRange() const {
  return !fitsValueRange(termsRange());
}

bool IntLinearExprTransformer::postedFormMayLeaveValueRange() const {
  if (mode_ == PS::Absent) return false;
  const ExactRange terms = termsRange();
  return !fitsValueRange(terms) &&
         !fitsValueRange({terms.lo + constant_, terms.hi + constant_});
}

void IntLinearExprTransformer::normalizeRange(int32_t& lower, int32_t& upper) {
  for (;;) {
    // Without its constant the form's values could pass the value range where the expression's
    // do not, and a range that passes it is clamped where the form is posted: the constant stays.
    if (constant_ != 0 && termsMayLeaveValueRange()) return;
    if (lower != NoLowerBound) lower = rangeLowerBound(int64_t(lower) - constant_);
    if (upper != NoUpperBound) upper = rangeUpperBound(int64_t(upper) - constant_);
    constant_ = 0;
    if (terms_.empty()) return;
    if (std::none_of(terms_.begin(), terms_.end(),
                     [](const LinearTerm& t) { return t.coefficient > 0; })) {
      for (LinearTerm& t : terms_) t.coefficient = -t.coefficient;
      const int32_t oldLower = lower;
      lower = -upper;
      upper = -oldLower;
    }
    int32_t m = std::abs(terms_[0].coefficient);
    for (const LinearTerm& t : terms_) m = std::min(m, std::abs(t.coefficient));
    if (m > 1 && std::all_of(terms_.begin(), terms_.end(),
                             [m](const LinearTerm& t) { return t.coefficient % m == 0; })) {
      for (LinearTerm& t : terms_) t.coefficient /= m;
      if (lower != NoLowerBound) lower = static_cast<int32_t>(ceilDiv(lower, m));
      if (upper != NoUpperBound) upper = static_cast<int32_t>(floorDiv(upper, m));
    }
    if (terms_.size() != 1 || terms_[0].coefficient != 1) return;
    AstNode* q = terms_[0].node;
    if (q->kind != AstKind::IntDiv) return;
    AstNode* x = q->arg(0);
    AstNode* d = q->arg(1);
    if (!isPresentFixed(d) || minOf(d) == 0) return;
    const int64_t divisor = minOf(d);
    const int64_t a = std::abs(divisor);
    const int64_t g = -B / a;
    int64_t lo = std::max<int64_t>(lower, g);
    int64_t hi = std::min<int64_t>(upper, -g);
    if (lo > hi) return;
    lo *= divisor;
    hi *= divisor;
    if (divisor < 0) std::swap(lo, hi);
    if (hi >= 0) hi += a - 1;
    if (lo <= 0) lo -= a - 1;
    lower = static_cast<int32_t>(lo);
    upper = static_cast<int32_t>(hi);
    if (mode_ == PS::Present && !isPresentNode(q)) {
      // Absent together: x div d is absent exactly when x is, and 0 div d is 0.
      terms_[0].node = x;
      continue;
    }
    mode_ = x->presenceStatus();
    if (mode_ == PS::Absent) {
      terms_.clear();
      continue;
    }
    pending_.push_back({1, false, x});
    flatten();
    canonicalize();
  }
}

AstNode* IntLinearExprTransformer::newBoolPattern(AstKind kind, AstNode* a, AstNode* b) {
  return newBinaryExpr(kind, AstType::BoolExpr, a, b);
}

bool IntLinearExprTransformer::boolPair(LinearTerm*& first, LinearTerm*& second) {
  if (mode_ != PS::Present || terms_.size() != 2) return false;
  first = &terms_[0];
  second = &terms_[1];
  // In a present form an absent boolean counts 0, which no boolean operator over it means.
  for (const LinearTerm* t : {first, second}) {
    if (!isBoolType(t->node->type) || !isPresentNode(t->node)) return false;
    if (std::abs(t->coefficient) != 1) return false;
  }
  return true;
}

AstNode* IntLinearExprTransformer::matchBoolInRange(int32_t lower, int32_t upper) {
  LinearTerm* s = nullptr;
  LinearTerm* t = nullptr;
  if (!boolPair(s, t)) return nullptr;
  if (s->coefficient == 1 && t->coefficient == 1) {
    if (lower == 1 && upper > 1) return newBoolPattern(AstKind::BoolOr, s->node, t->node);
    if (upper == 1 && lower <= 0) return newBoolPattern(AstKind::BoolNand, s->node, t->node);
    if (lower == 1 && upper == 1) return newBoolPattern(AstKind::BoolNe, s->node, t->node);
    return nullptr;
  }
  if (s->coefficient == t->coefficient) return nullptr;
  AstNode* q = s->coefficient == 1 ? s->node : t->node;
  AstNode* p = s->coefficient == 1 ? t->node : s->node;
  if (lower == 0 && upper == 0) return newBoolPattern(AstKind::BoolEq, q, p);
  if (lower == 0 && upper > 0) return newBoolPattern(AstKind::BoolImplies, p, q);
  if (upper == 0 && lower < 0) return newBoolPattern(AstKind::BoolImplies, q, p);
  return nullptr;
}

AstNode* IntLinearExprTransformer::matchBoolNotInRange(int32_t lower, int32_t upper) {
  LinearTerm* s = nullptr;
  LinearTerm* t = nullptr;
  if (!boolPair(s, t)) return nullptr;
  if (s->coefficient == 1 && t->coefficient == 1) {
    if (upper == 0 && lower <= 0) return newBoolPattern(AstKind::BoolOr, s->node, t->node);
    if (lower == 1 && upper == 1) return newBoolPattern(AstKind::BoolEq, s->node, t->node);
    if (lower == 2 && upper >= 2) return newBoolPattern(AstKind::BoolNand, s->node, t->node);
    return nullptr;
  }
  if (s->coefficient == t->coefficient) return nullptr;
  AstNode* q = s->coefficient == 1 ? s->node : t->node;
  AstNode* p = s->coefficient == 1 ? t->node : s->node;
  if (lower == 0 && upper == 0) return newBoolPattern(AstKind::BoolNe, q, p);
  if (lower == 1 && upper > 0) return newBoolPattern(AstKind::BoolImplies, q, p);
  if (upper == -1 && lower < 0) return newBoolPattern(AstKind::BoolImplies, p, q);
  return nullptr;
}

bool IntLinearExprTransformer::precedenceParts(int32_t lower, int32_t upper,
                                               PrecedenceParts& parts) const {
  if (mode_ == PS::Absent || terms_.size() != 2) return false;
  if (int64_t(terms_[0].coefficient) + terms_[1].coefficient != 0 ||
      std::abs(terms_[0].coefficient) != 1) {
    return false;
  }
  for (const LinearTerm& t : terms_) {
    if (!isAttributePoint(t.node)) return false;
    // In a present form an absent attribute counts 0; a precedence would be void instead.
    if (mode_ == PS::Present && !isPresentNode(t.node)) return false;
  }
  const AstNode* r = terms_[0].coefficient == 1 ? terms_[0].node : terms_[1].node;
  const AstNode* s = terms_[0].coefficient == 1 ? terms_[1].node : terms_[0].node;
  // The form is r - s + constant (the constant stays when r - s may pass the value range): the
  // bounds on r - s, exact in 64 bits.
  const bool hasLower = lower != NoLowerBound;
  const bool hasUpper = upper != NoUpperBound;
  const int64_t lo = int64_t(lower) - constant_;
  const int64_t hi = int64_t(upper) - constant_;
  parts.equality = hasLower && hasUpper && lo == hi;
  if (hasUpper && (parts.equality || !hasLower)) {
    // r - s <= hi: r + (-hi) <= s.
    parts.first = r;
    parts.second = s;
    parts.delay = -hi;
  } else if (hasLower && !hasUpper) {
    // r - s >= lo: s + lo <= r. No bound at all needs no constraint.
    parts.first = s;
    parts.second = r;
    parts.delay = lo;
  } else {
    return false;
  }
  return inValueRange(parts.delay);
}

bool IntLinearExprTransformer::precedenceFits(int32_t lower, int32_t upper) const {
  PrecedenceParts parts;
  return precedenceParts(lower, upper, parts);
}

AstNode* IntLinearExprTransformer::matchPrecedence(int32_t lower, int32_t upper) {
  PrecedenceParts parts;
  if (!precedenceParts(lower, upper, parts)) return nullptr;
  AstNode* firstInterval = const_cast<AstNode*>(parts.first)->arg(0);
  AstNode* secondInterval = const_cast<AstNode*>(parts.second)->arg(0);
  AstNode* delayNode =
      parts.delay != 0 ? newIntConst(*model_, static_cast<int32_t>(parts.delay)) : nullptr;
  AstNode* const args[] = {firstInterval, secondInterval, delayNode};
  AstPrecedence* precedence = newRootConstraint<AstPrecedence>(*model_, AstKind::Precedence, args);
  precedence->precedenceType = (parts.second->as<AstAttributeOf>()->attribute == 0 ? 1 : 0) |
                               (parts.first->as<AstAttributeOf>()->attribute == 0 ? 2 : 0) |
                               (parts.equality ? 4 : 0);
  model_->linkSubtree(precedence, nullptr);
  evaluateNode(precedence);
  return precedence;
}

void IntLinearExprTransformer::loadSaturatedDifference(AstNode* x, AstNode* y) {
  // d = min(max(x, max(y, 0) - B), min(y, 0) + B) - y. The clamp of x lies within B of y on
  // both sides, so d is x - y wherever that lies in [-B, B] and -B or B beyond; every node lies
  // in [-B, B] for any x and y in it (max(y, 0) - B in [-B, 0], min(y, 0) + B in [0, B]).
  auto newSubExpr = [&](AstKind kind, AstNode* u, AstNode* v) {
    return newBinaryExpr(kind, AstType::IntExpr, u, v);
  };
  AstNode* zero = newIntConst(*model_, 0);
  AstNode* b = newIntConst(*model_, kValueMax);
  AstNode* low = newSubExpr(AstKind::IntMinus, newSubExpr(AstKind::IntMax2, y, zero), b);
  AstNode* high = newSubExpr(AstKind::IntPlus, newSubExpr(AstKind::IntMin2, y, zero), b);
  AstNode* clamped = newSubExpr(AstKind::IntMin2, newSubExpr(AstKind::IntMax2, x, low), high);
  AstNode* d = newSubExpr(AstKind::IntMinus, clamped, y);
  terms_.clear();
  constant_ = 0;
  mode_ = d->presenceStatus();
  if (mode_ != PS::Absent) appendWhole(1, d);
}

void IntLinearExprTransformer::replaceByInRange(AstNode* node, int32_t lower, int32_t upper) {
  replaceByRangeTest(node, AstKind::IntInRange, lower, upper);
}

void IntLinearExprTransformer::replaceByNotInRange(AstNode* node, int32_t lower, int32_t upper) {
  replaceByRangeTest(node, AstKind::IntNotInRange, lower, upper);
}

void IntLinearExprTransformer::replaceByRangeTest(AstNode* node, AstKind kind, int32_t lower,
                                                  int32_t upper) {
  normalizeRange(lower, upper);
  if (node->hasFlag(AstNode::RootFlag)) {
    // The boolean patterns read the terms alone; a precedence takes a kept constant as its delay.
    AstNode* pattern = nullptr;
    if (kind == AstKind::IntInRange) {
      if (constant_ == 0) pattern = matchBoolInRange(lower, upper);
      if (pattern == nullptr) pattern = matchPrecedence(lower, upper);
    } else if (constant_ == 0) {
      pattern = matchBoolNotInRange(lower, upper);
    }
    if (pattern != nullptr) {
      model_->replaceNode(node, pattern);
      return;
    }
  }
  AstNode* const args[] = {buildNode()};
  AstRangeTestNode* test = newExpr<AstRangeTestNode>(*model_, kind, AstType::BoolExpr, args);
  test->lo = lower;
  test->hi = upper;
  evaluateNode(test);
  model_->replaceNode(node, test);
}

void IntLinearExprTransformer::rewriteNotInRange(AstNode* node, int32_t lower, int32_t upper) {
  if (computeBounds().presence != PS::Absent) {
    // Exact bounds, and the other side left open: the form's values may pass the value range,
    // and a bound clamped to it would stand for values beyond it, outside [lower, upper] too.
    const ExactRange terms = termsRange();
    if (terms.lo + constant_ >= lower) {
      // Never below the range: outside it means above it.
      return replaceByInRange(node, std::min(upper, kValueMax) + 1, NoUpperBound);
    }
    if (terms.hi + constant_ <= upper) {
      return replaceByInRange(node, NoLowerBound, std::max(lower, kValueMin) - 1);
    }
  }
  replaceByNotInRange(node, lower, upper);
}

}  // namespace morvane::model
