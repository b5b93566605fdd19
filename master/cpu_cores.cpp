/*
 * Counts the physical cores this process may use. allowedCpus reads the affinity mask, and
 * readPhysicalCores maps each CPU to its (package, core) pair from the topology files.
 * countCpuCores combines those pairs with cpuinfo's packages for the banner, and falls back to
 * cpuinfo's total and then to the thread count. The pair vector stays index-aligned with the CPU
 * list, which is how a cpuinfo processor's Linux id finds its pair.
 */
#include "master/cpu_cores.h"

#include <cpuinfo.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

namespace morvane {

namespace {

// A physical core: its package id and its core id within the package.
using PhysicalCore = std::pair<int64_t, int64_t>;

// The integer a topology file holds (the kernel writes one number and a line end).
std::optional<int64_t> readInteger(const std::string& path) {
  std::ifstream file(path);
  int64_t value = 0;
  // A missing file and a file that does not start with an integer both fail the extraction, so
  // both give none.
  if (!(file >> value)) return std::nullopt;
  return value;
}

// The physical core of each CPU of `cpus`, in the same order; none when one cannot be read.
std::optional<std::vector<PhysicalCore>> readPhysicalCores(const std::string& root,
                                                           const std::vector<uint32_t>& cpus) {
  if (cpus.empty()) return std::nullopt;
  std::vector<PhysicalCore> cores;
  cores.reserve(cpus.size());
  for (uint32_t cpu : cpus) {
    const std::string topology = root + "/cpu" + std::to_string(cpu) + "/topology/";
    const std::optional<int64_t> package = readInteger(topology + "physical_package_id");
    const std::optional<int64_t> core = readInteger(topology + "core_id");
    // One unreadable CPU discards the whole topology, so the caller falls back instead of counting
    // a partial set.
    if (!package || !core) return std::nullopt;
    cores.emplace_back(*package, *core);
  }
  return cores;
}

uint32_t countDistinct(const std::vector<PhysicalCore>& cores) {
  return uint32_t(std::set<PhysicalCore>(cores.begin(), cores.end()).size());
}

}  // namespace

std::vector<uint32_t> allowedCpus() {
  std::vector<uint32_t> cpus;
  // The kernel refuses a mask smaller than its own: grow until it fits.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return cpus;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      for (int cpu = 0; cpu < size; ++cpu) {
        if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(uint32_t(cpu));
      }
      CPU_FREE(set);
      return cpus;
    }
    const int error = errno;
    CPU_FREE(set);
    if (error != EINVAL) return cpus;
  }
  return cpus;
}

std::optional<uint32_t> countTopologyCores(const std::string& root,
                                           const std::vector<uint32_t>& cpus) {
  const std::optional<std::vector<PhysicalCore>> cores = readPhysicalCores(root, cpus);
  if (!cores) return std::nullopt;
  return countDistinct(*cores);
}

CpuCores countCpuCores(const std::string& root, const std::vector<uint32_t>& cpus) {
  CpuCores result;
  const std::optional<std::vector<PhysicalCore>> cores = readPhysicalCores(root, cpus);
  const bool haveCpuinfo = cpuinfo_initialize();
  if (haveCpuinfo) {
    for (uint32_t i = 0; i < cpuinfo_get_packages_count(); ++i) {
      const cpuinfo_package* package = cpuinfo_get_package(i);
      uint32_t nbCores = package->core_count;
      if (cores) {
        std::vector<PhysicalCore> own;
        for (uint32_t j = 0; j < package->processor_count; ++j) {
          const cpuinfo_processor* processor = cpuinfo_get_processor(package->processor_start + j);
          // Only the package's processors that are in `cpus` count, so a package whose CPUs all
          // lie outside the mask gets 0 cores.
          const auto at = std::find(cpus.begin(), cpus.end(), uint32_t(processor->linux_id));
          if (at != cpus.end()) own.push_back((*cores)[size_t(at - cpus.begin())]);
        }
        nbCores = countDistinct(own);
      }
      result.packages.push_back({package->name, nbCores});
    }
  }
  // For example, CPUs 0 to 3 with pairs (0,0), (0,0), (0,1), (0,1) count 2. Without topology the
  // count is cpuinfo's total, then hardware_concurrency (which may also be 0), then 1.
  uint32_t count = cores ? countDistinct(*cores) : 0;
  if (count == 0 && haveCpuinfo) count = cpuinfo_get_cores_count();
  if (count == 0) count = std::thread::hardware_concurrency();
  result.count = std::max<uint32_t>(count, 1);
  return result;
}

CpuCores machineCpuCores() { return countCpuCores(kSysfsCpuRoot, allowedCpus()); }

}  // namespace morvane
