// Models with a noGood constraint solved end to end by one SetTimes worker, against enumeration:
// no reported solution breaks the no-good, and the proven optimum is the enumerated one. A model
// document cannot state a noGood (the reader builds no decision array from a list), so the test
// adds it to a model read from a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"
#include "model/ast_node.h"

namespace morvane::master {
namespace {

using model::AstKind;
using model::AstNode;
using model::AstType;

// a (length 2) and b (length 3) present, c (length 1) optional, starts in [0, 5]; a and b do
// not overlap, c ends before b starts; minimise end(a) + end(b). The reader numbers the
// intervals in its own order: the test tells them apart by their lengths.
const char* const kModel = R"({"name": "nogood",
 "model": [{"func": "noOverlap", "args": [{"func": "sequenceVar", "args": [[{"ref": 0}, {"ref": 1}]]}]},
           {"func": "endBeforeStart", "args": [{"ref": 2}, {"ref": 1}]}],
 "objective": {"func": "minimize", "args": [{"func": "intPlus", "args": [{"func": "endOf", "args": [{"ref": 0}]},
                                                                       {"func": "endOf", "args": [{"ref": 1}]}]}]},
 "refs": [{"func": "intervalVar", "args": [], "startMin": 0, "startMax": 5, "lengthMin": 2, "lengthMax": 2, "name": "a"},
          {"func": "intervalVar", "args": [], "startMin": 0, "startMax": 5, "lengthMin": 3, "lengthMax": 3, "name": "b"},
          {"func": "intervalVar", "args": [], "startMin": 0, "startMax": 5, "lengthMin": 1, "lengthMax": 1,
           "status": 0, "name": "c"}]})";
constexpr int32_t kLengths[3] = {2, 3, 1};
constexpr int kAbsent = -1;

// One decision: an interval literal kind (2, 3 or 8 to 15), the interval by name, a value and
// whether it is positive.
struct Decision {
  int kind;
  int interval;  // 0 a, 1 b, 2 c
  int32_t value;
  bool positive;
};

// Whether the literal holds on starts (kAbsent for an absent interval).
bool holds(const Decision& d, const int (&start)[3]) {
  const int s = start[d.interval];
  const bool present = s != kAbsent;
  if (d.kind == 2) return present;
  if (d.kind == 3) return !present;
  const int64_t q = d.kind < 12 ? s : s + kLengths[d.interval];
  const int64_t v = d.value;
  switch (d.kind % 4) {
    case 0: return present && q <= v;
    case 1: return !present || q >= v + 1;
    case 2: return present && q >= v;
    default: return !present || q <= v - 1;
  }
}

bool allowed(const std::vector<Decision>& noGood, const int (&start)[3]) {
  bool prefix = true;
  for (const Decision& d : noGood) {
    const bool h = holds(d, start);
    if (!d.positive && prefix && h) return false;
    if (d.positive) prefix = prefix && h;
  }
  return true;
}

// The enumerated optimum, INT_MAX when infeasible.
int bruteForceOptimum(const std::vector<Decision>& noGood) {
  int best = INT_MAX;
  for (int a = 0; a <= 5; ++a) {
    for (int b = 0; b <= 5; ++b) {
      if (a < b + 3 && b < a + 2) continue;  // overlap
      for (int c = kAbsent; c <= 5; ++c) {
        if (c != kAbsent && c + 1 > b) continue;
        const int start[3] = {a, b, c};
        if (allowed(noGood, start)) best = std::min(best, a + 2 + b + 3);
      }
    }
  }
  return best;
}

// The interval nodes of a, b and c.
std::vector<model::AstIntervalVar*> intervalsOf(const model::Model& m) {
  std::vector<model::AstIntervalVar*> intervals(3, nullptr);
  for (AstNode* n : m.nodes()) {
    if (n->kind != AstKind::IntervalVar) continue;
    auto* v = n->as<model::AstIntervalVar>();
    for (int i = 0; i < 3; ++i) {
      if (v->lengthMin == kLengths[i]) intervals[i] = v;
    }
  }
  return intervals;
}

class SolutionRecorder : public testing::OrderedReporter {
public:
  void solution(const Solution& s, bool verified, bool result, double) override {
    std::vector<int> start(3);
    for (int i = 0; i < 3; ++i) {
      const int32_t j = indices[i];
      start[i] = s.intervalStart(j) == Solution::AbsentIntervalStart ? kAbsent : s.intervalStart(j);
    }
    solutions.push_back(start);
    if (verified) {
      EXPECT_TRUE(result);
    }
  }
  int32_t indices[3] = {};
  std::vector<std::vector<int>> solutions;
};

// Adds the noGood over `decisions` as a root constraint of the model.
void addNoGood(model::Model& m, const std::vector<Decision>& decisions) {
  const std::vector<model::AstIntervalVar*> intervals = intervalsOf(m);
  std::vector<AstNode*> list;
  for (const Decision& d : decisions) {
    const bool presence = d.kind < 4;
    AstNode* const args[] = {intervals[d.interval]};
    auto* node = m.createNode<model::AstDecisionNode>(
        presence ? AstKind::DecisionIntervalVar : AstKind::DecisionIntervalVarBound, AstType::SearchDecision, args);
    node->variant = presence ? d.kind - 2 : d.kind - 8;
    node->decisionValue = presence ? 0 : d.value;
    node->decisionFlag = d.positive ? 1 : 0;
    list.push_back(node);
  }
  AstNode* array = m.createNode<AstNode>(AstKind::SearchDecisionArray, AstType::SearchDecisionArray, list);
  AstNode* const args[] = {array};
  auto* noGood = m.createNode<model::AstConstraintNode>(AstKind::NoGood, AstType::Constraint, args);
  noGood->truthMin = 0;
  noGood->truthMax = 1;
  noGood->setPresenceStatus(model::PresenceStatus::Optional);
  noGood->setFlag(AstNode::RootFlag);
}

TEST(NoGoodSolveThreadsTest, SetTimesRespectsTheNoGoodAndFindsTheEnumeratedOptimum) {
  const std::vector<std::vector<Decision>> noGoods = {
      {},
      {{8, 0, 0, false}},                                      // a starts after 0
      {{8, 0, 0, true}, {10, 1, 2, false}},                    // not (a <= 0 and b >= 2)
      {{9, 1, 1, true}, {11, 0, 1, false}},                    // not (b >= 2 and a <= 0), odd kinds
      {{3, 2, 0, true}, {8, 0, 0, false}, {12, 1, 5, false}},  // c absent refutes a <= 0, end(b) <= 5
      {{3, 2, 0, false}, {8, 2, 2, false}},                    // c present, starting after 2
      {{15, 0, 3, true}, {13, 1, 4, false}},                   // end(a) <= 2: end(b) <= 4
      {{2, 0, 0, false}},                                      // a refuted present: infeasible
  };
  for (size_t i = 0; i < noGoods.size(); ++i) {
    SCOPED_TRACE("no-good " + std::to_string(i));
    auto m = testing::readModelText(kModel);
    addNoGood(*m, noGoods[i]);
    Parameters p;
    p.nbWorkers = 1;
    p.workerTemplate.searchType = SearchType::SetTimes;
    SolutionRecorder reporter;
    const std::vector<model::AstIntervalVar*> intervals = intervalsOf(*m);
    for (int k = 0; k < 3; ++k) {
      ASSERT_NE(intervals[k], nullptr);
      reporter.indices[k] = intervals[k]->varIndex;
    }
    Master master(&reporter, p);
    SolveResult result = master.solve(*m, -1);
    EXPECT_FALSE(result.error) << reporter.all();
    EXPECT_TRUE(result.proof) << reporter.all();
    for (const auto& s : reporter.solutions) {
      const int start[3] = {s[0], s[1], s[2]};
      EXPECT_TRUE(allowed(noGoods[i], start)) << "reported a = " << s[0] << ", b = " << s[1] << ", c = " << s[2];
    }
    const int expected = bruteForceOptimum(noGoods[i]);
    if (expected == INT_MAX) {
      EXPECT_EQ(result.bestSolution, nullptr);
      continue;
    }
    ASSERT_NE(result.bestSolution, nullptr) << reporter.all();
    EXPECT_EQ(result.bestSolution->objectiveValue().level(0), expected);
  }
}

}  // namespace
}  // namespace morvane::master
