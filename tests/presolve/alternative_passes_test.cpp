// Alternative costs drawn out of linear expressions (weights per option, one alternative per
// cost, nested alternatives, optional expressions and auxiliary options left as they are) and
// precedences shared by every option lifted to the main interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/presolve/alternative_passes.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// An interval entry for the refs list. The default status 0 marks it optional, as opposed to
// status 2, which the tests use for absent.
std::string altItv(const std::string& name, const std::string& fields = R"("status":0)") {
  return namedInterval(name, fields);
}
// ref(r) points at the r-th entry of the refs list passed to Normalizing.
std::string altPresence(int r) {
  return R"({"func":"intervalPresenceOf","args":[)" + ref(r) + "]}";
}
// Joins already-serialized items into a JSON array, with a comma before every item but the first.
std::string altList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t k = 0; k < items.size(); ++k) out += (k ? "," : "") + items[k];
  return out + "]";
}
std::string altCall(const std::string& func, const std::vector<std::string>& args) {
  return R"({"func":")" + func + R"(","args":)" + altList(args) + "}";
}
// intLe(<linear form of kind>(coefficients, terms, 0), 100): a root that holds the form.
std::string altBounded(const std::string& kind, const std::string& coefficients,
                       const std::vector<std::string>& terms) {
  return altCall("intLe", {altCall(kind, {coefficients, altList(terms), "0"}), "100"});
}
// The present linear form is the one the cost transformer gathers presence terms from.
std::string altSum(const std::string& coefficients, const std::vector<std::string>& terms) {
  return altBounded("intPresentLinearExpr", coefficients, terms);
}
// Indexes are positions in the refs list: the main first, then the options in the order given.
std::string alternativeOf(int main, const std::vector<int>& options) {
  std::vector<std::string> refs;
  for (int o : options) refs.push_back(ref(o));
  return altCall("alternative", {ref(main), altList(refs)});
}
// Unnamed nodes come out as "?", so a lookup never dereferences a null name.
std::vector<std::string> altNames(const Normalizing& n, AstNode* array) {
  std::vector<std::string> out;
  for (uint32_t k = 0; k < array->argCount; ++k) {
    const std::string* text = n.model.nodeName(array->arg(k));
    out.push_back(text != nullptr ? *text : "?");
  }
  return out;
}
// The cost's options as "name:weight", sorted by name; the options themselves must come in
// interval-number order, auxiliary intervals (no number) last.
std::vector<std::string> altOptions(const Normalizing& n, AstNode* cost) {
  // Cost layout as read here: arg 0 is the main, arg 1 the options array, arg 2 the integer
  // weights, one weight per option.
  AstNode* options = cost->arg(1);
  const AstIntArray* weights = cost->arg(2)->as<AstIntArray>();
  EXPECT_EQ(options->argCount, weights->count);
  std::vector<std::string> out;
  uint32_t previous = 0;
  for (uint32_t k = 0; k < options->argCount; ++k) {
    const uint32_t number = static_cast<uint32_t>(options->arg(k)->as<AstIntervalVar>()->varIndex);
    EXPECT_TRUE(k == 0 || previous < number) << "options out of number order";
    previous = number;
    out.push_back(altNames(n, options)[k] + ":" + std::to_string(weights->values()[k]));
  }
  // Sorting makes the expected lists independent of option order; the order itself is checked
  // separately above.
  std::sort(out.begin(), out.end());
  return out;
}
using AltStrings = std::vector<std::string>;
// The expression the intLe root holds now.
AstNode* altBoundedForm(const Normalizing& n) { return n.roots(AstKind::IntLe).at(0)->arg(0); }

// Coefficients [3,5,2] on the presences of o1, o2, o1 give o1 3+2=5 and o2 5. o3 is an option
// absent from the sum, so it gets weight 0. The whole form becomes one cost over m, and that cost
// is present.
TEST(AlternativeCostTransformerTest, WeightsAreTheTotalCoefficientOfEachPresence) {
  const std::string refs =
      altItv("m") + "," + altItv("o1") + "," + altItv("o2") + "," + altItv("o3");
  Normalizing n(alternativeOf(0, {1, 2, 3}) + "," +
                    altSum("[3,5,2]", {altPresence(1), altPresence(2), altPresence(1)}),
                refs);
  ASSERT_EQ(n.run<AlternativeCostTransformer>(), PresolveStatus::Ok);
  AstNode* cost = altBoundedForm(n);
  ASSERT_EQ(cost->kind, AstKind::AlternativeCost) << n.text();
  EXPECT_EQ(cost->arg(0), n.named("m"));
  EXPECT_EQ(altOptions(n, cost), (AltStrings{"o1:5", "o2:5", "o3:0"}));
  EXPECT_EQ(cost->presenceStatus(), Present);
}

// Nothing to gather: one option (twice counts once), an optional or absent form.
TEST(AlternativeCostTransformerTest, FormsLeftAsTheyAre) {
  // Entry 3 is an optional integer variable (status 0) and entry 4 an absent one (status 2). The
  // second and third cases mix one of them into the form.
  const std::string refs = altItv("m") + "," + altItv("o1") + "," + altItv("o2") + "," +
                           R"({"func":"intVar","args":[],"min":0,"max":3,"status":0},)" +
                           R"({"func":"intVar","args":[],"min":0,"max":3,"status":2})";
  const std::string cases[] = {
      altSum("[3,2]", {altPresence(1), altPresence(1)}),
      altBounded("intOptionalLinearExpr", "[1,1,1]", {altPresence(1), altPresence(2), ref(3)}),
      altBounded("intOptionalLinearExpr", "[1,1,1]", {altPresence(1), altPresence(2), ref(4)}),
  };
  for (const std::string& form : cases) {
    Normalizing n(alternativeOf(0, {1, 2}) + "," + form, refs);
    // The node id is taken before the run, so an unchanged id shows the form was neither rebuilt
    // nor replaced.
    const uint32_t before = altBoundedForm(n)->id;
    ASSERT_EQ(n.run<AlternativeCostTransformer>(), PresolveStatus::Ok);
    EXPECT_EQ(altBoundedForm(n)->id, before) << form;
    EXPECT_EQ(n.count(AstKind::AlternativeCost), 0u) << form;
  }
}

TEST(AlternativeCostTransformerTest, OneCostPerAlternative) {
  const std::string refs = altItv("m") + "," + altItv("a1") + "," + altItv("a2") + "," +
                           altItv("n") + "," + altItv("b1") + "," + altItv("b2");
  // Coefficients [1,2,3,4] on a1, b1, a2, b2 split by alternative: m gets a1:1 and a2:3, and n
  // gets b1:2 and b2:4. The sum keeps two terms, one cost for each alternative.
  Normalizing n(alternativeOf(0, {1, 2}) + "," + alternativeOf(3, {4, 5}) + "," +
                    altSum("[1,2,3,4]", {altPresence(1), altPresence(4), altPresence(2),
                                         altPresence(5)}),
                refs);
  ASSERT_EQ(n.run<AlternativeCostTransformer>(), PresolveStatus::Ok);
  AstNode* form = altBoundedForm(n);
  ASSERT_EQ(form->kind, AstKind::LinearExpr) << n.text();
  AstNode* terms = form->arg(1);
  ASSERT_EQ(terms->argCount, 2u) << n.text();
  for (uint32_t k = 0; k < 2; ++k) {
    AstNode* cost = terms->arg(k);
    ASSERT_EQ(cost->kind, AstKind::AlternativeCost);
    // The order of the two cost terms is not assumed; the main of each cost tells which
    // alternative it belongs to.
    const bool first = cost->arg(0) == n.named("m");
    EXPECT_EQ(altOptions(n, cost), first ? (AltStrings{"a1:1", "a2:3"})
                                         : (AltStrings{"b1:2", "b2:4"}));
  }
}

// An outer alternative over m and c, m the main of an inner one over a and b: one cost over the
// outer alternative, m replaced by the inner options.
TEST(AlternativeCostTransformerTest, NestedAlternativeFoldsIntoTheOuterCost) {
  const std::string refs = altItv("M") + "," + altItv("m") + "," + altItv("c") + "," +
                           altItv("a") + "," + altItv("b");
  // Refs are M 0, m 1, c 2, a 3, b 4. Coefficients [1,1,2] on a, b, c give a:1, b:1, c:2, all
  // under M, with no separate term for m.
  Normalizing n(alternativeOf(0, {1, 2}) + "," + alternativeOf(1, {3, 4}) + "," +
                    altSum("[1,1,2]", {altPresence(3), altPresence(4), altPresence(2)}),
                refs);
  ASSERT_EQ(n.run<AlternativeCostTransformer>(), PresolveStatus::Ok);
  AstNode* cost = altBoundedForm(n);
  ASSERT_EQ(cost->kind, AstKind::AlternativeCost) << n.text();
  EXPECT_EQ(cost->arg(0), n.named("M"));
  EXPECT_EQ(altOptions(n, cost), (AltStrings{"a:1", "b:1", "c:2"}));
}

// An auxiliary option has no number: its presence term stays, the cost lists it with weight 0.
TEST(AlternativeCostTransformerTest, AuxiliaryOptionKeepsItsPresenceTerm) {
  // x at index 1 is an _intervalVar, so it has no interval number.
  const std::string refs = altItv("m") + R"(,{"func":"_intervalVar","args":[],"name":"x",)" +
                           R"("status":0},)" + altItv("o2") + "," + altItv("o3");
  // Weights [4,1,2] on x, o2, o3. The coefficient 4 stays on x's own presence term, and the cost
  // gets o2:1, o3:2 and x:0.
  Normalizing n(alternativeOf(0, {1, 2, 3}) + "," +
                    altSum("[4,1,2]", {altPresence(1), altPresence(2), altPresence(3)}),
                refs);
  ASSERT_EQ(n.run<AlternativeCostTransformer>(), PresolveStatus::Ok);
  AstNode* form = altBoundedForm(n);
  ASSERT_EQ(form->kind, AstKind::LinearExpr) << n.text();
  AstNode* terms = form->arg(1);
  ASSERT_EQ(terms->argCount, 2u);
  // The order of the two remaining terms is not assumed; the presence term is found by its kind.
  AstNode* presence = terms->arg(0)->kind == AstKind::IntervalPresenceOf ? terms->arg(0)
                                                                          : terms->arg(1);
  AstNode* cost = terms->arg(0) == presence ? terms->arg(1) : terms->arg(0);
  EXPECT_EQ(presence->arg(0), n.named("x"));
  ASSERT_EQ(cost->kind, AstKind::AlternativeCost);
  EXPECT_EQ(altOptions(n, cost), (AltStrings{"o2:1", "o3:2", "x:0"}));
}

// Weights that would leave the value range: the expression keeps its terms.
TEST(AlternativeCostTransformerTest, WeightOutsideTheValueRangeIsNotMade) {
  const std::string refs = altItv("m") + "," + altItv("o1") + "," + altItv("o2");
  // o1's presences sum to 1000000000+1000000000 = 2000000000. The test expects no cost to be made,
  // so the sum keeps all three original terms.
  Normalizing n(alternativeOf(0, {1, 2}) + "," +
                    altSum("[1000000000,1000000000,1]",
                           {altPresence(1), altPresence(1), altPresence(2)}),
                refs);
  ASSERT_EQ(n.run<AlternativeCostTransformer>(), PresolveStatus::Ok);
  EXPECT_EQ(n.count(AstKind::AlternativeCost), 0u) << n.text();
  EXPECT_EQ(altBoundedForm(n)->arg(1)->argCount, 3u);
}

// ---- Precedences of options lifted to the main ----

struct AltPrecedence {
  // The name of the precedence form, as altPrecedence spells it.
  std::string form;
  std::string first;
  std::string second;
  // The delay's node name: empty when the precedence has no delay, "?" when the delay node has no
  // name.
  std::string delay;
};

std::vector<AltPrecedence> altPrecedences(const Normalizing& n) {
  std::vector<AltPrecedence> out;
  // Indexed directly by precedenceType, so an entry out of step with that numbering would misname
  // every precedence the tests read.
  static const char* forms[] = {"endBeforeEnd", "endBeforeStart", "startBeforeEnd",
                                "startBeforeStart", "endAtEnd", "endAtStart", "startAtEnd",
                                "startAtStart"};
  for (AstNode* p : n.roots(AstKind::Precedence)) {
    AstNode* d = p->arg(2);
    const std::string* delay = d != nullptr ? n.model.nodeName(d) : nullptr;
    out.push_back({forms[p->as<AstPrecedence>()->precedenceType],
                   *n.model.nodeName(p->arg(0)), *n.model.nodeName(p->arg(1)),
                   d == nullptr ? "" : delay != nullptr ? *delay : "?"});
  }
  return out;
}

// A negative delay, the default, leaves out the third argument, giving a precedence with no delay.
std::string altPrecedence(const std::string& form, int a, int b, int delay = -1) {
  std::vector<std::string> args = {ref(a), ref(b)};
  if (delay >= 0) args.push_back(ref(delay));
  return altCall(form, args);
}

// refs: m 0, o1 1, o2 2, y 3, d 4 (a delay variable), e 5 (another), z 6.
const std::string kAltLiftRefs = altItv("m") + "," + altItv("o1") + "," + altItv("o2") + "," +
                                 altItv("y", "") +
                                 R"(,{"func":"intVar","args":[],"min":0,"max":5,"name":"d"})" +
                                 R"(,{"func":"intVar","args":[],"min":0,"max":5,"name":"e"},)" +
                                 altItv("z", "");

TEST(AlternativePrecedenceTransformerTest, SharedPrecedenceMovesToTheMain) {
  struct Case {
    std::string model;
    std::string first;
    std::string second;
  };
  // In the first case, both options end before y starts with delay d, which becomes m before y
  // with d. In the second case, y comes first and the options are listed as o2 then o1, which
  // becomes y before m; the listing order of the group does not matter.
  const Case cases[] = {
      {altPrecedence("endBeforeStart", 1, 3, 4) + "," + altPrecedence("endBeforeStart", 2, 3, 4),
       "m", "y"},
      {altPrecedence("endBeforeStart", 3, 2, 4) + "," + altPrecedence("endBeforeStart", 3, 1, 4),
       "y", "m"},
  };
  for (const Case& c : cases) {
    Normalizing n(alternativeOf(0, {1, 2}) + "," + c.model, kAltLiftRefs);
    ASSERT_EQ(n.run<AlternativePrecedenceTransformer>(), PresolveStatus::Ok);
    const std::vector<AltPrecedence> left = altPrecedences(n);
    ASSERT_EQ(left.size(), 1u) << n.text();
    EXPECT_EQ(left[0].form, "endBeforeStart");
    EXPECT_EQ(left[0].first, c.first);
    EXPECT_EQ(left[0].second, c.second);
    EXPECT_EQ(left[0].delay, "d");
    // Counting all Precedence nodes, not only roots, shows the options' precedences are gone, not
    // just detached.
    EXPECT_EQ(n.count(AstKind::Precedence), 1u) << "the options' precedences are deleted";
  }
}

// A group with a member missing or different changes nothing.
TEST(AlternativePrecedenceTransformerTest, IncompleteGroupsStay) {
  const std::string one = altPrecedence("endBeforeStart", 1, 3, 4);
  // Each case pairs the o1 precedence with a second one that breaks the group in one respect. Both
  // must remain as written, and neither may name m.
  const std::string cases[] = {
      one + "," + altPrecedence("endBeforeStart", 2, 3, 5),    // another delay node
      one + "," + altPrecedence("startBeforeStart", 2, 3, 4),  // another form
      one + "," + altPrecedence("endBeforeStart", 2, 6, 4),    // towards another interval
      one + "," + altPrecedence("endBeforeStart", 3, 2, 4),    // the other way round
      one + "," + altPrecedence("endBeforeStart", 1, 6, 4),    // one option only
  };
  for (const std::string& model : cases) {
    Normalizing n(alternativeOf(0, {1, 2}) + "," + model, kAltLiftRefs);
    ASSERT_EQ(n.run<AlternativePrecedenceTransformer>(), PresolveStatus::Ok);
    const std::vector<AltPrecedence> left = altPrecedences(n);
    ASSERT_EQ(left.size(), 2u) << model;
    for (const AltPrecedence& p : left) EXPECT_NE(p.first, "m") << model;
  }
  // An alternative with a single option never lifts.
  Normalizing single(alternativeOf(0, {1}) + "," + one + "," +
                         altPrecedence("endBeforeStart", 2, 3, 4),
                     kAltLiftRefs);
  // alternativeOf(0, {1}) gives m only the option o1, so o2 is no option here and neither
  // precedence may be lifted.
  ASSERT_EQ(single.run<AlternativePrecedenceTransformer>(), PresolveStatus::Ok);
  EXPECT_EQ(altPrecedences(single).size(), 2u);
}

// Every option of one alternative before every option of another: the first lift makes
// precedences from the first main, the second lifts those to the second main.
TEST(AlternativePrecedenceTransformerTest, BothSidesLiftInTurn) {
  const std::string refs = altItv("m") + "," + altItv("o1") + "," + altItv("o2") + "," +
                           altItv("n") + "," + altItv("p1") + "," + altItv("p2");
  // Four precedences, each option of m ending before the end of each option of n, none with a
  // delay.
  std::string model = alternativeOf(0, {1, 2}) + "," + alternativeOf(3, {4, 5});
  for (int a : {1, 2}) {
    for (int b : {4, 5}) model += "," + altPrecedence("endBeforeEnd", a, b);
  }
  Normalizing n(model, refs);
  // Lifting over m gives m before p1 and m before p2. Lifting those over n leaves the single
  // precedence m before n, with no delay.
  ASSERT_EQ(n.run<AlternativePrecedenceTransformer>(), PresolveStatus::Ok);
  const std::vector<AltPrecedence> left = altPrecedences(n);
  ASSERT_EQ(left.size(), 1u) << n.text();
  EXPECT_EQ(left[0].form, "endBeforeEnd");
  EXPECT_EQ(left[0].first, "m");
  EXPECT_EQ(left[0].second, "n");
  EXPECT_EQ(left[0].delay, "");
}

}  // namespace
}  // namespace morvane::model
