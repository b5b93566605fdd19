#pragma once
// Root propagation during presolve: the real engine is built once over the model under presolve,
// propagated at the root, and the domains it reaches are written back into the variable nodes
// (tighter ranges and bounds, presences decided). Absent variables found here are merged by the
// pass that follows.
//
// The engine sits in layers above this one, so the pass reaches it through a hook: a plain
// function pointer that the master installs from the translation (`installRootPropagator`)
// before it runs presolve. Without a hook the pass changes nothing (presolve alone, as in the
// model layer's own tests).
//
// The engine numbers variables by their indices, and auxiliary variables (index -1) have none:
// for the run every variable node gets a dense temporary index and the numbered flag, and its
// own index, its flag and the model's counters come back before `run` returns, on every way out.
// The temporary result that hands the model to the engine only borrows it.
#include <cstdint>
#include <vector>

#include "model/presolve/transformer.h"

namespace morvane {
struct WorkerParameters;
class Reporter;
}  // namespace morvane

namespace morvane::model {

class PresolveResult;

struct RootIntDomain {
  int32_t min;
  int32_t max;
  PresenceStatus status;
};

struct RootIntervalDomain {
  PresenceStatus status;
  int32_t startMin;
  int32_t startMax;
  int32_t endMin;
  int32_t endMax;
  int32_t lengthMin;
  int32_t lengthMax;
};

// The domains after a root propagation, by variable index.
struct RootDomains {
  std::vector<RootIntDomain> ints;
  std::vector<RootIntervalDomain> intervals;
};

// Builds an engine for the borrowed result on the calling thread, propagates at the root and,
// at the fixpoint, fills `domains` with one entry per index of the result's model. It stops, and
// learns nothing, once `deadline` (presolve's, which another thread may move) has passed. Answers 0
// (fixpoint, domains filled), 1 (infeasible while loading or propagating) or 2 (nothing learnt:
// stopped, a model the engine does not convert, or engine memory that ran out; the workers meet
// and report such failures themselves). The engine is gone when it returns or throws; whatever
// it throws leaves the pass with the numbering restored and the model still the context's.
using RootPropagator = int (*)(const PresolveResult& borrowed, const WorkerParameters& parameters,
                               Reporter* reporter, const Deadline* deadline,
                               RootDomains& domains);

// Process-wide; installing the same function again is harmless. Null uninstalls.
void installRootPropagator(RootPropagator propagator);
RootPropagator installedRootPropagator();

class PropagationTransformer final : public Transformer {
public:
  explicit PropagationTransformer(PresolveContext& context)
      : Transformer(context, "PropagationTransformer") {}
  void run() override;

private:
  void propagateAtRoot(RootPropagator propagator);
  void makeAbsent(AstNode* node);
  void writeBackInt(AstNode* node, const RootIntDomain& entry);
  void writeBackInterval(AstNode* node, const RootIntervalDomain& entry);
};

}  // namespace morvane::model
