#pragma once
// A worker for resource tests, rebuilt with a given noOverlap level or parameters, and helpers to make fixed-
// length intervals and read a resource's live tasks.
#include <gtest/gtest.h>

#include <set>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/resource/resource.h"
#include "search/search_worker.h"

namespace morvane::worker {

class ResourceFixture : public ::testing::Test {
protected:
  void SetUp() override {
    WorkerParameters params;
    params.noOverlapPropagationLevel = 2;
    start(params);
  }
  void TearDown() override { destroyWorker(); }
  void restart(uint32_t level) {
    WorkerParameters params;
    params.noOverlapPropagationLevel = level;
    restart(params);
  }
  void restart(const WorkerParameters& params) {
    destroyWorker();
    start(params);
  }
  Worker& w() { return thisWorker(); }

  // An interval with start in [sMin, sMax] and a length in [lMin, lMax] (lMax < 0: fixed lMin).
  IntervalVar* interval(PresenceStatus s, int32_t sMin, int32_t sMax, int32_t lMin, int32_t lMax = -1) {
    if (lMax < 0) lMax = lMin;
    return createIntervalVar(nextIndex_++, s, sMin, sMax, sMin + lMin, sMax + lMax, lMin, lMax, nullptr);
  }

  // The task indices in the live part of one order.
  static std::multiset<uint32_t> live(const Resource* r, Resource::Order k) {
    std::multiset<uint32_t> out;
    for (uint32_t p = 0; p < r->liveCounts_[k]; ++p) out.insert(r->tasks(k)[p].index);
    return out;
  }

private:
  void start(const WorkerParameters& params) {
    createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
    nextIndex_ = 0;
  }
  uint32_t nextIndex_ = 0;
};

}  // namespace morvane::worker
