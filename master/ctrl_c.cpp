#include "master/ctrl_c.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/message_queue.h"
#include "base/reporter.h"
#include "master/master.h"

namespace {

struct Entry {
  CtrlCLibrary::Handler handler;
  int32_t id;
};

constexpr char kInterruptByte = 1;
constexpr char kQuitByte = 0;

struct CtrlCState {
  std::mutex mutex;  // handlers, count, next id
  std::list<Entry> handlers;
  uint32_t count = 0;
  int32_t nextId = 1;
  // Serialises registrations and removals, which start and join the dispatcher; the dispatcher
  // never takes it, so a removal may join it without holding `mutex`.
  std::mutex control;
  std::thread dispatcher;
  int pipeRead = -1;
  int pipeWrite = -1;
  // Read by the signal action: the newest handler's id (0: none) and the id that was newest at
  // the last interrupt.
  std::atomic<int32_t> newestId{0};
  std::atomic<int32_t> interruptedId{0};
  // The process's own handler (0: not held), and whether the next registration adds it (under
  // `mutex`).
  std::atomic<int32_t> heldId{0};
  bool holdRequested = false;
};

CtrlCState* state = nullptr;

struct StaticInit {
  StaticInit() { CtrlCLibrary::initHandlers(); }
  ~StaticInit() { CtrlCLibrary::destroyHandlers(); }
} staticInit;

bool setAction(void (*action)(int)) {
  struct sigaction sa {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  // Without it an interrupt landing in a read of the input or a write of the output makes the
  // call fail with EINTR, and the stream reads as broken: the document invalid, the output lost.
  sa.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &sa, nullptr) == 0;
}

void updateNewestId() {
  state->newestId.store(state->handlers.empty() ? 0 : state->handlers.front().id,
                        std::memory_order_relaxed);
}

bool openPipe() {
  if (state->pipeRead >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  state->pipeRead = fds[0];
  state->pipeWrite = fds[1];
  return true;
}

// Drops interrupts written while no dispatcher ran, so that a new master does not inherit them.
void drainPipe() {
  char bytes[64];
  while (read(state->pipeRead, bytes, sizeof bytes) > 0) {
  }
}

void dispatcherMain() {
  for (;;) {
    pollfd p{state->pipeRead, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
    char byte;
    ssize_t n;
    while ((n = read(state->pipeRead, &byte, 1)) == 1) {
      if (byte == kQuitByte) return;
      CtrlCLibrary::dispatchSignal(CtrlCLibrary::CtrlC);
    }
  }
}

void writeByte(char byte) {
  while (write(state->pipeWrite, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Stops and joins the dispatcher; the caller holds `control` but not `mutex`.
void stopDispatcher() {
  if (!state->dispatcher.joinable()) return;
  writeByte(kQuitByte);
  state->dispatcher.join();
}

}  // namespace

void CtrlCLibrary::initHandlers() {
  if (!state) state = new CtrlCState;
}

void CtrlCLibrary::destroyHandlers() {
  if (!state) return;
  // At exit with the process's handler still registered: an interrupt now is too late to stop
  // anything, and the default action would take the run's status away.
  if (state->heldId.load(std::memory_order_relaxed) != 0) setAction(SIG_IGN);
  {
    std::lock_guard<std::mutex> control(state->control);
    stopDispatcher();
  }
  if (state->pipeRead >= 0) {
    close(state->pipeRead);
    close(state->pipeWrite);
  }
  delete state;
  state = nullptr;
}

int32_t CtrlCLibrary::setCtrlCHandler(Handler handler) {
  initHandlers();
  std::lock_guard<std::mutex> control(state->control);
  std::unique_lock<std::mutex> lock(state->mutex);
  const bool first = state->handlers.empty();
  if (first) {
    if (!openPipe()) return 0;
    drainPipe();
    // The action first: once the dispatcher runs, an interrupt finds it in place. One that comes
    // before the dispatcher starts waits in the pipe, and one before the entry is listed waits
    // for the mutex held here.
    if (!installSigint()) return 0;
    try {
      state->dispatcher = std::thread(dispatcherMain);
    } catch (...) {
      restoreSigint();
      return 0;
    }
  }
  try {
    if (state->holdRequested) {
      // The run starts: the process's handler goes under the new one and stays to the exit. It
      // drops what reaches it, an interrupt that came once the run's master had gone.
      state->handlers.push_back(Entry{[](CtrlSignal) { return true; }, state->nextId});
      state->heldId.store(state->nextId++, std::memory_order_relaxed);
      ++state->count;
      state->holdRequested = false;
    }
    state->handlers.push_front(Entry{std::move(handler), state->nextId});
  } catch (...) {
    // Only the process's handler may have gone in: then the process holds SIGINT all the same.
    updateNewestId();
    if (state->handlers.empty()) {
      restoreSigint();
      lock.unlock();
      stopDispatcher();
    }
    return 0;
  }
  const int32_t id = state->nextId++;
  ++state->count;
  updateNewestId();
  return id;
}

void CtrlCLibrary::resetCtrlCHandler(int32_t id) {
  if (!state) return;
  std::lock_guard<std::mutex> control(state->control);
  std::list<Entry> removed;  // the handler is destroyed outside the lock
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    for (auto it = state->handlers.begin(); it != state->handlers.end(); ++it) {
      if (it->id != id) continue;
      removed.splice(removed.begin(), state->handlers, it);
      --state->count;
      break;
    }
    if (removed.empty()) return;
    updateNewestId();
    if (!state->handlers.empty()) return;
    restoreSigint();
  }
  stopDispatcher();
}

void CtrlCLibrary::endProcessInterrupted() { _exit(128 + SIGINT); }

void CtrlCLibrary::sigintHandler(int signalNumber) {
  if (signalNumber != SIGINT || !state) return;
  const int savedErrno = errno;
  // The interrupts are counted per newest handler, or for the whole process under the hold.
  const int32_t held = state->heldId.load(std::memory_order_relaxed);
  const int32_t scope = held != 0 ? held : state->newestId.load(std::memory_order_relaxed);
  if (scope != 0 && state->interruptedId.exchange(scope, std::memory_order_relaxed) == scope) {
    endProcessInterrupted();  // the second interrupt: end at once
  }
  const char byte = kInterruptByte;
  ssize_t ignored = write(state->pipeWrite, &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

bool CtrlCLibrary::dispatchSignal(CtrlSignal kind) {
  if (!state) return false;
  std::lock_guard<std::mutex> lock(state->mutex);
  for (Entry& entry : state->handlers) {
    if (entry.handler(kind)) return true;
  }
  return false;
}

void CtrlCLibrary::blockInThisThread() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

void CtrlCLibrary::holdFromFirstHandler() {
  initHandlers();
  std::lock_guard<std::mutex> lock(state->mutex);
  state->holdRequested = state->heldId.load(std::memory_order_relaxed) == 0;
}

bool CtrlCLibrary::installSigint() {
  if (setAction(sigintHandler)) return true;
  restoreSigint();
  return false;
}

void CtrlCLibrary::restoreSigint() { setAction(SIG_DFL); }

namespace morvane::master {

void Master::enableCtrlCHandler() {
  ctrlCHandlerId_ = CtrlCLibrary::setCtrlCHandler(
      [this](CtrlCLibrary::CtrlSignal kind) { return handleCtrlC(kind); });
  if (ctrlCHandlerId_ == 0) reporter_->warning("Can't set ctrl+c handler");
}

bool Master::handleCtrlC(int kind) {
  if (kind != CtrlCLibrary::CtrlC) return true;
  if (ctrlCSeen_.load(std::memory_order_relaxed)) CtrlCLibrary::endProcessInterrupted();
  bool queued = false;
  for (int attempt = 0; attempt < 10 && !queued; ++attempt) {
    if (inbox_.mutex().try_lock()) {
      try {
        inbox_.pushLocked(ToMasterAbort{"Ctrl-C", true});
        queued = true;
      } catch (...) {
      }
      inbox_.mutex().unlock();
      if (queued) inbox_.notify();
      break;
    }
    timespec pause{0, 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  if (!queued) ctrlCPending_.store(true, std::memory_order_relaxed);
  interrupt();
  ctrlCSeen_.store(true, std::memory_order_relaxed);
  return true;
}

void Master::handlePendingCtrlC() {
  if (!ctrlCPending_.load(std::memory_order_relaxed)) return;
  abort("Ctrl-C");
  ctrlCPending_.store(false, std::memory_order_relaxed);
}

}  // namespace morvane::master
