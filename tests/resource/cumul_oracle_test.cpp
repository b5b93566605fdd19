#include <gtest/gtest.h>

#include <map>

#include "engine/interval_var.h"
#include "interval/oracle.h"
#include "propagators/resource/cumul.h"
#include "propagators/resource/resource.h"

namespace morvane::worker {
namespace {

using namespace interval_oracle;

// Task i has the constant height h(i), or the height variable ints[k] when h(i) is -1 - k; the
// heights repeat over larger instances. A height variable's absence takes its task out.
struct Shape {
  std::vector<int32_t> heights;

  int32_t h(size_t i) const { return heights[i % heights.size()]; }
  bool variable(size_t i) const { return h(i) < 0; }
  size_t var(size_t i) const { return size_t(-1 - h(i)); }
  // The height task i uses in `a`, 0 when it uses none.
  int32_t used(const Assignment& a, size_t i) const {
    const IntervalValue& x = a.intervals[i];
    if (!x.present || x.length == 0) return 0;
    if (!variable(i)) return h(i);
    const IntValue& h = a.ints[var(i)];
    return h.present ? h.value : 0;
  }
};

Case cumulCase(uint32_t level, int32_t capacity, Shape shape, uint32_t ints) {
  Case c;
  c.name = "level " + std::to_string(level) + " capacity " + std::to_string(capacity) + " heights";
  for (int32_t h : shape.heights) c.name += " " + (h < 0 ? "var" + std::to_string(-1 - h) : std::to_string(h));
  c.params.cumulPropagationLevel = level;
  c.intervals = uint32_t(shape.heights.size());
  c.ints = ints;
  c.timeMax = 10;
  c.lengthMin = 0;
  c.lengthMax = 4;
  c.intMin = 0;
  c.intMax = 3;
  c.post = [shape, capacity](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>& n) {
    std::vector<int32_t> heights;
    std::vector<IntVar*> vars;
    for (size_t i = 0; i < v.size(); ++i) {
      heights.push_back(shape.variable(i) ? 0 : shape.h(i));
      vars.push_back(shape.variable(i) ? n[shape.var(i)] : nullptr);
    }
    Cumul::postCapacity(createPulseResource(v.data(), uint32_t(v.size()), heights.data(), vars.data()), capacity);
  };
  c.holds = [shape, capacity](const Assignment& a) {
    std::map<int64_t, int64_t> change;
    for (size_t i = 0; i < a.intervals.size(); ++i) {
      const int32_t h = shape.used(a, i);
      if (h == 0) continue;
      change[a.intervals[i].start] += h;
      change[a.intervals[i].end()] -= h;
    }
    int64_t level = 0;
    for (const auto& [t, d] : change) {
      level += d;
      if (level > capacity) return false;
    }
    return true;
  };
  // What the engine takes for granted. Presolve leaves no constant height above the capacity on a
  // pulse that can run (it drops the pulse or fixes its length to 0), and the height limit keeps a
  // present pulse's height variable within the capacity whatever its length.
  c.assumed = [shape, capacity](const Assignment& a) {
    for (size_t i = 0; i < a.intervals.size(); ++i) {
      const IntervalValue& x = a.intervals[i];
      if (!x.present) continue;
      if (!shape.variable(i)) {
        if (x.length > 0 && shape.h(i) > capacity) return false;
        continue;
      }
      const IntValue& h = a.ints[shape.var(i)];
      if (x.length == 0 && h.present && h.value > capacity) return false;
    }
    return true;
  };
  return c;
}

TEST(CumulOracleTest, ConstantHeights) {
  std::vector<Case> cases;
  for (uint32_t level : {1u, 2u, 3u}) {
    for (int32_t capacity = 0; capacity <= 4; ++capacity) {
      cases.push_back(cumulCase(level, capacity, {{3, 2}}, 0));
      cases.push_back(cumulCase(level, capacity, {{3, 2, 1}}, 0));
    }
  }
  checkOracles(cases);
}

TEST(CumulOracleTest, HeightVariables) {
  std::vector<Case> cases;
  for (uint32_t level : {1u, 3u}) {
    for (int32_t capacity : {0, 2, 4}) {
      cases.push_back(cumulCase(level, capacity, {{-1, -2}}, 2));
      cases.push_back(cumulCase(level, capacity, {{-1, 3, 2}}, 1));
    }
  }
  Case optionalHeights = cumulCase(3, 3, {{-1, -2}}, 2);
  optionalHeights.name += ", optional";
  optionalHeights.intsOptional = true;
  cases.push_back(optionalHeights);
  checkOracles(cases);
}

// The general variant, and both at the ends of the time range.
TEST(CumulOracleTest, GeneralVariantAndTimeLimits) {
  std::vector<Case> cases;
  for (int32_t capacity : {1, 3, 4}) {
    Case c = cumulCase(3, capacity, {{3, 2, -1}}, 1);
    c.name += ", general";
    c.params.discreteLowCapacityLimit = 0;
    cases.push_back(c);
  }
  for (int32_t origin : {kTimeMin, kTimeMax - 14}) {
    for (int32_t limit : {0, 64}) {
      Case c = cumulCase(3, 3, {{3, 2, 1}}, 0);
      c.name += ", origin " + std::to_string(origin) + ", limit " + std::to_string(limit);
      c.origin = origin;
      c.params.discreteLowCapacityLimit = limit;
      c.randomInstances = 0;
      cases.push_back(c);
    }
  }
  checkOracles(cases);
}

}  // namespace
}  // namespace morvane::worker
