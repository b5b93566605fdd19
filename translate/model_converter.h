#pragma once
// The state of one conversion of a presolved model into the calling thread's worker: what engine
// object each model node became, so that later nodes find their operands, and the expression
// builder. `loadIntoWorker` (translate/load_into_worker.h) makes one per call and destroys it on
// every way out; the engine objects it made stay in the worker, its own maps, lists and the
// builder's arena go.
//
// The model is shared by every worker converting it at the same time: the converter reads it only
// (argument slots through `argReadOnly`, never a shortening write). Nodes come in the model's
// arguments-first order, so every operand was converted before its user; an operand that was not
// is an internal `ConversionError`, never a silent null. Kinds the engine does not convert end the
// conversion with "Conversion not implemented: " and the node: dropping a constraint would turn
// into wrong optima and false proofs.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/literal.h"
#include "model/model.h"
#include "propagators/interval/lex.h"
#include "translate/expression_builder.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;
struct Reservoir;
struct Resource;
struct StepFunction;
struct StepFunctionIntegral;
struct TransitionMatrix;

class ModelConverter {
public:
  explicit ModelConverter(const model::Model& model) : model_(model) {}
  ModelConverter(const ModelConverter&) = delete;
  ModelConverter& operator=(const ModelConverter&) = delete;

  // Performs the action of the node's kind. Throws `InfeasibilityException` on a contradiction
  // and `ConversionError` for a node it cannot convert.
  void convert(model::AstNode* node);

  // Maps the node to `expr` (nothing when null) and posts it when the node is a root.
  void setExprNode(const model::AstNode* node, const ExprNode* expr);
  // The expression node of a converted node; an internal error when it has none.
  const ExprNode* exprOf(const model::AstNode* node) const;
  // The engine variable of an expression: its leaf's variable, or a new auxiliary variable tied
  // to it.
  IntVar* varOf(const model::AstNode* node) { return builder_.varOf(exprOf(node)); }
  IntervalVar* intervalOf(const model::AstNode* node) const;
  // The expression nodes of the elements of an expression array, empty slots skipped.
  std::vector<const ExprNode*> collectOperands(const model::AstNode* array) const;
  // Appends the pairs (x[i], y[i]) for every position of x to `lexPairs_`.
  void collectLexPairs(const model::AstNode* x, const model::AstNode* y);
  // intLexLe / intLexLt / intLexGe / intLexGt: x <=lex y with the arrays in order (Le, Lt) or
  // swapped (Ge, Gt), the strict forms closed by the pair (1, 0).
  void convertLex(const model::AstNode* node);
  // A reusable expression: its operand's node when used once, else one variable all users share.
  void convertReusable(const model::AstNode* node);
  // intPresentLinearExpr / intOptionalLinearExpr: a chain of binary nodes (any absent term makes
  // the result absent), a sum (absent terms count 0), or, for an optional expression whose every
  // chain could refuse a value the whole accepts, an optional sum.
  void convertLinearExpr(const model::AstNode* node);
  // The literals of a no-good's decisions, in order.
  std::vector<Literal> noGoodLiterals(const model::AstNode* node);

  // The engine table of a step-function node, made on first use and shared by all its users.
  const StepFunction* stepFunctionOf(const model::AstNode* node);
  // The same for the integral the sums use.
  const StepFunctionIntegral* stepFunctionIntegralOf(const model::AstNode* node);

  // The pulse resource a cumulSum became, or null.
  Resource* cumulOf(const model::AstNode* node) const {
    auto it = cumuls_.find(node);
    return it == cumuls_.end() ? nullptr : it->second;
  }
  // The reservoir a cumulSum became, or null.
  Reservoir* reservoirOf(const model::AstNode* node) const {
    auto it = reservoirs_.find(node);
    return it == reservoirs_.end() ? nullptr : it->second;
  }
  ExpressionBuilder& builder() { return builder_; }
  std::vector<LexOperandPair>& lexPairs() { return lexPairs_; }

  // Throw the `ConversionError` "Conversion not implemented: " followed by the node as text, and
  // "Internal error: " followed by what went wrong and the node when there is one.
  [[noreturn]] static void reportConversionNotImplemented(model::AstNode* node);
  [[noreturn]] static void internalError(const std::string& what, const model::AstNode* node);

private:
  void convertVar(model::AstNode* node, bool boolean);
  void convertInterval(model::AstNode* node);
  void convertIntervalArray(const model::AstNode* node);
  void convertPrecedence(model::AstNode* node);
  struct Span64 {
    int64_t lo;
    int64_t hi;
  };
  // x - y, held to the value range by saturating the ends that may pass it instead of failing.
  const ExprNode* saturatedMinus(const ExprNode* x, Span64 xRange, const ExprNode* y, Span64 yRange,
                                 bool high, bool low, Span64* range);
  // intAlternativeCost: a present auxiliary cost variable tied to the options' presences.
  void convertAlternativeCost(const model::AstNode* node);
  void convertPrecedenceEnergy(const model::AstNode* node);
  // The integer array in argument 2, checked to hold one value per interval of the list.
  const int32_t* valuesPerInterval(const model::AstNode* node, uint32_t intervals) const;
  // convertOperator, with the node named in a NoPatternError.
  void convertOperatorNamed(model::AstNode* node);
  // The operators of kinds 18 to 49 through the builder.
  void convertOperator(model::AstNode* node);
  void convertObjective(const model::AstNode* node);
  void convertSequence(const model::AstNode* node);
  void convertNoOverlap(const model::AstNode* node);
  void convertCumulSum(model::AstNode* node);
  void convertCumul(const model::AstNode* node);
  // A sum of steps: one reservoir step per term; a pulse among them has no conversion.
  void convertReservoir(const model::AstNode* node);
  void convertCumulLimit(model::AstNode* node);
  // Step-function sums, evaluations, range tests and forbidExtent.
  void convertStepFunctionUse(const model::AstNode* node);
  const std::vector<IntervalVar*>& intervalListOf(const model::AstNode* node) const;
  void lexOperand(const model::AstNode* e, uint32_t& kind, uint64_t& value);

  const model::Model& model_;
  std::unordered_map<const model::AstNode*, IntervalVar*> intervals_;
  std::unordered_map<const model::AstNode*, std::vector<IntervalVar*>> intervalArrays_;
  std::unordered_map<const model::AstNode*, Resource*> sequences_;
  std::unordered_map<const model::AstNode*, const ExprNode*> exprs_;
  std::unordered_map<const model::AstNode*, Resource*> cumuls_;
  std::unordered_map<const model::AstNode*, Reservoir*> reservoirs_;
  std::unordered_map<const model::AstNode*, TransitionMatrix*> transitionMatrices_;
  std::unordered_map<const model::AstNode*, const StepFunctionIntegral*> stepFunctionIntegrals_;
  std::unordered_map<const model::AstNode*, const StepFunction*> stepFunctions_;
  ExpressionBuilder builder_;
  // The copies (interval, height) shared by every reservoir step on one optional pair of
  // interval node and height node.
  struct StepNodes {
    const model::AstNode* interval;
    const model::AstNode* height;
    bool operator==(const StepNodes&) const = default;
  };
  struct StepNodesHash {
    size_t operator()(const StepNodes& k) const {
      return reinterpret_cast<uintptr_t>(k.interval) * 31 + reinterpret_cast<uintptr_t>(k.height) + 16337;
    }
  };
  std::unordered_map<StepNodes, std::pair<IntervalVar*, IntVar*>, StepNodesHash> reservoirEvents_;
  std::vector<LexOperandPair> lexPairs_;
};

}  // namespace morvane::worker
