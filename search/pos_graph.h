#pragma once
// The precedence graph one solution induces over the resources, rebuilt by LNS for each step.
#include <cstdint>

namespace morvane::worker {

struct PosGraph {
  uint32_t nbNodes = 0;
};

}  // namespace morvane::worker
