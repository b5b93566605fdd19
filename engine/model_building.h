#pragma once
// The interface through which a worker's engine is built, on the calling thread's worker: the
// model's variables under the indices the translation gives them (after it has set the model
// counts), auxiliary variables under the next free index, the three shared constants, start
// callbacks, finishing the model, the first propagation and the snapshot of the domains.
// Precedences and alternatives are posted through their propagators' headers.
//
// Nothing here fails while posting: contradictions show in the first propagation. Exhausted
// memory throws `mrv_bad_alloc`, after which the worker must be abandoned.
#include <atomic>
#include <cstdint>

#include "engine/domain_snapshot.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

// `range` packs min in the low 32 bits and max in the high 32 bits. Status 2 makes an absent
// variable, 1 a present one, 0 an optional one.
IntVar* createIntVar(uint32_t index, uint64_t range, PresenceStatus status, const char* name);
// An unnamed `Auxiliary` variable under the next free index; all absent ones are one shared
// variable (the same `absentConstantVar` returns).
IntVar* createAuxIntVar(uint64_t range, PresenceStatus status);
IntervalVar* createIntervalVar(uint32_t index, PresenceStatus presence, int32_t startMin,
                               int32_t startMax, int32_t endMin, int32_t endMax, int32_t lengthMin,
                               int32_t lengthMax, const char* name);
IntervalVar* createAbsentIntervalVar(uint32_t index, const char* name);
IntervalVar* createAuxIntervalVar(PresenceStatus presence, int32_t startMin, int32_t startMax,
                                  int32_t endMin, int32_t endMax, int32_t lengthMin, int32_t lengthMax);

IntVar* trueConstantVar();
IntVar* falseConstantVar();
IntVar* absentConstantVar();

IntervalVar* intervalVarByIndex(uint32_t index);
void setModelIntVarCount(uint32_t n);
void setModelIntervalVarCount(uint32_t n);

// Schedules `fn(object, data)` to run once before the next propagation.
void addStartCallback(void* object, void* data, bool (*fn)(void*, void*));

void finishWorkerModel();
DomainSnapshot* snapshotWorkerDomains();
// Runs the pending start callbacks and the pass over the precedence graph, then propagates: 0
// fixpoint, 1 failure, 2 stopped.
int runInitialPropagation();
std::atomic<uint8_t>* workerStopFlag();
uint64_t workerMemoryUsage();

}  // namespace morvane::worker
