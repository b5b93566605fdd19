#pragma once
// Job-shop instances for the search benchmarks: the file of a jsplib instance (from
// CORVALA_BENCH_DATA, else shared/bench-data beside the repository or a folder above it), its model
// document, and the model read and presolved with default parameters.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"
#include "silent_reporter.h"

namespace morvane::bench {

// The path of the instance, empty when it is not found.
inline std::string findInstance(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> roots;
  if (const char* env = std::getenv("CORVALA_BENCH_DATA")) roots.emplace_back(env);
  for (fs::path dir = fs::path(CORVALA_SOURCE_DIR); !dir.empty(); dir = dir.parent_path()) {
    roots.push_back(dir / "shared" / "bench-data");
    if (dir == dir.parent_path()) break;
  }
  for (const fs::path& root : roots) {
    const fs::path p = root / "jsplib" / "instances" / name;
    if (fs::exists(p)) return p.string();
  }
  return "";
}

// The job-shop document: one interval per operation, precedences along each job, one noOverlap
// per machine, the makespan minimised.
inline std::string jobShopDocument(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::vector<int>> rows;
  int jobs = -1, machines = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<int> row;
    for (int x; s >> x;) row.push_back(x);
    if (row.empty()) continue;
    if (jobs < 0) {
      jobs = row[0];
      machines = row[1];
    } else {
      rows.push_back(row);
    }
  }
  std::ostringstream model, refs, ends;
  std::vector<std::vector<int>> onMachine(size_t(machines > 0 ? machines : 0));
  int ref = 0;
  for (int j = 0; j < jobs && j < int(rows.size()); ++j) {
    for (int k = 0; k < machines; ++k) {
      const int m = rows[j][2 * k];
      const int d = rows[j][2 * k + 1];
      if (ref) refs << ",";
      refs << R"({"func":"intervalVar","args":[],"lengthMin":)" << d << R"(,"lengthMax":)" << d << "}";
      onMachine[size_t(m)].push_back(ref);
      if (k) {
        if (model.tellp() > 0) model << ",";
        model << R"({"func":"endBeforeStart","args":[{"ref":)" << ref - 1 << R"(},{"ref":)" << ref << "}]}";
      }
      ++ref;
    }
    if (j) ends << ",";
    ends << R"({"func":"endOf","args":[{"ref":)" << ref - 1 << "}]}";
  }
  for (const std::vector<int>& ops : onMachine) {
    model << R"(,{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)";
    for (size_t i = 0; i < ops.size(); ++i) model << (i ? "," : "") << R"({"ref":)" << ops[i] << "}";
    model << "]]}]}";
  }
  return R"({"name":"jobshop","model":[)" + model.str() + R"(],"refs":[)" + refs.str() +
         R"(],"objective":{"func":"minimize","args":[{"func":"intMax","args":[[)" + ends.str() + "]]}]}}";
}

// A read and presolved job shop; the input model stays alive beside the result.
struct PresolvedJobShop {
  Parameters parameters;
  model::Model model;
  std::unique_ptr<model::PresolveResult> result;
};

inline std::unique_ptr<PresolvedJobShop> presolveJobShop(const std::string& path) {
  auto shop = std::make_unique<PresolvedJobShop>();
  rapidjson::Document document;
  document.Parse(jobShopDocument(path).c_str());
  model::VariableIds ids;
  model::readModel(document, shop->model, shop->parameters, ids);
  SilentReporter reporter;
  const model::Deadline deadline = model::NoDeadline;
  shop->result = std::make_unique<model::PresolveResult>(
      model::presolve(shop->model, shop->parameters, &reporter, &deadline));
  return shop;
}

}  // namespace morvane::bench
