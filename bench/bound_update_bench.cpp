// A checked bound update that saves the variable on the trail and queues it, once per stamp,
// against the same stores made without any test.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

int32_t noop(VarCallback*, VarHeader*) { return 0; }

// Runs `update(w, x, i)` once per iteration on the one variable `create` makes, watched by a
// callback: each iteration starts a new stamp, updates with i = 1, 2, ... and drops the queued
// event, undoing every 1000 iterations so the trail stays in one chunk.
template <class Create, class Update>
void runUpdates(benchmark::State& state, Create create, Update update) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  auto* x = create(w);
  VarCallback record{noop, kNoCallback};
  x->addCallback(&record, sizeof record);
  w.finishModel();
  w.varEventQueue_.clear();
  const TrailMark root = w.pushChoice();
  int32_t i = 0;
  for (auto _ : state) {
    ++w.stamp_;
    update(w, x, ++i);
    w.varEventQueue_.head = w.varEventQueue_.tail = 0;
    x->header.clearFlags(FlagInEventQueue);
    if (i == 1000) {
      w.undoTo(root);
      i = 0;
    }
  }
  destroyWorker();
}

IntVar* makeInt(Worker& w) { return w.createIntVar(0, true, 0, 1000000, nullptr); }

// The checked narrowing: tests, save, enqueue, count.
void BM_IntSetRangeWithSaveAndEnqueue(benchmark::State& state) {
  runUpdates(state, makeInt, [](Worker&, IntVar* x, int32_t i) {
    benchmark::DoNotOptimize(x->setRange(i, 1000000, 0));
  });
}
BENCHMARK(BM_IntSetRangeWithSaveAndEnqueue);

// The floor of the update above: the same stores (the new bound, the stamped header word, one
// trail entry of the record, one ring slot) written without any test.
void BM_IntRawStoresBaseline(benchmark::State& state) {
  runUpdates(state, makeInt, [](Worker& w, IntVar* x, int32_t i) {
    const uint64_t stamped = (x->header.stampFlags & ~kStampMask) | w.stamp_;
    uint32_t* t = w.trail_.words + w.trail_.length;
    uint64_t tagged = uint64_t(reinterpret_cast<uintptr_t>(&x->header.stampFlags)) | 3;
    std::memcpy(t, &stamped, 8);
    std::memcpy(t + 2, &x->min, 8);
    std::memcpy(t + 4, &tagged, 8);
    w.trail_.length += 6;
    x->header.stampFlags = stamped;
    x->min = i;
    VarEventQueue& q = w.varEventQueue_;
    q.buffer[q.tail] = {&x->header, reinterpret_cast<VarCallback*>(w.callbackAllocator_.base +
                                                                   x->header.firstCallback)};
    ++q.tail;
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_IntRawStoresBaseline);

// The same update for an interval start, which derives end and length and saves two entries.
void BM_IntervalSetStartWithSaveAndEnqueue(benchmark::State& state) {
  runUpdates(
      state,
      [](Worker& w) { return w.createIntervalVar(0, Present, 0, 1000000, 0, 2000000, 10, 10, nullptr); },
      [](Worker&, IntervalVar* x, int32_t i) {
        benchmark::DoNotOptimize(x->setAttributeRange(AttrStart, packRange(i, 1000000), 0, 15));
      });
}
BENCHMARK(BM_IntervalSetStartWithSaveAndEnqueue);

// A bound update that changes nothing returns before any save.
void BM_IntSetRangeNoChange(benchmark::State& state) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  IntVar* x = thisWorker().createIntVar(0, true, 0, 100, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(x->setRange(-5, 200, 0));
  destroyWorker();
}
BENCHMARK(BM_IntSetRangeNoChange);

}  // namespace
