// The physical-core count from fake topology trees in tests/data/cpu_topology/, laid out as Linux
// lists its CPUs (cpu<N>/topology/physical_package_id and core_id):
//   one_thread_per_core   8 CPUs, one package, 8 cores;
//   two_threads_per_core  8 CPUs, one package, 4 cores (CPU n and n + 4 are threads of one core);
//   two_packages          8 CPUs, two packages of 4 cores whose core ids 0..3 repeat;
//   unreadable            CPU 1's core id is not a number.
#include "master/cpu_cores.h"

#include <cpuinfo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

std::string tree(const std::string& name) {
  return std::string(CORVALA_TEST_DATA_DIR) + "/cpu_topology/" + name;
}

const std::vector<uint32_t> kAllEight = {0, 1, 2, 3, 4, 5, 6, 7};

// What the count falls back to when the topology cannot be read.
uint32_t fallbackCount() {
  const uint32_t cpuinfoCores = cpuinfo_initialize() ? cpuinfo_get_cores_count() : 0;
  if (cpuinfoCores != 0) return cpuinfoCores;
  return std::max(std::thread::hardware_concurrency(), 1u);
}

// The one cpuinfo package of this machine when it holds every CPU of `cpus`, else null.
const cpuinfo_package* singlePackageHolding(const std::vector<uint32_t>& cpus) {
  if (!cpuinfo_initialize() || cpuinfo_get_packages_count() != 1) return nullptr;
  const cpuinfo_package* package = cpuinfo_get_package(0);
  for (uint32_t cpu : cpus) {
    bool found = false;
    for (uint32_t j = 0; j < package->processor_count; ++j) {
      found |= uint32_t(cpuinfo_get_processor(package->processor_start + j)->linux_id) == cpu;
    }
    if (!found) return nullptr;
  }
  return package;
}

TEST(CpuCoresTest, CountsDistinctPackageAndCorePairsOverTheAllowedCpus) {
  struct Case {
    const char* tree;
    std::vector<uint32_t> cpus;
    uint32_t cores;
  };
  const Case cases[] = {
      {"one_thread_per_core", kAllEight, 8},
      {"two_threads_per_core", kAllEight, 4},
      // An affinity set of two CPUs.
      {"one_thread_per_core", {2, 5}, 2},
      {"two_threads_per_core", {0, 1}, 2},
      // Two threads of one core are one core.
      {"two_threads_per_core", {1, 5}, 1},
      // Core ids repeat from one package to the next: counting ids alone would give 4.
      {"two_packages", kAllEight, 8},
      {"two_packages", {3, 7}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + " over " + std::to_string(c.cpus.size()) + " CPUs");
    EXPECT_EQ(countTopologyCores(tree(c.tree), c.cpus), c.cores);
    const CpuCores counted = countCpuCores(tree(c.tree), c.cpus);
    EXPECT_EQ(counted.count, c.cores);
    // The banner's line says the same number as the worker count.
    if (singlePackageHolding(c.cpus) != nullptr) {
      ASSERT_EQ(counted.packages.size(), 1u);
      EXPECT_EQ(counted.packages[0].nbCores, c.cores);
    }
  }
}

TEST(CpuCoresTest, AnUnreadableTreeFallsBackToCpuinfoThenToTheThreadCount) {
  struct Case {
    std::string root;
    std::vector<uint32_t> cpus;
  };
  const Case cases[] = {
      {tree("no_such_tree"), kAllEight},
      {tree("unreadable"), {0, 1}},
      // A CPU the tree does not list.
      {tree("one_thread_per_core"), {0, 8}},
      // No CPU at all (the affinity mask could not be read).
      {tree("one_thread_per_core"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " over " + std::to_string(c.cpus.size()) + " CPUs");
    EXPECT_EQ(countTopologyCores(c.root, c.cpus), std::nullopt);
    const CpuCores counted = countCpuCores(c.root, c.cpus);
    EXPECT_EQ(counted.count, fallbackCount());
    if (!cpuinfo_initialize()) continue;
    ASSERT_EQ(counted.packages.size(), cpuinfo_get_packages_count());
    for (uint32_t i = 0; i < cpuinfo_get_packages_count(); ++i) {
      EXPECT_EQ(counted.packages[i].name, cpuinfo_get_package(i)->name);
      EXPECT_EQ(counted.packages[i].nbCores, cpuinfo_get_package(i)->core_count);
    }
  }
}

TEST(CpuCoresTest, ThisProcessRunsOnTheCpusItsAffinityAllows) {
  const std::vector<uint32_t> cpus = allowedCpus();
  ASSERT_FALSE(cpus.empty());
  EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
  const CpuCores machine = machineCpuCores();
  EXPECT_GE(machine.count, 1u);
  EXPECT_LE(machine.count, cpus.size());
  uint32_t banner = 0;
  for (const CpuPackage& package : machine.packages) banner += package.nbCores;
  if (!machine.packages.empty()) {
    EXPECT_EQ(banner, machine.count);
  }
}

}  // namespace
}  // namespace morvane
