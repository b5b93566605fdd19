#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/limits.h"
#include "propagators/resource/theta_tree.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

using ThetaTreeTest = ResourceFixture;

struct Leaf {
  int64_t est;
  int64_t length;
  bool in;
};

// The earliest completion of the inserted leaves (in position order, which is est order):
// max over k of est_k + the lengths of the inserted leaves from k on.
int64_t naiveEct(const std::vector<Leaf>& leaves, int skip = -1) {
  int64_t best = kThetaEmpty;
  for (size_t k = 0; k < leaves.size(); ++k) {
    if (!leaves[k].in || int(k) == skip) continue;
    int64_t end = leaves[k].est;
    for (size_t i = k; i < leaves.size(); ++i) {
      if (leaves[i].in && int(i) != skip) end += leaves[i].length;
    }
    best = std::max(best, end);
  }
  return best;
}

// Random inserts and removes on trees of 1 to 13 leaves, times at both ends of the time range and
// lengths up to the largest (their sums exceed 32 bits), against the plain formula.
TEST_F(ThetaTreeTest, EctAndEctWithoutMatchThePlainFormula) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    const uint32_t m = 1 + rng() % 13;
    const int64_t origin = (seed % 3 == 0) ? kTimeMin : (seed % 3 == 1 ? 0 : kTimeMax - 100);
    const bool huge = seed % 5 == 0;
    std::vector<Leaf> leaves(m);
    for (Leaf& l : leaves) {
      l.est = origin + int64_t(rng() % 60);
      l.length = huge ? kLengthMax - int64_t(rng() % 10) : int64_t(rng() % 8);
      l.in = false;
    }
    std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.est < b.est; });
    const TemporaryMark mark = w().temporaryAllocator_.mark();
    ThetaTree tree(m);
    for (int step = 0; step < 40; ++step) {
      const uint32_t p = rng() % m;
      if (leaves[p].in && rng() % 3 == 0) {
        tree.remove(p);
        leaves[p].in = false;
      } else {
        tree.insert(p, leaves[p].est + leaves[p].length, leaves[p].length);
        leaves[p].in = true;
      }
      ASSERT_EQ(tree.ect(), naiveEct(leaves)) << "seed " << seed << " step " << step;
      const uint32_t q = rng() % m;
      ASSERT_EQ(tree.contains(q), leaves[q].in);
      ASSERT_EQ(tree.ectWithout(q, leaves[q].length), naiveEct(leaves, int(q)))
          << "seed " << seed << " step " << step << " without " << q;
    }
    w().temporaryAllocator_.release(mark);
  }
}

}  // namespace
}  // namespace morvane::worker
