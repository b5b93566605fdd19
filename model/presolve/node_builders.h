#pragma once
// The nodes that presolve passes create, in the state a new node starts with: constants decided
// at once (a constant keeps its state through evaluation), expressions Optional over the whole
// value range, constraints Optional with truth range 0..1. The caller sets the payload, then
// evaluates the node (Transformer::evaluateNode) before anything reads its state, and links a
// new top-level constraint (Model::linkSubtree) unless it replaces a node, which links it.
//
// Also the operand tests the passes share: value-typed nodes, booleans, fixed and decided nodes.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "base/limits.h"
#include "model/model.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

inline bool isValueType(AstType type) {
  return type == AstType::IntExpr || type == AstType::BoolExpr || type == AstType::Bool ||
         type == AstType::Int;
}
inline bool isBoolType(AstType type) { return type == AstType::BoolExpr || type == AstType::Bool; }

inline bool isPresentNode(const AstNode* n) {
  return n->presenceStatus() == PresenceStatus::Present;
}
inline bool isAbsentNode(const AstNode* n) {
  return n->presenceStatus() == PresenceStatus::Absent;
}
inline int32_t minOf(const AstNode* n) { return n->as<AstExprNode>()->intMin(); }
inline int32_t maxOf(const AstNode* n) { return n->as<AstExprNode>()->intMax(); }
// Present with a single value: the value is certain.
inline bool isPresentFixed(const AstNode* n) { return isPresentNode(n) && minOf(n) == maxOf(n); }

// The largest |x| whose square fits the value range: no square lies between its square and the
// range's end.
inline constexpr int32_t kSquareRootMax = 32767;
static_assert(int64_t(kSquareRootMax) * kSquareRootMax <= kValueMax &&
              int64_t(kSquareRootMax + 1) * (kSquareRootMax + 1) > kValueMax);

// Whether the value of a sum, difference, product, linear expression or step function's sum may
// leave the value range for operands within their current ranges (an operand that may be absent
// counting 0 too). Such a node holds a condition of its own: its value must fit, which the engine
// enforces by clamping its range and the checker by calling a value beyond it an overflow. A
// rewrite that opens the node into a wider form, or drops a constraint above it as decided, would
// lose that condition. (A square holds it through its operand: RestrictOperands bounds that.)
bool mayLeaveValueRange(AstNode* n);

// The exact range of k times a term's value, 0 included when the term may be absent (where
// absence counts 0); 64 bits, never clamped.
struct ExactRange {
  int64_t lo;
  int64_t hi;
};
ExactRange scaledTermRange(int64_t k, const AstNode* term);
bool fitsValueRange(ExactRange r);
// The range of a step function's sum over its interval's current placements, unclamped (the sum is
// capped at 32 bits).
ExactRange stepFunctionSumRange(const AstNode* sum);
// Whether holding a partial sum to the value range refuses nothing that holding the whole,
// partial + rest (both exact ranges), to it accepts: where the partial may pass one end of the
// range, the rest must push back, never away.
bool partialSumImplied(ExactRange partial, ExactRange rest);

// Whether the chain constant + c0*t0 + c1*t1 + ..., summed from the left, has every partial sum
// inside the value range (each of which a nested binary node would clamp on its own), so that
// the chain refuses nothing the whole sum accepts. The last partial sum, the whole, is not asked.
// The terms are the elements of an expression array, one per coefficient.
bool chainPartialSumsFit(int32_t constant, const int32_t* coefficients, const AstNode* terms);

// One summand of a chain: a term's index into the expression array, one per coefficient, or
// the constant.
inline constexpr uint32_t kChainConstant = UINT32_MAX;

// Whether the chain of binary nodes that adds up the summands in `order` refuses nothing the
// whole sum accepts. A partial sum that may pass the value range is held to it by its node; the
// whole sum's own range implies that only when the summands still to come are all present (the
// whole is absent otherwise) and their sum pushes back toward the range.
bool chainClampsImplied(int32_t constant, const int32_t* coefficients, const AstNode* terms,
                        std::span<const uint32_t> order);

// Present integer and boolean constants come from the reader's newIntConst and newBoolConst.
// The absent constant, the absent expression of presolve.
AstNode* newAbsentConst(Model& model);
// The constant a decided value-typed node stands for: absent, boolean or integer.
AstNode* newDecidedConst(Model& model, const AstNode& decided);

// An expression of class T (default AstExprNode), Optional over -1073741823..1073741823.
template <class T = AstExprNode>
T* newExpr(Model& model, AstKind kind, AstType type, std::span<AstNode* const> args) {
  T* node = model.createNode<T>(kind, type, args);
  node->setIntRange(kValueMin, kValueMax);
  node->setPresenceStatus(PresenceStatus::Optional);
  return node;
}

// A constraint of class T (default AstConstraintNode), Optional, truth 0..1, with the root flag.
template <class T = AstConstraintNode>
T* newRootConstraint(Model& model, AstKind kind, std::span<AstNode* const> args) {
  T* node = model.createNode<T>(kind, AstType::Constraint, args);
  node->setPresenceStatus(PresenceStatus::Optional);
  node->truthMin = 0;
  node->truthMax = 1;
  node->setFlag(AstNode::RootFlag);
  return node;
}

// IntExprArray, IntervalVarArray and CumulExprArray nodes over the elements, in order.
AstNode* newNodeArray(Model& model, AstKind kind, std::span<AstNode* const> elements);

// The nodes that exist when the walk starts, in id order: nodes created during the walk are not
// visited, nodes released during it are skipped (each entry is read afresh).
class ExistingNodes {
public:
  explicit ExistingNodes(const Model& model)
      : model_(&model), count_(static_cast<uint32_t>(model.nodes().size())) {}
  struct Iterator {
    const Model* model;
    uint32_t id;
    uint32_t end;
    AstNode* operator*() const { return model->node(id); }
    Iterator& operator++() {
      ++id;
      skipEmpty();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return id != other.id; }
    void skipEmpty() {
      while (id < end && model->node(id) == nullptr) ++id;
    }
  };
  Iterator begin() const {
    Iterator it{model_, 0, count_};
    it.skipEmpty();
    return it;
  }
  Iterator end() const { return {model_, count_, count_}; }

private:
  const Model* model_;
  uint32_t count_;
};

// Bits and forms of AstPrecedence::precedenceType.
inline constexpr int32_t PrecedenceAtBit = 4;           // the equality forms
inline constexpr int32_t PrecedenceFirstStartBit = 2;   // the first interval's start
inline constexpr int32_t PrecedenceSecondStartBit = 1;  // the second interval's start
inline constexpr int32_t EndBeforeStartForm = 1;
inline constexpr int32_t StartAtEndForm = 6;

// How many nodes of these kinds the model holds: a pass skips itself at 0.
inline uint32_t countKinds(const Model& model, std::initializer_list<AstKind> kinds) {
  uint32_t total = 0;
  for (AstKind kind : kinds) total += model.kindCount(kind);
  return total;
}

// Replaces the node for all its users unless the replacement is the node itself.
inline void replaceIfOther(Model& model, AstNode* oldNode, AstNode* newNode) {
  if (oldNode != newNode) model.replaceNode(oldNode, newNode);
}

// Clears the root flag and releases the node when nothing uses it and it is not a numbered
// variable (a numbered variable stays in the model for the solution's sake).
void dropRoot(Model& model, AstNode* node);

}  // namespace morvane::model
