// Whole outputs compared byte for byte with files in tests/data/writer. Each file was worked out
// by hand from the writers' rules, not recorded from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "model/solution.h"
#include "params/parameters.h"
#include "writer_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// The length is fixed by setting lengthMin and lengthMax to the same value, so task(model, "t01",
// 2) always spans exactly 2 units.
AstIntervalVar* task(Model& model, const char* name, int32_t length) {
  AstIntervalVar* v = intervalVar(model, name);
  v->lengthMin = v->lengthMax = length;
  return v;
}

// The type is stored as given (buildJobShop always passes 1), and the delay goes in as the third
// argument even when it is nullptr, as for t00 before t01.
AstNode* precedence(Model& model, int32_t type, AstNode* a, AstNode* b, AstNode* delay) {
  auto* p = node<AstPrecedence>(model, AstKind::Precedence, AstType::Constraint, {a, b, delay});
  p->precedenceType = type;
  p->setFlag(AstNode::RootFlag);
  return p;
}

// The array node is created before the constraint, so it takes the lower id: machine arrays 7 and
// 9 come just before their noOverlaps 8 and 10.
AstNode* noOverlap(Model& model, AstNode* a, AstNode* b) {
  AstNode* tasks =
      node<AstNode>(model, AstKind::IntervalVarArray, AstType::IntervalVarArray, {a, b});
  AstNode* c = node<AstNoOverlap>(model, AstKind::NoOverlap, AstType::Constraint, {tasks});
  c->setFlag(AstNode::RootFlag);
  return c;
}

// No root flag is set; the expression reaches the output only through the makespan that uses it.
AstNode* endOf(Model& model, AstNode* interval) {
  auto* e = node<AstAttributeOf>(model, AstKind::AttributeOf, AstType::IntExpr, {interval});
  e->attribute = 1;
  return e;
}

// Two jobs on two machines: job 0 runs t00 (machine 0) then t01 (machine 1); job 1 runs t10
// (machine 1) then, two units later at least, "last op" (machine 0). Minimise the makespan.
// Ids: t00 0, t01 1, t10 2, last op 3, precedences 4 and 6 (delay constant 5), machine arrays
// 7 and 9 with their noOverlaps 8 and 10, ends 11 and 12, their array 13, makespan 14,
// objective 15.
void buildJobShop(Model& model) {
  model.setName("job shop 2x2");
  AstIntervalVar* t00 = task(model, "t00", 3);
  // Only t00 gets a start bound, so the golden files show this setting on that interval alone.
  t00->startMax = 10;
  AstNode* t01 = task(model, "t01", 2);
  AstNode* t10 = task(model, "t10", 4);
  // The name contains a space, unlike the other three tasks.
  AstNode* t11 = task(model, "last op", 1);
  precedence(model, 1, t00, t01, nullptr);
  // The constant is made between the two precedence calls, which is what gives it id 5, between
  // precedences 4 and 6.
  AstNode* delay = intConst(model, 2);
  precedence(model, 1, t10, t11, delay);
  noOverlap(model, t00, t11);
  noOverlap(model, t01, t10);
  AstNode* e0 = endOf(model, t01);
  AstNode* e1 = endOf(model, t11);
  AstNode* ends = node<AstNode>(model, AstKind::IntExprArray, AstType::IntExprArray, {e0, e1});
  AstNode* makespan = expr(model, AstKind::IntMax, {ends});
  model.setNodeName(makespan, "makespan");
  auto* objective = node<AstOptimize>(model, AstKind::Optimize, AstType::Objective, {makespan});
  objective->setFlag(AstNode::RootFlag);
  // Every name suffix in the golden files depends on this numbering; one node more or less before
  // the objective would shift them all.
  ASSERT_EQ(objective->id, 15u);

  // The start is consistent: t00 0..3 and t01 4..6 on their own jobs, t10 0..4 then "last op"
  // 6..7, which respects the delay (4 + 2 = 6). Neither machine overlaps, and the makespan is
  // max(6, 7) = 7, matching the objective value.
  Solution* start = Solution::create(0, 4, ObjectiveValue::single(7, true));
  start->setInterval(0, 0, 3);
  start->setInterval(1, 4, 6);
  start->setInterval(2, 0, 4);
  start->setInterval(3, 6, 7);
  model.setWarmStart(start);
}

TEST(GoldenOutputTest, JobShopTextModel) {
  Model model;
  buildJobShop(model);
  std::ostringstream out;
  writeTextModel(out, model);
  EXPECT_EQ(out.str(), readDataFile("writer/jobshop.txt"));
}

TEST(GoldenOutputTest, JobShopScriptProgram) {
  Model model;
  buildJobShop(model);
  Parameters parameters;
  // FDS search and a time limit give the program parameter lines beyond the defaults.
  parameters.workerTemplate.searchType = SearchType::FDS;
  parameters.timeLimit = 60;
  std::ostringstream out;
  writeScriptModel(out, model, parameters);
  EXPECT_EQ(out.str(), readDataFile("writer/jobshop.js"));
}

TEST(GoldenOutputTest, EmptyModelWithDefaultParameters) {
  Model model;
  std::ostringstream out;
  // With no nodes and default parameters, the file holds only the program's fixed frame.
  writeScriptModel(out, model, Parameters());
  EXPECT_EQ(out.str(), readDataFile("writer/empty_model_default_parameters.js"));
}

// Only the parameter lines are written, each prefixed by indent. The script writer uses "" when
// parameters are at top level and "  " when they are built inside the function.
std::string writeParameterBlock(const Parameters& parameters, const char* indent) {
  std::ostringstream out;
  ModelPrinter printer(out, PrintMode::Script);
  printer.writeParameters(parameters, indent);
  return out.str();
}

TEST(GoldenOutputTest, GlobalParameterValues) {
  Parameters p;
  p.color = ColorMode::Always;
  p.nbWorkers = 4;
  p.workerTemplate.searchType = SearchType::FDS;
  // A NaN log period must also be written as the golden file shows.
  p.logPeriod = std::nan("");
  p.verifySolutions = false;
  p.timeLimit = 60;
  p.solutionLimit = 10;
  p.workerTemplate.workerFailLimit = 1000;
  p.workerTemplate.relativeGapTolerance = 0.01;
  p.workerTemplate.fdsLengthStepRatio = 0.7;
  p.workerTemplate.fdsStrongBranchingCriterion = FDSStrongBranchingCriterion::Both;
  p.workerTemplate.fdsMaxCounterAfterRestart = 10;
  p.workerTemplate.simpleLBWorker = -1;
  p.workerTemplate.lnsTrainingObjectiveLimit = 100;
  p.workerTemplate.defaultCallbackBlockSize = 256;
  // Trace levels are never written.
  p.workerTemplate.searchTraceLevel = 3;
  p.infoTraceLevel = 2;
  EXPECT_EQ(writeParameterBlock(p, ""), readDataFile("writer/parameters_global.js"));
}

TEST(GoldenOutputTest, PerWorkerParameterValues) {
  Parameters p;
  p.logLevel = 3;
  p.workerTemplate.absoluteGapTolerance = 5;
  p.workerTemplate.noOverlapPropagationLevel = 3;
  // Both overrides are copies of the template, so they share absoluteGapTolerance 5 and
  // noOverlapPropagationLevel 3. They then differ in search type, seed, nogoods and LNS tier-2
  // settings. logLevel is global and stays outside the overrides.
  p.workerOverrides.assign(2, p.workerTemplate);
  p.workerOverrides[0].searchType = SearchType::FDS;
  p.workerOverrides[0].randomSeed = 5;
  p.workerOverrides[0].fdsUseNogoods = false;
  p.workerOverrides[1].randomSeed = 7;
  p.workerOverrides[1].lnsTier2Size = 9;
  p.workerOverrides[1].lnsTier2Effort = 0.25;
  EXPECT_EQ(writeParameterBlock(p, "  "), readDataFile("writer/parameters_workers.js"));
}

}  // namespace
}  // namespace morvane::model
