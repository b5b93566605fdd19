// Presolve keeps the solutions of a model: seeded random small models built from the kinds the
// normalisation, alternative and precedence passes rewrite (precedence energy on odd seeds),
// every full assignment of the input model and of the presolved model judged by the solution
// checker in both numberings. An assignment the input accepts is
// accepted by the presolved model after toPresolved_ with the same objective value; one the
// presolved model accepts is accepted by the input after toInput_; Infeasible means the input
// accepts none. A failure prints the seed and both models. Float comparisons over float
// arithmetic are among the kinds: presolve must keep one it cannot decide (it once dropped them
// as satisfied). Presolve runs whole, its root propagation in an engine included, and relations
// between two presences feed its presence network.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/presolve/presolve.h"
#include "model/presolve/propagation_transformer.h"
#include "model/presolve/solution_checker.h"
#include "model/solution.h"
#include "model/writer/model_writer.h"
#include "model_assignments.h"
#include "presolve_test_helpers.h"
#include "reader/read_helpers.h"
#include "test_scale.h"
#include "translate/presolve_root_propagation.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// ---- Random models, as documents ----

class ModelGenerator {
public:
  // `structures`: mostly intervals, and constraints drawn from alternatives (with option
  // presence sums and option precedences) and precedences over shared resources.
  ModelGenerator(uint32_t seed, bool structures) : rng_(seed), structures_(structures) {}

  std::string document() {
    declareVariables();
    std::string model;
    const int constraints = pick(1, 3);
    for (int k = 0; k < constraints; ++k) {
      if (k > 0) model += ",";
      model += constraint();
    }
    std::string goal;
    if (pick(0, 9) < 4) {
      goal = R"(,"objective":{"func":")" + std::string(pick(0, 1) ? "minimize" : "maximize") +
             R"(","args":[)" + objective() + "]}";
    }
    return R"({"model":[)" + model + R"(],"refs":[)" + join(refs_) + "]" + goal + "}";
  }

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  static std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
  }
  static std::string ref(int id) { return R"({"ref":)" + std::to_string(id) + "}"; }
  static std::string call(const std::string& func, const std::vector<std::string>& args) {
    return R"({"func":")" + func + R"(","args":[)" + join(args) + "]}";
  }
  static std::string num(int v) { return std::to_string(v); }
  std::string status() {
    const int s = pick(0, 9);
    return s < 5 ? "1" : s < 9 ? "0" : "2";
  }
  int any(const std::vector<int>& ids) { return ids[pick(0, static_cast<int>(ids.size()) - 1)]; }

  // Two to four variables whose assignments number a few thousand at most.
  void declareVariables() {
    for (;;) {
      refs_.clear();
      ints_.clear();
      bools_.clear();
      intervals_.clear();
      double assignments = 1;
      const int count = pick(2, 4);
      for (int k = 0; k < count; ++k) {
        // With structures: intervals, and integers that serve as pulse heights.
        const int kind = structures_ ? (pick(0, 4) == 0 ? 0 : 9) : pick(0, 9);
        const int id = static_cast<int>(refs_.size());
        const std::string st = status();
        const double optional = st == "1" ? 0 : 1;
        if (kind < 3) {
          const int lo = structures_ ? std::max(pick(-1, 1), pick(-1, 1)) : pick(-1, 1);
          const int hi = lo + pick(1, 2);
          refs_.push_back(R"({"func":"intVar","args":[],"min":)" + num(lo) + R"(,"max":)" +
                          num(hi) + R"(,"status":)" + st + "}");
          ints_.push_back(id);
          assignments *= hi - lo + 1 + optional;
        } else if (kind < 5) {
          refs_.push_back(R"({"func":"boolVar","args":[],"min":false,"max":true,"status":)" +
                          st + "}");
          bools_.push_back(id);
          assignments *= 2 + optional;
        } else {
          const int startMax = pick(0, 2);
          const int endMax = pick(1, 4);
          const int lengthMin = pick(0, structures_ ? 2 : 1);
          const int lengthMax = lengthMin + pick(0, 2);
          refs_.push_back(R"({"func":"intervalVar","args":[],"startMax":)" + num(startMax) +
                          R"(,"endMax":)" + num(endMax) + R"(,"lengthMin":)" + num(lengthMin) +
                          R"(,"lengthMax":)" + num(lengthMax) + R"(,"status":)" + st + "}");
          intervals_.push_back(id);
          assignments *= (startMax + 1) * (lengthMax - lengthMin + 1) + optional;
        }
      }
      if (structures_ && intervals_.size() < 2) continue;
      if (assignments <= 3000 && (!ints_.empty() || !bools_.empty() || !intervals_.empty())) {
        return;
      }
    }
  }

  std::string intLeaf() {
    for (;;) {
      switch (pick(0, 5)) {
        case 0:
          if (!ints_.empty()) return ref(any(ints_));
          break;
        case 1:
          if (!bools_.empty()) return ref(any(bools_));
          break;
        case 2:
          return num(pick(-2, 3));
        case 3:
        case 4:
          if (!intervals_.empty()) {
            static const char* attrs[] = {"startOf", "endOf", "lengthOf"};
            return call(attrs[pick(0, 2)], {ref(any(intervals_))});
          }
          break;
        default:
          if (!intervals_.empty()) {
            static const char* attrs[] = {"startOr", "endOr", "lengthOr"};
            return call(attrs[pick(0, 2)], {ref(any(intervals_)), num(pick(-1, 2))});
          }
          break;
      }
    }
  }

  std::string intExpr(int depth) {
    if (depth == 0 || pick(0, 3) == 0) return intLeaf();
    const int d = depth - 1;
    switch (pick(0, 11)) {
      case 0:
        return call("intPlus", {intExpr(d), intExpr(d)});
      case 1:
        return call("intMinus", {intExpr(d), intExpr(d)});
      case 2:
        return call("intNeg", {intExpr(d)});
      case 3:
        return pick(0, 1) ? call("intTimes", {intExpr(d), num(pick(-3, 3))})
                          : call("intTimes", {num(pick(-3, 3)), intExpr(d)});
      case 4:
        return call("intTimes", {intExpr(d), intExpr(d)});
      case 5:
        return call("intDiv", {intExpr(d), num(pick(0, 1) ? pick(1, 3) : -pick(1, 3))});
      case 6:
        return call("intSum", {"[" + intExpr(d) + "," + intExpr(d) + "," + intExpr(d) + "]"});
      case 7:
        return call("intGuard", {intExpr(d), num(pick(-1, 2))});
      case 8:
        return call(pick(0, 1) ? "intPresentLinearExpr" : "intOptionalLinearExpr",
                    {"[" + num(pick(-2, 2)) + "," + num(pick(-2, 3)) + "]",
                     "[" + intExpr(d) + "," + intExpr(d) + "]", num(pick(-2, 2))});
      case 9:
        return reusable(call("intPlus", {intExpr(d), intLeaf()}));
      case 10:
        return call("intAbs", {intExpr(d)});
      default:
        return call("intSum", {"[" + intExpr(d) + "]"});
    }
  }

  // A reusable expression declared once in refs and used where it is asked for, sometimes twice.
  std::string reusable(const std::string& expression) {
    if (reusableRef_ < 0) {
      reusableRef_ = static_cast<int>(refs_.size());
      refs_.push_back(call("reusableIntExpr", {expression}));
    }
    return ref(reusableRef_);
  }

  // Float arithmetic over integer expressions and float constants; presolve cannot decide a
  // comparison over it unless its operands are fixed.
  std::string floatExpr(int depth) {
    if (depth == 0 || pick(0, 2) == 0) {
      static const char* constants[] = {"0.5", "-1.5", "2.0", "2.25"};
      return pick(0, 3) ? intExpr(1) : constants[pick(0, 3)];
    }
    const int d = depth - 1;
    static const char* unary[] = {"floatNeg", "floatAbs", "floatSquare"};
    static const char* binary[] = {"floatPlus", "floatMinus", "floatTimes",
                                   "floatDiv",  "floatMin2",  "floatMax2"};
    if (pick(0, 3) == 0) return call(unary[pick(0, 2)], {floatExpr(d)});
    return call(binary[pick(0, 5)], {floatExpr(d), floatExpr(d)});
  }

  std::string boolLeaf() {
    for (;;) {
      switch (pick(0, 6)) {
        case 0:
          if (!bools_.empty()) return ref(any(bools_));
          break;
        case 1:
          if (!intervals_.empty()) return call("intervalPresenceOf", {ref(any(intervals_))});
          break;
        case 2: {
          static const char* ops[] = {"intEq", "intNe", "intLt", "intLe", "intGt", "intGe"};
          return call(ops[pick(0, 5)], {intExpr(2), intExpr(1)});
        }
        case 3:
          if (bools_.size() + (intervals_.empty() ? 0 : 1) >= 1) {
            static const char* ops[] = {"intEq", "intNe", "intLt", "intLe", "intGt", "intGe"};
            return call(ops[pick(0, 5)], {boolOperand(), boolOperand()});
          }
          break;
        case 4:
          return call(pick(0, 1) ? "intInRange" : "intNotInRange",
                      {intExpr(2), num(pick(-2, 2)), num(pick(-1, 4))});
        case 5: {
          static const char* ops[] = {"floatEq", "floatNe", "floatLt",
                                      "floatLe", "floatGt", "floatGe"};
          return call(ops[pick(0, 5)], {floatExpr(2), floatExpr(1)});
        }
        default:
          return pick(0, 1) ? "true" : "false";
      }
    }
  }
  std::string boolOperand() {
    if (!bools_.empty() && (intervals_.empty() || pick(0, 1))) return ref(any(bools_));
    return call("intervalPresenceOf", {ref(any(intervals_))});
  }

  std::string boolExpr(int depth) {
    if (depth == 0 || pick(0, 3) == 0) return boolLeaf();
    const int d = depth - 1;
    static const char* ops[] = {"boolOr", "boolAnd", "boolImplies", "boolEq", "boolNe", "boolNand"};
    if (pick(0, 3) == 0) return call("boolNot", {boolExpr(d)});
    return call(ops[pick(0, 5)], {boolExpr(d), boolExpr(d)});
  }

  std::string cumulExpr(int depth) {
    if (depth == 0 || pick(0, 2) == 0) {
      const bool variable = pick(0, 2) == 0 && !ints_.empty();
      const std::string height = variable ? ref(any(ints_)) : num(pick(-2, 3));
      switch (pick(0, 3)) {
        case 0:
        case 1:
          variableHeightPulse_ = variableHeightPulse_ || variable;
          return call("pulse", {ref(any(intervals_)), height});
        case 2:
          return call(pick(0, 1) ? "stepAtStart" : "stepAtEnd", {ref(any(intervals_)), height});
        default:
          return call("stepAt", {num(pick(0, 3)), height});
      }
    }
    const int d = depth - 1;
    switch (pick(0, 3)) {
      case 0:
        return call("cumulPlus", {cumulExpr(d), cumulExpr(d)});
      case 1:
        return call("cumulMinus", {cumulExpr(d), cumulExpr(d)});
      case 2:
        return call("cumulNeg", {cumulExpr(d)});
      default:
        return call("cumulSum", {"[" + cumulExpr(d) + "," + cumulExpr(d) + "]"});
    }
  }

  std::string objective() {
    if (!alternativeCost_.empty() && pick(0, 1)) return alternativeCost_;
    return intExpr(2);
  }

  std::string constraint() {
    for (;;) {
      switch (structures_ ? (pick(0, 1) ? 3 : 5) : pick(0, 11)) {
        case 0:
        case 1:
        case 2:
          return boolExpr(2);
        case 3:
          if (!intervals_.empty()) {
            static const char* precedences[] = {"endBeforeEnd", "endBeforeStart",
                                                "startBeforeEnd", "startBeforeStart",
                                                "endAtEnd", "endAtStart", "startAtEnd",
                                                "startAtStart"};
            std::vector<std::string> args = {ref(any(intervals_)), ref(any(intervals_))};
            while (structures_ && args[0] == args[1]) args[1] = ref(any(intervals_));
            if (pick(0, 2)) args.push_back(num(pick(-2, 3)));
            std::string precedence = call(precedences[pick(0, 7)], args);
            if (args[0] != args[1] && pick(0, structures_ ? 3 : 1) != 1) {
              precedence += "," + resource(args);
            }
            return precedence;
          }
          break;
        case 4:
          if (!intervals_.empty()) {
            return pick(0, 2) ? call("cumulLe", {cumulExpr(2), num(pick(0, 3))})
                              : call("cumulGe", {cumulExpr(2), num(pick(-1, 1))});
          }
          break;
        case 5:
          if (intervals_.size() >= 2) return memberConstraint();
          break;
        case 6: {
          static const char* lex[] = {"intLexLe", "intLexLt", "intLexGe", "intLexGt"};
          if (pick(0, 1)) {
            return call(lex[pick(0, 3)], {"[" + intExpr(1) + "]", "[" + intExpr(1) + "]"});
          }
          return call(lex[pick(0, 3)], {"[" + num(pick(0, 1)) + "," + intExpr(1) + "]",
                                        "[" + num(pick(0, 1)) + "," + intExpr(1) + "]"});
        }
        case 7:
          if (!intervals_.empty()) {
            const std::string f = R"({"func":"intStepFunction","args":[],"values":[[)" +
                                  num(pick(0, 2)) + ",0],[" + num(pick(3, 4)) + ",1]]}";
            return call(pick(0, 1) ? "forbidStart" : "forbidEnd", {ref(any(intervals_)), f});
          }
          break;
        case 8:
          return linearOfTwo();
        case 11:
          if (!intervals_.empty()) {
            // A relation between two presences: what the presence network reasons on.
            static const char* ops[] = {"boolOr", "boolImplies", "boolEq", "boolNe", "boolNand"};
            return call(ops[pick(0, 4)],
                        {call("intervalPresenceOf", {ref(any(intervals_))}),
                         call("intervalPresenceOf", {ref(any(intervals_))})});
          }
          break;
        default:
          return call("intLe", {intExpr(2), intExpr(2)});
      }
    }
  }

  // Two leaves summed, subtracted or compared directly: the shapes of the boolean and
  // precedence patterns, over present and optional operands.
  std::string linearOfTwo() {
    static const char* ops[] = {"intEq", "intNe", "intLt", "intLe", "intGt", "intGe"};
    const std::string op = ops[pick(0, 5)];
    const bool booleans = !bools_.empty() && (intervals_.empty() || pick(0, 1));
    auto leaf = [&] {
      if (booleans) return boolOperand();
      return call(pick(0, 1) ? "startOf" : "endOf", {ref(any(intervals_))});
    };
    if (!booleans && intervals_.empty()) return call(op, {intExpr(1), intExpr(1)});
    switch (pick(0, 3)) {
      case 0:
        return call(op, {call("intSum", {"[" + leaf() + "," + leaf() + "]"}), num(pick(0, 2))});
      case 1:
        return call(op, {call("intMinus", {leaf(), leaf()}), num(pick(-2, 2))});
      case 2:
        return call(op, {call("intSum", {"[" + leaf() + "]"}), leaf()});
      default:
        return call("intInRange", {call("intPresentLinearExpr",
                                        {"[1," + num(pick(0, 1) ? 1 : -1) + "]",
                                         "[" + leaf() + "," + leaf() + "]", num(pick(-1, 1))}),
                                   num(pick(-2, 1)), num(pick(0, 3))});
    }
  }

  // A resource shared by the two intervals of a precedence, which precedence strengthening
  // reads: a noOverlap (sometimes with transition times) or a cumulLe of two pulses (heights
  // sometimes variables, which may be optional or negative); sometimes both intervals come before
  // a third one, the shape of precedence energy.
  std::string resource(const std::vector<std::string>& pair) {
    std::string out;
    switch (pick(0, 2)) {
      case 0:
        out = call("noOverlap", {call("sequenceVar", {"[" + pair[0] + "," + pair[1] + "]"})});
        break;
      case 1:
        out = call("noOverlap",
                   {call("sequenceVar", {"[" + pair[0] + "," + pair[1] + "]", "[0,1]"}),
                    "[[0," + num(pick(0, 2)) + "],[" + num(pick(0, 2)) + ",0]]"});
        break;
      default: {
        auto height = [&] {
          if (ints_.empty() || pick(0, 1)) return num(pick(1, 2));
          variableHeightPulse_ = true;
          return ref(any(ints_));
        };
        out = call("cumulLe", {call("cumulPlus", {call("pulse", {pair[0], height()}),
                                                  call("pulse", {pair[1], height()})}),
                               num(pick(1, 3))});
        break;
      }
    }
    if (intervals_.size() >= 3 && pick(0, 1) == 0) {
      const std::string t = ref(any(intervals_));
      out += "," + call("endBeforeStart", {pair[0], t}) + "," + call("endBeforeStart", {pair[1], t});
    }
    return out;
  }

  // alternative or span over a main interval and one or two others; an alternative cost goes
  // only beside its alternative. Beside an alternative of two options, sometimes a sum of their
  // presences (gathered into an alternative cost) or a precedence of each option towards one
  // interval (lifted to the main).
  std::string memberConstraint() {
    const int m = intervals_[0];
    std::vector<std::string> members;
    for (size_t i = 1; i < intervals_.size() && members.size() < 2; ++i) {
      members.push_back(ref(intervals_[i]));
    }
    if (members.size() == 2 && pick(0, 1)) members.pop_back();
    const std::string array = "[" + join(members) + "]";
    if (pick(0, 1)) return call("span", {ref(m), array});
    if (alternativeCost_.empty()) {
      std::vector<std::string> weights;
      for (size_t i = 0; i < members.size(); ++i) weights.push_back(num(pick(1, 4)));
      alternativeCost_ = call("intAlternativeCost", {ref(m), array, "[" + join(weights) + "]"});
    }
    std::string out = call("alternative", {ref(m), array});
    if (members.size() == 2 && pick(0, structures_ ? 1 : 2) == 0) {
      static const char* ops[] = {"intLe", "intGe", "intEq"};
      const std::string p0 = call("intervalPresenceOf", {members[0]});
      const std::string p1 = call("intervalPresenceOf", {members[1]});
      out += "," + call(ops[pick(0, 2)],
                        {call("intPresentLinearExpr",
                              {"[" + num(pick(-2, 3)) + "," + num(pick(-2, 3)) + "," +
                                   num(pick(-2, 3)) + "]",
                               "[" + p0 + "," + p1 + "," + p0 + "]", num(pick(-1, 1))}),
                         num(pick(-1, 3))});
    }
    if (members.size() == 2 && pick(0, structures_ ? 1 : 2) == 0) {
      static const char* forms[] = {"endBeforeStart", "startBeforeStart", "endAtEnd",
                                    "startBeforeEnd"};
      const char* form = forms[pick(0, 3)];
      const std::string other = ref(any(intervals_));
      const bool optionFirst = pick(0, 1) == 0;
      for (const std::string& option : members) {
        out += "," + (optionFirst ? call(form, {option, other}) : call(form, {other, option}));
      }
    }
    return out;
  }

public:
  // A pulse with a variable height: the engine limits such a height to the capacity even when
  // its interval may have length 0 and then adds nothing, so root propagation may cut a solution
  // of the model there. That limit belongs to the resource propagators; such models are presolved
  // without root propagation.
  bool variableHeightPulse() const { return variableHeightPulse_; }

private:
  bool variableHeightPulse_ = false;
  std::mt19937 rng_;
  bool structures_;
  std::vector<std::string> refs_;
  std::vector<int> ints_;
  std::vector<int> bools_;
  std::vector<int> intervals_;
  int reusableRef_ = -1;
  std::string alternativeCost_;
};

// ---- Judging one assignment ----

struct Judgement {
  bool accepted = false;
  double objective = std::numeric_limits<double>::quiet_NaN();  // NaN: absent or none
};

PresolveStatus check(const Model& model, const Solution& values, bool withObjective,
                     double objective, std::string* error) {
  std::vector<double> levels;
  if (withObjective) levels.push_back(objective);
  const Solution* s = &values;
  Solution* judged = Solution::create(model.intVarCount(), model.intervalVarCount(),
                                      ObjectiveValue::levels(levels, true));
  for (uint32_t i = 0; i < model.intVarCount(); ++i) judged->setIntValue(i, s->intValue(i));
  for (uint32_t j = 0; j < model.intervalVarCount(); ++j) {
    judged->setInterval(j, s->intervalStart(j), s->intervalEnd(j));
  }
  Parameters parameters;
  parameters.warningLevel = 0;
  RecordingReporter reporter;
  const PresolveStatus status = verifySolution(model, *judged, parameters, reporter);
  if (error != nullptr) *error = reporter.errors.empty() ? "" : reporter.errors[0];
  Solution::destroy(judged);
  return status;
}

// Accepted, and with which objective value: an absent objective first, then the value the
// checker names as the correct one.
Judgement judge(const Model& model, const Solution& values) {
  const bool withObjective = model.objectiveSense().has_value();
  const double absent = std::numeric_limits<double>::quiet_NaN();
  std::string error;
  if (check(model, values, withObjective, absent, &error) == PresolveStatus::Ok) {
    return {true, absent};
  }
  const std::string prefix =
      "Objective value 'absent' in the solution is incorrect. Correct value is ";
  if (!withObjective || error.rfind(prefix, 0) != 0) return {};
  const double value = std::stod(error.substr(prefix.size()));
  if (check(model, values, true, value, nullptr) != PresolveStatus::Ok) return {};
  return {true, value};
}

bool sameObjective(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::string textOf(Model& model) {
  std::ostringstream out;
  writeTextModel(out, model);
  return out.str();
}

// The first fault found for one seed, or empty.
std::string checkSeed(uint32_t seed, bool structures = false) {
  ModelGenerator generator(seed, structures);
  const std::string text = generator.document();
  ReadResult read = readText(text);
  if (!read.error.empty()) return "unreadable model: " + read.error + "\n" + text;
  Model& input = *read.model;
  Parameters parameters;
  parameters.warningLevel = 0;
  parameters.workerTemplate.usePrecedenceEnergy = seed % 2;
  RecordingReporter reporter;
  const Deadline deadline = NoDeadline;
  const RootPropagator propagator = installedRootPropagator();
  if (generator.variableHeightPulse()) installRootPropagator(nullptr);
  PresolveResult result = presolve(input, parameters, &reporter, &deadline);
  installRootPropagator(propagator);
  std::string fault;
  auto fail = [&](const std::string& what) {
    if (fault.empty()) fault = what;
  };
  if (result.status_ == PresolveStatus::Error) {
    return "presolve error: " + (reporter.errors.empty() ? "" : reporter.errors[0]) + "\n" +
           textOf(input);
  }
  const std::vector<Domain> inputDomains = domainsOf(input);
  forEachAssignment(input, inputDomains, [&](const Solution& s) {
    if (!fault.empty()) return;
    const Judgement before = judge(input, s);
    if (!before.accepted) return;
    if (result.status_ != PresolveStatus::Ok) {
      return fail("presolve answered " + std::to_string(static_cast<int>(result.status_)) +
                  " but the input accepts " + describe(s, input));
    }
    Solution* mapped = result.toPresolved_.mapSolution(s);
    const Judgement after = judge(*result.model_, *mapped);
    if (!after.accepted || !sameObjective(before.objective, after.objective)) {
      fail("input accepts " + describe(s, input) + "(objective " +
           std::to_string(before.objective) + "), presolved model " +
           (after.accepted ? "changes the objective to " + std::to_string(after.objective)
                           : std::string("rejects it")));
    }
    Solution::destroy(mapped);
  });
  if (fault.empty() && result.status_ == PresolveStatus::Ok) {
    Model& presolved = *result.model_;
    forEachAssignment(presolved, domainsOf(presolved), [&](const Solution& s) {
      if (!fault.empty()) return;
      const Judgement after = judge(presolved, s);
      if (!after.accepted) return;
      Solution* mapped = result.toInput_.mapSolution(s);
      const Judgement before = judge(input, *mapped);
      if (!before.accepted || !sameObjective(before.objective, after.objective)) {
        fail("presolved model accepts " + describe(s, presolved) + "; input " +
             (before.accepted ? "has another objective" : "rejects it as " +
                                                              describe(*mapped, input)));
      }
      Solution::destroy(mapped);
    });
  }
  if (fault.empty()) return "";
  return fault + "\n--- input model ---\n" + textOf(input) + "--- presolved model ---\n" +
         (result.model_ ? textOf(*result.model_) : std::string("(none)\n"));
}

constexpr uint32_t kSeeds = uint32_t(test_scale::scaledCount(5000));

TEST(NormalizationPropertyTest, PresolveKeepsEverySolutionAndAddsNone) {
  const RootPropagator previous = installedRootPropagator();
  installRootPropagator(&worker::propagateForPresolve);
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const std::string fault = checkSeed(seed);
    EXPECT_EQ(fault, "") << "seed " << seed << ": " << fault;
    if (!fault.empty()) break;
  }
  installRootPropagator(previous);
}

// The same over models of alternatives, option sums and precedences on shared resources: the
// alternative cost and precedence passes and precedence strengthening at work. These run without
// root propagation: the engine's noOverlap keeps a zero-length interval out of another interval's
// extent, which the solution checker allows, so root propagation may cut such a solution here.
TEST(NormalizationPropertyTest, StructurePassesKeepEverySolutionAndAddNone) {
  for (uint32_t seed = 1; seed <= kSeeds / 2; ++seed) {
    const std::string fault = checkSeed(seed, true);
    ASSERT_EQ(fault, "") << "seed " << seed << " (structures): " << fault;
  }
}

}  // namespace
}  // namespace morvane::model
