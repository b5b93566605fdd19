// Whether the SetTimes dominance rule holds for the whole model: every constraint and the
// objective must be "regular", so that moving an interval later never helps. Spans, cumulative
// steps and negations, precedences other than endBeforeStart with a non-negative delay, root
// constraints over integer or interval variables (every noOverlap among them) and objectives that
// can decrease as times grow break it.
#include <unordered_set>

#include "model/presolve/node_builders.h"
#include "model/presolve/structure_analyses.h"

namespace morvane::model {

namespace {

bool isDominancePresenceTest(AstKind kind) {
  return kind == AstKind::IntervalPresenceOf || kind == AstKind::IntPresenceOf;
}

}  // namespace

// With no interval variable in the model the walk is skipped and the rule holds at once. Otherwise
// the first breaking node returns early, which leaves setTimesDominance_ as it was.
void AnalyzeSetTimesDominance::run() {
  if (model_->kindCount(AstKind::IntervalVar) != 0) {
    for (AstNode* node : ExistingNodes(*model_)) {
      if (breaksRule(node)) return;
    }
  }
  context_->setTimesDominance_ = true;
}

// True when this one node breaks the rule. Each node is judged on its own, since run visits every
// existing node.
bool AnalyzeSetTimesDominance::breaksRule(AstNode* node) {
  switch (node->kind) {
    case AstKind::Span:
    case AstKind::StepAtStartOrEnd:
    case AstKind::StepAt:
    case AstKind::CumulMinus:
    case AstKind::CumulNeg:
      return true;
    case AstKind::Precedence: {
      // Only the endBeforeStart form keeps the rule, and then only with no delay or a delay whose
      // minimum is at least 0. A delay with minimum -3 breaks it.
      AstNode* delay = node->arg(2);
      return node->as<AstPrecedence>()->precedenceType != EndBeforeStartForm ||
             (delay != nullptr && minOf(delay) < 0);
    }
    case AstKind::Optimize:
      // Sense 0 asks isRegular for an objective that never decreases as times grow; any other
      // sense asks for one that never increases.
      return !isRegular(node->arg(0), node->as<AstObjectiveNode>()->sense == 0);
    case AstKind::OptimizeConsecutively: {
      AstNode* levels = node->arg(0);
      const bool minimize = node->as<AstObjectiveNode>()->sense == 0;
      // A lexicographic objective keeps the rule only if every level is regular in the same
      // polarity.
      for (uint32_t k = 0; k < levels->argCount; ++k) {
        if (!isRegular(levels->arg(k), minimize)) return true;
      }
      return false;
    }
    case AstKind::IntervalPresenceOf:
    case AstKind::Alternative:
    case AstKind::CumulLe:
    case AstKind::NoGood:
    case AstKind::IntPresenceOf:
    case AstKind::IntIdentity:
      return false;
    default:
      // A non-root node of another kind passes. A root breaks the rule when it is not
      // boolean-typed, or when its subtree reaches an integer or interval variable other than
      // through a presence test.
      if (!node->hasFlag(AstNode::RootFlag)) return false;
      return !isBoolType(node->type) || readsVariables(node);
  }
}

// Explicit stack of (node, polarity). Polarity true means the node's value must not decrease as
// times grow. The first node that can't be shown monotone in its polarity refuses the whole
// objective.
bool AnalyzeSetTimesDominance::isRegular(AstNode* objective, bool increasing) {
  objectiveStack_.clear();
  objectiveStack_.push_back({objective, increasing});
  // A shared sub-expression is judged once per polarity.
  std::unordered_set<uint64_t> seen;
  while (!objectiveStack_.empty()) {
    const Polarized top = objectiveStack_.back();
    objectiveStack_.pop_back();
    AstNode* e = top.node;
    const bool p = top.increasing;
    // The key packs the id with the polarity bit: node 5 gives 11 when increasing and 10 when
    // decreasing.
    if (!seen.insert(uint64_t(e->id) << 1 | (p ? 1 : 0)).second) continue;
    switch (e->kind) {
      case AstKind::IntConst:
      case AstKind::BoolConst:
      case AstKind::IntPresenceOf:
      case AstKind::IntervalPresenceOf:
        break;
      case AstKind::AttributeOf:
        // Start and end grow with the times; a length may shrink.
        if (!p || e->as<AstAttributeOf>()->attribute == 2) return false;
        break;
      case AstKind::LinearExpr: {
        const AstIntArray* coefficients = e->arg(0)->as<AstIntArray>();
        AstNode* terms = e->arg(1);
        // Only the terms that have a coefficient are followed.
        const uint32_t n = std::min(coefficients->count, terms->argCount);
        for (uint32_t k = 0; k < n; ++k) {
          const int32_t c = coefficients->values()[k];
          // A non-negative coefficient keeps the polarity and a non-positive one flips it. A zero
          // coefficient passes either way: with p true and c = -2 the term must decrease, and with
          // p false and c = -2 it must increase.
          objectiveStack_.push_back({terms->arg(k), p ? c >= 0 : c <= 0});
        }
        break;
      }
      case AstKind::IntMin2:
      case AstKind::IntMax2:
        objectiveStack_.push_back({e->arg(0), p});
        objectiveStack_.push_back({e->arg(1), p});
        break;
      case AstKind::IntMax:
      case AstKind::IntMin: {
        AstNode* elements = e->arg(0);
        for (uint32_t k = 0; k < elements->argCount; ++k) {
          objectiveStack_.push_back({elements->arg(k), p});
        }
        break;
      }
      case AstKind::IntTimes: {
        AstNode* a = e->arg(0);
        AstNode* b = e->arg(1);
        for (AstNode* factor : {a, b}) {
          // A factor whose range holds both signs gives the product no fixed direction.
          if (minOf(factor) < 0 && maxOf(factor) > 0) return false;
        }
        // A non-negative co-factor keeps the polarity. If b lies in [-5,-1], a is pushed with the
        // opposite polarity.
        objectiveStack_.push_back({a, minOf(b) >= 0 ? p : !p});
        objectiveStack_.push_back({b, minOf(a) >= 0 ? p : !p});
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool AnalyzeSetTimesDominance::readsVariables(AstNode* root) {
  nodeStack_.clear();
  marked_.clear();
  nodeStack_.push_back(root);
  bool reads = false;
  while (!reads && !nodeStack_.empty()) {
    AstNode* node = nodeStack_.back();
    nodeStack_.pop_back();
    // PassMark makes each node visited once. Every marked node is recorded so the marks are
    // cleared even after the early break.
    if (node->hasFlag(AstNode::PassMark)) continue;
    node->setFlag(AstNode::PassMark);
    marked_.push_back(node);
    if (node->kind == AstKind::IntVar || node->kind == AstKind::IntervalVar) {
      reads = true;
      break;
    }
    // A presence test's arguments are not followed, so a constraint that only tests presence does
    // not count as reading variables.
    if (isDominancePresenceTest(node->kind)) continue;
    for (uint32_t k = 0; k < node->argCount; ++k) {
      AstNode* arg = node->arg(k);
      if (arg != nullptr) nodeStack_.push_back(arg);
    }
  }
  for (AstNode* node : marked_) node->clearFlag(AstNode::PassMark);
  return reads;
}

}  // namespace morvane::model
