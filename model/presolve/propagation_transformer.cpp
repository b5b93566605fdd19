/*
 * Runs an installed root propagator over the model under presolve and writes the domains it
 * reaches back into the variable nodes. run fetches the hook and, for its whole duration, gives
 * every variable node a dense temporary index. propagateAtRoot lends the model to the propagator
 * through a result that does not own it. Both guards undo their change in their destructors, so
 * the numbering and ownership come back even when the propagator throws. Status 1 marks the pass
 * infeasible, and any status other than 0 or 1 changes nothing. On 0 each variable node is
 * intersected with its entry.
 */
#include "model/presolve/propagation_transformer.h"

#include <algorithm>
#include <atomic>

#include "model/presolve/presolve_result.h"
#include "params/parameters.h"

namespace morvane::model {

namespace {

// Process-wide and atomic, so an install on one thread and the read on the presolve thread do not
// race.
std::atomic<RootPropagator> rootPropagator{nullptr};

bool isIntVarKind(AstKind kind) { return kind == AstKind::IntVar || kind == AstKind::BoolVar; }

// Returns a reference so that callers can both save and overwrite the index. Interval nodes keep
// theirs in AstIntervalVar, and integer and boolean nodes keep theirs in AstVarNode.
int32_t& varIndexOf(AstNode* node) {
  return node->kind == AstKind::IntervalVar ? node->as<AstIntervalVar>()->varIndex
                                            : node->as<AstVarNode>()->varIndex;
}

// Every variable node numbered densely for the engine, auxiliary ones included; the destructor
// gives back each node's own index and numbered flag and the model's counters, so that the id
// maps of the context keep their meaning whichever way the pass is left.
class TemporaryNumbering {
public:
  // Integer and boolean variables share one counter, and intervals have their own. For example,
  // the nodes IntVar, IntervalVar, BoolVar get 0, 0, 1, and the counters become 2 ints and 1
  // interval.
  explicit TemporaryNumbering(Model& model)
      : model_(model), savedInts_(model.intVarCount()), savedIntervals_(model.intervalVarCount()) {
    saved_.reserve(model.kindCount(AstKind::IntVar) + model.kindCount(AstKind::BoolVar) +
                   model.kindCount(AstKind::IntervalVar));
    uint32_t ints = 0;
    uint32_t intervals = 0;
    // The destructor walks nodes() with the same test in the same order, so saved_[k] pairs with
    // the same node. The model must gain or lose no variable node while the numbering lives.
    for (AstNode* node : model.nodes()) {
      if (node == nullptr || (!isIntVarKind(node->kind) && node->kind != AstKind::IntervalVar)) {
        continue;
      }
      int32_t& index = varIndexOf(node);
      saved_.push_back({index, node->hasFlag(AstNode::NumberedVarFlag)});
      index = static_cast<int32_t>(node->kind == AstKind::IntervalVar ? intervals++ : ints++);
      node->setFlag(AstNode::NumberedVarFlag);
    }
    // The counters now match the dense numbering; the values read in the initialiser list come
    // back in the destructor.
    model.setIntVarCount(ints);
    model.setIntervalVarCount(intervals);
  }
  TemporaryNumbering(const TemporaryNumbering&) = delete;
  TemporaryNumbering& operator=(const TemporaryNumbering&) = delete;

  // Restoring the original indices and counters keeps the context's id maps, built on that
  // numbering, meaningful.
  ~TemporaryNumbering() {
    model_.setIntVarCount(savedInts_);
    model_.setIntervalVarCount(savedIntervals_);
    size_t k = 0;
    for (AstNode* node : model_.nodes()) {
      if (node == nullptr || (!isIntVarKind(node->kind) && node->kind != AstKind::IntervalVar)) {
        continue;
      }
      const Saved& s = saved_[k++];
      varIndexOf(node) = s.index;
      if (s.numbered) {
        node->setFlag(AstNode::NumberedVarFlag);
      } else {
        node->clearFlag(AstNode::NumberedVarFlag);
      }
    }
  }

private:
  struct Saved {
    int32_t index;
    bool numbered;
  };
  Model& model_;
  uint32_t savedInts_;
  uint32_t savedIntervals_;
  std::vector<Saved> saved_;
};

// A result over the model under presolve that does not own it: the model goes back to the
// context however the engine is left.
struct BorrowedResult {
  // The unique_ptr points at the context's model without owning it. The destructor releases it
  // instead of deleting it, so leaving by return or by exception leaves the model alive.
  explicit BorrowedResult(Model& model) { result.model_.reset(&model); }
  BorrowedResult(const BorrowedResult&) = delete;
  BorrowedResult& operator=(const BorrowedResult&) = delete;
  ~BorrowedResult() { (void)result.model_.release(); }
  PresolveResult result;
};

}  // namespace

void installRootPropagator(RootPropagator propagator) { rootPropagator.store(propagator); }
RootPropagator installedRootPropagator() { return rootPropagator.load(); }

void PropagationTransformer::run() {
  const RootPropagator propagator = installedRootPropagator();
  if (propagator == nullptr) return;
  TemporaryNumbering numbering(*model_);
  propagateAtRoot(propagator);
}

void PropagationTransformer::propagateAtRoot(RootPropagator propagator) {
  RootDomains domains;
  int status;
  {
    BorrowedResult borrowed(*model_);
    borrowed.result.nodeOrder_ = model_->topologicalOrder();
    // The engine is given worker 0's parameters.
    status = propagator(borrowed.result, context_->parameters_->forWorker(0),
                        context_->reporter_, context_->deadline_, domains);
  }
  if (status == 1) {
    infeasible_ = true;
    return;
  }
  // Status 2, or any other value, returns with no node changed.
  if (status != 0) return;
  // The write-back goes on after a conflict: every node gets what is known of it.
  for (AstNode* node : model_->nodes()) {
    if (node == nullptr) continue;
    if (isIntVarKind(node->kind)) {
      const auto index = static_cast<uint32_t>(node->as<AstVarNode>()->varIndex);
      if (index < domains.ints.size()) writeBackInt(node, domains.ints[index]);
    } else if (node->kind == AstKind::IntervalVar) {
      const auto index = static_cast<uint32_t>(node->as<AstIntervalVar>()->varIndex);
      if (index < domains.intervals.size()) writeBackInterval(node, domains.intervals[index]);
    }
  }
}

// A node the engine found absent, or whose domain became empty: absent unless it must be present.
void PropagationTransformer::makeAbsent(AstNode* node) {
  if (node->presenceStatus() == PresenceStatus::Present) {
    infeasible_ = true;
  } else {
    node->setPresenceStatus(PresenceStatus::Absent);
  }
}

// Presence comes before bounds. An absent entry makes the node absent; a node already absent stays
// so, and a present entry then contradicts it. Otherwise the range is intersected: node 0..10 with
// entry 3..20 gives 3..10, while entry 12..20 gives hi 10 < lo 12, so the node becomes absent, or
// the pass infeasible when the node must be present.
void PropagationTransformer::writeBackInt(AstNode* node, const RootIntDomain& entry) {
  const PresenceStatus presence = node->presenceStatus();
  if (entry.status == PresenceStatus::Absent) return makeAbsent(node);
  if (presence == PresenceStatus::Absent) {
    if (entry.status == PresenceStatus::Present) infeasible_ = true;
    return;
  }
  if (entry.status == PresenceStatus::Present) node->setPresenceStatus(PresenceStatus::Present);
  auto* v = node->as<AstVarNode>();
  const int32_t lo = std::max(v->intMin(), entry.min);
  const int32_t hi = std::min(v->intMax(), entry.max);
  if (hi < lo) return makeAbsent(node);
  v->setIntRange(lo, hi);
}

// Unlike the integer case, the bounds are tightened even on a node that is already absent. Each
// bound pair is intersected on its own, and a false answer from normalizeIntervalDomain marks the
// pass infeasible.
void PropagationTransformer::writeBackInterval(AstNode* node, const RootIntervalDomain& entry) {
  const PresenceStatus presence = node->presenceStatus();
  if (entry.status == PresenceStatus::Absent) return makeAbsent(node);
  if (entry.status == PresenceStatus::Present) {
    if (presence == PresenceStatus::Absent) {
      infeasible_ = true;
    } else {
      node->setPresenceStatus(PresenceStatus::Present);
    }
  }
  auto* v = node->as<AstIntervalVar>();
  v->startMin = std::max(v->startMin, entry.startMin);
  v->startMax = std::min(v->startMax, entry.startMax);
  v->endMin = std::max(v->endMin, entry.endMin);
  v->endMax = std::min(v->endMax, entry.endMax);
  v->lengthMin = std::max(v->lengthMin, entry.lengthMin);
  v->lengthMax = std::min(v->lengthMax, entry.lengthMax);
  if (!node->normalizeIntervalDomain()) infeasible_ = true;
}

}  // namespace morvane::model
