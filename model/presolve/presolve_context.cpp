/*
 * Builds the state shared by one presolve run and runs passes through it. The constructor starts
 * both id maps as identities over the model's current counters, so each input index first maps to
 * itself. runPass turns a pass's flags into a status, and runNormalization chains the ten
 * normalisation passes, stopping at the first status other than Ok.
 */
#include "model/presolve/presolve_context.h"

#include "model/presolve/normalization_passes.h"
#include "model/presolve/transformer.h"

namespace morvane::model {

namespace {

// Entry i holds i; for example, size 3 gives {0, 1, 2}. Bit 31 stays clear, so every entry reads
// as a presolved index until a merge or the renumbering writes it.
std::vector<uint32_t> identityMap(uint32_t size) {
  std::vector<uint32_t> map(size);
  for (uint32_t i = 0; i < size; ++i) map[i] = i;
  return map;
}

}  // namespace

// model_ is declared first, so it is initialised before the members that read its counters; after
// the move only model_, not the parameter, holds the model.
PresolveContext::PresolveContext(std::unique_ptr<Model> model, const Parameters& parameters,
                                 Reporter& reporter, const Deadline* deadline)
    : model_(std::move(model)),
      parameters_(&parameters),
      reporter_(&reporter),
      deadline_(deadline),
      intIdMap_(identityMap(model_->intVarCount())),
      intervalIdMap_(identityMap(model_->intervalVarCount())),
      intCount_(model_->intVarCount()),
      intervalCount_(model_->intervalVarCount()) {}

// The name is recorded before run, so a pass that throws still shows in the trace. The flags are
// tested in rank order, so a pass that sets both error and infeasible answers Error.
PresolveStatus PresolveContext::runPass(Transformer& pass) {
  passNames_.push_back(pass.name());
  pass.run();
  if (pass.error()) return PresolveStatus::Error;
  if (pass.infeasible()) return PresolveStatus::Infeasible;
  if (deadlinePassed()) return PresolveStatus::TimeLimit;
  return PresolveStatus::Ok;
}

PresolveStatus PresolveContext::runNormalization() {
  using Step = PresolveStatus (PresolveContext::*)();
  static constexpr Step steps[] = {
      &PresolveContext::runPassOf<FoldConstants>,
      &PresolveContext::runPassOf<RemoveSyntaxSugar>,
      &PresolveContext::runPassOf<NormalizeCumuls>,
      &PresolveContext::runPassOf<NormalizePrecedences>,
      &PresolveContext::runPassOf<NormalizeLinearExpressions>,
      &PresolveContext::runPassOf<NormalizeComparisons>,
      &PresolveContext::runPassOf<NormalizeBoolExprs>,
      &PresolveContext::runPassOf<NormalizeReusableExpressions>,
      &PresolveContext::runPassOf<SimplifyAlternatives>,
      &PresolveContext::runPassOf<SimplifySpans>,
  };
  // The first status other than Ok is returned as it is, and the passes after it do not run.
  for (Step step : steps) {
    PresolveStatus status = (this->*step)();
    if (status == PresolveStatus::Ok && deadlinePassed()) status = PresolveStatus::TimeLimit;
    if (status != PresolveStatus::Ok) return status;
  }
  return PresolveStatus::Ok;
}

}  // namespace morvane::model
