#pragma once
// What a thread does while its output waits for a slow reader. A thread that writes a log or
// queues lines for a client may have to wait for room: a pipe that nobody reads, a bounded queue
// in front of one. While it waits, the thread may still have work that must not wait with it: the
// master still has to stop its workers at the time limit or at a Ctrl-C, or they search on at
// full speed for as long as the reader is away.
//
// A thread names its `OutputWait` for a scope (`OutputWaitScope`); the code that waits for room
// on that thread (the queue in front of a writer thread: base/output_queue.h) wakes at least
// every `kOutputWaitPeriod` and calls `whileWaiting`, without holding any lock of its own, and
// calls `doneWaiting` once the room is there or the output has failed (`OutputWaitReport` does
// both).
// Without a scope a thread simply waits. Only the thread that installed it calls its waiter: it
// needs no lock.
#include <chrono>

namespace morvane {

class OutputWait {
public:
  virtual ~OutputWait() = default;
  // The thread has started waiting for room, and again at least every `kOutputWaitPeriod` while
  // it waits. Must not write the output it waits for.
  virtual void whileWaiting() = 0;
  // The wait that `whileWaiting` reported has ended.
  virtual void doneWaiting() = 0;
};

// How long a waiting thread goes without calling its waiter.
inline constexpr std::chrono::milliseconds kOutputWaitPeriod{20};

// The calling thread's waiter, or null.
OutputWait* currentOutputWait();

// Makes `wait` the calling thread's waiter for the scope's life; the previous one comes back
// after it.
class OutputWaitScope {
public:
  explicit OutputWaitScope(OutputWait* wait);
  ~OutputWaitScope();
  OutputWaitScope(const OutputWaitScope&) = delete;
  OutputWaitScope& operator=(const OutputWaitScope&) = delete;

private:
  OutputWait* previous_;
};

// One wait for room as the waiting code reports it: `waiting` when the wait begins and at every
// wake-up, `doneWaiting` once, from the destructor, when `waiting` was called at all.
class OutputWaitReport {
public:
  explicit OutputWaitReport(OutputWait* waiter) : waiter_(waiter) {}
  ~OutputWaitReport() {
    if (reported_) waiter_->doneWaiting();
  }
  OutputWaitReport(const OutputWaitReport&) = delete;
  OutputWaitReport& operator=(const OutputWaitReport&) = delete;

  // Whether there is a waiter to call: without one the wait need not wake.
  bool hasWaiter() const { return waiter_ != nullptr; }
  void waiting() {
    if (waiter_ == nullptr) return;
    reported_ = true;
    waiter_->whileWaiting();
  }

private:
  OutputWait* waiter_;
  bool reported_ = false;
};

}  // namespace morvane
