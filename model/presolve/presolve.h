#pragma once
// The presolve entry. `presolve` copies the input model (never changing it), writes the dump named
// by MRV_MODEL_DUMP_FILE, and runs the fixed order of passes on the copy:
//
//   ModelChecker, UpdateVars, InitializeParentLinks, RestrictOperands, the normalisation group,
//   AlternativeCostTransformer, AlternativePrecedenceTransformer, FoldConstants,
//   PrecedenceStrengthener, ModelFinalizer, LogNetTransformer, PropagationTransformer,
//   MergeAbsentVars, the normalisation group again, AnalyzeSetTimesDominance, WBSAnalyzer,
//   ImpliedByPrecedenceAnalyzer, ModelFinalizer, FoldConstants, LogNetTransformer, the
//   renumbering (only after a merge), ExtractStructure, then the result.
//
// Every pass runs every time; the first status other than Ok ends the run. After each pass that
// answers Ok the deadline is tested (the group tests after each of its own passes); the pass that
// runs when the deadline passes always completes. Building the result always completes.
#include "model/presolve/presolve_context.h"
#include "model/presolve/presolve_result.h"

namespace morvane::model {

PresolveResult presolve(const Model& input, const Parameters& parameters, Reporter* reporter,
                        const Deadline* deadline);

// The driver over a prepared context; on Ok the result takes the context's model over.
PresolveResult runPresolvePasses(PresolveContext& context);

}  // namespace morvane::model
