// Agreement of the worker overrides with the template, per per-worker parameter.
#include <gtest/gtest.h>

#include <limits>

#include "params/parameters.h"
#include "params/worker_agreement.h"

namespace morvane {
namespace {

TEST(WorkerAgreementTest, OnlyTheFieldsAnOverrideChangesDisagree) {
  Parameters p;
  EXPECT_TRUE(workerAgreement(p).randomSeed) << "no overrides";
  p.workerOverrides.assign(3, p.workerTemplate);
  p.workerOverrides[2].randomSeed = 7;
  p.workerOverrides[0].fdsUniformChoiceStep = !p.workerTemplate.fdsUniformChoiceStep;
  const WorkerAgreement agreement = workerAgreement(p);
  EXPECT_FALSE(agreement.randomSeed) << "the last override differs";
  EXPECT_FALSE(agreement.fdsUniformChoiceStep) << "the first override differs (a bit field)";
  EXPECT_TRUE(agreement.searchType);
  EXPECT_TRUE(agreement.lnsTier3Size);

  // A NaN agrees with nothing, not even with itself, once there are overrides.
  Parameters nan;
  nan.workerTemplate.fdsEpsilon = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(workerAgreement(nan).fdsEpsilon);
  nan.workerOverrides.assign(1, nan.workerTemplate);
  EXPECT_FALSE(workerAgreement(nan).fdsEpsilon);
}

}  // namespace
}  // namespace morvane
