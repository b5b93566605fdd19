#include "base/limits.h"
#include "propagators/interval/alternative.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"
#include "translate/model_converter.h"

#include <algorithm>
#include <cassert>
#include <sstream>
#include <unordered_set>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/objective.h"
#include "engine/worker.h"
#include "model/presolve/node_builders.h"
#include "model/writer/model_writer.h"
#include "propagators/expr/optional_sum.h"
#include "propagators/interval/alternative_cost.h"
#include "propagators/interval/no_good.h"
#include "propagators/interval/precedence_energy.h"
#include "propagators/interval/span.h"
#include "propagators/interval/step_function.h"
#include "propagators/interval/step_function_sum.h"
#include "propagators/resource/cumul.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/reservoir.h"
#include "propagators/resource/reservoir_step_copy.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"
#include "translate/conversion_error.h"
#include "translate/objective_directions.h"

namespace morvane::worker {

using model::AstKind;
using model::AstNode;

namespace {

std::string printed(const AstNode* node) {
  std::ostringstream out;
  model::printExpression(out, const_cast<AstNode*>(node));
  return out.str();
}

PresenceStatus engineStatus(const AstNode* node) {
  return PresenceStatus(uint8_t(node->presenceStatus()));
}

bool isAbsent(const AstNode* node) { return node->presenceStatus() == model::PresenceStatus::Absent; }
bool isPresent(const AstNode* node) {
  return node->presenceStatus() == model::PresenceStatus::Present;
}

const model::AstExprNode* asExpr(const AstNode* node) { return node->as<model::AstExprNode>(); }

// A present expression whose range is one value.
bool isFixedConstant(const AstNode* node) {
  return isPresent(node) && asExpr(node)->intMin() == asExpr(node)->intMax();
}

AstNode* argOrNull(const AstNode* node, uint32_t i) {
  return i < node->argCount ? node->argReadOnly(i) : nullptr;
}

// The engine keeps a variable's name for its traces only, as a C string into the model's name
// (a NUL in the name ends it there).
const char* engineName(const model::Model& model, const AstNode* node) {
  const std::string* name = model.nodeName(node);
  return name != nullptr ? name->c_str() : nullptr;
}

}  // namespace

void ModelConverter::reportConversionNotImplemented(AstNode* node) {
  throw ConversionError("Conversion not implemented: " + printed(node));
}

void ModelConverter::internalError(const std::string& what, const AstNode* node) {
  throw ConversionError("Internal error: " + what + (node ? ": " + printed(node) : "."));
}

void ModelConverter::convert(AstNode* node) {
  if (model::isBoolOperator(node->kind)) return convertOperatorNamed(node);
  switch (node->kind) {
    case AstKind::BoolConst: {
      IntVar* v = isAbsent(node) ? absentConstantVar()
                  : asExpr(node)->intMin() != 0 ? trueConstantVar()
                                                : falseConstantVar();
      setExprNode(node, builder_.intVar(v));
      return;
    }
    case AstKind::IntConst:
      setExprNode(node, builder_.intConstant(asExpr(node)->intMin()));
      return;
    case AstKind::BoolVar:
      convertVar(node, true);
      return;
    case AstKind::IntVar:
      convertVar(node, false);
      return;
    case AstKind::IntervalVar:
      convertInterval(node);
      return;
    case AstKind::IntervalVarArray:
      convertIntervalArray(node);
      return;
    case AstKind::IntMatrix: {
      const auto* m = node->as<model::AstIntMatrix>();
      transitionMatrices_[node] = makeTransitionMatrix(int32_t(m->n), m->values());
      return;
    }
    case AstKind::ReusableBoolExpr:
    case AstKind::ReusableIntExpr:
      convertReusable(node);
      return;
    case AstKind::Optimize:
    case AstKind::OptimizeConsecutively:
      convertObjective(node);
      return;
    case AstKind::IntPresenceOf:
    case AstKind::IntGuard:
    case AstKind::IntPlus:
    case AstKind::IntMinus:
    case AstKind::IntTimes:
    case AstKind::IntDiv:
    case AstKind::IntIdentity:
    case AstKind::IntInRange:
    case AstKind::IntNotInRange:
    case AstKind::IntAbs:
    case AstKind::IntMin2:
    case AstKind::IntMax2:
    case AstKind::IntSum:
    case AstKind::IntMax:
    case AstKind::IntMin:
    case AstKind::LinearExpr:
      return convertOperatorNamed(node);
    case AstKind::IntervalPresenceOf:
      setExprNode(node, builder_.presenceOf(intervalOf(node->argReadOnly(0))));
      return;
    case AstKind::AttributeOf: {
      const int32_t attribute = node->as<model::AstAttributeOf>()->attribute;
      if (attribute >= 0 && attribute <= 2) {
        setExprNode(node, builder_.attributeOf(intervalOf(node->argReadOnly(0)), uint32_t(attribute)));
      }
      return;
    }
    case AstKind::Precedence:
      convertPrecedence(node);
      return;
    case AstKind::Alternative: {
      const std::vector<IntervalVar*>& options = intervalListOf(node->argReadOnly(1));
      postAlternative(intervalOf(node->argReadOnly(0)), options.data(), uint32_t(options.size()));
      return;
    }
    case AstKind::AlternativeCost:
      convertAlternativeCost(node);
      return;
    case AstKind::PrecedenceEnergy:
      convertPrecedenceEnergy(node);
      return;
    case AstKind::Span: {
      const std::vector<IntervalVar*>& members = intervalListOf(node->argReadOnly(1));
      Span::post(intervalOf(node->argReadOnly(0)), members.data(), uint32_t(members.size()));
      return;
    }
    case AstKind::SequenceVar:
      convertSequence(node);
      return;
    case AstKind::NoOverlap:
      convertNoOverlap(node);
      return;
    case AstKind::CumulPlus:
    case AstKind::CumulMinus:
    case AstKind::CumulNeg:
      throw ConversionError("Internal error: Ast" + std::string(model::astKindName(node->kind)) +
                            " should not exist after presolve.");
    case AstKind::CumulSum:
      convertCumulSum(node);
      return;
    case AstKind::CumulLe:
    case AstKind::CumulGe:
      convertCumulLimit(node);
      return;
    case AstKind::StepFunctionSum:
    case AstKind::StepFunctionSumInRange:
    case AstKind::StepFunctionEval:
    case AstKind::StepFunctionEvalInRange:
    case AstKind::StepFunctionEvalNotInRange:
    case AstKind::ForbidExtent:
      convertStepFunctionUse(node);
      return;
    case AstKind::NoGood: {
      const std::vector<Literal> literals = noGoodLiterals(node);
      NoGood::post(literals.data(), uint32_t(literals.size()));
      return;
    }
    case AstKind::IntLexLe:
    case AstKind::IntLexLt:
    case AstKind::IntLexGe:
    case AstKind::IntLexGt:
      convertLex(node);
      return;
    // Read directly by their users.
    case AstKind::IntExprArray:
    case AstKind::IntArray:
    case AstKind::CumulExprArray:
    case AstKind::SearchDecisionArray:
    case AstKind::StepFunction:
    case AstKind::Pulse:
    case AstKind::StepAtStartOrEnd:
    case AstKind::StepAt:
    case AstKind::DecisionIntVar:
    case AstKind::DecisionIntervalVar:
    case AstKind::DecisionIntVarBound:
    case AstKind::DecisionIntervalVarBound:
      return;
    // Everything else has no conversion: the kinds presolve removes.
    default:
      reportConversionNotImplemented(node);
  }
}

void ModelConverter::convertOperatorNamed(AstNode* node) {
  try {
    convertOperator(node);
  } catch (const NoPatternError& e) {
    // Name the model node the builder could not fit.
    std::string what = e.what();
    if (!what.empty() && what.back() == '.') what.pop_back();
    throw NoPatternError(what + ": " + printed(node));
  }
}

void ModelConverter::convertOperator(AstNode* node) {
  ExpressionBuilder& b = builder_;
  const bool root = node->hasFlag(AstNode::RootFlag);
  auto arg = [&](uint32_t i) { return exprOf(node->argReadOnly(i)); };
  switch (node->kind) {
    case AstKind::BoolNot:
      setExprNode(node, b.boolNot(arg(0)));
      return;
    case AstKind::BoolOr:
      setExprNode(node, b.boolOr(arg(0), arg(1), root));
      return;
    case AstKind::BoolAnd:
      setExprNode(node, b.boolAnd(arg(0), arg(1), root));
      return;
    case AstKind::BoolImplies:
      setExprNode(node, b.boolImplies(arg(0), arg(1), root));
      return;
    case AstKind::BoolEq:
      setExprNode(node, b.boolEq(arg(0), arg(1), root));
      return;
    case AstKind::BoolNe:
      setExprNode(node, b.boolNe(arg(0), arg(1), root));
      return;
    case AstKind::BoolNand:
      setExprNode(node, b.boolNand(arg(0), arg(1), root));
      return;
    case AstKind::IntPresenceOf:
      setExprNode(node, b.intPresenceOf(arg(0)));
      return;
    case AstKind::IntGuard:
      setExprNode(node, b.intGuard(arg(0), node->as<model::AstIntGuard>()->absentValue));
      return;
    case AstKind::IntPlus:
      setExprNode(node, b.intPlus(arg(0), arg(1)));
      return;
    case AstKind::IntMinus:
      setExprNode(node, b.intMinus(arg(0), arg(1)));
      return;
    case AstKind::IntTimes:
      setExprNode(node, b.intTimes(arg(0), arg(1)));
      return;
    case AstKind::IntDiv:
      setExprNode(node, b.intDiv(arg(0), arg(1)));
      return;
    case AstKind::IntIdentity:
      setExprNode(node, b.intIdentity(arg(0), arg(1)));
      return;
    case AstKind::IntInRange:
    case AstKind::IntNotInRange: {
      const auto* range = node->as<model::AstRangeTestNode>();
      setExprNode(node, node->kind == AstKind::IntInRange
                            ? b.intInRange(arg(0), range->lo, range->hi, root)
                            : b.intNotInRange(arg(0), range->lo, range->hi, root));
      return;
    }
    case AstKind::IntAbs:
      setExprNode(node, b.intAbs(arg(0)));
      return;
    case AstKind::IntMin2:
      setExprNode(node, b.intMin2(arg(0), arg(1)));
      return;
    case AstKind::IntMax2:
      setExprNode(node, b.intMax2(arg(0), arg(1)));
      return;
    case AstKind::IntSum:
    case AstKind::IntMax:
    case AstKind::IntMin: {
      const std::vector<const ExprNode*> ops = collectOperands(node->argReadOnly(0));
      const uint32_t n = uint32_t(ops.size());
      setExprNode(node, node->kind == AstKind::IntSum   ? b.intSum(ops.data(), n)
                        : node->kind == AstKind::IntMax ? b.intMax(ops.data(), n)
                                                        : b.intMin(ops.data(), n));
      return;
    }
    case AstKind::LinearExpr:
      convertLinearExpr(node);
      return;
    default:
      internalError("an operator without a builder", node);
  }
}

void ModelConverter::convertLinearExpr(const AstNode* node) {
  const auto* linear = node->as<model::AstLinearExpr>();
  const AstNode* coefficientArray = node->argReadOnly(0);
  const AstNode* terms = node->argReadOnly(1);
  if (!coefficientArray || !terms) internalError("a linear expression without its arrays", node);
  const auto* coefficients = coefficientArray->as<model::AstIntArray>();
  const uint32_t n = coefficients->count;
  if (terms->argCount < n) {
    internalError("a linear expression has fewer terms than coefficients", node);
  }
  const int32_t k = linear->constant;
  ExpressionBuilder& b = builder_;
  auto term = [&](uint32_t i) { return exprOf(terms->argReadOnly(i)); };

  bool allPresent = true;
  for (uint32_t i = 0; i < terms->argCount; ++i) {
    const AstNode* t = terms->argReadOnly(i);
    if (!t || !isPresent(t)) allPresent = false;
  }
  bool chain = linear->isOptional != 0 || (allPresent && terms->argCount <= 3);
  // Each binary node of the chain clamps its own value: over present terms, where the sum is
  // the same, a chain whose partial sums may leave the value range gives way to the one sum,
  // which holds only the whole to the range.
  if (chain && allPresent && !model::chainPartialSumsFit(k, coefficients->values(), terms)) {
    chain = false;
  }
  if (!chain) {
    // The sum: an absent term counts 0.
    std::vector<const ExprNode*> ops;
    ops.reserve(n + 1);
    if (k != 0) ops.push_back(b.intConstant(k));
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t c = coefficients->values()[i];
      ops.push_back(c == 1 ? term(i) : b.intTimes(b.intConstant(c), term(i)));
    }
    setExprNode(node, b.intSum(ops.data(), uint32_t(ops.size())));
    return;
  }
  // The chain of binary nodes: an absent term makes the whole absent. Each partial sum is held
  // to the value range by its node: the summands are put in an order where the whole sum's own
  // range implies that, when one exists (every order of a few summands is tried).
  if (n == 0) internalError("a linear expression without terms", node);
  const int32_t* c = coefficients->values();
  std::vector<uint32_t> order{model::kChainConstant};
  for (uint32_t i = 0; i < n; ++i) order.push_back(i);
  if (!model::chainClampsImplied(k, c, terms, order)) {
    std::vector<uint32_t> tried = order;
    bool found = false;
    if (n <= 4) {
      std::sort(tried.begin(), tried.end());
      do {
        found = model::chainClampsImplied(k, c, terms, tried);
      } while (!found && std::next_permutation(tried.begin(), tried.end()));
    } else {
      // The terms that may be absent first, the constant last.
      std::rotate(tried.begin(), tried.begin() + 1, tried.end());
      std::stable_partition(tried.begin(), tried.end() - 1,
                            [&](uint32_t i) { return !isPresent(terms->argReadOnly(i)); });
      found = model::chainClampsImplied(k, c, terms, tried);
    }
    if (!found) {
      // No chain holds only what the whole implies: one optional sum, which bounds the whole
      // alone and only when present. Each term c * x is a variable of its own, held to the range.
      std::vector<VarRef> vars(n);
      for (uint32_t i = 0; i < n; ++i) {
        const ExprNode* t = c[i] == 1 ? term(i) : b.intTimes(b.intConstant(c[i]), term(i));
        vars[i] = thisWorker().refOf(b.varOf(t));
      }
      IntVar* r = createAuxIntVar(packRange(kValueMin, kValueMax), Optional);
      OptionalSum::post(r, k, vars.data(), n);
      setExprNode(node, b.intVar(r));
      return;
    }
    order = std::move(tried);
  }
  const ExprNode* g = nullptr;
  bool constantFirst = false;
  for (const uint32_t i : order) {
    if (i == model::kChainConstant) {
      // First, it joins the first term (k - t0 for a coefficient of -1, 0 - t0 too).
      if (g == nullptr) {
        constantFirst = true;
      } else if (k != 0) {
        g = b.intPlus(g, b.intConstant(k));
      }
      continue;
    }
    if (g == nullptr) {
      if (constantFirst && c[i] == -1) {
        g = b.intMinus(b.intConstant(k), term(i));
      } else {
        g = c[i] == 1 ? term(i) : b.intTimes(b.intConstant(c[i]), term(i));
        if (constantFirst && k != 0) g = b.intPlus(g, b.intConstant(k));
      }
    } else if (c[i] == -1) {
      g = b.intMinus(g, term(i));
    } else {
      g = b.intPlus(g, c[i] == 1 ? term(i) : b.intTimes(b.intConstant(c[i]), term(i)));
    }
  }
  setExprNode(node, g);
}

void ModelConverter::setExprNode(const AstNode* node, const ExprNode* expr) {
  if (!expr) return;
  exprs_[node] = expr;
  if (node->hasFlag(AstNode::RootFlag)) builder_.post(expr);
}

const ExprNode* ModelConverter::exprOf(const AstNode* node) const {
  if (!node) internalError("an expression operand is missing", nullptr);
  auto it = exprs_.find(node);
  if (it == exprs_.end()) internalError("an expression was used before its conversion", node);
  return it->second;
}

IntervalVar* ModelConverter::intervalOf(const AstNode* node) const {
  if (!node) internalError("an interval operand is missing", nullptr);
  auto it = intervals_.find(node);
  if (it == intervals_.end()) internalError("an interval was used before its conversion", node);
  return it->second;
}

const std::vector<IntervalVar*>& ModelConverter::intervalListOf(const AstNode* node) const {
  auto it = intervalArrays_.find(node);
  if (it == intervalArrays_.end()) {
    internalError("an interval array was used before its conversion", node);
  }
  return it->second;
}

const int32_t* ModelConverter::valuesPerInterval(const AstNode* node, uint32_t intervals) const {
  const AstNode* array = argOrNull(node, 2);
  if (!array || array->kind != AstKind::IntArray || array->as<model::AstIntArray>()->count != intervals) {
    internalError("an interval list without one value per interval", node);
  }
  return array->as<model::AstIntArray>()->values();
}

void ModelConverter::convertAlternativeCost(const AstNode* node) {
  const std::vector<IntervalVar*>& options = intervalListOf(node->argReadOnly(1));
  const uint32_t n = uint32_t(options.size());
  const int32_t* weights = valuesPerInterval(node, n);
  IntVar* cost = createAuxIntVar(packRange(kValueMin, kValueMax), Present);
  IntAlternativeCost::post(cost, intervalOf(node->argReadOnly(0)), options.data(), n, weights);
  setExprNode(node, builder_.intVar(cost));
}

void ModelConverter::convertPrecedenceEnergy(const AstNode* node) {
  const auto* energy = node->as<model::AstPrecedenceEnergy>();
  const std::vector<IntervalVar*>& tasks = intervalListOf(node->argReadOnly(1));
  const uint32_t n = uint32_t(tasks.size());
  const int32_t* heights = valuesPerInterval(node, n);
  const AstNode* target = node->argReadOnly(0);
  // The node means its precedences too: presolve posts its own nodes beside them, a node from
  // the document brings them here (each present task before the target, or after it).
  if (!energy->besidePrecedences && !isAbsent(target)) {
    const AstNode* list = node->argReadOnly(1);
    for (uint32_t i = 0; i < n; ++i) {
      const AstNode* task = list->argReadOnly(i);
      if (isAbsent(task)) continue;
      const AstNode* first = energy->isAfter ? target : task;
      const AstNode* second = energy->isAfter ? task : target;
      postPrecedence(intervalOf(first), false, isPresent(first), false, intervalOf(second), true, isPresent(second),
                     0);
    }
  }
  postPrecedenceEnergy(energy->isAfter == 0, intervalOf(target), tasks.data(), n, heights, energy->capacity);
}

void ModelConverter::convertVar(AstNode* node, bool boolean) {
  const auto* v = node->as<model::AstVarNode>();
  const uint64_t range = packRange(v->intMin(), v->intMax());
  IntVar* x = v->varIndex < 0 ? createAuxIntVar(range, engineStatus(node))
                              : createIntVar(uint32_t(v->varIndex), range, engineStatus(node),
                                             engineName(model_, node));
  setExprNode(node, boolean ? builder_.boolVar(x) : builder_.intVar(x));
}

void ModelConverter::convertInterval(AstNode* node) {
  const auto* v = node->as<model::AstIntervalVar>();
  // The reader keeps bounds as written; presolve clamped them into the engine's ranges.
  assert(isAbsent(node) || (v->startMin >= kTimeMin && v->startMax <= kTimeMax &&
                            v->endMin >= kTimeMin && v->endMax <= kTimeMax &&
                            v->lengthMin >= 0 && v->lengthMax <= kLengthMax));
  const char* name = engineName(model_, node);
  IntervalVar* y;
  if (v->varIndex < 0) {
    // An interval presolve made for itself: numbered after the model's, like an auxiliary.
    y = createAuxIntervalVar(engineStatus(node), v->startMin, v->startMax, v->endMin, v->endMax,
                             v->lengthMin, v->lengthMax);
  } else if (isAbsent(node)) {
    y = createAbsentIntervalVar(uint32_t(v->varIndex), name);
  } else {
    y = createIntervalVar(uint32_t(v->varIndex), isPresent(node) ? Present : Optional, v->startMin,
                          v->startMax, v->endMin, v->endMax, v->lengthMin, v->lengthMax, name);
  }
  if (node->hasValueFlag(AstNode::BothEndsImpliedFlag)) y->clearNotImpliedFlags();
  if (node->hasValueFlag(AstNode::StartImpliedFlag)) y->markStartImplied();
  if (node->hasValueFlag(AstNode::EndImpliedFlag)) y->markEndImplied();
  intervals_[node] = y;
}

void ModelConverter::convertIntervalArray(const AstNode* node) {
  std::vector<IntervalVar*> list;
  list.reserve(node->argCount);
  for (uint32_t i = 0; i < node->argCount; ++i) list.push_back(intervalOf(node->argReadOnly(i)));
  intervalArrays_[node] = std::move(list);
}

// x - y over x in xRange and y in yRange (y within the value range): where the difference may
// pass the range's high end (`high`) it is min(x - y, max), as x - max(y, max(x, 0) - max), and
// where it may pass the low end (`low`) max(x - y, min), as x - min(y', min(x, 0) + max). Every
// value formed then fits: x's sign chooses the bound that does. `range` receives the result's.
const ExprNode* ModelConverter::saturatedMinus(const ExprNode* x, Span64 xRange, const ExprNode* y,
                                               Span64 yRange, bool high, bool low, Span64* range) {
  high = high && xRange.hi - yRange.lo > kValueMax;
  low = low && xRange.lo - yRange.hi < kValueMin;
  if (range != nullptr) {
    *range = {std::max<int64_t>(xRange.lo - yRange.hi, kValueMin),
              std::min<int64_t>(xRange.hi - yRange.lo, kValueMax)};
  }
  if (high || low) {
    const ExprNode* zero = builder_.intConstant(0);
    const ExprNode* max = builder_.intConstant(kValueMax);
    if (high) y = builder_.intMax2(y, builder_.intMinus(builder_.intMax2(x, zero), max));
    if (low) y = builder_.intMin2(y, builder_.intPlus(builder_.intMin2(x, zero), max));
  }
  return builder_.intMinus(x, y);
}

void ModelConverter::convertPrecedence(AstNode* node) {
  const AstNode* a = node->argReadOnly(0);
  const AstNode* b = node->argReadOnly(1);
  const AstNode* d = argOrNull(node, 2);
  if (isAbsent(a) || isAbsent(b)) return;
  const int32_t type = node->as<model::AstPrecedence>()->precedenceType;
  if (d && !isFixedConstant(d)) {
    // pa + d <= pb (== for the at forms), posted as (pb - d) - pa in [0, 2147483647] (or [0, 0]).
    // The points may lie further apart than the value range, and the engine holds every value to
    // it: a value beyond it is a failure of a present expression. pb - d lacks a's presence, so it
    // saturates at the range's ends instead; as |pa| stays below them, the sign of (pb - d) - pa
    // stays right. The last difference may pass the range only low in the at forms and where the
    // precedence fails (absent then when optional, as the precedence must be); high, in the before
    // forms, it saturates.
    const bool at = (type & 4) != 0;
    IntervalVar* ia = intervalOf(a);
    IntervalVar* ib = intervalOf(b);
    const bool aStart = (type & 2) != 0;
    const bool bStart = (type & 1) != 0;
    const ExprNode* pa = builder_.attributeOf(ia, aStart ? 0 : 1);
    const ExprNode* pb = builder_.attributeOf(ib, bStart ? 0 : 1);
    const Span64 pbRange =
        bStart ? Span64{ib->startMin, ib->startMax} : Span64{ib->endMin, ib->endMax};
    const Span64 paRange =
        aStart ? Span64{ia->startMin, ia->startMax} : Span64{ia->endMin, ia->endMax};
    const Span64 dRange{asExpr(d)->intMin(), asExpr(d)->intMax()};
    Span64 sRange;
    const ExprNode* s = saturatedMinus(pb, pbRange, exprOf(d), dRange, true, true, &sRange);
    const ExprNode* y = saturatedMinus(s, sRange, pa, paRange, !at, false, nullptr);
    builder_.post(builder_.intInRange(y, 0, at ? 0 : kInt32Max, true));
    return;
  }
  const int32_t delay = d ? asExpr(d)->intMin() : 0;
  // a's always-flag lets a push while a is optional, which is sound only when b present implies
  // a present (relation 2: the second's presence implies the first's); b's flag needs the
  // reverse (relation 1). Both hold for equivalent presences (3).
  const uint8_t relation = node->presenceRelation();
  const bool aAlways = isPresent(a) || relation == 2 || relation == 3;
  const bool bAlways = isPresent(b) || relation == 1 || relation == 3;
  postPrecedence(intervalOf(a), (type & 2) != 0, aAlways, (type & 4) != 0, intervalOf(b),
                 (type & 1) != 0, bAlways, delay);
}

void ModelConverter::convertObjective(const AstNode* node) {
  const bool minimize = node->as<model::AstObjectiveNode>()->sense == 0;
  const AstNode* arg = node->argReadOnly(0);
  markObjectiveDirections(*this, node, minimize);
  if (node->kind == AstKind::Optimize) {
    setObjective(minimize, varOf(arg));
    return;
  }
  std::vector<const ExprNode*> levels = collectOperands(arg);
  if (levels.empty()) return;
  if (levels.size() == 1) {
    setObjective(minimize, builder_.varOf(levels[0]));
    return;
  }
  std::vector<IntVar*> vars;
  vars.reserve(levels.size());
  for (const ExprNode* level : levels) vars.push_back(builder_.varOf(level));
  setLexicographicObjective(minimize, vars.data(), uint32_t(vars.size()));
}

void ModelConverter::convertSequence(const AstNode* node) {
  std::vector<IntervalVar*> list = intervalListOf(node->argReadOnly(0));
  // The resources take their tasks as distinct intervals. An interval listed again is a task of
  // its own that must keep apart from its first listing like any other (so it overlaps itself
  // unless it has length 0): the repeat becomes a copy tied to it by an alternative of one
  // option, the same presence, start and end.
  std::unordered_set<const IntervalVar*> listed;
  listed.reserve(list.size());
  for (IntervalVar*& x : list) {
    if (x->isAbsent() || listed.insert(x).second) continue;
    IntervalVar* copy = createAuxIntervalVar(x->isPresent() ? Present : Optional, x->startMin,
                                             x->startMax, x->endMin, x->endMax, x->lengthMin,
                                             x->lengthMax);
    postAlternative(x, &copy, 1);
    x = copy;
  }
  const AstNode* types = argOrNull(node, 1);
  const int32_t* typeValues = nullptr;
  uint32_t typeCount = 0;
  if (types && types->as<model::AstIntArray>()->count > 0) {
    typeValues = types->as<model::AstIntArray>()->values();
    typeCount = types->as<model::AstIntArray>()->count;
    if (typeCount != list.size()) internalError("a sequence has not one type per interval", node);
  }
  sequences_[node] = createSequenceResource(list.data(), uint32_t(list.size()), typeValues, typeCount);
}

void ModelConverter::convertNoOverlap(const AstNode* node) {
  auto seq = sequences_.find(node->argReadOnly(0));
  if (seq == sequences_.end()) internalError("a sequence was used before its conversion", node);
  TransitionMatrix* matrix = nullptr;
  if (const AstNode* m = argOrNull(node, 1)) {
    auto it = transitionMatrices_.find(m);
    if (it == transitionMatrices_.end()) internalError("a matrix was used before its conversion", node);
    matrix = it->second;
  }
  // Each resource registers its partial-order-schedule builder as it is created: LNS builds the
  // parts, and draws for them, in this order.
  if (NoOverlap::post(seq->second, matrix)) {
    thisSearchWorker().posPacker_.registerBuilder(seq->second, buildNoOverlapPos);
  }
}

void ModelConverter::convertCumulSum(AstNode* node) {
  const AstNode* terms = node->argReadOnly(0);
  for (uint32_t i = 0; i < terms->argCount; ++i) {
    const AstNode* term = terms->argReadOnly(i);
    // Steps, and pulses whose height may be negative, make a reservoir.
    if (!term || term->kind != AstKind::Pulse || asExpr(term->argReadOnly(1))->intMin() < 0) {
      convertReservoir(node);
      return;
    }
  }
  convertCumul(node);
}

void ModelConverter::convertCumul(const AstNode* node) {
  const AstNode* terms = node->argReadOnly(0);
  std::vector<IntervalVar*> intervals;
  std::vector<int32_t> heights;
  std::vector<IntVar*> heightVars;
  for (uint32_t i = 0; i < terms->argCount; ++i) {
    const AstNode* term = terms->argReadOnly(i);
    const AstNode* interval = term->argReadOnly(0);
    const AstNode* height = term->argReadOnly(1);
    if (isAbsent(interval) || isAbsent(height)) continue;
    int32_t constant = 0;
    IntVar* var = nullptr;
    if (isFixedConstant(height)) {
      constant = asExpr(height)->intMin();
      if (constant == 0) continue;
    } else {
      if (asExpr(height)->intMax() == 0) continue;
      var = varOf(height);
    }
    intervals.push_back(intervalOf(interval));
    heights.push_back(constant);
    heightVars.push_back(var);
  }
  cumuls_[node] = createPulseResource(intervals.data(), uint32_t(intervals.size()), heights.data(),
                                      heightVars.data());
  thisSearchWorker().posPacker_.registerBuilder(cumuls_[node], buildCumulPos);
}

namespace {

bool isMinusOne(const AstNode* node) { return isFixedConstant(node) && asExpr(node)->intMin() == -1; }

}  // namespace

void ModelConverter::convertReservoir(const AstNode* node) {
  const AstNode* terms = node->argReadOnly(0);
  std::vector<ReservoirStepInput> steps;
  steps.reserve(terms->argCount);
  for (uint32_t i = 0; i < terms->argCount; ++i) {
    const AstNode* term = terms->argReadOnly(i);
    // A pulse among steps (or a pulse that may go negative) has no reservoir form: refuse the
    // model rather than solve it without the constraint.
    if (!term || (term->kind != AstKind::StepAt && term->kind != AstKind::StepAtStartOrEnd)) {
      throw ConversionError("Not implemented reservoir feature.");
    }
    ReservoirStepInput in{};
    const AstNode* height;
    if (term->kind == AstKind::StepAt) {
      height = term->argReadOnly(0);
      in.timeKind = StepAtConstant;
      in.time = uint64_t(uint32_t(term->as<model::AstStepAt>()->time));
    } else {
      const AstNode* interval = term->argReadOnly(0);
      height = term->argReadOnly(1);
      if (isAbsent(interval) || isAbsent(height)) continue;
      in.timeKind = term->as<model::AstStepAtStartOrEnd>()->atEnd ? StepAtEnd : StepAtStart;
      const bool direct = (isPresent(interval) && isPresent(height)) || term->presenceRelation() == 3 ||
                          isFixedConstant(height);
      if (!direct) {
        // The step counts only when both are present: the reservoir reads a pair of copies
        // present exactly then, shared by every step on the same interval and height.
        auto [it, added] = reservoirEvents_.try_emplace(StepNodes{interval, height});
        if (added) {
          const IntervalVar* x = intervalOf(interval);
          IntervalVar* copy = createAuxIntervalVar(Optional, x->startMin, x->startMax, x->endMin, x->endMax,
                                                   x->lengthMin, x->lengthMax);
          IntVar* copyHeight = createAuxIntVar(packRange(asExpr(height)->intMin(), asExpr(height)->intMax()), Optional);
          ReservoirStepCopy::post(intervalOf(interval), varOf(height), copy, copyHeight);
          it->second = {copy, copyHeight};
        }
        in.time = reinterpret_cast<uint64_t>(it->second.first);
        in.height = reinterpret_cast<uint64_t>(it->second.second);
        in.heightKind = ReservoirStepInput::kInputVariable;
        steps.push_back(in);
        continue;
      }
      in.time = reinterpret_cast<uint64_t>(intervalOf(interval));
    }
    // The height: a constant, minus a variable (intNeg(x), intTimes(x, -1) either way round), or
    // the variable of the expression.
    const AstNode* var = height;
    in.heightKind = ReservoirStepInput::kInputVariable;
    if (isFixedConstant(height)) {
      in.heightKind = ReservoirStepInput::kInputConstant;
      in.height = uint64_t(uint32_t(asExpr(height)->intMin()));
      steps.push_back(in);
      continue;
    }
    if (height->kind == AstKind::IntNeg) {
      var = height->argReadOnly(0);
      in.heightKind = ReservoirStepInput::kInputNegated;
    } else if (height->kind == AstKind::IntTimes && isMinusOne(height->argReadOnly(0))) {
      var = height->argReadOnly(1);
      in.heightKind = ReservoirStepInput::kInputNegated;
    } else if (height->kind == AstKind::IntTimes && isMinusOne(height->argReadOnly(1))) {
      var = height->argReadOnly(0);
      in.heightKind = ReservoirStepInput::kInputNegated;
    }
    in.height = reinterpret_cast<uint64_t>(varOf(var));
    steps.push_back(in);
  }
  reservoirs_[node] = Reservoir::post(steps.data(), uint32_t(steps.size()));
  thisSearchWorker().posPacker_.registerBuilder(reservoirs_[node], buildReservoirPos);
}

void ModelConverter::convertCumulLimit(AstNode* node) {
  const AstNode* cumul = node->argReadOnly(0);
  const int32_t limit = node->as<model::AstCumulBoundNode>()->limit;
  const bool upper = node->kind == AstKind::CumulLe;
  if (Reservoir* r = reservoirOf(cumul)) {
    r->restrictLevel(upper ? packRange(kInt32Min, limit) : packRange(limit, kInt32Max));
    return;
  }
  auto pulses = cumuls_.find(cumul);
  if (pulses == cumuls_.end()) {
    internalError("a cumulative function was limited before its conversion", node);
  }
  // A lower limit on pulses has no propagator.
  if (!upper) throw ConversionError("Not implemented reservoir feature.");
  // The first capacity posts the propagation; a later, smaller one only lowers it.
  Cumul::postCapacity(pulses->second, limit);
}

namespace {

// The table a cache holds for a step-function node, made by `make` on first use.
template <class Table, class Make>
const Table* cachedTable(std::unordered_map<const AstNode*, const Table*>& cache,
                         const AstNode* node, Make make) {
  auto [it, added] = cache.try_emplace(node, nullptr);
  if (added) {
    const auto* f = node->as<model::AstStepFunction>();
    it->second = make(f->points(), f->count);
  }
  return it->second;
}

}  // namespace

const StepFunction* ModelConverter::stepFunctionOf(const AstNode* node) {
  return cachedTable(stepFunctions_, node, makeStepFunction);
}

const StepFunctionIntegral* ModelConverter::stepFunctionIntegralOf(const AstNode* node) {
  return cachedTable(stepFunctionIntegrals_, node, makeStepFunctionIntegral);
}

void ModelConverter::convertStepFunctionUse(const AstNode* node) {
  const AstNode* function = node->argReadOnly(node->kind == AstKind::ForbidExtent ? 1 : 0);
  const AstNode* operand = node->argReadOnly(node->kind == AstKind::ForbidExtent ? 0 : 1);
  // The result of an expression: an auxiliary variable with the node's range and presence.
  auto result = [&] {
    IntVar* v = createAuxIntVar(packRange(asExpr(node)->intMin(), asExpr(node)->intMax()),
                                engineStatus(node));
    setExprNode(node, builder_.intVar(v));
    return v;
  };
  auto range = [&] {
    const auto* r = node->as<model::AstRangeConstraintNode>();
    return packRange(r->lo, r->hi);
  };
  // An attribute of an interval is watched on the interval itself.
  const bool onAttribute = operand->kind == AstKind::AttributeOf;
  const int32_t attribute = onAttribute ? operand->as<model::AstAttributeOf>()->attribute : 0;
  auto attributeInterval = [&] { return intervalOf(operand->argReadOnly(0)); };
  switch (node->kind) {
    case AstKind::StepFunctionSum: {
      IntVar* y = result();
      IntStepFunctionSum::post(stepFunctionIntegralOf(function), intervalOf(operand), y);
      return;
    }
    case AstKind::StepFunctionSumInRange: {
      const auto* r = node->as<model::AstRangeConstraintNode>();
      IntStepFunctionSumInRange::post(stepFunctionIntegralOf(function), intervalOf(operand), r->lo,
                                      r->hi);
      return;
    }
    case AstKind::StepFunctionEval: {
      const StepFunction* f = stepFunctionOf(function);
      IntVar* y = result();
      if (onAttribute) {
        IntStepFunctionEval::postOnAttribute(f, attributeInterval(), uint32_t(attribute), y);
      } else {
        IntStepFunctionEval::post(f, varOf(operand), y);
      }
      return;
    }
    case AstKind::StepFunctionEvalInRange:
    case AstKind::StepFunctionEvalNotInRange: {
      const StepFunction* f = stepFunctionOf(function);
      const bool in = node->kind == AstKind::StepFunctionEvalInRange;
      if (onAttribute) {
        IntervalVar* a = attributeInterval();
        if (in) IntStepFunctionEvalInRange::postOnAttribute(f, a, uint32_t(attribute), range());
        else IntStepFunctionEvalNotInRange::postOnAttribute(f, a, uint32_t(attribute), range());
      } else {
        IntVar* x = varOf(operand);
        if (in) IntStepFunctionEvalInRange::post(f, x, range());
        else IntStepFunctionEvalNotInRange::post(f, x, range());
      }
      return;
    }
    default:
      ForbidExtent::post(intervalOf(operand), stepFunctionOf(function));
      return;
  }
}

std::vector<const ExprNode*> ModelConverter::collectOperands(const AstNode* array) const {
  std::vector<const ExprNode*> operands;
  operands.reserve(array->argCount);
  for (uint32_t i = 0; i < array->argCount; ++i) {
    if (const AstNode* e = array->argReadOnly(i)) operands.push_back(exprOf(e));
  }
  return operands;
}

void ModelConverter::lexOperand(const AstNode* e, uint32_t& kind, uint64_t& value) {
  if (e->kind == AstKind::IntConst) {
    kind = LexConst;
    value = uint32_t(asExpr(e)->intMin());
  } else if (e->kind == AstKind::AttributeOf) {
    const int32_t attribute = e->as<model::AstAttributeOf>()->attribute;
    kind = attribute == 1 ? LexEnd : attribute == 2 ? LexLength : LexStart;
    value = reinterpret_cast<uintptr_t>(intervalOf(e->argReadOnly(0)));
  } else {
    kind = LexVar;
    value = reinterpret_cast<uintptr_t>(varOf(e));
  }
}

void ModelConverter::collectLexPairs(const AstNode* x, const AstNode* y) {
  const uint32_t n = x->argCount;
  if (y->argCount < n) internalError("a lexicographic order has a shorter right side", y);
  lexPairs_.reserve(lexPairs_.size() + n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    LexOperandPair pair{};
    lexOperand(x->argReadOnly(i), pair.kindX, pair.x);
    lexOperand(y->argReadOnly(i), pair.kindY, pair.y);
    lexPairs_.push_back(pair);
  }
}

void ModelConverter::convertLex(const AstNode* node) {
  const bool swapped = node->kind == AstKind::IntLexGe || node->kind == AstKind::IntLexGt;
  const bool strict = node->kind == AstKind::IntLexLt || node->kind == AstKind::IntLexGt;
  lexPairs_.clear();
  collectLexPairs(node->argReadOnly(swapped ? 1 : 0), node->argReadOnly(swapped ? 0 : 1));
  if (strict) lexPairs_.push_back(LexOperandPair{LexConst, 1, LexConst, 0});
  IntLex::post(lexPairs_.data(), uint32_t(lexPairs_.size()));
  lexPairs_.clear();
}

void ModelConverter::convertReusable(const AstNode* node) {
  const ExprNode* a = exprOf(node->argReadOnly(0));
  setExprNode(node, node->useCount <= 1 ? a : builder_.asVarLeaf(a));
}

std::vector<Literal> ModelConverter::noGoodLiterals(const AstNode* node) {
  const AstNode* decisions = node->argReadOnly(0);
  std::vector<Literal> literals;
  literals.reserve(decisions->argCount);
  for (uint32_t i = 0; i < decisions->argCount; ++i) {
    const AstNode* d = decisions->argReadOnly(i);
    const auto* decision = d->as<model::AstDecisionNode>();
    const AstNode* operand = d->argReadOnly(0);
    const int32_t variant = decision->variant;
    Literal literal{LiteralKind::IntPresent, nullptr, 0, decision->decisionFlag};
    // A decided variable may have been folded into a constant: `varOf` gives it a fixed
    // variable instead of reading the constant as a variable reference.
    switch (d->kind) {
      case AstKind::DecisionIntVar:
        literal.kind = variant ? LiteralKind::IntAbsent : LiteralKind::IntPresent;
        literal.var = varOf(operand);
        break;
      case AstKind::DecisionIntervalVar:
        literal.kind = variant ? LiteralKind::IntervalAbsent : LiteralKind::IntervalPresent;
        literal.var = intervalOf(operand);
        break;
      case AstKind::DecisionIntVarBound:
        if (variant < 0 || variant > 3) internalError("a decision has an unknown bound kind", d);
        literal.kind = LiteralKind(4 + variant);
        literal.var = varOf(operand);
        literal.value = decision->decisionValue;
        break;
      case AstKind::DecisionIntervalVarBound:
        if (variant < 0 || variant > 7) internalError("a decision has an unknown bound kind", d);
        literal.kind = LiteralKind(8 + variant);
        literal.var = intervalOf(operand);
        literal.value = decision->decisionValue;
        break;
      default:
        internalError("a no-good holds something else than decisions", d);
    }
    literals.push_back(literal);
  }
  return literals;
}

}  // namespace morvane::worker
