#pragma once
// Four passes that change nothing in the model's meaning but record facts about its structure
// for the search:
//
//   AnalyzeSetTimesDominance     whether the SetTimes dominance rule holds for the whole model
//                                (context's `setTimesDominance_`)
//   WBSAnalyzer                  mains of alternatives and spans whose hierarchy below them has
//                                no loop (BothEndsImpliedFlag of the interval node)
//   ImpliedByPrecedenceAnalyzer  end points fixed by another point through fixed lengths and
//                                equality precedences (StartImpliedFlag, EndImpliedFlag)
//   ExtractStructure             pairs of related interval numbers, both ways, sorted, without
//                                repeats (context's `lnsStructures_`, the structural LNS
//                                neighbourhood)
//
// The analyses that index by interval number leave auxiliary intervals (no number) out: they
// get no implied flag from precedences and appear in no structure pair. The node mark PassMark
// is clear again when each pass ends. None of them sets its error or infeasible flag; the
// parameter getters' consistency errors leave them as exceptions.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/presolve/transformer.h"

namespace morvane::model {

class AnalyzeSetTimesDominance final : public Transformer {
public:
  explicit AnalyzeSetTimesDominance(PresolveContext& context)
      : Transformer(context, "AnalyzeSetTimesDominance") {}
  void run() override;

private:
  bool breaksRule(AstNode* node);
  // Whether the expression never decreases (increasing) or never increases as times grow.
  bool isRegular(AstNode* objective, bool increasing);
  // Whether the expression reads an integer or interval variable other than through presences.
  bool readsVariables(AstNode* root);

  struct Polarized {
    AstNode* node;
    bool increasing;
  };
  std::vector<Polarized> objectiveStack_;
  std::vector<AstNode*> nodeStack_;
  std::vector<AstNode*> marked_;
};

class WBSAnalyzer final : public Transformer {
public:
  explicit WBSAnalyzer(PresolveContext& context) : Transformer(context, "WBSAnalyzer") {}
  void run() override;

private:
  struct WbsRecord {
    AstNode* main;
    int32_t unordered;  // children still not ordered
  };
  std::vector<WbsRecord> wbsRecords_;
  // Child interval -> indices in `wbsRecords_` of the nodes it is a child of.
  std::unordered_map<const AstNode*, std::vector<uint32_t>> wbsParents_;
  std::vector<AstNode*> readyMains_;
  std::vector<AstNode*> marked_;
};

class ImpliedByPrecedenceAnalyzer final : public Transformer {
public:
  explicit ImpliedByPrecedenceAnalyzer(PresolveContext& context)
      : Transformer(context, "ImpliedByPrecedenceAnalyzer") {}
  void run() override;

private:
  struct EndPoint {
    uint32_t parent;
    uint32_t size;
  };
  uint32_t find(uint32_t point);
  void unite(uint32_t p, uint32_t q);

  // 2i: the start of interval number i, 2i + 1: its end.
  std::vector<EndPoint> endPoints_;
};

class ExtractStructure final : public Transformer {
public:
  explicit ExtractStructure(PresolveContext& context) : Transformer(context, "ExtractStructure") {}
  void run() override;

private:
  void relate(const AstNode* a, const AstNode* b);
  void markSmallStructures(uint32_t limit);
  void relateBelow(AstNode* structure);

  std::vector<uint64_t> entries_;
  // By node id: interval leaves below the node (saturating), and the small-structure mark.
  std::vector<uint32_t> leafCounts_;
  std::vector<uint8_t> smallStructure_;
  std::vector<AstNode*> stack_;
  std::vector<AstNode*> collected_;
};

}  // namespace morvane::model
