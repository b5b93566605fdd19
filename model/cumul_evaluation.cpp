#include "model/cumul_evaluation.h"

#include <memory>

namespace morvane::model {

CumulEvaluation* CumulEvaluation::create(uint32_t firstCount, uint32_t secondCount) {
  std::unique_ptr<uint64_t[]> first(new uint64_t[firstCount]());
  std::unique_ptr<uint64_t[]> second(new uint64_t[secondCount]());
  CumulEvaluation* record = new CumulEvaluation{first.get(), firstCount, second.get(), secondCount};
  first.release();
  second.release();
  return record;
}

void CumulEvaluation::destroy(CumulEvaluation* record) {
  if (record == nullptr) return;
  delete[] record->first;
  delete[] record->second;
  delete record;
}

}  // namespace morvane::model
