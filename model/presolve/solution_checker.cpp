#include "model/presolve/solution_checker.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/thread_time.h"
#include "model/solution.h"

namespace morvane::model {

namespace {

PresolveStatus statusOf(const SolutionChecker& checker, const PresolveContext& context) {
  if (checker.error()) return PresolveStatus::Error;
  if (checker.infeasible()) return PresolveStatus::Infeasible;
  if (checker.limitReached() || context.deadlinePassed()) return PresolveStatus::TimeLimit;
  return PresolveStatus::Ok;
}

bool isVariableKind(AstKind kind) {
  return kind == AstKind::BoolVar || kind == AstKind::IntVar || kind == AstKind::IntervalVar;
}

// The solution's objective agrees with c only when it is a finite number whose truncation toward
// zero is c: converting a non-finite or out-of-range double to an integer is undefined.
bool agrees(double w, int32_t c) {
  if (!std::isfinite(w)) return false;
  const double truncated = std::trunc(w);
  return truncated >= INT32_MIN && truncated <= INT32_MAX && static_cast<int32_t>(truncated) == c;
}

// A solution's objective as its message writes it. An integer prints with all its digits:
// six significant digits made 1000001 read "1e+06" beside a correct value of 1000000. Another
// value prints as a stream writes it (2.5, inf), with more digits only where six would show
// another number (999999.5, not "1e+06").
std::string objectiveText(double w) {
  char buffer[400];  // the largest double has 309 digits
  if (std::isfinite(w) && std::trunc(w) == w) {
    std::snprintf(buffer, sizeof buffer, "%.0f", w + 0.0);  // + 0.0: no "-0"
    return buffer;
  }
  for (int digits = 6;; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, w);
    if (digits == 17 || !std::isfinite(w) || std::strtod(buffer, nullptr) == w) return buffer;
  }
}

// The quoted value is the level as the solution object wrote it when the reader kept that text.
std::string objectiveMessage(double w, const std::string* written, const std::string& correct) {
  return "Objective value " + (written != nullptr ? *written : objectiveText(w)) +
         " in the solution is incorrect. Correct value is " + correct + ".";
}

}  // namespace

bool CheckLimit::passed() const {
  const Deadline until =
      std::atomic_ref<Deadline>(const_cast<Deadline&>(*deadline)).load(std::memory_order_relaxed);
  if (std::chrono::steady_clock::now() >= until) return true;
  // The thread's clock is a system call: read only when it bounds the check.
  return threadTime != std::chrono::nanoseconds::max() && morvane::threadTime() >= threadTime;
}

void SolutionChecker::run() {
  if (!imposeValues()) return;
  const std::vector<AstNode*> walked = order_ == nullptr ? model_->topologicalOrder()
                                                         : std::vector<AstNode*>();
  uint32_t untilTest = CheckLimit::kNodesPerTest;
  for (AstNode* node : order_ == nullptr ? walked : *order_) {
    if (limit_ != nullptr && --untilTest == 0) {
      untilTest = CheckLimit::kNodesPerTest;
      if (limit_->passed()) {
        limitReached_ = true;
        return;
      }
    }
    evaluateNode(node);
    // A value that truly leaves the range (every value is fixed here) is an overflow, reported
    // by its own warning: the solution is refused as infeasible, and the node's stale range is
    // not read as if the constraints above it were merely undecided.
    if (infeasible_) return;
    if (node->hasFlag(AstNode::RootFlag) && !checkRoot(node)) return;
  }
  if (objectiveSeen_) return;
  // A model without objective has no level to state: a number given for it names a value
  // nothing checks, which the log would print as the solution's. Its objective is absent, and
  // a solution may say so as a solution message writes it (null, [null]).
  const ObjectiveValue& stated = solution_->objectiveValue();
  if (stated.count() > 1 || (stated.count() == 1 && !std::isnan(stated.level(0)))) {
    reportError(nullptr, "Invalid objective size in the solution.");
    return;
  }
  checked_ = ObjectiveValue::none(stated.minimize());
}

bool SolutionChecker::imposeValues() {
  const size_t n = model_->nodes().size();
  for (size_t id = 0; id < n; ++id) {
    AstNode* node = model_->node(static_cast<uint32_t>(id));
    if (node == nullptr || !isVariableKind(node->kind)) continue;
    if (node->kind == AstKind::IntervalVar) {
      // Bounds are kept as written; clamped to the time and length ranges as presolve clamps
      // them, whether or not the solution gives the interval a value. The clamp only tightens,
      // so a value beyond the time range finds no room in the domain and is refused.
      node->clampIntervalDomain();
      const int32_t index = node->as<AstIntervalVar>()->varIndex;
      if (index < 0) continue;
      const uint32_t i = static_cast<uint32_t>(index);
      // A solution of another model has no value here: the variable stays as declared.
      if (i >= solution_->nbIntervalVars()) continue;
      const bool imposed = solution_->isIntervalAbsent(i)
                               ? imposeAbsent(node)
                               : imposeInterval(node, solution_->intervalStart(i), solution_->intervalEnd(i));
      if (!imposed) return false;
      continue;
    }
    const int32_t index = node->as<AstVarNode>()->varIndex;
    if (index < 0 || static_cast<uint32_t>(index) >= solution_->nbIntVars()) continue;
    if (!imposeIntValue(node, solution_->intValue(static_cast<uint32_t>(index)))) return false;
  }
  return true;
}

bool SolutionChecker::imposeAbsent(AstNode* node) {
  if (node->presenceStatus() == PresenceStatus::Present) {
    infeasible_ = true;
    reportError(node, "Fail to set the variable absent as in the solution.");
    return false;
  }
  node->setPresenceStatus(PresenceStatus::Absent);
  return true;
}

bool SolutionChecker::imposeIntValue(AstNode* node, int32_t value) {
  AstVarNode* var = node->as<AstVarNode>();
  if (value == Solution::AbsentIntValue) return imposeAbsent(node);
  if (node->presenceStatus() != PresenceStatus::Absent) {
    node->setPresenceStatus(PresenceStatus::Present);
    var->setIntRange(std::max(var->intMin(), value), std::min(var->intMax(), value));
    if (var->intMin() <= var->intMax()) return true;
  }
  // Only a refusal builds its text: a check imposes as many values as the model has variables.
  infeasible_ = true;
  reportError(node,
              "Fail to set the variable value " + std::to_string(value) + " as in the solution.");
  return false;
}

bool SolutionChecker::imposeInterval(AstNode* node, int32_t start, int32_t end) {
  if (node->presenceStatus() == PresenceStatus::Absent) {
    infeasible_ = true;
  } else {
    node->setPresenceStatus(PresenceStatus::Present);
  }
  AstIntervalVar& v = *node->as<AstIntervalVar>();
  const int64_t length = int64_t(end) - start;
  v.startMin = std::max(v.startMin, start);
  v.startMax = std::min(v.startMax, start);
  v.endMin = std::max(v.endMin, end);
  v.endMax = std::min(v.endMax, end);
  // end - start may pass 32 bits; the domain is then empty after normalisation either way.
  const int64_t lengthMin = std::max<int64_t>(v.lengthMin, length);
  v.lengthMin = static_cast<int32_t>(std::min<int64_t>(lengthMin, INT32_MAX));
  v.lengthMax = static_cast<int32_t>(std::min<int64_t>(v.lengthMax, length));
  if (!node->normalizeIntervalDomain()) infeasible_ = true;
  if (!infeasible_) return true;
  reportError(nullptr, "Fail to set the variable [" + std::to_string(start) + "---" +
                           std::to_string(end) + "] as in the solution.");
  return false;
}

bool SolutionChecker::checkRoot(AstNode* node) {
  if (node->kind == AstKind::Optimize || node->kind == AstKind::OptimizeConsecutively) {
    objectiveSeen_ = true;
    return checkObjective(node);
  }
  if (node->presenceStatus() == PresenceStatus::Absent) return true;
  int32_t lowest = 0;
  int32_t highest = 0;
  if (node->type == AstType::BoolExpr || node->type == AstType::Bool) {
    lowest = node->as<AstExprNode>()->intMin();
    highest = node->as<AstExprNode>()->intMax();
  } else if (node->type == AstType::Constraint) {
    lowest = node->as<AstConstraintNode>()->truthMin;
    highest = node->as<AstConstraintNode>()->truthMax;
  } else {
    return true;
  }
  if (highest == 0) {
    reportError(node, "Constraint is violated in the solution:");
    infeasible_ = true;
    return false;
  }
  if (lowest == 0 || node->presenceStatus() != PresenceStatus::Present) {
    reportError(node, "Constraint is unbound in the solution:");
    return false;
  }
  return true;
}

bool SolutionChecker::isDetermined(AstNode* level) {
  if (level->presenceStatus() == PresenceStatus::Absent) return true;
  const AstExprNode* e = level->as<AstExprNode>();
  if (level->presenceStatus() == PresenceStatus::Present && !e->hasFloatRange() &&
      e->intMin() == e->intMax()) {
    return true;
  }
  reportError(level, "Objective is unbound in the solution:");
  return false;
}

// Levels of a lexicographic objective are the elements of its array, each evaluated like a
// single objective's expression; the solution states one value per level, in order. The count
// is compared before any value, and every level is checked: a lexicographic objective is no
// less a claim than a single one.
bool SolutionChecker::checkObjective(AstNode* objective) {
  // The expression a message about the whole objective shows: the single one, or the array.
  AstNode* whole = objective->arg(0);
  std::vector<AstNode*> levels;
  if (objective->kind == AstKind::Optimize) {
    levels.push_back(whole);
  } else {
    for (uint32_t i = 0; i < whole->argCount; ++i) levels.push_back(whole->arg(i));
  }
  for (AstNode* level : levels) {
    if (!isDetermined(level)) return false;
  }
  const ObjectiveValue& stated = solution_->objectiveValue();
  if (stated.count() != levels.size()) {
    reportError(whole, "Invalid objective size in the solution.");
    return false;
  }
  std::vector<double> values(levels.size());
  for (uint32_t i = 0; i < levels.size(); ++i) {
    if (!checkLevel(levels[i], stated.level(i), solution_->writtenLevel(i))) return false;
    values[i] = levels[i]->presenceStatus() == PresenceStatus::Absent
                    ? ObjectiveValue::absentLevel()
                    : levels[i]->as<AstExprNode>()->intMin();
  }
  checked_ = ObjectiveValue::levels(values, stated.minimize());
  return true;
}

// The stated value w agrees with the level's value c when both are absent, or when w truncated
// toward zero is c.
bool SolutionChecker::checkLevel(AstNode* x, double w, const std::string* written) {
  const bool absent = x->presenceStatus() == PresenceStatus::Absent;
  const int32_t c = x->as<AstExprNode>()->intMin();
  const std::string correct = absent ? "'absent'" : std::to_string(c);
  if (std::isnan(w)) {
    if (absent) return true;
    reportError(x, "Objective value 'absent' in the solution is incorrect. Correct value is " +
                       correct + ".");
    return false;
  }
  if (!absent && agrees(w, c)) return true;
  reportError(x, objectiveMessage(w, written, correct));
  return false;
}

PresolveStatus SolutionVerifier::verify(const Solution& solution, const Parameters& parameters,
                                        Reporter& reporter, ObjectiveValue* checked,
                                        const CheckLimit* limit) {
  static constexpr Deadline noDeadline = NoDeadline;
  if (work_ == nullptr) {
    work_ = std::make_unique<Model>(*input_);
    order_ = work_->topologicalOrder();
  } else if (used_) {
    work_->resetNodesFrom(*input_);
  }
  used_ = true;
  // The context owns the model while it runs; it hands it back unless an exception ends it.
  PresolveContext context(std::move(work_), parameters, reporter, &noDeadline);
  const PresolveStatus status = context.checkSolution(solution, checked, limit, &order_);
  work_ = std::move(context.model_);
  return status;
}

PresolveStatus verifySolution(const Model& model, const Solution& solution,
                              const Parameters& parameters, Reporter& reporter,
                              ObjectiveValue* checked) {
  return SolutionVerifier(model).verify(solution, parameters, reporter, checked);
}

PresolveStatus PresolveContext::checkSolution(const Solution& solution, ObjectiveValue* checked,
                                              const CheckLimit* limit,
                                              const std::vector<AstNode*>* order) {
  passNames_.push_back("SolutionChecker");
  SolutionChecker checker(*this, solution, limit, order);
  checker.run();
  const PresolveStatus status = statusOf(checker, *this);
  if (status == PresolveStatus::Ok && checked != nullptr) *checked = checker.checkedObjective();
  return status;
}

}  // namespace morvane::model
