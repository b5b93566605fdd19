#include <gtest/gtest.h>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "propagators/interval/alternative.h"
#include "propagators/interval/precedence.h"
#include "worker_fixture.h"

namespace morvane::worker {
namespace {

using ModelBuildingTest = WorkerFixture;

TEST_F(ModelBuildingTest, IndicesFiveThenTwoLeaveEmptySlotsThatEverythingSkips) {
  setModelIntVarCount(6);
  setModelIntervalVarCount(6);
  IntVar* x5 = createIntVar(5, packRange(1, 4), Present, "x5");
  IntVar* x2 = createIntVar(2, packRange(-3, 3), Optional, "x2");
  IntervalVar* a5 = createIntervalVar(5, Present, 0, 10, 5, 20, 5, 10, "a5");
  createIntervalVar(2, Optional, 0, 10, 5, 20, 5, 10, nullptr);
  ASSERT_EQ(w().intVars_.size, 6u);
  ASSERT_EQ(w().intervalVars_.size, 6u);
  for (uint32_t i : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(w().intVars_[i], 0xFFFFFFFFu);
    EXPECT_EQ(w().intNames_[i], nullptr);
    EXPECT_EQ(int32_t(w().intCallbackPages_[i]), -4);
    EXPECT_EQ(w().intervalVars_[i], 0xFFFFFFFFu);
    EXPECT_EQ(int32_t(w().intervalCallbackPages_[i]), -4);
  }
  EXPECT_STREQ(w().intNames_[5], "x5");
  EXPECT_EQ(w().intVars_[2], w().refOf(x2));
  EXPECT_EQ(intervalVarByIndex(5), a5);
  postPrecedence(intervalVarByIndex(2), false, false, false, a5, true, false, 0);

  // Finishing, propagating and snapshotting walk over the empty slots.
  finishWorkerModel();
  EXPECT_EQ(int32_t(w().intCallbackPages_[1]), -4);
  EXPECT_EQ(runInitialPropagation(), 0);
  DomainSnapshot* s = snapshotWorkerDomains();
  ASSERT_EQ(s->nbIntVars(), 6u);
  ASSERT_EQ(s->nbIntervalVars(), 6u);
  EXPECT_EQ(s->objectiveValue().count(), 0u);
  for (uint32_t i : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(s->intEntry(i).status, Absent);
    EXPECT_EQ(s->intervalEntry(i).status, Absent);
  }
  EXPECT_EQ(s->intEntry(5).status, Present);
  EXPECT_EQ(s->intEntry(5).min, x5->min);
  EXPECT_EQ(s->intEntry(5).max, 4);
  EXPECT_EQ(s->intEntry(2).status, Optional);
  EXPECT_EQ(s->intEntry(2).min, -3);
  EXPECT_EQ(s->intervalEntry(5).status, Present);
  EXPECT_EQ(s->intervalEntry(5).lengthMax, 10);
  DomainSnapshot::destroy(s);
}

TEST_F(ModelBuildingTest, SharedConstantsAreCreatedOnceAsAuxiliaryVariables) {
  setModelIntVarCount(2);
  IntVar* absent1 = createAuxIntVar(packRange(0, 5), Absent);
  IntVar* absent2 = createAuxIntVar(packRange(0, 5), Absent);
  EXPECT_EQ(absent1, absent2);
  EXPECT_EQ(absentConstantVar(), absent1);
  EXPECT_EQ(absent1->header.index, 2u);
  EXPECT_TRUE(absent1->isAbsent());
  EXPECT_TRUE(absent1->header.has(FlagAuxiliary));
  IntVar* t = trueConstantVar();
  EXPECT_EQ(trueConstantVar(), t);
  EXPECT_EQ(t->min, 1);
  EXPECT_TRUE(t->isPresent() && t->isFixed());
  IntVar* f = falseConstantVar();
  EXPECT_EQ(f->max, 0);
  IntVar* aux = createAuxIntVar(packRange(-2, 2), Optional);
  EXPECT_EQ(aux->header.index, 5u);
  EXPECT_TRUE(aux->isOptional() && aux->header.has(FlagAuxiliary));
  EXPECT_EQ(w().nextIntId_, 6u);
  EXPECT_EQ(w().nbModelInts_, 2u);

  // Absent first through the constant, then through an auxiliary: still one variable.
  destroyWorker();
  createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  IntVar* c = absentConstantVar();
  EXPECT_EQ(createAuxIntVar(0, Absent), c);
  EXPECT_EQ(w().nextIntId_, 1u);

  IntervalVar* ia = createAuxIntervalVar(Optional, 0, 5, 0, 10, 0, 10);
  EXPECT_FALSE(ia->header.has(FlagStartNotImplied) || ia->header.has(FlagEndNotImplied));
  EXPECT_EQ(w().intervalNames_[ia->header.index], nullptr);
}

TEST_F(ModelBuildingTest, PrecedenceRecordsAndPropagation) {
  IntervalVar* x = createIntervalVar(0, Present, 0, 90, 10, 100, 10, 10, nullptr);
  IntervalVar* y = createIntervalVar(1, Present, 0, 95, 5, 100, 5, 5, nullptr);
  // end(x) + 3 = end(y): k = 0 on both sides, delay -3 on y.
  postPrecedence(x, false, false, true, y, false, false, 3);
  auto* onX = w().callbackAllocator_.at<PrecedenceCallbackData>(x->header.firstCallback);
  auto* onY = w().callbackAllocator_.at<PrecedenceCallbackData>(y->header.firstCallback);
  EXPECT_EQ(onX->function, precedenceAtCallbacks[0]);
  EXPECT_EQ(onY->function, precedenceAtCallbacks[0]);
  EXPECT_EQ(onX->delay, 3);
  EXPECT_EQ(onY->delay, -3);
  EXPECT_EQ(onX->other, w().refOf(y));
  // start(u) + 2 <= start(v): pred on u, succ on v, k = 8 + 2.
  IntervalVar* u = createIntervalVar(2, Present, 0, 50, 10, 60, 10, 10, nullptr);
  IntervalVar* v = createIntervalVar(3, Optional, 0, 50, 10, 60, 10, 10, nullptr);
  postPrecedence(u, true, false, false, v, true, false, 2);
  EXPECT_EQ(w().callbackAllocator_.at<PrecedenceCallbackData>(u->header.firstCallback)->function,
            precedencePredCallbacks[10]);
  EXPECT_EQ(w().callbackAllocator_.at<PrecedenceCallbackData>(v->header.firstCallback)->function,
            precedenceSuccCallbacks[10]);
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  // end(x) in [10, 100] and end(y) = end(x) + 3 in [5, 100].
  EXPECT_EQ(y->endMin, 13);
  EXPECT_EQ(x->endMax, 97);
  EXPECT_EQ(v->startMin, 2);  // pushed from the present u
  EXPECT_EQ(u->startMax, 50);  // v is optional and not "always": no push back
  TrailMark m = w().pushChoice();
  ASSERT_EQ(x->setAttributeRange(AttrEnd, packRange(40, 40), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(y->endMin, 43);
  EXPECT_EQ(y->endMax, 43);
  w().undoTo(m);
  EXPECT_EQ(y->endMin, 13);
}

TEST_F(ModelBuildingTest, AlternativeRecordsAndPropagation) {
  IntervalVar* main = createIntervalVar(0, Optional, 0, 100, 0, 100, 0, 100, nullptr);
  IntervalVar* option = createIntervalVar(1, Optional, 10, 20, 0, 100, 5, 5, nullptr);
  postAlternative(main, &option, 1);
  auto* m = w().callbackAllocator_.at<AlternativeMainData>(main->header.firstCallback);
  EXPECT_EQ(m->function, &Alternative::propagateFromMain);
  EXPECT_EQ(m->count, 1u);
  EXPECT_EQ(m->options[0], w().refOf(option));
  auto* o = w().callbackAllocator_.at<AlternativeOptionData>(option->header.firstCallback);
  EXPECT_EQ(o->count, 0u);
  EXPECT_EQ(o->main, w().refOf(main));
  EXPECT_EQ(o->others[0], 0xFFFFFFFFu);
  auto* page = w().callbackAllocator_.at<CallbackBlock>(w().intervalCallbackPages_[0]);
  EXPECT_EQ(page->lastRecordSize, 24u);

  IntervalVar* big = createIntervalVar(2, Present, 0, 100, 0, 100, 0, 100, nullptr);
  IntervalVar* options[6];
  for (uint32_t i = 0; i < 6; ++i) {
    options[i] = createIntervalVar(3 + i, Optional, int32_t(10 * i), 100, 0, 100, 5, 5, nullptr);
  }
  postAlternative(big, options, 6);
  auto* record = w().callbackAllocator_.at<AlternativeArrayData>(big->header.firstCallback);
  EXPECT_EQ(record->function, &Alternative::propagateArray);
  EXPECT_EQ(record->array->count, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    auto* r = w().callbackAllocator_.at<AlternativeArrayData>(options[i]->header.firstCallback);
    EXPECT_EQ(r->array, record->array);
    EXPECT_EQ(record->array->options()[i], w().refOf(options[i]));
  }

  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(main->startMin, 10);  // main within its only option
  EXPECT_EQ(main->startMax, 20);
  EXPECT_EQ(big->startMin, 0);
  TrailMark mark = w().pushChoice();
  ASSERT_EQ(options[4]->setAttributeRange(AttrStart, packRange(40, 100), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(options[0]->isAbsent());
  EXPECT_TRUE(options[5]->isAbsent());
  EXPECT_EQ(big->startMin, 40);
  w().undoTo(mark);
  ASSERT_EQ(main->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(option->isAbsent());
}

bool refuse(void*, void* data) {
  ++*static_cast<int*>(data);
  return false;
}

TEST_F(ModelBuildingTest, FailedStartCallbackEndsTheRunAndEmptiesTheList) {
  IntVar* x = createIntVar(0, packRange(0, 3), Present, nullptr);
  int calls = 0;
  addStartCallback(x, &calls, refuse);
  addStartCallback(x, &calls, refuse);
  finishWorkerModel();
  EXPECT_EQ(runInitialPropagation(), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(w().startCallbacks_.size, 0u);
  EXPECT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(ModelBuildingTest, StopFlagStructuresAndDominanceFlag) {
  EXPECT_EQ(workerStopFlag(), &w().stopFlag_);
  uint64_t before = workerMemoryUsage();
  const uint64_t entries[3] = {7, 8, 9};
  w().setStructures(entries, 3);
  EXPECT_EQ(w().nbStructures_, 3u);
  EXPECT_EQ(w().structures_[2], 9u);
  EXPECT_EQ(workerMemoryUsage(), before + 64);
  w().setStructures(entries, 1);
  EXPECT_EQ(workerMemoryUsage(), before + 64);
  setSetTimesDominanceFlag();
  EXPECT_EQ(w().setTimes_.dominanceFlags_ & 1, 1);
}

}  // namespace
}  // namespace morvane::worker
