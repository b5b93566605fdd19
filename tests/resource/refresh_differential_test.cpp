// Selective refreshes of the resource orders against the full refresh. Random models of noOverlaps,
// pulse cumuls (constant and variable heights, optional tasks) and precedences go through random
// decisions and backtracks twice: once with every event dirtying every order, once with events
// dirtying only the orders whose keys they changed. Both runs must reach the same domains and the
// same failures after every step. The selective run also checks, after every successful
// propagation, that each order whose dirty bit is clear is what a refresh would make of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/resource/cumul.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

// The end range is not given; the run builds it as [sMin + lMin, sMax + lMax].
struct RefreshIntervalSpec {
  PresenceStatus presence;
  int32_t sMin, sMax, lMin, lMax;
};

// interval indexes RefreshModel::intervals. height is used only when heightVar is -1.
struct RefreshTaskSpec {
  uint32_t interval;
  int32_t height;
  // -1: the constant height; otherwise the index of a height variable.
  int32_t heightVar;
};

// capacity and heights matter only when cumul is set; otherwise the tasks go to a noOverlap.
struct RefreshResourceSpec {
  bool cumul;
  int32_t capacity;
  std::vector<RefreshTaskSpec> tasks;
};

struct RefreshHeightSpec {
  PresenceStatus presence;
  int32_t lo, hi;
};

// The constraint is end(before) + delay <= start(after), as describe prints it.
struct RefreshPrecedenceSpec {
  uint32_t before, after;
  int32_t delay;
};

struct RefreshModel {
  uint32_t noOverlapLevel, cumulLevel;
  int32_t discreteLimit;
  std::vector<RefreshIntervalSpec> intervals;
  std::vector<RefreshHeightSpec> heights;
  std::vector<RefreshResourceSpec> resources;
  std::vector<RefreshPrecedenceSpec> precedences;

  // Printed with every failed assertion, so a seed's model can be read without rerunning the
  // generator.
  std::string describe() const {
    std::ostringstream s;
    s << "levels noOverlap " << noOverlapLevel << " cumul " << cumulLevel << " discrete limit " << discreteLimit
      << "\n";
    for (size_t i = 0; i < intervals.size(); ++i) {
      const RefreshIntervalSpec& v = intervals[i];
      s << "  interval " << i << (v.presence == Present ? " present" : " optional") << " start [" << v.sMin << ","
        << v.sMax << "] length [" << v.lMin << "," << v.lMax << "]\n";
    }
    for (size_t i = 0; i < heights.size(); ++i) {
      s << "  height " << i << (heights[i].presence == Present ? " present" : " optional") << " [" << heights[i].lo
        << "," << heights[i].hi << "]\n";
    }
    for (const RefreshResourceSpec& r : resources) {
      s << (r.cumul ? "  cumul capacity " + std::to_string(r.capacity) + ":" : std::string("  noOverlap:"));
      for (const RefreshTaskSpec& t : r.tasks) {
        s << " " << t.interval;
        if (r.cumul) s << (t.heightVar < 0 ? "h" + std::to_string(t.height) : "v" + std::to_string(t.heightVar));
      }
      s << "\n";
    }
    for (const RefreshPrecedenceSpec& p : precedences) {
      s << "  end " << p.before << " + " << p.delay << " <= start " << p.after << "\n";
    }
    return s.str();
  }
};

// Deterministic for a given seed. The noOverlap level is 1 to 4, the cumul level 1 to 3, and the
// discrete limit 64 or 0. There are 5 to 13 intervals, with starts in [0, 19], start slack 0 to 17
// and lMin 0 to 6. One interval in four is optional. One in three gets a variable length, 0 to 3
// wider.
RefreshModel makeRefreshModel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  RefreshModel m;
  m.noOverlapLevel = 1 + pick(4);
  m.cumulLevel = 1 + pick(3);
  m.discreteLimit = pick(2) ? 64 : 0;
  const uint32_t n = 5 + pick(9);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t sMin = int32_t(pick(20));
    const int32_t lMin = int32_t(pick(7));
    m.intervals.push_back({pick(4) == 0 ? Optional : Present, sMin, sMin + int32_t(pick(18)), lMin,
                           lMin + (pick(3) == 0 ? int32_t(pick(4)) : 0)});
  }
  // Each of 1 to 3 resources takes each interval with chance 2/3, using constant heights 1 to 3
  // and a capacity of 1 to 5. One cumul task in four gets its own height variable, with lo 0 to 2
  // and a width of 0 to 2. One such variable in three is optional.
  const uint32_t resources = 1 + pick(3);
  for (uint32_t k = 0; k < resources; ++k) {
    RefreshResourceSpec r{pick(2) == 0, 1 + int32_t(pick(5)), {}};
    for (uint32_t i = 0; i < n; ++i) {
      if (pick(3) == 0) continue;
      RefreshTaskSpec t{i, 1 + int32_t(pick(3)), -1};
      if (r.cumul && pick(4) == 0) {
        t.heightVar = int32_t(m.heights.size());
        const int32_t lo = int32_t(pick(3));
        m.heights.push_back({pick(3) == 0 ? Optional : Present, lo, lo + int32_t(pick(3))});
      }
      r.tasks.push_back(t);
    }
    // A resource with fewer than two tasks is dropped, so a model may end up with no resource at
    // all.
    if (r.tasks.size() >= 2) m.resources.push_back(r);
  }
  // Zero to three precedences; a pair that draws the same interval twice is skipped.
  for (uint32_t k = pick(4); k > 0; --k) {
    const uint32_t a = pick(n), b = pick(n);
    if (a != b) m.precedences.push_back({a, b, int32_t(pick(3))});
  }
  return m;
}

// The state after one step: the outcome code and every domain.
struct RefreshStep {
  // The propagation result, -1 when the decision alone emptied a present variable, or -2 after a
  // backtrack.
  int outcome;
  std::vector<int32_t> domains;
};

class RefreshRun {
public:
  // The same model is built with fullRefresh_ set on every resource, or on none, before posting.
  // Each run owns a fresh worker, made here and destroyed by the destructor, so copying is
  // deleted.
  RefreshRun(const RefreshModel& m, bool full) {
    WorkerParameters params;
    params.noOverlapPropagationLevel = m.noOverlapLevel;
    params.cumulPropagationLevel = m.cumulLevel;
    params.discreteLowCapacityLimit = m.discreteLimit;
    createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
    uint32_t index = 0;
    for (const RefreshIntervalSpec& s : m.intervals) {
      intervals_.push_back(createIntervalVar(index++, s.presence, s.sMin, s.sMax, s.sMin + s.lMin, s.sMax + s.lMax,
                                             s.lMin, s.lMax, nullptr));
    }
    index = 0;
    // Height indices restart at 0, apart from the interval indices.
    for (const RefreshHeightSpec& h : m.heights) heights_.push_back(createIntVar(index++, packRange(h.lo, h.hi), h.presence, nullptr));
    for (const RefreshResourceSpec& r : m.resources) {
      std::vector<IntervalVar*> tasks;
      std::vector<int32_t> constants;
      std::vector<IntVar*> variables;
      for (const RefreshTaskSpec& t : r.tasks) {
        tasks.push_back(intervals_[t.interval]);
        constants.push_back(t.height);
        variables.push_back(t.heightVar < 0 ? nullptr : heights_[size_t(t.heightVar)]);
      }
      Resource* resource;
      if (r.cumul) {
        resource = createPulseResource(tasks.data(), uint32_t(tasks.size()), constants.data(), variables.data());
        resource->fullRefresh_ = full;
        Cumul::postCapacity(resource, r.capacity);
      } else {
        resource = createSequenceResource(tasks.data(), uint32_t(tasks.size()), nullptr, 0);
        resource->fullRefresh_ = full;
        NoOverlap::post(resource, nullptr);
      }
      resources_.push_back(resource);
    }
    for (const RefreshPrecedenceSpec& p : m.precedences) {
      postPrecedence(intervals_[p.before], false, false, false, intervals_[p.after], true, false, p.delay);
    }
    thisWorker().finishModel();
  }
  ~RefreshRun() { destroyWorker(); }
  RefreshRun(const RefreshRun&) = delete;
  RefreshRun& operator=(const RefreshRun&) = delete;

  // The root propagation, then `steps` random decisions and backtracks.
  std::vector<RefreshStep> run(uint32_t seed, uint32_t steps, std::string& broken) {
    Worker& w = thisWorker();
    std::vector<RefreshStep> out;
    int r = runInitialPropagation();
    out.push_back(record(r, broken));
    if (r != 0) return out;
    std::mt19937 rng(seed * 7919 + 1);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<TrailMark> marks;
    for (uint32_t s = 0; s < steps && broken.empty(); ++s) {
      // One step in five backtracks to a random earlier mark. undoTo restores the state from
      // before that choice, and resize drops that mark and every later one.
      if (!marks.empty() && pick(5) == 0) {
        const size_t keep = pick(uint32_t(marks.size()));
        w.undoTo(marks[keep]);
        marks.resize(keep);
        out.push_back(record(-2, broken));
        continue;
      }
      marks.push_back(w.pushChoice());
      int outcome = decide(pick) ? w.propagate() : -1;
      // When the decision itself fails, propagation is skipped. The events it queued are dropped
      // so they do not run in a later step.
      if (outcome == -1) w.varEventQueue_.clear();
      out.push_back(record(outcome, broken));
      // Every non-zero outcome, a failure or -1, is undone at once, so marks only ever lead to
      // successful states.
      if (outcome != 0) {
        w.undoTo(marks.back());
        marks.pop_back();
      }
    }
    return out;
  }

private:
  // One random decision on an interval or a height; false when it empties a present variable.
  template <class Pick>
  bool decide(Pick& pick) {
    // One decision in six touches a height when there are any. The three choices fix it at its
    // min, raise its min by one, or make it present.
    if (!heights_.empty() && pick(6) == 0) {
      IntVar* h = heights_[pick(uint32_t(heights_.size()))];
      if (h->isAbsent()) return true;
      switch (pick(3)) {
        case 0: return h->setValue(h->min) != 0;
        case 1: return h->setMin(h->min + 1) != 0;
        default: return h->setRange(h->min, h->max, Present) != 0;
      }
    }
    IntervalVar* v = intervals_[pick(uint32_t(intervals_.size()))];
    if (v->isAbsent()) return true;
    // Cases 0 and 1 move a bound by 1 to slack + 2. The largest steps go past the other bound of
    // the start range.
    const int32_t slack = v->startMax - v->startMin;
    switch (pick(7)) {
      case 0:
        return v->setAttributeRange(AttrStart, packRange(v->startMin + 1 + int32_t(pick(uint32_t(slack) + 2)), kTimeMax),
                                    Optional, kReasonSearch) != 0;
      case 1:
        return v->setAttributeRange(AttrEnd, packRange(-kTimeMax, v->endMax - 1 - int32_t(pick(uint32_t(slack) + 2))),
                                    Optional, kReasonSearch) != 0;
      case 2:
      // SetTimes takes two of the seven cases, so it is drawn twice as often.
      case 3:
        // SetTimes: the start fixed at its earliest value.
        return v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMin), Optional, kReasonSearch) != 0;
      case 4:
        return v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMin), Present, kReasonSearch) != 0;
      // A present task always gets a longer lengthMin. An optional one gets that or becomes
      // absent, each half the time.
      case 5:
        return v->isPresent() || pick(2) ? v->setAttributeRange(AttrLength, packRange(v->lengthMin + 1, kLengthMax),
                                                                Optional, kReasonSearch) != 0
                                         : v->setAbsent() != 0;
      default:
        return v->setAttributeRange(AttrEnd, packRange(v->endMax, v->endMax), Optional, kReasonSearch) != 0;
    }
  }

  // Seven numbers per interval and three per height, always in the same order, so comparing two
  // vectors compares every domain.
  RefreshStep record(int outcome, std::string& broken) {
    RefreshStep s{outcome, {}};
    for (const IntervalVar* v : intervals_) {
      s.domains.insert(s.domains.end(), {int32_t(v->header.presence()), v->startMin, v->startMax, v->endMin,
                                         v->endMax, v->lengthMin, v->lengthMax});
    }
    for (const IntVar* h : heights_) s.domains.insert(s.domains.end(), {int32_t(h->header.presence()), h->min, h->max});
    // Orders are checked only after a successful propagation. Only the first resource that fails
    // is reported.
    if (outcome == 0) {
      for (size_t k = 0; k < resources_.size() && broken.empty(); ++k) broken = checkCleanOrders(resources_[k], k);
    }
    return s;
  }

  // Each order whose dirty bit is clear holds the live tasks a refresh would keep, with their
  // current keys and presence, in key order.
  static std::string checkCleanOrders(const Resource* r, size_t which) {
    Worker& w = thisWorker();
    // An undo that crossed a refresh is found by the next event or refresh: until then the
    // orders are known to be stale.
    if (r->trailedEpoch_ != r->refreshEpoch_) return {};
    // bits[k] is the dirty bit of order k. ByStartMin also has a separate sort bit. While that bit
    // is set, its keys must still be fresh, but their order is not checked.
    const uint8_t bits[4] = {DirtyStartMinRefresh, DirtyStartMax, DirtyEndMin, DirtyEndMax};
    for (unsigned k = 0; k < 4; ++k) {
      if (r->dirty_ & bits[k]) continue;
      const bool sorted = k != Resource::ByStartMin || !(r->dirty_ & DirtyStartMinSort);
      const ResourceTask* a = r->tasks(Resource::Order(k));
      for (uint32_t p = 0; p < r->liveCounts_[k]; ++p) {
        const IntervalVar* v = w.intervalVarAt(a[p].intervalWord);
        // Max orders store negated keys, so ascending keys give descending bounds. For example,
        // startMax 7 and 4 become keys -7 and -4, and the task with startMax 7 comes first.
        const int32_t keys[4] = {v->startMin, -v->startMax, v->endMin, -v->endMax};
        std::ostringstream s;
        s << "resource " << which << " order " << k << " position " << p << " task " << a[p].index;
        if (a[p].key != keys[k]) return s.str() + ": stale key";
        // The presence bits of intervalWord must match the variable's current presence.
        if ((a[p].intervalWord & kPresenceBits) != v->header.presence()) return s.str() + ": stale presence";
        if (v->isAbsent()) return s.str() + ": absent task live";
        if (sorted && p > 0 && a[p - 1].key > a[p].key) return s.str() + ": out of order";
      }
    }
    return {};
  }

  std::vector<IntervalVar*> intervals_;
  std::vector<IntVar*> heights_;
  std::vector<Resource*> resources_;
};

// Each run sits in its own block, so its destructor destroys the worker before the next one is
// created. A broken order in either run is reported before the two step lists are compared.
TEST(ResourceRefreshTest, SelectiveRefreshDeducesAsTheFullOne) {
  constexpr uint32_t kSeeds = 400;
  constexpr uint32_t kSteps = 80;
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const RefreshModel model = makeRefreshModel(seed);
    std::string brokenFull, brokenSelective;
    std::vector<RefreshStep> full, selective;
    {
      RefreshRun run(model, true);
      full = run.run(seed, kSteps, brokenFull);
    }
    {
      RefreshRun run(model, false);
      selective = run.run(seed, kSteps, brokenSelective);
    }
    ASSERT_EQ(brokenFull, "") << "seed " << seed << "\n" << model.describe();
    ASSERT_EQ(brokenSelective, "") << "seed " << seed << " after step " << selective.size() - 1 << "\n"
                                   << model.describe();
    ASSERT_EQ(full.size(), selective.size()) << "seed " << seed << "\n" << model.describe();
    for (size_t s = 0; s < full.size(); ++s) {
      ASSERT_EQ(full[s].outcome, selective[s].outcome) << "seed " << seed << " step " << s << "\n"
                                                       << model.describe();
      ASSERT_EQ(full[s].domains, selective[s].domains) << "seed " << seed << " step " << s << "\n"
                                                       << model.describe();
    }
  }
}

// Which orders one event dirties, from clean orders: a pulse cumul at level 1 under a capacity
// nothing reaches, so the timetable deduces nothing.
class ResourceRefreshEventTest : public ResourceFixture {
protected:
  // height is the height variable of v[3], the only task without a constant height.
  struct Built {
    std::vector<IntervalVar*> v;
    IntVar* height;
    Resource* r;
  };

  // The tasks have a fixed length of 3, an optional length of 2, a variable length from 2 to 5,
  // and a length of 1 with height variable [1, 3]. Heights add up to at most 6, below capacity 10.
  // clean then refreshes and indexes every order and asserts that no dirty bit is left, so every
  // row starts from clean orders.
  Built build(bool full) {
    WorkerParameters params;
    params.cumulPropagationLevel = 1;
    restart(params);
    Built b;
    b.v = {interval(Present, 0, 10, 3), interval(Optional, 0, 10, 2), interval(Present, 0, 10, 2, 5),
           interval(Present, 0, 10, 1)};
    b.height = createIntVar(0, packRange(1, 3), Present, nullptr);
    const int32_t heights[] = {1, 1, 1, 1};
    IntVar* heightVars[] = {nullptr, nullptr, nullptr, b.height};
    b.r = createPulseResource(b.v.data(), 4, heights, heightVars);
    b.r->fullRefresh_ = full;
    Cumul::postCapacity(b.r, 10);
    w().finishModel();
    EXPECT_EQ(runInitialPropagation(), 0);
    clean(b.r);
    return b;
  }
  static void clean(Resource* r) {
    r->refreshTasks();
    r->sortTasks();
    r->refreshByStartMax();
    r->refreshByEndMin();
    r->refreshByEndMax();
    r->indexByStartMin();
    r->indexByEndMax();
    ASSERT_EQ(r->dirty_ & kDirtyAll, 0);
  }
};

TEST_F(ResourceRefreshEventTest, EventsDirtyTheOrdersOfTheKeysTheyChange) {
  // The three startMin bits go together: refresh, sort and positions.
  constexpr uint8_t kStartMin = DirtyStartMinRefresh | DirtyStartMinSort | DirtyStartMinPositions;
  constexpr uint8_t kEndMax = DirtyEndMax | DirtyEndMaxPositions;
  struct Row {
    const char* what;
    bool full;
    std::function<void(Built&)> change;
    uint8_t dirty;
  };
  const Row rows[] = {
      {"startMin of a fixed length: startMin and endMin", false, [](Built& b) { b.v[0]->assignStartMin(2); },
       kStartMin | DirtyEndMin},
      {"endMax of a fixed length: endMax and startMax", false, [](Built& b) { b.v[0]->assignEndMax(9); },
       kEndMax | DirtyStartMax},
      {"lengthMin: endMin only", false, [](Built& b) { b.v[2]->assignLengthMin(4); }, DirtyEndMin},
      {"lengthMax: endMax only", false, [](Built& b) { b.v[2]->assignLengthMax(3); }, kEndMax},
      {"an optional task made present: all", false,
       [](Built& b) { ASSERT_EQ(b.v[1]->setAttributeRange(AttrStart, packRange(0, 10), Present, kReasonSearch), 1); },
       kDirtyAll},
      {"an optional task's startMin: startMin and endMin", false, [](Built& b) { b.v[1]->assignStartMin(1); },
       kStartMin | DirtyEndMin},
      {"a height: all", false, [](Built& b) { ASSERT_EQ(b.height->setMin(2), 1); }, kDirtyAll},
      {"an end at the horizon: all", false,
       [](Built& b) {
         // Setting horizon_ by hand puts the new endMax of 5 exactly at the horizon.
         b.r->horizon_ = 5;
         b.v[0]->assignEndMax(5);
       },
       kDirtyAll},
      {"the full refresh: all", true, [](Built& b) { b.v[0]->assignStartMin(2); }, kDirtyAll},
      {"after an undo over a refresh: all", false,
       [](Built& b) {
         // A refresh inside the choice is undone. The event after the undo must then dirty every
         // order, matching the epoch test in checkCleanOrders.
         const TrailMark m = thisWorker().pushChoice();
         b.v[0]->assignStartMin(2);
         ASSERT_EQ(thisWorker().dispatchVarEvents(), 0);
         clean(b.r);
         thisWorker().undoTo(m);
         thisWorker().pushChoice();
         b.v[0]->assignEndMax(12);
       },
       kDirtyAll},
      {"after an undo over no refresh: the event's orders", false,
       [](Built& b) {
         // The events are dropped without dispatch, so no refresh happens before the undo, and the
         // later event dirties only its own orders.
         const TrailMark m = thisWorker().pushChoice();
         b.v[0]->assignStartMin(2);
         thisWorker().varEventQueue_.clear();
         thisWorker().undoTo(m);
         thisWorker().pushChoice();
         b.v[0]->assignEndMax(12);
       },
       kEndMax | DirtyStartMax},
  };
  for (const Row& row : rows) {
    Built b = build(row.full);
    // The choice is pushed so the row's changes are trailed.
    w().pushChoice();
    row.change(b);
    ASSERT_EQ(w().dispatchVarEvents(), 0) << row.what;
    // Bits outside kDirtyAll, such as TimetableOn, are masked off.
    EXPECT_EQ(b.r->dirty_ & kDirtyAll, row.dirty) << row.what;
  }
}

}  // namespace
}  // namespace morvane::worker
