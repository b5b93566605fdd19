/*
 * Runs one worker thread. It builds the thread's worker, loads the presolved model through the
 * given loader, then searches or sends a proof, and finally destroys the worker. If building
 * fails, the thread sends the leaving messages itself, so the master still gets the last message
 * it joins on. An exception is caught at each stage and pushed to the inbox as text.
 */
#include "master/worker_thread.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <string>

#include "base/mrv_exception.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/load_into_worker.h"

namespace morvane::master {

namespace {

// Tells the master about an exception; a push that cannot allocate loses the text, not the
// leaving messages that follow.
void reportException(MessageQueue<ToMasterMessage>* inbox) {
  try {
    // Anything the push throws is swallowed so the leaving messages that follow still go out.
    inbox->push(ToMasterError{currentExceptionText()});
  } catch (...) {
  }
}

// The leaving messages of a worker that could not be built: nothing was used, so all zeros.
void leaveWithoutWorker(uint32_t workerId, MessageQueue<ToMasterMessage>* inbox,
                        ToWorkerQueue* queue) {
  inbox->push(ToMasterWorkerDestroying{workerId, 0, 0, 0, 0, 0});
  for (;;) {
    std::optional<ToWorkerMessage> message = queue->tryPop();
    if (message && std::holds_alternative<ToWorkerDestroyAck>(*message)) break;
    // Polls the queue every millisecond. A sleep cut short by a signal resumes with the time left,
    // which nanosleep writes back into pause.
    timespec pause{0, 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  inbox->push(ToMasterWorkerFinished{workerId});
}

}  // namespace

std::string currentExceptionText() {
  try {
    // Rethrows the exception being handled to sort it by type; with no exception being handled,
    // this rethrow calls std::terminate.
    throw;
  } catch (const MrvException& error) {
    return error.message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error.";
  }
}

int loadPresolvedModel(const model::PresolveResult& presolve) {
  return worker::loadIntoWorker(presolve);
}

void workerThreadMain(uint32_t workerId, const model::PresolveResult* presolve,
                      Parameters parameters, Reporter* reporter,
                      MessageQueue<ToMasterMessage>* inbox, ToWorkerQueue* queue,
                      ModelLoader loader) {
  try {
    worker::createWorker(workerId, parameters.forWorker(workerId), presolve, reporter, inbox, queue);
  } catch (...) {
    reportException(inbox);
    leaveWithoutWorker(workerId, inbox, queue);
    return;
  }
  try {
    const int loaded = loader(*presolve);
    // A result of 0 runs the search and 1 sends a proof. Any other value, such as 2, goes straight
    // to destroying the worker.
    if (loaded == 0) {
      worker::finishWorkerModel();
      worker::runSearch();
    } else if (loaded == 1) {
      worker::sendProof();
    }
  } catch (...) {
    reportException(inbox);
  }
  worker::destroyWorker();
}

}  // namespace morvane::master
