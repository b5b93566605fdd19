#include "engine/message_queue.h"

namespace morvane {

void ToWorkerQueue::push(ToWorkerMessage message) {
  std::lock_guard<std::mutex> lock(mutex_);
  Ticket* ticket = nullptr;
  if (std::holds_alternative<ToWorkerSolution>(message)) ticket = &solutionTicket_;
  if (std::holds_alternative<ToWorkerObjectiveBound>(message)) ticket = &boundTicket_;
  if (ticket && waiting(*ticket)) {
    // The replaced message drops its payload here.
    items_[*ticket - popped_] = std::move(message);
    return;
  }
  if (ticket) *ticket = popped_ + items_.size();
  items_.push_back(std::move(message));
}

std::optional<ToWorkerMessage> ToWorkerQueue::tryPop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return std::nullopt;
  std::optional<ToWorkerMessage> front(std::move(items_.front()));
  items_.pop_front();
  ++popped_;
  return front;
}

}  // namespace morvane
