// Root propagation during presolve: the engine's root fixpoint written back into the model
// (ranges, interval bounds, presences), infeasibility, auxiliary variables propagated yet left
// without a number, the numbering and the borrowed model given back on every way out, and
// nothing done without an installed hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/presolve/node_builders.h"
#include "model/presolve/presolve.h"
#include "model/presolve/propagation_transformer.h"
#include "normalization_test_helpers.h"
#include "reader/read_helpers.h"
#include "translate/presolve_root_propagation.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Installs a root propagator for one test and puts the previous one back.
struct RootPropagatorScope {
  explicit RootPropagatorScope(RootPropagator propagator)
      : previous(installedRootPropagator()) {
    installRootPropagator(propagator);
  }
  ~RootPropagatorScope() { installRootPropagator(previous); }
  RootPropagator previous;
};

// The model through the normalisation group, as root propagation meets it in presolve.
struct RootPropagating : Normalizing {
  RootPropagating(const std::string& model, const std::string& refs) : Normalizing(model, refs) {
    parameters.warningLevel = 0;
    EXPECT_EQ(context.runNormalization(), PresolveStatus::Ok) << text();
  }
  AstNode* named(const char* name) const {
    for (AstNode* node : model.nodes()) {
      const std::string* text = node != nullptr ? model.nodeName(node) : nullptr;
      if (text != nullptr && *text == name) return node;
    }
    return nullptr;
  }
  // Every variable node's index and numbered flag, in node order, and the two counters.
  std::vector<std::pair<int32_t, bool>> numbering() const {
    std::vector<std::pair<int32_t, bool>> out;
    for (AstNode* node : model.nodes()) {
      if (node == nullptr) continue;
      if (node->kind == AstKind::IntervalVar) {
        out.push_back({node->as<AstIntervalVar>()->varIndex,
                       node->hasFlag(AstNode::NumberedVarFlag)});
      } else if (node->kind == AstKind::IntVar || node->kind == AstKind::BoolVar) {
        out.push_back({node->as<AstVarNode>()->varIndex, node->hasFlag(AstNode::NumberedVarFlag)});
      }
    }
    out.push_back({int32_t(model.intVarCount()), false});
    out.push_back({int32_t(model.intervalVarCount()), false});
    return out;
  }
};

// A document read and presolved whole, with the default parameters.
struct PresolvedDocument {
  PresolvedDocument(const std::string& model, const std::string& refs)
      : read(readText(document(model, refs))) {
    EXPECT_EQ(read.error, "");
    const Deadline deadline = NoDeadline;
    result = presolve(*read.model, parameters, &reporter, &deadline);
  }
  ReadResult read;
  Parameters parameters;
  RecordingReporter reporter;
  PresolveResult result;
};

std::string intVarRef(const char* name, int lo, int hi, const char* func = "intVar") {
  return R"({"func":")" + std::string(func) + R"(","args":[],"name":")" + name +
         R"(","min":)" + std::to_string(lo) + R"(,"max":)" + std::to_string(hi) + "}";
}
std::string sumAtLeast(int x, int y, int bound) {
  return R"({"func":"intGe","args":[{"func":"intPlus","args":[)" + ref(x) + "," + ref(y) +
         "]}," + std::to_string(bound) + "]}";
}

TEST(PropagationTransformerTest, DomainsTightenedAndNumberingKept) {
  RootPropagatorScope hook(&worker::propagateForPresolve);
  // x >= 30; w + aux >= 150 with w <= 60 and aux auxiliary.
  RootPropagating n(R"({"func":"intGe","args":[)" + ref(0) + ",30]}," + sumAtLeast(3, 1, 150),
                    intVarRef("x", 0, 100) + "," + intVarRef("aux", 0, 100, "_intVar") + "," +
                        intVarRef("y", 0, 100) + "," + intVarRef("w", 0, 60));
  const auto before = n.numbering();
  ASSERT_EQ(n.run<PropagationTransformer>(), PresolveStatus::Ok) << n.text();
  EXPECT_EQ(n.numbering(), before);
  const struct {
    const char* name;
    int32_t lo;
    int32_t hi;
  } expected[] = {{"x", 30, 100}, {"aux", 90, 100}, {"w", 50, 60}};
  for (const auto& e : expected) {
    AstNode* v = n.named(e.name);
    ASSERT_NE(v, nullptr) << e.name << "\n" << n.text();
    EXPECT_EQ(minOf(v), e.lo) << e.name;
    EXPECT_EQ(maxOf(v), e.hi) << e.name;
  }
  AstNode* aux = n.named("aux");
  EXPECT_EQ(aux->as<AstVarNode>()->varIndex, -1);
  EXPECT_FALSE(aux->hasFlag(AstNode::NumberedVarFlag));
}

TEST(PropagationTransformerTest, RootFailureIsInfeasible) {
  RootPropagatorScope hook(&worker::propagateForPresolve);
  // x + y >= 15 and x - y >= 8 over 0..10: each holds for some values, both for none.
  RootPropagating n(sumAtLeast(0, 1, 15) +
                        R"(,{"func":"intGe","args":[{"func":"intMinus","args":[)" + ref(0) + "," +
                        ref(1) + "]},8]}",
                    intVarRef("x", 0, 10) + "," + intVarRef("y", 0, 10));
  const auto before = n.numbering();
  EXPECT_EQ(n.run<PropagationTransformer>(), PresolveStatus::Infeasible);
  EXPECT_EQ(n.numbering(), before);
}

// Two optional intervals of length 10 that cannot end by 50 once after d (ending at 50).
const std::string kAbsentAfterRefs =
    R"({"func":"intervalVar","args":[],"name":"d","startMin":45,"startMax":45,"lengthMin":5,)"
    R"("lengthMax":5},)"
    R"({"func":"intervalVar","args":[],"name":"a","endMax":50,"lengthMin":10,"status":0},)"
    R"({"func":"intervalVar","args":[],"name":"b","endMax":50,"lengthMin":10,"status":0})";
const std::string kAbsentAfterModel =
    R"({"func":"endBeforeStart","args":[)" + ref(0) + "," + ref(1) + "]}," +
    R"({"func":"endBeforeStart","args":[)" + ref(0) + "," + ref(2) + "]}";

// Two intervals each starting at least 1 after the other over a horizon of 700 million: the root
// fixpoint walks their bounds up one step per event, far longer than any time limit. The engine
// stops at presolve's deadline and presolve ends on it instead of running to the failure.
TEST(PropagationTransformerTest, LongRootFixpointStopsAtTheDeadline) {
  RootPropagatorScope hook(&worker::propagateForPresolve);
  const std::string refs =
      R"({"func":"intervalVar","args":[],"name":"a","startMax":700000000,"lengthMin":1},)"
      R"({"func":"intervalVar","args":[],"name":"b","startMax":700000000,"lengthMin":1})";
  const std::string model = R"({"func":"startBeforeStart","args":[)" + ref(0) + "," + ref(1) +
                            R"(,1]},{"func":"startBeforeStart","args":[)" + ref(1) + "," +
                            ref(0) + ",1]}";
  ReadResult read = readText(document(model, refs));
  ASSERT_EQ(read.error, "");
  Parameters parameters;
  parameters.warningLevel = 0;
  RecordingReporter reporter;
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  const PresolveResult result = presolve(*read.model, parameters, &reporter, &deadline);
  EXPECT_EQ(result.status_, PresolveStatus::TimeLimit);
}

TEST(PropagationTransformerTest, OptionalIntervalFoundAbsent) {
  RootPropagatorScope hook(&worker::propagateForPresolve);
  RootPropagating n(kAbsentAfterModel, kAbsentAfterRefs);
  ASSERT_EQ(n.run<PropagationTransformer>(), PresolveStatus::Ok);
  EXPECT_EQ(n.named("a")->presenceStatus(), Absent) << n.text();
  EXPECT_EQ(n.named("b")->presenceStatus(), Absent);
  EXPECT_EQ(n.named("d")->presenceStatus(), Present);

  // In the whole presolve the two absent intervals are then merged into one.
  PresolvedDocument presolved(kAbsentAfterModel, kAbsentAfterRefs);
  const ReadResult& read = presolved.read;
  const PresolveResult& result = presolved.result;
  ASSERT_EQ(result.status_, PresolveStatus::Ok);
  // Back to the input: a and b (refs 1 and 2) both come from one presolved interval.
  const std::vector<IdPair>& pairs = result.toInput_.intervalPairs();
  ASSERT_EQ(pairs.size(), 3u);
  uint32_t from[3] = {};
  for (const IdPair& p : pairs) from[p.to] = p.from;
  auto inputIndex = [&](int r) {
    const auto& refs = read.ids.intervalVars;
    return uint32_t(std::find(refs.begin(), refs.end(), r) - refs.begin());
  };
  ASSERT_LT(inputIndex(2), 3u);
  EXPECT_EQ(from[inputIndex(1)], from[inputIndex(2)]);
  EXPECT_NE(from[inputIndex(0)], from[inputIndex(1)]);
  EXPECT_EQ(result.model_->intervalVarCount(), 2u);
}

TEST(PropagationTransformerTest, NothingWithoutHookOrVariables) {
  {
    RootPropagatorScope hook(nullptr);
    RootPropagating n(sumAtLeast(0, 1, 150), intVarRef("x", 0, 100) + "," + intVarRef("y", 0, 100));
    ASSERT_EQ(n.run<PropagationTransformer>(), PresolveStatus::Ok);
    EXPECT_EQ(minOf(n.named("x")), 0);
  }
  RootPropagatorScope hook(&worker::propagateForPresolve);
  RootPropagating empty(R"({"func":"boolAnd","args":[true,true]})", "");
  EXPECT_EQ(empty.run<PropagationTransformer>(), PresolveStatus::Ok);

  // A model the engine does not convert (a float comparison presolve does not decide): nothing
  // learnt, no error here; the workers report the conversion when they load the model.
  RootPropagating floats(R"({"func":"intGe","args":[)" + ref(0) + R"(,30]},)" +
                             R"({"func":"floatLe","args":[{"func":"floatTimes","args":[)" +
                             ref(0) + R"(,0.5]},20.0]})",
                         intVarRef("x", 0, 100));
  ASSERT_GT(floats.count(AstKind::FloatLe), 0u) << floats.text();
  EXPECT_EQ(floats.run<PropagationTransformer>(), PresolveStatus::Ok);
  EXPECT_EQ(minOf(floats.named("x")), 0);
}

// A propagator that checks what the engine would see, then fails in the way chosen.
int propagationSeen = 0;
int throwingPropagator(const PresolveResult& borrowed, const WorkerParameters&, Reporter*,
                       const Deadline*, RootDomains&) {
  ++propagationSeen;
  // Every variable numbered densely, the auxiliary one too.
  const Model& model = *borrowed.model_;
  EXPECT_EQ(model.intVarCount(), 2u);
  for (AstNode* node : model.nodes()) {
    if (node != nullptr && node->kind == AstKind::IntVar) {
      EXPECT_GE(node->as<AstVarNode>()->varIndex, 0);
      EXPECT_TRUE(node->hasFlag(AstNode::NumberedVarFlag));
    }
  }
  EXPECT_FALSE(borrowed.nodeOrder_.empty());
  throw std::runtime_error("engine gone");
}
int stoppedPropagator(const PresolveResult&, const WorkerParameters&, Reporter*, const Deadline*,
                      RootDomains& domains) {
  // Domains filled but the answer says nothing was learnt: nothing is written back.
  domains.ints.assign(2, RootIntDomain{5, 5, PresenceStatus::Absent});
  return 2;
}

TEST(PropagationTransformerTest, ModelAndNumberingGivenBackOnEveryWayOut) {
  const std::string refs = intVarRef("x", 0, 100) + "," + intVarRef("aux", 0, 100, "_intVar");
  {
    RootPropagatorScope hook(&throwingPropagator);
    RootPropagating n(sumAtLeast(0, 1, 150), refs);
    const auto before = n.numbering();
    Model* model = n.context.model_.get();
    propagationSeen = 0;
    EXPECT_THROW(n.run<PropagationTransformer>(), std::runtime_error);
    EXPECT_EQ(propagationSeen, 1);
    // Still the context's: the fixture frees it once, which AddressSanitizer checks.
    EXPECT_EQ(n.context.model_.get(), model);
    EXPECT_EQ(n.numbering(), before);
  }
  {
    RootPropagatorScope hook(&stoppedPropagator);
    RootPropagating n(sumAtLeast(0, 1, 150), refs);
    ASSERT_EQ(n.run<PropagationTransformer>(), PresolveStatus::Ok);
    EXPECT_EQ(n.named("x")->presenceStatus(), Present);
    EXPECT_EQ(minOf(n.named("x")), 0);
  }
}

TEST(PropagationTransformerTest, AuxiliaryIntervalsThroughWholePresolve) {
  RootPropagatorScope hook(&worker::propagateForPresolve);
  // An auxiliary interval as an option, in presence tests and in a precedence.
  const std::string refs =
      R"({"func":"intervalVar","args":[],"name":"m","endMax":40,"status":0},)"
      R"({"func":"_intervalVar","args":[],"endMax":40,"lengthMin":5,"status":0},)"
      R"({"func":"intervalVar","args":[],"name":"b","endMax":40,"lengthMin":5,"status":0},)"
      R"({"func":"intervalVar","args":[],"name":"c","endMax":40,"lengthMin":5})";
  const std::string model =
      R"({"func":"alternative","args":[)" + ref(0) + ",[" + ref(1) + "," + ref(2) + "]]}," +
      R"({"func":"boolOr","args":[{"func":"intervalPresenceOf","args":[)" + ref(1) +
      R"(]},{"func":"intervalPresenceOf","args":[)" + ref(0) + "]}]}," +
      R"({"func":"endBeforeStart","args":[)" + ref(1) + "," + ref(3) + "]}," +
      R"({"func":"endBeforeStart","args":[)" + ref(2) + "," + ref(1) + "]}";
  PresolvedDocument presolved(model, refs);
  const PresolveResult& result = presolved.result;
  ASSERT_EQ(result.status_, PresolveStatus::Ok);
  for (AstNode* node : result.model_->nodes()) {
    if (node == nullptr || node->kind != AstKind::IntervalVar) continue;
    const int32_t index = node->as<AstIntervalVar>()->varIndex;
    EXPECT_EQ(index >= 0, node->hasFlag(AstNode::NumberedVarFlag));
    EXPECT_LT(index, int32_t(result.model_->intervalVarCount()));
  }
  EXPECT_EQ(result.toPresolved_.intervalPairs().size(), 3u);
}

}  // namespace
}  // namespace morvane::model
