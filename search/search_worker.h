#pragma once
// The worker as the search runs it: the engine's `Worker` plus the strategies (SetTimes, the
// partial-order schedule's packer and imposer, LNS, FDS). The engine and the propagators see only
// `Worker`; search code reaches the strategies through `thisSearchWorker()`.
//
// `createWorker` builds one in the calling thread's worker storage (engine/worker_core.h: 64-byte
// aligned, of a fixed size this class must fit), its `Worker` (and so `WorkerCore`) base at the
// start, and sets the hooks through which the engine calls the layers above it: the pass over the
// precedence graph at the first propagation, the poster of received no-goods and the release of
// the strategies. The strategies are built after the engine
// state and only seed their generators, so building them allocates and throws nothing. Teardown
// runs the engine's (memory report, acknowledgement, release) before the strategies' members are
// destroyed, so the memory reported still counts them; their destructors then free nothing more.
#include <cstdint>

#include "engine/messages_fwd.h"
#include "engine/worker.h"
#include "params/parameters.h"
#include "search/completion.h"
#include "search/completion_index.h"
#include "search/fds.h"
#include "search/lns.h"
#include "search/pos/imposer.h"
#include "search/pos/packer.h"
#include "search/set_times.h"

namespace morvane::model {
class PresolveResult;
}  // namespace morvane::model
namespace morvane {
class Reporter;
}  // namespace morvane

namespace morvane::worker {

class SearchWorker final : public Worker {
public:
  SearchWorker(uint32_t workerId, const WorkerParameters& params,
               const model::PresolveResult* presolve, MessageQueue<ToMasterMessage>* masterQueue,
               ToWorkerQueue* toWorkerQueue);
  ~SearchWorker();

  SetTimes setTimes_;
  PosPacker posPacker_;
  PosImposer posImposer_;
  LNS lns_;
  FDS fds_;
  // The completion stage's leaves, shared by every strategy that completes its nodes.
  CompletionIndex completion_;
  // The stage's decisions down to the current node, for the no-good of an FDS run.
  CompletionPath completionPath_;
};

// The calling thread's worker with its strategies; valid between `createWorker` and
// `destroyWorker`.
inline SearchWorker& thisSearchWorker() { return static_cast<SearchWorker&>(thisWorker()); }

// Builds the calling thread's worker. The reporter is not used by the engine; both queues may be
// null (root propagation), and then no message is sent.
void createWorker(uint32_t workerId, const WorkerParameters& params,
                  const model::PresolveResult* presolve, Reporter* reporter,
                  MessageQueue<ToMasterMessage>* masterQueue, ToWorkerQueue* toWorkerQueue);
void destroyWorker();

// Lets SetTimes use its dominance rules on the calling thread's worker.
void setSetTimesDominanceFlag();

// The worker's search: start callbacks and first propagation, the root bound, then the strategy
// of its SearchType; a proof is sent when the search space is exhausted, nothing when stopped.
void runSearch();

}  // namespace morvane::worker
