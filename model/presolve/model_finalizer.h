#pragma once
// The last reshaping before the translation, run twice by the driver: linear expressions the
// translation has a direct pattern for become small trees, and range tests over step functions
// become the fused constraints that the step-function propagators post.
//
// Lowering: a linear expression of one or two terms becomes intPlus, intMinus and intTimes nodes
// (a present expression wraps each term that may be absent in intGuard(term, 0), since an absent
// term counts 0 there); three or more terms with coefficients all 1 or all -1 become intSum over
// the expression's own term array, which counts absent terms as 0 already (an optional expression
// only when every term is present). Any other mix stays linear, and so does an expression whose
// inner sums (the terms without the constant, or the constant with one term) may leave the value
// range where the whole does not. Fusion: a root intInRange over an
// intStepFunctionSum or intStepFunctionEval, and a root intNotInRange over an intStepFunctionEval,
// become the dedicated range constraints over the same two arguments; nothing else is fused.
//
// The pass never fails; a second run finds nothing left to change.
#include <cstdint>

#include "model/presolve/transformer.h"

namespace morvane::model {

class ModelFinalizer final : public Transformer {
public:
  explicit ModelFinalizer(PresolveContext& context) : Transformer(context, "ModelFinalizer") {}
  void run() override;

private:
  void lowerLinearExpressions();
  AstNode* lowered(AstNode* linear);
  static bool innerSumsFit(int32_t c, const int32_t* a, const AstNode* terms);
  void fuseStepFunctionRanges(AstKind testKind);

  AstNode* made(AstNode* node);
  AstNode* constant(int32_t value);
  AstNode* binary(AstKind kind, AstNode* x, AstNode* y);
  AstNode* scaled(int32_t coefficient, AstNode* x);
  AstNode* plusConstant(AstNode* x, int32_t c);
  AstNode* guarded(AstNode* x);
};

}  // namespace morvane::model
