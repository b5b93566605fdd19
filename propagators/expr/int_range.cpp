/*
 * Bounds the quotient range for a divisor range and a dividend range. The bounds are exact for a
 * divisor of one sign; when the divisor spans zero, each end is cut one step per call.
 */
#include "propagators/expr/int_range.h"

namespace morvane::worker {

bool IntRange::restrictToQuotient(IntRange divisor, IntRange dividend) {
  const int64_t zl = dividend.min;
  const int64_t zh = dividend.max;
  if (divisor.min > 0) {
    // Example: dividend [10, 20], divisor [2, 5] gives [ceil(10 / 5), floor(20 / 2)] = [2, 10].
    intersect(ceilDiv(zl, zl > 0 ? divisor.max : divisor.min),
              floorDiv(zh, zh >= 0 ? divisor.min : divisor.max));
    return !empty();
  }
  if (divisor.max < 0) {
    intersect(ceilDiv(zh, zh < 0 ? divisor.min : divisor.max),
              floorDiv(zl, zl <= 0 ? divisor.max : divisor.min));
    return !empty();
  }
  // The divisor may take any sign: only the values with no multiple inside the dividend range are
  // cut, one value at each end per call.
  if (zl <= 0 && zh >= 0) return true;
  const int64_t w = zh - zl + 1;
  if (zl > 0) {
    // The dividend is wholly positive and the divisor holds 0, so no quotient's magnitude exceeds
    // zh. Past the width w, a value has at most one multiple in the dividend, so only such end
    // values are tested.
    intersect(-zh, zh);
    if (-int64_t(min) > w) {
      int64_t q = zh / min;
      // zh - zh % min is q * min under truncation. Example: dividend [18, 20], min = -7: q = -2,
      // and 14 < 18, so min becomes 20 / -3 = -6.
      if (zh - zh % min < zl) {
        min = int32_t(zh / (q - 1));
        if (min > max) return false;
      }
    }
    if (max > w) {
      int64_t q = zh / max;
      if (zh - zh % max < zl) {
        max = int32_t(zh / (q + 1));
        return min <= max;
      }
    }
    return true;
  }
  intersect(zl, -zl);
  if (-int64_t(min) > w) {
    int64_t q = zl / min;
    if (zl - zl % min > zh) {
      min = int32_t(zl / (q + 1));
      if (min > max) return false;
    }
  }
  if (max > w) {
    int64_t q = zl / max;
    if (zl - zl % max > zh) {
      max = int32_t(zl / (q - 1));
      return min <= max;
    }
  }
  return true;
}

}  // namespace morvane::worker
