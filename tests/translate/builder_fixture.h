#pragma once
// A worker on the test's thread with one expression builder, its table filled with the catalogue.
#include <gtest/gtest.h>

#include <optional>

#include "engine/model_building.h"
#include "engine/worker.h"
#include "search/search_worker.h"
#include "translate/expression_builder.h"

namespace morvane::worker::testing {

class BuilderFixture : public ::testing::Test {
protected:
  void SetUp() override {
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    builder_.emplace();
  }
  void TearDown() override {
    builder_.reset();
    destroyWorker();
  }
  // A fresh worker and builder, for one more case of a table.
  void restart() {
    builder_.reset();
    destroyWorker();
    createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    builder_.emplace();
  }
  Worker& w() { return thisWorker(); }
  ExpressionBuilder& b() { return *builder_; }

  std::optional<ExpressionBuilder> builder_;
};

}  // namespace morvane::worker::testing
