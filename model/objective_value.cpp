#include "model/objective_value.h"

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
