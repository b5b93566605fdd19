#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "propagators/resource/window_tree.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

using WindowTreeTest = ResourceFixture;

// The sweep the tree serves, kept as plain arrays: the value of every leaf, and for every leaf the
// smallest margin of the checked windows that contain it (a window [i, e] checked at event e with
// open sum `open` has forced change S(i, e) + open and margin width - that).
struct WindowTreeModel {
  uint32_t p;
  std::vector<int64_t> leaf;
  std::vector<std::optional<int64_t>> room;

  explicit WindowTreeModel(uint32_t m) {
    p = 2;
    while (p < m) p *= 2;
    leaf.assign(p, 0);
    room.assign(p, std::nullopt);
  }
  int64_t windowSum(uint32_t i, uint32_t e) const {
    int64_t s = 0;
    for (uint32_t x = i; x <= e; ++x) s += leaf[x];
    return s;
  }
  // The largest sum of a run of leaves ending at the last one (those after e are still empty).
  int64_t worstSuffix(uint32_t e) const {
    int64_t best = e + 1 < p ? 0 : windowSum(e, e);
    for (uint32_t i = 0; i <= e; ++i) best = std::max(best, windowSum(i, e));
    return best;
  }
  void check(uint32_t e, int64_t width, int64_t open) {
    for (uint32_t x = 0; x <= e; ++x) {
      int64_t worst = windowSum(x, e);
      for (uint32_t i = 0; i < x; ++i) worst = std::max(worst, windowSum(i, e));
      const int64_t margin = width - (worst + open);
      room[x] = room[x] ? std::min(*room[x], margin) : margin;
    }
  }
  uint32_t firstFit(uint32_t k, uint32_t e, int64_t h) const {
    for (uint32_t x = k; x < e; ++x) {
      if (*room[x] >= h) return x;
    }
    return e;
  }
};

struct WindowTreeScale {
  int64_t height;  // leaf values in [-height, height]
  int64_t width;   // window margins up to this
};

// Random sweeps over 1 to 40 events, as the strong reservoir pass makes them: at each event the
// leaf starts afresh, values are added at that event and, after a pushPath, at earlier ones;
// rooms, firstFit and the root's largest suffix are read in between and compared with the plain
// model, and the window check caps the root. One tree adds with the vector path, its twin with the
// scalar one: they must stay identical node for node. Large scales make sums and margins leave the
// 32-bit range (margins near 2^32, many heights of 2^30).
TEST_F(WindowTreeTest, RandomSweepsMatchThePlainModel) {
  const WindowTreeScale scales[] = {{3, 6}, {6, 30}, {int64_t(1) << 30, (int64_t(1) << 32) - 2}};
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    std::mt19937 rng(seed);
    const WindowTreeScale scale = scales[seed % 3];
    const uint32_t m = 1 + rng() % 40;
    const TemporaryMark mark = w().temporaryAllocator_.mark();
    WindowTree tree(w().temporaryAllocator_, m);
    WindowTree twin(w().temporaryAllocator_, m);
    WindowTreeModel model(m);
    std::ostringstream log;
    log << "seed " << seed << " m " << m;
    auto value = [&] { return int64_t(rng() % uint64_t(2 * scale.height + 1)) - scale.height; };
    auto add = [&](uint32_t x, int64_t v) {
      tree.add(x, v);
      twin.addScalar(x, v);
      model.leaf[x] += v;
      log << " add(" << x << "," << v << ")";
    };
    auto sameTrees = [&] {
      return std::memcmp(&tree.node(0), &twin.node(0), sizeof(WindowNode) * tree.nodeCount()) == 0;
    };
    bool failed = false;
    for (uint32_t e = 0; e < m && !failed; ++e) {
      tree.beginEvent(e);
      twin.beginEvent(e);
      log << " | event " << e;
      const uint32_t ops = rng() % 6;
      for (uint32_t op = 0; op < ops; ++op) {
        const uint32_t kind = e == 0 ? 0 : rng() % 5;
        const uint32_t k = e == 0 ? 0 : rng() % e;
        if (kind == 0) {
          ASSERT_TRUE(tree.pathUncapped(e)) << log.str();
          add(e, value());
        } else if (kind == 1) {
          tree.pushPath(k);
          twin.pushPath(k);
          add(k, value());
        } else if (kind == 2) {
          const int64_t h = int64_t(rng() % uint64_t(scale.width + 1));
          const uint32_t x = tree.firstFit(k, e, h);
          ASSERT_EQ(x, twin.firstFit(k, e, h));
          ASSERT_EQ(x, model.firstFit(k, e, h)) << log.str() << " firstFit(" << k << "," << e << "," << h << ")";
        } else if (kind == 3) {
          tree.pushPath(k);
          twin.pushPath(k);
          ASSERT_EQ(tree.room(k), *model.room[k]) << log.str() << " room(" << k << ")";
        } else {
          // A range between two pushed paths: every leaf strictly inside has its caps.
          const uint32_t hi = k + 1 + rng() % (e - k);
          for (WindowTree* t : {&tree, &twin}) {
            t->pushPath(k);
            t->pushPath(hi);
            t->pushRange(k, hi);
          }
          for (uint32_t x = k + 1; x < hi; ++x) {
            ASSERT_EQ(tree.room(x), *model.room[x]) << log.str() << " pushRange(" << k << "," << hi << ") room " << x;
          }
        }
      }
      const int64_t open = value() / 2;
      const int64_t worst = tree.root().maxSuffix + open;
      ASSERT_EQ(worst, model.worstSuffix(e) + open) << log.str();
      if (worst > scale.width) {
        failed = true;
      } else {
        tree.capRoot(scale.width - open);
        twin.capRoot(scale.width - open);
        model.check(e, scale.width, open);
      }
      ASSERT_TRUE(sameTrees()) << log.str();
    }
    if (!failed) {
      tree.pushAll();
      twin.pushAll();
      for (uint32_t x = 0; x < m; ++x) ASSERT_EQ(tree.room(x), *model.room[x]) << log.str() << " pushAll room " << x;
      ASSERT_TRUE(sameTrees()) << log.str();
    }
    w().temporaryAllocator_.release(mark);
  }
}

// The layout: M = max(m, 2) leaves under P, the smallest power of two >= M, and P + M + (M mod 2)
// nodes, every one starting empty and uncapped.
TEST_F(WindowTreeTest, LayoutAndInitialNodes) {
  struct Case {
    uint32_t m, p, nodes;
  };
  const Case cases[] = {{0, 2, 4}, {1, 2, 4}, {2, 2, 4}, {3, 4, 8}, {5, 8, 14}, {8, 8, 16}, {40, 64, 104}};
  for (const Case& c : cases) {
    const TemporaryMark mark = w().temporaryAllocator_.mark();
    WindowTree tree(w().temporaryAllocator_, c.m);
    EXPECT_EQ(tree.leafBase(), c.p) << "m " << c.m;
    EXPECT_EQ(tree.nodeCount(), c.nodes) << "m " << c.m;
    for (uint32_t k = 0; k < tree.nodeCount(); ++k) {
      const WindowNode& n = tree.node(k);
      EXPECT_TRUE(n.sum == 0 && n.maxSuffix == 0 && n.capSum == WindowTree::kNoCap && n.capSuffix == WindowTree::kNoCap);
    }
    w().temporaryAllocator_.release(mark);
  }
}

}  // namespace
}  // namespace morvane::worker
