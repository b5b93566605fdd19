// Comparison normalisation: every integer comparison, range test and one-position lexicographic
// constraint becomes a range condition on the canonical linear form of its operands (x - y, or
// x alone), which the toolkit turns into intInRange, intNotInRange, a boolean operator or a
// precedence. Afterwards no intEq, intNe, intLt, intLe, intGt or intGe node is left.
//
// A one-position lexicographic constraint compares nothing when an element is absent: "less"
// is then false and "less or equal" true. The strict forms are therefore rewritten only over
// present elements, where they agree with x < y (x > y); the others agree with x <= y (x >= y),
// which is void, hence true, when an element is absent.
//
// Two operands in the value range may lie further apart than it: such a comparison is made over
// their difference saturated at the range's ends, which keeps its truth for the bounds used here.
//
// A constant beyond the value range (any 32-bit value) is read only as the operand of a
// comparison. The comparison keeps its meaning against the exact constant: x <= 2000000000 holds
// for every x and x = 2000000000 for none. It becomes a range test of the other operand, whose
// values lie in the range, with the bounds moved by the constant in 64 bits; such a constant is
// never loaded into a form, which holds values of the model only.
//
// A float comparison that its operands' bounds decide, over operands that take integer values
// only (integer expressions and constants), is the integer comparison of the same relation and
// takes its path: the same range test, folded, kept or posted wherever the integer comparison's
// is. A float constant becomes the integer at which the comparison keeps its truth on every
// integer. An undecided float comparison stays as it is (the engine converts none).
#include <algorithm>
#include <cmath>
#include <limits>

#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

bool isWideConstant(const AstNode* n) {
  return n->kind == AstKind::IntConst && (minOf(n) < kValueMin || minOf(n) > kValueMax);
}

constexpr int64_t kNoLower = std::numeric_limits<int64_t>::min();
constexpr int64_t kNoUpper = std::numeric_limits<int64_t>::max();

// The comparison kinds in the order both families share: =, !=, <, <=, >, >=.
static_assert(uint32_t(AstKind::FloatGe) - uint32_t(AstKind::FloatEq) == 5 &&
              uint32_t(AstKind::IntGe) - uint32_t(AstKind::IntEq) == 5);
enum ComparisonRelation : uint32_t { CmpEq, CmpNe, CmpLt, CmpLe, CmpGt, CmpGe };

// The integer k such that x R c and x R k agree on every integer x of the value range, for the
// float constant c (c R x when the constant is on the left); false for NaN, which has none.
bool integerConstant(double c, uint32_t relation, bool onLeft, int32_t& k) {
  if (std::isnan(c)) return false;
  // c R x is x R' c with R' the mirrored relation.
  static constexpr uint32_t kMirrored[] = {CmpEq, CmpNe, CmpGt, CmpGe, CmpLt, CmpLe};
  if (onLeft) relation = kMirrored[relation];
  double rounded = std::floor(c);
  if (relation == CmpLt || relation == CmpGe) {
    rounded = std::ceil(c);
  } else if ((relation == CmpEq || relation == CmpNe) && rounded != c) {
    // No integer equals c: neither does the end of 32 bits, beyond the value range.
    rounded = std::numeric_limits<int32_t>::max();
  }
  // Beyond 32 bits the ends of 32 bits keep the truth: every x lies within +-1073741823.
  k = int32_t(std::clamp<double>(rounded, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max()));
  return true;
}

}  // namespace

bool NormalizeComparisons::asIntegerComparison(AstNode* node, AstKind& kind, AstNode*& x,
                                               AstNode*& y) {
  evaluateNode(node);
  if (minOf(node) != maxOf(node)) return false;
  // A constant is rounded against an integer operand; two constants are folded as they are.
  if (!isValueType(node->arg(0)->type) && !isValueType(node->arg(1)->type)) return false;
  const uint32_t relation = uint32_t(node->kind) - uint32_t(AstKind::FloatEq);
  AstNode* operands[] = {node->arg(0), node->arg(1)};
  for (uint32_t side = 0; side < 2; ++side) {
    if (isValueType(operands[side]->type)) continue;
    int32_t k = 0;
    if (operands[side]->kind != AstKind::FloatConst ||
        !integerConstant(operands[side]->as<AstExprNode>()->floatMin(), relation, side == 0,
                         k)) {
      return false;
    }
    operands[side] = newIntConst(*model_, k);
    roundedConstants_.push_back(operands[side]);
  }
  kind = AstKind(uint32_t(AstKind::IntEq) + relation);
  x = operands[0];
  y = operands[1];
  return true;
}

void NormalizeComparisons::run() {
  for (AstNode* node : ExistingNodes(*model_)) {
    rewrite(node);
    // A rounded constant that the rewrite folded into a bound, as it folds the constant operand
    // of an integer comparison, is used by nothing.
    for (AstNode* constant : roundedConstants_) {
      if (constant->useCount == 0) model_->releaseNode(constant);
    }
    roundedConstants_.clear();
  }
}

void NormalizeComparisons::rewrite(AstNode* node) {
  enum class Replacement { InRange, NotInRange };
  AstNode* x = nullptr;
  AstNode* y = nullptr;
  int32_t lower = 0;
  int32_t upper = 0;
  Replacement replacement = Replacement::InRange;
  AstKind kind = node->kind;
  switch (node->kind) {
    case AstKind::FloatEq:
    case AstKind::FloatNe:
    case AstKind::FloatLt:
    case AstKind::FloatLe:
    case AstKind::FloatGt:
    case AstKind::FloatGe:
      if (!asIntegerComparison(node, kind, x, y)) return;
      break;
    case AstKind::IntEq:
    case AstKind::IntNe:
    case AstKind::IntLt:
    case AstKind::IntLe:
    case AstKind::IntGt:
    case AstKind::IntGe:
      x = node->arg(0);
      y = node->arg(1);
      break;
    case AstKind::IntInRange:
    case AstKind::IntNotInRange:
      x = node->arg(0);
      lower = node->as<AstRangeTestNode>()->lo;
      upper = node->as<AstRangeTestNode>()->hi;
      replacement =
          node->kind == AstKind::IntInRange ? Replacement::InRange : Replacement::NotInRange;
      break;
    case AstKind::IntLexLe:
    case AstKind::IntLexLt:
    case AstKind::IntLexGe:
    case AstKind::IntLexGt: {
      AstNode* first = node->arg(0);
      AstNode* second = node->arg(1);
      if (first->argCount != 1 || second->argCount != 1) return;
      x = first->arg(0);
      y = second->arg(0);
      const bool strict = node->kind == AstKind::IntLexLt || node->kind == AstKind::IntLexGt;
      if (strict && (!isPresentNode(x) || !isPresentNode(y))) return;
      break;
    }
    default:
      return;
  }
  switch (kind) {
    case AstKind::IntNe:
      replacement = Replacement::NotInRange;
      break;
    case AstKind::IntLt:
    case AstKind::IntLexLt:
      lower = NoLowerBound;
      upper = -1;
      break;
    case AstKind::IntLe:
    case AstKind::IntLexLe:
      lower = NoLowerBound;
      break;
    case AstKind::IntGt:
    case AstKind::IntLexGt:
      lower = 1;
      upper = NoUpperBound;
      break;
    case AstKind::IntGe:
    case AstKind::IntLexGe:
      upper = NoUpperBound;
      break;
    default:
      break;
  }
  if (y != nullptr && (isWideConstant(x) || isWideConstant(y))) {
    // x - y in [lower, upper]: with y = c, x in [lower + c, upper + c]; with x = c, y in
    // [c - upper, c - lower].
    const bool onRight = isWideConstant(y);
    const int64_t c = minOf(onRight ? y : x);
    const int64_t lo = lower == NoLowerBound ? kNoLower : int64_t(lower);
    const int64_t hi = upper == NoUpperBound ? kNoUpper : int64_t(upper);
    int64_t testLower = kNoLower;
    int64_t testUpper = kNoUpper;
    if (onRight) {
      if (lo != kNoLower) testLower = lo + c;
      if (hi != kNoUpper) testUpper = hi + c;
    } else {
      if (hi != kNoUpper) testLower = c - hi;
      if (lo != kNoLower) testUpper = c - lo;
      x = y;
    }
    y = nullptr;
    if (isWideConstant(x)) {
      // Two constants: evaluation decides the comparison exactly.
      evaluateNode(node);
      model_->replaceNode(node, newDecidedConst(*model_, *node));
      return;
    }
    lower = rangeLowerBound(testLower);
    upper = rangeUpperBound(testUpper);
  }
  if (y != nullptr) {
    loadDifference(x, y);
  } else {
    loadExpr(x);
  }
  canonicalize();
  // Posted as it stands, a difference that may pass the value range would be held to it and
  // refuse values of x and y that the comparison accepts: the comparison is made over their
  // saturated difference instead, unless it is a precedence, which posts no difference at all.
  if (y != nullptr && postedFormMayLeaveValueRange() &&
      !(node->hasFlag(AstNode::RootFlag) && replacement == Replacement::InRange &&
        precedenceFits(lower, upper))) {
    loadSaturatedDifference(x, y);
  }
  if (replacement == Replacement::InRange) {
    replaceByInRange(node, lower, upper);
  } else {
    rewriteNotInRange(node, lower, upper);
  }
}

}  // namespace morvane::model
