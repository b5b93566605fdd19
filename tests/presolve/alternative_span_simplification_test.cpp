// Alternative and span simplification: absent members dropped, no member left (the main interval
// must be absent), one member left (merged with the main interval, with its map entry), fewer
// members (the node rebuilt); alternative costs the same way.
#include <gtest/gtest.h>

#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

std::string interval(const std::string& name, const std::string& fields = "") {
  return R"({"func":"intervalVar","args":[],"name":")" + name + "\"" +
         (fields.empty() ? "" : "," + fields) + "}";
}
std::string members(const std::string& func, std::initializer_list<int> refs) {
  std::string out = R"({"func":")" + func + R"(","args":[)" + ref(0) + ",[";
  bool first = true;
  for (int r : refs) {
    out += (first ? "" : ",") + ref(r);
    first = false;
  }
  return out + "]]}";
}
AstNode* named(const Normalizing& n, const std::string& name) {
  for (AstNode* node : n.model.nodes()) {
    const std::string* text = node != nullptr ? n.model.nodeName(node) : nullptr;
    if (text != nullptr && name == *text) return node;
  }
  return nullptr;
}

TEST(SimplifyAlternativesTest, AbsentOptionsAreDropped) {
  Normalizing n(members("alternative", {1, 2, 3}),
                interval("m") + "," + interval("a", R"("status":0)") + "," +
                    interval("b", R"("status":2)") + "," + interval("c", R"("status":0)"));
  ASSERT_EQ(n.run<SimplifyAlternatives>(), PresolveStatus::Ok);
  AstNode* alternative = n.root();
  ASSERT_EQ(alternative->kind, AstKind::Alternative);
  AstNode* options = alternative->arg(1);
  ASSERT_EQ(options->argCount, 2u);
  EXPECT_EQ(options->arg(0), named(n, "a"));
  EXPECT_EQ(options->arg(1), named(n, "c"));

  // Nothing absent: the node stays as it is.
  Normalizing kept(members("span", {1, 2}),
                   interval("m") + "," + interval("a", R"("status":0)") + "," + interval("b"));
  const uint32_t id = kept.root()->id;
  ASSERT_EQ(kept.run<SimplifySpans>(), PresolveStatus::Ok);
  EXPECT_EQ(kept.root()->id, id);
}

TEST(SimplifyAlternativesTest, NoOptionLeft) {
  for (const char* status : {"0", "1"}) {
    Normalizing n(members("alternative", {1, 2}),
                  interval("m", std::string(R"("status":)") + status) + "," +
                      interval("a", R"("status":2)") + "," + interval("b", R"("status":2)"));
    const PresolveStatus result = n.run<SimplifyAlternatives>();
    if (std::string(status) == "1") {
      EXPECT_EQ(result, PresolveStatus::Infeasible);
      continue;
    }
    EXPECT_EQ(result, PresolveStatus::Ok);
    EXPECT_EQ(named(n, "m")->presenceStatus(), Absent);
    EXPECT_TRUE(n.roots().empty());
  }
}

// One member left: it is the main interval. The numbered one is kept; a numbered member merged
// into the main interval gets a map entry naming it.
TEST(SimplifySpansTest, OneMemberMergesWithTheMain) {
  Normalizing n(members("span", {1}) + R"(,{"func":"intLe","args":[{"func":"startOf","args":[)" +
                    ref(1) + "]},7]}",
                interval("m", R"("status":0,"startMin":2)") + "," +
                    interval("a", R"("status":0,"startMax":5)"));
  AstNode* m = named(n, "m");
  AstNode* a = named(n, "a");
  const int32_t mIndex = m->as<AstIntervalVar>()->varIndex;
  const int32_t aIndex = a->as<AstIntervalVar>()->varIndex;
  const uint32_t aId = a->id;
  ASSERT_EQ(n.run<SimplifySpans>(), PresolveStatus::Ok);
  EXPECT_EQ(n.count(AstKind::Span), 0u);
  EXPECT_EQ(n.model.node(aId), nullptr);  // a is gone: m stands for it everywhere
  EXPECT_EQ(n.root()->arg(0)->arg(0), m);
  EXPECT_EQ(intervalOf(m).startMin, 2);
  EXPECT_EQ(intervalOf(m).startMax, 5);
  EXPECT_EQ(n.context.intervalIdMap_[aIndex], static_cast<uint32_t>(mIndex) | MergedIdFlag);
  EXPECT_TRUE(n.context.renumberPending_);

  // An auxiliary main interval goes into the numbered member, and has no entry to write.
  Normalizing aux(members("span", {1}),
                  R"({"func":"_intervalVar","args":[],"name":"m","status":0},)" +
                      interval("a", R"("status":0)"));
  AstNode* a2 = named(aux, "a");
  const std::vector<uint32_t> before = aux.context.intervalIdMap_;
  ASSERT_EQ(aux.run<SimplifySpans>(), PresolveStatus::Ok);
  EXPECT_EQ(aux.count(AstKind::Span), 0u);
  EXPECT_EQ(aux.count(AstKind::IntervalVar), 1u);
  EXPECT_EQ(aux.model.node(a2->id), a2);
  EXPECT_EQ(aux.context.intervalIdMap_, before);
}

TEST(SimplifyAlternativesTest, AlternativeCosts) {
  // intAlternativeCost(m, [a, b], [5, 7]) beside its alternative.
  auto model = [](const std::string& bound) {
    return members("alternative", {1, 2}) +
           R"(,{"func":"intLe","args":[{"func":"intAlternativeCost","args":[)" + ref(0) + ",[" +
           ref(1) + "," + ref(2) + "],[5,7]]}," + bound + "]}";
  };
  // a absent: 7 times the presence of m.
  Normalizing one(model("9"), interval("m", R"("status":0)") + "," +
                                  interval("a", R"("status":2)") + "," +
                                  interval("b", R"("status":0)"));
  ASSERT_EQ(one.run<SimplifyAlternatives>(), PresolveStatus::Ok);
  AstNode* cost = one.roots(AstKind::IntLe).at(0)->arg(0);
  ASSERT_EQ(cost->kind, AstKind::IntTimes);
  EXPECT_EQ(rangeOf(cost->arg(0)).min, 7);
  ASSERT_EQ(cost->arg(1)->kind, AstKind::IntervalPresenceOf);
  EXPECT_EQ(cost->arg(1)->arg(0), named(one, "m"));

  // Both absent: the constant 0, and m absent.
  Normalizing none(model("9"), interval("m", R"("status":0)") + "," +
                                   interval("a", R"("status":2)") + "," +
                                   interval("b", R"("status":2)"));
  ASSERT_EQ(none.run<SimplifyAlternatives>(), PresolveStatus::Ok);
  AstNode* zero = none.roots(AstKind::IntLe).at(0)->arg(0);
  EXPECT_EQ(zero->kind, AstKind::IntConst);
  EXPECT_EQ(rangeOf(zero).min, 0);
  EXPECT_EQ(named(none, "m")->presenceStatus(), Absent);
}

// Was: an alternative with an optional main and one present option counted as certain, so
// folding dropped it although an absent main breaks it.
TEST(SimplifyAlternativesTest, OptionalMainBesideAPresentOptionIsKept) {
  Normalizing n(members("alternative", {1}),
                interval("m", R"("status":0,"startMin":0,"startMax":0,"endMin":2,"endMax":2)") +
                    "," + interval("a", R"("startMin":0,"startMax":0,"endMin":2,"endMax":2)"));
  ASSERT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok);
  EXPECT_EQ(n.roots(AstKind::Alternative).size(), 1u);
}

}  // namespace
}  // namespace morvane::model
