// Alternative and span simplification: absent members leave every alternative, span and
// alternative cost. No member left: the main interval must be absent. One member left: it is the
// main interval itself, and the two are merged (the numbered one is kept; the other's input id is
// mapped onto it and presolve renumbers later). Fewer members: the node is rebuilt over them.
//
// An alternative cost with one option left becomes weight * presenceOf(main): the option is then
// present exactly when the main interval is, which the alternative over the same intervals
// guarantees; the cost expression relies on that alternative being in the model.
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

int32_t alternativeVarIndexOf(const AstNode* interval) { return interval->as<AstIntervalVar>()->varIndex; }

// The non-absent members of an array, in order.
void presentMembers(AstNode* array, std::vector<AstNode*>& kept, std::vector<int32_t>* weights,
                    const AstIntArray* allWeights) {
  kept.clear();
  if (weights != nullptr) weights->clear();
  for (uint32_t i = 0; i < array->argCount; ++i) {
    AstNode* member = array->arg(i);
    if (isAbsentNode(member)) continue;
    kept.push_back(member);
    if (weights != nullptr) weights->push_back(allWeights->values()[i]);
  }
}

// The resources (noOverlap and cumul bound nodes) that hold each interval, built on first use.
class AlternativeSharedResources {
public:
  explicit AlternativeSharedResources(const Model& model) {
    std::vector<AstNode*> stack;
    for (AstNode* node : model.nodes()) {
      if (node == nullptr) continue;
      if (node->kind == AstKind::NoOverlap) {
        AstNode* intervals = node->arg(0)->arg(0);
        for (uint32_t i = 0; i < intervals->argCount; ++i) hold(intervals->arg(i), node);
      } else if (node->kind == AstKind::CumulLe || node->kind == AstKind::CumulGe) {
        stack.assign(1, node->arg(0));
        while (!stack.empty()) {
          AstNode* term = stack.back();
          stack.pop_back();
          if (term == nullptr) continue;
          if (term->kind == AstKind::Pulse || term->kind == AstKind::StepAtStartOrEnd) {
            hold(term->arg(0), node);
          } else if (term->kind != AstKind::StepAt) {
            // Sums, differences, negations and their term arrays.
            for (uint32_t i = 0; i < term->argCount; ++i) stack.push_back(term->arg(i));
          }
        }
      }
    }
  }
  bool share(const AstNode* a, const AstNode* b) const {
    const auto first = held_.find(a);
    const auto second = held_.find(b);
    if (first == held_.end() || second == held_.end()) return false;
    for (const AstNode* resource : first->second) {
      for (const AstNode* other : second->second) {
        if (resource == other) return true;
      }
    }
    return false;
  }
  // `from` was replaced by `into`: its resources now hold `into`.
  void merge(const AstNode* from, const AstNode* into) {
    const auto it = held_.find(from);
    if (it == held_.end()) return;
    const std::vector<const AstNode*> resources = it->second;
    for (const AstNode* resource : resources) hold(into, resource);
  }

private:
  void hold(const AstNode* interval, const AstNode* resource) {
    std::vector<const AstNode*>& list = held_[interval];
    if (list.empty() || list.back() != resource) list.push_back(resource);
  }

  std::unordered_map<const AstNode*, std::vector<const AstNode*>> held_;
};

// No member can be present: the main interval must be absent.
void requireAbsent(AstNode* main, bool& infeasible) {
  if (isPresentNode(main)) {
    infeasible = true;
  } else {
    main->setPresenceStatus(PresenceStatus::Absent);
  }
}

// One scheme for alternatives and spans over the nodes of `kind` that exist now.
void simplifyMemberConstraints(Transformer& pass, Model& model, PresolveContext& context,
                               AstKind kind, bool& infeasible) {
  if (model.kindCount(kind) == 0) return;
  std::vector<AstNode*> kept;
  std::unique_ptr<AlternativeSharedResources> resources;
  for (AstNode* c : ExistingNodes(model)) {
    if (c->kind != kind) continue;
    AstNode* m = c->arg(0);
    AstNode* members = c->arg(1);
    presentMembers(members, kept, nullptr, nullptr);
    if (kept.empty()) {
      requireAbsent(m, infeasible);
    } else if (kept.size() == 1) {
      AstNode* x = kept[0];
      if (x != m) {
        if (resources == nullptr) resources = std::make_unique<AlternativeSharedResources>(model);
        if (resources->share(m, x)) continue;
        AstNode* r = m;
        AstNode* u = x;
        if (alternativeVarIndexOf(m) == -1 && alternativeVarIndexOf(x) != -1) std::swap(r, u);
        if (!r->intersectIntervalDomain(*u)) infeasible = true;
        if (alternativeVarIndexOf(u) != -1) {
          context.intervalIdMap_[static_cast<uint32_t>(alternativeVarIndexOf(u))] =
              static_cast<uint32_t>(alternativeVarIndexOf(r)) | MergedIdFlag;
        }
        context.renumberPending_ = true;
        u->clearFlag(AstNode::NumberedVarFlag);
        model.replaceNode(u, r);
        resources->merge(u, r);
      }
    } else {
      if (kept.size() != members->argCount) {
        AstNode* const args[] = {m, newNodeArray(model, AstKind::IntervalVarArray, kept)};
        AstConstraintNode* rebuilt = newRootConstraint(model, kind, args);
        model.linkSubtree(rebuilt, nullptr);
        pass.evaluateNode(rebuilt);
        model.replaceNode(c, rebuilt);
      }
      continue;
    }
    dropRoot(model, c);
  }
}

}  // namespace

void SimplifyAlternatives::run() {
  simplifyMemberConstraints(*this, *model_, *context_, AstKind::Alternative, infeasible_);
  simplifyAlternativeCosts();
}

void SimplifySpans::run() {
  simplifyMemberConstraints(*this, *model_, *context_, AstKind::Span, infeasible_);
}

void SimplifyAlternatives::simplifyAlternativeCosts() {
  if (model_->kindCount(AstKind::AlternativeCost) == 0) return;
  std::vector<AstNode*> kept;
  std::vector<int32_t> weights;
  for (AstNode* k : ExistingNodes(*model_)) {
    if (k->kind != AstKind::AlternativeCost) continue;
    AstNode* m = k->arg(0);
    AstNode* options = k->arg(1);
    presentMembers(options, kept, &weights, k->arg(2)->as<AstIntArray>());
    AstNode* replacement = nullptr;
    if (kept.empty()) {
      requireAbsent(m, infeasible_);
      replacement = newIntConst(*model_, 0);
    } else if (kept.size() == 1) {
      AstNode* const presenceArgs[] = {m};
      AstNode* presence =
          newExpr(*model_, AstKind::IntervalPresenceOf, AstType::BoolExpr, presenceArgs);
      evaluateNode(presence);
      AstNode* const args[] = {newIntConst(*model_, weights[0]), presence};
      replacement = newExpr(*model_, AstKind::IntTimes, AstType::IntExpr, args);
    } else if (kept.size() != options->argCount) {
      AstNode* const args[] = {m, newNodeArray(*model_, AstKind::IntervalVarArray, kept),
                               model_->createIntArray(weights)};
      replacement = newExpr(*model_, AstKind::AlternativeCost, AstType::IntExpr, args);
      replacement->setPresenceStatus(PresenceStatus::Present);
    } else {
      continue;
    }
    evaluateNode(replacement);
    model_->replaceNode(k, replacement);
  }
}

}  // namespace morvane::model
