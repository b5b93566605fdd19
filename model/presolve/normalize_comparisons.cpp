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

}  // namespace

void NormalizeComparisons::run() {
  for (AstNode* node : ExistingNodes(*model_)) rewrite(node);
}

void NormalizeComparisons::rewrite(AstNode* node) {
  enum class Replacement { InRange, NotInRange };
  AstNode* x = nullptr;
  AstNode* y = nullptr;
  int32_t lower = 0;
  int32_t upper = 0;
  Replacement replacement = Replacement::InRange;
  switch (node->kind) {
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
  switch (node->kind) {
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
