#pragma once
// The peak resident memory that one run of some code adds to the process, from the kernel's
// figures in /proc/self/status: the high-water mark (VmHWM), reset before the run through
// /proc/self/clear_refs, over the resident set (VmRSS) before it, with freed heap returned first.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace morvane::bench {

// The resident memory figure `field` of /proc/self/status ("VmRSS", "VmHWM") in bytes, 0 when
// it cannot be read.
inline uint64_t statusBytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  uint64_t kib = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kib = std::strtoull(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib * 1024;
}

// The peak resident memory that `run` adds to the process, in MB; 0 where the kernel's
// high-water mark cannot be reset. A first run, not measured, leaves behind what a process
// allocates once (the first read of a file also grows the heap for good).
inline double peakMegabytes(const std::function<void()>& run) {
  run();
  malloc_trim(0);
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) return 0;
  const bool reset = std::fputs("5", clear) >= 0;
  if (std::fclose(clear) != 0 || !reset) return 0;
  const uint64_t before = statusBytes("VmRSS");
  run();
  const uint64_t peak = statusBytes("VmHWM");
  return peak > before ? double(peak - before) / 1e6 : 0.0;
}

}  // namespace morvane::bench
