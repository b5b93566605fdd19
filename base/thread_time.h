#pragma once
// The processor time the calling thread has used, from its own clock: what a bound on a thread's
// work reads, so that a machine busy with other work, which holds the thread back, does not spend
// the bound for it. Reading it is a system call (a fraction of a microsecond): a loop tests it
// every so many steps, not at each one.
#include <time.h>

#include <chrono>

namespace morvane {

inline std::chrono::nanoseconds threadTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace morvane
