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

}  // namespace morvane
