/*
 * Builds a constraint model in two forms at once: each variable, expression and constraint carries
 * JSON text for the document and an evaluator over a full Assignment. ClaimModel hands out ids in
 * refs_, keeps per-family declarations that fix each variable's domain, collects root constraints
 * and an objective, and writes the document, optionally with a warm start. enumerate walks every
 * assignment of the declared domains as an odometer, asks feasible about each, and keeps counts,
 * the best objective levels and examples as the reference truth. Absent values are empty
 * optionals. A value outside the integer range makes an assignment infeasible through a thrown
 * ValueOverflow.
 */
#include "claims/claims_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace morvane::claims {

namespace {

// Thrown by an expression whose value leaves the integer range on an assignment: that assignment
// is no solution, whatever the constraints above the expression say.
struct ValueOverflow {};

// Passes an absent value through untouched, while a present one outside [-kRangeEnd, kRangeEnd]
// throws. feasible catches the throw and rejects the assignment. Arithmetic and attribute
// evaluators route their results through here.
Value fitted(Value value) {
  if (value && (*value < -kRangeEnd || *value > kRangeEnd)) throw ValueOverflow{};
  return value;
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  // Joins with commas, no spaces and no trailing comma. An empty list gives an empty string, so an
  // empty array prints as [].
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + parts[i];
  return text;
}

std::string call(const char* name, const std::vector<std::string>& args) {
  // Produces {"func":name,"args":[...]} with each argument already JSON text, so callers pass
  // serialized expressions, and numbers as decimal text.
  return std::string(R"({"func":")") + name + R"(","args":[)" + join(args) + "]}";
}

std::string array(const std::vector<Expr>& terms) {
  std::vector<std::string> parts;
  for (const Expr& e : terms) parts.push_back(e.json);
  return "[" + join(parts) + "]";
}

std::string array(const std::vector<Interval>& intervals) {
  std::vector<std::string> parts;
  for (const Interval& i : intervals) parts.push_back(i.json);
  return "[" + join(parts) + "]";
}

std::string array(const std::vector<int32_t>& values) {
  std::vector<std::string> parts;
  for (int32_t v : values) parts.push_back(std::to_string(v));
  return "[" + join(parts) + "]";
}

std::string stepFunction(const Steps& f) {
  std::vector<std::string> steps;
  for (const auto& [x, y] : f) steps.push_back("[" + std::to_string(x) + "," + std::to_string(y) + "]");
  // Steps go in a separate values field as [x,y] pairs in the given order, with an empty args
  // list; e.g. {{0,1},{5,0}} gives values [[0,1],[5,0]].
  return R"({"func":"intStepFunction","args":[],"values":[)" + join(steps) + "]}";
}

Value truth(bool b) { return b ? 1 : 0; }

// An operator of two operands under the pair rule: absent when either is.
template <class F>
Expr binary(const char* name, const Expr& a, const Expr& b, F f) {
  // The evaluator captures copies of the operands' evaluators, so the returned Expr stands alone.
  // An absent operand on either side makes the result absent. For comparisons and boolean
  // operators that absence reaches feasible, which treats an absent root as satisfied.
  return {call(name, {a.json, b.json}), [ea = a.eval, eb = b.eval, f](const Assignment& x) -> Value {
            const Value va = ea(x), vb = eb(x);
            if (!va || !vb) return std::nullopt;
            return fitted(f(*va, *vb));
          }};
}

template <class F>
Expr unary(const char* name, const Expr& a, F f) {
  // Same rule with one operand: absent stays absent, and a present result must fit the range.
  return {call(name, {a.json}), [ea = a.eval, f](const Assignment& x) -> Value {
            const Value va = ea(x);
            if (!va) return std::nullopt;
            return fitted(f(*va));
          }};
}

// Collects only the evaluators, so n-ary lambdas capture callables and not the JSON text as well.
std::vector<std::function<Value(const Assignment&)>> evals(const std::vector<Expr>& terms) {
  std::vector<std::function<Value(const Assignment&)>> out;
  for (const Expr& e : terms) out.push_back(e.eval);
  return out;
}

std::vector<uint32_t> indices(const std::vector<Interval>& intervals) {
  std::vector<uint32_t> out;
  for (const Interval& i : intervals) out.push_back(i.index);
  return out;
}

// attribute: 0 start, 1 end, 2 length.
int64_t point(const IntervalValue& v, int attribute) {
  // Computed in int64, so a length end - start cannot wrap before fitted checks it.
  return attribute == 0 ? v.start : attribute == 1 ? v.end : v.end - v.start;
}

// Read as a value, an attribute must fit the range like every value: a length may not.
Expr attributeOf(const char* name, const Interval& i, int attribute) {
  // A present interval yields its start, end or length, checked by fitted. An out-of-range length
  // therefore rejects the whole assignment, and an absent interval gives an absent value.
  return {call(name, {i.json}), [j = i.index, attribute](const Assignment& x) -> Value {
            const IntervalValue& v = x.intervals[j];
            if (!v.present) return std::nullopt;
            return fitted(point(v, attribute));
          }};
}

Expr attributeOr(const char* name, const Interval& i, int attribute, int32_t absentValue) {
  return {call(name, {i.json, std::to_string(absentValue)}),
          [j = i.index, attribute, absentValue](const Assignment& x) -> Value {
            const IntervalValue& v = x.intervals[j];
            // The absent value is returned as given and is not passed through fitted; only a
            // present interval's attribute is checked.
            return v.present ? fitted(point(v, attribute)) : absentValue;
          }};
}

// The disjunction that keeps x in one of the windows.
Expr inWindows(const Expr& x, const std::vector<std::pair<int32_t, int32_t>>& windows) {
  // Folds the windows left to right into nested boolOr of inclusive inRange tests. It reads
  // windows[0], so it needs at least one window. E.g. with windows {(0,1),(5,6)}, x=5 gives
  // boolOr(0,1) = 1.
  Expr any = inRange(x, windows[0].first, windows[0].second);
  for (size_t k = 1; k < windows.size(); ++k) {
    any = boolOr(any, inRange(x, windows[k].first, windows[k].second));
  }
  return any;
}

}  // namespace

// ---- The model ----

Expr ClaimModel::intVar(int32_t min, int32_t max, bool optional) {
  // id numbers every ref of every kind in declaration order and becomes the {"ref":id} text. index
  // counts only integer-like variables and is where the evaluator reads Assignment::ints. E.g.
  // after one interval and one boolVar, the next intVar has id 2 and index 1.
  const uint32_t id = uint32_t(refs_.size());
  const uint32_t index = uint32_t(intVars_.size());
  refs_.push_back(R"({"func":"intVar","args":[],"min":)" + std::to_string(min) + R"(,"max":)" +
                  std::to_string(max) + R"(,"status":)" + (optional ? "0" : "1") + "}");
  // refFamilyIndex_ maps an id back to its family index, so the warm start can find each ref's
  // value in the Assignment.
  refFamilyIndex_.push_back(index);
  intVars_.push_back({min, max, optional, false});
  return {R"({"ref":)" + std::to_string(id) + "}",
          [index](const Assignment& x) -> Value { return x.ints[index]; }};
}

Expr ClaimModel::declareIntVar(std::optional<std::pair<int32_t, int32_t>> declared,
                               IntVarDecl declaration) {
  const uint32_t id = uint32_t(refs_.size());
  const uint32_t index = uint32_t(intVars_.size());
  // Without declared bounds the document leaves min and max out entirely, while the IntVarDecl
  // passed in still fixes the domain that enumeration uses.
  const std::string bounds = declared ? R"("min":)" + std::to_string(declared->first) +
                                            R"(,"max":)" + std::to_string(declared->second) + ","
                                      : std::string();
  refs_.push_back(R"({"func":"intVar","args":[],)" + bounds + R"("status":)" +
                  (declaration.optional ? "0" : "1") + "}");
  refFamilyIndex_.push_back(index);
  intVars_.push_back(std::move(declaration));
  return {R"({"ref":)" + std::to_string(id) + "}",
          [index](const Assignment& a) -> Value { return a.ints[index]; }};
}

Expr ClaimModel::wideIntVar(std::optional<std::pair<int32_t, int32_t>> declared, int32_t min,
                            int32_t max, bool optional) {
  Expr x = declareIntVar(declared, {min, max, optional, false});
  // Without declared bounds the document's domain is taken to be [0, kRangeEnd]. An inRange
  // constraint is added only when that domain differs from [min, max]. E.g. undeclared with min 0
  // and max 5 adds inRange(x,0,5), while declared {0,5} adds nothing.
  const std::pair<int32_t, int32_t> domain = declared ? *declared : std::make_pair(0, kRangeEnd);
  if (domain != std::make_pair(min, max)) constrain(inRange(x, min, max));
  return x;
}

Expr ClaimModel::splitIntVar(int32_t width, bool optional) {
  // Builds two runs, 0..width and kRangeEnd-width..kRangeEnd, with no declared bounds; width 2
  // gives 0,1,2 and kRangeEnd-2..kRangeEnd.
  return splitIntVar(std::nullopt, 0, width, kRangeEnd - width, kRangeEnd, optional);
}

Expr ClaimModel::splitIntVar(std::optional<std::pair<int32_t, int32_t>> declared, int32_t lowMin,
                             int32_t lowMax, int32_t highMin, int32_t highMax, bool optional) {
  IntVarDecl declaration{lowMin, highMax, optional, false};
  // The declaration holds the values of both runs, each inclusive, low run first. The boolOr below
  // tells the solver the same restriction, since the document declares at most one bounding range.
  for (int32_t v = lowMin; v <= lowMax; ++v) declaration.values.push_back(v);
  for (int32_t v = highMin; v <= highMax; ++v) declaration.values.push_back(v);
  Expr x = declareIntVar(declared, std::move(declaration));
  constrain(boolOr(inRange(x, lowMin, lowMax), inRange(x, highMin, highMax)));
  return x;
}

Expr ClaimModel::boolVar() {
  const uint32_t id = uint32_t(refs_.size());
  const uint32_t index = uint32_t(intVars_.size());
  // The document gives a boolean variable no status. The declaration marks it required, boolean
  // and ranging over 0..1.
  refs_.push_back(R"({"func":"boolVar","args":[],"min":false,"max":true})");
  refFamilyIndex_.push_back(index);
  intVars_.push_back({0, 1, false, true});
  return {R"({"ref":)" + std::to_string(id) + "}",
          [index](const Assignment& x) -> Value { return x.ints[index]; }};
}

Interval ClaimModel::declareInterval(IntervalDecl d) {
  const uint32_t id = uint32_t(refs_.size());
  const uint32_t index = uint32_t(intervals_.size());
  // End bounds appear only for windowed declarations; other intervals are described by start and
  // length bounds alone.
  const std::string ends = !d.windowed ? std::string()
                                       : R"(,"endMin":)" + std::to_string(d.endMin) +
                                                      R"(,"endMax":)" + std::to_string(d.endMax);
  refs_.push_back(R"({"func":"intervalVar","args":[],"startMin":)" + std::to_string(d.startMin) +
                  R"(,"startMax":)" + std::to_string(d.startMax) + ends + R"(,"lengthMin":)" +
                  std::to_string(d.lengthMin) + R"(,"lengthMax":)" + std::to_string(d.lengthMax) +
                  R"(,"status":)" + (d.optional ? "0" : "1") + "}");
  refFamilyIndex_.push_back(index);
  intervals_.push_back(std::move(d));
  return {index, R"({"ref":)" + std::to_string(id) + "}"};
}

Interval ClaimModel::interval(int32_t startMin, int32_t startMax, int32_t lengthMin,
                              int32_t lengthMax, bool optional) {
  return declareInterval({startMin, startMax, lengthMin, lengthMax, optional});
}

Interval ClaimModel::splitInterval(int32_t startMin, int32_t startMax, int32_t width,
                                   int32_t lengthMin, int32_t lengthMax, bool optional) {
  IntervalDecl declaration{startMin, startMax, lengthMin, lengthMax, optional};
  // Lists the starts of both runs, so startMin 0, startMax 10 and width 1 give 0, 1, 9, 10. The
  // document still declares the whole [startMin, startMax]; the inWindows constraint is what keeps
  // the solver on the listed starts.
  for (int32_t s = startMin; s <= startMin + width; ++s) declaration.starts.push_back(s);
  for (int32_t s = startMax - width; s <= startMax; ++s) declaration.starts.push_back(s);
  const Interval i = declareInterval(std::move(declaration));
  constrain(inWindows(startOf(i), {{startMin, startMin + width}, {startMax - width, startMax}}));
  return i;
}

Interval ClaimModel::windowedInterval(Window starts, Window ends, int32_t lengthMin,
                                      int32_t lengthMax, const std::vector<Window>& startWindows,
                                      const std::vector<Window>& endWindows, bool optional) {
  IntervalDecl declaration{starts.first, starts.second, lengthMin, lengthMax, optional};
  declaration.windowed = true;
  declaration.endMin = ends.first;
  declaration.endMax = ends.second;
  // The bounds as the program reads them: a minimum raised to the time range and a maximum
  // lowered to it, never the other way round.
  const int64_t sMin = std::max(starts.first, -kTimeEnd);
  const int64_t sMax = std::min(starts.second, kTimeEnd);
  const int64_t eMin = std::max(ends.first, -kTimeEnd);
  const int64_t eMax = std::min(ends.second, kTimeEnd);
  // A negative lengthMin reads as 0, and the length maximum is capped at twice kTimeEnd, the
  // widest gap between two in-range times.
  const int64_t lMin = std::max(lengthMin, 0);
  const int64_t lMax = std::min<int64_t>(lengthMax, 2 * int64_t(kTimeEnd));
  for (const Window& sw : startWindows) {
    // Placements are the cross product of the start and end windows, filtered by the clamped
    // bounds. E.g. starts (0,5), ends (1,6), lengths 1..2, start window (0,1) and end window (2,3)
    // keep (0,2), (1,2) and (1,3). (0,3) is dropped because its length 3 is too long.
    for (int64_t s = sw.first; s <= sw.second; ++s) {
      for (const Window& ew : endWindows) {
        for (int64_t e = ew.first; e <= ew.second; ++e) {
          if (s >= sMin && s <= sMax && e >= eMin && e <= eMax && e - s >= lMin && e - s <= lMax) {
            declaration.placements.push_back({int32_t(s), int32_t(e)});
          }
        }
      }
    }
  }
  // An interval with no placement still takes the document's own declaration; the disjunctions
  // then have nothing to keep.
  const Interval i = declareInterval(std::move(declaration));
  // Both disjunctions go into the document even though the placements already encode them, because
  // the document itself declares only the outer bounds.
  constrain(inWindows(startOf(i), startWindows));
  constrain(inWindows(endOf(i), endWindows));
  return i;
}

std::string ClaimModel::document() const {
  // Integer and interval variables are declared at the top level so that each exists in the
  // model even when no constraint reads it; a boolean variable there would be a constraint.
  std::vector<std::string> model;
  // The test is on the ref's own text, so only refs made by boolVar are left off the top level.
  // E.g. refs intVar, boolVar, intervalVar give model entries for ids 0 and 2, followed by the
  // roots.
  for (size_t id = 0; id < refs_.size(); ++id) {
    if (refs_[id].find("\"boolVar\"") == std::string::npos) {
      model.push_back(R"({"ref":)" + std::to_string(id) + "}");
    }
  }
  for (const Expr& root : roots_) model.push_back(root.json);
  std::string text = R"({"model":[)" + join(model) + R"(],"refs":[)" + join(refs_) + "]";
  // Without objective levels the document has no objective field. A plain objective writes only
  // levels[0], while a lexicographic one writes all levels as an array.
  if (!objective_.levels.empty()) {
    const char* name = objective_.lexicographic
                           ? (objective_.minimize ? "minimizeConsecutively" : "maximizeConsecutively")
                           : (objective_.minimize ? "minimize" : "maximize");
    text += R"(,"objective":)" +
            call(name, {objective_.lexicographic ? array(objective_.levels)
                                                 : objective_.levels[0].json});
  }
  return text + "}";
}

std::string ClaimModel::documentWithWarmStart(const Assignment& x,
                                              const std::string& objective) const {
  std::string text = document();
  std::vector<std::string> values;
  for (size_t id = 0; id < refs_.size(); ++id) {
    // A variable the document never reaches does not exist for the solver, nor has an id.
    if (text.find(R"({"ref":)" + std::to_string(id) + "}") == std::string::npos) continue;
    const uint32_t k = refFamilyIndex_[id];
    std::string value;
    // The ref's text picks the family. An intervalVar reads Assignment::intervals; everything
    // else, booleans included, reads ints, each at refFamilyIndex_[id]. Absent values are written
    // as null.
    if (refs_[id].find("\"intervalVar\"") != std::string::npos) {
      const IntervalValue& v = x.intervals[k];
      value = v.present ? R"({"start":)" + std::to_string(v.start) + R"(,"end":)" +
                              std::to_string(v.end) + "}"
                        : "null";
    } else {
      value = x.ints[k] ? std::to_string(*x.ints[k]) : "null";
    }
    values.push_back(R"({"id":)" + std::to_string(id) + R"(,"value":)" + value + "}");
  }
  // Inserted before the document's final closing brace, so warmStart becomes a sibling of model
  // and refs. The objective string, when given, goes in verbatim.
  text.insert(text.size() - 1, R"(,"warmStart":{"values":[)" + join(values) + "]" +
                                   (objective.empty() ? "" : R"(,"objective":)" + objective) +
                                   "}");
  return text;
}

uint64_t ClaimModel::assignmentCount() const {
  uint64_t count = 1;
  // Each optional integer variable has one extra choice, absence, and each interval contributes
  // its own placementCount. Any empty domain makes the product 0, which enumerate takes to mean no
  // assignment at all.
  for (const IntVarDecl& v : intVars_) count *= v.valueCount() + (v.optional ? 1 : 0);
  for (const IntervalDecl& v : intervals_) count *= v.placementCount();
  return count;
}

bool IntervalDecl::admits(int32_t start, int32_t end) const {
  // A windowed interval admits only a listed (start, end) pair. Otherwise the start must be in
  // starts when that list is filled, or in [startMin, startMax] when it is empty. The length and
  // the end must also be in range; e.g. startMin 0, startMax 4 and lengths 1..2 admit [4,6) but
  // not [4,7).
  if (windowed) {
    return std::find(placements.begin(), placements.end(), std::make_pair(start, end)) !=
           placements.end();
  }
  const int64_t length = int64_t(end) - start;
  const bool listed = starts.empty() ? start >= startMin && start <= startMax
                               : std::find(starts.begin(), starts.end(), start) != starts.end();
  return listed && length >= lengthMin && length <= lengthMax && end >= -kTimeEnd &&
         end <= kTimeEnd;
}

bool ClaimModel::feasible(const Assignment& assignment) const {
  // A value outside its variable's domain (as the document declares it) is no solution.
  for (size_t j = 0; j < intervals_.size(); ++j) {
    const IntervalValue& v = assignment.intervals[j];
    // Absence is accepted only for an optional interval; a present one must be admitted by its
    // declaration.
    if (v.present ? !intervals_[j].admits(v.start, v.end) : !intervals_[j].optional) return false;
  }
  try {
    for (const Expr& root : roots_) {
      const Value v = root.eval(assignment);
      // Only a present 0 fails. An absent root is not a violation, which is how constraints on
      // absent operands hold vacuously.
      if (v && *v == 0) return false;
    }
    // The objective's expressions must take values in range as well.
    for (const Expr& level : objective_.levels) level.eval(assignment);
  } catch (const ValueOverflow&) {
    // An overflow anywhere, in a constraint or in an objective level, rejects the assignment
    // instead of escaping the call.
    return false;
  }
  return true;
}

Levels ClaimModel::levels(const Assignment& assignment) const {
  Levels out;
  for (const Expr& level : objective_.levels) {
    const Value v = level.eval(assignment);
    // An absent level becomes NaN, which betterLevels and sameLevels treat as a value of its own.
    out.push_back(v ? double(*v) : std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

Truth ClaimModel::enumerate() const {
  Truth truth;
  Assignment x;
  // Every integer and every interval starts absent until the first pass of apply sets each from
  // digit 0.
  x.ints.assign(intVars_.size(), std::nullopt);
  x.intervals.assign(intervals_.size(), IntervalValue{});
  // Odometer over the variables: integer values (absent first when optional), then interval
  // placements (absent first, then start-major, length-minor).
  const size_t n = intVars_.size() + intervals_.size();
  // A present interval whose domain is empty: no assignment at all.
  if (assignmentCount() == 0) return truth;
  // Digit k runs from 0 to radix[k] - 1. Integer variables come first, then intervals, and digit 0
  // changes fastest. E.g. radixes 2 and 3 give the digit pairs (0,0), (1,0), (0,1), (1,1), (0,2),
  // (1,2) and then stop, six assignments.
  std::vector<int64_t> digit(n, 0), radix(n, 0);
  for (size_t i = 0; i < intVars_.size(); ++i) {
    radix[i] = int64_t(intVars_[i].valueCount()) + (intVars_[i].optional ? 1 : 0);
  }
  for (size_t j = 0; j < intervals_.size(); ++j) {
    radix[intVars_.size() + j] = int64_t(intervals_[j].placementCount());
  }
  auto apply = [&](size_t k) {
    if (k < intVars_.size()) {
      const IntVarDecl& d = intVars_[k];
      int64_t v = digit[k];
      // For an optional variable digit 0 means absence and digit d means value number d-1; a
      // required variable uses digit d directly.
      if (d.optional && v-- == 0) {
        x.ints[k] = std::nullopt;
      } else {
        x.ints[k] = d.valueAt(uint64_t(v));
      }
      return;
    }
    const size_t j = k - intVars_.size();
    const IntervalDecl& d = intervals_[j];
    int64_t v = digit[k];
    if (d.optional && v-- == 0) {
      x.intervals[j] = IntervalValue{};
      return;
    }
    if (d.windowed) {
      x.intervals[j] = {true, d.placements[size_t(v)].first, d.placements[size_t(v)].second};
      return;
    }
    // A non-windowed placement number splits into a start position and a length offset. With
    // lengths 1..2 (two lengths), v = 3 gives start number 1 and length 1 + 1 = 2.
    const int64_t lengths = d.lengthMax - d.lengthMin + 1;
    const int32_t start = int32_t(d.startAt(uint64_t(v / lengths)));
    x.intervals[j] = {true, start, int32_t(start + d.lengthMin + v % lengths)};
  };
  // Sets every variable from its zero digit, so x holds the first assignment before the loop.
  for (size_t k = 0; k < n; ++k) apply(k);
  std::vector<Levels> seenValues;
  while (true) {
    ++truth.assignments;
    if (feasible(x)) {
      ++truth.feasible;
      Levels l = levels(x);
      // examples[0] keeps the first feasible assignment and examples[1] the best one so far.
      if (truth.feasible == 1) truth.examples = {x, x};
      // Keeps up to kDistinctValues feasible assignments whose objective levels differ from all
      // those already kept. The comparison uses sameLevels, so absent levels match each other.
      if (truth.distinctValues.size() < Truth::kDistinctValues &&
          std::none_of(seenValues.begin(), seenValues.end(), [&](const Levels& v) { return sameLevels(v, l); })) {
        seenValues.push_back(l);
        truth.distinctValues.push_back(x);
      }
      // betterLevels is strict, so among assignments with equal levels the first one found in
      // odometer order stays the witness.
      if (truth.feasible == 1 || betterLevels(l, truth.optimum, objective_.minimize)) {
        truth.optimum = std::move(l);
        truth.witness = describe(x);
        truth.examples[1] = x;
      }
    }
    size_t k = 0;
    // On a carry, a digit that reaches its radix wraps to 0 and is reapplied, and the next digit
    // is incremented; only changed digits are reapplied. When every digit wraps, all assignments
    // have been seen.
    while (k < n && ++digit[k] == radix[k]) {
      digit[k] = 0;
      apply(k);
      ++k;
    }
    if (k == n) break;
    // Applies the one digit that was incremented without wrapping.
    apply(k);
  }
  return truth;
}

// Names integers x0, x1, ... and intervals i0, i1, ... by family index, not by ref id, and prints
// intervals half-open as [start,end).
std::string ClaimModel::describe(const Assignment& x) const {
  std::ostringstream out;
  for (size_t i = 0; i < x.ints.size(); ++i) {
    out << "x" << i << "=";
    if (x.ints[i]) out << *x.ints[i]; else out << "absent";
    out << " ";
  }
  for (size_t j = 0; j < x.intervals.size(); ++j) {
    out << "i" << j << "=";
    if (x.intervals[j].present) {
      out << "[" << x.intervals[j].start << "," << x.intervals[j].end << ")";
    } else {
      out << "absent";
    }
    out << " ";
  }
  return out.str();
}

bool betterLevels(const Levels& a, const Levels& b, bool minimize) {
  // Compares level by level up to the shorter length, moving on when levels are equal or both
  // absent. A present level beats an absent one whatever the direction. E.g. minimizing [3, NaN]
  // against [3, 5] returns false, the reverse returns true, and equal lists return false.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool aAbsent = std::isnan(a[i]), bAbsent = std::isnan(b[i]);
    if (aAbsent && bAbsent) continue;
    if (aAbsent != bAbsent) return bAbsent;
    if (a[i] != b[i]) return minimize ? a[i] < b[i] : a[i] > b[i];
  }
  return false;
}

bool sameLevels(const Levels& a, const Levels& b) {
  // Unlike ==, two NaN levels count as equal, so assignments with the same absent levels share one
  // objective value.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  }
  return true;
}

std::string printLevels(const Levels& levels) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < levels.size(); ++i) {
    out << (i ? "; " : "");
    // Absent levels print as the word absent, separated by semicolons, e.g. [3; absent].
    if (std::isnan(levels[i])) out << "absent"; else out << levels[i];
  }
  out << "]";
  return out.str();
}

// ---- Expressions ----

Expr constant(int64_t value) {
  // Serialized as a bare decimal literal; the evaluator ignores the assignment.
  return {std::to_string(value), [value](const Assignment&) -> Value { return value; }};
}

Expr boolConstant(bool value) {
  // Written as a JSON boolean but evaluated as 1 or 0, like every other truth value here.
  return {value ? "true" : "false", [value](const Assignment&) -> Value { return value ? 1 : 0; }};
}

Expr plus(const Expr& a, const Expr& b) {
  return binary("intPlus", a, b, [](int64_t u, int64_t v) { return u + v; });
}
Expr minus(const Expr& a, const Expr& b) {
  return binary("intMinus", a, b, [](int64_t u, int64_t v) { return u - v; });
}
Expr times(const Expr& a, const Expr& b) {
  return binary("intTimes", a, b, [](int64_t u, int64_t v) { return u * v; });
}
Expr min2(const Expr& a, const Expr& b) {
  return binary("intMin2", a, b, [](int64_t u, int64_t v) { return std::min(u, v); });
}
Expr max2(const Expr& a, const Expr& b) {
  return binary("intMax2", a, b, [](int64_t u, int64_t v) { return std::max(u, v); });
}
// neg and abs of a value inside the symmetric range stay inside it; square is checked by fitted
// like the binary operators.
Expr neg(const Expr& a) { return unary("intNeg", a, [](int64_t u) { return -u; }); }
Expr abs(const Expr& a) { return unary("intAbs", a, [](int64_t u) { return u < 0 ? -u : u; }); }
Expr square(const Expr& a) { return unary("intSquare", a, [](int64_t u) { return u * u; }); }

Expr sum(const std::vector<Expr>& terms) {
  // Absent terms count as 0, and the sum is never absent. Only the total is fitted, so terms
  // kRangeEnd, 1 and -1 give kRangeEnd and pass.
  return {call("intSum", {array(terms)}), [es = evals(terms)](const Assignment& x) -> Value {
            int64_t total = 0;
            for (const auto& e : es) total += e(x).value_or(0);
            return fitted(total);
          }};
}

namespace {
Expr extremum(const char* name, const std::vector<Expr>& terms, bool takeMin) {
  return {call(name, {array(terms)}), [es = evals(terms), takeMin](const Assignment& x) -> Value {
            Value best;
            for (const auto& e : es) {
              const Value v = e(x);
              // Absent terms are skipped, and the result is absent only when no term is present,
              // which includes an empty list. E.g. minOf(4, absent, 2) is 2.
              if (v && (!best || (takeMin ? *v < *best : *v > *best))) best = v;
            }
            return best;
          }};
}
}  // namespace

Expr minOf(const std::vector<Expr>& terms) { return extremum("intMin", terms, true); }
Expr maxOf(const std::vector<Expr>& terms) { return extremum("intMax", terms, false); }

namespace {
// Every present term c * x must fit, whatever the others are; the whole must fit when present.
// The present form skips an absent term, the optional form is absent with it.
Expr linearForm(bool optionalForm, const std::vector<int32_t>& coefficients,
                const std::vector<Expr>& terms, int32_t constantTerm) {
  return {call(optionalForm ? "intOptionalLinearExpr" : "intPresentLinearExpr",
               {array(coefficients), array(terms), std::to_string(constantTerm)}),
          [optionalForm, cs = coefficients, es = evals(terms), constantTerm](const Assignment& x) -> Value {
            int64_t total = constantTerm;
            bool absent = false;
            for (size_t k = 0; k < es.size(); ++k) {
              // Each present product c*v must fit on its own before the total with the constant is
              // checked. E.g. coefficients {2,3}, values {5, absent} and constant 1 give 11 in the
              // present form and absent in the optional form. An overflowing product rejects the
              // assignment even where the optional form would have been absent.
              if (const Value v = es[k](x)) {
                total += *fitted(cs[k] * *v);
              } else {
                absent = true;
              }
            }
            if (absent && optionalForm) return std::nullopt;
            return fitted(total);
          }};
}
}  // namespace

Expr linear(const std::vector<int32_t>& coefficients, const std::vector<Expr>& terms,
            int32_t constantTerm) {
  return linearForm(false, coefficients, terms, constantTerm);
}

Expr optionalLinear(const std::vector<int32_t>& coefficients, const std::vector<Expr>& terms,
                    int32_t constantTerm) {
  return linearForm(true, coefficients, terms, constantTerm);
}

Expr guard(const Expr& a, int32_t absentValue) {
  return {call("intGuard", {a.json, std::to_string(absentValue)}),
          [e = a.eval, absentValue](const Assignment& x) -> Value {
            // Replaces absence by absentValue and leaves a present value unchanged, so the result
            // is never absent.
            return e(x).value_or(absentValue);
          }};
}

Expr presenceOf(const Expr& a) {
  // Always 1 or 0, never absent, so a constraint can observe an operand whose absence would
  // otherwise make a pair-rule operator absent.
  return {call("intPresenceOf", {a.json}),
          [e = a.eval](const Assignment& x) -> Value { return truth(e(x).has_value()); }};
}

Expr eq(const Expr& a, const Expr& b) {
  return binary("intEq", a, b, [](int64_t u, int64_t v) { return truth(u == v); });
}
Expr ne(const Expr& a, const Expr& b) {
  return binary("intNe", a, b, [](int64_t u, int64_t v) { return truth(u != v); });
}
Expr lt(const Expr& a, const Expr& b) {
  return binary("intLt", a, b, [](int64_t u, int64_t v) { return truth(u < v); });
}
Expr le(const Expr& a, const Expr& b) {
  return binary("intLe", a, b, [](int64_t u, int64_t v) { return truth(u <= v); });
}
Expr gt(const Expr& a, const Expr& b) {
  return binary("intGt", a, b, [](int64_t u, int64_t v) { return truth(u > v); });
}
Expr ge(const Expr& a, const Expr& b) {
  return binary("intGe", a, b, [](int64_t u, int64_t v) { return truth(u >= v); });
}

Expr floatCompare(const char* kind, const Expr& a, const std::string& text, double c,
                  bool constantFirst) {
  static const std::array<std::string, 6> kinds = {"floatEq", "floatNe", "floatLt",
                                                   "floatLe", "floatGt", "floatGe"};
  // The kind string picks an index into kinds, and holds[] lists the relations in the same order,
  // so the two lists must stay aligned. With constantFirst the constant is the left operand both
  // in the JSON and in the comparison.
  const auto relation = size_t(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
  return {call(kind, constantFirst ? std::vector<std::string>{text, a.json}
                                   : std::vector<std::string>{a.json, text}),
          [e = a.eval, c, relation, constantFirst](const Assignment& x) -> Value {
            const Value v = e(x);
            if (!v) return std::nullopt;
            const double l = constantFirst ? c : double(*v);
            const double r = constantFirst ? double(*v) : c;
            // Compared as doubles, so the constant may be fractional; e.g. floatLt with c = 2.5
            // holds for 2 and fails for 3.
            const bool holds[] = {l == r, l != r, l < r, l <= r, l > r, l >= r};
            return truth(holds[relation]);
          }};
}

Expr inRange(const Expr& a, int32_t lo, int32_t hi) {
  return {call("intInRange", {a.json, std::to_string(lo), std::to_string(hi)}),
          [e = a.eval, lo, hi](const Assignment& x) -> Value {
            const Value v = e(x);
            if (!v) return std::nullopt;
            // Both bounds are inclusive, and notInRange below is the exact complement on present
            // values. Both are absent on an absent operand.
            return truth(lo <= *v && *v <= hi);
          }};
}

Expr notInRange(const Expr& a, int32_t lo, int32_t hi) {
  return {call("intNotInRange", {a.json, std::to_string(lo), std::to_string(hi)}),
          [e = a.eval, lo, hi](const Assignment& x) -> Value {
            const Value v = e(x);
            if (!v) return std::nullopt;
            return truth(*v < lo || hi < *v);
          }};
}

// 1 - u maps 0 to 1 and 1 to 0 for operands that are truth values.
Expr boolNot(const Expr& a) { return unary("boolNot", a, [](int64_t u) { return 1 - u; }); }
Expr boolOr(const Expr& a, const Expr& b) {
  return binary("boolOr", a, b, [](int64_t u, int64_t v) { return truth(u || v); });
}
Expr boolAnd(const Expr& a, const Expr& b) {
  return binary("boolAnd", a, b, [](int64_t u, int64_t v) { return truth(u && v); });
}
Expr implies(const Expr& a, const Expr& b) {
  return binary("boolImplies", a, b, [](int64_t u, int64_t v) { return truth(!u || v); });
}
Expr boolEq(const Expr& a, const Expr& b) {
  return binary("boolEq", a, b, [](int64_t u, int64_t v) { return truth(u == v); });
}
Expr boolNe(const Expr& a, const Expr& b) {
  return binary("boolNe", a, b, [](int64_t u, int64_t v) { return truth(u != v); });
}
Expr nand(const Expr& a, const Expr& b) {
  return binary("boolNand", a, b, [](int64_t u, int64_t v) { return truth(!(u && v)); });
}

Expr lex(const char* kind, const std::vector<Expr>& x, const std::vector<Expr>& y) {
  const std::string k = kind;
  // Only intLexLe and intLexGe accept equal sequences, and only intLexLe and intLexLt require the
  // first difference to go down.
  const int allowEqual = (k == "intLexLe" || k == "intLexGe") ? 1 : 0;
  const bool less = k == "intLexLe" || k == "intLexLt";
  return {call(kind, {array(x), array(y)}),
          [ex = evals(x), ey = evals(y), less, allowEqual](const Assignment& a) -> Value {
            int order = 0;
            for (size_t i = 0; i < ex.size() && i < ey.size() && order == 0; ++i) {
              const Value u = ex[i](a), v = ey[i](a);
              // Positions where either side is absent are skipped, and comparison stops at the
              // shorter list. E.g. intLexLt of [1, absent, 2] and [1, 5, 3] skips position 1 and
              // holds by 2 < 3.
              if (!u || !v) continue;
              order = *u < *v ? -1 : *u > *v ? 1 : 0;
            }
            if (order == 0) return truth(allowEqual);
            return truth(less ? order < 0 : order > 0);
          }};
}

// ---- Intervals ----

Expr presenceOf(const Interval& i) {
  return {call("intervalPresenceOf", {i.json}),
          [j = i.index](const Assignment& x) -> Value { return truth(x.intervals[j].present); }};
}
Expr startOf(const Interval& i) { return attributeOf("startOf", i, 0); }
Expr endOf(const Interval& i) { return attributeOf("endOf", i, 1); }
Expr lengthOf(const Interval& i) { return attributeOf("lengthOf", i, 2); }
Expr startOr(const Interval& i, int32_t d) { return attributeOr("startOr", i, 0, d); }
Expr endOr(const Interval& i, int32_t d) { return attributeOr("endOr", i, 1, d); }
Expr lengthOr(const Interval& i, int32_t d) { return attributeOr("lengthOr", i, 2, d); }

Expr precedence(int type, const Interval& a, const Interval& b, const std::optional<Expr>& delay) {
  static const char* const names[] = {"endBeforeEnd", "endBeforeStart", "startBeforeEnd",
                                      "startBeforeStart", "endAtEnd", "endAtStart",
                                      "startAtEnd", "startAtStart"};
  std::vector<std::string> args = {a.json, b.json};
  if (delay) args.push_back(delay->json);
  std::function<Value(const Assignment&)> d =
      delay ? delay->eval : [](const Assignment&) -> Value { return 0; };
  return {call(names[type], args), [type, ia = a.index, ib = b.index, d](const Assignment& x) -> Value {
            const IntervalValue &u = x.intervals[ia], &v = x.intervals[ib];
            const Value delayValue = d(x);
            if (!u.present || !v.present || !delayValue) return std::nullopt;
            // Bit 2 of the type picks a's start over its end, bit 1 picks b's start over its end,
            // and bit 4 asks for equality instead of <=, matching the names table. E.g. type 1,
            // endBeforeStart, needs a.end + delay <= b.start. Without a delay the delay is 0, and
            // an absent delay or interval makes the constraint absent.
            const int64_t first = ((type & 2) ? u.start : u.end) + *delayValue;
            const int64_t second = (type & 1) ? v.start : v.end;
            return truth((type & 4) ? first == second : first <= second);
          }};
}

Expr alternative(const Interval& main, const std::vector<Interval>& options) {
  return {call("alternative", {main.json, array(options)}),
          [m = main.index, os = indices(options)](const Assignment& x) -> Value {
            const IntervalValue& mv = x.intervals[m];
            int present = 0;
            bool same = true;
            for (uint32_t o : os) {
              const IntervalValue& v = x.intervals[o];
              if (!v.present) continue;
              ++present;
              same = same && mv.present && v.start == mv.start && v.end == mv.end;
            }
            // An absent main needs every option absent. A present main needs exactly one present
            // option with the same start and end.
            if (!mv.present) return truth(present == 0);
            return truth(present == 1 && same);
          }};
}

Expr span(const Interval& main, const std::vector<Interval>& covered) {
  return {call("span", {main.json, array(covered)}),
          [m = main.index, cs = indices(covered)](const Assignment& x) -> Value {
            const IntervalValue& mv = x.intervals[m];
            int present = 0;
            int64_t first = 0, last = 0;
            for (uint32_t c : cs) {
              const IntervalValue& v = x.intervals[c];
              if (!v.present) continue;
              first = present ? std::min<int64_t>(first, v.start) : v.start;
              last = present ? std::max<int64_t>(last, v.end) : v.end;
              ++present;
            }
            if (!mv.present) return truth(present == 0);
            // A present main needs at least one present covered interval and must run from the
            // earliest start to the latest end among them, ignoring absent ones. E.g. covered
            // [1,3) and [2,5) force the main to [1,5).
            return truth(present > 0 && mv.start == first && mv.end == last);
          }};
}

Expr noOverlap(const std::vector<Interval>& intervals,
               const std::vector<std::vector<int32_t>>& transition,
               const std::vector<int32_t>& types) {
  std::string sequence = types.empty() ? call("sequenceVar", {array(intervals)})
                                       : call("sequenceVar", {array(intervals), array(types)});
  std::vector<std::string> args = {sequence};
  if (!transition.empty()) {
    std::vector<std::string> rows;
    for (const auto& row : transition) rows.push_back(array(row));
    args.push_back("[" + join(rows) + "]");
  }
  return {call("noOverlap", args),
          [is = indices(intervals), transition, types](const Assignment& x) -> Value {
            // Without types each task's type is its position, so a transition matrix is then
            // indexed by position. gap(p,q) is the time required after task p ends before task q
            // may start.
            auto type = [&](size_t k) { return types.empty() ? int32_t(k) : types[k]; };
            auto gap = [&](size_t p, size_t q) -> int64_t {
              return transition.empty() ? 0 : transition[type(p)][type(q)];
            };
            for (size_t p = 0; p < is.size(); ++p) {
              const IntervalValue& a = x.intervals[is[p]];
              if (!a.present) continue;
              for (size_t q = p + 1; q < is.size(); ++q) {
                const IntervalValue& b = x.intervals[is[q]];
                if (!b.present) continue;
                // Each present pair must be ordered one way or the other, including its gap. A
                // task listed twice as [1,1) passes since 1 <= 1, while [1,2) listed twice fails.
                // E.g. types {0,1}, matrix {{0,2},{1,0}}, a=[0,2) and b=[3,4): 2+2 > 3 and 4+1 >
                // 0, so the result is 0.
                if (!(a.end + gap(p, q) <= b.start || b.end + gap(q, p) <= a.start)) return 0;
              }
            }
            return 1;
          }};
}

Expr alternativeCost(const Interval& main, const std::vector<Interval>& options,
                     const std::vector<int32_t>& costs) {
  return {call("intAlternativeCost", {main.json, array(options), array(costs)}),
          [m = main.index, os = indices(options), costs](const Assignment& x) -> Value {
            // Yields 0 when the main is absent or no option is present, and otherwise the cost of
            // the first present option in list order.
            if (!x.intervals[m].present) return 0;
            for (size_t k = 0; k < os.size(); ++k) {
              if (x.intervals[os[k]].present) return costs[k];
            }
            return 0;
          }};
}

// ---- Cumulative functions ----

namespace {
// A pulse or a step of an interval; `kind`: 0 pulse, 1 step at start, 2 step at end.
Cumul intervalCumul(const char* name, int kind, const Interval& i, const Expr& height) {
  return {call(name, {i.json, height.json}),
          [kind, j = i.index, h = height.eval](const Assignment& x, int64_t t) -> int64_t {
            const IntervalValue& v = x.intervals[j];
            const Value hv = h(x);
            if (!v.present || !hv) return 0;
            // A pulse counts on the half-open [start, end), while a step counts from its time on.
            // An absent interval or an absent height contributes 0.
            if (kind == 0) return v.start <= t && t < v.end ? *hv : 0;
            return (kind == 1 ? v.start : v.end) <= t ? *hv : 0;
          },
          [j = i.index](const Assignment& x, std::vector<int64_t>& times) {
            const IntervalValue& v = x.intervals[j];
            if (!v.present) return;
            times.push_back(v.start);
            times.push_back(v.end);
          }};
}
}  // namespace

Cumul pulse(const Interval& i, const Expr& h) { return intervalCumul("pulse", 0, i, h); }
Cumul stepAtStart(const Interval& i, const Expr& h) { return intervalCumul("stepAtStart", 1, i, h); }
Cumul stepAtEnd(const Interval& i, const Expr& h) { return intervalCumul("stepAtEnd", 2, i, h); }

Cumul stepAt(int32_t time, const Expr& height) {
  return {call("stepAt", {std::to_string(time), height.json}),
          [time, h = height.eval](const Assignment& x, int64_t t) -> int64_t {
            const Value hv = h(x);
            // Counts from its time on when the height is present. Its time is recorded whether or
            // not the height is present.
            return hv && time <= t ? *hv : 0;
          },
          [time](const Assignment&, std::vector<int64_t>& times) { times.push_back(time); }};
}

Cumul cumulSum(const std::vector<Cumul>& terms) {
  std::vector<std::string> parts;
  for (const Cumul& c : terms) parts.push_back(c.json);
  return {call("cumulSum", {"[" + join(parts) + "]"}),
          [terms](const Assignment& x, int64_t t) {
            int64_t total = 0;
            // The value at t is the sum of the terms at t, and the change times are the union of
            // the terms' times, duplicates included.
            for (const Cumul& c : terms) total += c.at(x, t);
            return total;
          },
          [terms](const Assignment& x, std::vector<int64_t>& times) {
            for (const Cumul& c : terms) c.times(x, times);
          }};
}

namespace {
// The cumul at every time where it may change, and before all of them (where it is 0).
Expr cumulBound(const char* name, const Cumul& c, int32_t limit, bool upper) {
  return {call(name, {c.json, std::to_string(limit)}),
          [c, limit, upper](const Assignment& x) -> Value {
            std::vector<int64_t> times;
            c.times(x, times);
            // A sum of pulses and steps is constant between its recorded times, so checking each
            // recorded time and one point before all of them covers every t. E.g. cumulLe with
            // limit 2 over pulses of height 2 on [0,2) and 1 on [1,3) fails at t=1 with value 3.
            times.push_back(std::numeric_limits<int32_t>::min());
            for (int64_t t : times) {
              const int64_t v = c.at(x, t);
              if (upper ? v > limit : v < limit) return 0;
            }
            return 1;
          }};
}
}  // namespace

Expr cumulLe(const Cumul& c, int32_t limit) { return cumulBound("cumulLe", c, limit, true); }
Expr cumulGe(const Cumul& c, int32_t limit) { return cumulBound("cumulGe", c, limit, false); }

// ---- Step functions ----

int64_t stepValue(const Steps& f, int64_t t) {
  // The last listed step at or before t wins, so with steps in ascending order this is the
  // function's value, and 0 before the first step. E.g. {{0,1},{5,0}} gives 1 at t=3 and 0 at t=5.
  int64_t value = 0;
  for (const auto& [x, y] : f) {
    if (x <= t) value = y;
  }
  return value;
}

Expr forbidExtent(const Interval& i, const Steps& f) {
  return {call("forbidExtent", {i.json, stepFunction(f)}),
          [j = i.index, f](const Assignment& x) -> Value {
            const IntervalValue& v = x.intervals[j];
            if (!v.present) return std::nullopt;
            // The start must sit where the function is nonzero, and no listed step setting 0 may
            // lie strictly inside (start, end). With {{0,1},{5,0}}, [2,5) passes and [2,7) fails
            // at step 5.
            if (stepValue(f, v.start) == 0) return 0;
            for (const auto& [step, y] : f) {
              if (y == 0 && v.start < step && step < v.end) return 0;
            }
            return 1;
          }};
}

namespace {
// f(point) != 0 for a present interval; attribute 0 the start, 1 the end.
Expr forbidPoint(const char* name, const Interval& i, const Steps& f, int attribute) {
  return {call(name, {i.json, stepFunction(f)}),
          [j = i.index, f, attribute](const Assignment& x) -> Value {
            const IntervalValue& v = x.intervals[j];
            if (!v.present) return std::nullopt;
            // Only the point itself is checked, so forbidEnd with {{0,1},{5,0}} rejects end 5 and
            // accepts end 4.
            return truth(stepValue(f, point(v, attribute)) != 0);
          }};
}
}  // namespace

Expr forbidStart(const Interval& i, const Steps& f) { return forbidPoint("forbidStart", i, f, 0); }
Expr forbidEnd(const Interval& i, const Steps& f) { return forbidPoint("forbidEnd", i, f, 1); }

Expr precedenceEnergy(bool after, const Interval& target, const std::vector<Interval>& tasks,
                      const std::vector<int32_t>& heights, int32_t capacity) {
  return {call(after ? "precedenceEnergyAfter" : "precedenceEnergyBefore",
               {target.json, array(tasks), array(heights), std::to_string(capacity)}),
          [after, t = target.index, ts = indices(tasks)](const Assignment& x) -> Value {
            const IntervalValue& tv = x.intervals[t];
            // An absent target satisfies the constraint. Otherwise each present task must start at
            // or after the target's end (after) or end at or before its start (before). E.g. with
            // target [2,4) and after, a task at [3,5) fails.
            if (!tv.present) return 1;
            for (uint32_t k : ts) {
              const IntervalValue& v = x.intervals[k];
              if (v.present && (after ? v.start < tv.end : v.end > tv.start)) return 0;
            }
            return 1;
          }};
}

}  // namespace morvane::claims
