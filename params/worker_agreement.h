#pragma once
// Which per-worker parameters every worker override holds at the template's value: the log
// listing and the script writer show one global line for those and one line per worker for the
// others. Computed in one pass over the overrides, so that writers which then look at every
// worker stay linear in the number of workers (there may be as many as 65536 overrides).
//
// Agreement is tested with ==, so a NaN in the template or in an override never agrees.
#include "params/catalogue.h"

namespace morvane {

struct Parameters;

// One flag per parameter of Worker scope, named after its field; true when every override
// holds the template's value (also when there are no overrides).
struct WorkerAgreement {
#define MORVANE_AGREEMENT_FLAG_Worker(field) bool field = true;
#define MORVANE_AGREEMENT_FLAG_Gap(field)
#define MORVANE_AGREEMENT_FLAG_Global(field)
#define MORVANE_AGREEMENT_FLAG(Name, field, Scope, ...) MORVANE_AGREEMENT_FLAG_##Scope(field)
  MORVANE_PARAMETERS(MORVANE_AGREEMENT_FLAG)
#undef MORVANE_AGREEMENT_FLAG
#undef MORVANE_AGREEMENT_FLAG_Global
#undef MORVANE_AGREEMENT_FLAG_Gap
#undef MORVANE_AGREEMENT_FLAG_Worker
};

WorkerAgreement workerAgreement(const Parameters& parameters);

}  // namespace morvane
