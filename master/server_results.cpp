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

// A bound, unless it is its default.
void writeBound(JsonLineWriter& writer, const char* key, int32_t value, int32_t byDefault) {
  if (value == byDefault) return;
  writer.Key(key);
  writer.Int(value);
}

// Opens {"id": id, "domain": {"presence": status; true when the bounds follow (not absent).
// The caller writes them, then closes both objects.
bool startDomain(JsonLineWriter& writer, uint32_t id, uint8_t status) {
  writer.StartObject();
  writer.Key("id");
  writer.Uint(id);
  writer.Key("domain");
  writer.StartObject();
  writer.Key("presence");
  writer.Uint(status);
  return status != 2;
}

// The domains array: one element per integer variable, then one per interval variable, each
// {"id": its ref id, "domain": {"presence": code, then the bounds off their defaults}}.
void writeDomains(JsonLineWriter& writer, const worker::DomainSnapshot& snapshot,
                  const std::vector<uint32_t>& intVarIds,
                  const std::vector<uint32_t>& intervalVarIds) {
  writer.StartArray();
  for (uint32_t i = 0; i < snapshot.nbIntVars(); ++i) {
    const worker::IntDomainEntry& e = snapshot.intEntry(i);
    if (startDomain(writer, intVarIds.at(i), e.status)) {
      writeBound(writer, "min", e.min, DefaultIntMin);
      writeBound(writer, "max", e.max, DefaultIntMax);
    }
    writer.EndObject();
    writer.EndObject();
  }
  for (uint32_t j = 0; j < snapshot.nbIntervalVars(); ++j) {
    const worker::IntervalDomainEntry& e = snapshot.intervalEntry(j);
    if (startDomain(writer, intervalVarIds.at(j), e.status)) {
      writeBound(writer, "startMin", e.startMin, DefaultTimeMin);
      writeBound(writer, "startMax", e.startMax, DefaultTimeMax);
      writeBound(writer, "endMin", e.endMin, DefaultTimeMin);
      writeBound(writer, "endMax", e.endMax, DefaultTimeMax);
      writeBound(writer, "lengthMin", e.lengthMin, DefaultLengthMin);
      writeBound(writer, "lengthMax", e.lengthMax, DefaultLengthMax);
    }
    writer.EndObject();
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

void ServerReporter::sendSummary(const SolveResult& result) {
  ServerMessage message("summary", 1024);
  message.StartObject();
  message.member("duration", result.duration);
  message.member("nbSolutions", result.nbSolutions);
  message.member("proof", result.proof);
  message.member("nbBranches", result.nbBranches);
  message.member("nbFails", result.nbFails);
  message.member("nbLNSSteps", result.nbLNSSteps);
  message.member("nbRestarts", result.nbRestarts);
  message.member("error", result.error);
  message.member("memoryUsed", result.memoryUsed);
  message.member("nbIntVars", result.nbIntVars);
  message.member("nbIntervalVars", result.nbIntervalVars);
  message.member("nbConstraints", result.nbConstraints);
  message.member("solver", SolverName);
  message.member("nbWorkers", result.nbWorkers);
  if (result.objectiveSense) {
    message.member("objectiveSense",
                   std::string_view(*result.objectiveSense == 0 ? "minimize" : "maximize"));
  }
  message.member("cpu", textUpToNul(cpuNames()));
  if (result.bestSolution && result.bestSolution->objectiveValue().count() > 0) {
    message.Key("objective");
    writeObjective(message, result.bestSolution->objectiveValue());
  }
  if (result.bound.count() > 0) {
    message.Key("lowerBound");
    writeObjective(message, result.bound);
  }
  message.EndObject();
  sendMessage(message);
}

void ServerReporter::sendDomains(const PropagateResult& result) {
  const worker::DomainSnapshot* domains = result.domains.get();
  // About the bytes of an integer's domain under an id of six digits; the line grows past it.
  const size_t capacity =
      domains == nullptr
          ? 512
          : 56 * size_t(domains->nbIntVars()) + 160 * size_t(domains->nbIntervalVars()) + 512;
  ServerMessage message("domains", capacity);
  message.StartObject();
  message.member("error", result.status == 3);
  message.member("infeasible", result.status == 1);
  message.member("limitHit", result.status == 2);
  message.member("duration", result.duration);
  message.member("memoryUsed", result.memoryUsed);
  message.member("nbIntVars", result.nbIntVars);
  message.member("nbIntervalVars", result.nbIntervalVars);
  message.member("nbConstraints", result.nbConstraints);
  message.Key("domains");
  if (domains != nullptr) {
    writeDomains(message, *domains, intVarIds_, intervalVarIds_);
  } else {
    message.Null();
  }
  message.EndObject();
  sendMessage(message);
}

}  // namespace morvane::master
