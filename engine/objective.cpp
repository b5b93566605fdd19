#include "base/limits.h"
#include "engine/objective.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "engine/int_var.h"
#include "engine/literal.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

// Bounds of a cut value that still restrict presence only, and impossible ones.
constexpr int32_t kPresenceOnlyMax = kValueMax;
constexpr int32_t kPresenceOnlyMin = -kValueMax;
constexpr int32_t kImpossibleMax = kInt32Min;
constexpr int32_t kImpossibleMin = kInt32Max;
// In a `LexSetMinCut` the impossible minimum would read as the terminator, and the one level that
// must improve would restrict nothing: that record takes the next value beyond the range instead.
constexpr int32_t kImpossibleMinInList = kValueMax + 1;

double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// A level truncated toward zero into a 32-bit cut value; never a list marker.
int32_t truncatedLevel(double level) {
  double t = std::trunc(level);
  if (t > 2147483645.0) return 2147483645;
  if (t < -2147483647.0) return kInt32Min;
  return int32_t(t);
}

// The gap tolerances as the cut makers read them: an objective improves by at least one unit
// (`absolute` is at least 1), or by the relative tolerance of its magnitude when that is more.
struct Gaps {
  double absolute;
  double relative;
  // The relative tolerance with the sign of x, so that (1 - rel(x)) * x = x - relative * |x|.
  double rel(double x) const { return x >= 0 ? relative : -relative; }
};

Gaps gaps() {
  const WorkerParameters& p = thisWorker().params_;
  return {p.absoluteGapTolerance > 1 ? p.absoluteGapTolerance : 1.0, p.relativeGapTolerance};
}

// The bound a strictly better value must reach on one level: past the larger of the two gaps,
// so that refuting the cut proves a bound the value lies within the larger tolerance of.
int32_t improvingMax(double d, const Gaps& g) {
  if (std::isnan(d)) return kPresenceOnlyMax;
  const double target = std::min((1 - g.rel(d)) * d, d - g.absolute);
  if (target >= kValueMax) return kPresenceOnlyMax;
  if (target < -kValueMax) return kImpossibleMax;
  return int32_t(std::floor(target));
}
int32_t improvingMin(double d, const Gaps& g) {
  if (std::isnan(d)) return kPresenceOnlyMin;
  const double target = std::max((1 + g.rel(d)) * d, d + g.absolute);
  if (target > kValueMax) return kImpossibleMin;
  if (target <= -kValueMax) return kPresenceOnlyMin;
  return int32_t(std::ceil(target));
}

// The number of leading levels kept no worse in a lexicographic cut: those whose best value
// already lies within the larger tolerance of the best known bound, stopping before the last
// level. Such a level is as closed as an exhausted cut on it can make it: counting it by the
// stricter test (both tolerances) would ask it to improve again, and refute that again, without
// end. An absent level within tolerance has an absent bound: no solution under the levels before
// it is present there, and the record holds it without restricting anything.
uint32_t keptLevels(const ObjectiveValue& value, uint32_t count) {
  const Worker& w = thisWorker();
  const ObjectiveValue& bound = w.objectiveBound_;
  uint32_t k = 0;
  if (bound.count() == value.count()) {
    k = value.countLevelsWithinLargerTolerance(bound, w.params_.relativeGapTolerance,
                                               w.params_.absoluteGapTolerance);
  }
  return k > count - 1 ? count - 1 : k;
}

// A kept level's record value: the level truncated, or the held-absent marker.
int32_t heldLevel(double level) { return std::isnan(level) ? kCutHeldAbsent : truncatedLevel(level); }

// Restricts one variable: present, and within the bound the record stands for.
bool restrictMax(IntVar* var, int32_t value) {
  return applyLiteral(LiteralKind::IntLe, var, value, kReasonObjectiveCut);
}
bool restrictMin(IntVar* var, int32_t value) {
  return applyLiteral(LiteralKind::IntGe, var, value, kReasonObjectiveCut);
}

// A list value for comparisons: the terminator is the loosest value of its list, a held absent
// level the loosest but for it (it restricts nothing itself, yet the records after it do).
int64_t looseMax(int32_t v) {
  if (v == kCutTerminator) return std::numeric_limits<int64_t>::max();
  return v == kCutHeldAbsent ? std::numeric_limits<int64_t>::max() - 1 : v;
}
int64_t looseMin(int32_t v) {
  if (v == kCutTerminator) return std::numeric_limits<int64_t>::min();
  return v == kCutHeldAbsent ? std::numeric_limits<int64_t>::min() + 1 : v;
}

// How list `mine` compares with `theirs` by what it admits: `Tighter` when it admits a subset of
// what `theirs` admits, and not the same set; `Same` when it restricts each level exactly as much;
// `NotTighter` when it restricts some level less (`strength` grows with the restriction; a level
// at or after a list's terminator restricts nothing, since `apply` stops there). A cut that
// restricts one level more but another less is not tighter, though it may be lexicographically
// better: a search that swapped it in would keep what it pruned under the old cut and could then
// exhaust the new one without having searched all of it (under gap tolerances a later level can
// loosen when an earlier one improves).
enum class ListOrder { NotTighter, Same, Tighter };
template <typename Record, typename Strength>
ListOrder compareLists(const CutList<Record>& mine, const CutList<Record>& theirs, Strength strength) {
  const uint32_t n = std::max(mine.size(), theirs.size());
  bool mineOpen = false, theirsOpen = false, more = false;
  for (uint32_t i = 0; i < n; ++i) {
    mineOpen = mineOpen || i >= mine.size() || mine[i].value == kCutTerminator;
    theirsOpen = theirsOpen || i >= theirs.size() || theirs[i].value == kCutTerminator;
    const int64_t a = strength(mineOpen ? kCutTerminator : mine[i].value);
    const int64_t b = strength(theirsOpen ? kCutTerminator : theirs[i].value);
    if (a < b) return ListOrder::NotTighter;
    more = more || a > b;
  }
  return more ? ListOrder::Tighter : ListOrder::Same;
}

template <typename Record>
uint32_t terminatorIndex(const CutList<Record>& list) {
  uint32_t t = 0;
  while (t < list.size() && list[t].value != kCutTerminator) ++t;
  return t;
}

// The index of the last record that restricts its level (before the terminator, not held
// absent), or the list's size when none does.
template <typename Record>
uint32_t lastRestricting(const CutList<Record>& list) {
  for (uint32_t t = terminatorIndex(list); t > 0; --t) {
    if (list[t - 1].value != kCutHeldAbsent) return t - 1;
  }
  return list.size();
}

// Whether an exhausted cut value on one level proves that level absent: it asked for nothing but
// presence (every present value lies within ±kValueMax).
bool asksPresenceOnly(int32_t value, bool maxCut) {
  return maxCut ? value >= kValueMax : value <= -kValueMax;
}

// One level's bound proven by an exhausted cut value: one step past it, or absent when the cut
// asked for presence alone.
double provenLevel(int32_t value, bool maxCut) {
  if (asksPresenceOnly(value, maxCut)) return ObjectiveValue::absentLevel();
  return double(value) + (maxCut ? 1.0 : -1.0);
}

// The proven bound of an exhausted list cut: the levels before the last restricting record as
// held (absent where held absent), that record's level one step past the cut, and `beyond` after
// it.
template <typename Record>
ObjectiveValue listBound(const CutList<Record>& list, bool minimize, double beyond) {
  const uint32_t n = list.size();
  if (n == 0) return ObjectiveValue::none(minimize);
  const uint32_t last = lastRestricting(list);
  double levels[64];
  double* values = n <= 64 ? levels : new double[n];
  for (uint32_t i = 0; i < n; ++i) {
    if (last == n || i > last) {
      values[i] = beyond;
    } else if (i == last) {
      values[i] = provenLevel(list[i].value, minimize);
    } else {
      values[i] = list[i].value == kCutHeldAbsent ? ObjectiveValue::absentLevel() : double(list[i].value);
    }
  }
  ObjectiveValue result = ObjectiveValue::levels({values, n}, minimize);
  if (values != levels) delete[] values;
  return result;
}

}  // namespace

ObjectiveValue Objective::solutionValue() const {
  if (count == 0) return ObjectiveValue::none(minimize);
  if (count == 1) {
    const IntVar* v = vars[0];
    return ObjectiveValue::single(v->isAbsent() ? nan() : double(v->min), minimize);
  }
  double levels[64];
  double* values = count <= 64 ? levels : new double[count];
  for (uint32_t i = 0; i < count; ++i) values[i] = vars[i]->isAbsent() ? nan() : double(vars[i]->min);
  ObjectiveValue value = ObjectiveValue::levels({values, count}, minimize);
  if (values != levels) delete[] values;
  return value;
}

ObjectiveValue Objective::currentBound() const {
  if (count == 0) return ObjectiveValue::none(minimize);
  double levels[64];
  double* values = count <= 64 ? levels : new double[count];
  for (uint32_t i = 0; i < count; ++i) {
    const IntVar* v = vars[i];
    values[i] = v->isAbsent() ? nan() : double(minimize ? v->min : v->max);
  }
  ObjectiveValue value = ObjectiveValue::levels({values, count}, minimize);
  if (values != levels) delete[] values;
  return value;
}

void setLexicographicObjective(bool minimize, IntVar* const* vars, uint32_t count) {
  Worker& w = thisWorker();
  Objective& o = w.objective_;
  o.minimize = minimize;
  o.count = count;
  o.vars = nullptr;
  if (count == 0) return;
  uint32_t offset = w.constraintAllocator_.allocate(uint64_t(count) * sizeof(IntVar*));
  o.vars = w.constraintAllocator_.at<IntVar*>(offset);
  std::memcpy(o.vars, vars, sizeof(IntVar*) * count);
  for (uint32_t k = 0; k < count; ++k) vars[k]->header.setFlags(minimize ? FlagObjectiveDown : FlagObjectiveUp);
}

void setObjective(bool minimize, IntVar* var) { setLexicographicObjective(minimize, &var, 1); }

bool ObjectiveCut::apply() const {
  switch (cut_.index()) {
    case 0:
      return true;
    case 1: {
      const auto& list = std::get<LexSetMinCut>(cut_).records;
      for (uint32_t i = 0; i < list.size() && list[i].value != kCutTerminator; ++i) {
        if (list[i].value != kCutHeldAbsent && !restrictMin(list[i].var, list[i].value)) return false;
      }
      return true;
    }
    case 2: {
      const auto& list = std::get<LexSetMaxCut>(cut_).records;
      for (uint32_t i = 0; i < list.size() && list[i].value != kCutTerminator; ++i) {
        if (list[i].value != kCutHeldAbsent && !restrictMax(list[i].var, list[i].value)) return false;
      }
      return true;
    }
    case 3: {
      const SetMaxCut& c = std::get<SetMaxCut>(cut_);
      return restrictMax(c.var, c.value);
    }
    default: {
      const SetMinCut& c = std::get<SetMinCut>(cut_);
      return restrictMin(c.var, c.value);
    }
  }
}

bool ObjectiveCut::isViolatedBy(const ObjectiveValue& value) const {
  if (value.count() == 0) return false;
  // An absent bound level says no solution is present there: a record that asks for presence
  // cannot be met.
  const double first = value.level(0);
  switch (cut_.index()) {
    case 0:
      return false;
    case 3:
      return std::isnan(first) || std::trunc(first) > std::get<SetMaxCut>(cut_).value;
    case 4:
      return std::isnan(first) || std::trunc(first) < std::get<SetMinCut>(cut_).value;
    default:
      break;
  }
  // Lexicographic: equal levels defer to the next; +1 when a level lies beyond its record. A held
  // absent record ties with an absent bound level and lies beyond any present one.
  const bool maxCut = cut_.index() == 2;
  const uint32_t n = maxCut ? std::get<LexSetMaxCut>(cut_).records.size()
                            : std::get<LexSetMinCut>(cut_).records.size();
  for (uint32_t i = 0; i < value.count() && i < n; ++i) {
    const double level = value.level(i);
    const int32_t bound = maxCut ? std::get<LexSetMaxCut>(cut_).records[i].value
                                 : std::get<LexSetMinCut>(cut_).records[i].value;
    if (bound == kCutTerminator) return false;
    if (bound == kCutHeldAbsent) {
      if (std::isnan(level)) continue;
      return false;
    }
    if (std::isnan(level)) return true;
    const double t = std::trunc(level);
    if (t == bound) continue;
    return maxCut ? t > bound : t < bound;
  }
  return false;
}

namespace {

// `a` against `b` by what each admits (`compareLists`), for cuts of any alternative: a missing
// cut restricts nothing, and cuts of two different valued alternatives do not compare.
ListOrder compareCuts(const ObjectiveCut::Alternatives& a, const ObjectiveCut::Alternatives& b) {
  if (b.index() == 0) return a.index() == 0 ? ListOrder::Same : ListOrder::Tighter;
  if (a.index() != b.index()) return ListOrder::NotTighter;
  const auto single = [](int64_t mine, int64_t theirs) {
    return mine == theirs ? ListOrder::Same : mine > theirs ? ListOrder::Tighter : ListOrder::NotTighter;
  };
  switch (a.index()) {
    case 1:
      return compareLists(std::get<LexSetMinCut>(a).records, std::get<LexSetMinCut>(b).records,
                          [](int32_t v) { return looseMin(v); });
    case 2:
      return compareLists(std::get<LexSetMaxCut>(a).records, std::get<LexSetMaxCut>(b).records,
                          [](int32_t v) { return -looseMax(v); });
    case 3:
      return single(-int64_t(std::get<SetMaxCut>(a).value), -int64_t(std::get<SetMaxCut>(b).value));
    default:
      return single(std::get<SetMinCut>(a).value, std::get<SetMinCut>(b).value);
  }
}

}  // namespace

bool ObjectiveCut::isTighterThan(const ObjectiveCut& other) const {
  return compareCuts(cut_, other.cut_) == ListOrder::Tighter;
}

bool ObjectiveCut::admitsNoMoreThan(const ObjectiveCut& other) const {
  return compareCuts(cut_, other.cut_) != ListOrder::NotTighter;
}

namespace {

// One literal per restricting record, record j on level j; the last one takes the sign passed,
// the others are positive (the levels above the last are held, the last is what was refuted
// under them). A level held absent restricted nothing and writes no literal.
template <typename Record>
void appendList(const CutList<Record>& list, LiteralKind kind, bool positive, SerializedLiteralList& out) {
  const uint32_t last = lastRestricting(list);
  if (last == list.size()) return;
  for (uint32_t j = 0; j <= last; ++j) {
    if (list[j].value == kCutHeldAbsent) continue;
    const bool sign = positive || j < last;
    out.push({kind, uint8_t(sign ? 1 : 0), 1, 0, list[j].value, j});
  }
}

}  // namespace

void ObjectiveCut::appendLiterals(bool positive, SerializedLiteralList& list) const {
  switch (cut_.index()) {
    case 0:
      return;
    case 1:
      return appendList(std::get<LexSetMinCut>(cut_).records, LiteralKind::IntGe, positive, list);
    case 2:
      return appendList(std::get<LexSetMaxCut>(cut_).records, LiteralKind::IntLe, positive, list);
    case 3:
      return list.push({LiteralKind::IntLe, uint8_t(positive ? 1 : 0), 1, 0, std::get<SetMaxCut>(cut_).value, 0});
    default:
      return list.push({LiteralKind::IntGe, uint8_t(positive ? 1 : 0), 1, 0, std::get<SetMinCut>(cut_).value, 0});
  }
}

ObjectiveValue ObjectiveCut::provenBound() const {
  switch (cut_.index()) {
    case 0:
      return ObjectiveValue::none(true);
    case 1:
      return listBound(std::get<LexSetMinCut>(cut_).records, false, kValueMax);
    case 2:
      return listBound(std::get<LexSetMaxCut>(cut_).records, true, -kValueMax);
    case 3:
      return ObjectiveValue::single(provenLevel(std::get<SetMaxCut>(cut_).value, true), true);
    default:
      return ObjectiveValue::single(provenLevel(std::get<SetMinCut>(cut_).value, false), false);
  }
}

uint32_t ObjectiveCut::restrictedLevels() const {
  switch (cut_.index()) {
    case 0:
      return 0;
    case 1:
      return terminatorIndex(std::get<LexSetMinCut>(cut_).records);
    case 2:
      return terminatorIndex(std::get<LexSetMaxCut>(cut_).records);
    default:
      return 1;
  }
}

bool ObjectiveCut::restrictsEveryLevel() const {
  switch (cut_.index()) {
    case 1:
      return restrictedLevels() == std::get<LexSetMinCut>(cut_).records.size();
    case 2:
      return restrictedLevels() == std::get<LexSetMaxCut>(cut_).records.size();
    default:
      return true;
  }
}

void ObjectiveCut::print(std::ostream& out) const {
  auto single = [&out](const char* op, const IntVar* var, int32_t value) {
    out << "Objective cut: ";
    if (value == kCutHeldAbsent) {
      out << "absent ";
    } else {
      out << op << value << ' ';
    }
    IntVar::print(out, var);
  };
  switch (cut_.index()) {
    case 0:
      out << "No objective cut";
      return;
    case 3:
      single("setMax ", std::get<SetMaxCut>(cut_).var, std::get<SetMaxCut>(cut_).value);
      return;
    case 4:
      single("setMin ", std::get<SetMinCut>(cut_).var, std::get<SetMinCut>(cut_).value);
      return;
    case 1: {
      out << "Objective cut:\n";
      const auto& list = std::get<LexSetMinCut>(cut_).records;
      for (uint32_t i = 0; i < list.size() && list[i].value != kCutTerminator; ++i) {
        single("setMin ", list[i].var, list[i].value);
        out << '\n';
      }
      return;
    }
    default: {
      out << "Objective cut:\n";
      const auto& list = std::get<LexSetMaxCut>(cut_).records;
      for (uint32_t i = 0; i < list.size() && list[i].value != kCutTerminator; ++i) {
        single("setMax ", list[i].var, list[i].value);
        out << '\n';
      }
      return;
    }
  }
}

namespace {

// The lexicographic cut holding the first `kept` levels of `value` no worse and asking level
// `kept` to improve by the gaps `g`.
ObjectiveCut improvingListCut(const Objective& objective, const ObjectiveValue& value, uint32_t kept,
                              const Gaps& g) {
  const uint32_t n = objective.count;
  if (objective.minimize) {
    LexSetMaxCut cut{CutList<SetMaxCut>(n)};
    for (uint32_t i = 0; i < n; ++i) {
      int32_t v = kCutTerminator;
      if (i < kept) v = heldLevel(value.level(i));
      if (i == kept) v = improvingMax(value.levelOrAbsent(i), g);
      cut.records[i] = {objective.vars[i], v};
    }
    return ObjectiveCut(std::move(cut));
  }
  LexSetMinCut cut{CutList<SetMinCut>(n)};
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = kCutTerminator;
    if (i < kept) v = heldLevel(value.level(i));
    if (i == kept) {
      v = improvingMin(value.levelOrAbsent(i), g);
      if (v == kImpossibleMin) v = kImpossibleMinInList;
    }
    cut.records[i] = {objective.vars[i], v};
  }
  return ObjectiveCut(std::move(cut));
}

}  // namespace

ObjectiveCut makeImprovingCut(const Objective& objective, const ObjectiveValue& value) {
  if (objective.count == 0 || value.count() == 0) return ObjectiveCut();
  const Gaps g = gaps();
  if (objective.count == 1) {
    const double d = value.level(0);
    if (objective.minimize) return ObjectiveCut(SetMaxCut{objective.vars[0], improvingMax(d, g)});
    return ObjectiveCut(SetMinCut{objective.vars[0], improvingMin(d, g)});
  }
  return improvingListCut(objective, value, keptLevels(value, objective.count), g);
}

ObjectiveCut makeProvingImprovingCut(const Objective& objective, const ObjectiveValue& value) {
  if (objective.count < 2 || value.count() != objective.count) return makeImprovingCut(objective, value);
  // Held levels but the last must equal their known bound: a level held short of it (within the
  // gaps) lets the optimum be better there and worse after it, so a refutation would prove
  // nothing on the levels after it. Such a level improves first, by one unit, until a refutation
  // proves it at the value's.
  const uint32_t level = levelHeldShortOfBound(value, thisWorker().objectiveBound_,
                                               keptLevels(value, objective.count));
  if (level != kNoHeldLevel) return makeLevelImprovingCut(objective, value, level);
  return makeImprovingCut(objective, value);
}

uint32_t levelHeldShortOfBound(const ObjectiveValue& held, const ObjectiveValue& bound,
                               uint32_t heldLevels) {
  if (held.count() != bound.count()) return kNoHeldLevel;
  for (uint32_t i = 0; i + 1 < heldLevels && i < held.count(); ++i) {
    const double value = held.level(i);
    const double known = bound.level(i);
    // An absent bound is final: a level held absent under it is the optimum's too.
    if (!(value == known || (std::isnan(value) && std::isnan(known)))) return i;
  }
  return kNoHeldLevel;
}

ObjectiveCut makeLevelImprovingCut(const Objective& objective, const ObjectiveValue& value,
                                   uint32_t level) {
  if (objective.count < 2 || value.count() != objective.count || level >= objective.count) {
    return ObjectiveCut();
  }
  return improvingListCut(objective, value, level, Gaps{1.0, 0.0});
}

ObjectiveCut makeNotWorseCut(const Objective& objective, const ObjectiveValue& value) {
  if (objective.count == 0 || value.count() == 0) return ObjectiveCut();
  if (objective.count == 1) {
    // An absent level is the worst value: being no worse asks only for presence.
    const double d = value.level(0);
    if (objective.minimize) {
      return ObjectiveCut(SetMaxCut{objective.vars[0], std::isnan(d) ? kPresenceOnlyMax : truncatedLevel(d)});
    }
    return ObjectiveCut(SetMinCut{objective.vars[0], std::isnan(d) ? kPresenceOnlyMin : truncatedLevel(d)});
  }
  const uint32_t n = objective.count;
  const uint32_t kept = keptLevels(value, n);
  // The kept levels are held (absent ones without restriction), the next one no worse than its
  // value; when that value is absent anything is no worse and the list ends there.
  auto valueAt = [&](uint32_t i) {
    if (i < kept) return heldLevel(value.level(i));
    if (i == kept && !std::isnan(value.levelOrAbsent(i))) return truncatedLevel(value.level(i));
    return kCutTerminator;
  };
  if (objective.minimize) {
    LexSetMaxCut cut{CutList<SetMaxCut>(n)};
    for (uint32_t i = 0; i < n; ++i) cut.records[i] = {objective.vars[i], valueAt(i)};
    return ObjectiveCut(std::move(cut));
  }
  LexSetMinCut cut{CutList<SetMinCut>(n)};
  for (uint32_t i = 0; i < n; ++i) cut.records[i] = {objective.vars[i], valueAt(i)};
  return ObjectiveCut(std::move(cut));
}

ObjectiveCut makeMinimumProbeCut(const Objective& objective, const ObjectiveValue& bound) {
  if (objective.count == 0) return ObjectiveCut();
  const Gaps g = gaps();
  // The value one unit past the bound, widened by the larger gap: a solution under the probe ends
  // the search "in tolerance", a refuted probe proves the bound moved past it. The relative gap
  // is taken of the bound's magnitude, which for a minimised negative bound (a maximised positive
  // one) exceeds the value's: the probe then admits no more than what lies within the larger
  // tolerance of the bound, or the solution it finds could not be claimed.
  const WorkerParameters& p = thisWorker().params_;
  const double b = bound.levelOrAbsent(0);
  int32_t v;
  if (objective.minimize) {
    const double c = b - 1;
    const double f = std::max((1 + g.rel(c)) * c, c + g.absolute);
    if (std::isnan(c) || f > kValueMax) {
      v = kImpossibleMin;
    } else if (f <= -kValueMax) {
      v = -kValueMax;
    } else {
      const double w = worstValueWithinLargerTolerance(true, b, p.relativeGapTolerance,
                                                       p.absoluteGapTolerance);
      v = int32_t(std::min(std::ceil(f), std::floor(w)));
    }
    return ObjectiveCut(SetMaxCut{objective.vars[0], v});
  }
  const double c = b + 1;
  const double f = std::min((1 - g.rel(c)) * c, c - g.absolute);
  if (std::isnan(c) || f >= kValueMax) {
    v = kValueMax;
  } else if (f < -kValueMax) {
    v = kImpossibleMax;
  } else {
    const double w = worstValueWithinLargerTolerance(false, b, p.relativeGapTolerance,
                                                     p.absoluteGapTolerance);
    v = int32_t(std::max(std::floor(f), std::ceil(w)));
  }
  return ObjectiveCut(SetMinCut{objective.vars[0], v});
}

int32_t clampedFirstLevel(const ObjectiveValue& value, int32_t absent) {
  const double d = value.levelOrAbsent(0);
  if (std::isnan(d)) return absent;
  const double t = std::trunc(d);
  if (t >= kFarObjectiveLevel) return kFarObjectiveLevel;
  if (t <= -kFarObjectiveLevel) return -kFarObjectiveLevel;
  return int32_t(t);
}

ObjectiveCut makeCutAtValue(const Objective& objective, int32_t value) {
  if (objective.count == 0) return ObjectiveCut();
  if (objective.minimize) return ObjectiveCut(SetMaxCut{objective.vars[0], value});
  return ObjectiveCut(SetMinCut{objective.vars[0], value});
}

}  // namespace morvane::worker
