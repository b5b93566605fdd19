// The parts of the presolve test helpers that read documents: RapidJSON and the model reader are
// compiled here once rather than in every test file.
#include "normalization_test_helpers.h"
#include "presolve_test_helpers.h"
#include "reader/read_helpers.h"

namespace morvane::model::testing {

std::unique_ptr<Model> Harness::read(const std::string& text) {
  ReadResult result = readText(text);
  EXPECT_EQ(result.error, "") << text;
  return std::move(result.model);
}

Normalizing::Normalizing(const std::string& model, const std::string& refs,
                         const std::string& objective)
    : Harness(objective.empty() ? document(model, refs)
                                : R"({"model":[)" + model + R"(],"refs":[)" + refs +
                                      R"(],"objective":)" + objective + "}") {
  EXPECT_EQ(context.runPassOf<UpdateVars>(), PresolveStatus::Ok);
  this->model.initializeParentLinks();
  evaluateAll();
}

}  // namespace morvane::model::testing
