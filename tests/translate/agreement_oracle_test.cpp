// One meaning per constraint: the solution checker, presolve's node evaluation and the engine
// must accept exactly the same assignments. Each kind of the table makes random tiny documents
// around the constraints the engine converts; for every full assignment of a document's
// variables within their declared domains three verdicts are taken:
//  - the checker: verifySolution on the input model;
//  - node evaluation: the input model's variables fixed to the assignment and every node
//    evaluated arguments first, as presolve evaluates them: rejected when a root is certainly
//    false (or an evaluation overflowed), accepted otherwise;
//  - the engine: the document presolved as the program does (root propagation included) and
//    loaded into a worker, the root propagated once, then the assignment fixed under a choice
//    point in the presolved numbering and propagated: accepted when that succeeds.
// All three must agree. A failure prints the kind, the seed, the document, the model as read and
// as presolved, and the verdicts (with the checker's message). A kind whose operators the engine
// does not convert is judged by the checker and node evaluation alone; a kind known to disagree
// names the fix it waits for and is skipped. Documents are drawn again until their assignments
// fit a budget, a few thousand at most.
// CORVALA_AGREEMENT_MODELS raises the number of documents per kind for a long run;
// CORVALA_AGREEMENT_WAITING=1 runs the kinds that wait for a fix too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve.h"
#include "model/presolve/propagation_transformer.h"
#include "model/presolve/solution_checker.h"
#include "model/writer/model_writer.h"
#include "presolve/misstated_objectives.h"
#include "presolve/model_assignments.h"
#include "presolve/presolve_test_helpers.h"
#include "reader/read_helpers.h"
#include "search/search_worker.h"
#include "test_scale.h"
#include "translate/conversion_error.h"
#include "translate/load_into_worker.h"
#include "translate/presolve_root_propagation.h"

namespace morvane::worker::agreement {
namespace {

using model::AstKind;
using model::AstNode;
using model::AstType;
using model::Model;
using model::PresenceStatus;
using model::testing::RecordingReporter;

// ---- Random tiny documents ----

class Document {
public:
  explicit Document(uint32_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(0, 99) < percent; }
  template <class T>
  const T& any(const std::vector<T>& items) {
    return items[size_t(pick(0, int(items.size()) - 1))];
  }

  static std::string num(int v) { return std::to_string(v); }
  static std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
  }
  static std::string call(const std::string& func, const std::vector<std::string>& args) {
    return R"({"func":")" + func + R"(","args":)" + list(args) + "}";
  }

  // Presence statuses "1" present, "0" optional, "2" absent; `optional` is the share of
  // optional ones in percent, absent ones being rare.
  std::string status(int optional) {
    if (chance(optional)) return chance(10) ? "2" : "0";
    return "1";
  }
  std::string intVar(int lo, int hi, int optional = 0) {
    return intVarWith(R"("min":)" + num(lo) + R"(,"max":)" + num(hi) + ",", optional);
  }
  // An integer variable of the default domain: no bounds written.
  std::string defaultIntVar(int optional) { return intVarWith("", optional); }
  std::string boolVar(int optional = 0) {
    bools.push_back(declare(R"({"func":"boolVar","args":[],"min":false,"max":true,"status":)" +
                            status(optional) + R"(,"name":"b)" + num(int(bools.size())) + "\"}"));
    return bools.back();
  }
  // Start in [0, startMax], end at most endMax, length in [lengthMin, lengthMax].
  std::string interval(int startMax, int endMax, int lengthMin, int lengthMax, int optional) {
    return intervalWith(R"("startMax":)" + num(startMax) + R"(,"endMax":)" + num(endMax),
                        lengthMin, lengthMax, optional);
  }
  // Start in [startMin, startMax], anywhere in the interval range.
  std::string intervalFrom(int startMin, int startMax, int lengthMin, int lengthMax, int optional) {
    return intervalWith(R"("startMin":)" + num(startMin) + R"(,"startMax":)" + num(startMax),
                        lengthMin, lengthMax, optional);
  }
  // Start in [startMin, startMax] and end in [endMin, endMax], bounds written as given (beyond the
  // time range too), any length up to lengthMax.
  std::string intervalSpanning(int startMin, int startMax, int endMin, int endMax, int lengthMax,
                               int optional) {
    return intervalWith(R"("startMin":)" + num(startMin) + R"(,"startMax":)" + num(startMax) +
                            R"(,"endMin":)" + num(endMin) + R"(,"endMax":)" + num(endMax),
                        0, lengthMax, optional);
  }
  // n intervals of a small horizon whose lengths start at lengthMin.
  void intervalsOf(int n, int lengthMin, int optional) {
    for (int k = 0; k < n; ++k) {
      const int lo = pick(lengthMin, lengthMin + 1);
      interval(pick(1, 3), 5, lo, lo + pick(0, 1), optional);
    }
  }
  void add(const std::string& constraint) { constraints_.push_back(constraint); }

  std::string text() const {
    std::string model = list(constraints_);
    std::string refs = list(refs_);
    return R"({"model":)" + model + R"(,"refs":)" + refs + "}";
  }

  // Two distinct intervals.
  std::pair<std::string, std::string> pair() {
    const std::string a = any(intervals);
    std::string b = any(intervals);
    while (b == a) b = any(intervals);
    return {a, b};
  }
  std::string presenceOf(const std::string& interval) {
    return call("intervalPresenceOf", {interval});
  }
  // A step function over [0, 6]: a few steps, values 0 to 2, a third of them 0.
  std::string stepFunction() {
    std::vector<std::string> steps;
    int x = pick(-1, 1);
    for (int k = pick(1, 4); k > 0; --k) {
      steps.push_back("[" + num(x) + "," + num(std::max(0, pick(-1, 2))) + "]");
      x += pick(1, 2);
    }
    return R"({"func":"intStepFunction","args":[],"values":)" + list(steps) + "}";
  }

  std::vector<std::string> ints;
  std::vector<std::string> bools;
  std::vector<std::string> intervals;

private:
  std::string intervalWith(const std::string& bounds, int lengthMin, int lengthMax, int optional) {
    intervals.push_back(declare(R"({"func":"intervalVar","args":[],)" + bounds +
                                R"(,"lengthMin":)" + num(lengthMin) + R"(,"lengthMax":)" +
                                num(lengthMax) + R"(,"status":)" + status(optional) +
                                R"(,"name":"i)" + num(int(intervals.size())) + "\"}"));
    return intervals.back();
  }
  std::string intVarWith(const std::string& bounds, int optional) {
    ints.push_back(declare(R"({"func":"intVar","args":[],)" + bounds + R"("status":)" +
                           status(optional) + R"(,"name":"x)" + num(int(ints.size())) + "\"}"));
    return ints.back();
  }
  std::string declare(const std::string& declaration) {
    refs_.push_back(declaration);
    return R"({"ref":)" + num(int(refs_.size()) - 1) + "}";
  }

  std::mt19937 rng_;
  std::vector<std::string> refs_;
  std::vector<std::string> constraints_;
};

const char* const kComparisons[] = {"intEq", "intNe", "intLt", "intLe", "intGt", "intGe"};
const char* const kPrecedences[] = {"endBeforeEnd",     "endBeforeStart", "startBeforeEnd",
                                    "startBeforeStart", "endAtEnd",       "endAtStart",
                                    "startAtEnd",       "startAtStart"};
const char* const kPresenceRelations[] = {"boolImplies", "boolOr", "boolEq", "boolNe", "boolNand"};

// The operands come as one list, so that they are drawn in order and a seed makes the same
// document with any compiler.
std::string comparison(Document& d, const std::vector<std::string>& operands) {
  return Document::call(kComparisons[d.pick(0, 5)], operands);
}

// Integer expressions over the document's variables; `extended` adds the operators node
// evaluation could not decide (square, modulo, count, element, overlap length) and divisors that
// may be 0.
std::string intExpr(Document& d, int depth, bool extended) {
  using D = Document;
  if (depth == 0 || d.chance(25)) {
    switch (d.pick(0, 4)) {
      case 0: return D::num(d.pick(-2, 3));
      case 1:
        if (!d.intervals.empty()) {
          static const char* attrs[] = {"startOf", "endOf", "lengthOf"};
          return D::call(attrs[d.pick(0, 2)], {d.any(d.intervals)});
        }
        [[fallthrough]];
      case 2:
        if (!d.intervals.empty()) {
          static const char* attrs[] = {"startOr", "endOr", "lengthOr"};
          return D::call(attrs[d.pick(0, 2)], {d.any(d.intervals), D::num(d.pick(-1, 2))});
        }
        [[fallthrough]];
      case 3:
        if (!d.bools.empty()) return d.any(d.bools);
        [[fallthrough]];
      default: return d.any(d.ints);
    }
  }
  const int k = depth - 1;
  auto sub = [&] { return intExpr(d, k, extended); };
  const int op = d.pick(0, extended ? 17 : 11);
  // Drawn before the operands: a call's arguments are evaluated in no fixed order.
  const bool flip = d.chance(50);
  switch (op) {
    case 0: return D::call("intPlus", {sub(), sub()});
    case 1: return D::call("intMinus", {sub(), sub()});
    case 2: return D::call("intNeg", {sub()});
    case 3: return D::call("intTimes", {sub(), sub()});
    case 4: {
      // With the extended operators the divisor may be an expression that can be 0.
      const std::string dividend = sub();
      if (extended && d.chance(40)) return D::call("intDiv", {dividend, sub()});
      return D::call("intDiv", {dividend, D::num(d.chance(50) ? d.pick(1, 2) : -d.pick(1, 2))});
    }
    case 5: return D::call("intAbs", {sub()});
    case 6: return D::call(flip ? "intMin2" : "intMax2", {sub(), sub()});
    case 7: return D::call(flip ? "intMin" : "intMax", {D::list({sub(), sub()})});
    case 8: return D::call("intSum", {D::list({sub(), sub()})});
    case 9: return D::call("intGuard", {sub(), D::num(d.pick(-1, 2))});
    case 10:
      return D::call(flip ? "intPresentLinearExpr" : "intOptionalLinearExpr",
                     {D::list({D::num(d.pick(-2, 2)), D::num(d.pick(-2, 2))}),
                      D::list({sub(), sub()}), D::num(d.pick(-1, 1))});
    case 11: return D::call("intPresenceOf", {sub()});
    case 12: return D::call("intSquare", {sub()});
    case 13: {
      const std::string dividend = sub();
      return D::call("modulo", {dividend, d.chance(40) ? sub() : D::num(d.pick(1, 3))});
    }
    case 14: return D::call("intCount", {D::list({sub(), sub()}), D::num(d.pick(-1, 2))});
    case 15:
      return D::call(
          "intElement",
          {D::list({D::num(d.pick(-2, 2)), D::num(d.pick(-2, 2)), D::num(d.pick(-2, 2))}), sub()});
    case 16: return D::call("intExprElement", {D::list({sub(), sub()}), sub()});
    default:
      if (d.intervals.size() >= 2) {
        const auto [a, b] = d.pair();
        return D::call("overlapLength", {a, b});
      }
      return D::call("intSquare", {sub()});
  }
}

void integerModel(Document& d, bool extended) {
  for (int k = d.pick(2, 3); k > 0; --k) d.intVar(-1, d.pick(0, 2), 30);
  if (d.chance(50)) d.boolVar(30);
  if (d.chance(50) || extended) d.intervalsOf(extended ? 2 : 1, 0, 40);
  if (d.chance(70)) {
    d.add(comparison(d, {intExpr(d, 2, extended), intExpr(d, 1, extended)}));
  } else {
    static const char* ops[] = {"boolOr", "boolAnd", "boolImplies", "boolEq", "boolNe", "boolNand"};
    const char* op = ops[d.pick(0, 5)];
    d.add(Document::call(op, {comparison(d, {intExpr(d, 2, extended), intExpr(d, 1, extended)}),
                              comparison(d, {intExpr(d, 1, extended), intExpr(d, 1, extended)})}));
  }
}

// A precedence of a random form between two distinct intervals, with a delay that is absent,
// a constant or an integer variable.
std::string precedence(Document& d) {
  const auto [a, b] = d.pair();
  std::vector<std::string> args = {a, b};
  if (d.chance(60))
    args.push_back(d.chance(70) || d.ints.empty() ? Document::num(d.pick(-1, 2)) : d.any(d.ints));
  return Document::call(kPrecedences[d.pick(0, 7)], args);
}

// With presence relations, two intervals, mostly optional, whose presences a boolean relation
// ties: the relation then lands on the precedences between them.
void precedenceModel(Document& d, bool presenceRelations) {
  d.intervalsOf(presenceRelations ? 2 : d.pick(2, 3), 0, presenceRelations ? 90 : 40);
  if (d.chance(30)) d.intVar(0, 1);
  for (int k = d.pick(1, 2); k > 0; --k) d.add(precedence(d));
  if (!presenceRelations) return;
  // Mostly an implication, the relation whose direction a reader can get wrong.
  const char* relation = d.chance(60) ? "boolImplies" : kPresenceRelations[d.pick(1, 4)];
  const auto [a, b] = d.pair();
  d.add(Document::call(relation, {d.presenceOf(a), d.presenceOf(b)}));
}

// A main interval over one to three others.
void memberModel(Document& d, const char* func) {
  d.interval(d.pick(1, 3), 5, d.pick(0, 1), d.pick(1, 3), 40);
  std::vector<std::string> members;
  for (int k = d.pick(1, 3); k > 0; --k) {
    const int lo = d.pick(0, 2);
    members.push_back(d.interval(d.pick(1, 3), 5, lo, lo + d.pick(0, 1), 70));
  }
  d.add(Document::call(func, {d.intervals[0], Document::list(members)}));
}

void alternativeCostModel(Document& d) {
  memberModel(d, "alternative");
  std::vector<std::string> options(d.intervals.begin() + 1, d.intervals.end());
  std::vector<std::string> costs;
  for (size_t k = 0; k < options.size(); ++k) costs.push_back(Document::num(d.pick(-1, 4)));
  const std::string cost = Document::call(
      "intAlternativeCost", {d.intervals[0], Document::list(options), Document::list(costs)});
  d.add(comparison(d, {cost, d.chance(50) ? Document::num(d.pick(0, 3)) : d.intVar(0, 3)}));
}

// noOverlap of two or three intervals, sometimes with one of them listed twice, sometimes with
// types and a transition matrix.
void noOverlapModel(Document& d, int lengthMin) {
  int n = d.pick(2, 3);
  d.intervalsOf(n, lengthMin, 40);
  std::vector<std::string> listed = d.intervals;
  // Sometimes one interval listed twice: two tasks that always coincide.
  if (d.chance(20)) {
    listed.push_back(d.any(d.intervals));
    ++n;
  }
  std::vector<std::string> sequence = {Document::list(listed)};
  if (d.chance(50)) {
    std::vector<std::string> types;
    for (int k = 0; k < n; ++k) types.push_back(Document::num(d.pick(0, 1)));
    sequence.push_back(Document::list(types));
  }
  std::vector<std::string> args = {Document::call("sequenceVar", sequence)};
  if (sequence.size() == 2) {
    std::vector<std::string> rows;
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> row;
      for (int j = 0; j < 2; ++j) row.push_back(Document::num(i == j ? 0 : d.pick(0, 2)));
      rows.push_back(Document::list(row));
    }
    args.push_back(Document::list(rows));
  }
  d.add(Document::call("noOverlap", args));
}

// Pulses under a capacity: heights constant or variables, lengths from lengthMin.
void pulseModel(Document& d, int lengthMin, bool variableHeights) {
  d.intervalsOf(d.pick(2, 3), lengthMin, 40);
  std::vector<std::string> pulses;
  for (const std::string& interval : std::vector<std::string>(d.intervals)) {
    const std::string height = variableHeights && d.chance(60) ? d.intVar(0, d.pick(1, 3), 20)
                                                               : Document::num(d.pick(1, 2));
    pulses.push_back(Document::call("pulse", {interval, height}));
  }
  const std::string sum = Document::call("cumulSum", {Document::list(pulses)});
  d.add(Document::call("cumulLe", {sum, Document::num(d.pick(1, 3))}));
}

// Steps at starts, ends and fixed times, under a capacity or above a floor.
void reservoirModel(Document& d) {
  d.intervalsOf(d.pick(2, 3), 0, 40);
  std::vector<std::string> steps;
  for (const std::string& interval : std::vector<std::string>(d.intervals)) {
    const std::string height = d.chance(30)
                                   ? d.intVar(-1, 2, 20)
                                   : Document::num(d.chance(50) ? d.pick(1, 2) : -d.pick(1, 2));
    steps.push_back(Document::call(d.chance(50) ? "stepAtStart" : "stepAtEnd", {interval, height}));
  }
  if (d.chance(50)) {
    steps.push_back(
        Document::call("stepAt", {Document::num(d.pick(0, 3)), Document::num(d.pick(-1, 2))}));
  }
  const std::string sum = Document::call("cumulSum", {Document::list(steps)});
  if (d.chance(60)) d.add(Document::call("cumulLe", {sum, Document::num(d.pick(0, 2))}));
  if (d.chance(60)) d.add(Document::call("cumulGe", {sum, Document::num(d.pick(-2, 0))}));
}

void stepFunctionModel(Document& d) {
  d.intervalsOf(d.pick(1, 2), 0, 40);
  const std::string f = d.stepFunction();
  const std::string interval = d.any(d.intervals);
  const int lo = d.pick(0, 3);
  const std::string low = Document::num(lo);
  const std::string high = Document::num(lo + d.pick(0, 3));
  switch (d.pick(0, 4)) {
    case 0: d.add(Document::call("intStepFunctionSumInRange", {f, interval, low, high})); break;
    case 1:
      d.add(
          comparison(d, {Document::call("intStepFunctionSum", {f, interval}), d.intVar(0, 3, 20)}));
      break;
    case 2: {
      const std::string x =
          d.chance(50) ? d.intVar(-1, 4, 30) : Document::call("startOf", {interval});
      d.add(Document::call(
          d.chance(50) ? "intStepFunctionEvalInRange" : "intStepFunctionEvalNotInRange",
          {f, x, low, high}));
      break;
    }
    default: {
      const std::string x =
          d.chance(50) ? d.intVar(-1, 4, 30) : Document::call("endOf", {interval});
      d.add(comparison(
          d, {Document::call("intStepFunctionEval", {f, x}), Document::num(d.pick(0, 2))}));
      break;
    }
  }
}

// The three forbid forms on intervals whose lengths start at lengthMin.
void forbidModel(Document& d, int lengthMin) {
  for (int k = d.pick(1, 2); k > 0; --k) {
    d.interval(d.pick(1, 3), 5, lengthMin, lengthMin + d.pick(0, 1), 40);
  }
  // forbidExtent the most often: the one whose walk over the steps has edges.
  static const char* forms[] = {"forbidExtent", "forbidExtent", "forbidStart", "forbidEnd"};
  for (const std::string& interval : std::vector<std::string>(d.intervals)) {
    const char* form = forms[d.pick(0, 3)];
    d.add(Document::call(form, {interval, d.stepFunction()}));
  }
}

void lexModel(Document& d) {
  static const char* forms[] = {"intLexLe", "intLexLt", "intLexGe", "intLexGt"};
  const int n = d.pick(1, 3);
  std::vector<std::string> left, right;
  for (int k = 0; k < n; ++k) {
    left.push_back(d.chance(70) ? d.intVar(0, d.pick(1, 2), 20) : Document::num(d.pick(0, 2)));
    right.push_back(d.chance(70) ? d.intVar(0, d.pick(1, 2), 20) : Document::num(d.pick(0, 2)));
  }
  d.add(Document::call(forms[d.pick(0, 3)], {Document::list(left), Document::list(right)}));
}

// Tasks before (or after) a target, with heights under a capacity.
void precedenceEnergyModel(Document& d) {
  d.intervalsOf(d.pick(3, 4), 1, 40);
  const std::string target = d.intervals[0];
  std::vector<std::string> tasks(d.intervals.begin() + 1, d.intervals.end());
  std::vector<std::string> heights;
  for (size_t k = 0; k < tasks.size(); ++k) heights.push_back(Document::num(d.pick(1, 2)));
  const char* form = d.chance(50) ? "precedenceEnergyBefore" : "precedenceEnergyAfter";
  d.add(Document::call(
      form, {target, Document::list(tasks), Document::list(heights), Document::num(d.pick(1, 3))}));
}

// Variables for a no-good, each named by a constraint that holds (a document declares only the
// variables its constraints name).
void noGoodVariablesModel(Document& d) {
  d.intervalsOf(d.pick(1, 2), 0, 40);
  if (d.chance(50)) d.intVar(0, 2, 30);
  for (const std::string& interval : d.intervals) {
    d.add(Document::call("intGe", {Document::call("lengthOf", {interval}), "0"}));
  }
  for (const std::string& x : d.ints) d.add(Document::call("intLe", {x, "2"}));
}

// A no-good over one to three random decisions on the model's variables: documents cannot
// write one, so it is added to the model read.
void addNoGood(Model& m, Document& d) {
  std::vector<AstNode*> vars;
  for (AstNode* node : m.nodes()) {
    if (node != nullptr && node->hasFlag(AstNode::NumberedVarFlag)) vars.push_back(node);
  }
  std::vector<AstNode*> decisions;
  for (int k = d.pick(1, 3); k > 0; --k) {
    AstNode* var = vars[size_t(d.pick(0, int(vars.size()) - 1))];
    const bool interval = var->kind == AstKind::IntervalVar;
    const bool bound = d.chance(70);
    const AstKind kind =
        interval ? (bound ? AstKind::DecisionIntervalVarBound : AstKind::DecisionIntervalVar)
                 : (bound ? AstKind::DecisionIntVarBound : AstKind::DecisionIntVar);
    AstNode* const args[] = {var};
    auto* decision = m.createNode<model::AstDecisionNode>(kind, AstType::SearchDecision, args);
    decision->variant = bound ? d.pick(0, interval ? 7 : 3) : d.pick(0, 1);
    decision->decisionValue = bound ? d.pick(0, 3) : 0;
    decision->decisionFlag = d.chance(50) ? 1 : 0;
    decisions.push_back(decision);
  }
  AstNode* array =
      m.createNode<AstNode>(AstKind::SearchDecisionArray, AstType::SearchDecisionArray, decisions);
  AstNode* const args[] = {array};
  auto* noGood = m.createNode<model::AstConstraintNode>(AstKind::NoGood, AstType::Constraint, args);
  noGood->truthMin = 0;
  noGood->truthMax = 1;
  noGood->setPresenceStatus(PresenceStatus::Optional);
  noGood->setFlag(AstNode::RootFlag);
}

// ---- Values at the ends of the integer range ----

constexpr int kWideEnd = 1073741823;

// A variable whose domain reaches the ends of the integer range: the default domain (no bounds
// written), the whole range, a few values at either end, a range whose sums leave the integer
// range, or a small one.
std::string wideVar(Document& d) {
  const int optional = 20;
  switch (d.pick(0, 5)) {
    case 0: return d.defaultIntVar(optional);
    case 1: return d.intVar(-kWideEnd, kWideEnd, optional);
    case 2: return d.intVar(kWideEnd - d.pick(0, 3), kWideEnd, optional);
    case 3: return d.intVar(-kWideEnd, -kWideEnd + d.pick(0, 3), optional);
    case 4: return d.intVar(-600000000, 600000000, optional);
    default: return d.intVar(-2, 3, optional);
  }
}

// Constants of either sign at the ends of the range, halfway and near 2^15 (whose square is
// 2^30, one past the range).
std::string wideConstant(Document& d) {
  static const int values[] = {0,         1,          -1,     2,      kWideEnd,   -kWideEnd,
                               kWideEnd - 1, 600000000, -600000000, 32768, -32768, 536870912};
  return Document::num(values[d.pick(0, int(std::size(values)) - 1)]);
}

std::string wideExpr(Document& d, int depth);

// A present linear expression whose first terms push past the range and whose later ones push
// back, so that its partial sums may pass the range where the whole does not: two or three
// attributes of the wide intervals (the engine sums attributes as a group of their own) and then
// other terms, or, without intervals or by chance, 16 to 18 terms over the variables (a sum of
// more than 15 terms is cut into groups), the first half added and the rest subtracted.
std::string widePresentLinear(Document& d, int depth) {
  using D = Document;
  std::vector<std::string> cs;
  std::vector<std::string> ts;
  if (!d.intervals.empty() && d.chance(75)) {
    for (int k = d.pick(2, 3); k > 0; --k) {
      cs.push_back("1");
      ts.push_back(D::call(d.chance(50) ? "startOf" : "endOf", {d.any(d.intervals)}));
    }
    for (int k = d.pick(1, 2); k > 0; --k) {
      cs.push_back(d.chance(80) ? "-1" : "1");
      ts.push_back(d.chance(70) ? d.any(d.ints) : wideExpr(d, depth - 1));
    }
  } else {
    for (int k = 0, n = d.pick(16, 18); k < n; ++k) {
      cs.push_back(2 * k < n ? "1" : "-1");
      ts.push_back(d.any(d.ints));
    }
  }
  return D::call("intPresentLinearExpr", {D::list(cs), D::list(ts), wideConstant(d)});
}

// Sums, differences, products and linear expressions whose range, or value, may leave the
// integer range.
std::string wideExpr(Document& d, int depth) {
  using D = Document;
  if (depth == 0 || d.chance(25)) return d.chance(70) ? d.any(d.ints) : wideConstant(d);
  auto sub = [&] { return wideExpr(d, depth - 1); };
  const bool flip = d.chance(50);
  switch (d.pick(0, 9)) {
    case 0: return D::call("intPlus", {sub(), sub()});
    case 1: return D::call("intMinus", {sub(), sub()});
    case 2: return D::call("intTimes", {sub(), sub()});
    case 3: return D::call(flip ? "intNeg" : "intAbs", {sub()});
    case 4: return D::call("intSum", {D::list({sub(), sub()})});
    case 5: return D::call(flip ? "intMin2" : "intMax2", {sub(), sub()});
    case 6: return D::call("intGuard", {sub(), wideConstant(d)});
    case 7: return widePresentLinear(d, depth);
    default: {
      static const int coefficients[] = {1, -1, 2, -2, 3, 32768};
      auto coefficient = [&] { return D::num(coefficients[d.pick(0, 5)]); };
      if (!flip && d.chance(50)) {
        // An optional linear expression whose first terms push one way and the later ones
        // back: its partial sums may pass the range where the whole, when present, does not.
        std::vector<std::string> cs;
        std::vector<std::string> ts;
        for (int k = 0, n = d.pick(3, 4); k < n; ++k) {
          cs.push_back(D::num((2 * k < n ? 1 : -1) * (d.chance(80) ? 1 : 2)));
          ts.push_back(d.chance(70) ? d.any(d.ints) : sub());
        }
        return D::call("intOptionalLinearExpr", {D::list(cs), D::list(ts), wideConstant(d)});
      }
      return D::call(flip ? "intPresentLinearExpr" : "intOptionalLinearExpr",
                     {D::list({coefficient(), coefficient()}), D::list({sub(), sub()}),
                      wideConstant(d)});
    }
  }
}

void wideModel(Document& d) {
  // Intervals starting in 6*10^8..7*10^8 (or its negation): two of their starts or ends together
  // pass the integer range. Fewer variables beside them keep the assignments within the budget.
  const int intervals = d.chance(45) ? d.pick(1, 2) : 0;
  for (int k = intervals > 0 ? 2 : d.pick(2, 3); k > 0; --k) wideVar(d);
  for (int k = intervals; k > 0; --k) {
    const int low = d.chance(70) ? 600000000 : -700000000;
    d.intervalFrom(low, low + 100000000, 0, d.pick(0, 1), 20);
  }
  const bool linear = d.chance(intervals > 0 ? 50 : 20);
  d.add(comparison(d, {linear ? widePresentLinear(d, 2) : wideExpr(d, 2), wideExpr(d, 1)}));
  if (d.chance(30)) d.add(comparison(d, {wideExpr(d, 1), wideExpr(d, 1)}));
}

// Values beyond the value range, which a document may only compare: just past either end of it,
// far past, and the ends of 32 bits.
std::string beyondTheRange(Document& d) {
  static const int values[] = {kWideEnd + 1, -kWideEnd - 1, 2000000000,
                               -2000000000,  2147483647,   -2147483647 - 1};
  return Document::num(values[d.pick(0, int(std::size(values)) - 1)]);
}

// Such a value as an operand: a literal, or an intConst call.
std::string comparedConstant(Document& d) {
  const std::string c = beyondTheRange(d);
  return d.chance(20) ? Document::call("intConst", {c}) : c;
}

// What such a constant is compared with: a variable, or one operation over variables and
// constants of the range, sums that may leave it included. (Not x - x: bounds propagation closes
// x - x >= 2 over a wide domain two values at a time, until the presolve deadline.)
std::string comparedOperand(Document& d) {
  using D = Document;
  auto leaf = [&] { return d.chance(75) ? d.any(d.ints) : wideConstant(d); };
  switch (d.pick(0, 5)) {
    case 0: return D::call("intPlus", {leaf(), leaf()});
    case 1: return D::call("intMinus", {wideConstant(d), d.any(d.ints)});
    case 2: return D::call("intNeg", {leaf()});
    case 3:
      return D::call("intPresentLinearExpr",
                     {D::list({"2", "-1"}), D::list({leaf(), leaf()}), wideConstant(d)});
    default: return leaf();
  }
}

// Comparisons against constants beyond the value range, on either side, and range tests whose
// bounds lie beyond it, alone or under a boolean operator beside another test: each is decided
// against the exact constant, whatever the other operand's presence and value.
void comparedBeyondTheRangeModel(Document& d) {
  for (int k = d.pick(1, 2); k > 0; --k) wideVar(d);
  auto test = [&]() -> std::string {
    const int form = d.pick(0, 2);
    if (form < 2) {
      const std::string e = comparedOperand(d);
      return form == 0 ? comparison(d, {e, comparedConstant(d)})
                       : comparison(d, {comparedConstant(d), e});
    }
    // A constant in the operand moves the bounds, which may then pass 32 bits.
    const std::string e = d.chance(50)
                              ? Document::call("intPlus", {d.any(d.ints), wideConstant(d)})
                              : comparedOperand(d);
    const char* f = d.chance(50) ? "intInRange" : "intNotInRange";
    const std::string lo = d.chance(50) ? beyondTheRange(d) : wideConstant(d);
    const std::string hi = d.chance(50) ? beyondTheRange(d) : wideConstant(d);
    return Document::call(f, {e, lo, hi});
  };
  if (d.chance(40)) {
    d.add(test());
  } else {
    static const char* ops[] = {"boolOr", "boolAnd", "boolImplies", "boolEq", "boolNe", "boolNand"};
    const char* op = ops[d.pick(0, 5)];
    d.add(Document::call(op, {test(), test()}));
  }
}

// ---- Float comparisons over integers ----

const char* const kFloatComparisons[] = {"floatEq", "floatNe", "floatLt",
                                         "floatLe", "floatGt", "floatGe"};

// Constants of a float comparison: small integers and halves, a half just inside the range's
// end, and its ends; or, half of the time, a value every integer of the range lies on one side
// of (a half past an end, beyond the range, beyond 32 bits), which decides the comparison.
std::string floatConstant(Document& d) {
  static const char* values[] = {"-5",           "0.5",           "-0.5",       "1073741822.5",
                                 "1073741823",   "-1073741823",   "1073741823.5", "-1073741823.5",
                                 "2000000000",   "-2000000000",   "-3000000000.5", "1e300"};
  return values[d.pick(0, 5) + (d.chance(50) ? 6 : 0)];
}

// A float comparison of an integer operand with a float constant, on either side, or of two
// integer operands.
std::string floatComparison(Document& d, const std::string& operand) {
  const char* kind = kFloatComparisons[d.pick(0, 5)];
  switch (d.pick(0, 4)) {
    case 0: return Document::call(kind, {floatConstant(d), operand});
    case 1: return Document::call(kind, {operand, wideExpr(d, 1)});
    default: return Document::call(kind, {operand, floatConstant(d)});
  }
}

// Float comparisons that the bounds of their integer operands often decide, where the integer
// comparison would be folded or converted: as an element of a sum or a plus whose range passes
// the range's end, at the root over an expression that may leave the range, and over optional
// operands, alone or under a boolean operator. Presolve folds a decided one as it folds the
// integer comparison; an undecided one is refused by the conversion, and its document judged
// by the checker and node evaluation alone.
void floatComparisonsModel(Document& d) {
  // Half of the variables lie at the range's end, where a sum with a comparison may pass it.
  for (int k = d.pick(1, 2); k > 0; --k) {
    if (d.chance(50)) {
      d.intVar(kWideEnd - d.pick(0, 1), kWideEnd, 20);
    } else {
      wideVar(d);
    }
  }
  auto operand = [&]() -> std::string {
    return d.chance(50) ? d.any(d.ints) : wideExpr(d, 1);
  };
  auto test = [&]() -> std::string {
    if (d.chance(40)) return floatComparison(d, operand());
    // In a sum or a plus beside a variable near the range's end.
    const std::string x = d.any(d.ints);
    const std::string inner = floatComparison(d, d.chance(70) ? x : operand());
    const std::string outer = d.chance(50) ? Document::call("intSum", {Document::list({x, inner})})
                                           : Document::call("intPlus", {x, inner});
    return comparison(d, {outer, wideConstant(d)});
  };
  if (d.chance(50)) {
    d.add(test());
  } else {
    static const char* ops[] = {"boolOr", "boolAnd", "boolImplies", "boolEq", "boolNe", "boolNand"};
    d.add(Document::call(ops[d.pick(0, 5)], {test(), test()}));
  }
}

// ---- Attributes of intervals that span more than the value range ----

// An interval whose lengths may pass the value range (up to 1431655764): a start at one end of
// the time range and an end that reaches across 0, the whole time range, or a length range around
// 1073741823. Bounds are sometimes written beyond the time range: a minimum before it or a maximum
// after it means the range's end, a start minimum after it (rarely) leaves no placement.
std::string spanningInterval(Document& d) {
  constexpr int T = 715827882;
  const int optional = 30;
  const int before = d.chance(30) ? -1000000000 : -T;
  const int after = d.chance(30) ? 1000000000 : T;
  switch (d.pick(0, 4)) {
    case 0: return d.intervalSpanning(before, 0, 0, after, 1431655764, optional);
    case 1: return d.intervalSpanning(before, -T + 1, T - 1, after, 1431655764, optional);
    case 2: return d.intervalSpanning(before, 0, -T, after, kWideEnd + d.pick(0, 1), optional);
    case 3: return d.intervalSpanning(before, -T + d.pick(0, 1), 0, after, kWideEnd, optional);
    default:
      return d.chance(20) ? d.intervalSpanning(800000000, 900000000, -T, after, 5, optional)
                          : d.intervalSpanning(before, 0, 0, 5, 1431655764, optional);
  }
}

// Constants for such attributes: around 0 and the value range's ends, and one beyond it that a
// comparison may take.
std::string spanConstant(Document& d) {
  static const int values[] = {0, 1, -1, kWideEnd, kWideEnd - 1, -kWideEnd, 357913941, 715827882};
  return Document::num(values[d.pick(0, int(std::size(values)) - 1)]);
}

// An attribute read as a value, maybe under the operators that negate, bound or guard it, or in
// a sum or linear expression with another attribute.
std::string spanningAttributeExpr(Document& d, int depth) {
  using D = Document;
  if (depth == 0 || d.chance(20)) {
    static const char* of[] = {"lengthOf", "lengthOf", "startOf", "endOf"};
    static const char* orDefault[] = {"lengthOr", "lengthOr", "startOr", "endOr"};
    const int a = d.pick(0, 3);
    if (d.chance(60)) return D::call(of[a], {d.any(d.intervals)});
    return D::call(orDefault[a], {d.any(d.intervals), D::num(d.pick(-1, 1))});
  }
  auto sub = [&] { return spanningAttributeExpr(d, depth - 1); };
  const bool flip = d.chance(50);
  switch (d.pick(0, 7)) {
    case 0: return D::call("intNeg", {sub()});
    case 1: return D::call("intAbs", {sub()});
    case 2: return D::call(flip ? "intMax2" : "intMin2", {sub(), spanConstant(d)});
    case 3: return D::call("intGuard", {sub(), D::num(d.pick(-1, 1))});
    case 4: return D::call("intSum", {D::list({sub(), sub()})});
    case 5: return D::call("intMinus", {flip ? "0" : sub(), sub()});
    case 6: return D::call("intPlus", {sub(), D::num(d.pick(-1, 1))});
    default:
      return D::call(flip ? "intPresentLinearExpr" : "intOptionalLinearExpr",
                     {D::list({D::num(d.chance(50) ? 1 : -1), D::num(d.chance(50) ? 1 : -1)}),
                      D::list({sub(), sub()}), D::num(d.pick(-1, 1))});
  }
}

// Comparisons over attributes of such intervals, alone or two under a boolean operator.
void spanningAttributesModel(Document& d) {
  for (int k = d.pick(1, 2); k > 0; --k) spanningInterval(d);
  if (d.chance(30)) d.intVar(-1, 1, 20);
  auto test = [&]() -> std::string {
    const std::string e = spanningAttributeExpr(d, 2);
    const std::string other = !d.ints.empty() && d.chance(20) ? d.any(d.ints)
                              : d.chance(10)                  ? Document::num(2000000000)
                                                              : spanConstant(d);
    return comparison(d, {e, other});
  };
  const int form = d.pick(0, 99);
  if (form < 50) {
    d.add(test());
  } else if (form < 85) {
    static const char* ops[] = {"boolOr", "boolAnd", "boolImplies", "boolNe"};
    d.add(Document::call(ops[d.pick(0, 3)], {test(), test()}));
  } else {
    // A lexicographic order reads its elements' attributes in the engine as they are.
    d.add(Document::call(d.chance(50) ? "intLexLe" : "intLexGe",
                         {Document::list({spanningAttributeExpr(d, 1)}),
                          Document::list({spanConstant(d)})}));
  }
}

// ---- Ranges kept under decided comparisons ----

// An expression of a kind whose value may leave the value range (a square, a product, a sum, a
// difference, a linear expression, an interval's length or the difference of its attributes, a
// step function's sum), or of one that keeps its value inside however wide its operands (a
// negation, an absolute value, a quotient by -1, an extremum), over operands that reach the
// range's ends.
std::string rangeLeaver(Document& d) {
  using D = Document;
  auto leaf = [&] { return d.chance(80) ? d.any(d.ints) : wideConstant(d); };
  const bool flip = d.chance(50);
  if (!d.intervals.empty() && d.chance(30)) {
    const std::string i = d.any(d.intervals);
    switch (d.pick(0, 3)) {
      case 0: return flip ? D::call("lengthOf", {i}) : D::call("lengthOr", {i, "0"});
      case 1: return D::call("intMinus", {D::call("endOf", {i}), D::call("startOf", {i})});
      case 2: return D::call("intPlus", {D::call(flip ? "startOf" : "endOf", {i}), leaf()});
      default: {
        // Steps of a million: the sum over a long extent passes the range (a sum takes no
        // negative steps).
        const std::string f =
            R"({"func":"intStepFunction","args":[],"values":[[-1000000,1000000],[0,)" +
            D::num(flip ? 1000000 : 3) + "]]}";
        return D::call("intStepFunctionSum", {f, i});
      }
    }
  }
  switch (d.pick(0, 9)) {
    case 0:
    case 1: return D::call("intSquare", {leaf()});
    case 2: return D::call("intTimes", {leaf(), leaf()});
    case 3: return D::call(flip ? "intPlus" : "intMinus", {leaf(), leaf()});
    case 4: return D::call("intSum", {D::list({leaf(), leaf()})});
    case 5:
      return D::call(flip ? "intPresentLinearExpr" : "intOptionalLinearExpr",
                     {D::list({flip ? "2" : "32768", "-1"}), D::list({leaf(), leaf()}), "0"});
    case 6: return D::call("intDiv", {leaf(), "-1"});
    case 7: return D::call(flip ? "intAbs" : "intNeg", {leaf()});
    case 8: return D::call(flip ? "intMin2" : "intMax2", {leaf(), leaf()});
    default: return D::call("intSquare", {D::call(flip ? "intAbs" : "intNeg", {leaf()})});
  }
}

// A comparison of such an expression that the range it is clamped to decides, true as a rule:
// against the range's ends or beyond them, on either side, or, for a value that is never
// negative, against a negative constant; a range test over the whole range; rarely one decided
// false.
std::string decidedComparison(Document& d, const std::string& e) {
  using D = Document;
  const bool nonNegative = e.rfind(R"({"func":"intSquare")", 0) == 0 ||
                           e.rfind(R"({"func":"intAbs")", 0) == 0;
  switch (d.pick(0, 6)) {
    case 0: return D::call("intGe", {e, D::num(-kWideEnd)});
    case 1: return D::call("intLe", {e, D::num(kWideEnd)});
    case 2: return D::call("intLe", {D::num(-kWideEnd), e});
    case 3: return D::call("intInRange", {e, D::num(-kWideEnd), D::num(kWideEnd)});
    case 4:
      return nonNegative ? D::call(d.chance(50) ? "intGe" : "intGt", {e, D::num(-d.pick(1, 5))})
                         : D::call("intNe", {e, beyondTheRange(d)});
    case 5: return D::call("intLt", {e, D::num(d.chance(90) ? 2000000000 : -2000000000)});
    default: return D::call("intGt", {e, D::num(d.chance(90) ? -2000000000 : 2000000000)});
  }
}

// Expressions that may leave the value range under comparisons that their ranges decide, at the
// root or beside an undecided comparison under a boolean operator: presolve drops a decided
// comparison, but what the expression itself demands (its value fits) must hold all the same.
void decidedComparisonsModel(Document& d) {
  for (int k = d.pick(1, 2); k > 0; --k) wideVar(d);
  if (d.chance(25)) spanningInterval(d);
  for (int k = d.pick(1, 2); k > 0; --k) {
    const std::string decided = decidedComparison(d, rangeLeaver(d));
    if (d.chance(70)) {
      d.add(decided);
    } else {
      const std::string other = comparison(d, {d.any(d.ints), wideConstant(d)});
      d.add(Document::call(d.chance(50) ? "boolOr" : "boolImplies", {other, decided}));
    }
  }
}

// Squares of optional operands under comparisons that their ranges decide, at the root: where no
// value fits (the comparison false, or every square beyond the range) the operand is absent, and
// the engine converts what is left. Operands near 0, across the range, and where the square
// passes the value range or 32 bits.
void optionalSquaresModel(Document& d) {
  using D = Document;
  for (int k = d.pick(1, 2); k > 0; --k) {
    std::string x;
    switch (d.pick(0, 3)) {
      case 0: x = d.intVar(0, d.pick(1, 10), 70); break;
      case 1: x = d.intVar(-kWideEnd, kWideEnd, 70); break;
      case 2: x = d.intVar(32760, 32760 + d.pick(0, 10), 70); break;
      default: x = d.intVar(46329 + d.pick(0, 10), 46353, 70); break;
    }
    const int form = d.pick(0, 9);
    const std::string operand = form == 0   ? D::call("intNeg", {x})
                                : form == 1 ? D::call("intAbs", {x})
                                            : x;
    d.add(decidedComparison(d, D::call("intSquare", {operand})));
  }
}

// ---- Precedences between points further apart than the value range ----

// Intervals of short lengths near either end of the time range, and precedences of every form
// whose delay is a variable over a wide domain, mostly optional, or an expression over one: the
// difference of two points may pass the value range, where a present delay decides the
// precedence and an optional one must be absent or may be either.
void farPrecedenceModel(Document& d) {
  using D = Document;
  for (int k = d.pick(2, 3); k > 0; --k) {
    const int start = d.chance(50) ? 600000000 : -700000000;
    d.intervalFrom(start, start + d.pick(0, 1) * 100000000, 0, d.pick(0, 2), 30);
  }
  std::string delay;
  switch (d.pick(0, 4)) {
    case 0: delay = d.intVar(0, 1, 70); break;
    case 1: delay = d.intVar(-kWideEnd, kWideEnd, 70); break;
    case 2: delay = d.intVar(kWideEnd - 1, kWideEnd, 70); break;
    case 3: delay = d.intVar(-kWideEnd, -kWideEnd + 1, 70); break;
    default: delay = d.defaultIntVar(70); break;
  }
  for (int k = d.pick(1, 2); k > 0; --k) {
    const auto [a, b] = d.pair();
    std::string e = delay;
    switch (d.pick(0, 5)) {
      case 0: e = D::call("intNeg", {delay}); break;
      case 1: e = D::call("intPlus", {delay, D::num(d.chance(50) ? 1 : -600000000)}); break;
      case 2: e = D::num(d.chance(50) ? kWideEnd : -kWideEnd); break;
      default: break;
    }
    d.add(D::call(kPrecedences[d.pick(0, 7)], {a, b, e}));
  }
}

// The values an assignment gives a variable of a wide domain: its ends and their neighbours,
// the values around 0 and a few large ones, those that lie in the domain. An interval, within its
// bounds as clamped to the time range, starts at either end of its start range and takes its
// shortest and longest length, the lengths at the value range's end and just past it, and the
// ends of its end range.
std::vector<model::testing::Domain> edgeDomainsOf(const Model& m) {
  constexpr int64_t T = 715827882;
  std::vector<model::testing::Domain> domains;
  for (const AstNode* node : m.nodes()) {
    if (node == nullptr || !node->hasFlag(AstNode::NumberedVarFlag)) continue;
    if (node->kind == AstKind::IntervalVar) {
      const auto& v = *node->as<model::AstIntervalVar>();
      model::testing::Domain d{true, uint32_t(v.varIndex), {}};
      const int64_t startMin = std::max<int64_t>(v.startMin, -T);
      const int64_t startMax = std::min<int64_t>(v.startMax, T);
      const int64_t endMin = std::max<int64_t>(v.endMin, -T);
      const int64_t endMax = std::min<int64_t>(v.endMax, T);
      const int64_t lengthMin = std::max<int32_t>(v.lengthMin, 0);
      const int64_t lengthMax = std::min<int64_t>(v.lengthMax, 2 * T);
      for (const int64_t start : {startMin, startMax}) {
        for (const int64_t end : {start + lengthMin, start + lengthMax, start + kWideEnd,
                                  start + kWideEnd + 1, endMin, endMax}) {
          const int64_t length = end - start;
          const std::pair<int32_t, int32_t> placement{int32_t(start), int32_t(end)};
          const bool admitted = start >= startMin && start <= startMax && end >= endMin &&
                                end <= endMax && length >= lengthMin && length <= lengthMax;
          if (node->presenceStatus() != PresenceStatus::Absent && admitted &&
              std::find(d.values.begin(), d.values.end(), placement) == d.values.end()) {
            d.values.push_back(placement);
          }
        }
      }
      if (node->presenceStatus() != PresenceStatus::Present) {
        d.values.push_back({Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd});
      }
      domains.push_back(std::move(d));
      continue;
    }
    const auto& v = *node->as<model::AstVarNode>();
    model::testing::Domain d{false, uint32_t(v.varIndex), {}};
    const int64_t lo = v.intMin();
    const int64_t hi = v.intMax();
    const int64_t candidates[] = {lo,         lo + 1,     -1,        0,    1,   2,
                                  536870912,  600000000,  -600000000, 32768, hi - 1, hi};
    if (node->presenceStatus() != PresenceStatus::Absent) {
      for (const int64_t x : candidates) {
        const std::pair<int32_t, int32_t> value{int32_t(x), 0};
        if (x >= lo && x <= hi && std::find(d.values.begin(), d.values.end(), value) ==
                                      d.values.end()) {
          d.values.push_back(value);
        }
      }
    }
    if (node->presenceStatus() != PresenceStatus::Present) {
      d.values.push_back({Solution::AbsentIntValue, 0});
    }
    domains.push_back(std::move(d));
  }
  return domains;
}

// The edge values, and the operands whose square lies at the range's end or just past it.
std::vector<model::testing::Domain> squareEdgeDomainsOf(const Model& m) {
  std::vector<model::testing::Domain> domains = edgeDomainsOf(m);
  for (model::testing::Domain& d : domains) {
    if (d.interval) continue;
    const AstNode* var = nullptr;
    for (const AstNode* node : m.nodes()) {
      if (node != nullptr && node->hasFlag(AstNode::NumberedVarFlag) &&
          node->kind != AstKind::IntervalVar &&
          uint32_t(node->as<model::AstVarNode>()->varIndex) == d.index) {
        var = node;
      }
    }
    if (var == nullptr || var->presenceStatus() == PresenceStatus::Absent) continue;
    const auto& v = *var->as<model::AstVarNode>();
    for (const int32_t x : {32767, -32767, -32768}) {
      const std::pair<int32_t, int32_t> value{x, 0};
      if (x >= v.intMin() && x <= v.intMax() &&
          std::find(d.values.begin(), d.values.end(), value) == d.values.end()) {
        d.values.push_back(value);
      }
    }
  }
  return domains;
}

struct Kind {
  const char* name;
  void (*make)(Document& d);
  // Adds to the model read what a document cannot state.
  void (*amend)(Model& m, Document& d) = nullptr;
  // The engine has no conversion for some of the kind's operators: a document it refuses is
  // judged by the checker and node evaluation alone.
  bool engineMayRefuse = false;
  // Set while the kind is known to disagree: the fix it waits for.
  const char* waitsFor = nullptr;
  // The assignments judged, for domains too wide to enumerate; every value when null.
  std::vector<model::testing::Domain> (*domains)(const Model& m) = nullptr;
  // The engine may refuse a float comparison only when its bounds leave it undecided: presolve
  // makes a decided one the integer comparison it equals.
  bool foldsDecidedFloatComparisons = false;
};

const Kind kKinds[] = {
    {"integerExpressions", [](Document& d) { integerModel(d, false); }},
    {"operatorsWithoutConversion", [](Document& d) { integerModel(d, true); }, nullptr, true},
    {"precedences", [](Document& d) { precedenceModel(d, false); }},
    {"precedencesWithPresenceRelations", [](Document& d) { precedenceModel(d, true); }},
    {"alternatives", [](Document& d) { memberModel(d, "alternative"); }},
    {"spans", [](Document& d) { memberModel(d, "span"); }},
    {"alternativeCosts", alternativeCostModel},
    {"noOverlap", [](Document& d) { noOverlapModel(d, 1); }},
    {"noOverlapWithZeroLengths", [](Document& d) { noOverlapModel(d, 0); }},
    {"pulses", [](Document& d) { pulseModel(d, 1, true); }},
    {"pulsesOnZeroLengths", [](Document& d) { pulseModel(d, 0, true); }},
    {"reservoirs", reservoirModel},
    {"stepFunctions", stepFunctionModel},
    {"forbid", [](Document& d) { forbidModel(d, 1); }},
    {"forbidWithZeroLengths", [](Document& d) { forbidModel(d, 0); }},
    {"lexicographicOrders", lexModel},
    {"precedenceEnergy", precedenceEnergyModel},
    {"noGoods", noGoodVariablesModel, addNoGood},
    {"overflowAtTheRangeEnds", wideModel, nullptr, false, nullptr, edgeDomainsOf},
    {"comparedBeyondTheRange", comparedBeyondTheRangeModel, nullptr, false, nullptr,
     edgeDomainsOf},
    {"attributesOfSpanningIntervals", spanningAttributesModel, nullptr, false, nullptr,
     edgeDomainsOf},
    {"floatComparisonsOverIntegers", floatComparisonsModel, nullptr, true, nullptr,
     edgeDomainsOf, true},
    {"rangesUnderDecidedComparisons", decidedComparisonsModel, nullptr, true, nullptr,
     squareEdgeDomainsOf},
    {"optionalSquaresUnderDecidedComparisons", optionalSquaresModel, nullptr, false, nullptr,
     squareEdgeDomainsOf},
    {"precedencesAcrossTheRange", farPrecedenceModel, nullptr, false, nullptr, edgeDomainsOf},
};

// ---- The three verdicts ----

// The time the engine's presolve of one document may take (milliseconds as a rule).
constexpr std::chrono::seconds kPresolveTime{10};

std::string textOf(const Model& input) {
  Model copy(input);
  std::ostringstream out;
  model::writeTextModel(out, copy);
  return out.str();
}

// The engine's verdicts on assignments of the input model: the document presolved as the
// program does and loaded into this thread's worker, whose root is propagated once.
class Engine {
public:
  Engine(const Model& input, const Parameters& parameters, bool mayRefuse) {
    const model::RootPropagator previous = model::installedRootPropagator();
    model::installRootPropagator(&propagateForPresolve);
    // Bounds propagation over wide domains can close a cycle such as x < y, y < x one value at a
    // time, which takes minutes: such a document gives no engine verdict.
    model::Deadline deadline = std::chrono::steady_clock::now() + kPresolveTime;
    result_ = model::presolve(input, parameters, &reporter_, &deadline);
    model::installRootPropagator(previous);
    if (result_.status_ == PresolveStatus::TimeLimit) {
      timedOut_ = true;
      return;
    }
    if (result_.status_ == PresolveStatus::Error) {
      error_ = "presolve error: " + (reporter_.errors.empty() ? "" : reporter_.errors[0]);
    }
    if (result_.status_ != PresolveStatus::Ok) return;
    createWorker(0, parameters.forWorker(0), &result_, &reporter_, nullptr, nullptr);
    live_ = true;
    try {
      feasible_ = loadIntoWorker(result_) == 0;
    } catch (const ConversionError& e) {
      const std::string what = e.what();
      refused_ = mayRefuse && what.rfind("Conversion not implemented: ", 0) == 0;
      if (!refused_) error_ = "conversion error: " + what;
      feasible_ = false;
      return;
    }
    if (feasible_) {
      finishWorkerModel();
      feasible_ = runInitialPropagation() == 0;
    }
  }
  ~Engine() {
    if (live_) destroyWorker();
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& error() const { return error_; }
  // The engine has no conversion for the model, or its presolve ran out of time: it gives no
  // verdicts.
  bool refused() const { return refused_; }
  bool timedOut() const { return timedOut_; }
  std::string presolvedText() const {
    return result_.model_ ? textOf(*result_.model_) : std::string("(none)\n");
  }
  const char* presolveStatus() const {
    static const char* names[] = {"Ok", "Infeasible", "TimeLimit", "Error"};
    const int s = int(result_.status_);
    return s >= 0 && s < 4 ? names[s] : "other";
  }

  // Fixes the assignment (input numbering) under a choice point and propagates: whether that
  // succeeds. A value outside the domain the root left is refused without propagating. Given
  // `levels`, an accepted assignment's objective levels are written there as the worker would
  // report them (NaN for an absent level), or nothing when propagation leaves a level unfixed.
  bool accepts(const Solution& s, std::optional<std::vector<double>>* levels = nullptr) {
    if (!feasible_ || !error_.empty()) return false;
    Worker& w = thisWorker();
    const TrailMark mark = w.pushChoice();
    bool ok = true;
    // Every input variable fixes the presolved one it became: two input variables merged into
    // one must then take the same value.
    const uint32_t ints = result_.model_->intVarCount();
    const uint32_t intervals = result_.model_->intervalVarCount();
    for (const IdPair& p : result_.toInput_.intPairs()) {
      if (p.from < ints && !fixInt(w.intVarAt(w.intVars_[p.from]), s.intValue(p.to))) ok = false;
    }
    for (const IdPair& p : result_.toInput_.intervalPairs()) {
      if (p.from < intervals &&
          !fixInterval(intervalVarByIndex(p.from), s.intervalStart(p.to), s.intervalEnd(p.to))) {
        ok = false;
      }
    }
    if (ok) ok = w.propagate() == 0;
    if (ok && levels != nullptr) *levels = objectiveLevels(w.objective_);
    w.undoTo(mark);
    return ok;
  }

private:
  static std::optional<std::vector<double>> objectiveLevels(const Objective& objective) {
    std::vector<double> levels;
    for (uint32_t i = 0; i < objective.count; ++i) {
      const IntVar* v = objective.vars[i];
      if (!v->isAbsent() && (!v->isPresent() || v->min != v->max)) return std::nullopt;
      levels.push_back(v->isAbsent() ? std::nan("") : double(v->min));
    }
    return levels;
  }
  static bool fixInt(IntVar* v, int32_t value) {
    if (value == Solution::AbsentIntValue) {
      if (v->isPresent()) return false;
      v->assignAbsent();
      return true;
    }
    if (v->isAbsent() || value < v->min || value > v->max) return false;
    return v->assignRange(Present, value, value) != 0;
  }
  static bool fixInterval(IntervalVar* v, int32_t start, int32_t end) {
    if (start > end) {
      if (v->isPresent()) return false;
      v->saveAndEnqueue();
      v->header.setPresence(FlagAbsent);
      v->writeAbsentBounds();
      return true;
    }
    const int32_t length = end - start;
    if (v->isAbsent() || start < v->startMin || start > v->startMax || end < v->endMin ||
        end > v->endMax || length < v->lengthMin || length > v->lengthMax) {
      return false;
    }
    v->saveAndEnqueue();
    v->header.setPresence(FlagPresent);
    v->startMin = v->startMax = start;
    v->endMin = v->endMax = end;
    v->lengthMin = v->lengthMax = length;
    return true;
  }

  RecordingReporter reporter_;
  model::PresolveResult result_;
  bool live_ = false;
  bool feasible_ = false;
  bool refused_ = false;
  bool timedOut_ = false;
  std::string error_;
};

// The levels of an evaluated objective node, level 0 first; nothing when one is not fixed.
std::optional<std::vector<double>> evaluatedLevels(AstNode* objective) {
  std::vector<AstNode*> nodes;
  if (objective->kind == AstKind::Optimize) {
    nodes.push_back(objective->arg(0));
  } else {
    AstNode* array = objective->arg(0);
    for (uint32_t i = 0; i < array->argCount; ++i) nodes.push_back(array->arg(i));
  }
  std::vector<double> levels;
  for (AstNode* level : nodes) {
    const auto* e = level->as<model::AstExprNode>();
    if (level->presenceStatus() == PresenceStatus::Absent) {
      levels.push_back(std::nan(""));
    } else if (level->presenceStatus() == PresenceStatus::Present && e->intMin() == e->intMax()) {
      levels.push_back(e->intMin());
    } else {
      return std::nullopt;
    }
  }
  return levels;
}

// Node evaluation on a copy of the input whose variables are fixed to the assignment: false
// when a root comes out certainly false or an evaluation overflowed. Given `levels`, they receive
// the objective's levels as evaluated (NaN for an absent one), or nothing when a level is left
// with more than one value.
bool evaluationAccepts(const Model& input, const Solution& s, const Parameters& parameters,
                       std::optional<std::vector<double>>* levels = nullptr) {
  if (levels != nullptr) *levels = std::vector<double>{};  // no objective
  RecordingReporter reporter;
  model::Deadline deadline = model::NoDeadline;
  model::PresolveContext context(std::make_unique<Model>(input), parameters, reporter, &deadline);
  model::testing::Probe probe(context);
  Model& m = *context.model_;
  for (AstNode* node : m.nodes()) {
    if (node == nullptr || !node->hasFlag(AstNode::NumberedVarFlag)) continue;
    if (node->kind == AstKind::IntervalVar) {
      auto* v = node->as<model::AstIntervalVar>();
      const int32_t start = s.intervalStart(uint32_t(v->varIndex));
      const int32_t end = s.intervalEnd(uint32_t(v->varIndex));
      if (start > end) {
        node->setPresenceStatus(PresenceStatus::Absent);
        continue;
      }
      node->setPresenceStatus(PresenceStatus::Present);
      v->startMin = v->startMax = start;
      v->endMin = v->endMax = end;
      v->lengthMin = v->lengthMax = end - start;
    } else if (node->kind == AstKind::IntVar || node->kind == AstKind::BoolVar) {
      auto* v = node->as<model::AstVarNode>();
      const int32_t value = s.intValue(uint32_t(v->varIndex));
      if (value == Solution::AbsentIntValue) {
        node->setPresenceStatus(PresenceStatus::Absent);
        continue;
      }
      node->setPresenceStatus(PresenceStatus::Present);
      v->setIntRange(value, value);
    }
  }
  for (AstNode* node : m.topologicalOrder()) {
    probe.evaluateNode(node);
    if (probe.infeasible()) return false;
    if (levels != nullptr &&
        (node->kind == AstKind::Optimize || node->kind == AstKind::OptimizeConsecutively)) {
      *levels = evaluatedLevels(node);
    }
    if (!node->hasFlag(AstNode::RootFlag) || node->presenceStatus() == PresenceStatus::Absent) {
      continue;
    }
    if (node->type == AstType::BoolExpr || node->type == AstType::Bool) {
      if (node->as<model::AstExprNode>()->intMax() == 0) return false;
    } else if (node->type == AstType::Constraint) {
      if (node->as<model::AstConstraintNode>()->truthMax == 0) return false;
    }
  }
  return true;
}

// ---- The oracle ----

// CORVALA_AGREEMENT_MODELS documents per kind when set, else the default (a share of it under
// the sanitizers).
uint32_t modelsPerKind() {
  if (const char* raised = std::getenv("CORVALA_AGREEMENT_MODELS")) {
    const long n = std::strtol(raised, nullptr, 10);
    if (n > 0) return uint32_t(n);
  }
  return uint32_t(test_scale::scaledCount(60, 6));
}

// The assignments of a document stay within a budget: a larger one is drawn again.
constexpr uint64_t kMaxAssignments = 3000;

// Assignments the checker accepted and refused over a kind's documents: a kind whose documents
// are all solutions, or none, would test nothing.
struct Tally {
  uint64_t accepted = 0;
  uint64_t refused = 0;
  // Documents the engine converted and judged (for a kind whose documents it may refuse).
  uint64_t judged = 0;
};

// Whether node evaluation over the declared domains decides every float comparison of the
// model; presolve evaluates over domains no wider, so it must decide them too.
bool everyFloatComparisonDecided(const Model& input, const Parameters& parameters) {
  RecordingReporter reporter;
  model::Deadline deadline = model::NoDeadline;
  model::PresolveContext context(std::make_unique<Model>(input), parameters, reporter, &deadline);
  model::testing::Probe probe(context);
  for (AstNode* node : context.model_->topologicalOrder()) {
    probe.evaluateNode(node);
    if (uint32_t(node->kind) - uint32_t(AstKind::FloatEq) > 5) continue;  // FloatEq..FloatGe
    const auto* comparison = node->as<model::AstExprNode>();
    if (comparison->intMin() != comparison->intMax()) return false;
  }
  return true;
}

// The first disagreement on one seed of a kind, or empty.
std::string checkSeed(const Kind& kind, uint32_t seed, Tally& tally) {
  std::string text;
  model::testing::ReadResult read;
  std::vector<model::testing::Domain> domains;
  for (uint32_t draw = 0;; ++draw) {
    Document d(seed * 7919u + draw);
    kind.make(d);
    text = d.text();
    read = model::testing::readText(text);
    if (!read.error.empty()) return "unreadable document: " + read.error + "\n" + text;
    if (kind.amend != nullptr) kind.amend(*read.model, d);
    domains = kind.domains != nullptr ? kind.domains(*read.model)
                                      : model::testing::domainsOf(*read.model);
    if (model::testing::assignmentCount(domains) <= kMaxAssignments) break;
  }
  const Model& input = *read.model;
  Parameters parameters;
  parameters.warningLevel = 0;
  Engine engine(input, parameters, kind.engineMayRefuse);
  if (!engine.error().empty()) return engine.error() + "\n" + text;
  if (engine.refused() && kind.foldsDecidedFloatComparisons &&
      everyFloatComparisonDecided(input, parameters)) {
    return "the engine has no conversion for a float comparison that its bounds decide\n  document " +
           text + "\n  presolved:\n" + engine.presolvedText();
  }
  model::SolutionVerifier verifier(input);
  if (!engine.refused() && !engine.timedOut()) ++tally.judged;
  std::string fault;
  model::testing::forEachAssignment(input, domains, [&](const Solution& s) {
    if (!fault.empty()) return;
    RecordingReporter reporter;
    const bool checker = verifier.verify(s, parameters, reporter) == PresolveStatus::Ok;
    ++(checker ? tally.accepted : tally.refused);
    const bool evaluation = evaluationAccepts(input, s, parameters);
    const bool noVerdict = engine.refused() || engine.timedOut();
    const bool propagation = noVerdict ? checker : engine.accepts(s);
    if (checker == evaluation && checker == propagation) return;
    auto verdict = [](bool accepted) { return accepted ? "accepts" : "rejects"; };
    std::ostringstream out;
    out << "assignment " << model::testing::describe(s, input) << "\n  checker " << verdict(checker)
        << (reporter.errors.empty() ? "" : " (" + reporter.errors[0] + ")")
        << "\n  node evaluation " << verdict(evaluation) << "\n  engine "
        << (engine.refused()    ? "has no conversion"
            : engine.timedOut() ? "gives no verdict"
                                : verdict(propagation))
        << " (presolve "
        << engine.presolveStatus() << ")\n  document " << text << "\n  model read:\n"
        << textOf(input) << "  presolved:\n"
        << engine.presolvedText();
    fault = out.str();
  });
  return fault;
}

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class AgreementOracleTest : public ::testing::TestWithParam<Kind> {};

TEST_P(AgreementOracleTest, CheckerNodeEvaluationAndEngineAcceptTheSameAssignments) {
  const Kind& kind = GetParam();
  if (kind.waitsFor != nullptr && std::getenv("CORVALA_AGREEMENT_WAITING") == nullptr) {
    GTEST_SKIP() << "disagrees until " << kind.waitsFor;
  }
  const uint32_t models = modelsPerKind();
  Tally tally;
  for (uint32_t seed = 1; seed <= models; ++seed) {
    const std::string fault = checkSeed(kind, seed, tally);
    ASSERT_TRUE(fault.empty()) << kind.name << " seed " << seed << ": " << fault;
  }
  EXPECT_GT(tally.accepted, 0u) << "no document of the kind has a solution";
  EXPECT_GT(tally.refused, 0u) << "every assignment of the kind is a solution";
  EXPECT_GT(tally.judged, 0u) << "the engine converted no document of the kind";
}

INSTANTIATE_TEST_SUITE_P(Kinds, AgreementOracleTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

// ---- Objectives: the levels a solution states ----
//
// A solution states its objective, and the checker holds that statement to the levels the model
// gives: node evaluation's and the engine's, which a worker reports. Documents of integer
// constraints carry an objective of one level or a lexicographic one of one to three, or none.
// For every assignment that node evaluation accepts, the levels that evaluation finds must be
// the engine's and must pass the checker, stated as they are or in any form that agrees with them
// (fractions, the absent objective of a model without one), the checker then giving exactly those
// levels as the solution's objective; and each misstatement (misstated_objectives.h) must be
// refused. A checker that compared single objectives only let every lexicographic misstatement
// through.

// Minimised or maximised, one level or one to three lexicographic ones; empty: no objective.
std::string objectiveOf(Document& d) {
  const int form = d.pick(0, 9);
  if (form == 0) return "";
  const bool minimize = d.chance(50);
  if (form <= 2) {
    return Document::call(minimize ? "minimize" : "maximize", {intExpr(d, 1, false)});
  }
  std::vector<std::string> levels;
  for (int k = d.pick(1, 3); k > 0; --k) levels.push_back(intExpr(d, 1, false));
  return Document::call(minimize ? "minimizeConsecutively" : "maximizeConsecutively",
                        {Document::list(levels)});
}

std::string printLevels(const std::vector<double>& levels) {
  std::ostringstream out;
  printObjectiveValue(out, ObjectiveValue::levels(levels, true));
  return out.str();
}

// Solutions judged over the documents: a run that judged no lexicographic objective, or never
// compared the engine's levels, would test nothing.
struct ObjectiveTally {
  uint64_t lexicographic = 0;
  uint64_t engineLevels = 0;
};

// The first disagreement on the objectives of one seed, or empty.
std::string checkObjectiveSeed(uint32_t seed, ObjectiveTally& tally) {
  std::string text;
  model::testing::ReadResult read;
  std::vector<model::testing::Domain> domains;
  for (uint32_t draw = 0;; ++draw) {
    // A stream of seeds apart from the kinds'.
    Document d(seed * 7919u + draw + 104729u);
    integerModel(d, false);
    const std::string objective = objectiveOf(d);
    text = d.text();
    if (!objective.empty()) text.insert(text.size() - 1, R"(,"objective":)" + objective);
    read = model::testing::readText(text);
    if (!read.error.empty()) return "unreadable document: " + read.error + "\n" + text;
    domains = model::testing::domainsOf(*read.model);
    if (model::testing::assignmentCount(domains) <= kMaxAssignments) break;
  }
  const Model& input = *read.model;
  const bool lexicographic = text.find("Consecutively") != std::string::npos;
  Parameters parameters;
  parameters.warningLevel = 0;
  Engine engine(input, parameters, false);
  if (!engine.error().empty()) return engine.error() + "\n" + text;
  model::SolutionVerifier verifier(input);
  std::string fault;
  model::testing::forEachAssignment(input, domains, [&](const Solution& s) {
    if (!fault.empty()) return;
    std::optional<std::vector<double>> levels;
    if (!evaluationAccepts(input, s, parameters, &levels)) return;
    const std::string where = "assignment " + model::testing::describe(s, input) +
                              "\n  document " + text + "\n  model read:\n" + textOf(input);
    if (!levels) {
      fault = "node evaluation leaves a level unfixed on " + where;
      return;
    }
    if (!engine.refused() && !engine.timedOut()) {
      std::optional<std::vector<double>> engineLevels;
      if (!engine.accepts(s, &engineLevels)) {
        fault = "the engine rejects " + where;
        return;
      }
      if (engineLevels && printLevels(*engineLevels) != printLevels(*levels)) {
        fault = "the engine's objective " + printLevels(*engineLevels) + " is not node evaluation's " +
                printLevels(*levels) + " on " + where + "  presolved:\n" + engine.presolvedText();
        return;
      }
      if (engineLevels) ++tally.engineLevels;
    }
    ObjectiveValue checked;
    auto verdict = [&](const std::vector<double>& stated, std::string& message) {
      Solution* t = Solution::clone(&s);
      t->objectiveValue() = ObjectiveValue::levels(stated, true);
      RecordingReporter reporter;
      checked = ObjectiveValue::single(-1, true);
      const PresolveStatus status = verifier.verify(*t, parameters, reporter, &checked);
      Solution::destroy(t);
      message = reporter.errors.empty() ? "" : reporter.errors[0];
      return status;
    };
    // Stated as the true levels or any other way that agrees with them, the solution passes, and
    // the objective it then carries is the true one: levels stated as fractions were kept.
    std::string message;
    std::vector<std::vector<double>> right = model::testing::restatedObjectives(*levels);
    right.insert(right.begin(), *levels);
    for (const std::vector<double>& stated : right) {
      if (verdict(stated, message) != PresolveStatus::Ok) {
        fault = "the checker refuses the objective " + printLevels(stated) + " (" + message +
                ") of " + where;
        return;
      }
      std::ostringstream carried;
      printObjectiveValue(carried, checked);
      if (carried.str() != printLevels(*levels)) {
        fault = "the checker gives the objective " + carried.str() + " to " + where +
                " stated " + printLevels(stated) + ", whose objective is " + printLevels(*levels);
        return;
      }
    }
    for (const std::vector<double>& wrong : model::testing::misstatedObjectives(*levels)) {
      if (verdict(wrong, message) == PresolveStatus::Error) continue;
      fault = "the checker accepts the objective " + printLevels(wrong) + " where it is " +
              printLevels(*levels) + " on " + where;
      return;
    }
    if (lexicographic) ++tally.lexicographic;
  });
  return fault;
}

TEST(AgreementOracleObjectivesTest, EveryLevelStatedIsTheModelsAndNoOtherPasses) {
  const uint32_t models = modelsPerKind();
  ObjectiveTally tally;
  for (uint32_t seed = 1; seed <= models; ++seed) {
    const std::string fault = checkObjectiveSeed(seed, tally);
    ASSERT_TRUE(fault.empty()) << "objectives seed " << seed << ": " << fault;
  }
  EXPECT_GT(tally.lexicographic, 0u) << "no lexicographic objective was judged on a solution";
  EXPECT_GT(tally.engineLevels, 0u) << "the engine's levels were never compared";
}

}  // namespace
}  // namespace morvane::worker::agreement
