#pragma once
// A worker with a master queue and an inbox on the test's thread, small propagators over integer
// variables and a labelling strategy, for tests of the search engine and the worker's messages.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/int_var.h"
#include "engine/message_queue.h"
#include "engine/model_building.h"
#include "engine/search_engine.h"
#include "engine/search_strategy.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace morvane::worker::testing {

// x != y, or x + y == c, pruned on the bounds; a fixed pair that breaks it fails.
struct PairRecord {
  CallbackFn function;
  uint32_t next;
  IntVar* self;
  IntVar* other;
  int32_t c;
};
static_assert(sizeof(PairRecord) <= kMaxCallbackRecordSize);

inline int32_t notEqualOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<PairRecord*>(record);
  IntVar* x = r->self;
  IntVar* y = r->other;
  if (!x->isFixed()) return 0;
  if (y->min == x->min && !y->setMin(x->min + 1)) return 1;
  if (y->max == x->min && !y->setMax(x->min - 1)) return 1;
  return 0;
}
inline int32_t sumOnChange(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<PairRecord*>(record);
  return r->other->setRange(r->c - r->self->max, r->c - r->self->min, Optional) ? 0 : 1;
}

inline void postNotEqual(IntVar* x, IntVar* y) {
  PairRecord a{notEqualOnChange, kNoCallback, x, y, 0};
  PairRecord b{notEqualOnChange, kNoCallback, y, x, 0};
  x->addCallback(&a, sizeof a);
  y->addCallback(&b, sizeof b);
}
inline void postSum(IntVar* x, IntVar* y, int32_t c) {
  PairRecord a{sumOnChange, kNoCallback, x, y, c};
  PairRecord b{sumOnChange, kNoCallback, y, x, c};
  x->addCallback(&a, sizeof a);
  y->addCallback(&b, sizeof b);
}

// Labels the variables in order, the minimum on the left, above it on the right; a leaf is a
// solution for the engine.
class LabelStrategy : public SearchStrategy {
public:
  explicit LabelStrategy(std::vector<IntVar*> vars) : vars_(std::move(vars)) {}

  StepResult step() override {
    IntVar* var = nullptr;
    for (IntVar* v : vars_) {
      if (!v->isFixed()) {
        var = v;
        break;
      }
    }
    SearchEngine& search = thisWorker().search_;
    if (!var) return search.onSolution();
    const int32_t value = var->min;
    const TrailMark mark = thisWorker().pushChoice();
    if (search.countBranch()) return StepStop;
    if (var->setRange(value, value, Optional) && thisWorker().propagate() == 0) {
      auto* record = search.pushChoicePoint(right, sizeof(Payload), mark);
      *record->payload<Payload>() = {var, value};
      return StepProgress;
    }
    if (thisWorker().stopRequested()) return StepStop;
    // The left branch failed at once: take the right one in place.
    if (search.countFail() == StepStop) return StepStop;
    thisWorker().undoTo(mark);
    return applyRight(var, value);
  }

private:
  struct Payload {
    IntVar* var;
    int64_t value;
  };
  static StepResult right(ChoicePoint* record) {
    const Payload p = *record->payload<Payload>();
    return applyRight(p.var, int32_t(p.value));
  }
  static StepResult applyRight(IntVar* var, int32_t value) {
    if (var->setMin(value + 1)) {
      const int r = thisWorker().propagate();
      if (r != 1) return StepResult(r);
    }
    return thisWorker().search_.countFail();
  }

  std::vector<IntVar*> vars_;
};

class SearchFixture : public ::testing::Test {
protected:
  void start(WorkerParameters params = WorkerParameters{}) {
    createWorker(0, params, nullptr, nullptr, &master_, &inbox_);
    started_ = true;
    drain();
  }
  void TearDown() override {
    if (!started_) return;
    inbox_.push(ToWorkerDestroyAck{});
    destroyWorker();
  }
  Worker& w() { return thisWorker(); }
  // A model integer variable under the next index.
  IntVar* var(int32_t lo, int32_t hi, bool present = true) {
    IntVar* v = w().createIntVar(w().nextIntId_++, present, lo, hi, nullptr);
    w().nbModelInts_ = w().nextIntId_;
    return v;
  }
  std::vector<ToMasterMessage> drain() {
    std::vector<ToMasterMessage> out;
    while (auto m = master_.pop(std::chrono::steady_clock::now())) out.push_back(std::move(*m));
    return out;
  }
  template <typename T>
  static std::vector<T*> ofKind(std::vector<ToMasterMessage>& messages) {
    std::vector<T*> out;
    for (auto& m : messages) {
      if (auto* p = std::get_if<T>(&m)) out.push_back(p);
    }
    return out;
  }

  MessageQueue<ToMasterMessage> master_;
  ToWorkerQueue inbox_;
  bool started_ = false;
};

}  // namespace morvane::worker::testing
