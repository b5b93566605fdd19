// Boolean and reusable-expression normalisation: negations pushed inward, constant operands
// removed, negated operands folded into their operator, top-level conjunctions split; reusable
// wrappers used at most once removed.
#include <gtest/gtest.h>

#include <functional>

#include "model/presolve/node_builders.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// p (ref 0), q (ref 1): booleans; x (ref 2): an integer.
const std::string kBoolRefs = R"({"func":"boolVar","args":[],"min":false,"max":true,"name":"p"},)"
                          R"({"func":"boolVar","args":[],"min":false,"max":true,"name":"q"},)"
                          R"({"func":"intVar","args":[],"max":10})";

std::string op(const std::string& func, const std::string& a, const std::string& b = "") {
  return R"({"func":")" + func + R"(","args":[)" + a + (b.empty() ? "" : "," + b) + "]}";
}
std::string notOf(const std::string& a) { return op("boolNot", a); }

// The shape of an expression in a compact form: kind names with their arguments, variables by
// the order of their reference (p, q, x).
std::string shape(AstNode* n, AstNode* p, AstNode* q) {
  if (n == p) return "p";
  if (n == q) return "q";
  switch (n->kind) {
    case AstKind::BoolConst:
      return rangeOf(n).min == 1 ? "true" : "false";
    case AstKind::IntVar:
      return "x";
    case AstKind::IntInRange:
    case AstKind::IntNotInRange:
      return std::string(astKindName(n->kind)) + "(" + shape(n->arg(0), p, q) + ")";
    default:
      break;
  }
  std::string out = std::string(astKindName(n->kind)) + "(";
  for (uint32_t i = 0; i < n->argCount; ++i) {
    out += (i > 0 ? ", " : "") + shape(n->arg(i), p, q);
  }
  return out + ")";
}

TEST(NormalizeBoolExprsTest, Rules) {
  const std::string p = ref(0);
  const std::string q = ref(1);
  struct Case {
    std::string model;
    std::string want;
  };
  const Case cases[] = {
      {notOf(notOf(p)), "p"},
      {notOf(op("boolOr", p, q)), "BoolAnd(BoolNot(p), BoolNot(q))"},
      {notOf(op("boolAnd", p, q)), "BoolNand(p, q)"},
      {notOf(op("boolImplies", p, q)), "BoolAnd(p, BoolNot(q))"},
      {notOf(op("boolEq", p, q)), "BoolNe(p, q)"},
      {notOf(op("boolNand", p, q)), "BoolAnd(p, q)"},
      {notOf(op("intInRange", ref(2), "2,5")), "IntNotInRange(x)"},
      {op("boolOr", notOf(p), q), "BoolImplies(p, q)"},
      {op("boolOr", notOf(p), notOf(q)), "BoolNand(p, q)"},
      {op("boolOr", p, "false"), "p"},
      {op("boolImplies", p, "false"), "BoolNot(p)"},
      {op("boolImplies", notOf(p), q), "BoolOr(p, q)"},
      {op("boolImplies", notOf(p), notOf(q)), "BoolImplies(q, p)"},
      {op("boolImplies", p, notOf(q)), "BoolNand(p, q)"},
      {op("boolNand", "true", q), "BoolNot(q)"},
      {op("boolNand", notOf(p), q), "BoolImplies(q, p)"},
      {op("boolEq", p, "false"), "BoolNot(p)"},
      {op("boolEq", notOf(p), notOf(q)), "BoolEq(q, p)"},
      {op("boolNe", p, "false"), "p"},
      {op("boolNe", p, "true"), "BoolNot(p)"},
      {op("boolNe", notOf(p), q), "BoolEq(p, q)"},
      {op("boolAnd", "true", q), "q"},
  };
  // Optional operands: a top-level conjunction of them is not split, so the shape stays one root.
  const std::string refs =
      R"({"func":"boolVar","args":[],"min":false,"max":true,"name":"p","status":0},)"
      R"({"func":"boolVar","args":[],"min":false,"max":true,"name":"q","status":0},)"
      R"({"func":"intVar","args":[],"max":10})";
  for (const Case& c : cases) {
    Normalizing n(c.model, refs);
    AstNode* pNode = nullptr;
    AstNode* qNode = nullptr;
    for (AstNode* node : n.model.nodes()) {
      if (node == nullptr || node->kind != AstKind::BoolVar) continue;
      (*n.model.nodeName(node) == "p" ? pNode : qNode) = node;
    }
    ASSERT_EQ(n.run<NormalizeBoolExprs>(), PresolveStatus::Ok);
    AstNode* root = n.root();
    ASSERT_NE(root, nullptr) << c.model;
    EXPECT_EQ(shape(root, pNode, qNode), c.want) << c.model;
  }
}

TEST(NormalizeBoolExprsTest, TopLevelConjunctionSplitsOverPresentOperands) {
  Normalizing both(op("boolAnd", ref(0), ref(1)), kBoolRefs);
  ASSERT_EQ(both.run<NormalizeBoolExprs>(), PresolveStatus::Ok);
  EXPECT_EQ(both.roots().size(), 2u);
  EXPECT_EQ(both.count(AstKind::BoolAnd), 0u);

  Normalizing optional(op("boolAnd", ref(0), ref(1)),
                       R"({"func":"boolVar","args":[],"min":false,"max":true},)"
                       R"({"func":"boolVar","args":[],"min":false,"max":true,"status":0})");
  ASSERT_EQ(optional.run<NormalizeBoolExprs>(), PresolveStatus::Ok);
  EXPECT_EQ(optional.root()->kind, AstKind::BoolAnd);
}

// A node reached twice in the graph is rewritten once: the second visit must not read the node
// the first one released.
TEST(NormalizeBoolExprsTest, SharedOperandRewrittenOnce) {
  // boolEq(m, m) with m = boolOr(not p, q): m is queued twice and released by its first rewrite.
  Harness h;
  AstNode* p = intVar(h.model, 0, 1, Present, true, AstKind::BoolVar);
  AstNode* q = intVar(h.model, 0, 1, Present, true, AstKind::BoolVar);
  AstNode* m = expr(h.model, AstKind::BoolOr,
                    {expr(h.model, AstKind::BoolNot, {p}, AstType::BoolExpr), q},
                    AstType::BoolExpr);
  AstNode* root = expr(h.model, AstKind::BoolEq, {m, m}, AstType::BoolExpr);
  root->setFlag(AstNode::RootFlag);
  h.model.initializeParentLinks();
  for (AstNode* node : h.model.topologicalOrder()) h.probe.evaluateNode(node);
  ASSERT_EQ(h.context.runPassOf<NormalizeBoolExprs>(), PresolveStatus::Ok);
  EXPECT_EQ(h.model.kindCount(AstKind::BoolOr), 0u);
  ASSERT_EQ(h.model.node(root->id), root);
  EXPECT_EQ(root->arg(0)->kind, AstKind::BoolImplies);
  EXPECT_EQ(root->arg(0), root->arg(1));
}

TEST(NormalizeReusableExpressionsTest, WrappersUsedAtMostOnceGo) {
  const std::string wrapped = R"({"func":"reusableIntExpr","args":[{"func":"intPlus","args":[)" +
                              ref(2) + ",1]}]}";
  // Used twice: it stays.
  Normalizing twice(op("intLe", ref(3), "4") + "," + op("intGe", ref(3), "1"),
                    kBoolRefs + "," + wrapped);
  ASSERT_EQ(twice.run<NormalizeReusableExpressions>(), PresolveStatus::Ok);
  EXPECT_EQ(twice.count(AstKind::ReusableIntExpr), 1u);
  // Used once: its user sees the expression directly.
  Normalizing once(op("intLe", ref(3), "4"), kBoolRefs + "," + wrapped);
  ASSERT_EQ(once.run<NormalizeReusableExpressions>(), PresolveStatus::Ok);
  EXPECT_EQ(once.count(AstKind::ReusableIntExpr), 0u);
  EXPECT_EQ(once.root()->arg(0)->kind, AstKind::IntPlus);
  // Unused and not a root: gone with what only it used.
  Normalizing unused(op("intLe", ref(2), "4"), kBoolRefs);
  AstNode* x = unused.first(AstKind::IntVar);
  AstNode* const plusArgs[] = {x, x};
  AstNode* const args[] = {newExpr(unused.model, AstKind::IntPlus, AstType::IntExpr, plusArgs)};
  newExpr(unused.model, AstKind::ReusableIntExpr, AstType::IntExpr, args);
  ASSERT_EQ(unused.run<NormalizeReusableExpressions>(), PresolveStatus::Ok);
  EXPECT_EQ(unused.count(AstKind::ReusableIntExpr), 0u);
  EXPECT_EQ(unused.count(AstKind::IntPlus), 0u);
  EXPECT_EQ(x->useCount, 1u);
}

}  // namespace
}  // namespace morvane::model
