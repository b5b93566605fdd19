#pragma once
// Two passes over the structure of alternatives (when the main interval is present exactly one
// option is, and coincides with it; when the main is absent every option is):
//
//   AlternativeCostTransformer        in a present linear expression, the weighted presences of
//                                     two or more options of one alternative (and costs over a
//                                     nested alternative whose main is one of its options) become
//                                     one intAlternativeCost term over every option, each option
//                                     weighted by the total coefficient of its presence
//   AlternativePrecedenceTransformer  a precedence that every option of an alternative has
//                                     towards the same interval, with the same delay node and
//                                     form, becomes one precedence on the main interval
//
// Both rewrites are exact given the alternative, which stays in the model. An optional linear
// expression is left as it is. Auxiliary intervals (no number) are never entered in the option
// table: their presence terms stay where they are, and an alternative cost lists them with
// weight 0. Neither pass sets its error or infeasible flag.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/presolve/linear_expr_transformer.h"

namespace morvane::model {

class AlternativeCostTransformer final : public IntLinearExprTransformer {
public:
  explicit AlternativeCostTransformer(PresolveContext& context)
      : IntLinearExprTransformer(context, "AlternativeCostTransformer") {}
  void run() override;

private:
  struct AlternativeUse {
    AstNode* alternative;
    AstNode* firstSeen;
    AstNode* secondSeen;
  };
  // Weights are summed in 64 bits and checked against the value range before a node is made.
  struct CostItem {
    AstNode* interval;
    int64_t weight;
    bool merged;
  };

  AlternativeUse* useOf(const AstNode* interval) const;
  void note(AstNode* interval);
  void buildCost(AlternativeUse& use);

  std::vector<AlternativeUse> alternativeUses_;
  // By interval number: the first alternative (in id order) that lists the interval as an option.
  std::vector<AlternativeUse*> optionTable_;
  std::vector<AlternativeUse*> pendingUses_;
  std::vector<AlternativeUse*> touchedUses_;
  std::vector<CostItem> costItems_;
  // Positions in `terms_` of the terms the cost node being built takes over.
  std::vector<size_t> consumedTerms_;
  std::vector<AstNode*> costOptions_;
  std::vector<int32_t> costWeights_;
};

class AlternativePrecedenceTransformer final : public Transformer {
public:
  explicit AlternativePrecedenceTransformer(PresolveContext& context)
      : Transformer(context, "AlternativePrecedenceTransformer") {}
  void run() override;

private:
  struct OptionPosition {
    uint32_t alternativeId;
    uint32_t position;
  };
  struct OptionPrecedence {
    uint32_t alternativeId;
    uint32_t otherId;
    int32_t delayId;  // -1 without a delay
    int32_t form;
    int32_t position;
    AstNode* precedence;
  };

  // Records every root precedence whose option side (argument 0 or 1) is an option.
  void collect(uint32_t optionArg);
  // Replaces every complete group by one precedence on the main interval.
  void lift(bool mainFirst);

  std::unordered_map<const AstNode*, OptionPosition> optionPositions_;
  std::vector<OptionPrecedence> optionPrecedences_;
};

}  // namespace morvane::model
