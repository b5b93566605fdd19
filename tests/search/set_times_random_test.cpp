// A random walk of SetTimes steps and undos over random precedence models. At every node the
// current heuristic's choice is checked against a brute-force minimum over all candidates, and
// undoing to any earlier mark must give back the regions, the window, the postponed list and the
// postponement bits exactly as they were copied at that mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

#include "set_times_fixture.h"

namespace morvane::worker {
namespace {

// Copies the parts of SetTimes that undo must restore. Slots from firstActive_ to the split are
// kept in order, and the rest of the live region as a multiset, so only the ordered part has to
// come back in the same positions.
struct Snapshot {
  uint32_t firstActive, eligibleEnd, liveEnd, orderedEnd, windowsLeft, postponedCount;
  int32_t windowBound;
  std::vector<std::pair<uint32_t, uint32_t>> orderedSlots;  // exact below orderedEnd_
  std::multiset<std::pair<uint32_t, uint32_t>> unorderedSlots;
  std::vector<std::pair<uint32_t, int32_t>> postponed;
  std::vector<uint16_t> postponementBits;

  // The defaulted comparison checks every field, so any restored value that differs, or an
  // out-of-order slot below the split, fails the undo checks.
  bool operator==(const Snapshot&) const = default;
};

using Keys = std::tuple<int32_t, int32_t, uint32_t>;

// Once `self` is present with a fixed start t, `other` starts at t + delay at the earliest: a
// decision that pushes another interval, as a resource would, so that entries leave the window.
struct PushRecord {
  CallbackFn function;
  uint32_t next;
  IntervalVar* self;
  IntervalVar* other;
  int32_t delay;
};
// Does nothing until self is present with startMin == startMax. Then other's start is limited to
// [t + delay, kTimeMax], and the callback returns 1 when that bound cannot be set. For example,
// with self fixed at 7 and delay 3, other's start range becomes [10, kTimeMax].
int32_t pushWhenFixed(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<PushRecord*>(record);
  const IntervalVar* v = r->self;
  if (!v->isPresent() || v->startMin != v->startMax) return 0;
  const uint64_t range = packRange(v->startMin + r->delay, kTimeMax);
  return r->other->setAttributeRange(AttrStart, range, Optional, kReasonChecked) ? 0 : 1;
}

class SetTimesRandomTest : public testing::SetTimesFixture {
protected:
  Snapshot snapshot() {
    SetTimes& s = st();
    Snapshot out{s.firstActive_, s.eligibleEnd_, s.liveEnd_, s.orderedEnd_, s.windowsLeft_,
                 s.postponedCount_, s.windowBound_, {}, {}, {}, {}};
    // Clamps orderedEnd_ into [firstActive_, liveEnd_]. For example, firstActive_ 4, orderedEnd_ 2
    // and liveEnd_ 10 give split 4, so no slot is compared in order.
    const uint32_t split = std::min<uint32_t>(std::max<uint32_t>(s.orderedEnd_, s.firstActive_), s.liveEnd_);
    for (uint32_t i = s.firstActive_; i < split; ++i) {
      out.orderedSlots.emplace_back(s.candidates_[i].interval, s.candidates_[i].key);
    }
    for (uint32_t i = split; i < s.liveEnd_; ++i) {
      out.unorderedSlots.emplace(s.candidates_[i].interval, s.candidates_[i].key);
    }
    for (uint32_t i = 0; i < s.postponedCount_; ++i) {
      out.postponed.emplace_back(s.postponed_[i].interval, s.postponed_[i].recordedValue);
    }
    // One flag word per interval, in creation order, holding only the two postponement bits.
    for (IntervalVar* v : vars_) {
      out.postponementBits.push_back(v->header.flags() & (FlagStartPostponed | FlagEndPostponed));
    }
    return out;
  }

  // The keys the heuristic minimises for candidate v (conflict-set rules: only inside the set).
  static Keys keysOf(uint32_t h, const IntervalVar* v, bool isStart, uint32_t key) {
    // Doubling puts an end decision at t (2t) before a start decision at t (2t + 1). End minimum
    // 10 gives 20 and start minimum 10 gives 21.
    const int32_t time = isStart ? 2 * v->startMin + 1 : 2 * v->endMin;
    switch (h) {
      case StartMinEndMaxHeuristics: return {time, v->endMax, key};
      case StartMinStartMaxHeuristics: return {time, isStart ? v->startMax : v->endMax, key};
      case StartMinLengthMinHeuristics: return {time, -v->lengthMin, key};
      case StartMinOnlyHeuristics: return {time, 0, key};
      case EndMinHeuristics: return {v->endMin, time, key};
      case StartMaxEndMinHeuristics: return {isStart ? v->startMax : v->endMax, v->endMin, key};
      case MinSlackHeuristics:
        return {isStart ? v->startMax - v->startMin : v->endMax - v->endMin, 0, key};
      default: return {0, 0, key};  // Priority
    }
  }

  // Brute force over every candidate: the smallest keys the heuristic may return, given the
  // window the selection left (the window-minimum rules look inside it only).
  void checkSelection(uint32_t h, const std::string& where) {
    std::map<const IntervalVar*, uint32_t> keyOf;
    for (uint32_t s = st().firstActive_; s < st().liveEnd_; ++s) keyOf[st().intervalAt(s)] = st().candidates_[s].key;
    // A copy of the generator predicts which rule StartMinCombined will use without moving the
    // real generator; select_ then makes that same draw.
    Random copy = st().random_;
    const uint32_t rule =
        h == StartMinCombinedHeuristics
            ? ((copy.next() & 0x1000000) ? StartMinStartMaxHeuristics : StartMinEndMaxHeuristics)
            : h;
    // Selection runs first so that the window bound read below is the one it left; EndMin may have
    // raised it.
    IntervalVar* chosen = st().select_(st(), true);
    const bool conflictSet = h == StartMaxEndMinHeuristics || h == MinSlackHeuristics || h == PriorityHeuristics;
    // The conflict-set limit is the smallest of the start maxima + 1 of start candidates, the end
    // minima of start candidates with positive length, and the end minima of end candidates. With
    // A starting in [0, 2] with length 1, the limit is min(3, 1) = 1.
    int32_t limit = 2147483647;
    std::vector<std::pair<const IntervalVar*, bool>> candidates;
    for (const IntervalVar* v : vars_) {
      const CandidateKind kind = candidateKind(v);
      if (kind != CandidateKind::Start && kind != CandidateKind::End) continue;
      const bool isStart = kind == CandidateKind::Start;
      ASSERT_TRUE(keyOf.count(v)) << where << "a candidate is not live";
      candidates.emplace_back(v, isStart);
      if (isStart) {
        limit = std::min(limit, v->startMax + 1);
        if (v->lengthMin > 0) limit = std::min(limit, v->endMin);
      } else {
        limit = std::min(limit, v->endMin);
      }
    }
    bool any = false;
    Keys best{};
    for (auto [v, isStart] : candidates) {
      // A start candidate outside the conflict set has startMin >= limit; an end candidate has
      // endMin > limit. The other rules skip anything starting after the window bound.
      if (conflictSet ? (isStart ? v->startMin >= limit : v->endMin > limit) : v->startMin > st().windowBound_) continue;
      const Keys k = keysOf(rule, v, isStart, keyOf[v]);
      if (!any || k < best) best = k;
      any = true;
    }
    // EndMin raises the window until a candidate lies inside, so whenever candidates exist it must
    // find one.
    if (h == EndMinHeuristics && !candidates.empty()) {
      ASSERT_TRUE(any) << where;
    }
    if (!any) {
      EXPECT_EQ(chosen, nullptr) << where;
      return;
    }
    ASSERT_NE(chosen, nullptr) << where;
    const CandidateKind kind = candidateKind(chosen);
    const Keys got = keysOf(rule, chosen, kind == CandidateKind::Start, keyOf[chosen]);
    // For Priority, only the tie-break key is compared.
    if (h == PriorityHeuristics) {
      EXPECT_EQ(std::get<2>(got), std::get<2>(best)) << where;
    } else {
      EXPECT_EQ(got, best) << where;
    }
  }

  // Intervals in creation order; both the snapshot bits and the brute force read them.
  std::vector<IntervalVar*> vars_;
};

TEST_F(SetTimesRandomTest, UndoRestoresTheRegionsAndSelectionsMatchBruteForce) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    WorkerParameters params;
    params.randomSeed = seed;
    // Even seeds use the aggressive dominance rule; the coefficient ranges from 0.5 to 5.
    params.setTimesAggressiveDominance = seed % 2 == 0;
    params.setTimesExtendsCoef = 0.5 * pick(1, 10);  // 1 to about 27 windows
    start(params);
    vars_.clear();
    std::ostringstream instance;
    const int n = pick(3, 30);
    for (int i = 0; i < n; ++i) {
      // Seeds divisible by 3 draw starts in [0, 3], so many intervals start together.
      const int32_t s = pick(0, seed % 3 == 0 ? 3 : 40);  // some models start together
      const int32_t len = pick(0, 6);
      const bool optional = pick(0, 3) == 0;
      vars_.push_back(interval(s, s + pick(0, 30), len, len + pick(0, 3), optional ? Optional : Present));
      instance << "[" << s << "," << vars_.back()->startMax << "]+" << len << (optional ? "?" : "") << " ";
    }
    for (int k = pick(0, 2 * n); k > 0; --k) {
      const int i = pick(0, n - 1);
      const int j = pick(0, n - 1);
      // Precedences run only from a lower to a higher index, so they never form a cycle.
      if (i < j) endBeforeStart(vars_[i], vars_[j]);
    }
    for (int k = pick(0, 3 * n); k > 0; --k) {
      PushRecord push{pushWhenFixed, kNoCallback, vars_[size_t(pick(0, n - 1))],
                      vars_[size_t(pick(0, n - 1))], pick(1, 30)};
      if (push.self != push.other) push.self->addCallback(&push, sizeof push);
    }
    w().finishModel();
    // A model that fails at the root is dropped, and the loop moves on to the next seed.
    if (runInitialPropagation() != 0) {
      TearDown();
      continue;
    }
    st().prepare();
    const uint32_t h = uint32_t(seed % kSetTimesHeuristicCount);
    st().setHeuristic(SetTimesHeuristic(h));
    const std::string where = "seed " + std::to_string(seed) + " heuristic " + std::to_string(h) + " " + instance.str() + ": ";

    std::vector<std::pair<TrailMark, Snapshot>> marks;
    for (int iteration = 0; iteration < 200; ++iteration) {
      // When marks exist, about one action in five undoes instead of stepping.
      const int action = pick(0, 9);
      if (action < 2 && !marks.empty()) {
        // Back to a random earlier mark.
        const size_t m = size_t(pick(0, int(marks.size()) - 1));
        w().undoTo(marks[m].first);
        ASSERT_TRUE(snapshot() == marks[m].second) << where << "undo to mark " << m;
        // Undoing to mark m also invalidates every later mark, so mark m and all after it are
        // dropped.
        marks.resize(m);
        continue;
      }
      // The mark is taken before the selection and the step, so undoing to it must give back this
      // snapshot.
      const TrailMark mark = w().pushChoice();
      marks.emplace_back(mark, snapshot());
      checkSelection(h, where);
      // The test stops at the first failing seed, so the report shows only that seed.
      if (::testing::Test::HasFailure()) return;
      // Clearing the stack before and after the step discards any choice points it pushes; the
      // walk moves back only through its own marks.
      w().search_.stackTop_ = 0;
      const StepResult r = st().step();
      w().search_.stackTop_ = 0;
      // A step that did not progress is undone at once, and the state must match the snapshot
      // taken just before it.
      if (r != StepProgress) {
        w().undoTo(marks.back().first);
        ASSERT_TRUE(snapshot() == marks.back().second) << where << "undo after a failed step";
        marks.pop_back();
      }
    }
    TearDown();
  }
  started_ = false;
}

}  // namespace
}  // namespace morvane::worker
