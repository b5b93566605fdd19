#include "base/output_queue.h"

#include <signal.h>

#include <algorithm>
#include <utility>

#include "base/output_wait.h"

namespace morvane {

void OutputQueue::start(Sink sink) {
  sink_ = std::move(sink);
  {
    // Before the thread: a writer that fails at once leaves its end in place.
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = WriterState::Running;
  }
  try {
    writer_ = std::thread(&OutputQueue::run, this);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = WriterState::NotStarted;
    throw;
  }
}

void OutputQueue::run() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

  std::deque<std::string> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return !queue_.empty() || finishing_; });
    if (queue_.empty()) break;
    // A flood of lines gathers for a moment: one wake-up and one write then carry many of them,
    // where each line would otherwise cost the writer a wake-up and the caller a system call to
    // wake it, and the lines would come slower than the caller writing them itself.
    ready_.wait_for(lock, kGatherPeriod,
                    [&] { return finishing_ || unwrittenBytes_ >= kGatherBytes; });
    batch.swap(queue_);
    lock.unlock();
    std::size_t bytes = 0;
    bool written = true;
    for (const std::string& text : batch) {
      bytes += text.size();
      written = sink_.write(text);
      if (!written) break;
    }
    written = written && sink_.flush();
    batch.clear();
    lock.lock();
    if (!written) break;
    unwrittenBytes_ -= bytes;
    room_.notify_all();
  }
  // Ended by `finish` or by a failed write: nothing more is written, and nobody waits for room.
  state_ = WriterState::Ended;
  queue_.clear();
  unwrittenBytes_ = 0;
  lock.unlock();
  room_.notify_all();
}

bool OutputQueue::mustWait(std::size_t bytes) const {
  return state_ == WriterState::Running && !unbounded_ && unwrittenBytes_ != 0 &&
         bytes > maxBytes_ - std::min(unwrittenBytes_, maxBytes_);
}

void OutputQueue::push(std::string text) {
  // Reports the wait to the caller's waiter (the master stops its workers at the time limit or a
  // Ctrl-C meanwhile), without the mutex: the writer needs it to make room.
  OutputWaitReport report(currentOutputWait());
  std::unique_lock<std::mutex> lock(mutex_);
  if (mustWait(text.size())) {
    ++callersWaiting_;
    while (mustWait(text.size())) {
      if (!report.hasWaiter()) {
        room_.wait(lock);
        continue;
      }
      lock.unlock();
      report.waiting();
      lock.lock();
      room_.wait_for(lock, kOutputWaitPeriod, [&] { return !mustWait(text.size()); });
    }
    --callersWaiting_;
  }
  if (state_ == WriterState::Ended) return;
  // The writer waits for the first text, and gathers until `kGatherBytes`: only these wake it.
  const bool wake = queue_.empty() || (unwrittenBytes_ < kGatherBytes &&
                                       unwrittenBytes_ + text.size() >= kGatherBytes);
  unwrittenBytes_ += text.size();
  queue_.push_back(std::move(text));
  lock.unlock();
  if (wake) ready_.notify_one();
}

void OutputQueue::stopWaiting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unbounded_ = true;
  }
  room_.notify_all();
}

void OutputQueue::waitUntilWritten() {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return state_ != WriterState::Running || unwrittenBytes_ == 0; });
}

void OutputQueue::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    if (state_ == WriterState::NotStarted) {
      state_ = WriterState::Ended;
      queue_.clear();
      unwrittenBytes_ = 0;
    }
  }
  ready_.notify_one();
  if (writer_.joinable()) writer_.join();
}

bool OutputQueue::pilesUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ != WriterState::Running || (unbounded_ && unwrittenBytes_ >= maxBytes_);
}

bool OutputQueue::callerWaitsForRoom() {
  std::lock_guard<std::mutex> lock(mutex_);
  return callersWaiting_ != 0;
}

}  // namespace morvane
