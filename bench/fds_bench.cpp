// Failure-directed search. The heap of rated choices over 10,000 choices with random ratings
// (RandomSeed 1): pushing them all, popping them all from a heapified array, and removing them
// all at random positions (items are choices). Then FDS on ft10 (10 jobs on 10 machines), one
// worker, RandomSeed 1: each iteration loads the presolved model into a fresh worker and runs FDS
// until 20,000 fails are counted (items are branches, each step making at least one; the fail
// and restart counts are reported per iteration). Loading and tearing down are not timed. The
// instance is read from CORVALA_BENCH_DATA, else from shared/bench-data beside the repository or
// a folder above it. Last, the choices FDS builds for one integer variable of a wide domain,
// maximised: each iteration builds a fresh worker and runs FDS until its first branch, so the
// time is the time to the first step; the counters give the choices in the heap and the bytes
// the worker accounts for, both after that step, and the process's peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/allocators.h"
#include "engine/int_var.h"
#include "engine/objective.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "params/parameters.h"
#include "presolved_instance.h"
#include "search/fds.h"
#include "search/search_worker.h"
#include "translate/load_into_worker.h"

namespace {

using namespace morvane;
using worker::FdsChoice;

constexpr uint32_t kFdsBenchChoices = 10000;

std::vector<FdsChoice> randomChoices() {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> rating(0.0f, 2.0f);
  std::vector<FdsChoice> out(kFdsBenchChoices);
  for (uint32_t i = 0; i < kFdsBenchChoices; ++i) {
    FdsChoice& c = out[i];
    c = FdsChoice{};
    c.kind = 8;
    c.var = 64 * (i % 100);
    c.value = int32_t(i);
    c.rating0 = rating(gen);
    c.rating1 = rating(gen);
  }
  return out;
}

// The choice heap outside any worker: its operations touch only its array.
struct FdsHeapBench {
  worker::AllocatorHeader accounting;
  worker::FdsChoiceHeap heap{accounting};
  std::vector<FdsChoice> choices = randomChoices();

  ~FdsHeapBench() { heap.release(); }
  void fill() {
    heap.clear();
    for (const FdsChoice& c : choices) heap.append(c);
    heap.heapify();
  }
};

void BM_FdsHeapPush(benchmark::State& state) {
  FdsHeapBench b;
  for (auto _ : state) {
    b.heap.clear();
    for (const FdsChoice& c : b.choices) b.heap.push(c);
    benchmark::DoNotOptimize(&b.heap[0]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFdsBenchChoices);
}
BENCHMARK(BM_FdsHeapPush);

void BM_FdsHeapPop(benchmark::State& state) {
  FdsHeapBench b;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    float sum = 0;
    while (b.heap.size() > 0) sum += b.heap.popTop().rating0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFdsBenchChoices);
}
BENCHMARK(BM_FdsHeapPop);

void BM_FdsHeapRemove(benchmark::State& state) {
  FdsHeapBench b;
  std::mt19937 gen(1);
  std::vector<uint32_t> positions(kFdsBenchChoices);
  for (uint32_t n = kFdsBenchChoices; n > 0; --n) positions[kFdsBenchChoices - n] = gen() % n;
  for (auto _ : state) {
    state.PauseTiming();
    b.fill();
    state.ResumeTiming();
    float sum = 0;
    for (uint32_t g : positions) sum += b.heap.removeAt(g).rating0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFdsBenchChoices);
}
BENCHMARK(BM_FdsHeapRemove);

void BM_FdsStepsFt10(benchmark::State& state) {
  const std::string path = bench::findBenchInstance("jsplib/instances/ft10");
  if (path.empty()) {
    state.SkipWithError("ft10 not found: set CORVALA_BENCH_DATA");
    return;
  }
  const std::unique_ptr<bench::PresolvedInstance> shop = bench::presolveJobShop(path, "ft10");
  WorkerParameters params = shop->parameters.workerTemplate;
  params.randomSeed = 1;
  params.searchType = SearchType::FDS;
  params.workerFailLimit = 20000;
  uint64_t branches = 0;
  uint64_t fails = 0;
  uint64_t restarts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    worker::createWorker(0, params, shop->result.get(), nullptr, nullptr, nullptr);
    if (worker::loadIntoWorker(*shop->result) != 0) state.SkipWithError("loading failed");
    worker::finishWorkerModel();
    state.ResumeTiming();
    worker::runSearch();
    const worker::SearchEngine& search = worker::thisWorker().search_;
    branches += search.nbBranches();
    fails += search.nbFails();
    restarts += search.nbRestarts();
    state.PauseTiming();
    worker::destroyWorker();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(branches));
  state.counters["fails"] = double(fails) / double(state.iterations());
  state.counters["restarts"] = double(restarts) / double(state.iterations());
}
BENCHMARK(BM_FdsStepsFt10)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FdsFirstStepWideDomain(benchmark::State& state) {
  WorkerParameters params;
  params.randomSeed = 1;
  params.searchType = SearchType::FDS;
  params.workerBranchLimit = 1;
  const uint64_t width = uint64_t(state.range(0));
  uint64_t choices = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    worker::createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
    worker::setModelIntVarCount(1);
    worker::IntVar* x = worker::createIntVar(0, width << 32, worker::Present, "x");
    worker::setObjective(false, x);
    worker::finishWorkerModel();
    state.ResumeTiming();
    worker::runSearch();
    state.PauseTiming();
    choices += worker::thisSearchWorker().fds_.heapSize();
    bytes += worker::workerMemoryUsage();
    worker::destroyWorker();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["choices"] = double(choices) / double(state.iterations());
  state.counters["workerBytes"] = double(bytes) / double(state.iterations());
  state.counters["peakRssKB"] = double(usage.ru_maxrss);
}
BENCHMARK(BM_FdsFirstStepWideDomain)->Arg(1000000)->Arg(100000000)->Arg(1073741823)->Unit(benchmark::kMillisecond);

}  // namespace
