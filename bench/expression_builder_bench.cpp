// The expression builder's fixed costs and its n-ary sums.
// - BM_BuilderConstruction: one builder made and destroyed (its arena reserved and linked, its
//   table filled with the 395 catalogue entries, then cleared and released), in one worker.
// - BM_ConvertSums: a presolved model of 10,000 sums of 20 seeded terms over 1,000 integer
//   variables, converted into a fresh worker (each sum a tree of two sum demons joined by a
//   binary root); building and destroying the worker are not timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/expression_builder.h"
#include "translate/load_into_worker.h"

namespace {

using namespace morvane;
using namespace morvane::model;

constexpr int kVariables = 1000;
constexpr int kSums = 10000;
constexpr int kTerms = 20;

void BM_BuilderConstruction(benchmark::State& state) {
  worker::createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    worker::ExpressionBuilder builder;
    benchmark::DoNotOptimize(builder.patterns().size());
  }
  worker::destroyWorker();
}

std::unique_ptr<PresolveResult> makeSums() {
  auto result = std::make_unique<PresolveResult>();
  result->model_ = std::make_unique<Model>();
  Model& m = *result->model_;
  std::mt19937 random(7);
  std::vector<AstNode*> vars;
  for (int i = 0; i < kVariables; ++i) {
    auto* v = m.createNode<AstIntVar>(AstKind::IntVar, AstType::IntExpr);
    v->setIntRange(0, 10);
    v->setPresenceStatus(PresenceStatus::Present);
    v->varIndex = m.numberIntVar();
    v->setFlag(AstNode::NumberedVarFlag);
    vars.push_back(v);
  }
  std::vector<AstNode*> terms(kTerms);
  for (int s = 0; s < kSums; ++s) {
    for (AstNode*& t : terms) t = vars[random() % kVariables];
    AstNode* array = m.createNode<AstNode>(AstKind::IntExprArray, AstType::IntExprArray, terms);
    AstNode* const args[] = {array};
    auto* sum = m.createNode<AstIntSum>(AstKind::IntSum, AstType::IntExpr, args);
    sum->setIntRange(0, 10 * kTerms);
    sum->setPresenceStatus(PresenceStatus::Present);
  }
  m.initializeParentLinks();
  m.shortenLinkChains();
  result->nodeOrder_ = m.topologicalOrder();
  return result;
}

void BM_ConvertSums(benchmark::State& state) {
  const std::unique_ptr<PresolveResult> result = makeSums();
  for (auto _ : state) {
    state.PauseTiming();
    worker::createWorker(0, WorkerParameters{}, result.get(), nullptr, nullptr, nullptr);
    state.ResumeTiming();
    const int status = worker::loadIntoWorker(*result);
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    if (status != 0) state.SkipWithError("the sums did not load");
    worker::destroyWorker();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSums);
}

BENCHMARK(BM_BuilderConstruction)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConvertSums)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
