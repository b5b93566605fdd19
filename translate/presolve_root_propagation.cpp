#include "translate/presolve_root_propagation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/conversion_error.h"
#include "translate/load_into_worker.h"

namespace morvane::worker {

namespace {

struct WorkerScope {
  WorkerScope(const model::PresolveResult& borrowed, const WorkerParameters& parameters,
              Reporter* reporter) {
    createWorker(0, parameters, &borrowed, reporter, nullptr, nullptr);
  }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
  ~WorkerScope() { destroyWorker(); }
};

// Raises the worker's stop flag once presolve's deadline has passed, so that a long root
// fixpoint (a precedence cycle walking bounds across a wide horizon) ends with the time limit as
// the workers' own propagation does. Another thread may move the deadline (Ctrl-C), so it is read
// atomically and polled rather than waited for once. A run without a time limit is watched too:
// a Ctrl-C moves its deadline from "never" to "now", and must not wait for the fixpoint.
class DeadlineWatch {
public:
  DeadlineWatch(const model::Deadline* deadline, std::atomic<uint8_t>* stop) {
    if (deadline == nullptr) return;
    thread_ = std::thread([this, deadline, stop] {
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (std::chrono::steady_clock::now() >= readDeadline(deadline)) {
          stop->store(1, std::memory_order_relaxed);
          return;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(5));
      }
    });
  }
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;
  ~DeadlineWatch() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

private:
  static model::Deadline readDeadline(const model::Deadline* deadline) {
    return std::atomic_ref<model::Deadline>(const_cast<model::Deadline&>(*deadline))
        .load(std::memory_order_relaxed);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

struct SnapshotScope {
  DomainSnapshot* snapshot;
  ~SnapshotScope() { DomainSnapshot::destroy(snapshot); }
};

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
    if (status != 0) return status;
    finishWorkerModel();
    {
      DeadlineWatch watch(deadline, workerStopFlag());
      status = runInitialPropagation();
    }
    if (status != 0) return status;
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
