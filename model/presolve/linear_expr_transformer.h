#pragma once
// The base of the passes that rewrite integer arithmetic into linear forms: a linear-form
// accumulator, constant + sum of coefficient * node, with a presence mode, and the operations to
// load an expression tree into it, simplify it, bound it, turn it back into a node and rewrite a
// comparison of it against a range.
//
// Mode: Present, the form is present and a term whose node is absent counts 0 (an optional node
// stays one term and is never opened); Optional, the form is absent as soon as one term is;
// Absent, the form is absent and its terms mean nothing.
//
// Ranges of comparisons use -2147483647 for "no lower bound" and 2147483647 for "no upper bound";
// these markers are never shifted or divided, and negation swaps them. Coefficients, the constant
// and every product made while loading stay within +-1073741823: a fold or an opening that would
// leave that range is not made and the term stays whole, so nothing wraps around. A sum,
// difference, product or linear expression whose own value may leave the range stays whole too:
// its value must fit (the engine clamps its range, the checker calls a value beyond it an
// overflow), a condition that would vanish inside a wider form. Loading walks
// the tree with the explicit stack `pending_`, so a sum nested 100,000 deep loads like a flat one.
//
// The containers keep their capacity for the whole pass; one form is held at a time.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/limits.h"
#include "model/presolve/node_builders.h"
#include "model/presolve/transformer.h"

namespace morvane::model {

struct LinearTerm {
  int32_t coefficient;
  bool marked;  // to be removed by removeMarked
  AstNode* node;
};

inline constexpr int32_t NoLowerBound = kInt32Min;
inline constexpr int32_t NoUpperBound = kInt32Max;

// A bound of a range test from an exact one (the int64 limits for none). A form's values lie in
// the value range, while a document's bounds may be any 32-bit value and move by a constant:
// past the range on the open side a bound is none, past it on the other side it excludes every
// value (kValueMax + 1, kValueMin - 1). The test keeps its truth, and the bound fits 32 bits.
inline int32_t rangeLowerBound(int64_t lower) {
  return static_cast<int32_t>(std::clamp<int64_t>(lower, NoLowerBound, int64_t(kValueMax) + 1));
}
inline int32_t rangeUpperBound(int64_t upper) {
  return static_cast<int32_t>(std::clamp<int64_t>(upper, int64_t(kValueMin) - 1, NoUpperBound));
}

class IntLinearExprTransformer : public Transformer {
public:
  using Transformer::Transformer;

  struct Bounds {
    int32_t lower;
    int32_t upper;
    PresenceStatus presence;
  };

protected:
  // Loading replaces the current form.
  void loadLinearNode(AstNode* node);
  void loadExpr(AstNode* x);
  void loadDifference(AstNode* x, AstNode* y);
  void flatten();

  // Folds present fixed terms into the constant; true when any was folded.
  bool foldFixedTerms();
  void removeMarked();
  void dropNeutralTerms();
  // Terms by node id (unsigned), equal nodes merged into one term.
  void sortAndMerge();
  void canonicalize();

  Bounds computeBounds() const;
  // The exact range of the terms' sum without the constant (a term that may be absent counting
  // 0 too), and whether it may pass the value range.
  ExactRange termsRange() const;
  bool termsMayLeaveValueRange() const;
  // Whether the form that a range test would be posted over may pass the value range: the terms
  // may, and the constant (which normalizeRange then keeps) does not bring the sum back inside.
  bool postedFormMayLeaveValueRange() const;
  // Replaces the form by 1 * d, where d is a new node whose value is x - y saturated at the ends
  // of the value range, built only from nodes whose values stay in it for any x and y in it:
  // a comparison of x and y against bounds inside the range has the same truth over d, while
  // the plain difference would hold x - y itself to the range. Absent when x or y is.
  void loadSaturatedDifference(AstNode* x, AstNode* y);
  // A node equal to the form, added to the model and evaluated (or an existing node).
  AstNode* buildNode();

  // Brings "form in [lower, upper]" into canonical shape: constant 0, a positive coefficient,
  // coefficients without common factor, a division by a constant opened; the constant stays
  // (and the shape is left as it is) when the terms alone may leave the value range.
  void normalizeRange(int32_t& lower, int32_t& upper);
  // Replace a comparison node by an equivalent node over the current form.
  void replaceByInRange(AstNode* node, int32_t lower, int32_t upper);
  void replaceByNotInRange(AstNode* node, int32_t lower, int32_t upper);
  void rewriteNotInRange(AstNode* node, int32_t lower, int32_t upper);
  // Top-level patterns; null when the form and range do not fit.
  AstNode* matchBoolInRange(int32_t lower, int32_t upper);
  AstNode* matchBoolNotInRange(int32_t lower, int32_t upper);
  AstNode* matchPrecedence(int32_t lower, int32_t upper);
  // Whether matchPrecedence would build a precedence for the form in [lower, upper].
  bool precedenceFits(int32_t lower, int32_t upper) const;

  std::vector<LinearTerm> terms_;
  int32_t constant_ = 0;
  PresenceStatus mode_ = PresenceStatus::Present;
  std::vector<LinearTerm> pending_;
  std::vector<int32_t> coefScratch_;
  std::vector<AstNode*> nodeScratch_;

private:
  // Adds k * value to the constant when the result stays in the value range.
  bool addToConstant(int64_t k, int64_t value);
  void appendWhole(int32_t k, AstNode* n) { terms_.push_back({k, false, n}); }
  void openLinearExpr(int32_t k, AstNode* n);
  // Whether every term that opening k * n would make fits the value range on its own.
  static bool operandTermsFit(int64_t k, const AstNode* n);
  struct PrecedenceParts {
    const AstNode* first;
    const AstNode* second;
    int64_t delay;
    bool equality;
  };
  // The precedence first + delay <= second (== with equality) that the form in [lower, upper]
  // states; false when it is no such precedence.
  bool precedenceParts(int32_t lower, int32_t upper, PrecedenceParts& parts) const;
  // IntInRange or IntNotInRange over the built form, unless a top-level pattern fits.
  void replaceByRangeTest(AstNode* node, AstKind kind, int32_t lower, int32_t upper);
  AstNode* newBoolPattern(AstKind kind, AstNode* a, AstNode* b);
  // The two boolean terms of a present form, or false.
  bool boolPair(LinearTerm*& first, LinearTerm*& second);
};

}  // namespace morvane::model
