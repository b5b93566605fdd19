/*
 * Builds the calling thread's worker model by forwarding to `thisWorker()`. Model variables take
 * the indices they are given, while auxiliary variables and constants take ids from `nextIntId_`,
 * which the count setters reset. The true, false and absent constants are created on first request
 * and cached on the worker, so later requests return the same variable. The absent auxiliary
 * variable and the absent constant are one shared variable.
 */
#include "engine/model_building.h"

#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

// Unpacks `range`, min in the low half and max in the high half: (uint64(10) << 32) | uint32(-5)
// gives low -5 and high 10.
int32_t low(uint64_t range) { return int32_t(uint32_t(range)); }
int32_t high(uint64_t range) { return int32_t(uint32_t(range >> 32)); }

IntVar* sharedAbsentVar() {
  Worker& w = thisWorker();
  // The id is consumed only on the first call. Later calls find the variable through its stored
  // index in `intVars_`.
  if (w.absentVarIndex_ == kNoVar) {
    IntVar* v = w.createAbsentIntVar(w.nextIntId_++, nullptr);
    v->header.setFlags(FlagAuxiliary);
    w.absentVarIndex_ = v->header.index;
    return v;
  }
  return w.intVarAt(w.intVars_[w.absentVarIndex_]);
}

IntVar* constantVar(VarRef& slot, int32_t value) {
  Worker& w = thisWorker();
  // `slot` caches the reference, so each constant is created at most once, present and fixed to
  // `value`.
  if (slot != kNoVar) return w.intVarAt(slot);
  IntVar* v = w.createIntVar(w.nextIntId_++, true, value, value, nullptr);
  v->header.setFlags(FlagAuxiliary);
  slot = w.refOf(v);
  return v;
}

}  // namespace

IntVar* createIntVar(uint32_t index, uint64_t range, PresenceStatus status, const char* name) {
  Worker& w = thisWorker();
  // An absent variable ignores `range`.
  if (status == Absent) return w.createAbsentIntVar(index, name);
  return w.createIntVar(index, status == Present, low(range), high(range), name);
}

IntVar* createAuxIntVar(uint64_t range, PresenceStatus status) {
  if (status == Absent) return sharedAbsentVar();
  Worker& w = thisWorker();
  IntVar* v = w.createIntVar(w.nextIntId_++, status == Present, low(range), high(range), nullptr);
  v->header.setFlags(FlagAuxiliary);
  return v;
}

IntervalVar* createIntervalVar(uint32_t index, PresenceStatus presence, int32_t startMin,
                               int32_t startMax, int32_t endMin, int32_t endMax, int32_t lengthMin,
                               int32_t lengthMax, const char* name) {
  return thisWorker().createIntervalVar(index, presence, startMin, startMax, endMin, endMax,
                                        lengthMin, lengthMax, name);
}

IntervalVar* createAbsentIntervalVar(uint32_t index, const char* name) {
  return thisWorker().createAbsentIntervalVar(index, name);
}

IntervalVar* createAuxIntervalVar(PresenceStatus presence, int32_t startMin, int32_t startMax,
                                  int32_t endMin, int32_t endMax, int32_t lengthMin, int32_t lengthMax) {
  return thisWorker().createAuxIntervalVar(presence, startMin, startMax, endMin, endMax, lengthMin,
                                           lengthMax);
}

IntVar* trueConstantVar() { return constantVar(thisWorker().trueVar_, 1); }
IntVar* falseConstantVar() { return constantVar(thisWorker().falseVar_, 0); }

IntVar* absentConstantVar() {
  Worker& w = thisWorker();
  // Reuses the shared absent variable rather than creating a second one, and caches its reference
  // separately.
  if (w.absentVar_ != kNoVar) return w.intVarAt(w.absentVar_);
  IntVar* v = sharedAbsentVar();
  w.absentVar_ = w.refOf(v);
  return v;
}

IntervalVar* intervalVarByIndex(uint32_t index) {
  Worker& w = thisWorker();
  return w.intervalVarAt(w.intervalVars_[index]);
}

void setModelIntVarCount(uint32_t n) {
  Worker& w = thisWorker();
  // Auxiliary ids continue from `n`, so this must precede any auxiliary creation, or later ids
  // would overlap earlier ones.
  w.nextIntId_ = w.nbModelInts_ = n;
}

void setModelIntervalVarCount(uint32_t n) {
  Worker& w = thisWorker();
  w.nextIntervalId_ = w.nbModelIntervals_ = n;
}

void addStartCallback(void* object, void* data, bool (*fn)(void*, void*)) {
  Worker& w = thisWorker();
  w.startCallbacks_.push(w.bigPageAllocator_, StartCallback{object, data, fn});
}

void finishWorkerModel() { thisWorker().finishModel(); }
DomainSnapshot* snapshotWorkerDomains() { return thisWorker().snapshotDomains(); }

int runInitialPropagation() {
  Worker& w = thisWorker();
  if (!w.runStartCallbacks()) return 1;
  // The root pass runs only when both are set. On its failure the queues are cleared before
  // failure is reported, and propagation is skipped.
  if (w.precedenceGraphPass_ && w.rootPass_ && w.rootPass_() != 0) {
    w.clearQueues();
    return 1;
  }
  return w.propagate();
}

std::atomic<uint8_t>* workerStopFlag() { return &thisWorker().stopFlag_; }
uint64_t workerMemoryUsage() { return thisWorker().memoryUsage(); }

}  // namespace morvane::worker
