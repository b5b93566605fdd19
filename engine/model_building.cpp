#include "engine/model_building.h"

#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/interval/alternative.h"
#include "propagators/interval/precedence.h"
#include "propagators/interval/precedence_graph.h"

namespace morvane::worker {

namespace {

int32_t low(uint64_t range) { return int32_t(uint32_t(range)); }
int32_t high(uint64_t range) { return int32_t(uint32_t(range >> 32)); }

IntVar* sharedAbsentVar() {
  Worker& w = thisWorker();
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
  if (slot != kNoVar) return w.intVarAt(slot);
  IntVar* v = w.createIntVar(w.nextIntId_++, true, value, value, nullptr);
  v->header.setFlags(FlagAuxiliary);
  slot = w.refOf(v);
  return v;
}

}  // namespace

IntVar* createIntVar(uint32_t index, uint64_t range, PresenceStatus status, const char* name) {
  Worker& w = thisWorker();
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
  w.nextIntId_ = w.nbModelInts_ = n;
}

void setModelIntervalVarCount(uint32_t n) {
  Worker& w = thisWorker();
  w.nextIntervalId_ = w.nbModelIntervals_ = n;
}

void setSetTimesDominanceFlag() { thisWorker().setTimes_.dominanceFlags_ |= SetTimes::kDominanceAllowed; }

void addStartCallback(void* object, void* data, bool (*fn)(void*, void*)) {
  Worker& w = thisWorker();
  w.startCallbacks_.push(w.bigPageAllocator_, StartCallback{object, data, fn});
}

void finishWorkerModel() { thisWorker().finishModel(); }
DomainSnapshot* snapshotWorkerDomains() { return thisWorker().snapshotDomains(); }

int runInitialPropagation() {
  Worker& w = thisWorker();
  if (!w.runStartCallbacks()) return 1;
  if (w.precedenceGraphPass_ && propagatePrecedenceGraph() != 0) {
    w.clearQueues();
    return 1;
  }
  return w.propagate();
}

std::atomic<uint8_t>* workerStopFlag() { return &thisWorker().stopFlag_; }
uint64_t workerMemoryUsage() { return thisWorker().memoryUsage(); }

void postPrecedence(IntervalVar* x, bool xAtStart, bool xAlways, bool atForm, IntervalVar* y,
                    bool yAtStart, bool yAlways, int32_t delay) {
  // A delay beyond the span of all times decides the precedence whatever the times are: below
  // -1431655764, x.p + delay <= y.p always holds; above 1431655764 it never does, and the at form
  // holds for neither. The callbacks add delays to times in 32 bits, so such a delay is not posted
  // as given: an always-true precedence is dropped, a never-true one becomes the before form with
  // the delay just beyond the span, taken from the side where it is positive (at most 2147483647
  // in every sum, empty bounds included).
  constexpr int32_t kBeyondTimes = kTimeMax - kTimeMin + 1;
  if (delay >= kBeyondTimes || delay <= -kBeyondTimes) {
    if (!atForm && delay < 0) return;
    if (delay < 0) return postPrecedence(y, yAtStart, yAlways, false, x, xAtStart, xAlways, kBeyondTimes);
    atForm = false;
    delay = kBeyondTimes;
  }
  Worker& w = thisWorker();
  const unsigned k = unsigned(xAtStart) * 8 + unsigned(xAlways) * 4 + unsigned(yAtStart) * 2 + unsigned(yAlways);
  if (!atForm) {
    PrecedenceCallbackData onX{precedencePredCallbacks[k], kNoCallback, w.refOf(y), delay};
    x->addCallback(&onX, sizeof onX);
    PrecedenceCallbackData onY{precedenceSuccCallbacks[k], kNoCallback, w.refOf(x), delay};
    y->addCallback(&onY, sizeof onY);
    return;
  }
  const unsigned swapped = unsigned(yAtStart) * 8 + unsigned(yAlways) * 4 + unsigned(xAtStart) * 2 + unsigned(xAlways);
  PrecedenceCallbackData onX{precedenceAtCallbacks[k], kNoCallback, w.refOf(y), delay};
  x->addCallback(&onX, sizeof onX);
  // -delay cannot overflow: the delay lies within the span of all times here.
  PrecedenceCallbackData onY{precedenceAtCallbacks[swapped], kNoCallback, w.refOf(x), -delay};
  y->addCallback(&onY, sizeof onY);
}

void postAlternative(IntervalVar* main, IntervalVar* const* options, uint32_t n) {
  Worker& w = thisWorker();
  if (n <= kMaxInlineAlternativeOptions) {
    const uint32_t size = alternativeRecordSize(n);
    AlternativeMainData m;
    m.function = Alternative::propagateFromMain;
    m.next = kNoCallback;
    m.count = n;
    for (uint32_t i = 0; i < 5; ++i) m.options[i] = i < n ? w.refOf(options[i]) : kNoVar;
    main->addCallback(&m, size);
    for (uint32_t j = 0; j < n; ++j) {
      AlternativeOptionData o;
      o.function = Alternative::propagateFromOption;
      o.next = kNoCallback;
      o.main = w.refOf(main);
      o.count = n - 1;
      uint32_t slot = 0;
      for (uint32_t i = 0; i < n; ++i) {
        if (i != j) o.others[slot++] = w.refOf(options[i]);
      }
      while (slot < 4) o.others[slot++] = kNoVar;
      options[j]->addCallback(&o, size);
    }
    return;
  }
  const uint32_t offset = w.constraintAllocator_.allocate(sizeof(AlternativeArray) + uint64_t(n) * 4);
  auto* array = w.constraintAllocator_.at<AlternativeArray>(offset);
  array->stamp = w.stamp_;
  array->count = n;
  array->main = w.refOf(main);
  for (uint32_t i = 0; i < n; ++i) array->options()[i] = w.refOf(options[i]);
  AlternativeArrayData record{Alternative::propagateArray, kNoCallback, array};
  main->addCallback(&record, sizeof record);
  for (uint32_t i = 0; i < n; ++i) options[i]->addCallback(&record, sizeof record);
}

}  // namespace morvane::worker
