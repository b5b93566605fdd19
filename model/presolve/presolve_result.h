#pragma once
// What presolve hands to the workers: the two translations between the input model's numbering
// and the presolved one. Workers read it concurrently through a const pointer and translate what
// they receive with `toPresolved_` and what they send with `toInput_`.
#include "model/presolve/var_id_mapping.h"

namespace morvane::model {

class PresolveResult {
public:
  VarIdMapping toPresolved_;
  VarIdMapping toInput_;
};

}  // namespace morvane::model
