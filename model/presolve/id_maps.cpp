#include "model/presolve/id_maps.h"

#include <vector>

namespace morvane::model {

namespace {

constexpr uint32_t NoIndex = 0xFFFFFFFFu;

// Gives the values held by unmerged entries new indices 0, 1, ... in increasing order of the old
// value, rewrites those entries and returns the table old -> new (NoIndex for unused values).
std::vector<uint32_t> compactIdMap(std::vector<uint32_t>& map, uint32_t& count) {
  std::vector<bool> used(map.size(), false);
  for (uint32_t entry : map) {
    // A presolved index never exceeds the input numbering's size.
    if ((entry & MergedIdFlag) == 0 && entry < map.size()) used[entry] = true;
  }
  std::vector<uint32_t> table(map.size(), NoIndex);
  uint32_t next = 0;
  for (uint32_t value = 0; value < map.size(); ++value) {
    if (used[value]) table[value] = next++;
  }
  count = next;
  for (uint32_t& entry : map) {
    if ((entry & MergedIdFlag) == 0 && entry < map.size()) entry = table[entry];
  }
  return table;
}

// The variable nodes of one numbering take their new index; auxiliary ones keep -1. Returns the
// largest new index + 1.
template <class VarNode>
uint32_t renumberNodes(Model& model, const std::vector<uint32_t>& table, bool intervals) {
  uint32_t counter = 0;
  for (AstNode* node : model.nodes()) {
    if (node == nullptr) continue;
    const bool wanted = intervals ? node->kind == AstKind::IntervalVar
                                  : node->kind == AstKind::IntVar || node->kind == AstKind::BoolVar;
    if (!wanted) continue;
    VarNode* var = node->as<VarNode>();
    if (var->varIndex < 0) continue;
    const uint32_t old = static_cast<uint32_t>(var->varIndex);
    // A merged variable was released or lost its index flag; only surviving ones are in the table.
    if (old >= table.size() || table[old] == NoIndex) continue;
    var->varIndex = static_cast<int32_t>(table[old]);
    var->setFlag(AstNode::NumberedVarFlag);
    if (table[old] + 1 > counter) counter = table[old] + 1;
  }
  return counter;
}

// Every merged entry takes the presolved index at the end of its chain, and so does every entry
// on the chain, so that later entries of the same chain need no walk.
void resolveMergedEntries(std::vector<uint32_t>& map) {
  std::vector<uint32_t> chain;
  for (uint32_t i = 0; i < map.size(); ++i) {
    if ((map[i] & MergedIdFlag) == 0) continue;
    chain.clear();
    uint32_t at = i;
    while ((map[at] & MergedIdFlag) != 0) {
      chain.push_back(at);
      at = map[at] & ~MergedIdFlag;
      // A chain always ends at a representative: merges name a variable that stays.
      if (at >= map.size() || chain.size() > map.size()) break;
    }
    const uint32_t target = at < map.size() ? map[at] : 0;
    for (uint32_t link : chain) map[link] = target;
  }
}

void appendPairs(const std::vector<uint32_t>& map, uint32_t count, std::vector<IdPair>& toInput,
                 std::vector<IdPair>& toPresolved) {
  toInput.reserve(map.size());
  toPresolved.reserve(count);
  std::vector<bool> seen(count, false);
  for (uint32_t i = 0; i < map.size(); ++i) {
    const uint32_t v = map[i] & ~MergedIdFlag;
    toInput.push_back({v, i});
    if (v < count && !seen[v]) {
      seen[v] = true;
      toPresolved.push_back({i, v});
    }
  }
}

}  // namespace

void renumberVariables(PresolveContext& context) {
  Model& model = *context.model_;
  const std::vector<uint32_t> intTable = compactIdMap(context.intIdMap_, context.intCount_);
  model.setIntVarCount(renumberNodes<AstVarNode>(model, intTable, false));
  const std::vector<uint32_t> intervalTable =
      compactIdMap(context.intervalIdMap_, context.intervalCount_);
  model.setIntervalVarCount(renumberNodes<AstIntervalVar>(model, intervalTable, true));
  resolveMergedEntries(context.intIdMap_);
  resolveMergedEntries(context.intervalIdMap_);
}

std::pair<VarIdMapping, VarIdMapping> buildVarIdMappings(const PresolveContext& context) {
  std::vector<IdPair> intToInput, intToPresolved, intervalToInput, intervalToPresolved;
  appendPairs(context.intIdMap_, context.intCount_, intToInput, intToPresolved);
  appendPairs(context.intervalIdMap_, context.intervalCount_, intervalToInput, intervalToPresolved);
  return {VarIdMapping(std::move(intToPresolved), std::move(intervalToPresolved)),
          VarIdMapping(std::move(intToInput), std::move(intervalToInput))};
}

}  // namespace morvane::model
