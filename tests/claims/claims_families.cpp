#include "claims/claims_families.h"

#include <algorithm>
#include <array>
#include <functional>

namespace morvane::claims {

namespace {

class Draw {
public:
  explicit Draw(std::mt19937& rng) : rng_(rng) {}
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return (*this)(0, 99) < percent; }
  template <class T>
  const T& among(const std::vector<T>& items) { return items[size_t((*this)(0, int(items.size()) - 1))]; }

private:
  std::mt19937& rng_;
};

// ---- Integer expressions ----

Expr intExpr(Draw& draw, const std::vector<Expr>& leaves, int depth) {
  if (depth == 0 || draw.chance(40)) {
    return draw.chance(85) ? draw.among(leaves) : constant(draw(-2, 3));
  }
  auto sub = [&] { return intExpr(draw, leaves, depth - 1); };
  switch (draw(0, 10)) {
    case 0: return plus(sub(), sub());
    case 1: return minus(sub(), sub());
    case 2: return times(sub(), sub());
    case 3: return neg(sub());
    case 4: return abs(sub());
    case 5: return min2(sub(), sub());
    case 6: return max2(sub(), sub());
    case 7: return sum({sub(), sub(), sub()});
    case 8: return draw.chance(50) ? minOf({sub(), sub()}) : maxOf({sub(), sub(), sub()});
    case 9: return linear({draw(-2, 2), draw(-2, 2)}, {sub(), sub()}, draw(-3, 3));
    default: return guard(sub(), draw(-1, 2));
  }
}

Expr comparison(Draw& draw, const Expr& a, const Expr& b) {
  switch (draw(0, 7)) {
    case 0: return eq(a, b);
    case 1: return ne(a, b);
    case 2: return lt(a, b);
    case 3: return le(a, b);
    case 4: return gt(a, b);
    case 5: return ge(a, b);
    case 6: {
      const int lo = draw(-2, 3);
      return inRange(a, lo, lo + draw(0, 3));
    }
    default: {
      const int lo = draw(-2, 3);
      return notInRange(a, lo, lo + draw(0, 2));
    }
  }
}

Expr boolExpr(Draw& draw, const std::vector<Expr>& ints, const std::vector<Expr>& bools, int depth) {
  if (depth == 0 || draw.chance(40)) {
    if (!bools.empty() && draw.chance(25)) return draw.among(bools);
    return comparison(draw, intExpr(draw, ints, 2), intExpr(draw, ints, 1));
  }
  auto sub = [&] { return boolExpr(draw, ints, bools, depth - 1); };
  switch (draw(0, 6)) {
    case 0: return boolNot(sub());
    case 1: return boolOr(sub(), sub());
    case 2: return boolAnd(sub(), sub());
    case 3: return implies(sub(), sub());
    case 4: return boolEq(sub(), sub());
    case 5: return boolNe(sub(), sub());
    default: return nand(sub(), sub());
  }
}

Objective single(const Expr& e, bool minimize) { return {{e}, minimize, false}; }

// (a) Pure integer models: sums, products, minimum, maximum, absolute value, comparisons and
// boolean connectives, with an objective or none. One variable in five is optional.
ClaimModel pureInteger(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Expr> ints, bools;
  const int n = draw(2, 3);
  for (int k = 0; k < n; ++k) {
    const int lo = draw(-2, 1);
    ints.push_back(m.intVar(lo, lo + draw(1, 4), draw.chance(15)));
  }
  if (draw.chance(40)) bools.push_back(m.boolVar());
  const int constraints = draw(1, 2);
  for (int k = 0; k < constraints; ++k) m.constrain(boolExpr(draw, ints, bools, 1));
  if (draw.chance(75)) m.setObjective(single(intExpr(draw, ints, 2), draw.chance(50)));
  return m;
}

// ---- Intervals ----

std::vector<Interval> presentIntervals(ClaimModel& m, Draw& draw, int n, int lengthMin) {
  std::vector<Interval> out;
  for (int k = 0; k < n; ++k) {
    const int length = draw(lengthMin, 2);
    out.push_back(m.interval(0, draw(2, 4), length, length + draw(0, 1), false));
  }
  return out;
}

std::vector<Expr> ends(const std::vector<Interval>& intervals) {
  std::vector<Expr> out;
  for (const Interval& i : intervals) out.push_back(endOf(i));
  return out;
}

// (b) Intervals beside free integer variables: variable pulse heights, costs tied to intervals by
// constraints, integer terms of the objective beside a makespan, lexicographic orders over
// integers.
ClaimModel intervalsWithIntegers(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Interval> tasks = presentIntervals(m, draw, draw(2, 3), 1);
  Expr x = m.intVar(0, 3);
  Expr y = m.intVar(0, draw(1, 3));
  Expr makespan = maxOf(ends(tasks));
  std::vector<Expr> terms = {makespan};
  switch (draw(0, 3)) {
    case 0: {
      // Variable pulse heights under a capacity: the heights are free between their bounds.
      std::vector<Cumul> pulses;
      for (size_t k = 0; k < tasks.size(); ++k) {
        pulses.push_back(pulse(tasks[k], k == 0 ? x : (k == 1 ? y : constant(1))));
      }
      m.constrain(cumulLe(cumulSum(pulses), draw(2, 4)));
      m.constrain(ge(plus(x, y), constant(draw(1, 3))));
      break;
    }
    case 1:
      // A cost tied to the intervals by a constraint.
      m.constrain(noOverlap(tasks));
      m.constrain(ge(x, minus(endOf(tasks[0]), startOf(tasks[1]))));
      m.constrain(le(y, startOf(tasks.back())));
      terms.push_back(x);
      break;
    case 2:
      // An integer term of the objective beside the makespan, with either sign.
      m.constrain(noOverlap(tasks));
      terms.push_back(times(constant(draw.chance(50) ? -1 : 1), x));
      terms.push_back(y);
      m.constrain(le(x, plus(y, constant(1))));
      break;
    default:
      // A lexicographic order over integers and interval points.
      m.constrain(lex(draw.chance(50) ? "intLexLe" : "intLexLt", {x, startOf(tasks[0])},
                      {y, startOf(tasks[1])}));
      m.constrain(precedence(1, tasks[0], tasks[1], std::nullopt));
      terms.push_back(x);
      break;
  }
  const bool minimize = draw.chance(70);
  if (draw.chance(25)) {
    m.setObjective({{terms[0], terms.size() > 1 ? terms[1] : x}, minimize, true});
  } else {
    m.setObjective(single(sum(terms), minimize));
  }
  return m;
}

// (c) Optional intervals whose points are implied: At precedences from a present interval, spans
// and alternatives, with presence left to the search.
ClaimModel impliedPoints(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  Interval b = m.interval(0, draw(1, 3), 2, 2, false);
  std::vector<Interval> optional;
  for (int k = 0, n = draw(2, 3); k < n; ++k) {
    const int length = draw(1, 2);
    optional.push_back(m.interval(0, 6, length, length, true));
  }
  std::vector<Expr> costs;
  switch (draw(0, 2)) {
    case 0:
      // "At" precedences: each optional point is fixed by the present one when it is present.
      for (const Interval& a : optional) {
        const int type = draw(4, 7);
        m.constrain(precedence(type, b, a, constant(draw(-1, 3))));
      }
      break;
    case 1: {
      // A span over optional intervals.
      Interval main = m.interval(0, 6, 1, 6, draw.chance(50));
      m.constrain(span(main, optional));
      m.constrain(precedence(1, b, optional[0], std::nullopt));
      costs.push_back(lengthOr(main, 0));
      break;
    }
    default: {
      // An alternative between optional options.
      Interval main = m.interval(0, 4, 0, 3, false);
      m.constrain(alternative(main, optional));
      m.constrain(precedence(draw(0, 3), b, main, constant(draw(0, 1))));
      costs.push_back(endOf(main));
      break;
    }
  }
  for (size_t k = 0; k < optional.size(); ++k) {
    const int weight = draw(-3, 3);
    costs.push_back(times(constant(weight), presenceOf(optional[k])));
    if (draw.chance(50)) costs.push_back(startOr(optional[k], draw(0, 5)));
  }
  if (draw.chance(30)) m.constrain(boolOr(presenceOf(optional[0]), presenceOf(optional[1])));
  m.setObjective(single(sum(costs), draw.chance(60)));
  return m;
}

// (d) The kinds whose meaning presolve, the checker and the engine must share.
ClaimModel sharedMeanings(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Expr> objective;
  const int kinds = draw(1, 2);
  for (int k = 0; k < kinds; ++k) {
    switch (draw(0, 8)) {
      case 0: {
        // A precedence of any form between optional intervals whose presences are related.
        Interval x = m.interval(draw(0, 2), draw(2, 4), 1, 2, true);
        Interval y = m.interval(0, 4, 1, 1, draw.chance(70));
        // Each relation between two presences the presence network stores, in both directions.
        switch (draw(0, 3)) {
          case 0: m.constrain(implies(presenceOf(x), presenceOf(y))); break;
          case 1: m.constrain(implies(presenceOf(y), presenceOf(x))); break;
          case 2: m.constrain(boolEq(presenceOf(x), presenceOf(y))); break;
          default: m.constrain(nand(presenceOf(x), presenceOf(y))); break;
        }
        m.constrain(precedence(draw(0, 7), x, y, draw.chance(50) ? std::optional<Expr>(constant(draw(-1, 2)))
                                                                 : std::nullopt));
        if (draw.chance(50)) m.constrain(presenceOf(y));
        objective.push_back(startOr(y, 0));
        objective.push_back(times(constant(draw(-2, 2)), presenceOf(x)));
        break;
      }
      case 1: {
        // Precedence energy written in the document, beside the cumul it summarises.
        Interval target = m.interval(0, 5, 1, 1, false);
        std::vector<Interval> tasks = presentIntervals(m, draw, 2, 1);
        std::vector<int32_t> heights = {draw(1, 2), draw(1, 2)};
        const int capacity = draw(2, 3);
        const bool after = draw.chance(50);
        m.constrain(precedenceEnergy(after, target, tasks, heights, capacity));
        m.constrain(cumulLe(cumulSum({pulse(tasks[0], constant(heights[0])),
                                      pulse(tasks[1], constant(heights[1]))}),
                            capacity));
        objective.push_back(after ? neg(startOf(target)) : startOf(target));
        objective.push_back(maxOf(ends(tasks)));
        break;
      }
      case 2: {
        // The three forbid forms on a step function, with lengths that may be 0.
        Interval i = m.interval(0, 6, 0, 2, draw.chance(30));
        Steps f = {{0, 1}, {draw(2, 3), 0}, {draw(4, 5), 1}};
        switch (draw(0, 2)) {
          case 0: m.constrain(forbidExtent(i, f)); break;
          case 1: m.constrain(forbidStart(i, f)); break;
          default: m.constrain(forbidEnd(i, f)); break;
        }
        objective.push_back(draw.chance(50) ? endOr(i, 9) : lengthOr(i, -1));
        if (draw.chance(50)) objective.push_back(neg(startOr(i, 0)));
        break;
      }
      case 3: {
        // noOverlap with zero-length intervals, and transition times on some.
        std::vector<Interval> tasks;
        for (int t = 0, n = draw(2, 3); t < n; ++t) {
          tasks.push_back(m.interval(0, 3, 0, draw(0, 2), draw.chance(30)));
        }
        if (draw.chance(50)) {
          std::vector<std::vector<int32_t>> matrix(2, std::vector<int32_t>(2, 0));
          matrix[0][1] = draw(0, 2);
          matrix[1][0] = draw(0, 2);
          std::vector<int32_t> types;
          for (size_t t = 0; t < tasks.size(); ++t) types.push_back(draw(0, 1));
          m.constrain(noOverlap(tasks, matrix, types));
        } else {
          m.constrain(noOverlap(tasks));
        }
        for (const Interval& t : tasks) objective.push_back(times(constant(draw(-2, 1)), lengthOr(t, 0)));
        objective.push_back(maxOf({endOr(tasks[0], 0), endOr(tasks[1], 0)}));
        break;
      }
      case 4: {
        // Pulses with variable heights and lengths that may be 0.
        std::vector<Interval> tasks;
        std::vector<Cumul> pulses;
        for (int t = 0; t < 2; ++t) {
          tasks.push_back(m.interval(0, 3, 0, 2, draw.chance(30)));
          if (t == 1 && draw.chance(50)) {
            // A constant height that may exceed the capacity: only length 0 or absence admit it.
            pulses.push_back(pulse(tasks.back(), constant(draw(1, 3))));
            objective.push_back(neg(lengthOr(tasks.back(), 0)));
            continue;
          }
          Expr h = m.intVar(0, draw(2, 4));
          pulses.push_back(pulse(tasks.back(), h));
          objective.push_back(neg(h));
        }
        m.constrain(cumulLe(cumulSum(pulses), draw(1, 3)));
        objective.push_back(maxOf({endOr(tasks[0], 0), endOr(tasks[1], 0)}));
        break;
      }
      case 5: {
        // A reservoir: a producer adds at its end what a consumer takes at its start.
        Interval producer = m.interval(0, 4, 1, 2, draw.chance(30));
        Interval consumer = m.interval(0, 4, 1, 1, false);
        const int amount = draw(1, 2);
        Cumul level = cumulSum({stepAt(0, constant(draw(0, 1))), stepAtEnd(producer, constant(amount)),
                                stepAtStart(consumer, constant(-amount))});
        m.constrain(cumulGe(level, 0));
        m.constrain(cumulLe(level, draw(1, 2)));
        objective.push_back(endOf(consumer));
        objective.push_back(times(constant(draw(-1, 2)), presenceOf(producer)));
        break;
      }
      case 6: {
        // Alternative cost.
        Interval main = m.interval(0, 3, 1, 2, draw.chance(30));
        std::vector<Interval> options;
        for (int t = 0; t < 2; ++t) options.push_back(m.interval(0, 3, 1, 2, true));
        m.constrain(alternative(main, options));
        objective.push_back(alternativeCost(main, options, {draw(-2, 3), draw(-2, 3)}));
        objective.push_back(startOr(main, 1));
        break;
      }
      case 7: {
        // A lexicographic ordering between interval points.
        std::vector<Interval> tasks = presentIntervals(m, draw, 3, 0);
        static const char* const kinds[] = {"intLexLe", "intLexLt", "intLexGe", "intLexGt"};
        m.constrain(lex(kinds[draw(0, 3)], {startOf(tasks[0]), lengthOf(tasks[0])},
                        {startOf(tasks[1]), lengthOf(tasks[2])}));
        objective.push_back(sum({startOf(tasks[0]), endOf(tasks[2])}));
        break;
      }
      default: {
        // A span whose covered intervals are related by presence and precedence.
        Interval main = m.interval(0, 4, 0, 5, false);
        Interval a = m.interval(0, 4, 0, 2, true);
        Interval c = m.interval(0, 4, 1, 1, true);
        m.constrain(span(main, {a, c}));
        m.constrain(implies(presenceOf(c), presenceOf(a)));
        m.constrain(precedence(draw(0, 3), a, c, std::nullopt));
        objective.push_back(lengthOf(main));
        objective.push_back(times(constant(draw(-3, -1)), presenceOf(c)));
        break;
      }
    }
  }
  m.setObjective(single(sum(objective), draw.chance(70)));
  return m;
}

// (e) Lexicographic objectives of two and three levels, minimised or maximised.
ClaimModel lexicographicObjectives(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Expr> levels;
  if (draw.chance(60)) {
    // Tasks on one machine: the makespan first, then single ends or starts.
    std::vector<Interval> tasks = presentIntervals(m, draw, 3, 1);
    m.constrain(noOverlap(tasks));
    levels = {maxOf(ends(tasks)), endOf(tasks[size_t(draw(0, 2))])};
    if (draw.chance(50)) levels.push_back(startOf(tasks[size_t(draw(0, 2))]));
    if (draw.chance(30)) std::swap(levels[0], levels[1]);
  } else {
    std::vector<Expr> ints;
    for (int k = 0; k < 3; ++k) ints.push_back(m.intVar(0, draw(2, 3)));
    m.constrain(boolExpr(draw, ints, {}, 1));
    m.constrain(le(sum(ints), constant(draw(2, 5))));
    for (int k = 0, n = draw(2, 3); k < n; ++k) levels.push_back(intExpr(draw, ints, 1));
  }
  m.setObjective({levels, draw.chance(50), true});
  return m;
}

// (f) Small interval models that every search, LNS included, must prove: four intervals, mostly
// optional, of lengths 0 to at most 2 whose pulses of heights 1 to 3 share a capacity of 1,
// maximising presences plus lengths. A pulse too high for the capacity fits only at length 0,
// which a search shows only by trying the lengths.
ClaimModel optionalPulses(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Cumul> pulses;
  std::vector<Expr> objective;
  for (int k = 0; k < 4; ++k) {
    const int start = draw(0, 2);
    Interval t = m.interval(start, start + draw(0, 2), 0, draw(0, 2), draw.chance(90));
    pulses.push_back(pulse(t, constant(draw(1, 3))));
    objective.push_back(presenceOf(t));
    objective.push_back(lengthOr(t, 0));
  }
  m.constrain(cumulLe(cumulSum(pulses), 1));
  m.setObjective(single(sum(objective), false));
  return m;
}

// ---- Integers at the ends of their range ----

// A variable whose declared domain is wide (the default domain, the whole range, or three values
// at one end) while a window of three values keeps enumeration small; or a default-domain
// variable split between two windows, which keeps its whole domain through presolve.
Expr wideVar(ClaimModel& m, Draw& draw) {
  const bool optional = draw.chance(15);
  const int32_t end = draw.chance(50) ? -kRangeEnd : kRangeEnd - 2;
  switch (draw(0, 5)) {
    case 5: return m.splitIntVar(1, optional);
    case 0: return m.wideIntVar(std::nullopt, 0, 2, optional);
    case 1: return m.wideIntVar(std::nullopt, kRangeEnd - 2, kRangeEnd, optional);
    case 2: return m.wideIntVar(std::make_pair(-kRangeEnd, kRangeEnd), end, end + 2, optional);
    case 3: return m.wideIntVar(std::make_pair(-kRangeEnd, kRangeEnd), -1, 1, optional);
    default: return m.wideIntVar(std::make_pair(end, end + 2), end, end + 2, optional);
  }
}

Expr wideConstant(Draw& draw) {
  static const std::array<int64_t, 8> values = {0,         1,          -1,   kRangeEnd,
                                                -kRangeEnd, 600000000, -600000000, 32768};
  return constant(values[size_t(draw(0, 7))]);
}

// A present linear expression whose first terms push past the range and whose later ones push
// back, so that its partial sums may pass the range where the whole does not: two or three
// attributes of wide intervals (the engine sums attributes as a group of their own) and then
// other terms, or, without such attributes or by chance, 16 to 18 terms over the leaves (a sum
// of more than 15 terms is cut into groups), the first half added and the rest subtracted.
Expr widePresentLinear(Draw& draw, const std::vector<Expr>& leaves,
                       const std::vector<Expr>& points, const std::function<Expr()>& sub) {
  std::vector<int32_t> coefficients;
  std::vector<Expr> terms;
  if (!points.empty() && draw.chance(60)) {
    for (int k = draw(2, 3); k > 0; --k) {
      coefficients.push_back(1);
      terms.push_back(draw.among(points));
    }
    for (int k = draw(1, 2); k > 0; --k) {
      coefficients.push_back(draw.chance(80) ? -1 : 1);
      terms.push_back(draw.chance(70) ? draw.among(leaves) : sub());
    }
  } else {
    const int n = draw(16, 18);
    for (int k = 0; k < n; ++k) {
      coefficients.push_back(2 * k < n ? 1 : -1);
      terms.push_back(draw.among(leaves));
    }
  }
  return linear(coefficients, terms, draw.chance(50) ? 0 : -600000000);
}

// A float comparison of an integer expression with a constant that every value of the range lies
// on one side of (a half past an end, beyond the range, beyond 32 bits): its bounds decide it, so
// presolve folds it as it folds the integer comparison, wherever it stands (the engine converts
// no float comparison).
Expr decidedFloatComparison(Draw& draw, const Expr& e) {
  static const std::array<std::pair<const char*, double>, 6> constants = {{
      {"1073741823.5", 1073741823.5}, {"-1073741823.5", -1073741823.5}, {"2000000000", 2e9},
      {"-2000000000", -2e9}, {"-3000000000.5", -3000000000.5}, {"1e300", 1e300}}};
  static const std::array<const char*, 6> kinds = {"floatEq", "floatNe", "floatLt",
                                                   "floatLe", "floatGt", "floatGe"};
  const auto& [text, value] = constants[size_t(draw(0, 5))];
  const char* kind = kinds[size_t(draw(0, 5))];
  return floatCompare(kind, e, text, value, draw.chance(50));
}

// Sums, differences, products and linear expressions whose values may leave the range; `points`
// are attributes of wide intervals, or none.
Expr wideExpr(Draw& draw, const std::vector<Expr>& leaves, const std::vector<Expr>& points,
              int depth) {
  if (depth == 0 || draw.chance(30)) {
    return draw.chance(70) ? draw.among(leaves) : wideConstant(draw);
  }
  const std::function<Expr()> sub = [&] { return wideExpr(draw, leaves, points, depth - 1); };
  switch (draw(0, 9)) {
    case 0: return plus(sub(), sub());
    case 1: return minus(sub(), sub());
    case 2: return times(sub(), sub());
    case 3: return neg(sub());
    case 4: return sum({sub(), sub()});
    case 9: {
      // A sum or a plus with a decided float comparison: near the range's end the sum may pass
      // it while its clamped range is one value.
      const Expr a = sub();
      const Expr compared = sub();
      const Expr c = decidedFloatComparison(draw, compared);
      return draw.chance(50) ? sum({a, c}) : plus(a, c);
    }
    case 5: return max2(sub(), sub());
    case 6: {
      // An optional linear expression whose first terms push one way and the later ones back:
      // its partial sums may pass the range where the whole, when present, does not.
      const int n = draw(3, 4);
      std::vector<int32_t> coefficients;
      std::vector<Expr> terms;
      for (int k = 0; k < n; ++k) {
        coefficients.push_back((2 * k < n ? 1 : -1) * (draw.chance(80) ? 1 : 2));
        terms.push_back(draw.chance(70) ? draw.among(leaves) : sub());
      }
      return optionalLinear(coefficients, terms, draw.chance(50) ? 0 : -600000000);
    }
    case 7:
      return widePresentLinear(draw, leaves, points, sub);
    default:
      return linear({draw.chance(50) ? 1 : 32768, draw(-2, 2)}, {sub(), sub()},
                    draw.chance(50) ? 0 : 600000000);
  }
}

// (g) Integers at the ends of their range: bounds near +-2^30, default domains, big constants,
// and arithmetic that may leave the range, under a short time limit (a wide domain need not be
// proved at once; a run must only end within its limit).
ClaimModel wideIntegers(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Expr> ints;
  for (int k = draw(2, 3); k > 0; --k) ints.push_back(wideVar(m, draw));
  // Intervals whose starts lie at the ends of 6*10^8..7*10^8 (or of its negation): two of their
  // attributes together pass the integer range.
  std::vector<Expr> points;
  std::vector<Interval> far;
  for (int k = draw.chance(40) ? draw(1, 2) : 0; k > 0; --k) {
    const int32_t low = draw.chance(70) ? 600000000 : -700000000;
    Interval t = m.splitInterval(low, low + 100000000, 0, 0, 1, draw.chance(15));
    points.push_back(startOf(t));
    points.push_back(endOf(t));
    far.push_back(t);
  }
  // A precedence of any form between two such intervals, whose points may lie further apart than
  // the value range, with a delay that is a wide variable (optional at times) or its negation.
  if (far.size() == 2 && draw.chance(50)) {
    const Expr d = draw.among(ints);
    m.constrain(precedence(draw(0, 7), far[0], far[1], draw.chance(70) ? d : neg(d)));
  }
  // The square of a variable under a comparison its range decides: true, where the square must
  // still fit the range, or false, where an optional variable can only be absent.
  if (draw.chance(20)) {
    const Expr squared = square(draw.among(ints));
    m.constrain(draw.chance(70) ? ge(squared, constant(-draw(1, 5))) : lt(squared, constant(0)));
  }
  // A quarter of the comparisons are over such a linear expression at their top.
  const std::function<Expr()> sub = [&] { return wideExpr(draw, ints, points, 1); };
  for (int k = draw(1, 2); k > 0; --k) {
    Expr left = draw.chance(25) ? widePresentLinear(draw, ints, points, sub)
                                : wideExpr(draw, ints, points, 2);
    m.constrain(comparison(draw, std::move(left), sub()));
  }
  // A decided float comparison at the root, over an expression that may leave the range or an
  // optional variable, alone or beside a comparison.
  if (draw.chance(30)) {
    const Expr compared = draw.chance(50) ? draw.among(ints) : wideExpr(draw, ints, points, 2);
    const Expr decided = decidedFloatComparison(draw, compared);
    if (draw.chance(50)) {
      m.constrain(decided);
    } else {
      const Expr other = comparison(draw, wideExpr(draw, ints, points, 1), sub());
      m.constrain(draw.chance(50) ? boolOr(decided, other) : boolEq(decided, other));
    }
  }
  if (draw.chance(75)) m.setObjective(single(wideExpr(draw, ints, points, 1), draw.chance(50)));
  return m;
}

// (h) Lexicographic objectives over optional intervals, whose optimum may leave levels absent:
// presences minimised first leave the attributes after them absent, an optional interval that a
// present one crowds out can never be present, and a maximum over optional ends is absent when
// they all are. Absent is the worst value in either sense.
ClaimModel lexicographicAbsentLevels(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Interval> optional;
  for (int k = 0, n = draw(1, 2); k < n; ++k) {
    const int length = draw(1, 3);
    optional.push_back(m.interval(0, draw(1, 4), length, length + draw(0, 1), true));
  }
  Interval present = m.interval(0, draw(0, 2), draw(1, 4), 4, false);
  std::vector<Interval> all = optional;
  all.push_back(present);
  if (draw.chance(70)) m.constrain(noOverlap(all));
  if (optional.size() > 1 && draw.chance(40)) m.constrain(nand(presenceOf(optional[0]), presenceOf(optional[1])));
  std::vector<Expr> candidates = {presenceOf(optional[0]), endOf(optional[0]), startOf(optional[0]),
                                  lengthOf(optional.back()), maxOf(ends(optional)), endOf(present),
                                  sum({presenceOf(optional[0]), presenceOf(optional.back())})};
  std::vector<Expr> levels;
  const int n = draw(2, 3);
  // Half the models put a presence first: its optimum decides whether the levels after it exist.
  if (draw.chance(50)) levels.push_back(candidates[0]);
  while (int(levels.size()) < n) levels.push_back(draw.among(candidates));
  m.setObjective({levels, draw.chance(60), true});
  return m;
}

// ---- Attributes of intervals that span more than the value range ----

// An interval whose length may pass the value range (up to 1431655764): its start at the time
// range's beginning or near 0, its end near 0, where the length reaches 1073741823 and one past
// it, or at the range's end. Bounds are sometimes written beyond the time range (a minimum before
// it, a maximum after it), and rarely a start minimum past its end, which leaves no value.
Interval spanningInterval(ClaimModel& m, Draw& draw) {
  constexpr int32_t T = kTimeEnd;
  bool optional = draw.chance(35);
  const int32_t before = draw.chance(30) ? -1000000000 : -T;
  const int32_t after = draw.chance(30) ? 1000000000 : T;
  // -T + 1073741823: the end of the longest length that fits, from the earliest start.
  const int32_t fits = kRangeEnd - T;
  switch (draw(0, 19)) {
    case 0:
      // Every length passes the value range: read as a value, the interval can only be absent.
      optional = draw.chance(70);
      return m.windowedInterval({before, -T + 1}, {T - 1, after}, 0, 1431655764, {{-T, -T + 1}},
                                {{T - 1, T}}, optional);
    case 1:
      // A start minimum past the time range: no placement at all.
      optional = draw.chance(70);
      return m.windowedInterval({800000000, 900000000}, {-T, after}, 0, 5,
                                {{800000000, 800000001}}, {{800000000, 800000005}}, optional);
    case 2:
    case 3:
    case 4:
    case 5:
      // Lengths around the value range's end.
      return m.windowedInterval({before, 0}, {-T, after}, kRangeEnd - 1, kRangeEnd + 1,
                                {{-T, -T + 2}}, {{fits - 2, fits + 2}}, optional);
    case 6:
    case 7:
    case 8:
      return m.windowedInterval({before, 0}, {0, 5}, 0, 1431655764, {{-T, -T + 1}, {-2, 0}},
                                {{0, 1}, {4, 5}}, optional);
    default:
      return m.windowedInterval({before, 0}, {0, after}, 0, 1431655764, {{-T, -T + 1}, {-1, 0}},
                                {{0, 1}, {fits - 1, fits + 1}, {T - 1, T}}, optional);
  }
}

Expr spanConstant(Draw& draw) {
  static const std::array<int64_t, 7> values = {0,         1,         -1,       kRangeEnd,
                                                -kRangeEnd, 357913941, 715827882};
  return constant(values[size_t(draw(0, 6))]);
}

// An attribute read as a value, maybe under the operators that negate, bound or guard it, or in
// a sum or linear expression with another leaf.
Expr spanExpr(Draw& draw, const std::vector<Expr>& leaves, int depth) {
  if (depth == 0 || draw.chance(25)) return draw.among(leaves);
  auto sub = [&] { return spanExpr(draw, leaves, depth - 1); };
  switch (draw(0, 7)) {
    case 0: return neg(sub());
    case 1: return abs(sub());
    case 2:
      return draw.chance(50) ? max2(sub(), spanConstant(draw)) : min2(sub(), spanConstant(draw));
    case 3: return guard(sub(), draw(-1, 1));
    case 4: return sum({sub(), sub()});
    case 5: return minus(draw.chance(50) ? constant(0) : sub(), sub());
    case 6: return plus(sub(), constant(draw(-1, 1)));
    default:
      return linear({draw.chance(50) ? 1 : -1, draw.chance(50) ? 1 : -1}, {sub(), sub()},
                    draw(-1, 1));
  }
}

// (i) Attributes of intervals whose bounds span more than the value range: lengths, which may
// pass it, and starts and ends, read as values under arithmetic, compared and optimised. A length
// read as a value must fit, so an interval that lengthOf or lengthOr reads is no solution with a
// longer one. Like the wide integers, under a short time limit.
ClaimModel spanningIntervals(std::mt19937& rng) {
  Draw draw(rng);
  ClaimModel m;
  std::vector<Expr> leaves;
  for (int k = draw(1, 2); k > 0; --k) {
    const Interval i = spanningInterval(m, draw);
    leaves.push_back(lengthOf(i));
    leaves.push_back(draw.chance(50) ? lengthOr(i, draw(-1, 1)) : lengthOf(i));
    leaves.push_back(draw.chance(50) ? startOf(i) : startOr(i, 0));
    leaves.push_back(draw.chance(50) ? endOf(i) : endOr(i, 0));
  }
  if (draw.chance(30)) leaves.push_back(m.intVar(-1, 1, draw.chance(20)));
  for (int k = draw(0, 2); k > 0; --k) {
    const Expr other = draw.chance(30) ? draw.among(leaves) : spanConstant(draw);
    m.constrain(comparison(draw, spanExpr(draw, leaves, 2), other));
  }
  if (draw.chance(80)) m.setObjective(single(spanExpr(draw, leaves, 1), draw.chance(50)));
  return m;
}

// (j) Enumerations of intervals that may take length 0: three or four intervals, some optional,
// on one noOverlap or under a cumul of pulses, without objective, so that every search reports
// each solution once and FDS lists them all. An interval of length 0 fits anywhere on the
// resource, so the solutions come in clusters under one choice, and a run may end on the fail
// that closes such a choice (its second side refuted), with the solutions of its first side
// reported. Drawn again while it has more than a few thousand assignments, each of which may be a
// solution line of every run.
ClaimModel zeroLengthEnumerations(std::mt19937& rng) {
  constexpr uint64_t kMaxAssignments = 3000;
  Draw draw(rng);
  for (;;) {
    ClaimModel m;
    std::vector<Interval> tasks;
    for (int k = draw(3, 4); k > 0; --k) {
      tasks.push_back(m.interval(0, draw(1, 3), 0, draw(1, 2), draw.chance(30)));
    }
    if (draw.chance(50)) {
      m.constrain(noOverlap(tasks));
    } else {
      std::vector<Cumul> pulses;
      for (const Interval& t : tasks) pulses.push_back(pulse(t, constant(draw(1, 2))));
      m.constrain(cumulLe(cumulSum(pulses), draw(1, 2)));
    }
    if (m.assignmentCount() <= kMaxAssignments) return m;
  }
}

const std::array<Family, 11> kFamilies = {{
    {"integer", pureInteger},
    {"intervalsWithIntegers", intervalsWithIntegers},
    {"impliedPoints", impliedPoints},
    {"sharedMeanings", sharedMeanings},
    {"lexicographic", lexicographicObjectives},
    {"membersOnOneResource", membersOnOneResource},
    {"optionalPulses", optionalPulses},
    {"wideIntegers", wideIntegers, 1, 1e-12},
    {"lexicographicAbsentLevels", lexicographicAbsentLevels},
    {"spanningIntervals", spanningIntervals, 1, 1e-12},
    {"zeroLengthEnumerations", zeroLengthEnumerations},
}};

}  // namespace

std::span<const Family> families() { return kFamilies; }

}  // namespace morvane::claims
