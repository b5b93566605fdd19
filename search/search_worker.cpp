#include "search/search_worker.h"

#include <cassert>
#include <new>

#include "engine/model_building.h"
#include "engine/nested_run.h"
#include "engine/search_strategy.h"
#include "propagators/interval/no_good.h"
#include "propagators/interval/precedence_graph.h"
#include "search/simple_lower_bound.h"

namespace morvane::worker {

static_assert(sizeof(SearchWorker) <= detail::kWorkerStorageBytes,
              "the worker storage (engine/worker_core.h) must hold a SearchWorker");
static_assert(alignof(SearchWorker) <= 64, "the worker storage is 64-byte aligned");

namespace {

// In the order the strategies were released in before they left the engine: LNS, FDS, packer,
// SetTimes; then the completion stage's leaves.
void releaseSearchStrategies(Worker& worker) {
  auto& w = static_cast<SearchWorker&>(worker);
  w.lns_.release(w.bigPageAllocator_);
  w.fds_.release();
  w.posPacker_.release();
  w.setTimes_.release();
  w.completion_.release(w.bigPageAllocator_);
  w.completionPath_.release(w.bigPageAllocator_);
}

}  // namespace

SearchWorker::SearchWorker(uint32_t workerId, const WorkerParameters& params,
                           const model::PresolveResult* presolve,
                           MessageQueue<ToMasterMessage>* masterQueue, ToWorkerQueue* toWorkerQueue)
    : Worker(workerId, params, presolve, masterQueue, toWorkerQueue),
      setTimes_(params, workerId, bigPageAllocator_),
      posPacker_(params, bigPageAllocator_),
      posImposer_(params),
      lns_(params, workerId),
      fds_(params, workerId, bigPageAllocator_) {
  rootPass_ = &propagatePrecedenceGraph;
  noGoodPoster_ = &postNoGoodBlock;
  releaseStrategies_ = &releaseSearchStrategies;
}

SearchWorker::~SearchWorker() { tearDown(); }

void createWorker(uint32_t workerId, const WorkerParameters& params,
                  const model::PresolveResult* presolve, Reporter* /*reporter*/,
                  MessageQueue<ToMasterMessage>* masterQueue, ToWorkerQueue* toWorkerQueue) {
  SearchWorker* w =
      new (detail::workerStorage) SearchWorker(workerId, params, presolve, masterQueue, toWorkerQueue);
  // `thisCore()` reads the storage as the base: the base must start the object.
  assert(static_cast<void*>(static_cast<WorkerCore*>(w)) == static_cast<void*>(detail::workerStorage));
  (void)w;
}

void destroyWorker() { thisSearchWorker().~SearchWorker(); }

void setSetTimesDominanceFlag() {
  thisSearchWorker().setTimes_.dominanceFlags_ |= SetTimes::kDominanceAllowed;
}

namespace {

// SetTimes from the root until its tree under the cut is exhausted (true) or a stop (false).
bool runSetTimesTree() {
  SearchWorker& w = thisSearchWorker();
  return NestedRun(w.search_).run(&w.setTimes_, w.setTimes_.tag_);
}

// The SetTimes search of a worker. An exhausted tree under a lexicographic cut that left levels
// free proves those levels only: the search starts again from `base`, the root as the initial
// propagation left it, under the cut of the next level applied there.
void runSetTimes() {
  SearchWorker& w = thisSearchWorker();
  w.setTimes_.prepare();
  const TrailMark base = w.pushChoice();
  bool exhausted = runSetTimesTree();
  while (exhausted) {
    if (w.settleExhaustedCut() || w.trail_.floor > base) return;
    // A bound from the master ends a run with its choice points still stacked: they belong to
    // the abandoned tree.
    w.search_.stackTop_ = w.search_.stackBottom_;
    w.undoTo(base);
    w.setTimes_.prepare();
    const StepResult r = w.search_.applyObjectiveCut();
    if (r == StepStop) return;
    exhausted = r == StepFailure || runSetTimesTree();
  }
}

}  // namespace

void runSearch() {
  SearchWorker& w = thisSearchWorker();
  const int p = runInitialPropagation();
  if (p == 2) return;
  if (p == 0) {
    if (w.objective_.count != 0) w.sendLowerBound(w.objective_.currentBound());
    // One worker first proves what it can on the objective by probing cuts at the root.
    if (w.params_.simpleLBWorker >= 0 && uint32_t(w.params_.simpleLBWorker) == w.workerId_) {
      computeSimpleLowerBound(false);
      if (w.params_.simpleLBShavingRounds != 0) computeSimpleLowerBound(true);
    }
    switch (w.params_.searchType) {
      case SearchType::LNS:
        // LNS reports its own proof.
        w.lns_.run();
        return;
      case SearchType::FDS:
        // FDS reports its own proof.
        w.fds_.run();
        return;
      case SearchType::FDSLB:
        // FDSLB reports its own proof (plain FDS without objective).
        w.fds_.runLowerBound();
        return;
      case SearchType::SetTimes:
        // SetTimes reports its own proof.
        runSetTimes();
        return;
    }
  }
  sendProof();
}

}  // namespace morvane::worker
