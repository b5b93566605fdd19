#pragma once
// One element of a search decision or a no-good clause: a kind (0 to 15; kind k ^ 1 is the
// negation of kind k), the engine variable it is about (an `IntVar` for kinds 0, 1 and 4 to 7, an
// `IntervalVar` for 2, 3 and 8 to 15), a value for the bound kinds, and the decision's flag byte.
#include <cstdint>

namespace morvane::worker {

using LiteralKind = uint8_t;

struct Literal {
  LiteralKind kind;
  void* var;
  int32_t value;
  uint8_t flag;
};

}  // namespace morvane::worker
