/*
 * Runs one root propagation for presolve on a temporary worker: WorkerScope creates the worker and
 * destroys it on every exit, the model is loaded and finished, the initial propagation runs under
 * a deadline watch, and the snapshot's domains are copied into presolve's RootDomains. Failures
 * come back as status codes rather than exceptions.
 */
#include "translate/presolve_root_propagation.h"

#include <new>
#include <system_error>

#include "base/deadline_watch.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/conversion_error.h"
#include "translate/load_into_worker.h"

namespace morvane::worker {

namespace {

// Creates worker 0 over the borrowed model for the scope's lifetime; the destructor's
// destroyWorker also runs when a later step throws.
struct WorkerScope {
  WorkerScope(const model::PresolveResult& borrowed, const WorkerParameters& parameters,
              Reporter* reporter) {
    createWorker(0, parameters, &borrowed, reporter, nullptr, nullptr);
  }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
  ~WorkerScope() { destroyWorker(); }
};

struct SnapshotScope {
  DomainSnapshot* snapshot;
  ~SnapshotScope() { DomainSnapshot::destroy(snapshot); }
};

// Resizes both arrays to the snapshot's counts and copies each entry field by field, converting
// the status into PresenceStatus.
void copyDomains(const DomainSnapshot& snapshot, model::RootDomains& domains) {
  domains.ints.resize(snapshot.nbIntVars());
  for (uint32_t i = 0; i < snapshot.nbIntVars(); ++i) {
    const IntDomainEntry& e = snapshot.intEntry(i);
    domains.ints[i] = {e.min, e.max, model::PresenceStatus(e.status)};
  }
  domains.intervals.resize(snapshot.nbIntervalVars());
  for (uint32_t j = 0; j < snapshot.nbIntervalVars(); ++j) {
    const IntervalDomainEntry& e = snapshot.intervalEntry(j);
    domains.intervals[j] = {model::PresenceStatus(e.status), e.startMin, e.startMax, e.endMin,
                            e.endMax, e.lengthMin, e.lengthMax};
  }
}

}  // namespace

int propagateForPresolve(const model::PresolveResult& borrowed, const WorkerParameters& parameters,
                         Reporter* reporter, const model::Deadline* deadline,
                         model::RootDomains& domains) {
  try {
    WorkerScope scope(borrowed, parameters, reporter);
    int status = loadIntoWorker(borrowed);
    // A nonzero status from loading or propagation is returned as is, before domains are written.
    if (status != 0) return status;
    finishWorkerModel();
    {
      // A long root fixpoint (a precedence cycle walking bounds across a wide horizon) ends with
      // presolve's time limit, a Ctrl-C or a client's "stop", all of which end the deadline.
      DeadlineWatch watch(deadline, workerStopFlag());
      status = runInitialPropagation();
    }
    if (status != 0) return status;
    // The scope destroys the snapshot after copying, even if copyDomains throws.
    SnapshotScope snapshot{snapshotWorkerDomains()};
    copyDomains(*snapshot.snapshot, domains);
    return 0;
  } catch (const ConversionError&) {
    return 2;
  } catch (const std::bad_alloc&) {
    // Engine memory exhausted (or not reservable, below): the worker is gone already.
    domains = {};
    return 2;
  } catch (const std::system_error&) {
    domains = {};
    return 2;
  }
}

}  // namespace morvane::worker
