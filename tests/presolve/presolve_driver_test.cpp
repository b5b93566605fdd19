// The presolve driver: the pass order, the deadline tests, the status ranking of runPass, the dump
// file, error reports, ownership when something throws, and a result that workers can read
// without writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/presolve/presolve.h"
#include "model/writer/model_writer.h"
#include "presolve_test_helpers.h"
#include "reader/read_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Read once, when the test binary starts, from the test data directory. Every test that uses it
// gets the same text.
const std::string kTwoVariables = readFile(CORVALA_TEST_DATA_DIR "/models/two_variables.json");

// The normalisation group, which expectedOrder lists twice, once after the setup passes and once
// after the transformers.
const std::vector<std::string_view> kNormalization = {"FoldConstants",
                                                      "RemoveSyntaxSugar",
                                                      "NormalizeCumuls",
                                                      "NormalizePrecedences",
                                                      "NormalizeLinearExpressions",
                                                      "NormalizeComparisons",
                                                      "NormalizeBoolExprs",
                                                      "NormalizeReusableExpressions",
                                                      "SimplifyAlternatives",
                                                      "SimplifySpans"};

// Lists every pass that runPresolvePasses records in passNames_ for a model with no early stop:
// four setup passes, the normalisation group, eight transformers, the group again, and seven
// analysers and finalisers. This makes 39 names, and FoldConstants, ModelFinalizer and
// LogNetTransformer each appear more than once. Adding, removing or moving a pass means changing
// this list.
std::vector<std::string_view> expectedOrder() {
  std::vector<std::string_view> order = {"ModelChecker", "UpdateVars", "InitializeParentLinks",
                                         "RestrictOperands"};
  order.insert(order.end(), kNormalization.begin(), kNormalization.end());
  for (const char* name : {"AlternativeCostTransformer", "AlternativePrecedenceTransformer",
                           "FoldConstants", "PrecedenceStrengthener", "ModelFinalizer",
                           "LogNetTransformer", "PropagationTransformer", "MergeAbsentVars"}) {
    order.push_back(name);
  }
  order.insert(order.end(), kNormalization.begin(), kNormalization.end());
  for (const char* name :
       {"AnalyzeSetTimesDominance", "WBSAnalyzer", "ImpliedByPrecedenceAnalyzer", "ModelFinalizer",
        "FoldConstants", "LogNetTransformer", "ExtractStructure"}) {
    order.push_back(name);
  }
  return order;
}

// An invalid model: lexLe over arrays of different sizes.
const std::string kInvalid = document(R"({"func":"intLexLe","args":[[1,2],[1]]})");

// Sets the dump path in the environment for the object's lifetime, and the third setenv argument
// overwrites any earlier value. The destructor unsets the variable rather than restoring a
// previous value, so only one of these should exist at a time.
class ScopedDumpFile {
public:
  explicit ScopedDumpFile(const std::string& path) {
    setenv("MRV_MODEL_DUMP_FILE", path.c_str(), 1);
  }
  ~ScopedDumpFile() { unsetenv("MRV_MODEL_DUMP_FILE"); }
};

// A model that no pass rewrites must come back with the same node count, a dependency order, and
// identity variable mappings.
TEST(PresolveDriverTest, UnchangedModelKeepsEveryNodeAndIdentityMappings) {
  // A disjunction of two boolean variables: a form no pass rewrites.
  Harness h(document(R"({"func":"boolOr","args":[{"ref":0},{"ref":1}]})",
                     R"({"func":"boolVar","args":[],"min":false,"max":true},)"
                     R"({"func":"boolVar","args":[],"min":false,"max":true})"));
  const size_t nodeCount = h.model.nodes().size();
  PresolveResult result = runPresolvePasses(h.context);
  EXPECT_EQ(result.status_, PresolveStatus::Ok);
  EXPECT_EQ(h.context.passNames_, expectedOrder());
  ASSERT_NE(result.model_, nullptr);
  // nodeOrder_ must cover every node, so its size equals the input node count.
  ASSERT_EQ(result.nodeOrder_.size(), nodeCount);
  // Arguments before their users.
  std::vector<bool> seen(nodeCount, false);
  // seen is indexed by node id, so this relies on each id being below nodeCount. Any argument
  // reached before its user fails the check.
  for (AstNode* node : result.nodeOrder_) {
    for (uint32_t i = 0; i < node->argCount; ++i) {
      AstNode* arg = node->argReadOnly(i);
      if (arg != nullptr) {
        EXPECT_TRUE(seen[arg->id]) << node->id << " before " << arg->id;
      }
    }
    seen[node->id] = true;
  }
  // Both directions must map int variables 0 and 1 to themselves, and map no intervals.
  for (const VarIdMapping* mapping : {&result.toPresolved_, &result.toInput_}) {
    ASSERT_EQ(mapping->intPairs().size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(mapping->intPairs()[i].from, i);
      EXPECT_EQ(mapping->intPairs()[i].to, i);
    }
    EXPECT_TRUE(mapping->intervalPairs().empty());
  }
}

// A deadline one second in the past still lets ModelChecker finish. A valid model then stops with
// TimeLimit, and an invalid one stops with Error and exactly one reported error. In both cases no
// model, order or mapping is returned.
TEST(PresolveDriverTest, PastDeadlineStopsAfterTheCompleteModelCheck) {
  for (const bool valid : {true, false}) {
    Harness h(valid ? kTwoVariables : kInvalid);
    h.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    PresolveResult result = runPresolvePasses(h.context);
    EXPECT_EQ(result.status_, valid ? PresolveStatus::TimeLimit : PresolveStatus::Error);
    EXPECT_EQ(h.context.passNames_, std::vector<std::string_view>{"ModelChecker"});
    EXPECT_EQ(h.reporter.errors.size(), valid ? 0u : 1u);
    EXPECT_EQ(result.model_, nullptr);
    EXPECT_TRUE(result.nodeOrder_.empty());
    EXPECT_TRUE(result.toInput_.intPairs().empty());
  }
}

// Sets the flags it is given; checks the ranking of runPass.
class FlagPass final : public Transformer {
public:
  // The flags are only stored here and are copied into the pass's inherited error_ and infeasible_
  // when runPass calls run.
  FlagPass(PresolveContext& context, bool error, bool infeasible)
      : Transformer(context, "FlagPass"), setError_(error), setInfeasible_(infeasible) {}
  void run() override {
    error_ = setError_;
    infeasible_ = setInfeasible_;
  }

private:
  bool setError_;
  bool setInfeasible_;
};

// Each case sets one flag fewer than the one before it, so each status appears only when every
// higher-ranked condition is absent. A deadline of now has been reached by the time runPass checks
// it, and that case expects TimeLimit.
TEST(PresolveDriverTest, ErrorOutranksInfeasibleWhichOutranksTheDeadline) {
  struct Case {
    bool error, infeasible, pastDeadline;
    PresolveStatus status;
  };
  const Case cases[] = {
      {true, true, true, PresolveStatus::Error},
      {false, true, true, PresolveStatus::Infeasible},
      {false, false, true, PresolveStatus::TimeLimit},
      {false, false, false, PresolveStatus::Ok},
  };
  for (const Case& c : cases) {
    Harness h;
    if (c.pastDeadline) h.deadline = std::chrono::steady_clock::now();
    FlagPass pass(h.context, c.error, c.infeasible);
    EXPECT_EQ(h.context.runPass(pass), c.status);
  }
}

// With a null node the message is reported as it is. With a node, a newline, three spaces and the
// printed expression follow. Either call sets the probe's error flag.
TEST(PresolveDriverTest, ReportErrorAppendsTheNodeOnlyWhenThereIsOne) {
  Harness h(kTwoVariables);
  h.probe.reportError(nullptr, "Alone.");
  h.probe.reportError(h.model.node(0), "With node:");
  ASSERT_EQ(h.reporter.errors.size(), 2u);
  EXPECT_EQ(h.reporter.errors[0], "Alone.");
  std::ostringstream printed;
  printExpression(printed, h.model.node(0));
  EXPECT_EQ(h.reporter.errors[1], "With node:\n   " + printed.str());
  EXPECT_TRUE(h.probe.error());
}

TEST(PresolveDriverTest, DumpFileHoldsTheInputModelAndAMissingDirectoryOnlyWarns) {
  ReadResult read = readText(kTwoVariables);
  Parameters parameters;
  const Deadline deadline = NoDeadline;
  RecordingReporter quiet;
  // A run without a dump file, used later to show that a failed dump leaves the result unchanged.
  const PresolveResult plain = presolve(*read.model, parameters, &quiet, &deadline);

  const std::string path = ::testing::TempDir() + "presolve_dump.txt";
  {
    ScopedDumpFile dump(path);
    RecordingReporter reporter;
    const PresolveResult result = presolve(*read.model, parameters, &reporter, &deadline);
    EXPECT_EQ(result.status_, PresolveStatus::Ok);
    EXPECT_TRUE(reporter.warnings.empty());
  }
  std::ostringstream expected;
  // The dump must hold the input model as read, not the presolved one.
  writeTextModel(expected, *read.model);
  EXPECT_EQ(readFile(path), expected.str());

  // The parent directory does not exist, so opening fails. This must give exactly one warning and
  // the same status and node count as the plain run.
  ScopedDumpFile dump(::testing::TempDir() + "no/such/directory/dump.txt");
  RecordingReporter reporter;
  const PresolveResult result = presolve(*read.model, parameters, &reporter, &deadline);
  EXPECT_EQ(reporter.warnings, std::vector<std::string>{"Cannot open dump file for writing."});
  EXPECT_EQ(result.status_, plain.status_);
  EXPECT_EQ(result.nodeOrder_.size(), plain.nodeOrder_.size());
}

// A non-empty dump from a model that fails the check shows that the dump is written before
// ModelChecker reports its error.
TEST(PresolveDriverTest, InvalidModelIsDumpedBeforeTheCheckFails) {
  ReadResult read = readText(kInvalid);
  Parameters parameters;
  const Deadline deadline = NoDeadline;
  const std::string path = ::testing::TempDir() + "presolve_invalid_dump.txt";
  ScopedDumpFile dump(path);
  RecordingReporter reporter;
  const PresolveResult result = presolve(*read.model, parameters, &reporter, &deadline);
  EXPECT_EQ(result.status_, PresolveStatus::Error);
  EXPECT_EQ(reporter.errors.size(), 1u);
  EXPECT_FALSE(readFile(path).empty());
}

// The copy and the context are freed when something throws out of presolve (the sanitizer build
// reports a leak otherwise).
TEST(PresolveDriverTest, AThrowFreesTheCopyAndTheContext) {
  // The missing dump directory makes presolve warn, and this reporter throws on that warning. The
  // leak check comes from the sanitizer build, and EXPECT_THROW only confirms that the exception
  // propagates.
  class ThrowingReporter : public RecordingReporter {
  public:
    void warning(std::string_view) override { throw std::runtime_error("reporter failed"); }
  };
  ReadResult read = readText(kTwoVariables);
  Parameters parameters;
  const Deadline deadline = NoDeadline;
  ScopedDumpFile dump(::testing::TempDir() + "no/such/directory/dump.txt");
  ThrowingReporter reporter;
  EXPECT_THROW(presolve(*read.model, parameters, &reporter, &deadline), std::runtime_error);
}

// Was a data race: workers resolving argument slots shortened link chains in the shared model.
TEST(PresolveDriverTest, ResolvingEverySlotOfTheResultWritesNothing) {
  // Three absent integer variables, each used twice by a kind that folding leaves alone:
  // merging them leaves chains of links.
  std::string refs;
  // Each of the three int variables has status 2 and is used twice inside floatLe(floatSum([ref k,
  // ref k]), 5), so three constraints are built.
  std::string model;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      refs += ",";
      model += ",";
    }
    refs += R"({"func":"intVar","args":[],"status":2})";
    model += R"({"func":"floatLe","args":[{"func":"floatSum","args":[[{"ref":)" +
             std::to_string(k) + R"(},{"ref":)" + std::to_string(k) + R"(}]]},5]})";
  }
  ReadResult read = readText(document(model, refs));
  ASSERT_EQ(read.error, "");
  Parameters parameters;
  RecordingReporter reporter;
  const Deadline deadline = NoDeadline;
  PresolveResult result = presolve(*read.model, parameters, &reporter, &deadline);
  ASSERT_EQ(result.status_, PresolveStatus::Ok);
  // The three variables must be merged into one.
  EXPECT_EQ(result.model_->intVarCount(), 1u);
  // Records the raw word of every argument slot before anything is resolved. At least one word
  // must be a link, or the check below would prove nothing.
  std::vector<uint64_t> words;
  bool someLink = false;
  for (AstNode* node : result.model_->nodes()) {
    if (node == nullptr) continue;
    for (uint32_t i = 0; i < node->argCount; ++i) {
      words.push_back(*node->argSlot(i));
      someLink |= isLink(words.back());
    }
  }
  EXPECT_TRUE(someLink);
  // Walks the slots in the same order as the first loop, skipping the same null nodes, so words[k]
  // always refers to the same slot. Every slot must be unchanged after resolveArg.
  size_t k = 0;
  for (AstNode* node : result.model_->nodes()) {
    if (node == nullptr) continue;
    for (uint32_t i = 0; i < node->argCount; ++i, ++k) {
      resolveArg(node->argSlot(i));
      EXPECT_EQ(*node->argSlot(i), words[k]) << "node " << node->id << " slot " << i;
    }
  }
}

}  // namespace
}  // namespace morvane::model
