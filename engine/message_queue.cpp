#include "engine/message_queue.h"

namespace morvane {

void ToWorkerQueue::push(ToWorkerMessage message) {
  std::lock_guard<std::mutex> lock(mutex_);
  Ticket* ticket = nullptr;
  if (std::holds_alternative<ToWorkerSolution>(message)) ticket = &solutionTicket_;
  if (std::holds_alternative<ToWorkerObjectiveBound>(message)) ticket = &boundTicket_;
  if (ticket == nullptr) {
    items_.push(std::move(message));
    return;
  }
  // A replaced message drops its payload on return.
  if (!items_.replace(*ticket, message)) *ticket = items_.push(std::move(message));
}

std::optional<ToWorkerMessage> ToWorkerQueue::tryPop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return items_.popFront();
}

void ToWorkerQueue::expectSolutionsHandled() {
  std::lock_guard<std::mutex> lock(mutex_);
  solutionsHandled_ = true;
}

void ToWorkerQueue::markSolutionOutstanding() {
  std::lock_guard<std::mutex> lock(mutex_);
  solutionOutstanding_ = solutionsHandled_;
}

void ToWorkerQueue::markSolutionHandled() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    solutionOutstanding_ = false;
  }
  solutionHandled_.notify_one();
}

bool ToWorkerQueue::waitUntilSolutionHandled(const std::atomic<uint8_t>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The stop flag is not written under this mutex: `wakeForStop` takes it before notifying, so a
  // stop set before that call is seen here, and the timed wait covers one set by anybody else.
  while (solutionOutstanding_ && stop.load(std::memory_order_relaxed) == 0) {
    solutionHandled_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return !solutionOutstanding_;
}

void ToWorkerQueue::wakeForStop() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  solutionHandled_.notify_one();
}

}  // namespace morvane
