#include <gtest/gtest.h>

#include "model/model.h"

namespace morvane::model {
namespace {

struct Domain {
  int32_t startMin, startMax, endMin, endMax, lengthMin, lengthMax;
};

AstIntervalVar* interval(Model& model, Domain d, PresenceStatus presence) {
  AstIntervalVar* v =
      model.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
  v->startMin = d.startMin;
  v->startMax = d.startMax;
  v->endMin = d.endMin;
  v->endMax = d.endMax;
  v->lengthMin = d.lengthMin;
  v->lengthMax = d.lengthMax;
  v->setPresenceStatus(presence);
  return v;
}

Domain domainOf(const AstIntervalVar* v) {
  return {v->startMin, v->startMax, v->endMin, v->endMax, v->lengthMin, v->lengthMax};
}

bool operator==(const Domain& a, const Domain& b) {
  return a.startMin == b.startMin && a.startMax == b.startMax && a.endMin == b.endMin &&
         a.endMax == b.endMax && a.lengthMin == b.lengthMin && a.lengthMax == b.lengthMax;
}

void PrintTo(const Domain& d, std::ostream* out) {
  *out << "start [" << d.startMin << ", " << d.startMax << "] end [" << d.endMin << ", "
       << d.endMax << "] length [" << d.lengthMin << ", " << d.lengthMax << "]";
}

constexpr int32_t T = 715827882;
constexpr int32_t L = 1431655764;

TEST(IntervalDomainTest, NormalisationTable) {
  struct Case {
    Domain in;
    PresenceStatus presence;
    bool result;
    PresenceStatus after;
    Domain out;
  };
  const Case cases[] = {
      // Tightening: end = start + length.
      {{0, 10, 0, 100, 5, 5}, PresenceStatus::Present, true, PresenceStatus::Present,
       {0, 10, 5, 15, 5, 5}},
      // Empty start range: optional becomes absent, present fails, bounds keep the pass's values.
      {{10, 5, -T, T, 0, L}, PresenceStatus::Optional, true, PresenceStatus::Absent,
       {10, 5, 10, T - 5, 5, T - 10}},
      {{10, 5, -T, T, 0, L}, PresenceStatus::Present, false, PresenceStatus::Present,
       {10, 5, 10, T - 5, 5, T - 10}},
      // Absent: only clamped, where that tightens.
      {{INT32_MIN, INT32_MAX, 10, 5, -3, INT32_MAX}, PresenceStatus::Absent, true,
       PresenceStatus::Absent, {-T, T, 10, 5, 0, L}},
      // The widest domain stays as it is, no 32-bit overflow on the way.
      {{-T, T, -T, T, 0, L}, PresenceStatus::Present, true, PresenceStatus::Present,
       {-T, T, -T, T, 0, L}},
      // Start at the largest time, end at the smallest: the sums leave 32 bits and saturate.
      {{T, T, -T, -T, L, L}, PresenceStatus::Optional, true, PresenceStatus::Absent,
       {INT32_MAX, -3 * T, 3 * T, INT32_MIN, INT32_MAX, -L}},
      // A length above its maximum is empty whatever the sums, and stays empty once stored.
      {{0, T, -T, T, INT32_MAX, L}, PresenceStatus::Present, false, PresenceStatus::Present,
       {L + 1, -L - 1, INT32_MAX, -T - 1, INT32_MAX, T}},
      {{-T, T, -T, T, L + 1, L}, PresenceStatus::Optional, true, PresenceStatus::Absent,
       {-T + 1, -T - 1, T + 1, T - 1, L + 2, L}},
      // A start minimum beyond the time range, or an end maximum before it, is not clamped back
      // into it: the domain is empty. Was: the start clamped to 715827882.
      {{800000000, 900000000, -T, T, 0, L}, PresenceStatus::Present, false, PresenceStatus::Present,
       {884172118, T, 800000000, 631655764, 84172118, -84172118}},
      {{-900000000, T, -T, -800000000, 0, L}, PresenceStatus::Optional, true, PresenceStatus::Absent,
       {-631655764, -800000000, -T, -884172118, 84172118, -84172118}},
      // A negative maximum length is empty too.
      {{0, 10, 0, 10, 0, -5}, PresenceStatus::Present, false, PresenceStatus::Present,
       {5, 10, 0, 5, 0, -5}},
  };
  for (const Case& c : cases) {
    Model model;
    AstIntervalVar* v = interval(model, c.in, c.presence);
    EXPECT_EQ(v->normalizeIntervalDomain(), c.result) << ::testing::PrintToString(c.in);
    EXPECT_EQ(v->presenceStatus(), c.after) << ::testing::PrintToString(c.in);
    EXPECT_EQ(domainOf(v), c.out) << ::testing::PrintToString(c.in);
    // A domain found empty must still read as empty once stored in 32 bits.
    const Domain d = domainOf(v);
    const bool storedEmpty =
        d.startMin > d.startMax || d.endMin > d.endMax || d.lengthMin > d.lengthMax;
    if (c.presence != PresenceStatus::Absent) {
      EXPECT_EQ(storedEmpty, !c.result || c.after == PresenceStatus::Absent)
          << ::testing::PrintToString(c.in);
    }
  }
}

TEST(IntervalDomainTest, IntersectionTakesPresencesAndBounds) {
  Model model;
  const Domain wide{-T, T, -T, T, 0, L};
  AstIntervalVar* present = interval(model, {0, 10, 0, 20, 0, L}, PresenceStatus::Present);
  AstIntervalVar* absent = interval(model, wide, PresenceStatus::Absent);
  AstIntervalVar* optional = interval(model, wide, PresenceStatus::Optional);
  EXPECT_FALSE(present->intersectIntervalDomain(*absent));
  EXPECT_TRUE(optional->intersectIntervalDomain(*absent));
  EXPECT_EQ(optional->presenceStatus(), PresenceStatus::Absent);

  AstIntervalVar* other = interval(model, {5, 30, 0, 12, 0, L}, PresenceStatus::Optional);
  EXPECT_TRUE(present->intersectIntervalDomain(*other));
  EXPECT_EQ(present->presenceStatus(), PresenceStatus::Present);
  EXPECT_EQ(domainOf(present), (Domain{5, 10, 5, 12, 0, 7}));
  EXPECT_EQ(other->startMax, 30);  // the other node is unchanged

  AstIntervalVar* late = interval(model, {50, 60, 50, 70, 0, L}, PresenceStatus::Present);
  EXPECT_FALSE(present->intersectIntervalDomain(*late));
}

}  // namespace
}  // namespace morvane::model
