#pragma once
// The physical cores a solve may use: the default number of workers and the banner's processor
// lines, taken from one count so that the two always agree.
//
// The count comes from the operating system: the CPUs this process may run on (its affinity
// mask, so `taskset` and container CPU sets are honoured), each mapped to its physical core by
// the kernel's topology files `<root>/cpu<N>/topology/physical_package_id` and `core_id`; the
// cores are the distinct (package, core) pairs, since core ids repeat from one package to the
// next and hardware threads of one core share their pair. cpuinfo's own core count is used only
// when those files cannot be read (it can see a single core on a virtual machine whose kernel
// lists eight), then `std::thread::hardware_concurrency`, then 1.
//
// cpuinfo still names the packages. Each package line counts the cores of its CPUs (cpuinfo's
// Linux CPU numbers) that the process may use; without topology, cpuinfo's count for it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// Where Linux lists its CPUs.
inline constexpr const char* kSysfsCpuRoot = "/sys/devices/system/cpu";

// One processor package of the banner.
struct CpuPackage {
  std::string name;
  uint32_t nbCores = 0;
};

struct CpuCores {
  uint32_t count = 1;  // physical cores the process may use; at least 1
  std::vector<CpuPackage> packages;  // cpuinfo's packages, in its order; none without cpuinfo
};

// The CPUs (Linux numbers) the calling process may run on, ascending; empty when the kernel does
// not say.
std::vector<uint32_t> allowedCpus();

// The number of distinct (package, core) pairs over `cpus`, read below `root`; none when `cpus`
// is empty or a file of one of them is missing or holds no integer.
std::optional<uint32_t> countTopologyCores(const std::string& root,
                                           const std::vector<uint32_t>& cpus);

// The count and the banner's packages for the CPUs `cpus` under the topology tree `root`, with
// the fallbacks above. Initialises cpuinfo if no one has.
CpuCores countCpuCores(const std::string& root, const std::vector<uint32_t>& cpus);
// The same for this machine and this process.
CpuCores machineCpuCores();

}  // namespace morvane
