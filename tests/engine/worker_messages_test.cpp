/*
 * Tests the messages a search worker exchanges with its master. It covers merging objective bounds
 * level by level, replacing a lower bound or solution that is still queued, and taking solutions
 * and no-goods from the inbox. It also covers building solutions over model variables only,
 * translating between presolved and input numbering, and what a root search sends. Fixture tests
 * call start() or createWorker before building variables, and finishModel before anything reads
 * the model. drain() returns what reached the master, and inbox_ holds what the worker reads on
 * pollMaster.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/interval_var.h"
#include "engine/literal.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "search_fixture.h"

namespace morvane::worker {
namespace {

// Adds nothing of its own; every helper used below comes from SearchFixture.
class WorkerMessagesTest : public testing::SearchFixture {};

// Builds a lexicographic objective value with one level per entry, all in the same sense; lex({5,
// 3}) is a two-level minimising value.
ObjectiveValue lex(std::initializer_list<double> levels, bool minimize = true) {
  std::vector<double> v(levels);
  return ObjectiveValue::levels(v, minimize);
}

// From the table: when minimising, each level keeps the larger of bound and offer, so {5,3} with
// {4,7} gives {5,7}; when maximising it keeps the smaller, giving {4,3}. An absent level wins and
// is never replaced, and an offer with another level count leaves the bound as it was.
TEST(BoundMergeTest, LevelsMergeOnTheirOwn) {
  // The absent level is compared with isnan below, since a NaN never equals itself and EXPECT_EQ
  // would fail on it.
  const double nan = ObjectiveValue::absentLevel();
  struct Case {
    const char* name;
    ObjectiveValue bound;
    ObjectiveValue offered;
    BoundMerge merge;
    std::vector<double> result;
  };
  Case cases[] = {
      {"levels apart when minimising", lex({5, 3}), lex({4, 7}), BoundMerge::Changed, {5, 7}},
      {"levels apart when maximising", lex({5, 3}, false), lex({4, 7}, false), BoundMerge::Changed, {4, 3}},
      {"the same bound again", lex({5, 7}), lex({5, 7}), BoundMerge::Unchanged, {5, 7}},
      {"no bound yet takes the offer", ObjectiveValue::none(), ObjectiveValue::single(9, true), BoundMerge::Changed, {9}},
      {"an offer without level", ObjectiveValue::single(9, true), ObjectiveValue::none(), BoundMerge::Unchanged, {9}},
      {"an absent offer is final", ObjectiveValue::single(12, true), ObjectiveValue::single(nan, true), BoundMerge::Changed, {nan}},
      {"nothing replaces absent", ObjectiveValue::single(nan, true), ObjectiveValue::single(40, true), BoundMerge::Unchanged, {nan}},
      {"a weaker offer", ObjectiveValue::single(12, true), ObjectiveValue::single(10, true), BoundMerge::Unchanged, {12}},
      // Was read as one level holding an array pointer, or past the end of the array.
      {"another level count", ObjectiveValue::single(3, true), lex({4, 7}), BoundMerge::Refused, {3}},
      {"another level count, longer bound", lex({1, 2, 3}), lex({4, 7}), BoundMerge::Refused, {1, 2, 3}},
  };
  for (Case& c : cases) {
    // Labels any failure in this iteration with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeObjectiveBound(c.bound, c.offered), c.merge);
    // ASSERT rather than EXPECT, since a count mismatch would make the loop below index past the
    // end of c.result.
    ASSERT_EQ(c.bound.count(), c.result.size());
    for (uint32_t i = 0; i < c.bound.count(); ++i) {
      if (std::isnan(c.result[i])) {
        EXPECT_TRUE(std::isnan(c.bound.level(i)));
      } else {
        EXPECT_EQ(c.bound.level(i), c.result[i]);
      }
    }
  }
}

// Four offers: {5,3} is taken, {4,7} merges it into {5,7}, the same {4,7} changes nothing, and the
// single-level value is refused. This gives two updates and one discarded value.
TEST_F(WorkerMessagesTest, LowerBoundIsSentOncePerChange) {
  start();
  w().sendLowerBound(lex({5, 3}));
  w().sendLowerBound(lex({4, 7}));
  w().sendLowerBound(lex({4, 7}));
  w().sendLowerBound(ObjectiveValue::single(99, true));  // another level count: refused
  std::vector<ToMasterMessage> messages = drain();
  // The second merged bound takes the place of the first, still waiting in the inbox.
  auto bounds = ofKind<ToMasterLowerBound>(messages);
  // Both changes went out, but only one message is left, holding the merged {5,7}.
  ASSERT_EQ(bounds.size(), 1u);
  EXPECT_EQ(bounds[0]->bound.level(0), 5);
  EXPECT_EQ(bounds[0]->bound.level(1), 7);
  EXPECT_EQ(w().nbBoundUpdates_, 2u);
  EXPECT_EQ(w().nbDiscardedValues_, 1u);
}

// A worker that finds solutions faster than the master takes them keeps one waiting in the
// master's inbox, the latest, in the place of the first; once taken, the next is queued anew.
TEST_F(WorkerMessagesTest, ASolutionStillWaitingIsReplacedByTheNext) {
  // Each solution is destroyed right after sendSolution, yet it is still read from the message
  // below, so the message must hold its own copy; the value also serves as the origin data.
  start();
  const auto send = [&](double value) {
    Solution* s = Solution::create(0, 0, ObjectiveValue::single(value, true));
    w().sendSolution(s, 3, int64_t(value));
    Solution::destroy(s);
  };
  send(9);
  w().sendLowerBound(ObjectiveValue::single(1, true));
  // Solution 8 takes the place of 9, which is still queued, so it keeps the first position ahead
  // of the bound sent in between.
  send(8);
  std::vector<ToMasterMessage> messages = drain();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<ToMasterSolutionFound>(messages[0]));
  EXPECT_EQ(std::get<ToMasterSolutionFound>(messages[0]).originData, 8);
  EXPECT_EQ(std::get<ToMasterSolutionFound>(messages[0]).solution->objectiveValue().level(0), 8);
  EXPECT_TRUE(std::holds_alternative<ToMasterLowerBound>(messages[1]));
  // The drain above emptied the master's inbox, so 7 has nothing to replace and is queued as a new
  // message.
  send(7);
  messages = drain();
  ASSERT_EQ(ofKind<ToMasterSolutionFound>(messages).size(), 1u);
  EXPECT_EQ(ofKind<ToMasterSolutionFound>(messages)[0]->originData, 7);
}

// Two solutions are pushed before a single poll. Only the later one, 40, becomes the best, along
// with its tag code 2.
TEST_F(WorkerMessagesTest, OnlyTheNewestIncomingSolutionReachesTheEngine) {
  start();
  IntVar* o = var(0, 100);
  setObjective(true, o);
  w().finishModel();
  for (double v : {50.0, 40.0}) {
    Solution* s = Solution::create(1, 0, ObjectiveValue::single(v, true));
    s->setIntValue(0, int32_t(v));
    inbox_.push(ToWorkerSolution{SolutionPtr(s), 2, 0});
  }
  EXPECT_TRUE(w().search_.pollMaster());
  ASSERT_NE(w().search_.best_, nullptr);
  EXPECT_EQ(w().search_.best_->intValue(0), 40);
  EXPECT_EQ(w().search_.bestTag_.code, 2);
  EXPECT_EQ(w().search_.nbSolutions_, 0u);  // received solutions are not counted
  // The incoming slot is empty again once the poll has moved its solution into the search.
  EXPECT_EQ(w().incomingSolution_, nullptr);
  // The cut follows the received solution; a worse one later is dropped.
  EXPECT_TRUE(w().search_.cut_.isViolatedBy(ObjectiveValue::single(40, true)));
  // Under the minimising objective, 45 is worse than the best 40, so the search keeps 40.
  Solution* worse = Solution::create(1, 0, ObjectiveValue::single(45, true));
  inbox_.push(ToWorkerSolution{SolutionPtr(worse), 2, 0});
  EXPECT_TRUE(w().search_.pollMaster());
  EXPECT_EQ(w().search_.best_->intValue(0), 40);
  EXPECT_TRUE(drain().empty());  // solutions received are never sent back
}

// Was compared with the received value's own sense flag, so a maximising 45 replaced a best 40.
TEST_F(WorkerMessagesTest, IncomingSolutionIsComparedWithTheSenseOfTheBest) {
  // The best is a minimising 40. A 45 flagged as maximising must not replace it, and the cut
  // generation stays at the single move made for 40.
  start();
  IntVar* o = var(0, 100);
  setObjective(true, o);
  w().finishModel();
  inbox_.push(ToWorkerSolution{SolutionPtr(Solution::create(1, 0, ObjectiveValue::single(40, true))), 2, 0});
  EXPECT_TRUE(w().search_.pollMaster());
  ASSERT_NE(w().search_.best_, nullptr);
  inbox_.push(ToWorkerSolution{SolutionPtr(Solution::create(1, 0, ObjectiveValue::single(45, false))), 2, 0});
  EXPECT_TRUE(w().search_.pollMaster());
  EXPECT_EQ(w().search_.best_->objectiveValue().level(0), 40);
  EXPECT_EQ(w().search_.cutGeneration_, 1u);
}

// Was compared as if it had the objective's single level, its array pointer read as a double.
TEST_F(WorkerMessagesTest, IncomingSolutionWithAnotherLevelCountIsDiscarded) {
  // The objective has one level and the offer has two, so the solution is counted as discarded, no
  // best is set and the cut never moves.
  start();
  IntVar* o = var(0, 100);
  setObjective(true, o);
  w().finishModel();
  inbox_.push(ToWorkerSolution{SolutionPtr(Solution::create(1, 0, lex({1, 2}))), 2, 0});
  EXPECT_TRUE(w().search_.pollMaster());
  EXPECT_EQ(w().search_.best_, nullptr);
  EXPECT_EQ(w().nbDiscardedValues_, 1u);
  EXPECT_EQ(w().search_.cutGeneration_, 0u);
}

TEST_F(WorkerMessagesTest, ReceivedNoGoodsArePostedOnceInArrivalOrder) {
  start();
  w().finishModel();
  // Static because the poster and callback below are captureless lambdas, which is what lets them
  // convert to plain function pointers.
  static std::vector<int32_t> posted;
  posted.clear();
  // The poster records the word at index 2 of each block, so the order of the posts can be
  // checked.
  w().noGoodPoster_ = [](const uint32_t* block) { posted.push_back(int32_t(block[2])); };
  for (int32_t value : {11, 22}) {
    NoGoodPtr g = makeNoGood(1);
    g[2] = uint32_t(value);
    inbox_.push(ToWorkerNoGood{std::move(g)});
  }
  EXPECT_TRUE(w().search_.pollMaster());
  // Polling only queues the no-goods; nothing is posted until postPendingNoGoods.
  EXPECT_EQ(w().pendingNoGoods_.size, 2u);
  EXPECT_EQ(w().postPendingNoGoods(), 0);
  EXPECT_EQ(posted, (std::vector<int32_t>{11, 22}));
  // Nothing new: nothing posted, nothing propagated (a queued failure would show).
  static bool ran;
  ran = false;
  // The callback sets ran and returns true, so running it would both flip ran and show up in the
  // returned status.
  addStartCallback(nullptr, nullptr, [](void*, void*) { return ran = true; });
  EXPECT_EQ(w().postPendingNoGoods(), 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(posted.size(), 2u);
  // Removes the test's start callback so that it stays out of the later steps of the fixture.
  w().startCallbacks_.size = 0;
}

// The model declares three int vars and two interval vars. Slot 1 is empty, slot 2 is absent, and
// the auxiliary ones are left out, so the solution has exactly three and two entries.
TEST_F(WorkerMessagesTest, SolutionHoldsModelVariablesOnly) {
  start();
  setModelIntVarCount(3);  // index 1 is never created: an empty slot
  w().createIntVar(0, true, 4, 4, nullptr);
  w().createAbsentIntVar(2, nullptr);
  createAuxIntVar(uint64_t(uint32_t(7)) | (uint64_t(7) << 32), Present);
  setModelIntervalVarCount(2);
  createIntervalVar(0, Present, 0, 0, 3, 3, 3, 3, nullptr);
  createAbsentIntervalVar(1, nullptr);
  createAuxIntervalVar(Present, 0, 0, 1, 1, 1, 1);
  w().finishModel();
  // No objective was set, so the solution carries no objective levels.
  Solution* s = w().makeSolution();
  ASSERT_EQ(s->nbIntVars(), 3u);
  ASSERT_EQ(s->nbIntervalVars(), 2u);
  EXPECT_EQ(s->intValue(0), 4);
  EXPECT_TRUE(s->isIntAbsent(1));
  EXPECT_TRUE(s->isIntAbsent(2));
  EXPECT_EQ(s->intervalStart(0), 0);
  EXPECT_EQ(s->intervalEnd(0), 3);
  EXPECT_EQ(s->intervalStart(1), Solution::AbsentIntervalStart);
  EXPECT_EQ(s->intervalEnd(1), Solution::AbsentIntervalEnd);
  EXPECT_EQ(s->objectiveValue().count(), 0u);
  Solution::destroy(s);
}

TEST_F(WorkerMessagesTest, SolutionsAndNoGoodsCrossBetweenNumberings) {
  model::PresolveResult mapping;
  // Input variables 0 and 2 were merged into presolved 0; input 1 became presolved 1.
  mapping.toInput_ = VarIdMapping({{0, 0}, {0, 2}, {1, 1}}, {});
  mapping.toPresolved_ = VarIdMapping({{0, 0}, {1, 1}}, {});
  // The worker gets the mapping plus the fixture's master and inbox; started_ is set by hand
  // because start() is bypassed.
  createWorker(0, WorkerParameters{}, &mapping, nullptr, &master_, &inbox_);
  started_ = true;
  // Throws away whatever the worker sent when it was created, so only the messages below are
  // counted.
  drain();
  // These become presolved 0 and 1, so the input solution should read 8, 9, 8.
  var(8, 8);
  var(9, 9);
  w().finishModel();
  Solution* s = w().makeSolution();
  w().sendSolution(s, 5, 6);
  Solution::destroy(s);
  // Word 3 holds the variable. Presolved 1 maps to input 1, so it reads 1 after translation, and
  // the value word 2 stays 3.
  uint32_t noGood[4] = {1, 0x00010004u, 3, 1};  // kind 4, positive, value 3, variable 1
  w().sendNoGood(noGood);
  std::vector<ToMasterMessage> messages = drain();
  auto solutions = ofKind<ToMasterSolutionFound>(messages);
  ASSERT_EQ(solutions.size(), 1u);
  const Solution& input = *solutions[0]->solution;
  ASSERT_EQ(input.nbIntVars(), 3u);
  EXPECT_EQ(input.intValue(0), 8);
  EXPECT_EQ(input.intValue(1), 9);
  EXPECT_EQ(input.intValue(2), 8);
  EXPECT_EQ(solutions[0]->origin, 5);
  auto noGoods = ofKind<ToMasterNoGoodFound>(messages);
  ASSERT_EQ(noGoods.size(), 1u);
  EXPECT_EQ(noGoods[0]->noGood[3], 1u);
  EXPECT_EQ(noGoods[0]->noGood[2], 3u);
  // The mapping dies with this test: the worker goes first.
  inbox_.push(ToWorkerDestroyAck{});
  destroyWorker();
  started_ = false;
}

// A no-good in input numbering is mapped when it arrives and posted by the next call, once.
TEST_F(WorkerMessagesTest, ReceivedNoGoodIsMappedDecodedAndPosted) {
  model::PresolveResult mapping;
  // Input variable 2 became presolved 1.
  mapping.toInput_ = VarIdMapping({{0, 0}, {1, 2}}, {});
  mapping.toPresolved_ = VarIdMapping({{0, 0}, {2, 1}}, {});
  createWorker(0, WorkerParameters{}, &mapping, nullptr, &master_, &inbox_);
  started_ = true;
  drain();
  var(0, 10);
  IntVar* x = var(0, 10);
  w().finishModel();
  // Root propagation must succeed before the no-good arrives, so that the no-good's effect on x
  // can be seen on its own.
  ASSERT_EQ(runInitialPropagation(), 0);
  // x <= 5 refuted, on input variable 2.
  NoGoodPtr g = makeNoGood(1);
  const SerializedLiteral literal{LiteralKind::IntLe, 0, 0, 0, 5, 2};
  // The literal is copied in just after the block's first word.
  std::memcpy(g.get() + 1, &literal, sizeof literal);
  inbox_.push(ToWorkerNoGood{std::move(g)});
  EXPECT_TRUE(w().search_.pollMaster());
  EXPECT_EQ(w().postPendingNoGoods(), 0);
  // Refuting x <= 5 raises x's minimum to 6 and leaves its maximum at 10.
  EXPECT_EQ(x->min, 6);
  EXPECT_EQ(x->max, 10);
  // A second call must allocate no constraint memory and leave no start callback, which shows the
  // no-good was posted only once.
  const uint32_t used = uint32_t(w().constraintAllocator_.top);
  EXPECT_EQ(w().postPendingNoGoods(), 0);
  EXPECT_EQ(w().constraintAllocator_.top, used);
  EXPECT_EQ(w().startCallbacks_.size, 0u);
  inbox_.push(ToWorkerDestroyAck{});
  destroyWorker();
  started_ = false;
}

// a and b are both fixed at 0 and must differ, so the root fails. Without an objective no bound is
// sent, and the proof carries a bound with zero levels.
TEST_F(WorkerMessagesTest, InfeasibleRootWithoutObjectiveSendsAnEmptyProof) {
  start();
  IntVar* a = var(0, 0);
  IntVar* b = var(0, 0);
  testing::postNotEqual(a, b);
  w().finishModel();
  runSearch();
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_TRUE(ofKind<ToMasterLowerBound>(messages).empty());
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.count(), 0u);
}

// Root propagation alone brings o's minimum to 6. That bound must be the first message, ahead of
// anything the SetTimes strategy reports.
TEST_F(WorkerMessagesTest, RootBoundIsSentBeforeTheStrategyRuns) {
  WorkerParameters params;
  params.searchType = SearchType::SetTimes;
  start(params);
  IntVar* o = var(0, 20);
  IntVar* a = var(0, 4);
  testing::postSum(o, a, 10);
  setObjective(true, o);
  w().finishModel();
  runSearch();
  std::vector<ToMasterMessage> messages = drain();
  auto bounds = ofKind<ToMasterLowerBound>(messages);
  ASSERT_EQ(bounds.size(), 1u);
  EXPECT_EQ(bounds[0]->bound.level(0), 6);
  // No interval to decide: SetTimes records the root as a solution, then the tree is exhausted.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ToMasterLowerBound>(messages[0]));
  ASSERT_TRUE(std::holds_alternative<ToMasterSolutionFound>(messages[1]));
  EXPECT_EQ(std::get<ToMasterSolutionFound>(messages[1]).origin, 3);
  ASSERT_TRUE(std::holds_alternative<ToMasterProofFound>(messages[2]));
  EXPECT_EQ(std::get<ToMasterProofFound>(messages[2]).bound.level(0), 6);
}

TEST_F(WorkerMessagesTest, StoppedRootSendsNothing) {
  start();
  IntVar* a = var(0, 3);
  IntVar* b = var(0, 3);
  testing::postNotEqual(a, b);
  setObjective(true, a);
  w().finishModel();
  // The stop flag is raised before the search, so not even the root bound is sent.
  w().stopFlag_ = 1;
  runSearch();
  EXPECT_TRUE(drain().empty());
}

}  // namespace
}  // namespace morvane::worker
