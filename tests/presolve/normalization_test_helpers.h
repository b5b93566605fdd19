#pragma once
// Running normalisation passes on small models: a model read from a document (or built by hand),
// its variable domains settled, linked and evaluated as presolve leaves it before the group; the
// passes run through the context, and the roots read back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/presolve/normalization_passes.h"
#include "model/presolve/structural_passes.h"
#include "model/writer/model_writer.h"
#include "presolve_test_helpers.h"

namespace morvane::model::testing {

struct Normalizing : Harness {
  Normalizing() { model.initializeParentLinks(); }
  // Over the document {"model": [<model>], "refs": [<refs>]}, with "objective": <objective>
  // when one is given.
  Normalizing(const std::string& model, const std::string& refs,
              const std::string& objective = "");

  void evaluateAll() {
    for (AstNode* node : model.topologicalOrder()) probe.evaluateNode(node);
  }

  template <class... Passes>
  PresolveStatus run() {
    PresolveStatus status = PresolveStatus::Ok;
    ((status = status == PresolveStatus::Ok ? context.runPassOf<Passes>() : status), ...);
    return status;
  }

  // Roots of the given kind, in id order.
  std::vector<AstNode*> roots(AstKind kind) const {
    std::vector<AstNode*> out;
    for (AstNode* n : model.nodes()) {
      if (n != nullptr && n->hasFlag(AstNode::RootFlag) && n->kind == kind) out.push_back(n);
    }
    return out;
  }
  std::vector<AstNode*> roots() const {
    std::vector<AstNode*> out;
    for (AstNode* n : model.nodes()) {
      if (n != nullptr && n->hasFlag(AstNode::RootFlag) && n->type != AstType::Objective) {
        out.push_back(n);
      }
    }
    return out;
  }
  // The single root of the model other than an objective.
  AstNode* root() const {
    const std::vector<AstNode*> all = roots();
    EXPECT_EQ(all.size(), 1u) << text();
    return all.empty() ? nullptr : all[0];
  }
  // The node of the kind with the lowest id.
  AstNode* first(AstKind kind) const {
    for (AstNode* n : model.nodes()) {
      if (n != nullptr && n->kind == kind) return n;
    }
    return nullptr;
  }
  uint32_t count(AstKind kind) const { return model.kindCount(kind); }
  // The node of that name with the lowest id, or null.
  AstNode* named(const std::string& name) const {
    for (AstNode* n : model.nodes()) {
      const std::string* text = n != nullptr ? model.nodeName(n) : nullptr;
      if (text != nullptr && name == *text) return n;
    }
    return nullptr;
  }
  std::string text() const {
    std::ostringstream out;
    writeTextModel(out, const_cast<Model&>(model));
    return out.str();
  }
};

// A variable of a document by its reference in "refs".
inline std::string ref(int id) { return R"({"ref":)" + std::to_string(id) + "}"; }

// An interval declaration with a name and further members ("status":0, ...).
inline std::string namedInterval(const std::string& name, const std::string& fields = "") {
  return R"({"func":"intervalVar","args":[],"name":")" + name + "\"" +
         (fields.empty() ? "" : "," + fields) + "}";
}

inline const AstIntervalVar& intervalOf(const AstNode* n) { return *n->as<AstIntervalVar>(); }

}  // namespace morvane::model::testing
