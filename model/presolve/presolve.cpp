#include "model/presolve/presolve.h"

#include <cstdlib>
#include <fstream>

#include "base/reporter.h"
#include "model/presolve/alternative_passes.h"
#include "model/presolve/id_maps.h"
#include "model/presolve/log_net_transformer.h"
#include "model/presolve/model_finalizer.h"
#include "model/presolve/normalization_passes.h"
#include "model/presolve/propagation_transformer.h"
#include "model/presolve/model_checker.h"
#include "model/presolve/precedence_strengthener.h"
#include "model/presolve/structural_passes.h"
#include "model/presolve/structure_analyses.h"
#include "model/writer/model_writer.h"

namespace morvane::model {

namespace {

// The input model in text form, before any pass; a file that cannot be opened only warns.
void writeDumpFile(const Model& input, Reporter& reporter) {
  const char* path = std::getenv("MRV_MODEL_DUMP_FILE");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) {
    reporter.warning("Cannot open dump file for writing.");
    return;
  }
  // The dump shows the model as given, warm start and name included, which the copy lacks. The
  // writer takes a mutable model because its reads may shorten links and mark nodes; the input is
  // the reader's unlinked model, its marks are cleared again, and no other thread uses it now.
  writeTextModel(out, const_cast<Model&>(input));
}

PresolveResult failed(PresolveStatus status) {
  PresolveResult result;
  result.status_ = status;
  return result;
}

// One pass and the driver's own deadline test after it.
template <class Pass>
PresolveStatus step(PresolveContext& context) {
  PresolveStatus status = context.runPassOf<Pass>();
  if (status == PresolveStatus::Ok && context.deadlinePassed()) status = PresolveStatus::TimeLimit;
  return status;
}

}  // namespace

PresolveResult presolve(const Model& input, const Parameters& parameters, Reporter* reporter,
                        const Deadline* deadline) {
  auto copy = std::make_unique<Model>(input);
  writeDumpFile(input, *reporter);
  PresolveContext context(std::move(copy), parameters, *reporter, deadline);
  return runPresolvePasses(context);
}

PresolveResult runPresolvePasses(PresolveContext& context) {
  using Step = PresolveStatus (*)(PresolveContext&);
  auto normalization = [](PresolveContext& c) { return c.runNormalization(); };
  static constexpr Step beforeRenumbering[] = {
      &step<ModelChecker>,
      &step<UpdateVars>,
      &step<InitializeParentLinks>,
      &step<RestrictOperands>,
      normalization,
      &step<AlternativeCostTransformer>,
      &step<AlternativePrecedenceTransformer>,
      &step<FoldConstants>,
      &step<PrecedenceStrengthener>,
      &step<ModelFinalizer>,
      &step<LogNetTransformer>,
      &step<PropagationTransformer>,
      &step<MergeAbsentVars>,
      normalization,
      &step<AnalyzeSetTimesDominance>,
      &step<WBSAnalyzer>,
      &step<ImpliedByPrecedenceAnalyzer>,
      &step<ModelFinalizer>,
      &step<FoldConstants>,
      &step<LogNetTransformer>,
  };
  for (Step s : beforeRenumbering) {
    const PresolveStatus status = s(context);
    if (status != PresolveStatus::Ok) return failed(status);
  }
  if (context.renumberPending_) {
    context.renumberPending_ = false;
    renumberVariables(context);
  }
  PresolveStatus status = step<ExtractStructure>(context);
  if (status == PresolveStatus::Ok && context.deadlinePassed()) status = PresolveStatus::TimeLimit;
  if (status != PresolveStatus::Ok) return failed(status);

  PresolveResult result;
  result.status_ = PresolveStatus::Ok;
  auto [toPresolved, toInput] = buildVarIdMappings(context);
  result.toPresolved_ = std::move(toPresolved);
  result.toInput_ = std::move(toInput);
  // Workers read the model at once: after this no resolution writes into a slot.
  context.model_->shortenLinkChains();
  result.nodeOrder_ = context.model_->topologicalOrder();
  result.model_ = std::move(context.model_);
  result.setTimesDominance_ = context.setTimesDominance_;
  result.lnsStructures_ = std::move(context.lnsStructures_);
  return result;
}

}  // namespace morvane::model
