#pragma once
// A worker with helpers to make variables, post a demon through its post function over a node
// built from the given words, and propagate.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/expr/expr_callback.h"
#include "search/search_worker.h"

namespace morvane::worker {

// Short names for the tables of cases: the largest value, and a variable's status and range.
inline constexpr int32_t L = kValueMax;
inline constexpr unsigned P = Present;
inline constexpr unsigned O = Optional;
inline constexpr unsigned A = Absent;
struct VarState {
  unsigned status;
  int32_t lo, hi;
};

class ExprFixture : public ::testing::Test {
protected:
  void SetUp() override { createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { destroyWorker(); }
  Worker& w() { return thisWorker(); }

  IntVar* var(int32_t lo, int32_t hi, unsigned status = Present) {
    IntVar* v = w().createIntVar(w().nextIntId_++, status == Present, lo, hi, nullptr);
    if (status == Absent) v->initAbsent(v->header.index);
    return v;
  }
  IntervalVar* interval(int32_t sLo, int32_t sHi, int32_t lLo, int32_t lHi, PresenceStatus status) {
    return w().createIntervalVar(w().nextIntervalId_++, status, sLo, sHi, sLo + lLo, sHi + lHi, lLo,
                                 lHi, nullptr);
  }
  uint32_t ref(const void* v) { return w().refOf(v); }
  static uint32_t word(int32_t c) { return uint32_t(c); }

  // Posts through `post` a node holding `words` and then `bytes`.
  void post(ExprPostFn post, std::initializer_list<uint32_t> words,
            std::initializer_list<uint8_t> bytes = {}) {
    std::vector<uint64_t> buffer((sizeof(ExprNode) + 4 * words.size() + bytes.size() + 15) / 8, 0);
    auto* node = reinterpret_cast<ExprNode*>(buffer.data());
    node->post = post;
    node->extraOffset = uint16_t(4 * words.size());
    std::memcpy(node->words(), words.begin(), 4 * words.size());
    if (bytes.size()) {
      std::memcpy(reinterpret_cast<uint8_t*>(node->words()) + node->extraOffset, bytes.begin(),
                  bytes.size());
    }
    post(node);
  }

  // Finishes the model and runs the first propagation: 0 fixpoint, 1 failure.
  int start() {
    w().finishModel();
    return w().propagate();
  }

  static void expectRange(const IntVar* v, int32_t lo, int32_t hi) {
    EXPECT_FALSE(v->isAbsent());
    EXPECT_EQ(v->min, lo);
    EXPECT_EQ(v->max, hi);
  }

  // The number of records on a variable's chain.
  unsigned chainLength(const VarHeader& h) {
    unsigned n = 0;
    for (uint32_t off = h.firstCallback; off != kNoCallback;
         off = w().callbackAllocator_.at<VarCallback>(off)->next) {
      ++n;
    }
    return n;
  }
  VarCallback* firstRecord(const VarHeader& h) {
    return w().callbackAllocator_.at<VarCallback>(h.firstCallback);
  }
};

}  // namespace morvane::worker
