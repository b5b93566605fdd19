#pragma once
// Shared pieces of the presolve tests: a reporter that records what it is told, models read from
// small documents, a context over a model, and a pass that does nothing so that tests can call
// node evaluation and reportError directly.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "model/model.h"
#include "model/presolve/presolve_context.h"
#include "model/presolve/transformer.h"
#include "params/parameters.h"
#include "reader/read_helpers.h"

namespace morvane::model::testing {

inline constexpr auto Optional = PresenceStatus::Optional;
inline constexpr auto Present = PresenceStatus::Present;
inline constexpr auto Absent = PresenceStatus::Absent;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecordingReporter : public Reporter {
public:
  void log(std::string_view text) override { logs.emplace_back(text); }
  void warning(std::string_view text) override { warnings.emplace_back(text); }
  void error(std::string_view text) override { errors.emplace_back(text); }
  void trace(std::string_view text) override { logs.emplace_back(text); }
  void solution(const Solution&, bool, bool, double) override {}
  void lowerBound(const ObjectiveValue&, double) override {}
  std::vector<std::string> logs;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// A pass that changes nothing: the handle through which tests evaluate nodes.
class Probe final : public Transformer {
public:
  explicit Probe(PresolveContext& context) : Transformer(context, "Probe") {}
  void run() override {}
};

// A context over a model the test keeps building: the context owns it.
struct Harness {
  Parameters parameters;
  RecordingReporter reporter;
  Deadline deadline = NoDeadline;
  PresolveContext context;
  Model& model;
  Probe probe;

  Harness()
      : context(std::make_unique<Model>(), parameters, reporter, &deadline),
        model(*context.model_),
        probe(context) {}
  // The same over a model read from a document; the read must succeed.
  explicit Harness(const std::string& text)
      : context(read(text), parameters, reporter, &deadline),
        model(*context.model_),
        probe(context) {}

  static std::unique_ptr<Model> read(const std::string& text) {
    ReadResult result = readText(text);
    EXPECT_EQ(result.error, "") << text;
    return std::move(result.model);
  }

  // Context maps follow the model's counters at construction: rebuild them after adding
  // variables by hand.
  void resetMaps() {
    context.intIdMap_.clear();
    context.intervalIdMap_.clear();
    for (uint32_t i = 0; i < model.intVarCount(); ++i) context.intIdMap_.push_back(i);
    for (uint32_t i = 0; i < model.intervalVarCount(); ++i) context.intervalIdMap_.push_back(i);
    context.intCount_ = model.intVarCount();
    context.intervalCount_ = model.intervalVarCount();
  }
};

// Node builders.
inline AstVarNode* intVar(Model& model, int32_t lo, int32_t hi,
                          PresenceStatus presence = PresenceStatus::Present, bool numbered = true,
                          AstKind kind = AstKind::IntVar) {
  AstVarNode* v = model.createNode<AstVarNode>(
      kind, kind == AstKind::BoolVar ? AstType::BoolExpr : AstType::IntExpr);
  v->setIntRange(lo, hi);
  v->setPresenceStatus(presence);
  if (numbered) {
    v->varIndex = model.numberIntVar();
    v->setFlag(AstNode::NumberedVarFlag);
  }
  return v;
}

inline AstIntervalVar* intervalVar(Model& model, int32_t start, int32_t end,
                                   PresenceStatus presence = PresenceStatus::Present,
                                   bool numbered = true) {
  AstIntervalVar* v = model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  v->startMin = v->startMax = start;
  v->endMin = v->endMax = end;
  v->lengthMin = v->lengthMax = end - start;
  v->setPresenceStatus(presence);
  if (numbered) {
    v->varIndex = model.numberIntervalVar();
    v->setFlag(AstNode::NumberedVarFlag);
  }
  return v;
}

// An expression node of the kind over the arguments, range and presence not yet evaluated.
inline AstNode* expr(Model& model, AstKind kind, std::initializer_list<AstNode*> args,
                     AstType type = AstType::IntExpr) {
  std::vector<AstNode*> list(args);
  AstExprNode* n = model.createNode<AstExprNode>(kind, type, list);
  n->setIntRange(kValueMin, kValueMax);
  n->setPresenceStatus(PresenceStatus::Optional);
  return n;
}

inline AstNode* array(Model& model, AstKind kind, const std::vector<AstNode*>& elements) {
  const AstType type =
      kind == AstKind::IntervalVarArray ? AstType::IntervalVarArray : AstType::IntExprArray;
  return model.createNode<AstNode>(kind, type, elements);
}

inline AstNode* constraint(Model& model, AstKind kind, std::initializer_list<AstNode*> args) {
  std::vector<AstNode*> list(args);
  // Every constraint class of these kinds has the layout of its payload class; the caller fills
  // the payload through as<>().
  AstNode* n = nullptr;
  switch (kind) {
    case AstKind::Precedence:
      n = model.createNode<AstPrecedence>(kind, AstType::Constraint, list);
      break;
    case AstKind::CumulLe:
    case AstKind::CumulGe:
      n = model.createNode<AstCumulBoundNode>(kind, AstType::Constraint, list);
      break;
    case AstKind::PrecedenceEnergy:
      n = model.createNode<AstPrecedenceEnergy>(kind, AstType::Constraint, list);
      break;
    default:
      n = model.createNode<AstConstraintNode>(kind, AstType::Constraint, list);
      break;
  }
  n->setFlag(AstNode::RootFlag);
  return n;
}

inline IntRange rangeOf(const AstNode* n) { return n->as<AstExprNode>()->range.i; }
inline std::pair<int32_t, int32_t> flagsOf(const AstNode* n) {
  return {n->as<AstConstraintNode>()->truthMin, n->as<AstConstraintNode>()->truthMax};
}

}  // namespace morvane::model::testing
