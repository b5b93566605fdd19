// Alternative costs drawn out of linear expressions, and precedences shared by every option of
// an alternative lifted to its main interval. See alternative_passes.h.
#include "model/presolve/alternative_passes.h"

#include <algorithm>
#include <cassert>
#include <tuple>

#include "model/presolve/node_builders.h"

namespace morvane::model {

namespace {

int32_t altIntervalNumber(const AstNode* interval) {
  return interval->kind == AstKind::IntervalVar ? interval->as<AstIntervalVar>()->varIndex : -1;
}

bool altFits(int64_t v) { return v >= kValueMin && v <= kValueMax; }

}  // namespace

// ---- Alternative costs ----

AlternativeCostTransformer::AlternativeUse* AlternativeCostTransformer::useOf(
    const AstNode* interval) const {
  const int32_t number = altIntervalNumber(interval);
  // An auxiliary interval has no number and is never in the table.
  if (number < 0 || static_cast<uint32_t>(number) >= optionTable_.size()) return nullptr;
  return optionTable_[static_cast<uint32_t>(number)];
}

void AlternativeCostTransformer::run() {
  if (model_->kindCount(AstKind::Alternative) == 0) return;
  if (countKinds(*model_, {AstKind::AlternativeCost, AstKind::IntervalPresenceOf}) < 2) return;
  optionTable_.assign(model_->intervalVarCount(), nullptr);
  // The table points into this vector: it never grows past its reserve.
  alternativeUses_.reserve(model_->kindCount(AstKind::Alternative));
  for (AstNode* node : ExistingNodes(*model_)) {
    // Only an alternative the model imposes makes the rewrite exact.
    if (node->kind != AstKind::Alternative || !node->hasFlag(AstNode::RootFlag)) continue;
    assert(alternativeUses_.size() < alternativeUses_.capacity());
    AlternativeUse& use = alternativeUses_.emplace_back(AlternativeUse{node, nullptr, nullptr});
    AstNode* options = node->arg(1);
    for (uint32_t k = 0; k < options->argCount; ++k) {
      const int32_t number = altIntervalNumber(options->arg(k));
      if (number < 0 || static_cast<uint32_t>(number) >= optionTable_.size()) continue;
      AlternativeUse*& entry = optionTable_[static_cast<uint32_t>(number)];
      if (entry == nullptr) entry = &use;
    }
  }
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::LinearExpr) continue;
    loadExpr(node);
    // An optional expression is absent as soon as a term is: it keeps its own form.
    if (mode_ != PresenceStatus::Present) continue;
    const size_t loaded = terms_.size();
    for (size_t t = 0; t < loaded; ++t) {
      AstNode* term = terms_[t].node;
      if (term->kind == AstKind::IntervalPresenceOf || term->kind == AstKind::AlternativeCost) {
        note(term->arg(0));
      }
    }
    if (!pendingUses_.empty()) {
      while (!pendingUses_.empty()) {
        AlternativeUse* use = pendingUses_.back();
        pendingUses_.pop_back();
        use->firstSeen = nullptr;
        use->secondSeen = nullptr;
        buildCost(*use);
      }
      replaceIfOther(*model_, node, buildNode());
    }
    for (AlternativeUse* use : touchedUses_) {
      use->firstSeen = nullptr;
      use->secondSeen = nullptr;
    }
    touchedUses_.clear();
  }
}

void AlternativeCostTransformer::note(AstNode* interval) {
  AlternativeUse* use = useOf(interval);
  if (use == nullptr || use->secondSeen != nullptr) return;
  if (use->firstSeen != nullptr) {
    if (use->firstSeen == interval) return;
    use->secondSeen = interval;
    pendingUses_.push_back(use);
  } else {
    use->firstSeen = interval;
    touchedUses_.push_back(use);
  }
}

void AlternativeCostTransformer::buildCost(AlternativeUse& use) {
  AstNode* alternative = use.alternative;
  AstNode* main = alternative->arg(0);
  AstNode* options = alternative->arg(1);
  // The terms are consumed only once every weight is known to fit the value range, so a cost
  // that cannot be built leaves the expression as it was.
  std::vector<CostItem>& items = costItems_;
  std::vector<size_t>& consumed = consumedTerms_;
  items.clear();
  consumed.clear();
  for (uint32_t k = 0; k < options->argCount; ++k) items.push_back({options->arg(k), 0, false});
  for (size_t t = 0; t < terms_.size(); ++t) {
    const LinearTerm& term = terms_[t];
    if (term.node->kind != AstKind::IntervalPresenceOf) continue;
    AstNode* x = term.node->arg(0);
    if (useOf(x) != &use) continue;
    items.push_back({x, term.coefficient, false});
    consumed.push_back(t);
  }
  for (size_t t = 0; t < terms_.size(); ++t) {
    const LinearTerm& term = terms_[t];
    if (term.node->kind != AstKind::AlternativeCost) continue;
    AstNode* inner = term.node->arg(0);
    if (useOf(inner) != &use) continue;
    // A cost over a nested alternative whose main is an option of this one: the main's weight
    // moves onto each inner option.
    int64_t v = 0;
    for (CostItem& item : items) {
      if (item.interval == inner && !item.merged) {
        v += item.weight;
        item.weight = 0;
        item.merged = true;
      }
    }
    AstNode* innerOptions = term.node->arg(1);
    const AstIntArray* innerWeights = term.node->arg(2)->as<AstIntArray>();
    const uint32_t n = std::min(innerOptions->argCount, innerWeights->count);
    for (uint32_t j = 0; j < n; ++j) {
      items.push_back(
          {innerOptions->arg(j), v + int64_t(innerWeights->values()[j]) * term.coefficient, false});
    }
    consumed.push_back(t);
  }
  // By interval number (auxiliary intervals, -1, last), then by node so that two auxiliary
  // options never form one run.
  std::stable_sort(items.begin(), items.end(), [](const CostItem& a, const CostItem& b) {
    return std::make_tuple(static_cast<uint32_t>(altIntervalNumber(a.interval)), a.interval->id) <
           std::make_tuple(static_cast<uint32_t>(altIntervalNumber(b.interval)), b.interval->id);
  });
  for (size_t k = 0; k + 1 < items.size(); ++k) {
    if (items[k].interval != items[k + 1].interval) continue;
    items[k + 1].weight += items[k].weight;
    items[k].weight = 0;
    items[k].merged = true;
  }
  costOptions_.clear();
  costWeights_.clear();
  for (const CostItem& item : items) {
    if (item.merged) continue;
    if (!altFits(item.weight)) return;
    costOptions_.push_back(item.interval);
    costWeights_.push_back(static_cast<int32_t>(item.weight));
  }
  for (size_t t : consumed) terms_[t].coefficient = 0;
  dropNeutralTerms();
  AstNode* const args[] = {main, newNodeArray(*model_, AstKind::IntervalVarArray, costOptions_),
                           model_->createIntArray(costWeights_)};
  AstNode* cost = newExpr(*model_, AstKind::AlternativeCost, AstType::IntExpr, args);
  cost->setPresenceStatus(PresenceStatus::Present);
  evaluateNode(cost);
  terms_.push_back({1, false, cost});
  // The main may itself be an option of an outer alternative, which may now be complete.
  note(main);
  costOptions_.clear();
  costWeights_.clear();
}

// ---- Precedences of options lifted to the main interval ----

void AlternativePrecedenceTransformer::run() {
  if (model_->kindCount(AstKind::Alternative) == 0) return;
  if (model_->kindCount(AstKind::Precedence) < 2) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::Alternative || !node->hasFlag(AstNode::RootFlag)) continue;
    AstNode* options = node->arg(1);
    if (options->argCount < 2) continue;
    // An interval that is an option of several alternatives belongs to the last one.
    for (uint32_t k = 0; k < options->argCount; ++k) {
      optionPositions_[options->arg(k)] = {node->id, k};
    }
  }
  collect(0);
  lift(true);
  optionPrecedences_.clear();
  // Precedences made by the first lift take part: options of two alternatives meet mains.
  collect(1);
  lift(false);
}

void AlternativePrecedenceTransformer::collect(uint32_t optionArg) {
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind != AstKind::Precedence || !node->hasFlag(AstNode::RootFlag)) continue;
    auto found = optionPositions_.find(node->arg(optionArg));
    if (found == optionPositions_.end()) continue;
    AstNode* delay = node->arg(2);
    optionPrecedences_.push_back({found->second.alternativeId, node->arg(1 - optionArg)->id,
                                  delay != nullptr ? static_cast<int32_t>(delay->id) : -1,
                                  node->as<AstPrecedence>()->precedenceType,
                                  static_cast<int32_t>(found->second.position), node});
  }
}

void AlternativePrecedenceTransformer::lift(bool mainFirst) {
  using Record = OptionPrecedence;
  auto keys = [](const Record& r) {
    return std::make_tuple(r.alternativeId, r.otherId, r.delayId, r.form);
  };
  std::sort(optionPrecedences_.begin(), optionPrecedences_.end(),
            [&](const Record& a, const Record& b) {
              return std::make_tuple(keys(a), a.position) < std::make_tuple(keys(b), b.position);
            });
  const size_t size = optionPrecedences_.size();
  size_t i = 0;
  while (i < size) {
    const Record& r = optionPrecedences_[i];
    if (r.position != 0) {
      ++i;
      continue;
    }
    if (i + 1 == size) break;
    const Record& next = optionPrecedences_[i + 1];
    if (next.position != 1 || keys(next) != keys(r)) {
      ++i;
      continue;
    }
    AstNode* alternative = model_->node(r.alternativeId);
    const size_t n = alternative->arg(1)->argCount;
    if (size - i < n) break;
    bool complete = true;
    for (size_t k = 2; complete && k < n; ++k) {
      const Record& member = optionPrecedences_[i + k];
      complete = member.position == static_cast<int32_t>(k) && keys(member) == keys(r);
    }
    if (!complete) {
      i += 2;
      continue;
    }
    AstNode* main = alternative->arg(0);
    AstNode* other = r.precedence->arg(mainFirst ? 1 : 0);
    AstNode* const args[] = {mainFirst ? main : other, mainFirst ? other : main,
                             r.precedence->arg(2)};
    AstPrecedence* lifted =
        newRootConstraint<AstPrecedence>(*model_, AstKind::Precedence, args);
    lifted->precedenceType = r.form;
    model_->linkSubtree(lifted, nullptr);
    evaluateNode(lifted);
    for (size_t k = 0; k < n; ++k) dropRoot(*model_, optionPrecedences_[i + k].precedence);
    i += n;
  }
}

}  // namespace morvane::model
