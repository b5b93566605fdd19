#include "engine/message_queue.h"

namespace morvane {

void ToWorkerQueue::push(ToWorkerMessage message) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(std::move(message));
}

std::optional<ToWorkerMessage> ToWorkerQueue::tryPop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return std::nullopt;
  std::optional<ToWorkerMessage> front(std::move(items_.front()));
  items_.pop_front();
  return front;
}

}  // namespace morvane
