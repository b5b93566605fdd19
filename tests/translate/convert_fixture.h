/*
 * Gives conversion tests a worker created on the test's own thread and an empty presolved model in
 * result_, plus a ModelBuilder that creates nodes in that model with the fields presolve would
 * have set: ranges, presence, variable numbers and root flags. A test then takes one of two paths.
 * load orders the nodes arguments first and hands the whole result to loadIntoWorker. convertAll
 * sets the engine's variable counts and feeds each node to a ModelConverter kept in converter_.
 * TearDown and restart both drop the converter before destroying the worker, and restart then
 * builds a new worker and an empty model so one test can run several table cases.
 */
#pragma once
// A worker on the test's thread and a presolve result built by hand: the tests make the nodes a
// presolved model would hold, then `load` fixes the node order and converts.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/load_into_worker.h"
#include "translate/model_converter.h"

namespace morvane::worker::testing {

using model::AstKind;
using model::AstNode;
using model::AstType;

// Builders of presolved nodes.
struct ModelBuilder {
  // The only state the builder holds: every node is created in this model, so a builder must not
  // outlive the fixture's result_ or be kept across restart, which replaces the model.
  model::Model& m;

  model::AstIntervalVar* interval(int32_t startMin, int32_t startMax, int32_t length,
                                  model::PresenceStatus presence = model::PresenceStatus::Present,
                                  bool numbered = true) {
    // Length min and max are set to the same value, so the interval's length is fixed; only the
    // start has a range.
    auto* v = m.createNode<model::AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
    v->startMin = startMin;
    v->startMax = startMax;
    v->lengthMin = v->lengthMax = length;
    v->setPresenceStatus(presence);
    // Numbered intervals take the model's next interval index, so the first one made is index 0,
    // matching interval(0) after loading; unnumbered ones get no index.
    if (numbered) {
      v->varIndex = m.numberIntervalVar();
      v->setFlag(AstNode::NumberedVarFlag);
    }
    // The test fails here if normalizeIntervalDomain returns false, so a case cannot reach
    // conversion with an interval domain the model itself rejects.
    EXPECT_TRUE(v->normalizeIntervalDomain());
    return v;
  }
  model::AstVarNode* intVar(int32_t lo, int32_t hi, bool numbered = true,
                            model::PresenceStatus presence = model::PresenceStatus::Present) {
    // Unlike interval, the numbered flag comes before presence here, so an optional unnumbered
    // variable needs both arguments spelt out.
    auto* v = m.createNode<model::AstIntVar>(AstKind::IntVar, AstType::IntExpr);
    v->setIntRange(lo, hi);
    v->setPresenceStatus(presence);
    if (numbered) {
      v->varIndex = m.numberIntVar();
      v->setFlag(AstNode::NumberedVarFlag);
    }
    return v;
  }
  model::AstExprNode* intConst(int32_t value) {
    auto* n = m.createNode<model::AstIntConst>(AstKind::IntConst, AstType::IntExpr);
    n->setIntRange(value, value);
    return n;
  }
  model::AstExprNode* boolConst(int32_t value, bool root = false,
                                model::PresenceStatus presence = model::PresenceStatus::Present) {
    auto* n = m.createNode<model::AstBoolConst>(AstKind::BoolConst, AstType::BoolExpr);
    n->setIntRange(value, value);
    n->setPresenceStatus(presence);
    // With root set the constant is a top-level node, so boolConst(1, true) adds a constraint that
    // holds whatever the other nodes do.
    if (root) n->setFlag(AstNode::RootFlag);
    return n;
  }
  model::AstAttributeOf* attribute(AstNode* interval, int32_t attribute) {
    AstNode* const args[] = {interval};
    auto* n = m.createNode<model::AstAttributeOf>(AstKind::AttributeOf, AstType::IntExpr, args);
    n->attribute = attribute;
    // The attribute's own range is the full value range; any narrowing is left to conversion and
    // propagation, and the attribute number is stored unchecked.
    n->setIntRange(kValueMin, kValueMax);
    return n;
  }
  model::AstPrecedence* precedence(AstNode* a, AstNode* b, int32_t type, AstNode* delay = nullptr) {
    // Arguments are the two intervals in order and, only when given, the delay as a third; the
    // precedence type is stored as passed.
    std::vector<AstNode*> args{a, b};
    if (delay) args.push_back(delay);
    auto* n = m.createNode<model::AstPrecedence>(AstKind::Precedence, AstType::Constraint, args);
    n->precedenceType = type;
    n->setFlag(AstNode::RootFlag);
    return n;
  }
  AstNode* array(AstKind kind, AstType type, std::initializer_list<AstNode*> elements) {
    return m.createNode<AstNode>(kind, type, std::vector<AstNode*>(elements));
  }
  AstNode* noOverlap(std::initializer_list<AstNode*> intervals) {
    // Three nodes are made: an interval array, a sequence variable over it, and the NoOverlap over
    // the sequence; only the last is flagged as a root.
    AstNode* list = array(AstKind::IntervalVarArray, AstType::IntervalVarArray, intervals);
    AstNode* const seqArgs[] = {list};
    AstNode* seq = m.createNode<AstNode>(AstKind::SequenceVar, AstType::SequenceVar, seqArgs);
    AstNode* const args[] = {seq};
    AstNode* n = m.createNode<model::AstNoOverlap>(AstKind::NoOverlap, AstType::Constraint, args);
    n->setFlag(AstNode::RootFlag);
    return n;
  }
  AstNode* pulse(AstNode* interval, AstNode* height) {
    AstNode* const args[] = {interval, height};
    // A pulse is not a root; it only takes effect inside a cumulSum bounded by cumulLimit.
    return m.createNode<model::AstPulse>(AstKind::Pulse, AstType::CumulExpr, args);
  }
  AstNode* cumulSum(std::initializer_list<AstNode*> terms) {
    AstNode* list = array(AstKind::CumulExprArray, AstType::CumulExprArray, terms);
    AstNode* const args[] = {list};
    return m.createNode<model::AstCumulSum>(AstKind::CumulSum, AstType::CumulExpr, args);
  }
  // cumulLe or cumulGe of a cumulSum.
  AstNode* cumulLimit(AstKind kind, AstNode* cumul, int32_t limit) {
    AstNode* const args[] = {cumul};
    // The kind is not checked, so passing anything other than the two cumul bound kinds builds a
    // node of that kind anyway.
    auto* n = m.createNode<model::AstCumulBoundNode>(kind, AstType::Constraint, args);
    n->limit = limit;
    n->setFlag(AstNode::RootFlag);
    return n;
  }
  model::AstObjectiveNode* objective(AstKind kind, AstNode* arg, int32_t sense) {
    AstNode* const args[] = {arg};
    auto* n = m.createNode<model::AstObjectiveNode>(kind, AstType::Objective, args);
    // Sense is stored unchecked.
    n->sense = sense;
    n->setFlag(AstNode::RootFlag);
    return n;
  }
};

class ConvertFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // The model starts empty with no node order; load computes the order each time it is called.
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    result_.model_ = std::make_unique<model::Model>();
  }
  void TearDown() override {
    // The converter goes first, so it never outlives the worker it converted into.
    converter_.reset();
    destroyWorker();
  }

  // A fresh worker and an empty model, for one more case of a table.
  void restart() {
    converter_.reset();
    destroyWorker();
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    // Resetting the whole result also clears the node order left by the previous case, before a
    // new empty model is attached.
    result_ = model::PresolveResult{};
    result_.model_ = std::make_unique<model::Model>();
  }

  Worker& w() { return thisWorker(); }
  model::Model& model() { return *result_.model_; }
  ModelBuilder build() { return ModelBuilder{model()}; }

  // Orders the nodes arguments first, as presolve leaves them, and converts.
  int load() {
    // The order is recomputed at every call, so nodes created after an earlier load are included.
    result_.nodeOrder_ = model().topologicalOrder();
    return loadIntoWorker(result_);
  }
  // Converts every node made so far, in the model's order, with one converter kept by the test.
  ModelConverter& convertAll() {
    // The engine is given the model's numbered variable counts before any node is converted.
    setModelIntVarCount(model().intVarCount());
    setModelIntervalVarCount(model().intervalVarCount());
    // Emplacing replaces any converter from an earlier call, so each call starts a new conversion
    // of every node in the model.
    converter_.emplace(model());
    for (AstNode* node : model().topologicalOrder()) converter_->convert(node);
    return *converter_;
  }
  // Loads, finishes the engine model and propagates: 0 fixpoint, 1 failure.
  int loadAndPropagate() {
    const int loaded = load();
    // A load failure is returned as 10 plus the load's code, so load code 1 gives 11 and cannot be
    // mistaken for a propagation failure of 1.
    if (loaded != 0) return 10 + loaded;
    finishWorkerModel();
    return runInitialPropagation();
  }

  // Whether an allocator of that name is linked into the worker's list.
  bool hasAllocator(const char* name) {
    // The allocator list is walked under its mutex, the same lock the list's other users take.
    std::lock_guard<std::mutex> lock(w().allocators_.mutex);
    for (AllocatorHeader* h = w().allocators_.first; h; h = h->next) {
      // Headers without a name are skipped instead of being passed to strcmp.
      if (h->name && std::strcmp(h->name, name) == 0) return true;
    }
    return false;
  }

  IntervalVar* interval(uint32_t index) { return intervalVarByIndex(index); }
  // The model's variable index is first mapped through the worker's intVars_ table to a reference,
  // which intVarAt then resolves.
  IntVar* intVar(uint32_t index) { return w().intVarAt(w().intVars_[index]); }

  // Checks the start bounds only; end and length are not compared.
  static void expectStart(const IntervalVar* v, int32_t lo, int32_t hi) {
    EXPECT_EQ(v->startMin, lo);
    EXPECT_EQ(v->startMax, hi);
  }

  model::PresolveResult result_;
  std::optional<ModelConverter> converter_;
};

}  // namespace morvane::worker::testing
