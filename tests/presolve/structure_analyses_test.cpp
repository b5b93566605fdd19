// The structure analyses: the SetTimes dominance flag, the work-breakdown order of alternatives
// and spans (and its loop warning), end points implied through fixed lengths and equality
// precedences, and the structure list of the structural LNS neighbourhood.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/presolve/structure_analyses.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Builds the text of one call node by pasting args in as raw text, so the caller passes
// already-serialised arguments joined by commas; for example saCall("endOf", ref(0)) gives
// {"func":"endOf","args":[ followed by the text of ref(0) and ]}.
std::string saCall(const std::string& func, const std::string& args) {
  return R"({"func":")" + func + R"(","args":[)" + args + "]}";
}
// Serialises refs as a JSON array of ref texts, putting a comma only before the second and later
// items, so an empty vector yields "[]".
std::string saList(const std::vector<int>& refs) {
  std::string out = "[";
  for (size_t k = 0; k < refs.size(); ++k) out += (k ? "," : "") + ref(refs[k]);
  return out + "]";
}
// After an analysis has run, no model node may still carry PassMark; null slots in the node list
// are skipped rather than dereferenced.
bool saNoPassMark(const Normalizing& n) {
  for (AstNode* node : n.model.nodes()) {
    if (node != nullptr && node->hasFlag(AstNode::PassMark)) return false;
  }
  return true;
}

// Each case adds its constraints to a shared base precedence and expects setTimesDominance_ to be
// true only when every constraint and the objective keep the rule. The last model, which has no
// interval at all, shows that the flag is set when there is nothing to check.
TEST(AnalyzeSetTimesDominanceTest, RuleHoldsOnlyForRegularModels) {
  // refs: a 0, b 1, c 2, x 3 (an integer variable).
  const std::string refs = namedInterval("a", R"("lengthMin":1)") + "," + namedInterval("b") + "," +
                           namedInterval("c", R"("status":0)") +
                           R"(,{"func":"intVar","args":[],"min":0,"max":9})";
  // Used as the objective of the first case: minimising the larger of a's and b's ends counts as
  // minimising a last end, which the rule accepts.
  const std::string ends = saCall("intMax", "[" + saCall("endOf", ref(0)) + "," +
                                                saCall("endOf", ref(1)) + "]");
  struct Case {
    const char* what;
    std::string model;
    std::string objective;
    bool holds;
  };
  // Going by the case results, the rule holds for endBeforeStart with a delay of 2 or none,
  // alternatives, cumulLe over pulses, a root over presences, and maximising a negated end. It
  // fails for noOverlap, startBeforeStart, a delay of -1, a span, a range test over an integer
  // variable, minimising a length, maximising an end and minimising an integer variable.
  const Case cases[] = {
      {"precedences, alternatives, cumulLe over pulses, minimising the last end",
       saCall("endBeforeStart", ref(0) + "," + ref(1) + ",2") + "," +
           saCall("endBeforeStart", ref(0) + "," + ref(1)) + "," +
           saCall("alternative", ref(0) + "," + saList({2})) + "," +
           saCall("cumulLe", saCall("pulse", ref(0) + ",1") + ",1"),
       saCall("minimize", ends), true},
      {"a noOverlap", saCall("noOverlap", saCall("sequenceVar", saList({0, 1}))), "", false},
      {"startBeforeStart", saCall("startBeforeStart", ref(0) + "," + ref(1)), "", false},
      {"endBeforeStart with delay -1", saCall("endBeforeStart", ref(0) + "," + ref(1) + ",-1"),
       "", false},
      {"a span", saCall("span", ref(0) + "," + saList({1})), "", false},
      {"a root range test over an integer variable", saCall("intInRange", ref(3) + ",1,4"), "",
       false},
      {"a root over presences only",
       saCall("boolOr", saCall("intervalPresenceOf", ref(2)) + "," +
                            saCall("intervalPresenceOf", ref(0))),
       "", true},
      {"minimising a length", "", saCall("minimize", saCall("lengthOf", ref(0))), false},
      {"maximising an end", "", saCall("maximize", saCall("endOf", ref(0))), false},
      {"maximising -end", "",
       saCall("maximize", saCall("intPresentLinearExpr",
                                 "[-1],[" + saCall("endOf", ref(0)) + "],0")),
       true},
      {"minimising an integer variable", "", saCall("minimize", ref(3)), false},
  };
  // Every model reads the intervals through a precedence that keeps the rule.
  const std::string base = saCall("endBeforeStart", ref(0) + "," + ref(1));
  for (const Case& c : cases) {
    // The comma is added only when the case has constraints of its own, so the cases with only an
    // objective do not produce a dangling separator.
    Normalizing n(base + (c.model.empty() ? "" : "," + c.model), refs, c.objective);
    ASSERT_EQ(n.run<AnalyzeSetTimesDominance>(), PresolveStatus::Ok) << c.what;
    EXPECT_EQ(n.context.setTimesDominance_, c.holds) << c.what << "\n" << n.text();
    EXPECT_TRUE(saNoPassMark(n)) << c.what;
  }
  // The integer variable sits at ref 0 here, since this model declares no interval.
  Normalizing none(saCall("intInRange", R"({"ref":0},1,4)"),
                   R"({"func":"intVar","args":[],"min":0,"max":9})");
  ASSERT_EQ(none.run<AnalyzeSetTimesDominance>(), PresolveStatus::Ok);
  EXPECT_TRUE(none.context.setTimesDominance_) << "no interval at all";
}

TEST(WBSAnalyzerTest, MainsAboveLoopFreeHierarchiesHaveBothEndsImplied) {
  // refs: a 0, b 1, c 2, d 3, e 4.
  const std::string refs = namedInterval("a") + "," + namedInterval("b", R"("status":0)") + "," +
                           namedInterval("c", R"("status":0)") + "," + namedInterval("d", R"("status":0)") +
                           "," + namedInterval("e", R"("status":0)");
  auto implied = [](const Normalizing& n, const char* name) {
    return n.named(name)->hasValueFlag(AstNode::BothEndsImpliedFlag);
  };
  // Builds a two-level hierarchy: a spans b and c, and b is the main of an alternative over d and
  // e. Only the mains a and b get BothEndsImpliedFlag; the leaves c, d and e do not.
  Normalizing n(saCall("span", ref(0) + "," + saList({1, 2})) + "," +
                    saCall("alternative", ref(1) + "," + saList({3, 4})),
                refs);
  ASSERT_EQ(n.run<WBSAnalyzer>(), PresolveStatus::Ok);
  EXPECT_TRUE(implied(n, "a"));
  EXPECT_TRUE(implied(n, "b"));
  for (const char* leaf : {"c", "d", "e"}) EXPECT_FALSE(implied(n, leaf)) << leaf;
  EXPECT_TRUE(n.reporter.warnings.empty());
  EXPECT_TRUE(saNoPassMark(n));

  // a and b span each other, forming a loop. Neither of them is marked, but c is still marked
  // because it is the main of an alternative outside the loop. A warning level of 1 reports the
  // loop once, while level 0 suppresses the report.
  for (uint32_t level : {1u, 0u}) {
    Normalizing loop(saCall("span", ref(0) + "," + saList({1})) + "," +
                         saCall("span", ref(1) + "," + saList({0})) + "," +
                         saCall("alternative", ref(2) + "," + saList({3, 4})),
                     refs);
    loop.parameters.warningLevel = level;
    ASSERT_EQ(loop.run<WBSAnalyzer>(), PresolveStatus::Ok);
    EXPECT_FALSE(implied(loop, "a"));
    EXPECT_FALSE(implied(loop, "b"));
    EXPECT_TRUE(implied(loop, "c")) << "a main apart from the loop is still ordered";
    if (level != 0) {
      EXPECT_EQ(loop.reporter.warnings,
                std::vector<std::string>{"Loop in work breakdown structure detected.\n"});
    } else {
      EXPECT_TRUE(loop.reporter.warnings.empty());
    }
    EXPECT_TRUE(saNoPassMark(loop));
  }
}

// The relation codes follow the case labels: 0 means nothing is known, 1 means x's presence
// implies y's, 2 means y's implies x's, 3 means the two are equivalent and 4 means they are
// mutually exclusive. In each tie only one of the two equal points is marked. It is the optional
// side when the other side is present, and x when both are present or equivalent.
TEST(ImpliedByPrecedenceAnalyzerTest, PointsTiedByEqualities) {
  // x 0 and y 1 with the statuses of the case; z 2 of fixed length; w 3 auxiliary; 4 a delay
  // variable.
  struct Case {
    const char* what;
    std::string x;
    std::string y;
    std::string model;
    uint8_t relation;
    uint8_t xFlags;
    uint8_t yFlags;
  };
  constexpr uint8_t S = AstNode::StartImpliedFlag;
  constexpr uint8_t E = AstNode::EndImpliedFlag;
  const std::string optional = R"("status":0)";
  const std::string sAs = saCall("startAtStart", ref(0) + "," + ref(1));
  const Case cases[] = {
      {"startAtStart, y present", optional, "", sAs, 0, S, 0},
      {"startAtStart, x present and y optional", "", optional, sAs, 0, 0, S},
      {"both optional, nothing known", optional, optional, sAs, 0, 0, 0},
      {"both optional, mutually exclusive", optional, optional, sAs, 4, 0, 0},
      {"both optional, equivalent", optional, optional, sAs, 3, S, 0},
      // x's start follows y's only while y is present whenever x is (x's presence implies y's).
      {"both optional, y's presence implies x's", optional, optional, sAs, 2, 0, S},
      {"both optional, x's presence implies y's", optional, optional, sAs, 1, S, 0},
      {"startAtEnd marks y's end first", "", "", saCall("startAtEnd", ref(0) + "," + ref(1)), 0,
       0, E},
      {"endAtStart marks x's end first", "", "", saCall("endAtStart", ref(0) + "," + ref(1)), 0,
       E, 0},
      {"a cycle marks the first point only", "", "",
       sAs + "," + saCall("startAtStart", ref(1) + "," + ref(0)), 0, S, 0},
      {"a delay not fixed", "", "",
       saCall("startAtStart", ref(0) + "," + ref(1) + "," + ref(4)),
       0, 0, 0},
      {"an auxiliary interval takes no part", "", "",
       saCall("startAtStart", ref(3) + "," + ref(1)) + "," +
           saCall("startAtStart", ref(0) + "," + ref(3)),
       0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string refs = namedInterval("x", c.x) + "," + namedInterval("y", c.y) + "," +
                             namedInterval("z", R"("lengthMin":3,"lengthMax":3)") +
                             R"(,{"func":"_intervalVar","args":[],"name":"w"})" +
                             R"(,{"func":"intVar","args":[],"min":0,"max":2})";
    // z is read by a precedence that ties nothing.
    Normalizing n(c.model + "," + saCall("endBeforeEnd", ref(2) + "," + ref(2)), refs);
    // Every precedence root, including the endBeforeEnd on z, receives the case's relation code,
    // so z's expected end flag has to hold under each code.
    for (AstNode* p : n.roots(AstKind::Precedence)) p->setPresenceRelation(c.relation);
    ASSERT_EQ(n.run<ImpliedByPrecedenceAnalyzer>(), PresolveStatus::Ok) << c.what;
    const uint8_t mask = S | E;
    EXPECT_EQ(n.named("x")->valueFlags & mask, c.xFlags) << c.what;
    EXPECT_EQ(n.named("y")->valueFlags & mask, c.yFlags) << c.what;
    // z has a length fixed at 3, so its end follows from its start. It is therefore marked E in
    // every case, whatever the relation code.
    EXPECT_EQ(n.named("z")->valueFlags & mask, E) << c.what << ": a fixed length";
    // The check runs only when a node named w is found.
    if (AstNode* w = n.named("w")) {
      EXPECT_EQ(w->valueFlags & mask, 0) << c.what;
    }
  }
}

// Splits each 64-bit entry into its low 32 bits as the first interval and its high 32 bits as the
// second; for example (1 << 32) | 2 becomes the pair (2, 1).
std::vector<std::pair<uint32_t, uint32_t>> saEntries(const Normalizing& n) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint64_t e : n.context.lnsStructures_) out.push_back({uint32_t(e), uint32_t(e >> 32)});
  return out;
}

// The expected counts are 2 per option for the main-option pairs in both directions, so 4 options
// give 8 and 6 options give 12. With 4 options under a limit of 5, the options are also paired
// with each other, adding 4 × 3 = 12 ordered pairs for 20 in all. With 6 options over 5, or 4
// options over 3, only the main-option pairs remain.
TEST(ExtractStructureTest, RelatedIntervalsBothWays) {
  // Small structures off (limit 2): the alternative's rule alone.
  std::string refs = namedInterval("m");
  for (int k = 1; k <= 6; ++k) refs += "," + namedInterval("o" + std::to_string(k), R"("status":0)");
  struct Case {
    uint32_t optionCount;
    uint32_t alternativeLimit;
    size_t entries;
  };
  for (const Case& c : {Case{4, 5, 8 + 12}, Case{6, 5, 12}, Case{4, 3, 8}}) {
    std::vector<int> options;
    for (uint32_t k = 1; k <= c.optionCount; ++k) options.push_back(int(k));
    Normalizing n(saCall("alternative", ref(0) + "," + saList(options)), refs);
    n.parameters.workerTemplate.lnsStructureAlternativeLimit = c.alternativeLimit;
    n.parameters.workerTemplate.lnsSmallStructureLimit = 2;
    ASSERT_EQ(n.run<ExtractStructure>(), PresolveStatus::Ok);
    const auto entries = saEntries(n);
    EXPECT_EQ(entries.size(), c.entries) << c.optionCount << " options";
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    // Each entry must join two different intervals, and its reverse must also be present, so the
    // list is sorted and symmetric with no self pairs.
    for (const auto& [a, b] : entries) {
      EXPECT_NE(a, b);
      EXPECT_TRUE(std::binary_search(entries.begin(), entries.end(), std::make_pair(b, a)));
    }
  }
}

TEST(ExtractStructureTest, SmallStructuresRelateTheirIntervals) {
  // a 0, b 1, c 2 on a noOverlap; w 3 auxiliary, v 4 numbered, in a precedence.
  const std::string refs = namedInterval("a") + "," + namedInterval("b") + "," + namedInterval("c") +
                           R"(,{"func":"_intervalVar","args":[],"name":"w"},)" + namedInterval("v");
  const std::string model = saCall("noOverlap", saCall("sequenceVar", saList({0, 1, 2}))) + "," +
                            saCall("endBeforeStart", ref(3) + "," + ref(4));
  // A limit of 3 admits the three-interval noOverlap and relates all 6 ordered pairs of a, b and
  // c, while a limit of 2 excludes it and yields no entries. The precedence that involves the
  // auxiliary w adds nothing under either limit.
  for (uint32_t limit : {3u, 2u}) {
    Normalizing n(model, refs);
    n.parameters.workerTemplate.lnsSmallStructureLimit = limit;
    ASSERT_EQ(n.run<ExtractStructure>(), PresolveStatus::Ok);
    const std::vector<std::pair<uint32_t, uint32_t>> expected =
        limit == 3 ? std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}, {1, 0},
                                                                  {1, 2}, {2, 0}, {2, 1}}
                   : std::vector<std::pair<uint32_t, uint32_t>>{};
    EXPECT_EQ(saEntries(n), expected) << "limit " << limit;
  }
}

// The structure limits must agree across workers.
TEST(ExtractStructureTest, DisagreeingWorkersRaise) {
  Normalizing n(saCall("endBeforeStart", ref(0) + "," + ref(1)), namedInterval("a") + "," + namedInterval("b"));
  // The override starts as a copy of the template, so the small-structure limit of 7 is the only
  // setting in which this worker differs.
  n.parameters.workerOverrides.push_back(n.parameters.workerTemplate);
  n.parameters.workerOverrides[0].lnsSmallStructureLimit = 7;
  EXPECT_THROW(n.run<ExtractStructure>(), std::runtime_error);
}

}  // namespace
}  // namespace morvane::model
