/*
 * Folds all worker overrides into one WorkerAgreement by comparing each Worker-scope field of each
 * override with the template's field.
 */
#include "params/worker_agreement.h"

#include "params/parameters.h"

namespace morvane {

WorkerAgreement workerAgreement(const Parameters& parameters) {
  WorkerAgreement agreement;
  const WorkerParameters& workerTemplate = parameters.workerTemplate;
// Each override can only turn a flag from true to false, and once false it stays false; the Gap
// and Global scopes expand to nothing.
#define MORVANE_AGREEMENT_TEST_Worker(field) \
  agreement.field = agreement.field && override.field == workerTemplate.field;
#define MORVANE_AGREEMENT_TEST_Gap(field)
#define MORVANE_AGREEMENT_TEST_Global(field)
#define MORVANE_AGREEMENT_TEST(Name, field, Scope, ...) MORVANE_AGREEMENT_TEST_##Scope(field)
  for (const WorkerParameters& override : parameters.workerOverrides) {
    MORVANE_PARAMETERS(MORVANE_AGREEMENT_TEST)
  }
#undef MORVANE_AGREEMENT_TEST
#undef MORVANE_AGREEMENT_TEST_Global
#undef MORVANE_AGREEMENT_TEST_Gap
#undef MORVANE_AGREEMENT_TEST_Worker
  return agreement;
}

}  // namespace morvane
