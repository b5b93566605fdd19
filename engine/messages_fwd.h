#pragma once
// The names of the worker/master messages and queues without their definitions (engine/messages.h,
// engine/message_queue.h): the two message variants over declared alternatives, for headers such
// as engine/worker.h that only pass messages and queues by pointer or reference.
#include <cstdint>
#include <variant>

namespace morvane {

enum class WorkerLimit : uint8_t;

struct ToMasterWorkerRunning;
struct ToMasterWorkerDestroying;
struct ToMasterWorkerFinished;
struct ToMasterSolutionFound;
struct ToMasterNoGoodFound;
struct ToMasterProofFound;
struct ToMasterLowerBound;
struct ToMasterAbort;
struct ToMasterError;
// The alternatives in the order of the master's handlers.
using ToMasterMessage =
    std::variant<ToMasterWorkerRunning, ToMasterWorkerDestroying, ToMasterWorkerFinished,
                 ToMasterSolutionFound, ToMasterNoGoodFound, ToMasterProofFound, ToMasterLowerBound,
                 ToMasterAbort, ToMasterError>;

struct ToWorkerSolution;
struct ToWorkerObjectiveBound;
struct ToWorkerNoGood;
struct ToWorkerDestroyAck;
using ToWorkerMessage =
    std::variant<ToWorkerSolution, ToWorkerObjectiveBound, ToWorkerNoGood, ToWorkerDestroyAck>;

template <typename Message>
class MessageQueue;
class ToWorkerQueue;

}  // namespace morvane
