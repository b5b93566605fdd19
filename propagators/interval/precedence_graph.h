#pragma once
// The root pass over the precedence graph, run once before the first fixpoint of an engine.
//
// Left to the event queue, a chain of n precedences costs n(n+1)/2 callback runs at the root: the
// first-in first-out ring moves a bound one link per sweep (a latest end walks back against the
// order the variables were queued in). The pass walks the graph of present intervals and their
// precedences once in a depth-first order: forward in topological order, raising each successor's
// point minimum to the predecessor's plus the delay, then backward in the reverse order, lowering
// each predecessor's point maximum. Each push is exactly a push of the precedence's own callback
// (the same comparison, the same raw write with its start/end/length derivation), so the pass only
// applies, in a chosen order, narrowings the queue would apply anyway: the callbacks being
// monotone, the fixpoint the queue reaches afterwards is the same as without the pass, and on an
// acyclic graph the queue finds nothing left to do on the precedences.
//
// Edges between an optional or absent interval and another, and self-precedences, stay with the
// queue. A cycle (the at form's two halves make one) leaves some pushes out of order: those are
// still sound and the queue completes them. An emptied point fails the pass (1), as the callback
// fails on a present interval; the caller then drops the queues as a failed propagation does.
// Scratch memory (the order, the depth-first stack, the marks: 13 bytes per interval) comes from
// the worker's temporary allocator.
#include <cstdint>

namespace morvane::worker {

// 0 done, 1 failure (a present interval emptied). Changes bounds through the raw writes, which
// queue the changed variables.
int propagatePrecedenceGraph();

}  // namespace morvane::worker
