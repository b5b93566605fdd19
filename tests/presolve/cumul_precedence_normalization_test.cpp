// Cumul and precedence normalisation: one flat cumulSum under every capacity constraint, pulses
// that can never fit eliminated only where that is sound, and fixed delays folded into the
// choice of start or end points.
#include <gtest/gtest.h>

#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

std::string intervalWith(const std::string& fields) {
  return R"({"func":"intervalVar","args":[)" + std::string(fields.empty() ? "]" : "],") + fields +
         "}";
}
std::string pulse(int interval, const std::string& height) {
  return R"({"func":"pulse","args":[)" + ref(interval) + "," + height + "]}";
}

// The terms under the only capacity constraint: (interval id, height low, height high).
struct Term {
  AstNode* interval;
  int32_t lo, hi;
  bool operator==(const Term&) const = default;
};
std::vector<Term> termsOf(const Normalizing& n) {
  AstNode* root = n.root();
  AstNode* sum = root->arg(0);
  EXPECT_EQ(sum->kind, AstKind::CumulSum) << n.text();
  std::vector<Term> out;
  AstNode* elements = sum->arg(0);
  for (uint32_t i = 0; i < elements->argCount; ++i) {
    AstNode* t = elements->arg(i);
    EXPECT_EQ(t->kind, AstKind::Pulse);
    out.push_back({t->arg(0), rangeOf(t->arg(1)).min, rangeOf(t->arg(1)).max});
  }
  return out;
}

TEST(NormalizeCumulsTest, FlattensIntoOneSumWithNegatedHeights) {
  const std::string model = R"({"func":"cumulLe","args":[{"func":"cumulMinus","args":[)" +
                            pulse(0, "2") + "," + pulse(1, "3") + "]},4]}";
  Normalizing n(model, intervalWith("") + "," + intervalWith(""));
  ASSERT_EQ(n.run<NormalizeCumuls>(), PresolveStatus::Ok);
  const std::vector<Term> terms = termsOf(n);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].lo, 2);
  EXPECT_EQ(terms[1].lo, -3);
  EXPECT_EQ(terms[1].hi, -3);
  EXPECT_NE(terms[0].interval, terms[1].interval);

  // A single pulse over a variable height becomes a sum of one; a sum already flat stays.
  Normalizing single(R"({"func":"cumulLe","args":[)" + pulse(0, ref(1)) + ",5]}",
                     intervalWith("") + R"(,{"func":"intVar","args":[],"max":3})");
  ASSERT_EQ(single.run<NormalizeCumuls>(), PresolveStatus::Ok);
  ASSERT_EQ(termsOf(single).size(), 1u);
  const uint32_t sumId = single.root()->arg(0)->id;
  ASSERT_EQ(single.run<NormalizeCumuls>(), PresolveStatus::Ok);
  EXPECT_EQ(single.root()->arg(0)->id, sumId);
}

TEST(NormalizeCumulsTest, TermsThatNeverContributeAreDropped) {
  const std::string model = R"({"func":"cumulGe","args":[{"func":"cumulSum","args":[[)" +
                            pulse(0, "0") + "," + pulse(1, "2") + "," + pulse(2, "2") + "," +
                            pulse(3, "1") + "]]},0]}";
  Normalizing n(model, intervalWith("") + "," + intervalWith(R"("status":2)") + "," +
                           intervalWith(R"("lengthMax":0)") + "," + intervalWith(""));
  ASSERT_EQ(n.run<NormalizeCumuls>(), PresolveStatus::Ok);
  const std::vector<Term> terms = termsOf(n);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].lo, 1);
}

// cumulLe(cumulSum([pulse(x, 7), pulse(y, 2)]), 5) for several x.
TEST(NormalizeCumulsTest, PulsesAboveTheCapacity) {
  struct Case {
    std::string x;
    std::string height;
    PresolveStatus status;
    size_t terms;
    PresenceStatus presence;
    int32_t lengthMax;
  };
  const Case cases[] = {
      {R"("lengthMin":3,"lengthMax":5)", "7", PresolveStatus::Infeasible, 1, Present, 5},
      {R"("lengthMin":3,"lengthMax":5,"status":0)", "7", PresolveStatus::Ok, 1, Absent, 5},
      {R"("lengthMax":4)", "7", PresolveStatus::Ok, 1, Present, 0},
      // Was: the pulse left the sum with no rule for an optional interval that may be empty.
      {R"("lengthMax":4,"status":0)", "7", PresolveStatus::Ok, 2, Optional, 4},
      // Was: an optional height above the capacity made the model infeasible, though an absent
      // height adds nothing.
      {R"("lengthMin":3,"lengthMax":3)", ref(2), PresolveStatus::Ok, 2, Present, 3},
  };
  for (const Case& c : cases) {
    const std::string model = R"({"func":"cumulLe","args":[{"func":"cumulSum","args":[[)" +
                              pulse(0, c.height) + "," + pulse(1, "2") + "]]},5]}";
    Normalizing n(model, intervalWith(c.x) + "," + intervalWith("") +
                             R"(,{"func":"intVar","args":[],"min":7,"max":9,"status":0})");
    AstNode* x = n.root()->arg(0)->arg(0)->arg(0)->arg(0);
    EXPECT_EQ(n.run<NormalizeCumuls>(), c.status) << c.x;
    if (c.status != PresolveStatus::Ok) continue;
    EXPECT_EQ(termsOf(n).size(), c.terms) << c.x;
    EXPECT_EQ(x->presenceStatus(), c.presence) << c.x;
    EXPECT_EQ(intervalOf(x).lengthMax, c.lengthMax) << c.x;
  }
}

// Was: a pulse of 7 under capacity 5 was eliminated although a negative pulse on the same
// interval brings the sum back to 4.
TEST(NormalizeCumulsTest, NegativeHeightsKeepEveryPulse) {
  const std::string model = R"({"func":"cumulLe","args":[{"func":"cumulMinus","args":[)" +
                            pulse(0, "7") + "," + pulse(0, "3") + "]},5]}";
  Normalizing n(model, intervalWith(R"("lengthMin":2,"lengthMax":2)"));
  ASSERT_EQ(n.run<NormalizeCumuls>(), PresolveStatus::Ok);
  EXPECT_EQ(termsOf(n).size(), 2u);
  EXPECT_EQ(n.first(AstKind::IntervalVar)->presenceStatus(), Present);
}

TEST(NormalizePrecedencesTest, FixedDelaysMoveToTheOtherEnd) {
  struct Case {
    std::string func;
    std::string a;      // fields of A
    std::string delay;  // "" for none
    int32_t form;       // after
    int32_t delayAfter;  // 0 for none
  };
  const std::string len3 = R"("lengthMin":3,"lengthMax":3)";
  const Case cases[] = {
      {"startBeforeStart", len3, "5", 1, 2},
      {"startBeforeStart", len3, "3", 1, 0},
      {"endBeforeStart", len3, "5", 1, 5},  // needs a start point: unchanged
      {"endBeforeStart", R"("lengthMin":10,"lengthMax":10)", "-4", 3, 6},
      {"endBeforeStart", "", "0", 1, 0},
      {"endBeforeStart", "", ref(2), 1, 5},  // a variable fixed to 5
      // Would leave the value range: the delay stays where it is.
      {"endBeforeStart", R"("lengthMin":1431655764,"lengthMax":1431655764,"startMin":-715827882)",
       "-1", 1, -1},
  };
  for (const Case& c : cases) {
    std::string model = R"({"func":")" + c.func + R"(","args":[)" + ref(0) + "," + ref(1);
    if (!c.delay.empty()) model += "," + c.delay;
    Normalizing n(model + "]}", intervalWith(c.a) + "," + intervalWith("") +
                                    R"(,{"func":"intVar","args":[],"min":5,"max":5})");
    ASSERT_EQ(n.run<NormalizePrecedences>(), PresolveStatus::Ok) << c.func << " " << c.delay;
    AstNode* p = n.root();
    ASSERT_EQ(p->kind, AstKind::Precedence);
    EXPECT_EQ(p->as<AstPrecedence>()->precedenceType, c.form) << c.func << " " << c.delay;
    AstNode* delay = p->arg(2);
    if (c.delayAfter == 0) {
      EXPECT_EQ(delay, nullptr) << c.func << " " << c.delay;
    } else {
      ASSERT_NE(delay, nullptr) << c.func << " " << c.delay;
      EXPECT_EQ(delay->kind, AstKind::IntConst);
      EXPECT_EQ(rangeOf(delay).min, c.delayAfter) << c.func << " " << c.delay;
    }
  }
}

TEST(NormalizePrecedencesTest, PrecedenceOnAnAbsentIntervalGoes) {
  Normalizing n(R"({"func":"endBeforeStart","args":[)" + ref(0) + "," + ref(1) + "]}",
                intervalWith(R"("status":2)") + "," + intervalWith(""));
  ASSERT_EQ(n.run<NormalizePrecedences>(), PresolveStatus::Ok);
  EXPECT_TRUE(n.roots().empty());
  EXPECT_EQ(n.count(AstKind::Precedence), 0u);
}

}  // namespace
}  // namespace morvane::model
