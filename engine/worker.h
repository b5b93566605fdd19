#pragma once
// The engine state of one search thread. Each thread that runs an engine (a worker thread of the
// master, or a thread doing a root propagation) holds exactly one `Worker` in thread-local storage
// (64-byte aligned) and every engine function reaches it through `thisWorker()`, so variables,
// propagators and search code take no worker argument. What bound updates and propagators need is
// its base `WorkerCore` (engine/worker_core.h), reached through `thisCore()` without this header.
//
// The worker owns everything its engine allocates: the blocks of variables, callback pages and
// propagator records (objects refer to each other by 32-bit offsets into them), the accounted
// heap arrays, the trail and the queues; it frees them whole on destruction, in the reverse order
// of construction. The search strategies are not the engine's: the search layer's `SearchWorker`
// (search/search_worker.h) derives from `Worker`, holds them and builds the worker, setting the
// hooks through which the engine calls the layers above it (the root pass, the no-good poster,
// the release of the strategies). Only three things are touched by another thread while it
// runs: the stop flag (written by the master or a timer), the search counters the master reads,
// and the allocator list (walked under its mutex). The worker never holds two mutexes at once.
//
// With a master queue the worker announces itself (`ToMasterWorkerRunning`) when built and, when
// destroyed, reports its memory and counters (`ToMasterWorkerDestroying`) before releasing
// anything, waits for `ToWorkerDestroyAck` and says `ToMasterWorkerFinished`. Without one it
// sends nothing and waits for nothing.
#include <atomic>
#include <cstdint>
#include <new>

#include "engine/allocator_list.h"
#include "engine/allocators.h"
#include "engine/bound_update_list.h"
#include "engine/callback_compaction.h"
#include "engine/callbacks.h"
#include "engine/domain_snapshot.h"
#include "engine/interval_update_list.h"
#include "engine/messages_fwd.h"
#include "engine/objective.h"
#include "engine/search_engine.h"
#include "engine/worker_core.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane::model {
class PresolveResult;
}  // namespace morvane::model

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

// Work scheduled by posting code to run once before the next propagation; `fn` returns false when
// the model is infeasible.
struct StartCallback {
  void* object;
  void* data;
  bool (*fn)(void* object, void* data);
};

class Worker : public WorkerCore {
public:
  Worker(uint32_t workerId, const WorkerParameters& params, const model::PresolveResult* presolve,
         MessageQueue<ToMasterMessage>* masterQueue, ToWorkerQueue* toWorkerQueue);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Propagates to a fixpoint: 0 fixpoint, 1 failure, 2 stopped. Every queue is empty afterwards.
  int propagate();
  // Drops every queued variable and pass, clearing their queued marks, as a propagation that
  // ends does.
  void clearQueues();
  // Runs the chains of the queued variables until the ring is empty (0), the stop flag is seen
  // (2) or a callback fails (its nonzero result); queued passes are left for `propagate`. The
  // event ring is empty on return.
  int dispatchVarEvents();

  // Model variables under the index the caller numbered them with; the tables grow to hold it,
  // and slots no variable takes stay empty.
  IntVar* createIntVar(uint32_t index, bool present, int32_t min, int32_t max, const char* name);
  IntVar* createAbsentIntVar(uint32_t index, const char* name);
  IntervalVar* createIntervalVar(uint32_t index, PresenceStatus presence, int32_t startMin,
                                 int32_t startMax, int32_t endMin, int32_t endMax, int32_t lengthMin,
                                 int32_t lengthMax, const char* name);
  IntervalVar* createAbsentIntervalVar(uint32_t index, const char* name);
  // An interval the engine needs for itself, under the next free index, unnamed.
  IntervalVar* createAuxIntervalVar(PresenceStatus presence, int32_t startMin, int32_t startMax,
                                    int32_t endMin, int32_t endMax, int32_t lengthMin,
                                    int32_t lengthMax);
  void registerIntVar(IntVar* var, const char* name);
  void registerIntervalVar(IntervalVar* var, const char* name);

  // After the last post: compacts the callbacks, sizes every queue and list for the final number
  // of variables, prepares the search engine and queues every variable that has callbacks, so
  // that the first propagation runs every callback once. Called once per engine.
  void finishModel();

  // The domains of the model's variables (auxiliary ones excluded); the caller frees it.
  DomainSnapshot* snapshotDomains() const;
  // Keeps a copy of the `count` structure entries handed over from presolve.
  void setStructures(const uint64_t* entries, uint32_t count);

  // Undoes every change since `mark` and advances the stamp; variables still queued keep their
  // queued flag.
  void undoTo(TrailMark mark) {
    trail_.undoTo(mark);
    if (!varEventQueue_.empty()) varEventQueue_.markQueued();
  }
  // The position of a new choice: takes the mark, then advances the stamp.
  TrailMark pushChoice() {
    TrailMark m = trail_.mark();
    ++stamp_;
    return m;
  }

  // The solution of the current, fully decided assignment, in engine numbering: model variables
  // only (empty table slots and absent variables read as absent), with the objective's value.
  Solution* makeSolution() const;
  // How many model integer and interval variables a solution reads (the completion stage scans
  // the same ones).
  uint32_t solutionIntCount() const {
    return nbModelInts_ < intVars_.size ? nbModelInts_ : intVars_.size;
  }
  uint32_t solutionIntervalCount() const {
    return nbModelIntervals_ < intervalVars_.size ? nbModelIntervals_ : intervalVars_.size;
  }
  // Whether some variable a solution reads (model integers and intervals, the objective's
  // variables) is still open on the current node: optional, or present with more than one value.
  // The completion stage (search/completion.h) decides exactly these.
  bool hasOpenVariable() const;
  // Pushes a copy of the solution, in input numbering, to the master; the caller keeps its own. A
  // solution with objective takes the place of this worker's previous one if that one still waits
  // there; one without waits until the master has handled the previous one (back-pressure: every
  // such solution is an answer of its own). Once the worker is told to stop it adds nothing new to
  // the master's inbox: such a solution is dropped, and the worker then sends no proof.
  void sendSolution(const Solution* solution, int32_t code, int64_t data);
  // Pushes a copy of the no-good block, in input numbering; the caller keeps its own.
  void sendNoGood(const uint32_t* noGood);
  // Merges a bound proven by this worker; when that changes the known bound, counts the update
  // and pushes the merged bound to the master.
  void sendLowerBound(const ObjectiveValue& bound);
  // Posts the no-goods received since the last call, then propagates: 0 fixpoint (or nothing new),
  // 1 failure, 2 stopped.
  int postPendingNoGoods();
  // Frees the received no-goods already posted, for a search that keeps the root they were posted
  // at for good (the trail committed since): no undo takes them back, so they are never posted
  // again.
  void forgetPostedNoGoods();
  // Takes every waiting message out of the inbox (one at a time under its lock) and hands it to
  // its handler; true when at least one was read.
  bool readInbox();
  // Handlers of the inbox's messages, called as the inbox is read.
  void onSolutionMessage(ToWorkerSolution& message);
  void onObjectiveBoundMessage(ToWorkerObjectiveBound& message);
  void onNoGoodMessage(ToWorkerNoGood& message);
  // The bound an exhausted search under the engine's cut proves: the cut's proven bound, with the
  // levels a lexicographic cut held at the best solution's values left at the known bound.
  ObjectiveValue provenByExhaustedCut() const;
  // The first level the engine's lexicographic cut holds, before its last held one, at a value
  // other than the known bound's (a level closed by the gaps); `kNoHeldLevel` when there is none.
  uint32_t levelHeldShortOfBound() const;
  // What the current domains, at a root under the engine's cut, prove of the optimum level by
  // level. A single level, or any objective without a cut, is read as the domains give it. Under
  // a lexicographic cut the domains bound only the solutions the cut admits, which the optimum
  // may lie outside of: only the level the cut asks to improve is read, and only when every held
  // level before the last equals its known bound (then the optimum meets the held records, and
  // either the cut admits it or that level of it lies past the cut); every other level is the
  // known bound's, and without such a known bound nothing is read.
  ObjectiveValue boundUnderCut() const;
  // Merges the bound the exhausted search under the current cut proved into the known bound
  // (an absent level stays absent) and pushes `ToMasterProofFound` with it.
  void sendProofWithBound();
  // What an exhausted search under the engine's cut proves, `best` being the objective of the
  // best solution known (null when none). A lexicographic cut that ends in a terminator proves
  // the levels it restricts only: that bound is merged and sent as a lower bound (`Partial`),
  // unless `best` lies within the larger tolerance of it at every level. Otherwise the proof is
  // sent (`Whole`).
  enum class CutProof { Whole, Partial };
  CutProof proveExhaustedCut(const ObjectiveValue* best);
  // After a whole proof of a lexicographic objective: the master holds the claim against its own
  // best, which may be lexicographically better than this worker's and beyond the tolerance at a
  // later level; it then takes the proof for a bound. That best reached this worker's inbox before
  // the proof reached the master, so the worker waits for the stop (the claim stands: true) or
  // for a better solution, which it takes (false: the search must go on).
  bool awaitClaimOfProof();
  // For a search that keeps the engine's cut: proves what the exhausted cut proves and, after a
  // partial proof, rebuilds the cut from the best solution so that it restricts the next level,
  // or, every level being cut, asks the first level held short of its bound to improve by one;
  // when the cut came from a solution other than the best, the best's own cut follows. A whole
  // proof waits for the master's answer (`awaitClaimOfProof`). True when the search is over: the
  // whole proof stands, or no further cut can be made.
  bool settleExhaustedCut();
  // Runs the pending start callbacks in order and empties the list; false when one fails.
  bool runStartCallbacks();

  uint64_t memoryUsage() { return allocators_.memoryInUse(); }
  bool stopRequested() const { return stopFlag_.load(std::memory_order_relaxed) != 0; }

  uint32_t workerId_;
  WorkerParameters params_;
  const model::PresolveResult* presolveMapping_;
  MessageQueue<ToMasterMessage>* masterQueue_;
  ToWorkerQueue* toWorkerQueue_;
  // The master's ticket of the last solution sent (all ones before the first, see
  // `MessageQueue::kNoTicket`): while it still waits in the inbox, the next one takes its place.
  uint64_t solutionTicket_ = UINT64_MAX;
  // The same for the last bound sent.
  uint64_t boundTicket_ = UINT64_MAX;
  // A solution was dropped because the worker was told to stop: an exhausted search no longer
  // proves anything the master knows of (without objective it would read as infeasible).
  bool solutionDropped_ = false;
  // The page length actually used for DefaultCallbackBlockSize (see `callbackPageSize`).
  uint32_t callbackPageSize_;

  AllocatorList allocators_;
  AllocatorHeader bigPageAllocator_;
  DataAllocator dataAllocator_;

  std::atomic<uint8_t> stopFlag_{0};
  // Whether the first propagation starts with the pass over the precedence graph
  // (propagators/interval/precedence_graph.h). It changes no result, only the time to reach it:
  // tests switch it off to compare both ways.
  bool precedenceGraphPass_ = true;

  // The last solution received from the master, with the tag it came with.
  Solution* incomingSolution_ = nullptr;
  int32_t incomingOrigin_ = 0;
  int64_t incomingOriginData_ = 0;
  // No-goods received from the master (arrays made with new[]) and how many are posted.
  AccountedArray<uint32_t*> pendingNoGoods_;
  uint32_t nbPostedNoGoods_ = 0;
  // The offsets of the posted no-good records in `constraintAllocator_`, oldest first: the newest
  // ones give their bytes back once settled for good (`reclaimSettledNoGoods`).
  AccountedArray<uint32_t> noGoodRecords_;

  AccountedArray<uint32_t> intervalVars_;
  AccountedArray<uint32_t> intervalCallbackPages_;
  AccountedArray<const char*> intervalNames_;
  uint32_t nextIntervalId_ = 0;
  uint32_t nbModelIntervals_ = 0;
  AccountedArray<uint32_t> intVars_;
  AccountedArray<uint32_t> intCallbackPages_;
  AccountedArray<const char*> intNames_;
  uint32_t nextIntId_ = 0;
  uint32_t nbModelInts_ = 0;

  // The shared constants, 0xFFFFFFFF until first used.
  uint32_t absentVarIndex_ = kNoVar;
  VarRef trueVar_ = kNoVar;
  VarRef falseVar_ = kNoVar;
  VarRef absentVar_ = kNoVar;

  Objective objective_;
  // The best bound known on the objective (proven here or received); it only improves.
  ObjectiveValue objectiveBound_ = ObjectiveValue::none(true);
  uint64_t nbBoundUpdates_ = 0;
  // Received solutions and bounds whose number of levels is not the objective's: they cannot be
  // compared with ours and are dropped.
  uint64_t nbDiscardedValues_ = 0;
  // Posts one received no-good block (count, then 12-byte literals, engine numbering) as a
  // constraint: `postNoGoodBlock` (decode, then `NoGood::post`), set by the layer that builds the
  // worker.
  void (*noGoodPoster_)(const uint32_t* noGood) = nullptr;

  AccountedArray<StartCallback> startCallbacks_;
  BoundUpdateList* boundUpdateList_ = nullptr;
  IntervalUpdateList* intervalUpdateList_ = nullptr;
  CallbackCompactor callbackRefs_;

  SearchEngine search_;
  // The pass the first propagation starts with when `precedenceGraphPass_` is set (the pass over
  // the precedence graph): 0 when it succeeds. Set by the layer that builds the worker.
  int (*rootPass_)() = nullptr;
  // Releases what the layer above keeps in the worker (the search strategies), during teardown
  // while the worker still owns its allocators; set by the layer that builds the worker.
  void (*releaseStrategies_)(Worker& worker) = nullptr;

  uint64_t* structures_ = nullptr;
  uint32_t nbStructures_ = 0;

protected:
  // Reports the memory and counters, waits for the master's acknowledgement and releases
  // everything, once: a derived worker calls it first so that its members are still whole when
  // the memory is reported.
  void tearDown() noexcept;

private:
  bool tornDown_ = false;
  void releaseAll() noexcept;
  void waitForDestroyAck() noexcept;
  // The worker limit its search reached, unless it was told to stop.
  WorkerLimit limitReached() const;
  uint32_t firstCallbackPage();
  // Registration grows the tables: trail entries saved before point into freed arrays.
  template <typename T>
  void growTable(AccountedArray<T>& table, uint32_t i, T empty) {
    T* before = table.data;
    table.growTo(bigPageAllocator_, i, empty);
    if (table.data != before) trail_.raiseFloor();
  }
};

// The calling thread's worker; valid between `createWorker` and `destroyWorker`
// (search/search_worker.h).
inline Worker& thisWorker() { return static_cast<Worker&>(thisCore()); }

// How an offered objective bound changed the known one. Values of different level counts are
// not merged: the offer is refused.
enum class BoundMerge { Unchanged, Changed, Refused };
// Merges `offered` into `bound` level by level: the larger value when minimising, the smaller when
// maximising, an absent (NaN) level final once known. A bound without level takes the offer.
BoundMerge mergeObjectiveBound(ObjectiveValue& bound, const ObjectiveValue& offered);

// The calling thread's worker's `sendProofWithBound`.
void sendProof();

}  // namespace morvane::worker
