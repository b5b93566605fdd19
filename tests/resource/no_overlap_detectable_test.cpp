// The detectable-precedence pass against a plain reading of its two runs: the same candidate and
// target orders (read from the resource's refreshed arrays), but sets held as lists and every
// earliest completion computed from scratch. The mirrored run's overload test on the candidates
// left after the last target is the part most worth checking: the pass keeps them out of its
// tree while an upper bound shows that no overload is possible.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/interval_update_list.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/theta_tree.h"
#include "resource_fixture.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

enum class DetectableFailure { None, Forward, MirroredTargets, MirroredTail };

// (task, start item?, bound) of every item written.
using DetectableItems = std::multiset<std::tuple<uint32_t, bool, int32_t>>;

struct DetectableReference {
  const Resource* r;
  const std::vector<IntervalVar*>& v;
  DetectableItems items;

  int64_t est(uint32_t t, bool m) const { return m ? -v[t]->endMax : v[t]->startMin; }
  int64_t lct(uint32_t t, bool m) const { return m ? -v[t]->startMin : v[t]->endMax; }
  int64_t lst(uint32_t t, bool m) const { return m ? -v[t]->endMin : v[t]->startMax; }
  int64_t ect(uint32_t t, bool m) const { return m ? -v[t]->startMax : v[t]->endMin; }

  // max over l of est(l) + the lengths of the tasks starting no earlier than l.
  int64_t setEct(const std::vector<uint32_t>& set, bool m, uint32_t without) const {
    int64_t best = kThetaEmpty;
    for (uint32_t l : set) {
      if (l == without) continue;
      int64_t sum = 0;
      for (uint32_t j : set) {
        if (j != without && est(j, m) >= est(l, m)) sum += v[j]->lengthMin;
      }
      best = std::max(best, est(l, m) + sum);
    }
    return best;
  }

  DetectableFailure run(bool m) {
    const Resource::Order targetOrder = m ? Resource::ByStartMax : Resource::ByEndMin;
    const Resource::Order candidateOrder = m ? Resource::ByEndMin : Resource::ByStartMax;
    const ResourceTask* targets = r->tasks(targetOrder);
    const ResourceTask* candidates = r->tasks(candidateOrder);
    std::vector<uint32_t> set;
    int64_t next = int64_t(r->liveCounts_[candidateOrder]) - 1;
    auto skip = [&] {
      while (next >= 0 && !v[candidates[next].index]->isPresent()) --next;
    };
    skip();
    if (next < 0) return DetectableFailure::None;
    int64_t maxEnd = kThetaEmpty;
    auto insert = [&] {
      const uint32_t j = candidates[next--].index;
      set.push_back(j);
      maxEnd = std::max(maxEnd, lct(j, m));
      skip();
      return setEct(set, m, ~0u) <= maxEnd;
    };
    const DetectableFailure mainFailure = m ? DetectableFailure::MirroredTargets : DetectableFailure::Forward;
    for (uint32_t k = 0; k < r->liveCounts_[targetOrder]; ++k) {
      const uint32_t i = targets[k].index;
      while (next >= 0 && lst(candidates[next].index, m) < ect(i, m)) {
        if (!insert()) return mainFailure;
      }
      const int64_t w = setEct(set, m, i);
      if (est(i, m) >= w) continue;
      const IntervalVar* iv = v[i];
      if (iv->isPresent() && (m ? -w < iv->endMin : iv->startMax < w)) return mainFailure;
      items.insert({i, !m, int32_t(m ? -w : w)});
    }
    while (m && next >= 0) {
      if (!insert()) return DetectableFailure::MirroredTail;
    }
    return DetectableFailure::None;
  }
};

class NoOverlapDetectableTest : public ResourceFixture {};

TEST_F(NoOverlapDetectableTest, PassMatchesAPlainReadingOfBothRuns) {
  uint32_t outcomes[4] = {};
  const uint64_t seeds = test_scale::scaledCount(3000, 1000);
  for (uint32_t seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(seed);
    restart(2);
    std::mt19937 rng(seed);
    auto draw = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const uint32_t n = uint32_t(draw(2, 8));
    std::vector<IntervalVar*> v;
    for (uint32_t k = 0; k < n; ++k) {
      const int32_t s = draw(0, 12);
      v.push_back(interval(draw(0, 4) == 0 ? Optional : Present, s, s + draw(0, 14), draw(1, 6)));
    }
    Resource* r = createSequenceResource(v.data(), n, nullptr, 0);
    NoOverlap::post(r, nullptr);
    w().finishModel();
    w().varEventQueue_.clear();

    PassResult p = NoOverlap::detectablePrecedencesPass(&r->header);
    auto* list = static_cast<IntervalUpdateList*>(p.argument);
    // The pass changes no variable, so the arrays it refreshed still hold its orders.
    DetectableReference ref{r, v, {}};
    DetectableFailure failure = ref.run(false);
    if (failure == DetectableFailure::None) failure = ref.run(true);
    ++outcomes[int(failure)];
    ASSERT_EQ(list->ok, failure == DetectableFailure::None ? 1 : 0);
    if (failure != DetectableFailure::None) continue;
    DetectableItems got;
    for (uint32_t k = 0; k < list->size; ++k) {
      const IntervalUpdate& item = list->items()[k];
      uint32_t task = n;
      for (uint32_t t = 0; t < n; ++t) {
        if (w().refOf(v[t]) == untagged(item.var)) task = t;
      }
      ASSERT_LT(task, n);
      got.insert({task, (item.var & 1) != 0, item.bound});
    }
    EXPECT_EQ(got, ref.items);
  }
  // The draws reach every way the pass can end, the tail's overload among them.
  for (uint32_t count : outcomes) EXPECT_GT(count, 5u);
}

}  // namespace
}  // namespace morvane::worker
