#pragma once
#ifndef CORVALA_SOURCE_DIR
#error "Define CORVALA_SOURCE_DIR (the path of the source tree), as bench/CMakeLists.txt does."
#endif
// A benchmark job shop read from its model document and presolved with default parameters, for
// the benchmarks that load it into workers. The input model stays alive beside the result.
#include <memory>
#include <string>

#include "base/json.h"
#include "instance_documents.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"
#include "base/reporter.h"

namespace morvane::bench {

struct PresolvedInstance {
  Parameters parameters;
  model::Model model;
  std::unique_ptr<model::PresolveResult> result;
};

inline std::unique_ptr<PresolvedInstance> presolveJobShop(const std::string& path, const std::string& name) {
  auto instance = std::make_unique<PresolvedInstance>();
  rapidjson::Document document;
  document.Parse(jobShopDocument(path, name).c_str());
  model::VariableIds ids;
  model::readModel(document, instance->model, instance->parameters, ids);
  NullReporter reporter;
  const model::Deadline deadline = model::NoDeadline;
  instance->result = std::make_unique<model::PresolveResult>(
      model::presolve(instance->model, instance->parameters, &reporter, &deadline));
  return instance;
}

}  // namespace morvane::bench
