#pragma once
// The objective part of a solution, and the record of an objective bound. It holds no level
// (no objective), one level, or the levels of a lexicographic objective in priority order; one
// flag gives the sense of every level. A NaN level is absent: the expression has no value in that
// assignment, or the bound knows nothing of that level, and absent is worse than any value.
// The record owns its array of levels exactly when it has two or more; copies duplicate it.
//
// The gap tests take the relative tolerance first and the absolute one second, in two meanings.
// Within tolerance (`isWithinTolerance`): both hold, the gap between a value and its bound is at
// most the absolute tolerance and at most the relative tolerance times the value's magnitude; the
// master ends a search early on it. Within the larger tolerance (`isWithinLargerTolerance`):
// either holds, the gap is at most max(absolute, relative x |value|); an improving cut asks for
// a value beyond that gap, so a refuted cut proves a bound its value lies within the larger
// tolerance of, and "in tolerance" claims that. A value equal to its bound passes both, in
// either sense.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace morvane {

class ObjectiveValue {
public:
  ObjectiveValue() = default;
  ObjectiveValue(const ObjectiveValue& other);
  ObjectiveValue(ObjectiveValue&& other) noexcept;
  ObjectiveValue& operator=(const ObjectiveValue& other);
  ObjectiveValue& operator=(ObjectiveValue&& other) noexcept;
  ~ObjectiveValue();

  static ObjectiveValue none(bool minimize = true);
  static ObjectiveValue single(double value, bool minimize);
  // One level per element, level 0 first; a single element is stored as a single level.
  static ObjectiveValue levels(std::span<const double> values, bool minimize);

  uint32_t count() const { return count_; }
  bool minimize() const { return minimize_; }
  double level(uint32_t i) const { return count_ == 1 ? value_ : levels_[i]; }
  void setLevel(uint32_t i, double value);
  // The level, or NaN (absent) past the record's last level.
  double levelOrAbsent(uint32_t i) const { return i < count_ ? level(i) : absentLevel(); }

  static double absentLevel();

  // Every level of this value within tolerance of the bound's level.
  bool isWithinTolerance(const ObjectiveValue& bound, double relativeTolerance,
                         double absoluteTolerance) const;
  // Number of leading levels within tolerance of the bound.
  uint32_t countLevelsWithinTolerance(const ObjectiveValue& bound, double relativeTolerance,
                                      double absoluteTolerance) const;
  // The same two with the larger tolerance: every level, the number of leading levels.
  bool isWithinLargerTolerance(const ObjectiveValue& bound, double relativeTolerance,
                               double absoluteTolerance) const;
  uint32_t countLevelsWithinLargerTolerance(const ObjectiveValue& bound, double relativeTolerance,
                                            double absoluteTolerance) const;
  // This is strictly better than other; a later level counts only where every earlier level is
  // tied and within tolerance of the bound.
  bool isBetter(const ObjectiveValue& other, const ObjectiveValue& bound,
                double relativeTolerance, double absoluteTolerance) const;

private:
  void release();
  void copyFrom(const ObjectiveValue& other);

  union {
    double value_ = 0.0;
    double* levels_;
  };
  bool minimize_ = true;
  uint32_t count_ = 0;
};

// One level against its bound. Minimised: the bound lies below the value by at most r * |v|;
// maximised: above it by at most r * |v|; and in both senses by at most a.
bool isWithinTolerance(bool minimize, double bound, double value, double relativeTolerance,
                       double absoluteTolerance);
// One level against its bound by the larger tolerance: by at most a, or by at most r * |v|.
bool isWithinLargerTolerance(bool minimize, double bound, double value, double relativeTolerance,
                             double absoluteTolerance);
// The worst integral value that still lies within the larger tolerance of an integral bound: the
// largest when minimising, the smallest when maximising; the bound itself when no gap is allowed,
// NaN for an absent bound, infinite when every value passes.
double worstValueWithinLargerTolerance(bool minimize, double bound, double relativeTolerance,
                                       double absoluteTolerance);

// Writes "[none]", a single level, or "[l0; l1; ...]"; an absent level is "absent", a level that
// is a 32-bit integer prints as one, any other in the stream's floating-point format. A level
// that `written` gives a text for (not empty) is that text: a solution object's own writing of
// the level (Solution::writtenLevels), quoted where the solution is refused.
std::ostream& printObjectiveValue(std::ostream& out, const ObjectiveValue& value,
                                  std::span<const std::string> written = {});

}  // namespace morvane
