#pragma once
// The step profiles of a cumulative expression (a sum of pulses and steps over intervals),
// cached on its node. The lower profile is a function below which the expression's value can
// never be, the upper one a function above which it can never be, given the current presence and
// ranges of the intervals and heights; with everything fixed both are the exact function. The
// capacity constraints (cumulLe, cumulGe) are decided from them.
//
// A profile is a list of points (time, value): its value at t is that of the last point at or
// before t. Points are in increasing time with distinct consecutive values; the first is at the
// earliest time -715827882 unless a step lies there. Values are running sums of heights in 64 bits:
// heights within +-1073741823 on overlapping pulses exceed 32 bits, and such a value then lies
// beyond every 32-bit capacity limit instead of wrapping around.
//
// The node that holds the record owns it and both arrays: deleting the node frees them, a copy of
// the node starts without a record, and evaluating the node again (after one of its intervals or
// heights changed) drops it so that the next constraint check rebuilds it.
#include <cstdint>

namespace morvane::model {

struct AstNode;

struct CumulPoint {
  int64_t value;
  int32_t time;
};

struct CumulEvaluation {
  CumulPoint* first;  // the lower profile
  uint32_t firstCount;
  CumulPoint* second;  // the upper profile
  uint32_t secondCount;

  // One record with two zero-filled arrays of the given sizes.
  static CumulEvaluation* create(uint32_t firstCount, uint32_t secondCount);
  // Frees both arrays, then the record; null is allowed.
  static void destroy(CumulEvaluation* record);
};

// The node's cached profiles, built first when it holds none. `node` is one of the seven
// cumulative-expression kinds; its sub-expressions are walked with an explicit stack.
const CumulEvaluation& computeCumulProfile(AstNode* node);
// Frees the node's cached profiles, if any.
void dropCumulProfile(AstNode* node);

// certainly / possibly satisfied of `cumul <= limit` and `cumul >= limit` everywhere.
struct CumulVerdict {
  bool certainly;
  bool possibly;
};
CumulVerdict cumulLeVerdict(const CumulEvaluation& profile, int32_t limit);
CumulVerdict cumulGeVerdict(const CumulEvaluation& profile, int32_t limit);

}  // namespace morvane::model
