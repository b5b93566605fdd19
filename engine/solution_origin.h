#pragma once
// How a solution was found: the origin code every solution carries from the strategy that
// completed it through the engine (`SolutionTag::code`) and the messages (`origin`), with a data
// word beside it. The master passes both on unchanged; LNS keeps one pool entry per origin, and a
// repair keeps the origin of the entry it started from, so LNS has no code of its own.
#include <cstdint>

namespace morvane {

enum SolutionOrigin : int32_t {
  OriginUnset = 0,     // no strategy has stamped the engine yet
  OriginFds = 1,       // FDS and FDSLB
  OriginExternal = 2,  // a warm start or a client's solution, with data 0
  OriginSetTimes = 3,  // SetTimes: this plus its current heuristic, with data 0
};

}  // namespace morvane
