/*
 * Each thread's waiter lives in a thread-local pointer, and every scope restores the previous one,
 * so scopes nest.
 */
#include "base/output_wait.h"

namespace morvane {

namespace {
thread_local OutputWait* threadOutputWait = nullptr;
}  // namespace

OutputWait* currentOutputWait() { return threadOutputWait; }

OutputWaitScope::OutputWaitScope(OutputWait* wait) : previous_(threadOutputWait) {
  threadOutputWait = wait;
}

OutputWaitScope::~OutputWaitScope() { threadOutputWait = previous_; }

}  // namespace morvane
