#pragma once
// The passes of the presolve order that change nothing yet: each is a pass of its own name whose
// `run` leaves the model and the context as they are, so that the order of the driver is final
// and each pass is filled in place later. A pass moves out of this list into a file of its own
// when it gets its work.
#include "model/presolve/transformer.h"

namespace morvane::model {

#define MORVANE_IDENTITY_PASSES(X)                                                               \
  X(AlternativeCostTransformer) X(AlternativePrecedenceTransformer) X(PrecedenceStrengthener)    \
  X(AnalyzeSetTimesDominance)                                                                    \
  X(WBSAnalyzer) X(ImpliedByPrecedenceAnalyzer) X(ExtractStructure)

#define MORVANE_DECLARE_IDENTITY_PASS(Name)                                  \
  class Name final : public Transformer {                                    \
  public:                                                                    \
    explicit Name(PresolveContext& context) : Transformer(context, #Name) {} \
    void run() override {}                                                   \
  };
MORVANE_IDENTITY_PASSES(MORVANE_DECLARE_IDENTITY_PASS)
#undef MORVANE_DECLARE_IDENTITY_PASS

}  // namespace morvane::model
