// The server's messages whose size grows with the model, as the master's thread pays for them:
// "solution" (ServerReporter::solution) and "domains" (ServerReporter::sendDomains) of N values,
// N = 10^4, 10^5 and 10^6, shaped as a model of one interval and N - 1 integers in 0..10 (ids in
// the order of the refs, the interval first). The time is that of the call: the line built and
// queued; the writer thread writes it into a stream that discards it, so a call waits for room at
// most for the previous line to leave. Bytes per second count the line; peakMB is the peak
// resident memory one call adds to the process (bench/peak_memory.h), its line waiting in the
// queue included, and lineMB the line's size.
#include "base/json.h"  // before anything that includes RapidJSON

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <utility>

#include "engine/domain_snapshot.h"
#include "master/propagate_result.h"
#include "master/server_reporter.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "peak_memory.h"

namespace {

using namespace morvane;

// Counts the bytes written and keeps none.
class DiscardBuffer : public std::streambuf {
public:
  uint64_t bytes() const { return bytes_.load(); }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) bytes_ += 1;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize size) override {
    bytes_ += uint64_t(size);
    return size;
  }

private:
  std::atomic<uint64_t> bytes_{0};
};

model::VariableIds idsOf(uint32_t n) {
  model::VariableIds ids;
  ids.intervalVars.push_back(0);
  for (uint32_t i = 1; i < n; ++i) ids.intVars.push_back(i);
  return ids;
}

// Sends one message per call of `send` through a started reporter; sets the counters.
template <class Send>
void measure(benchmark::State& state, uint32_t n, Send&& send) {
  DiscardBuffer buffer;
  std::ostream out(&buffer);
  MessageQueue<ToMasterMessage> inbox;
  int64_t messages = 0;
  // Blocks of a megabyte or more mapped and unmapped each time: a line freed by the first call
  // is not there for the measured one to reuse, whatever glibc's threshold learnt before.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  {
    master::ServerReporter reporter(idsOf(n), out);
    reporter.init(&inbox, Parameters());
    state.counters["peakMB"] = bench::peakMegabytes([&] {
      send(reporter);
      ++messages;
      // The line written and released before the measure goes on (an earlier reporter has no
      // such wait: its document, freed before the call returns, is most of its peak).
      [](auto& r) {
        if constexpr (requires { r.waitUntilWritten(); }) r.waitUntilWritten();
      }(reporter);
    });
    for (auto _ : state) send(reporter);
    messages += int64_t(state.iterations());
  }
  const int64_t lineBytes = int64_t(buffer.bytes()) / messages;
  state.counters["lineMB"] = double(lineBytes) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * lineBytes);
}

void BM_SolutionMessage(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  Solution* solution = Solution::create(n - 1, 1, ObjectiveValue::single(342, false));
  for (uint32_t i = 0; i + 1 < n; ++i) solution->setIntValue(i, int32_t(i % 11));
  solution->setInterval(0, 0, 342);
  measure(state, n,
          [&](master::ServerReporter& r) { r.solution(*solution, true, true, 1.234567); });
  Solution::destroy(solution);
}
BENCHMARK(BM_SolutionMessage)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_DomainsMessage(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  worker::DomainSnapshot* snapshot = worker::DomainSnapshot::create(n - 1, 1);
  for (uint32_t i = 0; i + 1 < n; ++i) snapshot->intEntry(i) = {0, 10, 1};
  snapshot->intervalEntry(0) = {1, 0, 715827882, 0, 715827882, 0, 1431655764};
  PropagateResult result;
  result.duration = 0.5;
  result.memoryUsed = 88872176;
  result.nbIntVars = n - 1;
  result.nbIntervalVars = 1;
  result.nbConstraints = n - 1;
  result.domains.reset(snapshot);
  measure(state, n, [&](master::ServerReporter& r) { r.sendDomains(result); });
}
BENCHMARK(BM_DomainsMessage)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
