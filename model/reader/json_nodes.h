#pragma once
// Node making for the reader's builders and converters: the common set-ups of value range,
// presence and flags, the constants and the arrays that converters make from literals. Every
// node goes through `Model::createNode`, which counts its bytes in the model's node memory.
#include <cstdint>
#include <span>

#include "model/ast_node.h"
#include "model/model.h"

namespace morvane::model {

// How a builder leaves its new node:
//   Int         integer range [-2^30+1, 2^30-1] (boolean-valued nodes too), Optional
//   IntPresent  the same, Present
//   Float       range [-inf, +inf] as doubles, Optional
//   Constraint  truth range 0..1, Optional, root flag
enum class Setup : uint8_t { Int, IntPresent, Float, Constraint };

// `node` is an AstExprNode for the expression set-ups and an AstConstraintNode for Constraint.
void applySetup(AstNode* node, Setup setup);

// A node of class T (the class of `kind`) with the set-up applied; the caller writes the payload.
template <class T>
T* newNodeOf(Model& model, AstKind kind, AstType type, std::span<AstNode* const> args,
             Setup setup) {
  T* node = model.createNode<T>(kind, type, args);
  applySetup(node, setup);
  return node;
}

// An expression node (AstExprNode) or, for Setup::Constraint, a constraint node.
AstNode* newNode(Model& model, AstKind kind, AstType type, std::span<AstNode* const> args,
                 Setup setup);

// An objective node with its sense (0 minimize, 1 maximize): Present, root flag.
AstObjectiveNode* newObjective(Model& model, AstKind kind, AstNode* arg, int32_t sense);

// Constants as converters make them: Present, range [v, v].
AstNode* newBoolConst(Model& model, bool value);
AstNode* newIntConst(Model& model, int32_t value);
// An integer written in the document as a value (a constant, a default, a linear expression's
// constant): refused outside the value range with the out-of-range message, since the engine
// could not hold it.
AstNode* newWrittenIntConst(Model& model, int32_t value);
int32_t writtenValue(int32_t value);
// An integer constant beyond the value range (any 32-bit value is read as one) may only be
// compared: a comparison is decided against it exactly, while an operation computing with it
// would leave the range. Every other user of an expression node refuses it here with the
// out-of-range message of `writtenValue`.
void requireValueOperand(const AstNode* node);
AstNode* newFloatConst(Model& model, double value);

// Array nodes (Present, no flags): expression arrays hold their elements as arguments.
AstNode* newArrayNode(Model& model, AstKind kind, AstType type, std::span<AstNode* const> args);
AstNode* newIntArray(Model& model, std::span<const int32_t> values);
AstNode* newFloatArray(Model& model, std::span<const double> values);

}  // namespace morvane::model
