/*
 * Implements the helpers that every pass shares: errors go to the context's reporter, warnings are
 * filtered by the warning level, and overflow warnings are deduplicated by node id across the
 * whole presolve.
 */
#include "model/presolve/transformer.h"

#include <sstream>
#include <string>

#include "base/reporter.h"
#include "model/presolve/node_builders.h"
#include "model/writer/model_writer.h"
#include "params/parameters.h"

namespace morvane::model {

void Transformer::reportError(AstNode* node, std::string_view message) {
  error_ = true;
  if (node == nullptr) {
    context_->reporter_->error(message);
    return;
  }
  std::ostringstream text;
  text << message << "\n   ";
  printExpression(text, node);
  context_->reporter_->error(text.str());
}

void Transformer::warning(std::string_view message) {
  if (context_->parameters_->warningLevel != 0) context_->reporter_->warning(message);
}

void Transformer::overflowWarning(const AstNode* node, std::string_view message) {
  // The insert fails for an id already reported, so a later overflow of the same node stays silent
  // even in another pass.
  if (context_->overflowReported_.insert(node->id).second) warning(message);
}

AstNode* Transformer::newBinaryExpr(AstKind kind, AstType type, AstNode* a, AstNode* b) {
  AstNode* const args[] = {a, b};
  AstNode* node = newExpr(*model_, kind, type, args);
  evaluateNode(node);
  return node;
}

}  // namespace morvane::model
