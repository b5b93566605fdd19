// The conversion driver: `loadIntoWorker` walks the presolved nodes in their arguments-first
// order and converts each into the calling thread's worker.
//
// The stop flag is read after every node, skipped ones included, so a stop raised before the call
// still lets the first node through. An `InfeasibilityException` ends the walk with 1; a
// `ConversionError` or an allocation failure leaves through the caller. On every way out the
// converter, with the builder's arena, is destroyed first (it is a local); only on 0 are the
// structures and the SetTimes dominance handed to the worker.
#include "translate/load_into_worker.h"

#include <atomic>

#include "engine/infeasibility_exception.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/conversion_error.h"
#include "translate/model_converter.h"

namespace morvane::worker {

int loadIntoWorker(const model::PresolveResult& presolve) { return convertModel(presolve); }

int convertModel(const model::PresolveResult& presolve) {
  const model::Model* model = presolve.model_.get();
  if (!model) throw ConversionError("Internal error: there is no presolved model to convert.");
  setModelIntVarCount(model->intVarCount());
  setModelIntervalVarCount(model->intervalVarCount());
  const std::atomic<uint8_t>* stop = workerStopFlag();
  int result = 0;
  {
    ModelConverter converter(*model);
    try {
      for (model::AstNode* node : presolve.nodeOrder_) {
        converter.convert(node);
        if (stop->load(std::memory_order_relaxed) != 0) {
          result = 2;
          break;
        }
      }
    } catch (const InfeasibilityException&) {
      result = 1;
    }
  }
  if (result != 0) return result;
  const std::vector<uint64_t>& structures = presolve.lnsStructures_;
  thisWorker().setStructures(structures.data(), uint32_t(structures.size()));
  if (presolve.setTimesDominance_) setSetTimesDominanceFlag();
  return 0;
}

}  // namespace morvane::worker
