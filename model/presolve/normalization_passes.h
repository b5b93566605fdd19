#pragma once
// The ten passes of the normalisation group, run in this order, twice per presolve:
//
//   FoldConstants                 decided nodes become constants, decided roots go, fixed terms
//                                 of linear expressions fold, lexicographic arrays shorten
//   RemoveSyntaxSugar             startOr/endOr/lengthOr, comparisons of two booleans,
//                                 forbidStart/forbidEnd become basic kinds
//   NormalizeCumuls               every cumulLe/cumulGe over one flat cumulSum of pulses and
//                                 steps; pulses that can never fit force their interval
//   NormalizePrecedences          precedences on absent intervals go; fixed delays shrink
//   NormalizeLinearExpressions    every maximal arithmetic sub-tree becomes one linear node
//   NormalizeComparisons          comparisons and range tests (decided float comparisons over
//                                 integers too) become range tests of a linear form, boolean
//                                 operators or precedences
//   NormalizeBoolExprs            negations pushed inward, constant operands removed, top-level
//                                 conjunctions split
//   NormalizeReusableExpressions  reusable wrappers used at most once removed
//   SimplifyAlternatives          absent options dropped from alternatives and alternative costs
//   SimplifySpans                 absent members dropped from spans
//
// Every pass walks only the nodes that exist when it starts (by id, reading each entry afresh,
// since a rewrite may release nodes), evaluates each node it creates at once, links every new
// top-level constraint, and walks expressions with explicit work lists, never recursion. Work
// lists hold node ids, not pointers: a node released by an earlier rewrite reads as empty.
// A pass's only failure is its infeasible flag; rewrites are counted nowhere but in the model.
#include <cstdint>
#include <vector>

#include "model/presolve/linear_expr_transformer.h"

namespace morvane::model {

class FoldConstants final : public IntLinearExprTransformer {
public:
  explicit FoldConstants(PresolveContext& context)
      : IntLinearExprTransformer(context, "FoldConstants") {}
  void run() override;

private:
  void releaseUnreferenced();
  void evaluateAll();
  // Whether it made a variable absent.
  bool decideRoots();
  bool makeOverflowsAbsent();
  void foldFixedArguments();
  void foldArguments(AstNode* node);
  void foldNode(AstNode* x);
  void foldLinearExpressions();
  void shortenLexConstraints();
  bool keepLexPositions(AstNode* first, AstNode* second);
  // Set in evaluateAll: the node, or an expression beneath it, may leave the value range.
  bool mayOverflow(const AstNode* node) const;

  // By node id, over the nodes evaluateAll saw.
  std::vector<bool> mayOverflow_;
  // The optional nodes the last evaluateAll found overflowing whenever present.
  std::vector<AstNode*> overflows_;
  std::vector<AstNode*> keptFirst_;
  std::vector<AstNode*> keptSecond_;
  // The new arrays of the last keepLexPositions that answered true.
  AstNode* newFirst_ = nullptr;
  AstNode* newSecond_ = nullptr;
};

class RemoveSyntaxSugar final : public Transformer {
public:
  explicit RemoveSyntaxSugar(PresolveContext& context)
      : Transformer(context, "RemoveSyntaxSugar") {}
  void run() override;

private:
  void removeAttributeOr();
  void removeBooleanComparisons();
  void removeForbidStartEnd();
  AstNode* newAttributeOf(AstNode* interval, int32_t attribute);
};

class NormalizeCumuls final : public Transformer {
public:
  explicit NormalizeCumuls(PresolveContext& context) : Transformer(context, "NormalizeCumuls") {}
  void run() override;

private:
  struct Entry {
    AstNode* node;
    bool negated;
  };
  void normalizeCumul(AstNode* expression, int32_t capacity);
  bool eliminatePulses(int32_t capacity);
  void eliminatePulse(AstNode* pulse);
  AstNode* negatedHeight(AstNode* height);

  std::vector<Entry> stack_;
  std::vector<AstNode*> terms_;
};

class NormalizePrecedences final : public Transformer {
public:
  explicit NormalizePrecedences(PresolveContext& context)
      : Transformer(context, "NormalizePrecedences") {}
  void run() override;

private:
  void normalize(AstNode* precedence);
};

class NormalizeLinearExpressions final : public IntLinearExprTransformer {
public:
  explicit NormalizeLinearExpressions(PresolveContext& context)
      : IntLinearExprTransformer(context, "NormalizeLinearExpressions") {}
  void run() override;

private:
  void normalizeLinear(AstNode* node);
  void visitArgument(AstNode* argument);

  std::vector<uint32_t> work_;
  std::vector<uint32_t> done_;
};

class NormalizeComparisons final : public IntLinearExprTransformer {
public:
  explicit NormalizeComparisons(PresolveContext& context)
      : IntLinearExprTransformer(context, "NormalizeComparisons") {}
  void run() override;

private:
  void rewrite(AstNode* node);
  // A decided float comparison over integer-valued operands: the integer comparison it equals
  // (kind and operands); false to leave the node.
  bool asIntegerComparison(AstNode* node, AstKind& kind, AstNode*& x, AstNode*& y);

  // The integer constants asIntegerComparison made for the node being rewritten.
  std::vector<AstNode*> roundedConstants_;
};

class NormalizeBoolExprs final : public Transformer {
public:
  explicit NormalizeBoolExprs(PresolveContext& context)
      : Transformer(context, "NormalizeBoolExprs") {}
  void run() override;

private:
  void simplify(AstNode* node);
  void applyRule(AstNode* n);
  AstNode* makeNot(AstNode* x);
  AstNode* newOperator(AstKind kind, AstNode* a, AstNode* b);
  // n replaced by r, r queued.
  void replaceAndQueue(AstNode* n, AstNode* r);
  void queue(AstNode* x) { work_.push_back(x->id); }

  std::vector<uint32_t> work_;
};

class NormalizeReusableExpressions final : public Transformer {
public:
  explicit NormalizeReusableExpressions(PresolveContext& context)
      : Transformer(context, "NormalizeReusableExpressions") {}
  void run() override;
};

class SimplifyAlternatives final : public Transformer {
public:
  explicit SimplifyAlternatives(PresolveContext& context)
      : Transformer(context, "SimplifyAlternatives") {}
  void run() override;

private:
  void simplifyAlternativeCosts();
};

class SimplifySpans final : public Transformer {
public:
  explicit SimplifySpans(PresolveContext& context) : Transformer(context, "SimplifySpans") {}
  void run() override;
};

}  // namespace morvane::model
