#pragma once
// The base of every presolve pass. A pass is built on the driver's stack over the context's model,
// run once and destroyed before the next one; what it leaves for later passes goes into the model
// or the context. Its outcome is two flags: `infeasible_` when it proved that the model has no
// solution, `error_` when the model is invalid (set through `reportError`, which also sends the
// message). The driver maps them to a status (PresolveContext::runPass); a pass never throws for
// a model problem.
//
// Node evaluation (`evaluateNode`) recomputes one node's presence and value from its arguments'
// current state. It is conservative: a range holds every value the node can take, the truth flags
// say what is certain and what is possible, and on fixed arguments the result is exact. Sums,
// differences, products, transition times and integrals are computed in 64 bits before the
// ranges are clamped to +-1073741823; a range wholly outside that is an overflow, which warns
// (WarningLevel not 0) and makes a present node infeasible and an optional one absent.
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/presolve/presolve_context.h"

namespace morvane::model {

// The overflow of an interval's length read as a value beyond the value range, from evaluation
// and from the domain pass that holds such a length to the range.
inline constexpr const char* kLengthOverflowMessage = "Numerical overflow in interval length.";

class Transformer {
public:
  // `name` is the pass's class name; it must outlive the context (a string literal).
  Transformer(PresolveContext& context, const char* name)
      : model_(context.model_.get()), context_(&context), name_(name) {}
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;
  virtual ~Transformer() = default;

  virtual void run() = 0;

  const char* name() const { return name_; }
  bool error() const { return error_; }
  bool infeasible() const { return infeasible_; }
  void markInfeasible() { infeasible_ = true; }

  // Sets `error_` first, then sends the message to Reporter::error, followed, when the node is
  // not null, by a line break, three spaces and the node in text form.
  void reportError(AstNode* node, std::string_view message);
  // Sends the message to Reporter::warning unless WarningLevel is 0.
  void warning(std::string_view message);
  // The same, once per node for the whole presolve: an overflow that leaves a node optional is
  // found again by every later evaluation of it.
  void overflowWarning(const AstNode* node, std::string_view message);

  // Recomputes the node's presence and value from its arguments (see node_evaluation.cpp).
  void evaluateNode(AstNode* node);
  // Called by evaluation for an optional node that overflows whenever it is present: it must be
  // absent, which only its operands can make it. Listed while a pass collects them.
  void noteOptionalOverflow(AstNode* node) {
    if (optionalOverflows_ != nullptr) optionalOverflows_->push_back(node);
  }
  // A new expression of the kind over a and b, in the state new nodes start with, evaluated.
  AstNode* newBinaryExpr(AstKind kind, AstType type, AstNode* a, AstNode* b);

protected:
  Model* model_;
  PresolveContext* context_;
  bool error_ = false;
  bool infeasible_ = false;
  // Where noteOptionalOverflow lists its nodes; null when the pass does not collect them.
  std::vector<AstNode*>* optionalOverflows_ = nullptr;

private:
  const char* name_;
};

}  // namespace morvane::model
