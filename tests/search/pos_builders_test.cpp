/*
 * Tests the partial-order-schedule builders for noOverlap and pulse resources. Each case restarts
 * the worker with its LNS parameters, posts optional intervals over [0, 100] so that any solution
 * fits, packs one part from a solution and compares its arcs as "a.e->b.s" strings. NoOverlap
 * parts chain the present intervals by start time. Pulse parts are built either by passing
 * capacity along arcs (lnsDiscretePOSAlgorithm 0) or by splitting into chains (1). A result with
 * no arc is the 32-byte header alone.
 */
#include "search/pos/builders.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/model_building.h"
#include "pos_fixture.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"

namespace morvane::worker::testing {
namespace {

// The {start, end} pair that marks an interval absent in a solution.
constexpr std::pair<int32_t, int32_t> kAbsent{Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd};

class PosBuildersTest : public PosFixture {
protected:
  // A noOverlap over the first `n` intervals (optional, so that any solution fits).
  Resource* sequence(uint32_t n, const int32_t* types = nullptr, uint32_t typeCount = 0) {
    // Each call adds n new intervals after those already made, so task i matches the solution's
    // pair i only on a freshly restarted worker.
    std::vector<IntervalVar*> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(interval(Optional, 0, 100, 0, 100));
    return createSequenceResource(v.data(), n, types, typeCount);
  }
  Resource* pulses(const std::vector<int32_t>& heights, int32_t capacity) {
    std::vector<IntervalVar*> v;
    for (uint32_t i = 0; i < heights.size(); ++i) v.push_back(interval(Optional, 0, 100, 0, 100));
    // capacity_ is set after creation, overriding whatever createPulseResource gave it.
    Resource* r = createPulseResource(v.data(), uint32_t(v.size()), heights.data(), nullptr);
    r->capacity_ = capacity;
    return r;
  }
  PosPart* noOverlapPart(Resource* r, const std::vector<std::pair<int32_t, int32_t>>& times) {
    // Both helpers hand the part to keep(), so it is freed at TearDown or at the next restart.
    return keep(buildNoOverlapPos(&packer(), r, solution(times)));
  }
  PosPart* cumulPart(Resource* r, const std::vector<std::pair<int32_t, int32_t>>& times) {
    return keep(buildCumulPos(&packer(), r, solution(times)));
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // restart tears down the worker with every part and solution kept so far, so no earlier PosPart
  // pointer may be used after it.
  void restartWith(bool weaker, uint32_t discrete = 0) {
    WorkerParameters params;
    params.lnsWeakerPOS = weaker;
    params.lnsDiscretePOSAlgorithm = discrete;
    restart(params);
  }
};

TEST_F(PosBuildersTest, NoOverlapChainsThePresentIntervalsInTheirOrder) {
  struct Case {
    const char* name;
    bool weaker;
    std::vector<std::pair<int32_t, int32_t>> times;
    std::vector<std::string> arcs;
  };
  // With equal starts at 3, intervals 1 and 2 end at 4 and go before 0, which ends at 8, and 1
  // precedes 2 by index. Under LNSWeakerPOS the first timing keeps only 0.e->1.s: 0 ends at 2
  // where 1 starts, but 1 ends at 5 and 2 starts at 7.
  const Case cases[] = {
      {"a chain end to start", false, {{0, 2}, {2, 5}, {7, 9}}, {"0.e->1.s", "1.e->2.s"}},
      {"LNSWeakerPOS keeps the links that touch", true, {{0, 2}, {2, 5}, {7, 9}}, {"0.e->1.s"}},
      {"equal starts order by end, then index", false, {{3, 8}, {3, 4}, {3, 4}}, {"1.e->2.s", "2.e->0.s"}},
      {"a zero-length interval takes its place", false, {{0, 2}, {2, 2}, {2, 5}}, {"0.e->1.s", "1.e->2.s"}},
      {"absent in the solution: no node", false, {{0, 2}, kAbsent, {7, 9}}, {"0.e->2.s"}},
      {"one present interval: no arc", false, {kAbsent, {1, 2}, kAbsent}, {}},
      {"none present", false, {kAbsent, kAbsent, kAbsent}, {}},
      {"gaps everywhere under LNSWeakerPOS", true, {{0, 2}, {3, 5}, {7, 9}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartWith(c.weaker);
    PosPart* p = noOverlapPart(sequence(3), c.times);
    EXPECT_EQ(arcsOf(p), c.arcs);
    if (c.arcs.empty()) {
      // With no arc the part has no node, so only the 32-byte header is packed.
      EXPECT_EQ(p->totalSize, 32u);
    }
    EXPECT_EQ(p->direct, postTransitionArcPacked);
    EXPECT_EQ(p->relinked, postTransitionArc);
  }
}

TEST_F(PosBuildersTest, NoOverlapNodesCarryTheirTypesAndSkipRefreshedAwayTasks) {
  const int32_t types[] = {4, 1, 2};
  Resource* r = sequence(3, types, 5);
  // Interval 1 becomes absent in the engine: the refresh drops its task.
  intervalVarByIndex(1)->assignAbsent();
  // Marking the resource dirty makes the builder refresh its tasks from the engine, which drops
  // interval 1 even though the solution gives it {0, 1}.
  r->dirty_ |= DirtyStartMinRefresh;
  PosPart* p = noOverlapPart(r, {{5, 6}, {0, 1}, {0, 3}});
  // Left are 2 at {0, 3} and 0 at {5, 6}, so there is one arc. Node 2 comes first as the source
  // and carries type 2; node 0 carries type 4.
  EXPECT_EQ(arcsOf(p), (std::vector<std::string>{"2.e->0.s"}));
  const std::vector<NodeView> nodes = nodesOf(p);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].data, 2);
  EXPECT_EQ(nodes[1].data, 4);
}

TEST_F(PosBuildersTest, FlowPassesCapacityAlongArcs) {
  struct Case {
    const char* name;
    int32_t capacity;
    std::vector<int32_t> heights;
    std::vector<std::pair<int32_t, int32_t>> times;
    std::vector<std::string> arcs;  // sorted
  };
  const Case cases[] = {
      {"ample capacity: B takes the 5 that A released", 100, {5, 5}, {{0, 10}, {10, 20}}, {"0.e->1.s"}},
      {"the smallest amount that suffices serves, the first of equals", 100, {4, 6, 6, 5},
       {{0, 7}, {0, 8}, {0, 9}, {10, 20}}, {"1.e->3.s"}},
      {"an exact amount leaves the pool", 10, {5, 5, 5, 5}, {{0, 9}, {0, 10}, {10, 20}, {11, 20}},
       {"0.e->2.s", "1.e->3.s"}},
      {"a need above every amount: the largest, then from the front", 10, {3, 7, 10},
       {{0, 5}, {0, 5}, {5, 9}}, {"0.e->2.s", "1.e->2.s"}},
      {"zero height and zero length get no node", 10, {0, 3, 3}, {{0, 5}, {5, 5}, {5, 9}}, {}},
      {"a pool that runs dry stops taking", 5, {5, 5, 20}, {{0, 5}, {0, 5}, {5, 9}}, {"0.e->2.s", "1.e->2.s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartWith(false, 0);
    PosPart* p = cumulPart(pulses(c.heights, c.capacity), c.times);
    EXPECT_EQ(sorted(arcsOf(p)), c.arcs);
    EXPECT_EQ(p->direct, postTransitionArcPacked);
  }
}

TEST_F(PosBuildersTest, SplittingChainsWhatCannotOverlap) {
  struct Case {
    const char* name;
    bool weaker;
    int32_t capacity;
    std::vector<int32_t> heights;
    std::vector<std::pair<int32_t, int32_t>> times;
    std::vector<std::string> arcs;  // sorted
  };
  // In the first case the order by start, then index, is 1 {0,0}, 2 {0,5}, 0 {5,6}, 3 {8,9}. The
  // weaker variant drops 0.e->3.s because 3 starts at 8, not at 0's end 6.
  const Case cases[] = {
      {"capacity 1: one chain by start, then index; zero length takes part", false, 1, {1, 1, 1, 1},
       {{5, 6}, {0, 0}, {0, 5}, {8, 9}}, {"1.e->2.s", "2.e->0.s", "0.e->3.s"}},
      {"capacity 1 under LNSWeakerPOS: only links into tasks that start at an end", true, 1, {1, 1, 1, 1},
       {{5, 6}, {0, 0}, {0, 5}, {8, 9}}, {"1.e->2.s", "2.e->0.s"}},
      {"capacity at least the sum: empty", false, 2147483647, {3, 4, 5}, {{0, 5}, {0, 5}, {0, 5}}, {}},
      {"a group split in halves, each chained", false, 2, {1, 1, 1, 1},
       {{0, 5}, {0, 5}, {5, 9}, {5, 9}}, {"0.e->2.s", "1.e->3.s"}},
      {"a task larger than either half takes a share of each", false, 2, {1, 2, 1},
       {{0, 5}, {5, 9}, {9, 12}}, {"0.e->1.s", "1.e->2.s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartWith(c.weaker, 1);
    PosPart* p = cumulPart(pulses(c.heights, c.capacity), c.times);
    std::vector<std::string> expected = c.arcs;
    // Both sides are sorted, so the order in which the splitting method emits arcs is not checked.
    EXPECT_EQ(sorted(arcsOf(p)), sorted(expected));
    if (expected.empty()) {
      EXPECT_EQ(p->totalSize, 32u);
    }
  }
}

}  // namespace
}  // namespace morvane::worker::testing
