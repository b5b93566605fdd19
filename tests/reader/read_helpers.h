#pragma once
// Reading small documents in tests: parse a JSON text and read it into a fresh model.
#include "base/json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/model.h"
#include "model/reader/model_reader.h"
#include "model/reader/solution_reader.h"
#include "params/parameters.h"

namespace morvane::model::testing {

struct ReadResult {
  std::unique_ptr<rapidjson::Document> document = std::make_unique<rapidjson::Document>();
  std::unique_ptr<BigIntegers> bigIntegers = std::make_unique<BigIntegers>(kWarmStartLevels);
  std::unique_ptr<Model> model = std::make_unique<Model>();
  VariableIds ids;
  std::string error;  // empty when the read succeeded
};

inline ReadResult readText(const std::string& text) {
  ReadResult result;
  // As the program parses a document, keeping its integers beyond 64 bits and its warm start's
  // levels as written.
  EXPECT_TRUE(parseJson(*result.document, text, result.bigIntegers.get())) << text;
  Parameters parameters;
  try {
    readModel(*result.document, *result.model, parameters, result.ids, result.bigIntegers.get());
  } catch (const MrvException& error) {
    result.error = error.message();
    if (result.error.empty()) {
      result.error = "(empty message)";
    }
  }
  return result;
}

// A name as the tests compare it; "(none)" when there is none.
inline std::string nameText(const std::string* name) { return name != nullptr ? *name : "(none)"; }

// The document {"model": [<model>], "refs": [<refs>]}.
inline std::string document(const std::string& model, const std::string& refs = "") {
  return R"({"model":[)" + model + R"(],"refs":[)" + refs + "]}";
}

// The message of a read that must fail.
inline std::string readError(const std::string& text) {
  ReadResult result = readText(text);
  EXPECT_FALSE(result.error.empty()) << "read succeeded: " << text;
  return result.error;
}

// The node of one element of "model" read from a model-less call: the objective of
// {"model": [], "refs": [<refs>], "objective": <expression>} is not examined, so any expression
// can be read through it.
inline ReadResult readObjective(const std::string& expression, const std::string& refs = "") {
  return readText(R"({"model":[],"refs":[)" + refs + R"(],"objective":)" + expression + "}");
}

inline AstNode* lastNode(const Model& model) {
  for (auto it = model.nodes().rbegin(); it != model.nodes().rend(); ++it) {
    if (*it != nullptr) return *it;
  }
  return nullptr;
}

// Short names of the presence statuses for the tables of cases (`using namespace
// testing::presence_names`).
namespace presence_names {
inline constexpr PresenceStatus Optional = PresenceStatus::Optional;
inline constexpr PresenceStatus Present = PresenceStatus::Present;
inline constexpr PresenceStatus Absent = PresenceStatus::Absent;
}  // namespace presence_names

}  // namespace morvane::model::testing
