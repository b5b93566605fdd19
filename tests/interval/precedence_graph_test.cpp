#include "propagators/interval/precedence_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "oracle.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

struct GraphTestPrecedence {
  uint32_t x, y;
  bool xStart, xAlways, atForm, yStart, yAlways;
  int32_t delay;
};

using interval_oracle::IntervalDomain;

struct GraphTestInstance {
  // Bounds consistent with end = start + length, as presolve hands them over.
  std::vector<IntervalDomain> intervals;
  std::vector<GraphTestPrecedence> precedences;

  std::string describe() const {
    std::ostringstream out;
    for (size_t i = 0; i < intervals.size(); ++i) {
      const IntervalDomain& v = intervals[i];
      out << "  i" << i << " status " << int(v.status) << " s[" << v.startMin << "," << v.startMax << "] e["
          << v.endMin << "," << v.endMax << "] l[" << v.lengthMin << "," << v.lengthMax << "]\n";
    }
    for (const GraphTestPrecedence& p : precedences) {
      out << "  i" << p.x << (p.xStart ? ".start" : ".end") << (p.xAlways ? "(always)" : "") << " + "
          << p.delay << (p.atForm ? " == " : " <= ") << "i" << p.y << (p.yStart ? ".start" : ".end")
          << (p.yAlways ? "(always)" : "") << "\n";
    }
    return out.str();
  }
};

// Shape of a random graph: acyclic (edges follow a random permutation) or any edges, and how
// often the at form and optional intervals appear.
struct GraphTestShape {
  const char* name;
  uint32_t minIntervals, maxIntervals;
  bool acyclic;
  int atPercent;
  int optionalPercent;
  int32_t origin;
  int32_t horizon;
  // The share of intervals with a random window; the others may start early and end by the
  // horizon.
  int tightPercent;
  uint32_t seeds;
};

GraphTestInstance randomInstance(const GraphTestShape& shape, uint32_t seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  GraphTestInstance inst;
  const uint32_t n = uint32_t(uniform(int32_t(shape.minIntervals), int32_t(shape.maxIntervals)));
  const int32_t h = shape.horizon;
  while (inst.intervals.size() < n) {
    IntervalDomain v;
    const int p = uniform(0, 99);
    v.status = p < shape.optionalPercent ? Optional : (p < shape.optionalPercent + 3 ? Absent : Present);
    const bool tight = uniform(0, 99) < shape.tightPercent;
    v.startMin = uniform(0, tight ? h / 2 : h / 20);
    v.startMax = tight ? uniform(v.startMin, h) : h;
    v.lengthMin = uniform(0, 6);
    v.lengthMax = uniform(0, 3) == 0 ? v.lengthMin : uniform(v.lengthMin, 12);
    v.endMin = tight ? uniform(0, h) : 0;
    v.endMax = tight && uniform(0, 2) != 0 ? uniform(v.endMin, h + 12) : h + 12;
    if (!interval_oracle::normalise(v)) continue;
    v.startMin += shape.origin;
    v.startMax += shape.origin;
    v.endMin += shape.origin;
    v.endMax += shape.origin;
    inst.intervals.push_back(v);
  }
  std::vector<uint32_t> rank(n);
  for (uint32_t i = 0; i < n; ++i) rank[i] = i;
  std::shuffle(rank.begin(), rank.end(), rng);
  const uint32_t m = uint32_t(uniform(int32_t(n / 2), int32_t(2 * n)));
  for (uint32_t k = 0; k < m; ++k) {
    GraphTestPrecedence p;
    p.x = uint32_t(uniform(0, int32_t(n) - 1));
    p.y = uint32_t(uniform(0, int32_t(n) - 1));
    if (shape.acyclic) {
      if (p.x == p.y) continue;
      if (rank[p.x] > rank[p.y]) std::swap(p.x, p.y);
    }
    p.xStart = uniform(0, 1);
    p.yStart = uniform(0, 1);
    // An always flag asserts a presence implication the rest of the model enforces (y present
    // implies x present for xAlways); without one, propagation depends on the order, so flags
    // are set only where the implication holds by the statuses alone.
    const PresenceStatus xs = inst.intervals[p.x].status, ys = inst.intervals[p.y].status;
    p.xAlways = (xs == Present || ys == Absent) && uniform(0, 1) == 0;
    p.yAlways = (ys == Present || xs == Absent) && uniform(0, 1) == 0;
    p.atForm = !shape.acyclic && uniform(0, 99) < shape.atPercent;
    p.delay = uniform(-6, 8);
    inst.precedences.push_back(p);
  }
  return inst;
}

struct GraphTestOutcome {
  int status;
  std::vector<IntervalVar> domains;
};

// Builds the instance in a fresh engine and runs its first propagation, with or without the pass.
GraphTestOutcome rootPropagation(const GraphTestInstance& inst, bool pass) {
  createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  w.precedenceGraphPass_ = pass;
  std::vector<IntervalVar*> vars;
  for (size_t i = 0; i < inst.intervals.size(); ++i) {
    const IntervalDomain& v = inst.intervals[i];
    vars.push_back(createIntervalVar(uint32_t(i), v.status, v.startMin, v.startMax, v.endMin, v.endMax,
                                       v.lengthMin, v.lengthMax, nullptr));
  }
  for (const GraphTestPrecedence& p : inst.precedences) {
    postPrecedence(vars[p.x], p.xStart, p.xAlways, p.atForm, vars[p.y], p.yStart, p.yAlways, p.delay);
  }
  finishWorkerModel();
  GraphTestOutcome out;
  out.status = runInitialPropagation();
  for (IntervalVar* v : vars) out.domains.push_back(*v);
  destroyWorker();
  return out;
}

std::string domainText(const IntervalVar& v) {
  std::ostringstream out;
  out << "presence " << v.header.presence() << " s[" << v.startMin << "," << v.startMax << "] e[" << v.endMin
      << "," << v.endMax << "] l[" << v.lengthMin << "," << v.lengthMax << "]";
  return out.str();
}

// Random graphs through the first propagation with the pass and with the queue alone: the same
// status and, when it succeeds, the same presence and bounds for every interval. The shapes cover
// optional and absent intervals, delays of both signs, variable lengths, the at form, cycles that
// fail and cycles that hold, tight horizons, and times at both ends of the time range.
TEST(PrecedenceGraphTest, FirstPropagationIsTheSameWithAndWithoutThePass) {
  const GraphTestShape shapes[] = {
      {"small acyclic", 2, 8, true, 0, 20, 0, 40, 100, 200},
      {"small with cycles and at forms", 2, 8, false, 20, 20, 0, 40, 100, 200},
      {"acyclic, all present", 10, 60, true, 0, 0, 0, 400, 10, 100},
      {"acyclic, many optional", 10, 60, true, 0, 50, 0, 400, 10, 100},
      {"cycles, tight horizon", 5, 30, false, 10, 25, 0, 25, 50, 100},
      {"cycles, at the bottom of the time range", 3, 20, false, 15, 20, kTimeMin, 60, 50, 100},
      {"acyclic, at the top of the time range", 3, 30, true, 0, 20, kTimeMax - 72, 60, 20, 100},
      {"long acyclic", 100, 300, true, 0, 10, 0, 4000, 2, 20},
  };
  for (const GraphTestShape& shape : shapes) {
    int failures = 0, successes = 0;
    for (uint32_t seed = 1; seed <= shape.seeds; ++seed) {
      const GraphTestInstance inst = randomInstance(shape, seed);
      const GraphTestOutcome queueOnly = rootPropagation(inst, false);
      const GraphTestOutcome withPass = rootPropagation(inst, true);
      ASSERT_EQ(withPass.status, queueOnly.status)
          << shape.name << ", seed " << seed << "\n" << inst.describe();
      if (queueOnly.status != 0) {
        ++failures;
        continue;
      }
      ++successes;
      for (size_t i = 0; i < inst.intervals.size(); ++i) {
        ASSERT_EQ(domainText(withPass.domains[i]), domainText(queueOnly.domains[i]))
            << shape.name << ", seed " << seed << ", interval i" << i << "\n" << inst.describe();
      }
    }
    // Each shape must exercise what it is for: mostly feasible graphs, and a few failing ones
    // where the horizon or the cycles are tight.
    EXPECT_GT(successes, int(shape.seeds / 10)) << shape.name;
    if (!shape.acyclic) {
      EXPECT_GT(failures, 5) << shape.name;
    }
  }
}

// On an acyclic graph of present intervals the pass alone reaches the fixpoint: the queue that
// follows changes no bound (variable lengths included).
TEST(PrecedenceGraphTest, PassAloneReachesTheFixpointOfAnAcyclicGraph) {
  const GraphTestShape shape{"acyclic, all present", 20, 120, true, 0, 0, 0, 1500, 5, 100};
  uint32_t reached = 0;
  for (uint32_t seed = 1; seed <= shape.seeds; ++seed) {
    GraphTestInstance inst = randomInstance(shape, seed);
    for (IntervalDomain& v : inst.intervals) v.status = Present;
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    std::vector<IntervalVar*> vars;
    for (size_t i = 0; i < inst.intervals.size(); ++i) {
      const IntervalDomain& v = inst.intervals[i];
      vars.push_back(createIntervalVar(uint32_t(i), Present, v.startMin, v.startMax, v.endMin, v.endMax,
                                       v.lengthMin, v.lengthMax, nullptr));
    }
    for (const GraphTestPrecedence& p : inst.precedences) {
      postPrecedence(vars[p.x], p.xStart, p.xAlways, false, vars[p.y], p.yStart, p.yAlways, p.delay);
    }
    finishWorkerModel();
    if (propagatePrecedenceGraph() != 0) {
      // A failing pass is compared with the queue alone by the differential test above.
      thisWorker().clearQueues();
      destroyWorker();
      continue;
    }
    ++reached;
    std::vector<std::string> afterPass;
    for (IntervalVar* v : vars) afterPass.push_back(domainText(*v));
    EXPECT_EQ(thisWorker().propagate(), 0) << "seed " << seed << "\n" << inst.describe();
    for (size_t i = 0; i < vars.size(); ++i) {
      EXPECT_EQ(domainText(*vars[i]), afterPass[i]) << "seed " << seed << ", interval i" << i << "\n"
                                                     << inst.describe();
    }
    destroyWorker();
    if (HasFailure()) return;
  }
  EXPECT_GT(reached, shape.seeds / 2);
}

}  // namespace
}  // namespace morvane::worker
