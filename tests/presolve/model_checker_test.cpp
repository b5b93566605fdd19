// The model checker through presolve: one error per run, on the lowest node id, with the message
// followed by the node in text form; valid models pass.
#include "model/presolve/model_checker.h"

#include <gtest/gtest.h>

#include <string>

#include "model/presolve/presolve.h"
#include "presolve_test_helpers.h"
#include "reader/read_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Four intervals (refs 0-3) and an integer variable (ref 4).
const std::string kCheckerRefs = R"({"func":"intervalVar","args":[]},{"func":"intervalVar","args":[]},)"
                          R"({"func":"intervalVar","args":[]},{"func":"intervalVar","args":[]},)"
                          R"({"func":"intVar","args":[]})";

// Builds an intStepFunction node whose "values" field is the given JSON array of [x, y] pairs,
// taken verbatim so that malformed tables reach the checker.
std::string stepFunction(const std::string& values) {
  return R"({"func":"intStepFunction","args":[],"values":)" + values + "}";
}

// The constraint always applies to interval ref 0; only the step function varies between cases.
std::string forbidStart(const std::string& values) {
  return R"({"func":"forbidStart","args":[{"ref":0},)" + stepFunction(values) + "]}";
}

// An empty types string leaves the sequence without a types argument, so that the checker's
// handling of untyped sequences against the matrix can be tested.
std::string noOverlap(const std::string& intervals, const std::string& types,
                      const std::string& matrix) {
  std::string sequence = R"({"func":"sequenceVar","args":[)" + intervals;
  if (!types.empty()) sequence += "," + types;
  sequence += "]}";
  return R"({"func":"noOverlap","args":[)" + sequence + "," + matrix + "]}";
}

// The presolve status together with every error the recording reporter collected, in order.
struct Outcome {
  PresolveStatus status;
  std::vector<std::string> errors;
};

// Runs the full presolve on the model wrapped with kCheckerRefs, using default parameters and no
// deadline. The checker is reached only through that pipeline.
Outcome check(const std::string& model) {
  const std::string text = document(model, kCheckerRefs);
  ReadResult read = readText(text);
  // A read failure is recorded as a test failure, but the presolve call still follows.
  EXPECT_EQ(read.error, "") << text;
  Parameters parameters;
  RecordingReporter reporter;
  const Deadline deadline = NoDeadline;
  // Checker errors come back only through the reporter; the result supplies the status alone.
  PresolveResult result = presolve(*read.model, parameters, &reporter, &deadline);
  return {result.status_, reporter.errors};
}

TEST(ModelCheckerTest, ReportsTheFirstFaultWithItsNode) {
  struct Case {
    std::string model;
    std::string message;
  };
  // Each message is only the first line of the reported error; the node's text follows it. The
  // 2147483647 case expects the count printed as largest type + 1, without wrapping, e.g.
  // 2147483647 + 1 = 2147483648 against a matrix of size 2.
  const Case cases[] = {
      {forbidStart("[[0,1],[5,2],[5,3]]"), "StepFunction: x values are not in increasing order."},
      {forbidStart("[[-2147483648,1]]"), "StepFunction: x values are not in increasing order."},
      {forbidStart("[[-1073741824,1]]"),
       "StepFunction: x value -1073741824 is out of range IntVarMin..IntVarMax."},
      {noOverlap(R"([{"ref":0},{"ref":1},{"ref":2},{"ref":3}])", "[0,2,1,2]", "[[0,0],[0,0]]"),
       "NoOverlap: number of types (3) is greater than the size of the transition matrix (2)."},
      {noOverlap(R"([{"ref":0},{"ref":1},{"ref":2}])", "", "[[0,0],[0,0]]"),
       "NoOverlap: number of types (3) is greater than the size of the transition matrix (2)."},
      {noOverlap(R"([{"ref":0},{"ref":1}])", "[-1,0]", "[[0,0],[0,0]]"),
       "NoOverlap: type of interval 0 is negative (-1)."},
      // Was counted as largest + 1 in 32 bits, which wrapped and let the matrix be read past.
      {noOverlap(R"([{"ref":0},{"ref":1}])", "[2147483647,0]", "[[0,0],[0,0]]"),
       "NoOverlap: number of types (2147483648) is greater than the size of the transition "
       "matrix (2)."},
      {noOverlap(R"([{"ref":0},{"ref":1}])", "[0]", "[[0,0],[0,0]]"),
       "SequenceVar: number of interval variables (2) and number of types (1) doesn't match."},
      {R"({"func":"intLe","args":[{"func":"intAlternativeCost","args":[{"ref":0},)"
       R"([{"ref":1},{"ref":2},{"ref":3}],[4,5]]},7]})",
       "AlternativeCost: number of interval variables (3) and number weights (2) doesn't match."},
      {R"({"func":"intLe","args":[{"func":"intPresentLinearExpr","args":[[1,2,3],[{"ref":4},{"ref":4}]]},7]})",
       "LinearExpr: number of coefficients (3) and number of expressions (2) doesn't match."},
      {R"({"func":"intLexLe","args":[[1,2,{"ref":4}],[1,{"ref":4}]]})",
       "lexLe: number of arguments does not match: 3 != 2."},
      {R"({"func":"intLe","args":[{"func":"intStepFunctionSum","args":[)" +
           stepFunction("[[0,1],[5,-2]]") + R"(,{"ref":0}]},7]})",
       "StepFunction used in a sum expression has negative y values."},
  };
  for (const Case& c : cases) {
    const Outcome outcome = check(c.model);
    EXPECT_EQ(outcome.status, PresolveStatus::Error) << c.model;
    ASSERT_EQ(outcome.errors.size(), 1u) << c.model;
    const std::string& text = outcome.errors[0];
    // Everything before the first newline must equal the expected message exactly.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.message) << c.model;
    // The message must be followed by a newline and three spaces, the indentation before the node
    // text.
    EXPECT_EQ(text.substr(c.message.size(), 4), "\n   ") << text;
    // Something must follow that indentation, so the node text is not empty.
    EXPECT_GT(text.size(), c.message.size() + 4) << text;
  }
}

// The out-of-range function is created first, so it has the lower node id. The second, unordered
// one must go unreported even though it is also faulty.
TEST(ModelCheckerTest, OnlyTheLowestIdIsReported) {
  // The out-of-range step function is built first, the unordered one second.
  const Outcome outcome =
      check(forbidStart("[[-1073741824,1]]") + "," + forbidStart("[[3,1],[2,1]]"));
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].substr(0, outcome.errors[0].find('\n')),
            "StepFunction: x value -1073741824 is out of range IntVarMin..IntVarMax.");
}

// These sit on the accepted side of the faulty cases above. ±1073741823 is allowed where
// -1073741824 is refused, and types [1,0] count as 2 and fit a 2×2 matrix.
TEST(ModelCheckerTest, ValidModelsPass) {
  const std::string models[] = {
      noOverlap(R"([{"ref":0},{"ref":1},{"ref":2}])", "", "[[0,0,0],[0,0,0],[0,0,0]]"),
      noOverlap(R"([{"ref":0},{"ref":1}])", "[1,0]", "[[0,0],[0,0]]"),
      forbidStart("[]"),
      forbidStart("[[-1073741823,1],[1073741823,0]]"),
  };
  for (const std::string& model : models) {
    const Outcome outcome = check(model);
    // Valid, though not always feasible: an empty step function forbids every start.
    EXPECT_NE(outcome.status, PresolveStatus::Error) << model;
    EXPECT_TRUE(outcome.errors.empty()) << model;
  }
}

// Calls the checker directly on a hand-built node rather than through presolve.
TEST(ModelCheckerTest, SearchDecisionsNeedAVariable) {
  Harness h;
  // startOf over an interval is an integer expression, not a variable, so it is invalid as the
  // decision's argument.
  AstNode* start = h.model.createNode<AstAttributeOf>(
      AstKind::AttributeOf, AstType::IntExpr, std::vector<AstNode*>{intervalVar(h.model, 0, 5)});
  AstNode* const args[] = {start};
  AstNode* decision =
      h.model.createNode<AstDecisionNode>(AstKind::DecisionIntVar, AstType::SearchDecision, args);
  // The checker reports through the harness reporter, which the assertions below read.
  ModelChecker checker(h.context);
  // checkNode returns false on the fault, and error() stays set afterwards.
  EXPECT_FALSE(checker.checkNode(decision));
  ASSERT_EQ(h.reporter.errors.size(), 1u);
  EXPECT_EQ(h.reporter.errors[0].substr(0, h.reporter.errors[0].find('\n')),
            "Variable expected in search decision.");
  EXPECT_TRUE(checker.error());
}

}  // namespace
}  // namespace morvane::model
