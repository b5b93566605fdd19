#pragma once
// The simple lower bound: before its ordinary search, the worker named by SimpleLBWorker probes
// values of a single-level objective from the proven bound toward the best known solution. A probe
// posts "objective at most v" (at least v when maximising), propagates, optionally shaves every
// interval, and undoes everything. A refuted probe proves v + 1 (v - 1 when maximising) and sends
// it to the master; a probe that stands sends what its domains imply and narrows the range left.
// Probes gallop away from the bound with a doubling step, then bisect what remains.
//
// Every comparison toward the bound is made on values multiplied by `direction`, so one set of
// rules serves both senses. The step doubles up to 2^31 under the default iteration limit: the
// step, proven + step and every product by the direction are 64-bit.
//
// Every probe returns to `mark`: what survives a run are the bounds sent, the worker's
// `objectiveBound_` and the engine's branch and fail counters (galloping probes and shaving tests
// count branches, shaving refutations count fails; the bisection counts nothing). The stop flag
// and the engine's branch and fail limits end a run quietly.
//
// Probes, shaving passes and message drains return 0 done, 1 refuted, 2 stop, like propagation.
#include <cstdint>

#include "engine/trail.h"

namespace morvane::worker {

struct SimpleLowerBound {
  int32_t direction = 1;
  // The nearest value to the bound known not to be refutable: the best solution value or the
  // last probe that stood.
  int32_t unrefuted = 0;
  int32_t proven = 0;
  TrailMark mark = 0;
  uint32_t iterations = 0;
  uint32_t maxIterations = 0;
  uint32_t shavingRounds = 0;

  // The whole run on the calling thread's worker; nothing unless the objective has one level.
  void run(bool withShaving);
  // Takes a better received solution into `unrefuted` and the worker's bound into `proven`.
  bool tightenFromIncumbent();
  // One probe at v; false only when the worker was told to stop.
  bool probe(int32_t v);
};

// The whole run (see above); returns nothing.
void computeSimpleLowerBound(bool withShaving);

// One shaving pass over every interval: raises each earliest start and lowers each latest end to
// the first value whose test propagation cannot refute. 0 done, 1 the probe is refuted, 2 stop.
[[nodiscard]] int shaveIntervals();

// Handles every message waiting in the worker's inbox: 2 when the stop flag is set, else 1 when
// the worker's bound already violates the engine's current cut, else 0.
[[nodiscard]] int drainMasterMessages();

}  // namespace morvane::worker
