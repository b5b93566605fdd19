// The libFuzzer target: one input through the entry named by CORVALA_FUZZ_ENTRY (one of
// fuzz/fuzz_entries.h; the build makes one program per entry). A broken promise aborts with its
// description, so that the fuzzer reports the input and saves it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entries.h"

// Every report of UndefinedBehaviorSanitizer ends the run, but the one suppressed in
// fuzz/ubsan.supp: a check of a dependency's header must be recoverable to be suppressed.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" CORVALA_UBSAN_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = morvane::fuzz::CORVALA_FUZZ_ENTRY(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "Broken promise: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
