/*
 * Picks, from the task heights and the capacity, which energy bound a precedence-energy node uses,
 * computes the bounds of the exclusive and three-task shapes, and checks a full assignment against
 * them. planPrecedenceEnergy runs first and fills kept with positions in the order the bound
 * functions read them. precedenceEnergyHolds rebuilds that plan on each call, drops absent tasks,
 * keys the rest in the view's time and passes them to the chosen bound.
 */
#include "model/precedence_energy_rules.h"

#include <algorithm>
#include <vector>

namespace morvane::model {

PrecedenceEnergyPlan planPrecedenceEnergy(const int32_t* heights, uint32_t n, int32_t capacity, uint32_t* kept) {
  // A task of height <= 0 takes no capacity and runs beside any other: it bounds nothing, and
  // counted as exclusive or light it would make a bound that ignores it wrong.
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (heights[i] > 0) kept[count++] = i;
  }
  // Fewer than two tasks that take capacity cannot overload it together, so the precedences are
  // the whole node.
  if (count < 2) return {PrecedenceEnergyShape::None, 0};
  const int64_t cap = capacity;
  // Exclusive from H on (2h > cap). With cap <= 0, H <= 1 and every task is exclusive.
  int64_t exclusiveFrom = cap / 2 + 1;
  int64_t sum = 0;
  uint32_t exclusive = 0;
  int64_t smallestExclusive = INT32_MAX;
  int64_t light = 0;
  int64_t tallestLight = 0;
  uint32_t tallestLightCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t h = heights[kept[i]];
    sum += h;
    if (h >= exclusiveFrom) {
      ++exclusive;
      if (h < smallestExclusive) smallestExclusive = h;
      continue;
    }
    light += h;
    if (h > tallestLight) {
      tallestLight = h;
      tallestLightCount = 1;
    } else if (h == tallestLight) {
      ++tallestLightCount;
    }
  }
  // When every kept task fits at once the capacity adds nothing. For example, cap 10 with heights
  // {4,5} sums to 9.
  if (cap >= sum) return {PrecedenceEnergyShape::None, 0};
  // The one tallest light task fits beside no exclusive task: it counts as exclusive.
  if (tallestLightCount == 1 && exclusive >= 1 && smallestExclusive + tallestLight > cap) {
    // Lowering the threshold to this height is exact because the height is unique among light
    // tasks, so every other light task stays below it.
    exclusiveFrom = tallestLight;
    ++exclusive;
    smallestExclusive = tallestLight;
    light -= tallestLight;
  }
  // Light tasks that all fit beside any exclusive one add nothing to the exclusive chain.
  if (exclusive >= 2 && light > 0 && smallestExclusive + light <= cap) {
    uint32_t i = 0;
    while (i < count) {
      if (heights[kept[i]] < exclusiveFrom) {
        // This is a swap-remove: i is not advanced, so the moved entry is tested too, and kept
        // loses its order. For example, cap 10 with heights {6,7,3}: 3 fits beside 6, so it is
        // dropped, and the two exclusive tasks give Disjunctive.
        kept[i] = kept[--count];
      } else {
        ++i;
      }
    }
  }
  if (count == exclusive) return {PrecedenceEnergyShape::Disjunctive, count};
  if (count == 3) {
    const int64_t h0 = heights[kept[0]], h1 = heights[kept[1]], h2 = heights[kept[2]];
    // If some pair cannot run together, the conflict rule applies. Otherwise every two fit and the
    // Triple rule applies.
    if (h0 + h1 > cap || h0 + h2 > cap || h1 + h2 > cap) {
      // The tallest first (the first of equal heights), then the other two in list order.
      uint32_t f = 0;
      if (h1 > h0) f = 1;
      if (h2 > (f == 0 ? h0 : h1)) f = 2;
      const uint32_t tallest = kept[f];
      // Shifts the entries before f one place to the right, so [a,b,c] with f=2 becomes [c,a,b].
      for (uint32_t i = f; i > 0; --i) kept[i] = kept[i - 1];
      kept[0] = tallest;
      return {PrecedenceEnergyShape::TripleConflict, 3};
    }
    return {PrecedenceEnergyShape::Triple, 3};
  }
  return {PrecedenceEnergyShape::General, count};
}

int64_t disjunctiveEnergyBound(const int32_t* keys, const int32_t* lengths, uint32_t k) {
  // With k == 0 no sum is taken and INT64_MIN is returned.
  int64_t e = INT64_MIN;
  for (uint32_t i = 0; i < k; ++i) {
    int64_t sum = keys[i];
    for (uint32_t j = 0; j < k; ++j) {
      // Task i counts its own length too. For example, keys {0,5} with lengths {4,3}: i=0 gives 7
      // and i=1 gives 8, so the result is 8.
      if (keys[j] >= keys[i]) sum += lengths[j];
    }
    if (sum > e) e = sum;
  }
  return e;
}

int64_t tripleEnergyBound(const int32_t (&keys)[3], const int32_t (&lengths)[3]) {
  const int32_t first = std::min(keys[0], std::min(keys[1], keys[2]));
  const int64_t sum = int64_t(lengths[0]) + lengths[1] + lengths[2];
  const int32_t longest = std::max(lengths[0], std::max(lengths[1], lengths[2]));
  // For example, keys {2,4,1} with lengths {3,5,2} give 1 + 10 - 5 = 6.
  return first + sum - longest;
}

int64_t tripleConflictEnergyBound(const int32_t (&keys)[3], const int32_t (&lengths)[3]) {
  const int32_t first = std::min(keys[0], std::min(keys[1], keys[2]));
  // Index 0 must be F, which the plan's rotation puts first.
  return int64_t(first) + lengths[0] + std::max(lengths[1], lengths[2]);
}

namespace {

struct ValueEntry {
  int32_t key;
  int32_t length;
  int32_t height;
};

}  // namespace

bool precedenceEnergyHolds(bool after, int32_t targetStart, int32_t targetEnd, const EnergyTaskValue* tasks,
                           const int32_t* heights, uint32_t n, int32_t capacity) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!tasks[i].present) continue;
    // Absent tasks constrain nothing. Any present task that breaks the precedence fails the node
    // before any bound is computed.
    if (after ? tasks[i].start < targetEnd : tasks[i].end > targetStart) return false;
  }
  // Sized n because the plan may write up to n positions before it trims count.
  std::vector<uint32_t> kept(n);
  const PrecedenceEnergyPlan plan = planPrecedenceEnergy(heights, n, capacity, kept.data());
  if (plan.shape == PrecedenceEnergyShape::None) return true;
  // The present kept tasks in the view's times, in the plan's order.
  std::vector<ValueEntry> present;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const EnergyTaskValue& t = tasks[kept[i]];
    if (!t.present) continue;
    // After keys tasks by negated end, so the same ascending-key bounds serve both views.
    present.push_back({after ? -t.end : t.start, t.end - t.start, heights[kept[i]]});
  }
  if (present.size() < 2) return true;
  int64_t bound = 0;
  switch (plan.shape) {
    case PrecedenceEnergyShape::Disjunctive: {
      std::vector<int32_t> keys, lengths;
      for (const ValueEntry& e : present) {
        keys.push_back(e.key);
        lengths.push_back(e.length);
      }
      bound = disjunctiveEnergyBound(keys.data(), lengths.data(), uint32_t(present.size()));
      break;
    }
    case PrecedenceEnergyShape::Triple:
    case PrecedenceEnergyShape::TripleConflict: {
      // The three-task rules bound only when all three tasks they read are present.
      if (present.size() < 3) return true;
      const int32_t keys[3] = {present[0].key, present[1].key, present[2].key};
      const int32_t lengths[3] = {present[0].length, present[1].length, present[2].length};
      bound = plan.shape == PrecedenceEnergyShape::Triple ? tripleEnergyBound(keys, lengths)
                                                         : tripleConflictEnergyBound(keys, lengths);
      break;
    }
    case PrecedenceEnergyShape::General:
      // generalEnergyBound needs ascending keys. The stable sort keeps plan order among equal
      // keys.
      std::stable_sort(present.begin(), present.end(),
                       [](const ValueEntry& a, const ValueEntry& b) { return a.key < b.key; });
      bound = generalEnergyBound(present.data(), uint32_t(present.size()), capacity);
      break;
    case PrecedenceEnergyShape::None:
      break;
  }
  // In After the bound lives in negated time, so it is negated back before it is compared with
  // targetEnd.
  return after ? -bound >= targetEnd : bound <= targetStart;
}

}  // namespace morvane::model
