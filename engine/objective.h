#pragma once
// The worker's objective and the cuts that restrict it.
//
// `Objective` is the model's objective as the engine sees it: a sense and one integer variable per
// level (level 0 first), set once while the model is loaded; no level means no objective. Its
// variable array lives in the worker's constraint block and is never freed on its own.
//
// `ObjectiveCut` says which objective values the search may still reach: nothing (`NoObjectiveCut`),
// one bound on level 0 (`SetMaxCut`, `SetMinCut`: the variable present and at most / at least the
// value) or one bound per level of a lexicographic objective (`LexSetMaxCut`, `LexSetMinCut`). In a
// list the value 2147483647 is a terminator: it and every record after it restrict nothing. The
// makers always build lists of exactly one record per level. A cut is a value: copies duplicate
// the list, destruction frees it.
//
// Objective values come in as `ObjectiveValue`s; NaN marks an absent level, the worst value for
// either sense. Cut values stay in 32 bits: targets beyond the variable range become bounds no
// present value can meet, targets on the far side bounds that restrict only presence; refuting a
// cut that asked only for presence proves the level absent.
//
// The gap tolerances widen the improving cut to the larger of the two gaps: a better value must
// improve by max(AbsoluteGapTolerance, 1) or by RelativeGapTolerance of its magnitude, whichever
// is more. A refuted cut thus proves a bound the best value lies within the larger tolerance of
// (`ObjectiveValue::isWithinLargerTolerance`), which is what "in tolerance" claims; the master's
// early stop asks for both tolerances at once.
#include <cstdint>
#include <iosfwd>
#include <variant>

#include "base/limits.h"
#include "model/objective_value.h"

namespace morvane::worker {

struct IntVar;
struct SerializedLiteralList;

struct Objective {
  bool minimize = true;
  IntVar** vars = nullptr;
  uint32_t count = 0;

  // The value of the current, fully decided assignment: per level NaN when its variable is
  // absent, else the variable's minimum.
  ObjectiveValue solutionValue() const;
  // What the current domains imply: per level NaN when absent, else the minimum when minimising
  // and the maximum when maximising.
  ObjectiveValue currentBound() const;
};

// Sets the calling thread's worker's objective (one level, or `count` levels, level 0 first) and
// marks each level's variable with the sense's improving direction (`FlagObjectiveDown` when
// minimising, `FlagObjectiveUp` when maximising).
void setObjective(bool minimize, IntVar* var);
void setLexicographicObjective(bool minimize, IntVar* const* vars, uint32_t count);

inline constexpr int32_t kCutTerminator = kInt32Max;
// In a list, a level held at absent: the best value and the known bound are both absent there, so
// no solution under the records before it is present on it. It restricts nothing and writes no
// literal, but the records after it still apply.
inline constexpr int32_t kCutHeldAbsent = kInt32Max - 1;

struct NoObjectiveCut {};
struct SetMaxCut {
  IntVar* var;
  int32_t value;
};
struct SetMinCut {
  IntVar* var;
  int32_t value;
};

// An owned array of cut records, one per objective level.
template <typename Record>
class CutList {
public:
  CutList() = default;
  explicit CutList(uint32_t count) : records_(count ? new Record[count] : nullptr), count_(count) {}
  CutList(const CutList& other) : CutList(other.count_) {
    for (uint32_t i = 0; i < count_; ++i) records_[i] = other.records_[i];
  }
  CutList(CutList&& other) noexcept : records_(other.records_), count_(other.count_) {
    other.records_ = nullptr;
    other.count_ = 0;
  }
  CutList& operator=(CutList other) noexcept {
    std::swap(records_, other.records_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~CutList() { delete[] records_; }

  uint32_t size() const { return count_; }
  Record& operator[](uint32_t i) { return records_[i]; }
  const Record& operator[](uint32_t i) const { return records_[i]; }

private:
  Record* records_ = nullptr;
  uint32_t count_ = 0;
};

struct LexSetMinCut {
  CutList<SetMinCut> records;
};
struct LexSetMaxCut {
  CutList<SetMaxCut> records;
};

class ObjectiveCut {
public:
  // The alternatives in tag order.
  using Alternatives = std::variant<NoObjectiveCut, LexSetMinCut, LexSetMaxCut, SetMaxCut, SetMinCut>;

  ObjectiveCut() = default;
  ObjectiveCut(Alternatives cut) : cut_(std::move(cut)) {}

  uint32_t tag() const { return uint32_t(cut_.index()); }
  const Alternatives& alternative() const { return cut_; }

  // Restricts the objective variables (update reason 16); false when that fails. Restrictions
  // made before a failure stay for the caller's backtrack to undo.
  [[nodiscard]] bool apply() const;
  // Whether the value (a bound) lies beyond the cut, so no solution can satisfy it. A value
  // without levels violates nothing; an absent level where the cut asks for presence does.
  bool isViolatedBy(const ObjectiveValue& value) const;
  // Whether this cut excludes strictly more than `other`; nothing is tighter than a missing cut
  // only when it is missing too. Different valued alternatives are never tighter.
  bool isTighterThan(const ObjectiveCut& other) const;
  // Whether every value this cut admits, `other` admits too: the same cut, or a tighter one.
  bool admitsNoMoreThan(const ObjectiveCut& other) const;
  // Appends the cut as literals on the objective variables (`onObjective` set, `index` the
  // level): kind 4 (at most) for a maximum, kind 6 (at least) for a minimum, one per record before
  // a list's terminator but those held absent. A single cut takes the sign passed; in a list every
  // literal is positive but the last, which takes the sign passed. Nothing for a missing cut.
  void appendLiterals(bool positive, SerializedLiteralList& list) const;
  // The bound proven once a search under this cut is exhausted; absent on a level where the cut
  // asked only for presence.
  ObjectiveValue provenBound() const;
  // Whether an exhausted search under this cut proves the whole objective: true unless a list
  // ends in a terminator, whose exhaustion proves only the levels before it.
  bool restrictsEveryLevel() const;
  // The number of leading levels the cut restricts: 0 for no cut, 1 for a single cut, the
  // records before the terminator for a list.
  uint32_t restrictedLevels() const;
  void print(std::ostream& out) const;

private:
  Alternatives cut_;
};

// A cut only values strictly better than `value` by the larger of the two gaps satisfy; on a
// lexicographic objective the leading levels within the larger tolerance of the known bound are
// held no worse and the next one must improve.
ObjectiveCut makeImprovingCut(const Objective& objective, const ObjectiveValue& value);
// Of the first `heldLevels` levels a lexicographic cut holds at the values `held`, the first one
// before the last that differs from the known `bound`'s (a level the gaps closed short of it);
// `kNoHeldLevel` when there is none. Only when there is none does refuting the cut bound the
// optimum at the level after the held ones.
constexpr uint32_t kNoHeldLevel = 0xFFFFFFFFu;
uint32_t levelHeldShortOfBound(const ObjectiveValue& held, const ObjectiveValue& bound,
                               uint32_t heldLevels);
// On a lexicographic objective: the first `level` levels of `value` held no worse and level
// `level` asked to improve by one unit, whatever the gaps. Refuted under levels held at their
// known bound, it proves the value's own level: that level then is at its bound too.
ObjectiveCut makeLevelImprovingCut(const Objective& objective, const ObjectiveValue& value,
                                   uint32_t level);
// `makeImprovingCut`, or `makeLevelImprovingCut` at the first level it would hold short of the
// known bound: the cut a search starting from its root takes, so that its refutation proves a
// bound on every level of the optimum. (A search adopts the improving cuts of the solutions it
// finds under it: those stay nested in it.)
ObjectiveCut makeProvingImprovingCut(const Objective& objective, const ObjectiveValue& value);
// A cut every value at least as good as `value` satisfies.
ObjectiveCut makeNotWorseCut(const Objective& objective, const ObjectiveValue& value);
// The cut asking whether a solution exists at the known bound, widened by the larger gap (level 0
// only).
ObjectiveCut makeMinimumProbeCut(const Objective& objective, const ObjectiveValue& bound);
// At most `value` on level 0 when minimising, at least `value` when maximising.
ObjectiveCut makeCutAtValue(const Objective& objective, int32_t value);

// Level 0 truncated toward zero and held within ±2^30, beyond every value, or `absent` when the
// level is NaN or missing: sums and differences of two such levels fit 32 bits.
int32_t clampedFirstLevel(const ObjectiveValue& value, int32_t absent);
inline constexpr int32_t kFarObjectiveLevel = 1073741824;

}  // namespace morvane::worker
