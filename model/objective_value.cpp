#include "model/objective_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

namespace morvane {

ObjectiveValue::ObjectiveValue(const ObjectiveValue& other) { copyFrom(other); }

ObjectiveValue::ObjectiveValue(ObjectiveValue&& other) noexcept
    : minimize_(other.minimize_), count_(other.count_) {
  if (count_ > 1) {
    levels_ = other.levels_;
    other.count_ = 0;
  } else {
    value_ = other.value_;
  }
}

ObjectiveValue& ObjectiveValue::operator=(const ObjectiveValue& other) {
  if (this != &other) {
    ObjectiveValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ObjectiveValue& ObjectiveValue::operator=(ObjectiveValue&& other) noexcept {
  if (this != &other) {
    release();
    minimize_ = other.minimize_;
    count_ = other.count_;
    if (count_ > 1) {
      levels_ = other.levels_;
      other.count_ = 0;
    } else {
      value_ = other.value_;
    }
  }
  return *this;
}

ObjectiveValue::~ObjectiveValue() { release(); }

void ObjectiveValue::release() {
  if (count_ > 1) delete[] levels_;
  count_ = 0;
  value_ = 0.0;
}

void ObjectiveValue::copyFrom(const ObjectiveValue& other) {
  minimize_ = other.minimize_;
  if (other.count_ > 1) {
    levels_ = new double[other.count_];
    for (uint32_t i = 0; i < other.count_; ++i) levels_[i] = other.levels_[i];
  } else {
    value_ = other.value_;
  }
  count_ = other.count_;
}

ObjectiveValue ObjectiveValue::none(bool minimize) {
  ObjectiveValue v;
  v.minimize_ = minimize;
  return v;
}

ObjectiveValue ObjectiveValue::single(double value, bool minimize) {
  ObjectiveValue v;
  v.minimize_ = minimize;
  v.value_ = value;
  v.count_ = 1;
  return v;
}

ObjectiveValue ObjectiveValue::levels(std::span<const double> values, bool minimize) {
  if (values.empty()) return none(minimize);
  if (values.size() == 1) return single(values[0], minimize);
  ObjectiveValue v;
  v.minimize_ = minimize;
  v.levels_ = new double[values.size()];
  for (size_t i = 0; i < values.size(); ++i) v.levels_[i] = values[i];
  v.count_ = static_cast<uint32_t>(values.size());
  return v;
}

void ObjectiveValue::setLevel(uint32_t i, double value) {
  if (count_ == 1) {
    value_ = value;
  } else {
    levels_[i] = value;
  }
}

double ObjectiveValue::absentLevel() { return std::numeric_limits<double>::quiet_NaN(); }

namespace {

// The per-level test: with `either` false both tolerances must hold, with it true one suffices.
bool isWithin(bool minimize, double bound, double value, double relativeTolerance,
              double absoluteTolerance, bool either) {
  const bool boundAbsent = std::isnan(bound);
  const bool valueAbsent = std::isnan(value);
  if (boundAbsent) return valueAbsent;
  if (valueAbsent) return false;
  if (value == bound) return true;
  const bool absolute = std::fabs(value - bound) <= absoluteTolerance;
  if (either && absolute) return true;
  if (!either && !absolute) return false;
  // The same products as the cut makers' (1 - rel(v)) * v, so that a bound a refuted cut proves
  // passes here whatever the rounding. Minimised, the bound is a lower bound: the gap
  // value - bound is at most r * |value|; maximised, an upper bound: bound - value is.
  if (minimize) {
    return value > 0 ? bound >= (1 - relativeTolerance) * value
                     : bound >= (1 + relativeTolerance) * value;
  }
  return value > 0 ? bound <= (1 + relativeTolerance) * value
                   : bound <= (1 - relativeTolerance) * value;
}

// The number of leading levels of `value` that pass against `bound`.
uint32_t countLevelsWithin(const ObjectiveValue& value, const ObjectiveValue& bound,
                           double relativeTolerance, double absoluteTolerance, bool either) {
  uint32_t passed = 0;
  while (passed < value.count() &&
         isWithin(value.minimize(), bound.levelOrAbsent(passed), value.level(passed),
                  relativeTolerance, absoluteTolerance, either)) {
    ++passed;
  }
  return passed;
}

// Every level passes; a bound without levels passes only a value without levels.
bool isEveryLevelWithin(const ObjectiveValue& value, const ObjectiveValue& bound,
                        double relativeTolerance, double absoluteTolerance, bool either) {
  if (bound.count() == 0) return value.count() == 0;
  return countLevelsWithin(value, bound, relativeTolerance, absoluteTolerance, either) == value.count();
}

}  // namespace

bool isWithinTolerance(bool minimize, double bound, double value, double relativeTolerance,
                       double absoluteTolerance) {
  return isWithin(minimize, bound, value, relativeTolerance, absoluteTolerance, false);
}

bool isWithinLargerTolerance(bool minimize, double bound, double value, double relativeTolerance,
                             double absoluteTolerance) {
  return isWithin(minimize, bound, value, relativeTolerance, absoluteTolerance, true);
}

namespace {

// Up to this many unit steps mend a candidate that floating-point rounding put beside the last
// integer the test accepts.
constexpr int kToleranceMendSteps = 4;

}  // namespace

double worstValueWithinLargerTolerance(bool minimize, double bound, double relativeTolerance,
                                       double absoluteTolerance) {
  if (std::isnan(bound)) return bound;
  // Mirrored, a maximised level is a minimised one: the test is symmetric under negation.
  if (!minimize) {
    return -worstValueWithinLargerTolerance(true, -bound, relativeTolerance, absoluteTolerance);
  }
  auto passes = [&](double value) {
    return isWithinLargerTolerance(true, bound, value, relativeTolerance, absoluteTolerance);
  };
  // value - bound <= a, or value - bound <= r * |value|: value <= bound / (1 - r) above zero,
  // value <= bound / (1 + r) at or below it.
  // With r >= 1 every value above the bound passes.
  double limit = bound + std::max(absoluteTolerance, 0.0);
  if (relativeTolerance >= 1) {
    limit = std::numeric_limits<double>::infinity();
  } else if (bound > 0) {
    limit = std::max(limit, bound / (1 - relativeTolerance));
  } else if (relativeTolerance > -1) {
    limit = std::max(limit, bound / (1 + relativeTolerance));
  }
  if (std::isnan(limit) || !(limit > bound)) return bound;
  if (std::isinf(limit)) return limit;
  double value = std::floor(limit);
  for (int k = 0; k < kToleranceMendSteps && value > bound && !passes(value); ++k) value -= 1;
  for (int k = 0; k < kToleranceMendSteps && passes(value + 1); ++k) value += 1;
  return passes(value) ? value : bound;
}

bool ObjectiveValue::isWithinTolerance(const ObjectiveValue& bound, double relativeTolerance,
                                       double absoluteTolerance) const {
  return isEveryLevelWithin(*this, bound, relativeTolerance, absoluteTolerance, false);
}

uint32_t ObjectiveValue::countLevelsWithinTolerance(const ObjectiveValue& bound,
                                                    double relativeTolerance,
                                                    double absoluteTolerance) const {
  return countLevelsWithin(*this, bound, relativeTolerance, absoluteTolerance, false);
}

bool ObjectiveValue::isWithinLargerTolerance(const ObjectiveValue& bound, double relativeTolerance,
                                             double absoluteTolerance) const {
  return isEveryLevelWithin(*this, bound, relativeTolerance, absoluteTolerance, true);
}

uint32_t ObjectiveValue::countLevelsWithinLargerTolerance(const ObjectiveValue& bound,
                                                          double relativeTolerance,
                                                          double absoluteTolerance) const {
  return countLevelsWithin(*this, bound, relativeTolerance, absoluteTolerance, true);
}

namespace {

// Strict comparison of one level by the sense; an absent level is worse than any value.
bool strictlyBetter(bool minimize, double mine, double theirs) {
  if (std::isnan(mine)) return false;
  if (std::isnan(theirs)) return true;
  return minimize ? mine < theirs : mine > theirs;
}

}  // namespace

bool ObjectiveValue::isBetter(const ObjectiveValue& other, const ObjectiveValue& bound,
                              double relativeTolerance, double absoluteTolerance) const {
  if (count_ == 0) return false;
  const uint32_t last = count_ - 1;
  for (uint32_t j = 0; j < last; ++j) {
    const double mine = level(j);
    const double theirs = other.levelOrAbsent(j);
    const bool mineAbsent = std::isnan(mine);
    const bool theirsAbsent = std::isnan(theirs);
    if (mineAbsent != theirsAbsent) return theirsAbsent;
    if (!mineAbsent && mine != theirs) return strictlyBetter(minimize_, mine, theirs);
    if (!morvane::isWithinTolerance(minimize_, bound.levelOrAbsent(j), mine, relativeTolerance,
                                    absoluteTolerance)) {
      return false;
    }
  }
  return strictlyBetter(minimize_, level(last), other.levelOrAbsent(last));
}

namespace {

void printLevel(std::ostream& out, double level) {
  if (std::isnan(level)) {
    out << "absent";
    return;
  }
  // Only values inside the 32-bit range may be truncated to an integer.
  if (level >= -2147483648.0 && level <= 2147483647.0) {
    const int32_t truncated = static_cast<int32_t>(level);
    if (static_cast<double>(truncated) == level) {
      out << truncated;
      return;
    }
  }
  out << level;
}

}  // namespace

std::ostream& printObjectiveValue(std::ostream& out, const ObjectiveValue& value,
                                 std::span<const std::string> written) {
  auto print = [&](uint32_t i) {
    if (i < written.size() && !written[i].empty()) {
      out << written[i];
    } else {
      printLevel(out, value.level(i));
    }
  };
  if (value.count() == 0) return out << "[none]";
  if (value.count() == 1) {
    print(0);
    return out;
  }
  out << "[";
  for (uint32_t i = 0; i < value.count(); ++i) {
    if (i > 0) out << "; ";
    print(i);
  }
  return out << "]";
}

}  // namespace morvane
