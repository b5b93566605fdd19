/*
 * Tests MrvException: context added with prepend as the exception is rethrown through nested
 * handlers builds up outermost first, and a handler for std::exception does not catch it.
 */
#include "base/mrv_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvane {
namespace {

TEST(MrvExceptionTest, PrefixesAccumulateFromTheInsideOut) {
  try {
    try {
      try {
        throw MrvException("Expected integer, got string.");
      } catch (MrvException& e) {
        e.prepend("parameter 2: ");
        // A bare throw rethrows the same object, so the prepended text travels outward.
        throw;
      }
    } catch (MrvException& e) {
      e.prepend("intPlus: ");
      throw;
    }
  } catch (const MrvException& e) {
    EXPECT_EQ(e.message(), "intPlus: parameter 2: Expected integer, got string.");
  }
}

TEST(MrvExceptionTest, IsNotCaughtAsAStandardException) {
  bool caughtAsStd = false;
  bool caughtAsMrv = false;
  try {
    try {
      throw MrvException("x");
    } catch (const std::exception&) {
      caughtAsStd = true;
    }
  } catch (const MrvException&) {
    caughtAsMrv = true;
  }
  EXPECT_FALSE(caughtAsStd);
  EXPECT_TRUE(caughtAsMrv);
}

}  // namespace
}  // namespace morvane
