#pragma once
// The body of a worker thread of a solve.
//
// A worker thread builds its thread-local worker (which announces itself to the master), loads
// the presolved model into it, searches, and always ends with the worker's three leaving steps
// (`ToMasterWorkerDestroying`, wait for `ToWorkerDestroyAck`, `ToMasterWorkerFinished`), whatever
// went wrong: the master joins a thread only on its last message, so a thread that left without
// it would hang the solve. An exception from loading or search is reported to the master as
// `ToMasterError` before the leaving messages, so the solve ends with the error shown; nothing
// leaves the thread.
#include <cstdint>
#include <string>

#include "engine/message_queue.h"
#include "engine/messages.h"
#include "params/parameters.h"

namespace morvane {
class Reporter;
}  // namespace morvane
namespace morvane::model {
class PresolveResult;
}  // namespace morvane::model

namespace morvane::master {

// Builds the calling thread's engine from a presolve result: 0 loaded, 1 infeasible, 2 stopped.
// May throw (a model the engine cannot take, exhausted memory).
using ModelLoader = int (*)(const model::PresolveResult& presolve);
// The conversion of the translation layer.
int loadPresolvedModel(const model::PresolveResult& presolve);

// The text of the exception being handled, as errors are shown: an `MrvException`'s message, a
// standard exception's `what`, or "Unknown error.". Call only inside a catch block.
std::string currentExceptionText();

void workerThreadMain(uint32_t workerId, const model::PresolveResult* presolve,
                      Parameters parameters, Reporter* reporter,
                      MessageQueue<ToMasterMessage>* inbox, ToWorkerQueue* queue,
                      ModelLoader loader = loadPresolvedModel);

}  // namespace morvane::master
