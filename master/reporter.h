#pragma once
// The reporter of a solve from a model file: the text log goes to standard output, flushed after
// every text so that it shows while the solve runs.
#include <string_view>

#include "base/reporter.h"

namespace morvane {

// Writes the text log to standard output, flushing after every text.
class StandardReporter : public Reporter {
public:
  void log(std::string_view text) override;
};

}  // namespace morvane
