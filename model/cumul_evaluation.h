#pragma once
// The evaluation record that presolve attaches to a cumulative-expression node: two arrays of
// 8-byte entries with their counts. What the entries mean is presolve's business; the model
// store only owns them. The node that holds the record owns it and both arrays: deleting the
// node frees them, and a copy of the node starts without a record.
#include <cstdint>

namespace morvane::model {

struct CumulEvaluation {
  uint64_t* first;
  uint32_t firstCount;
  uint64_t* second;
  uint32_t secondCount;

  // One record with two zero-filled arrays of the given sizes.
  static CumulEvaluation* create(uint32_t firstCount, uint32_t secondCount);
  // Frees both arrays, then the record; null is allowed.
  static void destroy(CumulEvaluation* record);
};

}  // namespace morvane::model
