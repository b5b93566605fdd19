// The conversion driver: `PresolveResult::loadIntoWorker` walks the presolved nodes in their
// arguments-first order and converts each into the calling thread's worker.
//
// The stop flag is read after every node, skipped ones included, so a stop raised before the call
// still lets the first node through. An `InfeasibilityException` ends the walk with 1; a
// `ConversionError` or an allocation failure leaves through the caller. On every way out the
// converter, with the builder's arena, is destroyed first (it is a local); only on 0 are the
// structures and the SetTimes dominance handed to the worker.
#include <atomic>

#include "engine/infeasibility_exception.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve_result.h"
#include "translate/conversion_error.h"
#include "translate/model_converter.h"

namespace morvane::model {

int PresolveResult::loadIntoWorker() const { return convertModel(); }

int PresolveResult::convertModel() const {
  if (!model_) throw ConversionError("Internal error: there is no presolved model to convert.");
  worker::setModelIntVarCount(model_->intVarCount());
  worker::setModelIntervalVarCount(model_->intervalVarCount());
  const std::atomic<uint8_t>* stop = worker::workerStopFlag();
  int result = 0;
  {
    worker::ModelConverter converter(*model_);
    try {
      for (AstNode* node : nodeOrder_) {
        converter.convert(node);
        if (stop->load(std::memory_order_relaxed) != 0) {
          result = 2;
          break;
        }
      }
    } catch (const worker::InfeasibilityException&) {
      result = 1;
    }
  }
  if (result != 0) return result;
  worker::thisWorker().setStructures(lnsStructures_.data(), uint32_t(lnsStructures_.size()));
  if (setTimesDominance_) worker::setSetTimesDominanceFlag();
  return 0;
}

}  // namespace morvane::model
