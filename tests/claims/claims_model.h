#pragma once
// A small model written twice at once: as a JSON document for the program, and as plain C++
// closures that give the same meaning on a full assignment. The claims oracle enumerates every
// assignment of the tiny domains with the closures (never with the engine or the solution
// checker) and so knows each model's true optimum; the document goes through the whole program.
//
// Every expression is an `Expr`: its JSON text and its value on an assignment, where an empty
// value means absent. An arithmetic value beyond the integer range (±1073741823) is an overflow:
// an assignment on which any expression overflows is no solution. Each model function is written in one combinator below, which builds both
// halves, so the text and the meaning cannot drift apart. Absence follows the document's rules:
// most operators are absent when an operand is, a root constraint that comes out absent holds,
// and an absent objective level is worse than any value.
//
// Variables are declared in "refs" in creation order, integer and interval variables in one
// list; the reader's `VariableIds` maps the solver's numbering back to these declarations.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::claims {

struct IntervalValue {
  bool present = false;
  int32_t start = 0;
  int32_t end = 0;
};

// Values of every declared variable, by declaration index within its family. An integer
// variable's value is empty when it is absent.
struct Assignment {
  std::vector<std::optional<int64_t>> ints;
  std::vector<IntervalValue> intervals;
};

using Value = std::optional<int64_t>;

// The ends of the integer range, ±1073741823: a value beyond them is an overflow.
inline constexpr int32_t kRangeEnd = 1073741823;
// The ends of the time range, ±715827882, where starts and ends lie; a length reaches twice that.
inline constexpr int32_t kTimeEnd = 715827882;

struct Expr {
  std::string json;
  std::function<Value(const Assignment&)> eval;
};

struct Interval {
  uint32_t index = 0;  // among the interval variables
  std::string json;    // {"ref": id}
};

struct IntVarDecl {
  int32_t min, max;
  bool optional;
  bool boolean;  // declared with "boolVar"
  // When not empty, the values enumeration walks instead of [min, max].
  std::vector<int32_t> values = {};
  uint64_t valueCount() const { return values.empty() ? uint64_t(max - min + 1) : values.size(); }
  int64_t valueAt(uint64_t k) const { return values.empty() ? min + int64_t(k) : values[k]; }
};

struct IntervalDecl {
  int32_t startMin, startMax, lengthMin, lengthMax;
  bool optional;
  // When not empty, the starts enumeration walks instead of [startMin, startMax].
  std::vector<int32_t> starts = {};
  // When windowed, the (start, end) pairs enumeration walks instead of every start with every
  // length (none: the domain is empty), and the declaration writes the end bounds too.
  bool windowed = false;
  std::vector<std::pair<int32_t, int32_t>> placements = {};
  int32_t endMin = 0, endMax = 0;
  uint64_t startCount() const {
    return starts.empty() ? uint64_t(startMax - startMin + 1) : starts.size();
  }
  int64_t startAt(uint64_t k) const { return starts.empty() ? startMin + int64_t(k) : starts[k]; }
  // Every start with every length (or every listed pair), and absent when optional.
  uint64_t placementCount() const {
    const uint64_t present = windowed ? placements.size()
                                      : startCount() * uint64_t(lengthMax - lengthMin + 1);
    return present + (optional ? 1 : 0);
  }
  // Whether a present value lies in the domain: a listed pair, or a start and a length within
  // their bounds (the end within the time range).
  bool admits(int32_t start, int32_t end) const;
};

// The objective: no level, one level ("minimize"/"maximize") or several
// ("minimizeConsecutively"/"maximizeConsecutively").
struct Objective {
  std::vector<Expr> levels;
  bool minimize = true;
  bool lexicographic = false;
};

// Levels of an objective on an assignment; NaN stands for an absent level.
using Levels = std::vector<double>;

// What enumeration found: the number of feasible assignments and the best levels among them.
struct Truth {
  uint64_t assignments = 0;
  uint64_t feasible = 0;
  Levels optimum;  // empty without objective or without solution
  std::string witness;  // a best assignment, for the failure message
  // The first feasible assignment enumerated and a best one (the witness); empty without
  // solution.
  std::vector<Assignment> examples;
  // The first feasible assignment enumerated of each objective value, in the order met, up to
  // `kDistinctValues` of them: warm starts at values between the first and the best.
  static constexpr size_t kDistinctValues = 32;
  std::vector<Assignment> distinctValues;
};

class ClaimModel {
public:
  Expr intVar(int32_t min, int32_t max, bool optional = false);
  // An integer variable declared with the given bounds, or without any (the default domain
  // 0..1073741823), whose values a root constraint confines to [min, max], the window that
  // enumeration walks: wide domains stay cheap to enumerate.
  Expr wideIntVar(std::optional<std::pair<int32_t, int32_t>> declared, int32_t min, int32_t max,
                  bool optional);
  // An integer variable of the default domain that a disjunction confines to two windows at the
  // ends of that domain, [0, width] and [1073741823 - width, 1073741823]: propagation cannot fold
  // the disjunction into the domain, so the search meets the whole domain.
  Expr splitIntVar(int32_t width, bool optional);
  // The same over the declared bounds (the default domain when not given) and the two windows
  // [lowMin, lowMax] and [highMin, highMax], which keep the hull [lowMin, highMax] in the engine.
  Expr splitIntVar(std::optional<std::pair<int32_t, int32_t>> declared, int32_t lowMin,
                   int32_t lowMax, int32_t highMin, int32_t highMax, bool optional);
  Expr boolVar();
  Interval interval(int32_t startMin, int32_t startMax, int32_t lengthMin, int32_t lengthMax,
                    bool optional);
  // An interval declared with starts in [startMin, startMax] that a disjunction confines to the
  // windows [startMin, startMin + width] and [startMax - width, startMax], which enumeration
  // walks: the engine keeps the whole start range.
  Interval splitInterval(int32_t startMin, int32_t startMax, int32_t width, int32_t lengthMin,
                         int32_t lengthMax, bool optional);
  // An interval declared with the given start, end and length bounds, written as given (beyond
  // the time range ±715827882 too), whose start and end disjunctions confine to the given
  // windows, which enumeration walks: the engine keeps the declared ranges, and no constraint
  // reads the length. Enumeration takes the pairs of a start and an end of the windows that lie
  // within the bounds as the program reads them: clamped to the time range where that tightens,
  // a minimum beyond it leaving no value.
  using Window = std::pair<int32_t, int32_t>;
  Interval windowedInterval(Window starts, Window ends, int32_t lengthMin, int32_t lengthMax,
                            const std::vector<Window>& startWindows,
                            const std::vector<Window>& endWindows, bool optional);

  void constrain(const Expr& constraint) { roots_.push_back(constraint); }
  void setObjective(Objective objective) { objective_ = std::move(objective); }

  const std::vector<IntVarDecl>& intVars() const { return intVars_; }
  const std::vector<IntervalDecl>& intervals() const { return intervals_; }
  // Declaration index of reference id `refId` within its family.
  uint32_t declarationOf(uint32_t refId) const { return refFamilyIndex_[refId]; }
  const Objective& objective() const { return objective_; }

  std::string document() const;
  // The document with a warm start: the assignment's values by reference id, and `objective` as
  // the solution object's "objective" (empty: none).
  std::string documentWithWarmStart(const Assignment& assignment,
                                    const std::string& objective) const;
  // Number of full assignments; enumeration is skipped by the generators above a limit.
  uint64_t assignmentCount() const;
  bool feasible(const Assignment& assignment) const;
  Levels levels(const Assignment& assignment) const;
  Truth enumerate() const;
  std::string describe(const Assignment& assignment) const;

private:
  // Writes the declaration (bounds when given, else the default domain) and keeps `declaration`
  // for enumeration.
  Expr declareIntVar(std::optional<std::pair<int32_t, int32_t>> declared, IntVarDecl declaration);
  Interval declareInterval(IntervalDecl declaration);

  std::vector<std::string> refs_;
  std::vector<uint32_t> refFamilyIndex_;
  std::vector<IntVarDecl> intVars_;
  std::vector<IntervalDecl> intervals_;
  std::vector<Expr> roots_;
  Objective objective_;
};

// a is strictly better than b (lexicographic, absent worst, ties level by level).
bool betterLevels(const Levels& a, const Levels& b, bool minimize);
// The same levels, absent where the other is absent.
bool sameLevels(const Levels& a, const Levels& b);
std::string printLevels(const Levels& levels);

// ---- The model functions, text and meaning together ----

Expr constant(int64_t value);
Expr boolConstant(bool value);

// Integer arithmetic (absent when an operand is).
Expr plus(const Expr& a, const Expr& b);
Expr minus(const Expr& a, const Expr& b);
Expr times(const Expr& a, const Expr& b);
Expr neg(const Expr& a);
Expr abs(const Expr& a);
Expr min2(const Expr& a, const Expr& b);
Expr max2(const Expr& a, const Expr& b);
Expr square(const Expr& a);
// Absent elements count 0; always present.
Expr sum(const std::vector<Expr>& terms);
// Absent elements are ignored; absent when all are.
Expr minOf(const std::vector<Expr>& terms);
Expr maxOf(const std::vector<Expr>& terms);
// Present form: absent terms are skipped. Each present term must fit on its own.
Expr linear(const std::vector<int32_t>& coefficients, const std::vector<Expr>& terms,
            int32_t constant);
// Optional form: absent when a term is absent; the whole is held to the range only when present.
Expr optionalLinear(const std::vector<int32_t>& coefficients, const std::vector<Expr>& terms,
                    int32_t constant);
// The value, or `absentValue` when absent.
Expr guard(const Expr& a, int32_t absentValue);
Expr presenceOf(const Expr& a);

// Comparisons and connectives (booleans as 0/1).
Expr eq(const Expr& a, const Expr& b);
Expr ne(const Expr& a, const Expr& b);
Expr lt(const Expr& a, const Expr& b);
Expr le(const Expr& a, const Expr& b);
Expr gt(const Expr& a, const Expr& b);
Expr ge(const Expr& a, const Expr& b);
// A float comparison ("floatEq" .. "floatGe") of an integer expression with a float constant,
// written as `text` and of value `c`, the constant first when `constantFirst`; absent with the
// expression.
Expr floatCompare(const char* kind, const Expr& a, const std::string& text, double c,
                  bool constantFirst);
Expr inRange(const Expr& a, int32_t lo, int32_t hi);
Expr notInRange(const Expr& a, int32_t lo, int32_t hi);
Expr boolNot(const Expr& a);
Expr boolOr(const Expr& a, const Expr& b);
Expr boolAnd(const Expr& a, const Expr& b);
Expr implies(const Expr& a, const Expr& b);
Expr boolEq(const Expr& a, const Expr& b);
Expr boolNe(const Expr& a, const Expr& b);
Expr nand(const Expr& a, const Expr& b);
// kind: "intLexLe", "intLexLt", "intLexGe", "intLexGt"; elements present.
Expr lex(const char* kind, const std::vector<Expr>& x, const std::vector<Expr>& y);

// Intervals.
Expr presenceOf(const Interval& i);
Expr startOf(const Interval& i);
Expr endOf(const Interval& i);
Expr lengthOf(const Interval& i);
Expr startOr(const Interval& i, int32_t absentValue);
Expr endOr(const Interval& i, int32_t absentValue);
Expr lengthOr(const Interval& i, int32_t absentValue);
// type: 0 endBeforeEnd .. 7 startAtStart (bit 2 equality, bit 1 first point is its start,
// bit 0 second point is its start); `delay` may be empty (no third argument).
Expr precedence(int type, const Interval& a, const Interval& b, const std::optional<Expr>& delay);
Expr alternative(const Interval& main, const std::vector<Interval>& options);
Expr span(const Interval& main, const std::vector<Interval>& covered);
// Pairwise: a zero-length interval may not lie strictly inside another; transition[t(a)][t(b)]
// must separate a from a later b. Types are the positions when `types` is empty.
Expr noOverlap(const std::vector<Interval>& intervals,
               const std::vector<std::vector<int32_t>>& transition = {},
               const std::vector<int32_t>& types = {});
Expr alternativeCost(const Interval& main, const std::vector<Interval>& options,
                     const std::vector<int32_t>& costs);

// Cumulative functions: the value at time t.
struct Cumul {
  std::string json;
  std::function<int64_t(const Assignment&, int64_t t)> at;
  std::function<void(const Assignment&, std::vector<int64_t>&)> times;  // where it may change
};
Cumul pulse(const Interval& i, const Expr& height);
Cumul stepAtStart(const Interval& i, const Expr& height);
Cumul stepAtEnd(const Interval& i, const Expr& height);
Cumul stepAt(int32_t time, const Expr& height);
Cumul cumulSum(const std::vector<Cumul>& terms);
Expr cumulLe(const Cumul& c, int32_t limit);
Expr cumulGe(const Cumul& c, int32_t limit);

// Step functions as (x, y) steps with increasing x; 0 before the first step.
using Steps = std::vector<std::pair<int32_t, int32_t>>;
int64_t stepValue(const Steps& f, int64_t t);
// f is non-zero on [start, end), and at the start even when the length is 0.
Expr forbidExtent(const Interval& i, const Steps& f);
Expr forbidStart(const Interval& i, const Steps& f);  // f(start) != 0
Expr forbidEnd(const Interval& i, const Steps& f);    // f(end) != 0
// Every present task ends before the target's start (before) or starts after its end; the energy
// part is implied by a cumul over the same tasks that the generator always adds.
Expr precedenceEnergy(bool after, const Interval& target, const std::vector<Interval>& tasks,
                      const std::vector<int32_t>& heights, int32_t capacity);

}  // namespace morvane::claims
