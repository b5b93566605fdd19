#pragma once
// A worker for partial-order-schedule tests: model intervals under the next index, solutions of
// them, and a readable form of a packed part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"
#include "search/pos/packer.h"
#include "search/search_worker.h"

namespace morvane::worker::testing {

// A node as the tests compare it: id, datum, interval flag, offset and arc words.
struct NodeView {
  uint32_t offset;
  int32_t id;
  int32_t data;
  bool interval;
  std::vector<uint32_t> words;
  bool operator==(const NodeView&) const = default;
};

inline std::vector<NodeView> nodesOf(PosPart* part) {
  std::vector<NodeView> out;
  for (PosEvent* n = part->firstNode(); n != part->endNode(); n = PosPart::nextNode(n)) {
    NodeView v{uint32_t(reinterpret_cast<char*>(n) - reinterpret_cast<char*>(part)), n->id, n->data,
               (n->isInterval & 1) != 0, {}};
    for (uint32_t k = 0; k < n->outCount; ++k) v.words.push_back(n->arcs()[k]);
    out.push_back(v);
  }
  return out;
}

// The arcs of a part as "a.e->b.s" strings (c<time> for constants), in node and arc order.
inline std::vector<std::string> arcsOf(PosPart* part) {
  std::vector<std::string> out;
  auto name = [](const PosEvent* n, uint8_t point) {
    return ((n->isInterval & 1) ? std::to_string(n->id) + (point ? ".s" : ".e") : "c" + std::to_string(n->id));
  };
  for (PosEvent* n = part->firstNode(); n != part->endNode(); n = PosPart::nextNode(n)) {
    for (uint32_t k = 0; k < n->outCount; ++k) {
      const uint32_t word = n->arcs()[k];
      out.push_back(name(n, posArcSourcePoint(word)) + "->" + name(part->nodeAt(posArcTarget(word)), posArcTargetPoint(word)));
    }
  }
  return out;
}

class PosFixture : public ::testing::Test {
protected:
  void SetUp() override { start(WorkerParameters{}); }
  void TearDown() override {
    PartialOrderSchedule::destroy(schedule_);
    schedule_ = nullptr;
    for (PosPart* p : parts_) freePart(p);
    parts_.clear();
    for (Solution* s : solutions_) Solution::destroy(s);
    solutions_.clear();
    destroyWorker();
  }
  void restart(const WorkerParameters& params) {
    TearDown();
    start(params);
  }
  Worker& w() { return thisWorker(); }
  PosPacker& packer() { return thisSearchWorker().posPacker_; }

  IntervalVar* interval(PresenceStatus s, int32_t sMin, int32_t sMax, int32_t lMin, int32_t lMax) {
    IntervalVar* v = w().createIntervalVar(w().nextIntervalId_++, s, sMin, sMax, sMin + lMin, sMax + lMax,
                                           lMin, lMax, nullptr);
    w().nbModelIntervals_ = w().nextIntervalId_;
    return v;
  }
  // A noOverlap over `v`, its builder registered as the translation registers it.
  Resource* noOverlap(IntervalVar* const* v, uint32_t n) {
    Resource* r = createSequenceResource(v, n, nullptr, 0);
    if (NoOverlap::post(r, nullptr)) packer().registerBuilder(r, buildNoOverlapPos);
    return r;
  }
  // `count` present intervals with free times in [0, 1000].
  void intervals(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) interval(Present, 0, 1000, 0, 1000);
  }
  // A solution of every interval: {start, end} pairs, end < start meaning absent.
  Solution* solution(const std::vector<std::pair<int32_t, int32_t>>& times) {
    Solution* s = Solution::create(w().nbModelInts_, uint32_t(times.size()), ObjectiveValue::none(true));
    for (uint32_t j = 0; j < times.size(); ++j) s->setInterval(j, times[j].first, times[j].second);
    solutions_.push_back(s);
    return s;
  }
  // Parts packed by a test are freed with the fixture.
  PosPart* keep(PosPart* part) {
    parts_.push_back(part);
    return part;
  }
  static void freePart(PosPart* part) {
    freeBigPage(thisWorker().bigPageAllocator_, part, roundUp(part->totalSize, 64));
  }
public:
  static PosArc arc(uint32_t a, uint8_t pa, uint32_t b, uint8_t pb, int32_t ta, int32_t tb, int32_t da = 0,
                    int32_t db = 0) {
    return PosArc{ta, a, tb, b, da, db, pa, pb};
  }

protected:

  PartialOrderSchedule* schedule_ = nullptr;

private:
  void start(const WorkerParameters& params) { createWorker(0, params, nullptr, nullptr, nullptr, nullptr); }
  std::vector<PosPart*> parts_;
  std::vector<Solution*> solutions_;
};

}  // namespace morvane::worker::testing
