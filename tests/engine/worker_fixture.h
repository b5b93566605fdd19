#pragma once
// A worker on the test's thread, built before each test and destroyed after it.
#include <gtest/gtest.h>

#include "engine/worker.h"
#include "search/search_worker.h"

namespace morvane::worker {

class WorkerFixture : public ::testing::Test {
protected:
  void SetUp() override { createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { destroyWorker(); }
  Worker& w() { return thisWorker(); }
  uint64_t trailPosition() { return w().trail_.mark(); }
};

}  // namespace morvane::worker
