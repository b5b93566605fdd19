// The result messages that end a server run: "summary" after a solve, "domains" after a root
// propagation. Both are sent by the server's main thread once the master has returned, through
// the same queue as every other message, so they are the last lines the writer writes.
#include <cpuinfo.h>

#include <string>

#include "base/limits.h"
#include "master/propagate_result.h"
#include "master/server_reporter.h"
#include "master/solve_result.h"

namespace morvane::master {

namespace {


// Bounds equal to these defaults are left out of a domain.
constexpr int32_t DefaultIntMin = kValueMin;
constexpr int32_t DefaultIntMax = kValueMax;
constexpr int32_t DefaultTimeMin = kTimeMin;
constexpr int32_t DefaultTimeMax = kTimeMax;
constexpr int32_t DefaultLengthMin = 0;
constexpr int32_t DefaultLengthMax = kLengthMax;

// The names of the processor packages, in cpuinfo's order, joined by ", ".
std::string cpuNames() {
  std::string names;
  const uint32_t count = cpuinfo_get_packages_count();
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) names += ", ";
    names += cpuinfo_get_package(i)->name;
  }
  return names;
}

void addBound(rapidjson::Value& domain, const char* key, int32_t value, int32_t byDefault,
              JsonAllocator& a) {
  if (value != byDefault) domain.AddMember(rapidjson::StringRef(key), value, a);
}

rapidjson::Value domainEntry(uint32_t id, rapidjson::Value domain, JsonAllocator& a) {
  rapidjson::Value entry(rapidjson::kObjectType);
  entry.AddMember("id", id, a);
  entry.AddMember("domain", domain, a);
  return entry;
}

rapidjson::Value domainsJson(const worker::DomainSnapshot& snapshot,
                             const std::vector<uint32_t>& intVarIds,
                             const std::vector<uint32_t>& intervalVarIds, JsonAllocator& a) {
  rapidjson::Value domains(rapidjson::kArrayType);
  domains.Reserve(snapshot.nbIntVars() + snapshot.nbIntervalVars(), a);
  for (uint32_t i = 0; i < snapshot.nbIntVars(); ++i) {
    const worker::IntDomainEntry& e = snapshot.intEntry(i);
    rapidjson::Value domain(rapidjson::kObjectType);
    domain.AddMember("presence", uint32_t(e.status), a);
    if (e.status != 2) {
      addBound(domain, "min", e.min, DefaultIntMin, a);
      addBound(domain, "max", e.max, DefaultIntMax, a);
    }
    domains.PushBack(domainEntry(intVarIds.at(i), std::move(domain), a), a);
  }
  for (uint32_t j = 0; j < snapshot.nbIntervalVars(); ++j) {
    const worker::IntervalDomainEntry& e = snapshot.intervalEntry(j);
    rapidjson::Value domain(rapidjson::kObjectType);
    domain.AddMember("presence", uint32_t(e.status), a);
    if (e.status != 2) {
      addBound(domain, "startMin", e.startMin, DefaultTimeMin, a);
      addBound(domain, "startMax", e.startMax, DefaultTimeMax, a);
      addBound(domain, "endMin", e.endMin, DefaultTimeMin, a);
      addBound(domain, "endMax", e.endMax, DefaultTimeMax, a);
      addBound(domain, "lengthMin", e.lengthMin, DefaultLengthMin, a);
      addBound(domain, "lengthMax", e.lengthMax, DefaultLengthMax, a);
    }
    domains.PushBack(domainEntry(intervalVarIds.at(j), std::move(domain), a), a);
  }
  return domains;
}

}  // namespace

void ServerReporter::sendSummary(const SolveResult& result) {
  rapidjson::Document message(rapidjson::kObjectType);
  JsonAllocator& a = message.GetAllocator();
  rapidjson::Value data(rapidjson::kObjectType);
  data.AddMember("duration", result.duration, a);
  data.AddMember("nbSolutions", result.nbSolutions, a);
  data.AddMember("proof", result.proof, a);
  data.AddMember("nbBranches", result.nbBranches, a);
  data.AddMember("nbFails", result.nbFails, a);
  data.AddMember("nbLNSSteps", result.nbLNSSteps, a);
  data.AddMember("nbRestarts", result.nbRestarts, a);
  data.AddMember("error", result.error, a);
  data.AddMember("memoryUsed", result.memoryUsed, a);
  data.AddMember("nbIntVars", result.nbIntVars, a);
  data.AddMember("nbIntervalVars", result.nbIntervalVars, a);
  data.AddMember("nbConstraints", result.nbConstraints, a);
  data.AddMember("solver", rapidjson::StringRef(SolverName.data(), SolverName.size()), a);
  data.AddMember("nbWorkers", result.nbWorkers, a);
  if (result.objectiveSense) {
    data.AddMember("objectiveSense",
                   rapidjson::StringRef(*result.objectiveSense == 0 ? "minimize" : "maximize"), a);
  }
  const std::string cpu = cpuNames();
  data.AddMember("cpu", textJson(cpu), a);
  if (result.bestSolution && result.bestSolution->objectiveValue().count() > 0) {
    data.AddMember("objective", objectiveJson(result.bestSolution->objectiveValue(), a), a);
  }
  if (result.bound.count() > 0) data.AddMember("lowerBound", objectiveJson(result.bound, a), a);
  message.AddMember("msg", "summary", a);
  message.AddMember("data", data, a);
  sendMessage(message);
}

void ServerReporter::sendDomains(const PropagateResult& result) {
  rapidjson::Document message(rapidjson::kObjectType);
  JsonAllocator& a = message.GetAllocator();
  rapidjson::Value data(rapidjson::kObjectType);
  data.AddMember("error", result.status == 3, a);
  data.AddMember("infeasible", result.status == 1, a);
  data.AddMember("limitHit", result.status == 2, a);
  data.AddMember("duration", result.duration, a);
  data.AddMember("memoryUsed", result.memoryUsed, a);
  data.AddMember("nbIntVars", result.nbIntVars, a);
  data.AddMember("nbIntervalVars", result.nbIntervalVars, a);
  data.AddMember("nbConstraints", result.nbConstraints, a);
  rapidjson::Value domains;
  if (result.domains) domains = domainsJson(*result.domains, intVarIds_, intervalVarIds_, a);
  data.AddMember("domains", domains, a);
  message.AddMember("msg", "domains", a);
  message.AddMember("data", data, a);
  sendMessage(message);
}

}  // namespace morvane::master
