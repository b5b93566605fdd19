#pragma once
// What presolve hands over: its status, the presolved model (owned; null unless the status is
// Ok), the model's nodes with arguments before their users, the two translations between the
// input model's numbering and the presolved one, and what the analyses found for the search.
// On any status other than Ok every field but the status is empty.
//
// Built once at the end of presolve and immutable afterwards: workers read it concurrently through
// a const pointer, translate what they receive with `toPresolved_` and what they send with
// `toInput_`, and convert the model by walking `nodeOrder_` (translate/load_into_worker.h, a
// layer above this one). Presolve leaves every argument slot at most one link away from its
// node, so reading the model writes nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "model/model.h"
#include "model/presolve/presolve_status.h"
#include "model/presolve/var_id_mapping.h"

namespace morvane::model {

class PresolveResult {
public:
  PresolveStatus status_ = PresolveStatus::Ok;
  std::unique_ptr<Model> model_;
  std::vector<AstNode*> nodeOrder_;
  VarIdMapping toPresolved_;
  VarIdMapping toInput_;
  bool setTimesDominance_ = false;
  std::vector<uint64_t> lnsStructures_;
};

}  // namespace morvane::model
