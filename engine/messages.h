#pragma once
// The messages between the master and its workers. A message owns its payload: a `Solution` or a
// no-good array travels by pointer and belongs to whoever holds the message, so moving a message
// moves the ownership and destroying it frees what it still holds. A receiver that keeps a payload
// releases it from the message; one that does not simply drops the message. The master makes one
// copy of a payload for every worker that receives it.
//
// A message that came from the server's client holds a credit of the client's input budget (see
// master/server.h): the budget takes it back when the last copy of the message is gone, handled
// or dropped, so what a client has sent and the master not yet answered stays bounded. The credit
// says when the server read the message, which tells the master whether it came before the end of
// the solve.
//
// A no-good array is a 32-bit count followed by that many 12-byte serialized literals (three
// 32-bit words each), in input-model numbering, allocated with `new uint32_t[]`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "engine/messages_fwd.h"
#include "engine/solution_origin.h"
#include "model/objective_value.h"
#include "model/solution.h"

namespace morvane {

namespace worker {
struct AllocatorList;
struct SearchStatistics;
}  // namespace worker

struct SolutionDeleter {
  void operator()(Solution* solution) const { Solution::destroy(solution); }
};
using SolutionPtr = std::unique_ptr<Solution, SolutionDeleter>;
using NoGoodPtr = std::unique_ptr<uint32_t[]>;
// Held by a client's message; empty for every other.
struct ClientInput {
  // When the message was taken from the client's input: before the end of the solve or after it.
  std::chrono::steady_clock::time_point readAt;
  // What was taken before the solve began, so before any end of it, however soon that end comes
  // (a time limit of 0 ends the solve at its start): the document's warm start, and the lines
  // that the command's read took along from the input.
  static constexpr std::chrono::steady_clock::time_point kBeforeTheSolve =
      std::chrono::steady_clock::time_point::min();
};
using InputCredit = std::shared_ptr<const ClientInput>;

// A new no-good array of `count` literals (3 words each) after its count word.
inline NoGoodPtr makeNoGood(uint32_t count) {
  NoGoodPtr p(new uint32_t[1 + uint64_t(count) * 3]());
  p[0] = count;
  return p;
}

// First message of a worker: what the master needs to stop it and to read its statistics.
struct ToMasterWorkerRunning {
  uint32_t workerId;
  std::atomic<uint8_t>* stopFlag;
  const worker::SearchStatistics* statistics;
  worker::AllocatorList* allocators;
};
// The worker limit that ended a worker's search of its own accord (none when it was told to stop,
// proved its search, or ended for another reason).
enum class WorkerLimit : uint8_t { None, Fails, Branches, Solutions, LNSSteps, Restarts };
// Sent when the worker starts its teardown, before it releases any memory.
struct ToMasterWorkerDestroying {
  uint32_t workerId;
  uint64_t memoryUsed;
  uint64_t nbBranches;
  uint64_t nbFails;
  uint64_t nbLNSSteps;
  uint64_t nbRestarts;
  WorkerLimit limit = WorkerLimit::None;
};
// Last message of a worker, sent once it has taken `ToWorkerDestroyAck`.
struct ToMasterWorkerFinished {
  uint32_t workerId;
};
// `workerId` -1 marks an external solution (warm start, client), with origin OriginExternal and
// data 0.
struct ToMasterSolutionFound {
  int32_t workerId;
  SolutionPtr solution;
  int32_t origin;
  int64_t originData;
  InputCredit credit = nullptr;
};
struct ToMasterNoGoodFound {
  uint32_t workerId;
  NoGoodPtr noGood;
};
// The bound proven by exhausting the search space; it may have no level.
struct ToMasterProofFound {
  uint32_t workerId;
  ObjectiveValue bound;
};
struct ToMasterLowerBound {
  uint32_t workerId;
  ObjectiveValue bound;
};
// `fromCtrlC`: queued by the Ctrl-C handler, which ends the deadline too. When that ends presolve
// or a root propagation, the master drops this abort (no warning), while a client's "stop" there
// still gets its warning.
struct ToMasterAbort {
  std::string reason;
  bool fromCtrlC = false;
  InputCredit credit = nullptr;
};
struct ToMasterError {
  std::string text;
  // Held when the client's line broke the protocol: the error keeps its place among the
  // client's messages.
  InputCredit credit = nullptr;
};

struct ToWorkerSolution {
  SolutionPtr solution;
  int32_t origin;
  int64_t originData;
};
struct ToWorkerObjectiveBound {
  ObjectiveValue bound;
};
struct ToWorkerNoGood {
  NoGoodPtr noGood;
};
// Only expected by a worker's destructor: the master has handled its `ToMasterWorkerDestroying`.
struct ToWorkerDestroyAck {};

}  // namespace morvane
