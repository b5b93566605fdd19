#pragma once
// From the context's id maps to the presolved numbering and the two mappings of the result.
//
// `renumberVariables` runs once, after absent variables were merged: it gives the surviving
// presolved indices new consecutive numbers in increasing order (integer and interval numberings
// apart), renumbers the variable nodes and the model's counters, then resolves every merged entry
// to the presolved index of the variable it was merged into. Afterwards no entry has bit 31 set.
// Auxiliary variables (index -1) keep their index and have no entry.
//
// `buildVarIdMappings` makes {toPresolved, toInput}: toInput pairs every input index with its
// presolved one; toPresolved pairs every presolved index with the smallest input index mapped to
// it. Without a merge both are the identity.
#include <utility>

#include "model/presolve/presolve_context.h"
#include "model/presolve/var_id_mapping.h"

namespace morvane::model {

void renumberVariables(PresolveContext& context);
std::pair<VarIdMapping, VarIdMapping> buildVarIdMappings(const PresolveContext& context);

}  // namespace morvane::model
