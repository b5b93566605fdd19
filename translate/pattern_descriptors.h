#pragma once
// The catalogue of fused expression patterns as data: one descriptor per pattern that can be an
// operand or a constraint (the four leaves, the inner patterns, the n-ary and the constraint-only
// patterns), in the order of their `PatternId`s. Registering them in this order, each non-open
// pattern followed by its root (`Identity_OR_OR`, variable leaf, X), gives every pattern the id
// its descriptor states and its root the next one (the leaves' roots, registered after all four
// leaves, take ids 4 to 7).
//
// A descriptor gives the table key (kind, child pattern ids), the node emitter in the call form
// the kind fixes (`emitterForm`), and for a pattern with a root the root's post function and the
// number of the pattern's flag bytes the root node carries over; `rootEmitter` is the root
// emitter built from those two. Open patterns (the n-ary sums and extrema, the ranges that exist
// only as constraints) have no root. The table is built on first use and read-only afterwards.
#include <cstdint>
#include <span>

#include "propagators/expr/expr_node.h"
#include "translate/pattern_table.h"

namespace morvane::worker {

struct PatternDescriptor {
  PatternId id;
  ExprKind kind;
  PatternId first;   // child pattern ids, kNoPattern where there is none
  PatternId second;
  bool open;         // no root: found only by lookups that post their result
  Emitter emitter;   // null for the leaves
  ExprPostFn rootPost;         // null for open patterns
  uint8_t rootFlagBytes;       // 0, 1 or 2
  Emitter rootEmitter;         // null for open patterns
};

// All 204 descriptors, ids ascending.
std::span<const PatternDescriptor> patternDescriptors();

}  // namespace morvane::worker
