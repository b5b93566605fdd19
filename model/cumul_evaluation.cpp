/*
 * Builds and caches the lower and upper step profiles of a cumulative expression and decides
 * capacity bounds from them. computeCumulProfile walks the expression with a stack that carries a
 * negation flag. Each pulse or step leaf appends signed height changes (events) to a lower and an
 * upper list. Each list is then sorted and turned into points of running sums, and the points are
 * stored on the node until dropCumulProfile frees them.
 */
#include "model/cumul_evaluation.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "model/ast_node.h"

namespace morvane::model {

namespace {

struct Event {
  int32_t time;
  int64_t delta;
};

struct Events {
  std::vector<Event> lower;
  std::vector<Event> upper;
};

struct Range {
  int64_t lo;
  int64_t hi;
};

bool isAbsent(const AstNode* node) { return node->presenceStatus() == PresenceStatus::Absent; }
bool isPresent(const AstNode* node) { return node->presenceStatus() == PresenceStatus::Present; }

// The height's range, negated and swapped under a negation.
Range heightRange(const AstNode* height, bool negated) {
  const AstExprNode* h = height->as<AstExprNode>();
  if (negated) return {-int64_t(h->intMax()), -int64_t(h->intMin())};
  return {h->intMin(), h->intMax()};
}

bool isZeroHeight(const AstNode* height) {
  const AstExprNode* h = height->as<AstExprNode>();
  return isPresent(height) && h->intMin() == 0 && h->intMax() == 0;
}

void addPulse(AstNode* node, bool negated, Events& events) {
  AstNode* interval = node->arg(0);
  AstNode* height = node->arg(1);
  const AstIntervalVar& i = *interval->as<AstIntervalVar>();
  // An absent interval, an interval that cannot have length, or an absent or zero height adds
  // nothing to either profile.
  if (isAbsent(interval) || i.lengthMax == 0 || isAbsent(height) || isZeroHeight(height)) return;
  const Range h = heightRange(height, negated);
  // Each bound is loosened over the widest span the interval might cover, from startMin to endMax.
  // For example, start 0..5, end 8..12 and height 2..3 put +3 on the upper profile over [0, 12).
  if (h.hi > 0) {
    events.upper.push_back({i.startMin, h.hi});
    events.upper.push_back({i.endMax, -h.hi});
  }
  if (h.lo < 0) {
    events.lower.push_back({i.startMin, h.lo});
    events.lower.push_back({i.endMax, -h.lo});
  }
  // A present interval whose latest start precedes its earliest end surely covers [startMax,
  // endMin). A positive minimum height lifts the lower profile there (in the example above, +2
  // over [5, 8)), and a negative maximum height lowers the upper profile there.
  if (isPresent(interval) && isPresent(height) && i.startMax < i.endMin) {
    if (h.lo > 0) {
      events.lower.push_back({i.startMax, h.lo});
      events.lower.push_back({i.endMin, -h.lo});
    }
    if (h.hi < 0) {
      events.upper.push_back({i.startMax, h.hi});
      events.upper.push_back({i.endMin, -h.hi});
    }
  }
}

void addStepAtStartOrEnd(AstNode* node, bool negated, Events& events) {
  AstNode* interval = node->arg(0);
  AstNode* height = node->arg(1);
  if (isAbsent(interval) || isAbsent(height) || isZeroHeight(height)) return;
  const AstIntervalVar& i = *interval->as<AstIntervalVar>();
  const bool atEnd = node->as<AstStepAtStartOrEnd>()->atEnd != 0;
  // A step is never undone, so no event closes it. `early` and `late` bound the time at which it
  // takes effect.
  const int32_t early = atEnd ? i.endMin : i.startMin;
  const int32_t late = atEnd ? i.endMax : i.startMax;
  const Range h = heightRange(height, negated);
  // An interval that may be absent may never make the step, so each profile only takes the height
  // that loosens it.
  if (!isPresent(interval)) {
    if (h.hi > 0) events.upper.push_back({early, h.hi});
    if (h.lo < 0) events.lower.push_back({early, h.lo});
  } else if (!isPresent(height)) {
    if (h.hi >= 1) events.upper.push_back({early, h.hi});
    if (h.lo < 0) events.lower.push_back({early, h.lo});
  } else {
    // A positive maximum raises the upper bound as early as possible, while a non-negative minimum
    // raises the lower bound only once the step has surely happened. For example, start 3..7 with
    // height 2..4 gives +4 on the upper profile at 3 and +2 on the lower at 7.
    events.upper.push_back({h.hi > 0 ? early : late, h.hi});
    events.lower.push_back({h.lo >= 0 ? late : early, h.lo});
  }
}

void addStepAt(AstNode* node, bool negated, Events& events) {
  AstNode* height = node->arg(0);
  if (isAbsent(height) || isZeroHeight(height)) return;
  const int32_t time = node->as<AstStepAt>()->time;
  const Range h = heightRange(height, negated);
  // A present height steps both profiles at the fixed time; an optional one only loosens each
  // bound.
  if (isPresent(height)) {
    events.lower.push_back({time, h.lo});
    events.upper.push_back({time, h.hi});
    return;
  }
  if (h.lo < 0) events.lower.push_back({time, h.lo});
  if (h.hi > 0) events.upper.push_back({time, h.hi});
}

// Sorted events to points: a point is written where the time changes and the running sum
// differs from the last value written.
std::vector<CumulPoint> toPoints(std::vector<Event>& events) {
  // Events sharing a time are summed before any point is written, so the unstable order within one
  // time is harmless.
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.time < b.time; });
  std::vector<CumulPoint> points;
  int32_t previousTime = kTimeMin;
  int64_t lastValue = INT64_MIN;
  int64_t sum = 0;
  for (const Event& e : events) {
    // A point records the sum after all events at previousTime. The INT64_MIN start forces a
    // leading point at kTimeMin unless the first event lies there. For example, events (0,+3) and
    // (12,-3) give (kTimeMin,0), (0,3), and after the loop (12,0).
    if (e.time != previousTime && sum != lastValue) {
      points.push_back({sum, previousTime});
      lastValue = sum;
    }
    sum += e.delta;
    previousTime = e.time;
  }
  if (events.empty()) {
    points.push_back({0, kTimeMin});
  } else if (sum != lastValue) {
    points.push_back({sum, previousTime});
  }
  return points;
}

}  // namespace

CumulEvaluation* CumulEvaluation::create(uint32_t firstCount, uint32_t secondCount) {
  // Holding both arrays in unique_ptr means a throwing allocation frees what was already taken.
  std::unique_ptr<CumulPoint[]> first(new CumulPoint[firstCount]());
  std::unique_ptr<CumulPoint[]> second(new CumulPoint[secondCount]());
  CumulEvaluation* record = new CumulEvaluation{first.get(), firstCount, second.get(), secondCount};
  first.release();
  second.release();
  return record;
}

void CumulEvaluation::destroy(CumulEvaluation* record) {
  if (record == nullptr) return;
  delete[] record->first;
  delete[] record->second;
  delete record;
}

const CumulEvaluation& computeCumulProfile(AstNode* node) {
  assert(isCumulExprKind(node->kind));
  AstCumulNode* cumul = node->as<AstCumulNode>();
  // The cached profiles keep the ranges from when they were built until dropCumulProfile runs.
  if (cumul->cumulEvaluation != nullptr) return *cumul->cumulEvaluation;
  Events events;
  // The flag is true under an odd number of negations; CumulMinus flips it for its second argument
  // only. A sub-expression reached along two paths is added once per path, as the sum requires.
  // arg() may shorten link chains in place.
  std::vector<std::pair<AstNode*, bool>> stack{{node, false}};
  while (!stack.empty()) {
    auto [n, negated] = stack.back();
    stack.pop_back();
    switch (n->kind) {
      case AstKind::CumulPlus:
        stack.push_back({n->arg(1), negated});
        stack.push_back({n->arg(0), negated});
        break;
      case AstKind::CumulMinus:
        stack.push_back({n->arg(1), !negated});
        stack.push_back({n->arg(0), negated});
        break;
      case AstKind::CumulNeg:
        stack.push_back({n->arg(0), !negated});
        break;
      case AstKind::CumulSum:
      case AstKind::CumulExprArray:
        for (uint32_t i = 0; i < n->argCount; ++i) stack.push_back({n->arg(i), negated});
        break;
      case AstKind::Pulse:
        addPulse(n, negated, events);
        break;
      case AstKind::StepAtStartOrEnd:
        addStepAtStartOrEnd(n, negated, events);
        break;
      case AstKind::StepAt:
        addStepAt(n, negated, events);
        break;
      default:
        assert(false && "not a cumulative expression");
        break;
    }
  }
  const std::vector<CumulPoint> lower = toPoints(events.lower);
  const std::vector<CumulPoint> upper = toPoints(events.upper);
  CumulEvaluation* record = CumulEvaluation::create(static_cast<uint32_t>(lower.size()),
                                                    static_cast<uint32_t>(upper.size()));
  std::copy(lower.begin(), lower.end(), record->first);
  std::copy(upper.begin(), upper.end(), record->second);
  cumul->cumulEvaluation = record;
  return *record;
}

void dropCumulProfile(AstNode* node) {
  AstCumulNode* cumul = node->as<AstCumulNode>();
  CumulEvaluation::destroy(cumul->cumulEvaluation);
  cumul->cumulEvaluation = nullptr;
}

namespace {

bool anyAbove(const CumulPoint* points, uint32_t count, int64_t limit) {
  return std::any_of(points, points + count, [&](const CumulPoint& p) { return p.value > limit; });
}

bool anyBelow(const CumulPoint* points, uint32_t count, int64_t limit) {
  return std::any_of(points, points + count, [&](const CumulPoint& p) { return p.value < limit; });
}

}  // namespace

CumulVerdict cumulLeVerdict(const CumulEvaluation& profile, int32_t limit) {
  // Even the least possible value exceeding the limit makes `<=` impossible. If only the upper
  // profile exceeds it, the outcome is undecided. The limit is widened to 64 bits, so sums beyond
  // 32 bits compare correctly.
  if (anyAbove(profile.first, profile.firstCount, limit)) return {false, false};
  if (anyAbove(profile.second, profile.secondCount, limit)) return {false, true};
  return {true, true};
}

CumulVerdict cumulGeVerdict(const CumulEvaluation& profile, int32_t limit) {
  // This is the mirror case: the upper profile below the limit makes `>=` impossible, and the
  // lower profile below it leaves it undecided.
  if (anyBelow(profile.second, profile.secondCount, limit)) return {false, false};
  if (anyBelow(profile.first, profile.firstCount, limit)) return {false, true};
  return {true, true};
}

}  // namespace morvane::model
