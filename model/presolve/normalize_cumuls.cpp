// Cumul normalisation: the expression under every cumulLe and cumulGe becomes one cumulSum over
// a flat array of pulses and steps, negations carried by the heights, terms that can never
// contribute dropped. Under a cumulLe, a pulse whose present height exceeds the capacity can never
// be where the interval runs: its interval is made absent or of length 0 and the pulse leaves the
// sum. That holds only when nothing can lower the sum under it (no height may be negative), and it
// needs a rule for the interval: an optional interval that may have length 0 has none (absent or
// of length 0 is a choice), so its pulse stays in the sum.
#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

bool droppableHeight(const AstNode* h) {
  return isAbsentNode(h) || (isPresentNode(h) && minOf(h) == 0 && maxOf(h) == 0);
}

}  // namespace

void NormalizeCumuls::run() {
  for (AstKind kind : {AstKind::CumulLe, AstKind::CumulGe}) {
    if (model_->kindCount(kind) == 0) continue;
      for (AstNode* node : ExistingNodes(*model_)) {
      if (node->kind != kind) continue;
      const int32_t capacity =
          kind == AstKind::CumulLe ? node->as<AstCumulBoundNode>()->limit : NoUpperBound;
      normalizeCumul(node->arg(0), capacity);
    }
  }
}

AstNode* NormalizeCumuls::negatedHeight(AstNode* h) {
  if (isPresentFixed(h)) return newIntConst(*model_, -minOf(h));
  if (h->kind == AstKind::IntNeg) return h->arg(0);
  AstNode* const args[] = {h};
  AstNode* neg = newExpr(*model_, AstKind::IntNeg, AstType::IntExpr, args);
  evaluateNode(neg);
  return neg;
}

void NormalizeCumuls::normalizeCumul(AstNode* expression, int32_t capacity) {
  stack_.push_back({expression, false});
  terms_.clear();
  bool changed = false;
  uint32_t sums = 0;
  while (!stack_.empty()) {
    const Entry e = stack_.back();
    stack_.pop_back();
    AstNode* n = e.node;
    switch (n->kind) {
      case AstKind::CumulPlus:
        stack_.push_back({n->arg(1), e.negated});
        stack_.push_back({n->arg(0), e.negated});
        changed = true;
        break;
      case AstKind::CumulMinus:
        stack_.push_back({n->arg(1), !e.negated});
        stack_.push_back({n->arg(0), e.negated});
        changed = true;
        break;
      case AstKind::CumulNeg:
        stack_.push_back({n->arg(0), !e.negated});
        changed = true;
        break;
      case AstKind::CumulSum: {
        ++sums;
        AstNode* elements = n->arg(0);
        for (uint32_t i = elements->argCount; i-- > 0;) {
          stack_.push_back({elements->arg(i), e.negated});
        }
        break;
      }
      case AstKind::Pulse:
      case AstKind::StepAtStartOrEnd: {
        AstNode* interval = n->arg(0);
        AstNode* height = n->arg(1);
        const bool empty =
            n->kind == AstKind::Pulse && interval->as<AstIntervalVar>()->lengthMax == 0;
        if (isAbsentNode(interval) || empty || droppableHeight(height)) {
          changed = true;
          break;
        }
        if (!e.negated) {
          terms_.push_back(n);
          break;
        }
        AstNode* const args[] = {interval, negatedHeight(height)};
        AstCumulNode* term = nullptr;
        if (n->kind == AstKind::Pulse) {
          term = model_->createNode<AstPulse>(AstKind::Pulse, AstType::CumulExpr, args);
        } else {
          AstStepAtStartOrEnd* step = model_->createNode<AstStepAtStartOrEnd>(
              AstKind::StepAtStartOrEnd, AstType::CumulExpr, args);
          step->atEnd = n->as<AstStepAtStartOrEnd>()->atEnd;
          term = step;
        }
        term->setPresenceStatus(PresenceStatus::Optional);
        evaluateNode(term);
        terms_.push_back(term);
        break;
      }
      case AstKind::StepAt: {
        AstNode* height = n->arg(0);
        if (droppableHeight(height)) {
          changed = true;
          break;
        }
        if (!e.negated) {
          terms_.push_back(n);
          break;
        }
        AstNode* const args[] = {negatedHeight(height)};
        AstStepAt* step = model_->createNode<AstStepAt>(AstKind::StepAt, AstType::CumulExpr, args);
        step->time = n->as<AstStepAt>()->time;
        step->setPresenceStatus(PresenceStatus::Optional);
        evaluateNode(step);
        terms_.push_back(step);
        break;
      }
      default:
        terms_.push_back(n);
        break;
    }
  }
  const bool eliminated = eliminatePulses(capacity);
  if (eliminated || sums != 1 || changed) {
    AstNode* const args[] = {newNodeArray(*model_, AstKind::CumulExprArray, terms_)};
    AstCumulSum* sum =
        model_->createNode<AstCumulSum>(AstKind::CumulSum, AstType::CumulExpr, args);
    sum->setPresenceStatus(PresenceStatus::Optional);
    evaluateNode(sum);
    model_->replaceNode(expression, sum);
  }
  terms_.clear();
}

bool NormalizeCumuls::eliminatePulses(int32_t capacity) {
  for (const AstNode* t : terms_) {
    if (t->kind != AstKind::Pulse) return false;
    // A pulse that may go below 0 may make room for any other.
    if (minOf(const_cast<AstNode*>(t)->arg(1)) < 0) return false;
  }
  bool removed = false;
  size_t kept = 0;
  for (AstNode* pulse : terms_) {
    AstNode* height = pulse->arg(1);
    AstIntervalVar* x = pulse->arg(0)->as<AstIntervalVar>();
    // An absent height adds nothing: only a present one exceeds the capacity for sure.
    const bool tooHigh = isPresentNode(height) && minOf(height) > capacity;
    const bool mayBeEmpty = x->presenceStatus() == PresenceStatus::Optional && x->lengthMin <= 0;
    if (tooHigh && !mayBeEmpty) {
      eliminatePulse(pulse);
      removed = true;
    } else {
      terms_[kept++] = pulse;
    }
  }
  terms_.resize(kept);
  return removed;
}

void NormalizeCumuls::eliminatePulse(AstNode* pulse) {
  AstNode* node = pulse->arg(0);
  AstIntervalVar* x = node->as<AstIntervalVar>();
  if (isAbsentNode(node) || x->lengthMax == 0) return;
  if (x->lengthMin > 0) {
    if (isPresentNode(node)) {
      infeasible_ = true;
    } else {
      node->setPresenceStatus(PresenceStatus::Absent);
    }
    return;
  }
  if (!isPresentNode(node)) return;  // kept in the sum by eliminatePulses
  x->startMin = std::max(x->startMin, x->endMin);
  x->endMax = std::min(x->startMax, x->endMax);
  x->lengthMax = 0;
  if (!x->normalizeIntervalDomain()) infeasible_ = true;
}

}  // namespace morvane::model
