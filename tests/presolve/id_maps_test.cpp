// Absent-variable merging, the renumbering it triggers, the two mappings built from the id maps
// and the translations through them; the settling of empty declarations.
#include "model/presolve/id_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/domain_snapshot.h"
#include "model/presolve/structural_passes.h"
#include "model/solution.h"
#include "presolve_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// Returns true on the first pair whose source id equals `from`, and false for an empty list.
bool hasPairFrom(const std::vector<IdPair>& pairs, uint32_t from) {
  for (const IdPair& p : pairs) {
    if (p.from == from) return true;
  }
  return false;
}

// Every variable is used by a presence test, so that merging redirects users.
void useAll(Harness& h, const std::vector<AstNode*>& vars) {
  for (AstNode* v : vars) {
    // Intervals get an interval presence test and every other variable an integer one. Each test
    // is flagged as a root.
    const AstKind kind =
        v->kind == AstKind::IntervalVar ? AstKind::IntervalPresenceOf : AstKind::IntPresenceOf;
    expr(h.model, kind, {v}, AstType::BoolExpr)->setFlag(AstNode::RootFlag);
  }
}

TEST(IdMapsTest, AbsentIntervalsMergeIntoTheFirstAndAreRenumbered) {
  Harness h;
  std::vector<AstNode*> intervals;
  for (int k = 0; k < 10; ++k) {
    // Ids 4, 7 and 9 are absent. The first of them, 4, stays and the later two merge into it,
    // leaving 10 - 2 = 8 interval declarations.
    const bool absent = k == 4 || k == 7 || k == 9;
    intervals.push_back(intervalVar(h.model, k, k + 1, absent ? Absent : Present));
  }
  useAll(h, intervals);
  h.resetMaps();
  ASSERT_EQ(h.context.runPassOf<InitializeParentLinks>(), PresolveStatus::Ok);
  ASSERT_EQ(h.context.runPassOf<MergeAbsentVars>(), PresolveStatus::Ok);
  // Before renumbering, each merged slot holds 4 with the top bit set. Untouched slots, such as 8,
  // still map to themselves.
  EXPECT_EQ(h.context.intervalIdMap_[7], 0x80000004u);
  EXPECT_EQ(h.context.intervalIdMap_[9], 0x80000004u);
  EXPECT_EQ(h.context.intervalIdMap_[8], 8u);
  EXPECT_TRUE(h.context.renumberPending_);
  EXPECT_EQ(h.model.kindCount(AstKind::IntervalVar), 8u);

  // Renumbering closes the gaps left by 7 and 9. Input 8 moves down to 7, the merged 9 resolves to
  // a plain 4, and the node's varIndex follows.
  renumberVariables(h.context);
  EXPECT_EQ(h.context.intervalCount_, 8u);
  EXPECT_EQ(h.model.intervalVarCount(), 8u);
  EXPECT_EQ(h.context.intervalIdMap_[8], 7u);
  EXPECT_EQ(h.context.intervalIdMap_[9], 4u);
  EXPECT_EQ(intervals[8]->as<AstIntervalVar>()->varIndex, 7);

  // toInput keeps one pair per input interval (10), sorted by presolved id. Presolved 4 therefore
  // fills positions 4 to 6, naming inputs 4, 7 and 9. toPresolved has one pair per presolved
  // interval (8), taken only from unmerged inputs.
  auto [toPresolved, toInput] = buildVarIdMappings(h.context);
  ASSERT_EQ(toInput.intervalPairs().size(), 10u);
  EXPECT_EQ(toInput.intervalPairs()[4].from, 4u);
  EXPECT_EQ(toInput.intervalPairs()[5].from, 4u);
  EXPECT_EQ(toInput.intervalPairs()[6].from, 4u);
  EXPECT_EQ(toInput.intervalPairs()[5].to, 7u);
  EXPECT_EQ(toInput.intervalPairs()[6].to, 9u);
  EXPECT_EQ(toPresolved.intervalPairs().size(), 8u);
  EXPECT_FALSE(hasPairFrom(toPresolved.intervalPairs(), 7));
  EXPECT_FALSE(hasPairFrom(toPresolved.intervalPairs(), 9));

  // A presolved solution in input ids: the merged inputs take the absent presolved 4.
  Solution* presolved = Solution::create(0, 8, ObjectiveValue::none());
  // Presolved interval 4 is the absent representative, so it is left unset.
  for (uint32_t j = 0; j < 8; ++j) {
    if (j != 4) presolved->setInterval(j, int32_t(j * 10), int32_t(j * 10 + 1));
  }
  // Each input slot takes the value of the presolved variable it maps from. The three merged
  // inputs share presolved 4's absent value, and input 8 gets presolved 7's start, 7 * 10 = 70.
  Solution* input = toInput.mapSolution(*presolved);
  ASSERT_EQ(input->nbIntervalVars(), 10u);
  for (uint32_t j : {4u, 7u, 9u}) {
    EXPECT_EQ(input->intervalStart(j), 715827882) << j;
    EXPECT_EQ(input->intervalEnd(j), -715827882) << j;
  }
  EXPECT_EQ(input->intervalStart(8), 70);
  Solution* back = toPresolved.mapSolution(*input);
  // Mapping back through toPresolved must restore exactly the presolved solution.
  EXPECT_TRUE(back->equals(*presolved));
  Solution::destroy(back);
  Solution::destroy(input);
  Solution::destroy(presolved);

  // No-goods: presolved interval 4 names input 4 and comes back; an objective literal stays.
  uint32_t block[1 + 2 * 3] = {2};
  const uint8_t intervalHead[4] = {2, 5, 0, 0};
  const uint8_t objectiveHead[4] = {0, 1, 1, 0};
  std::memcpy(&block[1], intervalHead, 4);
  block[2] = 33;
  block[3] = 4;
  std::memcpy(&block[4], objectiveHead, 4);
  block[5] = 12;
  block[6] = 9;
  // The mapped no-good comes back as a new array held by the unique_ptr.
  std::unique_ptr<uint32_t[]> toInputBlock(toInput.mapNoGood(block));
  EXPECT_EQ(toInputBlock[3], 4u);
  EXPECT_EQ(toInputBlock[6], 9u);
  std::unique_ptr<uint32_t[]> backBlock(toPresolved.mapNoGood(toInputBlock.get()));
  EXPECT_EQ(backBlock[3], 4u);
  EXPECT_EQ(backBlock[6], 9u);
  EXPECT_EQ(backBlock[2], 33u);
}

TEST(IdMapsTest, AnAuxiliaryAbsentVariableGetsNoEntry) {
  Harness h;
  // The auxiliary absent integer is created before the numbered ones. It gets no slot in
  // intIdMap_, whose seven entries are ints 0..5 and the boolean at 6.
  AstNode* aux = intVar(h.model, 0, 3, Absent, false);
  const uint32_t auxId = aux->id;
  std::vector<AstNode*> vars{aux};
  for (int k = 0; k < 6; ++k)
    vars.push_back(intVar(h.model, 0, 3, k == 2 || k == 5 ? Absent : Present));
  // Absent booleans are merged apart from integers.
  AstNode* absentBool = intVar(h.model, 0, 1, Absent, true, AstKind::BoolVar);
  vars.push_back(absentBool);
  useAll(h, vars);
  h.resetMaps();
  ASSERT_EQ(h.context.runPassOf<InitializeParentLinks>(), PresolveStatus::Ok);
  ASSERT_EQ(h.context.runPassOf<MergeAbsentVars>(), PresolveStatus::Ok);
  EXPECT_EQ(h.context.intIdMap_[2], 2u);
  // Ints 2 and 5 are absent, so 5 merges into 2.
  EXPECT_EQ(h.context.intIdMap_[5], 0x80000002u);
  EXPECT_EQ(h.context.intIdMap_[6], 6u);    // the boolean stays its own representative
  EXPECT_EQ(h.model.node(auxId), nullptr);  // merged and released
  EXPECT_EQ(h.model.kindCount(AstKind::BoolVar), 1u);
  renumberVariables(h.context);
  EXPECT_EQ(h.context.intCount_, 6u);
  // Removing slot 5 shifts the boolean from 6 down to 5. That leaves 6 integer ids: 7 minus the
  // merged one.
  EXPECT_EQ(h.context.intIdMap_, (std::vector<uint32_t>{0, 1, 2, 3, 4, 2, 5}));
}

TEST(IdMapsTest, NothingAbsentLeavesTheMapsAlone) {
  Harness h;
  // Optional is not absent, so nothing merges and no renumbering is queued.
  std::vector<AstNode*> vars{intVar(h.model, 0, 3), intervalVar(h.model, 0, 3, Optional)};
  useAll(h, vars);
  h.resetMaps();
  ASSERT_EQ(h.context.runPassOf<InitializeParentLinks>(), PresolveStatus::Ok);
  ASSERT_EQ(h.context.runPassOf<MergeAbsentVars>(), PresolveStatus::Ok);
  EXPECT_FALSE(h.context.renumberPending_);
  EXPECT_EQ(h.context.intIdMap_, std::vector<uint32_t>{0});
  EXPECT_EQ(h.context.intervalIdMap_, std::vector<uint32_t>{0});
}

TEST(IdMapsTest, UpdateVarsSettlesEmptyDeclarations) {
  // `presence` is the status set before the pass; `status` and `after` are the pass result and
  // presence expected after it.
  struct Case {
    bool interval;
    PresenceStatus presence;
    PresolveStatus status;
    PresenceStatus after;
  };
  // Both declarations have empty domains. An optional one settles as absent with Ok, while a
  // present one makes the pass Infeasible and keeps its status.
  const Case cases[] = {
      {false, Optional, PresolveStatus::Ok, Absent},
      {false, Present, PresolveStatus::Infeasible, Present},
      {true, Optional, PresolveStatus::Ok, Absent},
      {true, Present, PresolveStatus::Infeasible, Present},
  };
  for (const Case& c : cases) {
    Harness h;
    AstNode* var = nullptr;
    if (c.interval) {
      // A fixed start of 10 cannot precede any end in 0..5, whatever the length in 0..100.
      AstIntervalVar* v = intervalVar(h.model, 10, 10, c.presence);  // start 10..10, end 0..5
      v->endMin = 0;
      v->endMax = 5;
      v->lengthMin = 0;
      v->lengthMax = 100;
      var = v;
    } else {
      // Min 5 above max 3 leaves no value.
      var = intVar(h.model, 5, 3, c.presence);
    }
    EXPECT_EQ(h.context.runPassOf<UpdateVars>(), c.status);
    EXPECT_EQ(var->presenceStatus(), c.after);
  }
}

TEST(IdMapsTest, TranslationsKeepObjectiveLevelsAndDomains) {
  // Two target intervals of which only one is reached.
  const VarIdMapping toInput({{0, 0}, {0, 2}, {1, 1}}, {{0, 1}, {0, 1}});
  // A NaN level and the maximise flag must pass through unchanged.
  const double levels[] = {3.0, std::nan("")};
  Solution* s = Solution::create(2, 1, ObjectiveValue::levels(levels, false));
  s->setIntValue(0, 7);
  Solution* mapped = toInput.mapSolution(*s);
  ASSERT_EQ(mapped->objectiveValue().count(), 2u);
  EXPECT_EQ(mapped->objectiveValue().level(0), 3.0);
  EXPECT_TRUE(std::isnan(mapped->objectiveValue().level(1)));
  EXPECT_FALSE(mapped->objectiveValue().minimize());
  // Input 2 shares presolved int 0, so it gets the value 7.
  EXPECT_EQ(mapped->intValue(2), 7);
  Solution::destroy(mapped);
  Solution::destroy(s);

  // The snapshot holds two integer entries and one interval entry. Integer entries are {min, max,
  // status}.
  worker::DomainSnapshot* d = worker::DomainSnapshot::create(2, 1);
  d->intEntry(0) = {1, 9, 1};
  d->intEntry(1) = {2, 3, 0};
  d->intervalEntry(0) = {1, 0, 5, 3, 8, 3, 3};
  // Input variables merged into one presolved variable all receive its domain.
  worker::DomainSnapshot* out = toInput.mapDomains(*d);
  EXPECT_EQ(out->nbIntVars(), 3u);
  for (uint32_t i : {0u, 2u}) {
    EXPECT_EQ(out->intEntry(i).min, 1);
    EXPECT_EQ(out->intEntry(i).max, 9);
    EXPECT_EQ(out->intEntry(i).status, 1);
  }
  // Input 1 comes from presolved int 1 and keeps its status 0.
  EXPECT_EQ(out->intEntry(1).status, 0);
  EXPECT_EQ(out->intervalEntry(1).endMax, 8);
  // A target slot that no pair reaches stays absent with empty ranges.
  EXPECT_EQ(out->intervalEntry(0).status, 2);
  EXPECT_EQ(out->intervalEntry(0).startMin, 2147483647);
  EXPECT_EQ(out->intervalEntry(0).startMax, -2147483647);
  worker::DomainSnapshot::destroy(out);
  worker::DomainSnapshot::destroy(d);
}

}  // namespace
}  // namespace morvane::model
