// Consistency getters: the template's value, or an error naming the parameter when any override
// disagrees, with the type's own equality (NaN never equal, +0 equal to -0).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "params/command_line.h"
#include "params/parameters.h"
#include "tests/params/catalogue_rows.h"

namespace morvane {
namespace {

using testing::CatalogueRow;
using testing::catalogueRows;

TEST(ConsistencyGettersTest, EachGetterRefusesADifferingOverrideAndOnlyItsOwn) {
  int getters = 0;
  for (std::size_t i = 0; i < catalogueRows().size(); ++i) {
    const CatalogueRow& row = catalogueRows()[i];
    if (!row.hasGetter) continue;
    ++getters;
    SCOPED_TRACE(row.name);
    Parameters p;
    row.callGetter(p);  // no override: never throws
    p.workerOverrides.assign(3, p.workerTemplate);
    row.callGetter(p);  // all agree
    const std::string other = testing::otherValueText(row, row.templateValue(p));
    const ParameterTableEntry& entry = commandLineOptions[i];
    if (row.global) {
      // The gap tolerances cannot be set per worker; differ by hand through a copy.
      Parameters q;
      entry.setGlobal(q, other.c_str());
      p.workerOverrides[2] = q.workerTemplate;
    } else {
      entry.setWorker(p.workerOverrides[2], other.c_str());
    }
    try {
      row.callGetter(p);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Parameter " + row.name + " has different values for different workers.");
    }
    // Every other getter still agrees: their values did not change.
    for (const CatalogueRow& otherRow : catalogueRows()) {
      if (otherRow.hasGetter && otherRow.name != row.name) {
        EXPECT_NO_THROW(otherRow.callGetter(p)) << otherRow.name;
      }
    }
  }
  EXPECT_EQ(getters, 83);
}

TEST(ConsistencyGettersTest, NaNAndSignedZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Parameters p;
  p.workerTemplate.absoluteGapTolerance = nan;
  EXPECT_TRUE(std::isnan(p.getAbsoluteGapTolerance()));
  p.workerOverrides.assign(1, p.workerTemplate);
  EXPECT_THROW(p.getAbsoluteGapTolerance(), std::runtime_error);

  Parameters zero;
  zero.workerOverrides.assign(2, zero.workerTemplate);
  zero.workerOverrides[1].fdsFixedAlpha = -0.0;
  EXPECT_EQ(zero.getFDSFixedAlpha(), 0.0);
  zero.workerOverrides[0].setTimesExtendsCoef = nan;
  EXPECT_THROW(zero.getSetTimesExtendsCoef(), std::runtime_error);
}

TEST(ConsistencyGettersTest, GlobalSetMakesAParameterUniformAgain) {
  Parameters p;
  p.workerOverrides.assign(2, p.workerTemplate);
  p.workerOverrides[1].setUsePrecedenceEnergy(1);
  try {
    (void)p.getUsePrecedenceEnergy();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Parameter UsePrecedenceEnergy has different values for different workers.");
  }
  p.setUsePrecedenceEnergy(1);
  EXPECT_EQ(p.getUsePrecedenceEnergy(), 1u);
}

}  // namespace
}  // namespace morvane
