/*
 * Tests a worker's model-building calls in the order they are used. Variables and auxiliaries are
 * created, precedence and alternative constraints are posted, finishWorkerModel closes the model,
 * runInitialPropagation runs the first propagation, and snapshotWorkerDomains reads the domains
 * back. The tests follow how bounds flow between posted constraints through propagate and how
 * choices are undone with pushChoice and undoTo. They also check runInitialPropagation's results:
 * 0 on success, 1 when a start callback refuses, and 2 when the stop flag is set. The last test
 * checks the memory accounting of setStructures and the set-times dominance flag.
 */
#include <gtest/gtest.h>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "propagators/interval/alternative.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"
#include "search/set_times.h"
#include "worker_fixture.h"

namespace morvane::worker {
namespace {

using ModelBuildingTest = WorkerFixture;

TEST_F(ModelBuildingTest, IndicesFiveThenTwoLeaveEmptySlotsThatEverythingSkips) {
  // Six slots are declared but only indices 5 and 2 are filled, and out of order. The empty slots
  // must read as absent in the snapshot.
  setModelIntVarCount(6);
  setModelIntervalVarCount(6);
  IntVar* x5 = createIntVar(5, packRange(1, 4), Present, "x5");
  createIntVar(2, packRange(-3, 3), Optional, "x2");
  IntervalVar* a5 = createIntervalVar(5, Present, 0, 10, 5, 20, 5, 10, "a5");
  createIntervalVar(2, Optional, 0, 10, 5, 20, 5, 10, nullptr);
  EXPECT_EQ(intervalVarByIndex(5), a5);
  ASSERT_NE(intervalVarByIndex(2), nullptr);
  // A precedence between the two filled interval slots gives the first propagation work across the
  // gaps.
  postPrecedence(intervalVarByIndex(2), false, false, false, a5, true, false, 0);

  // Finishing, propagating and snapshotting walk over the empty slots, which read as absent.
  finishWorkerModel();
  EXPECT_EQ(runInitialPropagation(), 0);
  DomainSnapshot* s = snapshotWorkerDomains();
  ASSERT_EQ(s->nbIntVars(), 6u);
  ASSERT_EQ(s->nbIntervalVars(), 6u);
  // No objective was set, so the snapshot holds no objective values.
  EXPECT_EQ(s->objectiveValue().count(), 0u);
  for (uint32_t i : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(s->intEntry(i).status, Absent);
    EXPECT_EQ(s->intervalEntry(i).status, Absent);
  }
  EXPECT_EQ(s->intEntry(5).status, Present);
  // The snapshot's bounds for slot 5 follow the variable as propagation left it.
  EXPECT_EQ(s->intEntry(5).min, x5->min);
  EXPECT_EQ(s->intEntry(5).max, 4);
  EXPECT_EQ(s->intEntry(2).status, Optional);
  EXPECT_EQ(s->intEntry(2).min, -3);
  EXPECT_EQ(s->intervalEntry(5).status, Present);
  EXPECT_EQ(s->intervalEntry(5).lengthMax, 10);
  EXPECT_EQ(s->intervalEntry(2).status, Optional);
  DomainSnapshot::destroy(s);
}

TEST_F(ModelBuildingTest, SharedConstantsAreCreatedOnceAsAuxiliaryVariables) {
  setModelIntVarCount(2);
  // Asking twice for an absent auxiliary returns the one shared absent constant, flagged
  // auxiliary.
  IntVar* absent1 = createAuxIntVar(packRange(0, 5), Absent);
  IntVar* absent2 = createAuxIntVar(packRange(0, 5), Absent);
  EXPECT_EQ(absent1, absent2);
  EXPECT_EQ(absentConstantVar(), absent1);
  EXPECT_TRUE(absent1->isAbsent());
  EXPECT_TRUE(absent1->header.has(FlagAuxiliary));
  // The true and false constants are also made once and returned on every call, fixed at 1 and 0.
  IntVar* t = trueConstantVar();
  EXPECT_EQ(trueConstantVar(), t);
  EXPECT_EQ(t->min, 1);
  EXPECT_TRUE(t->isPresent() && t->isFixed());
  IntVar* f = falseConstantVar();
  EXPECT_EQ(f->max, 0);
  EXPECT_TRUE(f->isPresent() && f->isFixed());
  // An optional auxiliary is a new variable, distinct from the shared constants.
  IntVar* aux = createAuxIntVar(packRange(-2, 2), Optional);
  EXPECT_TRUE(aux->isOptional() && aux->header.has(FlagAuxiliary));
  EXPECT_NE(aux, t);
  EXPECT_NE(aux, f);

  // Auxiliaries made before the model's variables take none of their places: the model's two
  // variables come after and are what the snapshot shows, and only they.
  IntVar* x0 = createIntVar(0, packRange(3, 7), Present, nullptr);
  IntVar* x1 = createIntVar(1, packRange(-9, 9), Optional, nullptr);
  for (IntVar* shared : {absent1, t, f, aux}) {
    EXPECT_NE(shared, x0);
    EXPECT_NE(shared, x1);
  }
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  DomainSnapshot* s = snapshotWorkerDomains();
  ASSERT_EQ(s->nbIntVars(), 2u);
  EXPECT_EQ(s->intEntry(0).status, Present);
  EXPECT_EQ(s->intEntry(0).min, 3);
  EXPECT_EQ(s->intEntry(0).max, 7);
  EXPECT_EQ(s->intEntry(1).status, Optional);
  EXPECT_EQ(s->intEntry(1).min, -9);
  DomainSnapshot::destroy(s);

  // Absent first through the constant, then through an auxiliary: still one variable.
  destroyWorker();
  // On a fresh worker, createAuxIntVar returns the absent constant that absentConstantVar created
  // first.
  createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  IntVar* c = absentConstantVar();
  EXPECT_EQ(createAuxIntVar(0, Absent), c);

  // An auxiliary interval is created with neither the start-not-implied nor the end-not-implied
  // flag.
  IntervalVar* ia = createAuxIntervalVar(Optional, 0, 5, 0, 10, 0, 10);
  EXPECT_TRUE(ia->isOptional());
  EXPECT_FALSE(ia->header.has(FlagStartNotImplied) || ia->header.has(FlagEndNotImplied));
}

TEST_F(ModelBuildingTest, PrecedenceMovesBothSidesOnceTheyArePresent) {
  IntervalVar* x = createIntervalVar(0, Present, 0, 90, 10, 100, 10, 10, nullptr);
  IntervalVar* y = createIntervalVar(1, Present, 0, 95, 5, 100, 5, 5, nullptr);
  // end(x) + 3 = end(y)
  postPrecedence(x, false, false, true, y, false, false, 3);
  // start(u) + 2 <= start(v), v optional and not "always"
  IntervalVar* u = createIntervalVar(2, Present, 0, 50, 10, 60, 10, 10, nullptr);
  IntervalVar* v = createIntervalVar(3, Optional, 0, 50, 10, 60, 10, 10, nullptr);
  postPrecedence(u, true, false, false, v, true, false, 2);
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  // end(x) in [10, 100] and end(y) = end(x) + 3 in [5, 100].
  EXPECT_EQ(y->endMin, 13);
  EXPECT_EQ(x->endMax, 97);
  EXPECT_EQ(v->startMin, 2);  // pushed from the present u
  EXPECT_EQ(u->startMax, 50);  // v is optional and not "always": no push back
  // Each side of the equation moves the other.
  TrailMark m = w().pushChoice();
  // Fixing end(x) at 40 inside a choice gives end(y) = 43, and the undo restores end(y) to 13.
  ASSERT_EQ(x->setAttributeRange(AttrEnd, packRange(40, 40), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(y->endMin, 43);
  EXPECT_EQ(y->endMax, 43);
  w().undoTo(m);
  EXPECT_EQ(y->endMin, 13);
  m = w().pushChoice();
  // Narrowing end(y) to 50..60 moves end(x) to 47..57, the other direction of the equation.
  ASSERT_EQ(y->setAttributeRange(AttrEnd, packRange(50, 60), Optional, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(x->endMin, 47);
  EXPECT_EQ(x->endMax, 57);
  w().undoTo(m);
  // Once v is present, it pushes u back.
  ASSERT_EQ(v->setAttributeRange(AttrStart, packRange(2, 30), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(u->startMax, 28);
}

TEST_F(ModelBuildingTest, AlternativeMainAndOptionsFollowEachOther) {
  // The single option's start 10..20 bounds the optional main to the same range after the first
  // propagation.
  IntervalVar* main = createIntervalVar(0, Optional, 0, 100, 0, 100, 0, 100, nullptr);
  IntervalVar* option = createIntervalVar(1, Optional, 10, 20, 0, 100, 5, 5, nullptr);
  postAlternative(main, &option, 1);

  IntervalVar* big = createIntervalVar(2, Present, 0, 100, 0, 100, 0, 100, nullptr);
  IntervalVar* options[6];
  for (uint32_t i = 0; i < 6; ++i) {
    // Option i may start at 10 × i or later, so the lowest is option 0 at 0, which keeps
    // big.startMin at 0.
    options[i] = createIntervalVar(3 + i, Optional, int32_t(10 * i), 100, 0, 100, 5, 5, nullptr);
  }
  postAlternative(big, options, 6);

  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(main->startMin, 10);  // main within its only option
  EXPECT_EQ(main->startMax, 20);
  EXPECT_EQ(big->startMin, 0);
  // One option made present: every other is absent, and the main follows it.
  TrailMark mark = w().pushChoice();
  // Making option 4 present with start at least 40 makes the other five absent and lifts
  // big.startMin to 40.
  ASSERT_EQ(options[4]->setAttributeRange(AttrStart, packRange(40, 100), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  for (uint32_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_TRUE(options[i]->isAbsent()) << i;
  EXPECT_EQ(big->startMin, 40);
  w().undoTo(mark);
  // The main moved: the options move with it.
  mark = w().pushChoice();
  // big.startMin 25 lifts option 0 from 0 to 25 and leaves option 5 at its own 50.
  ASSERT_EQ(big->setAttributeRange(AttrStart, packRange(25, 100), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(options[0]->startMin, 25);
  EXPECT_EQ(options[5]->startMin, 50);
  w().undoTo(mark);
  // The single option: present with the main, absent with it.
  mark = w().pushChoice();
  // The option made present at start 12 makes the main present and fixes its start at 12.
  ASSERT_EQ(option->setAttributeRange(AttrStart, packRange(12, 12), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(main->isPresent());
  EXPECT_EQ(main->startMin, 12);
  EXPECT_EQ(main->startMax, 12);
  w().undoTo(mark);
  // After the undo, making the main absent carries over to its only option.
  ASSERT_EQ(main->setAbsent(), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(option->isAbsent());
}

// Start callback that counts its calls in the int behind data and refuses by returning false.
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
  // The first refusal ends the run with 1 before the second callback is reached, so calls is 1.
  EXPECT_EQ(runInitialPropagation(), 1);
  EXPECT_EQ(calls, 1);
  // The list was emptied: the next run calls nothing.
  EXPECT_EQ(runInitialPropagation(), 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(ModelBuildingTest, StopFlagEndsTheFirstPropagation) {
  IntervalVar* x = createIntervalVar(0, Present, 0, 90, 10, 100, 10, 10, nullptr);
  IntervalVar* y = createIntervalVar(1, Present, 0, 95, 5, 100, 5, 5, nullptr);
  postPrecedence(x, false, false, false, y, true, false, 0);
  finishWorkerModel();
  // With the stop flag set before the run, runInitialPropagation returns 2.
  workerStopFlag()->store(1);
  EXPECT_EQ(runInitialPropagation(), 2);
}

TEST_F(ModelBuildingTest, StructuresAndDominanceFlag) {
  // Memory usage must grow by at least the size of the three copied entries.
  const uint64_t before = workerMemoryUsage();
  const uint64_t entries[3] = {7, 8, 9};
  w().setStructures(entries, 3);
  EXPECT_EQ(w().nbStructures_, 3u);
  EXPECT_EQ(w().structures_[2], 9u);
  const uint64_t withThree = workerMemoryUsage();
  EXPECT_GE(withThree, before + sizeof entries);
  // Each set replaces the last: the memory of the old entries is given back.
  w().setStructures(entries, 1);
  EXPECT_EQ(w().structures_[0], 7u);
  w().setStructures(entries, 3);
  // Usage equals the earlier three-entry figure, with nothing left over from the one-entry set.
  EXPECT_EQ(workerMemoryUsage(), withThree);
  setSetTimesDominanceFlag();
  // setSetTimesDominanceFlag sets the kDominanceAllowed bit in the search worker's setTimes_.
  EXPECT_TRUE(thisSearchWorker().setTimes_.dominanceFlags_ & SetTimes::kDominanceAllowed);
}

}  // namespace
}  // namespace morvane::worker
