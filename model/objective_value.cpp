#include "model/objective_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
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

bool isWithinTolerance(bool minimize, double bound, double value, double relativeTolerance,
                       double absoluteTolerance) {
  const bool boundAbsent = std::isnan(bound);
  const bool valueAbsent = std::isnan(value);
  if (boundAbsent) return valueAbsent;
  if (valueAbsent) return false;
  if (value == bound) return true;
  if (std::fabs(value - bound) > absoluteTolerance) return false;
  if (minimize) {
    // The bound is a lower bound: the gap value - bound is at most r * |value|.
    return value > 0 ? bound >= (1 - relativeTolerance) * value
                     : bound >= (1 + relativeTolerance) * value;
  }
  // The bound is an upper bound: the gap bound - value is at most r * |value|.
  return value > 0 ? bound <= (1 + relativeTolerance) * value
                   : bound <= (1 - relativeTolerance) * value;
}

namespace {

// Up to this many unit steps mend a candidate that floating-point rounding put beside the last
// integer the tolerance test accepts.
constexpr int kToleranceMendSteps = 4;

}  // namespace

double weakestBoundWithinTolerance(bool minimize, double value, double relativeTolerance,
                                   double absoluteTolerance) {
  if (std::isnan(value)) return value;
  // The allowed gap: both tolerances hold. NaN or negative tolerances allow none.
  const double gap = std::min(absoluteTolerance, relativeTolerance * std::fabs(value));
  if (!(gap > 0)) return value;
  if (std::isinf(gap)) return minimize ? -gap : gap;
  const double away = minimize ? -1.0 : 1.0;
  auto passes = [&](double bound) {
    return isWithinTolerance(minimize, bound, value, relativeTolerance, absoluteTolerance);
  };
  double bound = minimize ? std::ceil(value - gap) : std::floor(value + gap);
  for (int k = 0; k < kToleranceMendSteps && !passes(bound); ++k) bound -= away;
  for (int k = 0; k < kToleranceMendSteps && passes(bound + away); ++k) bound += away;
  return passes(bound) ? bound : value;
}

double worstValueWithinTolerance(bool minimize, double bound, double relativeTolerance,
                                 double absoluteTolerance) {
  if (std::isnan(bound)) return bound;
  // Mirrored, a maximised level is a minimised one: the test is symmetric under negation.
  if (!minimize) return -worstValueWithinTolerance(true, -bound, relativeTolerance, absoluteTolerance);
  auto passes = [&](double value) {
    return isWithinTolerance(true, bound, value, relativeTolerance, absoluteTolerance);
  };
  // value - bound <= a, and value - bound <= r * |value|: value <= bound / (1 - r) above zero,
  // value <= bound / (1 + r) at or below it.
  double limit = bound + absoluteTolerance;
  if (bound > 0) {
    if (relativeTolerance < 1) limit = std::min(limit, bound / (1 - relativeTolerance));
  } else if (relativeTolerance > -1) {
    limit = std::min(limit, bound / (1 + relativeTolerance));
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
  if (bound.count_ == 0) return count_ == 0;
  if (count_ == 0) return true;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!morvane::isWithinTolerance(minimize_, bound.levelOrAbsent(i), level(i),
                                    relativeTolerance, absoluteTolerance)) {
      return false;
    }
  }
  return true;
}

uint32_t ObjectiveValue::countLevelsWithinTolerance(const ObjectiveValue& bound,
                                                    double relativeTolerance,
                                                    double absoluteTolerance) const {
  uint32_t passed = 0;
  while (passed < count_ &&
         morvane::isWithinTolerance(minimize_, bound.levelOrAbsent(passed), level(passed),
                                    relativeTolerance, absoluteTolerance)) {
    ++passed;
  }
  return passed;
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

std::ostream& printObjectiveValue(std::ostream& out, const ObjectiveValue& value) {
  if (value.count() == 0) return out << "[none]";
  if (value.count() == 1) {
    printLevel(out, value.level(0));
    return out;
  }
  out << "[";
  for (uint32_t i = 0; i < value.count(); ++i) {
    if (i > 0) out << "; ";
    printLevel(out, value.level(i));
  }
  return out << "]";
}

}  // namespace morvane
