#pragma once
// Raises a stop flag once a deadline has passed: the watch over an engine that runs on the
// calling thread (presolve's root propagation, the server's "propagate"), so that a long root
// fixpoint ends with the time limit as the workers' own propagation does.
//
// The deadline is another thread's to move: a Ctrl-C or a client's "stop" ends it (moves it to
// the clock's minimum) while the engine runs. So the watch reads it atomically and polls it every
// few milliseconds rather than waiting once until the time it held at the start, and a run without
// a time limit is watched too: its deadline may go from "never" to "now".
//
// The watch thread runs from construction to destruction; the destructor wakes and joins it and
// clears the flag when the watch raised it, so the engine's next run starts unstopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace morvane {

class DeadlineWatch {
public:
  using Clock = std::chrono::steady_clock;

  // Watches `*deadline` (read atomically; null: nothing to watch, no thread) and raises `stop`.
  DeadlineWatch(const Clock::time_point* deadline, std::atomic<uint8_t>* stop);
  ~DeadlineWatch();
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

  // How often the deadline is read.
  static constexpr std::chrono::milliseconds kPeriod{5};

private:
  void run(const Clock::time_point* deadline);

  std::atomic<uint8_t>* stop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;   // under `mutex_`
  bool raised_ = false;  // under `mutex_`
  std::thread thread_;
};

}  // namespace morvane
