#pragma once
// The worker's objective: its sense, its variables (one per level, lexicographic order) and the
// number of levels; no levels means no objective.
#include <cstdint>

#include "engine/var_header.h"

namespace morvane::worker {

struct Objective {
  uint8_t minimize = 1;
  VarRef* vars = nullptr;
  uint32_t nbLevels = 0;
};

}  // namespace morvane::worker
