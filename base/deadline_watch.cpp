/*
 * A polling thread per watched deadline: it rereads the deadline under the mutex every period, or
 * sooner on a wake, and once the clock passes it raises the stop flag and notes raised_; the
 * destructor sets done_ under that mutex, wakes and joins the thread.
 */
#include "base/deadline_watch.h"

#include <pthread.h>

namespace morvane {

DeadlineWatch::DeadlineWatch(const Clock::time_point* deadline, std::atomic<uint8_t>* stop)
    : stop_(stop) {
  if (deadline == nullptr) return;
  thread_ = std::thread(&DeadlineWatch::run, this, deadline);
  // Named for whoever lists the process's threads (a debugger, top -H, the tests).
  pthread_setname_np(thread_.native_handle(), "deadline-watch");
}

DeadlineWatch::~DeadlineWatch() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // After the join the thread has ended, so raised_ is read without the lock.
  if (raised_) stop_->store(0, std::memory_order_relaxed);
}

void DeadlineWatch::run(const Clock::time_point* deadline) {
  std::unique_lock lock(mutex_);
  while (!done_) {
    const Clock::time_point end =
        std::atomic_ref<Clock::time_point>(const_cast<Clock::time_point&>(*deadline))
            .load(std::memory_order_relaxed);
    if (Clock::now() >= end) {
      stop_->store(1, std::memory_order_relaxed);
      raised_ = true;
      return;
    }
    wake_.wait_for(lock, kPeriod);
  }
}

}  // namespace morvane
