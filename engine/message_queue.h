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
// A producer that only ever needs its latest message of a kind waiting (a worker's solutions, each
// better than the one before) pushes it in the place of its previous one while that one still
// waits (`pushReplacing`): whatever its rate, it then keeps at most one such message queued. A
// message is named by its ticket, the number of messages pushed before it, which is never reused;
// the replaced message drops its payload. The master takes its inbox whole (`popAll`). A producer
// that has been told to stop adds nothing new: it may still replace its waiting message, but one
// that would be appended is dropped. Checked under the inbox lock, this bounds what the master
// still has to handle once it has taken its inbox after stopping the producers.
//
// Solutions that do not supersede one another (a model without objective) must each reach the
// master: there the worker keeps at most one in the master's hands instead, waiting before it sends
// the next until the master has handled the last (`ToWorkerQueue::waitUntilSolutionHandled`).
//
// A popped message belongs to the caller with its payload. A mutex that cannot be locked raises
// `std::system_error`; a queue that cannot grow raises `std::bad_alloc`.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/messages.h"

namespace morvane {

// The messages of one queue, first in, first out, each named by its ticket: the number of
// messages pushed before it, never reused, so a ticket stays valid after its message has gone.
// The owner locks.
template <typename Message>
class TicketedMessages {
public:
  using Ticket = uint64_t;
  // Names no message.
  static constexpr Ticket kNoTicket = UINT64_MAX;

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  // Appends the message; returns its ticket.
  Ticket push(Message message) {
    items_.push_back(std::move(message));
    return popped_ + items_.size() - 1;
  }
  // When the message pushed under `ticket` still waits, swaps `message` into its place (the
  // replaced one is then in `message`, for the caller to free) and returns true; else false.
  bool replace(Ticket ticket, Message& message) {
    // Unsigned: a ticket already popped (or kNoTicket) lies far beyond the queue's length.
    if (ticket - popped_ >= items_.size()) return false;
    std::swap(items_[ticket - popped_], message);
    return true;
  }
  // The front message; the queue must not be empty.
  Message popFront() {
    Message front(std::move(items_.front()));
    items_.pop_front();
    ++popped_;
    return front;
  }
  // Every message, in order.
  std::deque<Message> popAll() {
    std::deque<Message> taken;
    popped_ += items_.size();
    taken.swap(items_);
    return taken;
  }

private:
  std::deque<Message> items_;
  // Messages taken out so far: the ticket of `items_[i]` is `popped_ + i`.
  Ticket popped_ = 0;
};

template <typename Message>
class MessageQueue {
public:
  using Clock = std::chrono::steady_clock;
  using Ticket = typename TicketedMessages<Message>::Ticket;
  // Names no message: `pushReplacing` with it appends.
  static constexpr Ticket kNoTicket = TicketedMessages<Message>::kNoTicket;

  // Appends the message; returns its ticket.
  Ticket push(Message message) {
    Ticket ticket;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ticket = items_.push(std::move(message));
    }
    condition_.notify_one();
    return ticket;
  }
  // Puts the message in the place of the one pushed under `ticket` when that one is still
  // queued, else appends it; returns the ticket of the place it took. Once `stop` (when given) is
  // set, a message that would be appended is dropped instead and `kNoTicket` returned. The message
  // replaced or dropped is freed after the lock is released.
  Ticket pushReplacing(Ticket ticket, Message message, const std::atomic<uint8_t>* stop = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!keepEveryMessage_) {
        if (items_.replace(ticket, message)) return ticket;
        if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) return kNoTicket;
      }
      ticket = items_.push(std::move(message));
    }
    condition_.notify_one();
    return ticket;
  }
  // A `ToMasterError` holding the text (used by the server's threads).
  void pushError(std::string text) { push(Message(ToMasterError{std::move(text)})); }

  // The front message, waiting for one until `deadline`; nothing once the deadline has passed
  // with the queue still empty. Messages already queued come back whatever the deadline.
  std::optional<Message> pop(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitForItems(lock, deadline)) return std::nullopt;
    return items_.popFront();
  }
  // Every queued message, in order, as `pop` waits for the first; empty once the deadline has
  // passed with the queue still empty.
  std::deque<Message> popAll(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitForItems(lock, deadline)) return {};
    return items_.popAll();
  }

  // How many messages are queued now (more may arrive at once).
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

  // Makes `pushReplacing` append, stopped or not: for a consumer that must see every message, such
  // as a test that reads every solution a search sent.
  void keepEveryMessage() {
    std::lock_guard<std::mutex> lock(mutex_);
    keepEveryMessage_ = true;
  }

  // The mutex, for the Ctrl-C handler, which may only try to take it.
  std::mutex& mutex() { return mutex_; }
  // Appends while the caller holds `mutex()`; the caller wakes the waiter after unlocking.
  void pushLocked(Message message) { items_.push(std::move(message)); }
  void notify() { condition_.notify_one(); }

private:
  // Waits under `lock` until an item is queued (true) or the deadline has passed with none
  // (false); a spurious wake-up waits again for the same deadline.
  bool waitForItems(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    while (items_.empty()) {
      condition_.wait_until(lock, deadline);
      if (items_.empty() && Clock::now() >= deadline) return false;
    }
    return true;
  }

  TicketedMessages<Message> items_;
  bool keepEveryMessage_ = false;
  std::mutex mutex_;
  std::condition_variable condition_;
};

// The master passes on only improving solutions and its merged bound, each as good as the one
// before: a solution or a bound pushed while another of its kind still waits takes that one's
// place, so a worker busy in a long step holds at most one of each however fast they come.
//
// The queue also carries the master's word that it has handled the worker's last solution, the
// back-pressure on solutions that none supersedes: the worker marks a solution outstanding before
// it sends it, and before sending the next waits until the master has handled it or the worker is
// told to stop. Only a master that gives that word switches it on (`expectSolutionsHandled`); a
// test that reads the worker's messages on the worker's own thread leaves it off. Nobody waits on
// the messages themselves.
class ToWorkerQueue {
public:
  void push(ToWorkerMessage message);
  // The front message if there is one.
  std::optional<ToWorkerMessage> tryPop();

  // The master, before the worker starts: it will mark each solution of the worker handled.
  void expectSolutionsHandled();
  // The worker, just before it sends a solution the master must handle.
  void markSolutionOutstanding();
  // The master, once it has handled (reported, refused or dropped) a solution of this worker.
  void markSolutionHandled();
  // The worker: waits until no solution is outstanding (true) or `stop` is set (false, the
  // outstanding one still in the master's hands).
  bool waitUntilSolutionHandled(const std::atomic<uint8_t>& stop);
  // The master, after setting the worker's stop flag: ends a wait at once.
  void wakeForStop();

private:
  using Messages = TicketedMessages<ToWorkerMessage>;
  using Ticket = Messages::Ticket;
  static constexpr Ticket kNoTicket = Messages::kNoTicket;

  Messages items_;
  // Where the last solution and the last bound pushed lie, while they still wait.
  Ticket solutionTicket_ = kNoTicket;
  Ticket boundTicket_ = kNoTicket;
  bool solutionsHandled_ = false;
  bool solutionOutstanding_ = false;
  std::mutex mutex_;
  // Wakes the worker waiting for its outstanding solution to be handled.
  std::condition_variable solutionHandled_;
};

}  // namespace morvane
