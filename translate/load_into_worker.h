#pragma once
// The conversion of a presolved model into the calling thread's worker: the one way from the model
// layer into an engine. The master calls it for every worker thread and for root propagation;
// the model layer below never does (presolve hands over a `PresolveResult` and knows nothing of
// engines).
//
// Many threads may convert one result at once: it is read only. A model the engine cannot take
// throws `ConversionError`; exhausted engine memory throws as the worker's allocators do.
namespace morvane::model {
class PresolveResult;
}  // namespace morvane::model

namespace morvane::worker {

// Builds the calling thread's engine from `presolve`: 0 loaded, 1 infeasible (the engine found a
// contradiction while posting), 2 stopped by the worker's stop flag.
int loadIntoWorker(const model::PresolveResult& presolve);
// The walk itself, with the same results: every presolved node in arguments-first order, then the
// search structures and the SetTimes dominance handed to the worker on 0.
int convertModel(const model::PresolveResult& presolve);

}  // namespace morvane::worker
