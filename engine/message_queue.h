#pragma once
// The two kinds of inbox between the master and its workers, each first in, first out.
//
// `MessageQueue` is the master's inbox: many producers (workers, the server's threads, the master
// itself for the warm start) and one consumer, the master, which blocks in `pop` until a message
// or its deadline arrives. Producers hold the mutex only to append and wake the waiter after
// releasing it. `ToWorkerQueue` is one worker's inbox: only the master pushes, only that worker
// pops (and the master once the worker has finished); nobody waits on it, so it has no condition
// variable and pushes wake nobody.
//
// A popped message belongs to the caller with its payload. A mutex that cannot be locked raises
// `std::system_error`; a queue that cannot grow raises `std::bad_alloc`.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/messages.h"

namespace morvane {

template <typename Message>
class MessageQueue {
public:
  using Clock = std::chrono::steady_clock;

  void push(Message message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(message));
    }
    condition_.notify_one();
  }
  // A `ToMasterError` holding the text (used by the server's threads).
  void pushError(std::string text) { push(Message(ToMasterError{std::move(text)})); }

  // The front message, waiting for one until `deadline`; nothing once the deadline has passed
  // with the queue still empty. Messages already queued come back whatever the deadline.
  std::optional<Message> pop(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (items_.empty()) {
      condition_.wait_until(lock, deadline);
      if (items_.empty() && Clock::now() >= deadline) return std::nullopt;
    }
    std::optional<Message> front(std::move(items_.front()));
    items_.pop_front();
    return front;
  }

  // How many messages are queued now (more may arrive at once).
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

  // The mutex, for the Ctrl-C handler, which may only try to take it.
  std::mutex& mutex() { return mutex_; }
  // Appends while the caller holds `mutex()`; the caller wakes the waiter after unlocking.
  void pushLocked(Message message) { items_.push_back(std::move(message)); }
  void notify() { condition_.notify_one(); }

private:
  std::deque<Message> items_;
  std::mutex mutex_;
  std::condition_variable condition_;
};

class ToWorkerQueue {
public:
  void push(ToWorkerMessage message);
  // The front message if there is one.
  std::optional<ToWorkerMessage> tryPop();

private:
  std::deque<ToWorkerMessage> items_;
  std::mutex mutex_;
};

}  // namespace morvane
