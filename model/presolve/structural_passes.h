#pragma once
// The passes that deal with variables and links rather than with expressions.
//
// UpdateVars settles declarations whose domain is already empty: an optional variable becomes
// absent, a present one makes the model infeasible (the walk still visits every node). An
// interval whose length some expression reads as a value (lengthOf, lengthOr) has its length held
// to the value range first: a longer one would make that expression overflow, which no solution
// does, so the domain loses what no solution takes, as the engine's leaf of the attribute does.
// InitializeParentLinks gives every node its home cell so that later passes can replace nodes.
// MergeAbsentVars replaces all absent variables of one kind (boolean, integer, interval) by one
// representative, the first of its kind that has a variable index, and records in the context's
// id maps which input variable went where; auxiliary variables (index -1) have no map entry.
// RestrictOperands states as top-level constraints what an operation demands of its operands
// wherever it sits: an element's index lies within its array, a divisor is not 0 (once both
// operands are present), and a sum, difference, product or linear expression whose value may
// leave the value range keeps it inside. Evaluation fails a present operation that breaks them
// even under an absent or already decided parent, which later passes drop with the operation
// (and which the engine does not enforce beneath a test that is absent or decided by other
// operands); the constraint keeps the demand. Runs once, before the passes that drop anything.
#include <cstdint>
#include <set>
#include <utility>

#include "model/presolve/transformer.h"

namespace morvane::model {

class UpdateVars final : public Transformer {
public:
  explicit UpdateVars(PresolveContext& context) : Transformer(context, "UpdateVars") {}
  void run() override;
};

class InitializeParentLinks final : public Transformer {
public:
  explicit InitializeParentLinks(PresolveContext& context)
      : Transformer(context, "InitializeParentLinks") {}
  void run() override;
};

class RestrictOperands final : public Transformer {
public:
  explicit RestrictOperands(PresolveContext& context) : Transformer(context, "RestrictOperands") {}
  void run() override;

private:
  void restrictIndex(AstNode* element);
  void restrictDivisor(AstNode* division);
  void restrictValue(AstNode* operation);
  // States value in lo..hi as a constraint of its own, absent exactly when the value is.
  void stateInRange(AstNode* value, int32_t lo, int32_t hi);

  // What is stated already: (index, array size) and (divisor, optional dividend or null).
  std::set<std::pair<const AstNode*, int32_t>> statedIndices_;
  std::set<std::pair<const AstNode*, const AstNode*>> statedDivisors_;
};

class MergeAbsentVars final : public Transformer {
public:
  explicit MergeAbsentVars(PresolveContext& context) : Transformer(context, "MergeAbsentVars") {}
  void run() override;
};

}  // namespace morvane::model
